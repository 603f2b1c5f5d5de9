// The firmware workflows' end-to-end fixtures: the emulated drives with their download answers,
// controller images whose every byte tells its offset apart, and a fake vendor utility first
// on PATH that records how it was called and answers with a chosen exit code.
#ifndef ZV_E2E_FW_E2E_H
#define ZV_E2E_FW_E2E_H

#include "e2e_util.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "emu/emu_trace.h"

inline std::string Data(const std::string& rel) { return std::string(ZV_TEST_DATA_DIR) + "/" + rel; }

inline void PutWord(zvemu::Bytes* b, size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        (*b)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// An image whose every byte tells its offset apart, with word 11 of the first header and,
// when given, of the second header at first_len.
inline zvemu::Bytes Image(size_t len, std::uint32_t first_len, std::uint32_t second_len = 0)
{
    zvemu::Bytes b(len);
    for (size_t i = 0; i < len; i++) {
        b[i] = static_cast<std::uint8_t>(i * 7 + i / 251 + 3);
    }
    if (len >= 64) {
        PutWord(&b, 44, first_len);
    }
    if (second_len != 0) {
        PutWord(&b, first_len + 44, second_len);
    }
    return b;
}

inline std::string Text(const zvemu::Bytes& b) { return std::string(b.begin(), b.end()); }

// Binary contents compared without printing them: the lengths and the first difference.
inline ::testing::AssertionResult SameBytes(const std::string& got, const std::string& want)
{
    if (got == want) {
        return ::testing::AssertionSuccess();
    }
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) {
        i++;
    }
    return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                         << " are expected, first difference at " << i;
}

class FwE2e : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        env_["ZV_EMU_TRACE"] = Path("trace.txt");
        Drives({});
    }

    // The e2e drives with their download answers, then the given overrides from tests/data/fw.
    void Drives(const std::vector<std::string>& overrides)
    {
        std::string config = Data("demo/sata_k4410.txt") + ":" + Data("demo/sas_k6470.txt") + ":" +
                             Data("demo/sas_k6470_scsi.txt") + ":" + Data("e2e/sata_k6410.txt") + ":" +
                             Data("fw/apt_k4410.txt") + ":" + Data("fw/download.txt");
        for (const std::string& o : overrides) {
            config += ":" + Data("fw/" + o);
        }
        env_["ZV_EMU_CONFIG"] = config;
    }

    std::vector<zvemu::TraceEntry> Sent(const std::string& node)
    {
        return zvemu::Only(zvemu::ParseTrace(ReadFile("trace.txt")), "sgio", node);
    }

    // The requests after the node's classification, which ends with its last IDENTIFY
    // DEVICE or READ CAPACITY.
    std::vector<zvemu::TraceEntry> AfterClassification(const std::string& node)
    {
        std::vector<zvemu::TraceEntry> sent = Sent(node);
        size_t last = 0;
        for (size_t i = 0; i < sent.size(); i++) {
            const zvemu::Bytes& c = sent[i].cdb;
            const bool identify = (c.size() == 16 && c[0] == 0x85 && c[14] == 0xEC) ||
                                  (c.size() == 10 && c[0] == 0x3B && sent[i].data.size() >= 28 &&
                                   sent[i].data[23] == 0xEC);
            if (identify || (!c.empty() && c[0] == 0x25)) {
                last = i + 1;
            }
        }
        return std::vector<zvemu::TraceEntry>(sent.begin() + last, sent.end());
    }
};

// Each fake utility writes its arguments, one a line, to "<name>.args", copies the file
// that follows "-f" or "-u" to "<name>.image", and prints "<name>.reply" from its own directory.
inline const char kFakeUtility[] =
    "#!/bin/sh\n"
    "name=$(basename \"$0\")\n"
    "printf '%s\\n' \"$@\" > \"$name.args\"\n"
    "prev=\n"
    "for a in \"$@\"; do\n"
    "  case \"$prev\" in -f|-u) [ -f \"$a\" ] && cp \"$a\" \"$name.image\";; esac\n"
    "  prev=$a\n"
    "done\n"
    "cat \"$(dirname \"$0\")/$name.reply\"\n";

class RaidE2e : public FwE2e {
protected:
    void SetUp() override
    {
        FwE2e::SetUp();
        ASSERT_EQ(mkdir(Path("bin").c_str(), 0755), 0);
        for (const char* name : {"MegaCli64", "MegaCli"}) {
            WriteFile(std::string("bin/") + name, kFakeUtility);
            ASSERT_EQ(chmod(Path(std::string("bin/") + name).c_str(), 0755), 0);
            Reply(name, "Exit Code: 0x00\n");
        }
        // The program runs the utility through the shell, which finds the fakes first.
        const char* path = getenv("PATH");
        saved_path_ = path != nullptr ? path : "";
        ASSERT_EQ(setenv("PATH", (Path("bin") + ":" + saved_path_).c_str(), 1), 0);
    }

    void TearDown() override
    {
        setenv("PATH", saved_path_.c_str(), 1);
        FwE2e::TearDown();
    }

    void Reply(const std::string& name, const std::string& text) { WriteFile("bin/" + name + ".reply", text); }

    // The utility's arguments, or "(not run)".
    std::string Args(const std::string& name)
    {
        return Exists(name + ".args") ? ReadFile(name + ".args") : std::string("(not run)");
    }

    std::string saved_path_;
};

#endif

// Lengths a drive states for its own answers, end to end: every path that asks a length and
// then reads that much holds the statement to one limit (32 MiB). At the limit the answer is
// read whole and saved; one sector over, 512 MiB, or a count of 0xFFFFFFFF sectors is refused
// with a line naming the statement and the limit, before anything of the data is asked for.
//
// Drives (tests/data/vendor_log, each answer of the table added as override.txt):
//   /dev/sda  QUMA-K4410TN0100 behind SAT
//   /dev/sdb  QUMA-K6470BN0400 SAS drive
//   /dev/sdc  SAS drive with a K4410 model (its vendor logs are sized by the page size it answers)
#include "e2e_util.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "case_names.h"
#include "emu/emu_trace.h"

namespace {

using zvemu::Bytes;

const std::uint64_t kLimit = 32u << 20;
const std::uint64_t kSector = 512;

std::string OverLine(std::uint64_t stated)
{
    return "    The drive states a data length of " + std::to_string(stated) +
           " bytes, over the limit of 33554432 bytes: nothing is read\n";
}

const char kQueryFailed[] =
    "    Query data length failed, User Err Code [0000001Fh:Value in Diff or Length is illegal], "
    "System Err Code [00000000h]\n";

// A read of the data (not its length query) as the drive receives it.
bool Is89Read(const Bytes& c) { return c.size() == 16 && c[0] == 0x85 && c[14] == 0x89 && c[4] == 0x80; }
bool Is89AllRead(const Bytes& c) { return c.size() == 16 && c[0] == 0x85 && c[14] == 0x89 && c[4] == 0xF2; }
bool IsSmartLogRead(const Bytes& c)
{
    // SMART READ LOG of a log other than the directory (B0h D5h, LBA 7:0 in byte 8).
    return c.size() == 16 && c[0] == 0x85 && c[14] == 0xB0 && c[4] == 0xD5 && c[8] != 0x00;
}
bool IsNvsramRead(const Bytes& c) { return c.size() >= 3 && c[0] == 0x4D && c[2] == 0x70; }
bool IsCurrentLogRead(const Bytes& c) { return c.size() >= 3 && c[0] == 0x4D && c[2] == 0x33; }
// READ DEFECT DATA(12) asking more than the 8-byte header of the length query.
bool IsDefectRead(const Bytes& c)
{
    return c.size() == 12 && c[0] == 0xB7 &&
           ((std::uint32_t(c[6]) << 24 | std::uint32_t(c[7]) << 16 | std::uint32_t(c[8]) << 8 | c[9]) > 8);
}

struct StatedCase {
    const char* what;
    std::vector<std::string> args;
    std::string answers;  // override.txt
    bool (*is_read)(const Bytes& cdb);
    std::uint64_t stated;  // bytes; up to kLimit the answer is read
    std::uint64_t reads;   // requests is_read counts: the data's, when it is read
    const char* raw;       // where -b puts the answer
};

void PrintTo(const StatedCase& c, std::ostream* os) { *os << c.what; }

std::string Num(std::uint64_t v) { return std::to_string(v); }

// The SATA drive's 89h length query answers `sectors`; each read returns a sector of records.
std::string Vendor89(std::uint64_t sectors)
{
    return "drive /dev/sda\nanswer ata 89 fea=00\n  size 512\n  le 0 4 " + Num(sectors) +
           "\nanswer ata 89 fea=80\n  size 512\n  fill 0 64 41\n";
}

std::string AllVendor89(std::uint64_t sectors)
{
    return "drive /dev/sda\nanswer ata 89 fea=72\n  size 512\n  le 0 4 " + Num(sectors) +
           "\nanswer ata 89 fea=F2\n  size 512\n";
}

// The SMART log directory (B0h D5h, log 00h) with the sector counts of logs A0h and on.
std::string SmartDir(const std::vector<unsigned>& counts)
{
    std::string s = "drive /dev/sda\nanswer ata B0 fea=D5\n  size 33553920\nanswer ata B0 fea=D5 lba0=00\n  size 512\n";
    for (size_t i = 0; i < counts.size(); i++) {
        s += "  le " + Num(2 * (0xA0 + i)) + " 2 " + Num(counts[i]) + "\n";
    }
    return s;
}

// The K4410-model SAS drive's flash geometry: its page size sizes the NVSRAM log (one page)
// and the current log (12 pages).
std::string Geometry(std::uint64_t page_size)
{
    return "drive /dev/sdc\nanswer scsi C0 fn=06\n  size 28\n  le 0 4 16\n  le 4 4 4\n  le 8 4 8296\n"
           "  le 12 4 128\n  le 16 4 " + Num(page_size) +
           "\n  le 20 4 0x0BA5222F\n  le 24 4 256\nanswer scsi 4D b2=70\n  size 8192\n  fill 0 8192 5A\n";
}

// The grown defect list of the demo SAS drive: its length after the 8-byte header.
std::string Defects(std::uint64_t list_len, std::uint64_t answered)
{
    return "drive /dev/sdb\nanswer scsi B7\n  size " + Num(answered) + "\n  be 4 4 " + Num(list_len) + "\n";
}

const std::uint64_t kOver = kLimit + kSector;
const std::uint64_t k512M = 512u << 20;
const std::uint64_t kMaxSectors = 0xFFFFFFFFull;

const StatedCase stated_cases[] = {
    // The SATA device vendor log (89h): one request per sector.
    {"-t log at the limit", {"-t", "log", "-b", "log.bin", "/dev/sda"}, Vendor89(kLimit / kSector), Is89Read, kLimit,
     kLimit / kSector, "SSDlog/log.bin"},
    {"-t log one sector over", {"-t", "log", "-b", "log.bin", "/dev/sda"}, Vendor89(kOver / kSector), Is89Read, kOver,
     0, "SSDlog/log.bin"},
    {"-t log 512 MiB", {"-t", "log", "-b", "log.bin", "/dev/sda"}, Vendor89(k512M / kSector), Is89Read, k512M, 0,
     "SSDlog/log.bin"},
    {"-t log 0xFFFFFFFF sectors", {"-t", "log", "-b", "log.bin", "/dev/sda"}, Vendor89(kMaxSectors), Is89Read,
     kMaxSectors * kSector, 0, "SSDlog/log.bin"},
    {"-t multilog one sector over", {"-t", "multilog", "-b", "log.bin", "/dev/sda"}, Vendor89(kOver / kSector),
     Is89Read, kOver, 0, "log.bin"},
    {"-t multilog 0xFFFFFFFF sectors", {"-t", "multilog", "-b", "log.bin", "/dev/sda"}, Vendor89(kMaxSectors),
     Is89Read, kMaxSectors * kSector, 0, "log.bin"},
    {"-o log3 on SATA 512 MiB", {"-o", "log3", "-b", "log.bin", "/dev/sda"}, Vendor89(k512M / kSector), Is89Read,
     k512M, 0, "SSDlog/log.bin"},
    {"-o log3 on SATA 0xFFFFFFFF sectors", {"-o", "log3", "-b", "log.bin", "/dev/sda"}, Vendor89(kMaxSectors),
     Is89Read, kMaxSectors * kSector, 0, "SSDlog/log.bin"},
    // Every vendor log (89h), of the same executor.
    {"-t log2 one sector over", {"-t", "log2", "-b", "all.bin", "/dev/sda"}, AllVendor89(kOver / kSector),
     Is89AllRead, kOver, 0, "all.bin"},
    {"-t log2 0xFFFFFFFF sectors", {"-t", "log2", "-b", "all.bin", "/dev/sda"}, AllVendor89(kMaxSectors),
     Is89AllRead, kMaxSectors * kSector, 0, "all.bin"},
    // SMART logs A0h-BFh, summed from the log directory's 16-bit counts.
    {"-s vendor at the limit", {"-s", "vendor", "-b", "a0.bin", "/dev/sda"}, SmartDir({65535, 1}), IsSmartLogRead,
     kLimit, 2, "a0.bin"},
    {"-s vendor one sector over", {"-s", "vendor", "-b", "a0.bin", "/dev/sda"}, SmartDir({65535, 2}),
     IsSmartLogRead, kOver, 0, "a0.bin"},
    {"-s vendor every log full", {"-s", "vendor", "-b", "a0.bin", "/dev/sda"},
     SmartDir(std::vector<unsigned>(32, 65535)), IsSmartLogRead, 32ull * 65535 * kSector, 0, "a0.bin"},
    // SAS vendor log pages, sized from the drive's flash geometry.
    {"-o log at the limit", {"-o", "log", "-b", "nv.bin", "/dev/sdc"}, Geometry(kLimit), IsNvsramRead, kLimit,
     kLimit / 8192, "nv.bin"},
    {"-o log one sector over", {"-o", "log", "-b", "nv.bin", "/dev/sdc"}, Geometry(kOver), IsNvsramRead, kOver, 0,
     "nv.bin"},
    {"-o log 512 MiB", {"-o", "log", "-b", "nv.bin", "/dev/sdc"}, Geometry(k512M), IsNvsramRead, k512M, 0, "nv.bin"},
    {"-o log page of 0xFFFFFFFF bytes", {"-o", "log", "-b", "nv.bin", "/dev/sdc"}, Geometry(kMaxSectors),
     IsNvsramRead, kMaxSectors, 0, "nv.bin"},
    {"-t log on SAS, 12 pages of 0xFFFFFFFF bytes", {"-t", "log", "-b", "cur.bin", "/dev/sdc"}, Geometry(kMaxSectors),
     IsCurrentLogRead, 12 * kMaxSectors, 0, "SSDlog/cur.bin"},
    // READ DEFECT DATA(12): a 32-bit list length after its 8-byte header.
    {"-o bad2 at the limit", {"-o", "bad2", "-b", "g.bin", "/dev/sdb"}, Defects(kLimit - 8, kLimit), IsDefectRead,
     kLimit, 1, "g.bin"},
    {"-o bad2 one sector over", {"-o", "bad2", "-b", "g.bin", "/dev/sdb"}, Defects(kOver - 8, 8), IsDefectRead, kOver,
     0, "g.bin"},
    {"-o bad2 list of 0xFFFFFFFF bytes", {"-o", "bad2", "-b", "g.bin", "/dev/sdb"}, Defects(kMaxSectors, 8),
     IsDefectRead, kMaxSectors + 8, 0, "g.bin"},
};

class StatedLength : public E2eTest, public ::testing::WithParamInterface<StatedCase> {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        env_["ZV_EMU_TRACE"] = Path("trace.txt");
    }

    // The requests of the data itself that reached node.
    std::uint64_t Reads(const std::string& node, bool (*is_read)(const Bytes&))
    {
        std::uint64_t n = 0;
        for (const zvemu::TraceEntry& e : zvemu::Only(zvemu::ParseTrace(ReadFile("trace.txt")), "sgio", node)) {
            n += is_read(e.cdb) ? 1 : 0;
        }
        return n;
    }
};

TEST_P(StatedLength, ReadWholeUpToTheLimitRefusedPastIt)
{
    const StatedCase& c = GetParam();
    UseDrives({"vendor_log/sata_vendor_log.txt", "vendor_log/sas_vendor_log.txt"}, c.answers);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Reads(c.args.back(), c.is_read), c.reads);
    if (c.stated <= kLimit) {
        EXPECT_EQ(r.out.find("    Original binary data is saved to " + std::string(c.raw) + "\n"), 0u) << r.out;
        ASSERT_TRUE(Exists(c.raw));
        EXPECT_EQ(ReadFile(c.raw).size(), c.stated);
    } else {
        EXPECT_EQ(r.out, OverLine(c.stated) + kQueryFailed);
        EXPECT_FALSE(Exists(c.raw));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StatedLength, ::testing::ValuesIn(stated_cases), CaseName());

// The one-key collection asks the same lengths: an item stated past the limit is said, not
// read, and the collection goes on to save the others.
TEST_F(StatedLength, OneKeyItemPastTheLimitIsSaidAndNotRead)
{
    UseDrives({"vendor_log/sata_vendor_log.txt"},
              "drive /dev/sda\nanswer ata 89 fea=0D\n  size 512\n  le 0 4 " + Num(k512M / kSector) + "\n");
    RunResult r = Run({"-a", "-b", "all.bin", "/dev/sda"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "    please be patient as this process may take a moment\n" + OverLine(k512M) +
                         "    all information has been saved to SSDlog/all.bin\n");
    EXPECT_EQ(Reads("/dev/sda", [](const Bytes& c) {
                  return c.size() == 16 && c[0] == 0x85 && c[14] == 0x89 && c[4] == 0x8D;
              }),
              0u);
    EXPECT_TRUE(Exists("SSDlog/all.bin"));
}

// ---------------------------------------------------------------- under an address-space limit
//
// RLIMIT_AS is no limit a sanitizer's runtime can start under: these cases run with the
// normal build only.

#if defined(__SANITIZE_ADDRESS__)
#define ZV_SKIP_UNDER_SANITIZER() GTEST_SKIP() << "RLIMIT_AS cannot be set under AddressSanitizer"
#else
#define ZV_SKIP_UNDER_SANITIZER() static_cast<void>(0)
#endif

class UnderMemoryLimit : public StatedLength {
protected:
    // The next run starts with its address space limited to kib KiB.
    void Limit(unsigned long kib)
    {
        wrap_ = {"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + " || exit 99; exec \"$@\"", "sh"};
    }
};

// A statement of 512 MiB under an address space of half that: refused at once, as without a
// limit, never allocated.
TEST_F(UnderMemoryLimit, StatementPastTheLimitEndsAsARefusal)
{
    ZV_SKIP_UNDER_SANITIZER();
    UseDrives({"vendor_log/sata_vendor_log.txt"}, Vendor89(k512M / kSector));
    Limit(256 * 1024);
    time_limit_ = 60;
    RunResult r = Run({"-t", "log", "-b", "log.bin", "/dev/sda"});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, OverLine(k512M) + kQueryFailed);
    EXPECT_EQ(Reads("/dev/sda", Is89Read), 0u);
}

// The current log of the K4410-model SAS drive: 262,143 records that all differ, 12 pages of
// 1,398,096 bytes, read in one LOG SENSE. Its decoded text takes several times the answer, so
// some address-space limit lets the answer be read but not decoded: the run says it ran out of
// memory and ends as a failed command does, its answer saved whole, its log on file. The limit
// is found by trying: below some limit nothing runs at all (the emulator itself, preloaded, has
// no room), and no limit may end the run by a signal once it starts.
TEST_F(UnderMemoryLimit, AnswerReadButNotDecodedIsSavedAndSaidAsOutOfMemory)
{
    ZV_SKIP_UNDER_SANITIZER();
    const std::uint32_t page = 1398096;
    const std::uint32_t records = 12 * page / 64;
    std::string log(12 * page, '\0');
    for (std::uint32_t i = 0; i < records; i++) {
        char* r = &log[i * 64];
        const std::uint64_t tick = 10ull * i;
        for (int b = 0; b < 8; b++) {
            r[b] = static_cast<char>(tick >> (8 * b));
        }
        for (int b = 0; b < 4; b++) {
            r[8 + b] = static_cast<char>(i >> (8 * b));
        }
        const std::string name = "fun" + std::to_string(i % 1000);
        name.copy(r + 12, 16);
        r[28] = 0x21;
        const std::string content = "event " + std::to_string(i);
        content.copy(r + 30, 34);
    }
    WriteFile("cur.bin", log);
    UseDrives({"vendor_log/sas_vendor_log.txt"},
              "drive /dev/sdc\nanswer scsi C0 fn=06\n  size 28\n  le 12 4 128\n  le 16 4 " + Num(page) +
                  "\nanswer scsi 4D b2=33\n  file cur.bin\n");
    const std::vector<std::string> args = {"-t", "log", "-b", "cur.bin", "/dev/sdc"};
    time_limit_ = 60;
    auto run_at = [&](unsigned long kib) {
        unlink(Path("SSDlog/cur.bin").c_str());
        Limit(kib);
        return Run(args);
    };
    const std::string saved = "    Original binary data is saved to SSDlog/cur.bin\n";
    const std::string oom =
        "    Out of memory: the command failed, User Err Code [00000001h:OS API Error], System Err Code [0000000Ch]\n";

    // Room enough: the log is shown.
    RunResult r = run_at(1024 * 1024);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.find(saved), 0u);
    ASSERT_NE(r.out.find("Device Vendor Specific Log"), std::string::npos);

    // The smallest limit, in MiB, at which the run is not ended by a signal.
    unsigned long lo = 8;
    unsigned long hi = 1024;
    while (lo < hi) {
        const unsigned long mid = (lo + hi) / 2;
        if (run_at(mid * 1024).signal != 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    bool said = false;
    for (unsigned long mib = lo; mib <= 1024 && !said; mib++) {
        r = run_at(mib * 1024);
        SCOPED_TRACE("limit " + std::to_string(mib) + " MiB");
        ASSERT_EQ(r.signal, 0) << r.err;
        ASSERT_EQ(r.status, 0);
        // A run that ended on the out-of-memory line ended there; one that showed the log
        // had room, and no smaller limit said the answer was saved before it ran out.
        ASSERT_NE(r.out.find(oom), std::string::npos) << "no limit reads the answer and runs out decoding it";
        said = r.out == saved + oom;
        if (said) {
            EXPECT_EQ(ReadFile("SSDlog/cur.bin"), log);
            const std::string cmd_log = ReadFile("SSDlog/cmd_resp_log.txt");
            EXPECT_NE(cmd_log.find("4Dh  00h  33h"), std::string::npos) << cmd_log;
        } else {
            EXPECT_EQ(r.out.find(saved), std::string::npos) << r.out;
        }
    }
    EXPECT_TRUE(said);
}

}  // namespace

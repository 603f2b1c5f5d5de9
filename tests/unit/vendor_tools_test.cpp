// The vendor tools' own arithmetic (maximum-address packing, the magnify figures and their
// report) and their tables, and the tools without option or menu row (the three switches and
// the wear-level table download) run in-process on an emulated SATA drive with the console
// fed from a file: what they print and the commands the drive received.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "ata_trace.h"
#include "case_names.h"
#include "emu_api.h"
#include "test_init.h"

#include "disk_cmnd.h"
#include "front_state.h"
#include "sata_vendor_record.h"
#include "settings.h"
#include "vendor_tools.h"

namespace {

using zvemu::Bytes;
using zvemu::Hex;

// ---------------------------------------------------------------- address packing

struct PackCase {
    const char* what;
    u64 lba;
    bool ext48;
    Bytes regs;     // the nine bytes after packing into a block of EEh
    // What taskfileToLba gives back from the packed bytes; it differs from lba where the packing
    // drops address bits.
    u64 read_back;
};

// gtest prints a failing parameter through this overload; only the case's description is written.
void PrintTo(const PackCase& c, std::ostream* os) { *os << c.what; }

// Traced for the 48-bit row 0x0123456789AB: bits 7:0, 15:8 and 23:16 go to bytes 0, 2 and 4 (AB,
// 89, 67), bits 31:24, 39:32 and 47:40 to bytes 1, 3 and 5 (45, 23, 01), and byte 7 becomes 01.
// The 28-bit rows put bits 27:24 in the low nibble of byte 6 and leave 00 in byte 7, so 0x7F123456
// reads back as 0x0F123456.
const PackCase pack_cases[] = {
    {"48-bit: LBA 47:24 in bytes 1, 3, 5, device 0", 0x0123456789ABull, true,
     Hex("AB 45 89 23 67 01 00 01 EE"), 0x0123456789ABull},
    {"28-bit: LBA 27:24 in the device byte, bytes 1, 3, 5 zero", 0x0A123456ull, false,
     Hex("56 00 34 00 12 00 0A 00 EE"), 0x0A123456ull},
    {"28-bit: bits above 27 do not reach the device byte's high nibble", 0x7F123456ull, false,
     Hex("56 00 34 00 12 00 0F 00 EE"), 0x0F123456ull},
    {"48-bit: bits above 47 are dropped", 0xFFFF800000000001ull, true, Hex("01 00 00 00 00 80 00 01 EE"),
     0x800000000001ull},
};

class AddressPacking : public ::testing::TestWithParam<PackCase> {};

TEST_P(AddressPacking, PacksAndReadsBack)
{
    const PackCase& c = GetParam();
    // Every byte starts as EEh so that a byte the packing leaves alone shows; byte 8 must still be
    // EEh afterwards, so only the first eight are written.
    Bytes regs(9, 0xEE);
    lbaToTaskfile(regs.data(), c.lba, c.ext48);
    EXPECT_EQ(regs, c.regs);
    // Reading back goes through the same bytes, so each row also checks that the two functions
    // agree on the layout.
    EXPECT_EQ(taskfileToLba(regs.data()), c.read_back);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddressPacking, ::testing::ValuesIn(pack_cases), CaseName());

struct ReadCase {
    const char* what;
    Bytes regs;
    u64 lba;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

// Traced for the 28-bit row: byte 7 is 00, so bytes 1, 3 and 5 (99) are skipped and only the B of
// 4B is kept, giving 0x0B, A5, 22, 2F. In the 48-bit row byte 7 is 01, so bytes 5, 3, 1, 4, 2 and
// 0 give 0x02010BA5222F and the device byte 4F plays no part.
const ReadCase read_cases[] = {
    // As READ NATIVE MAX ADDRESS returns it: the device register's high bits are not address.
    {"28-bit: only the device byte's low nibble", Hex("2F 99 22 99 A5 99 4B 00 00"), 0x0BA5222Full},
    {"48-bit: the device byte is ignored", Hex("2F 0B 22 01 A5 02 4F 01 00"), 0x02010BA5222Full},
};

class AddressReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(AddressReading, UsesTheFlagOfByte7)
{
    EXPECT_EQ(taskfileToLba(GetParam().regs.data()), GetParam().lba);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddressReading, ::testing::ValuesIn(read_cases), CaseName());

// ---------------------------------------------------------------- tables

TEST(VendorToolTables, MaxAddressModelsInOrder)
{
    // The expected rows, compared index by index, so the order of the table is checked as well as
    // its contents.
    const struct {
        const char* name;
        bool ext48;
    } want[] = {
        {"QUMA-K4410TR0050", false},
        {"QUMA-K4410TR0100", false},
        {"QUMA-K4410TN0100", false},
        {"QUMA-K4410TN0032", false},
        {"QUMA-K4410TN0200", true},
    };
    // Keeps the local list and the loop bound in step: a sixth table row or a missing expected row
    // fails here rather than reading past either array.
    ASSERT_EQ(sizeof(want) / sizeof(want[0]), 5u);
    ASSERT_EQ(kMaxAddressModelRows, 5u);
    for (u32 i = 0; i < kMaxAddressModelRows; i++) {
        EXPECT_STREQ(max_address_models[i].name, want[i].name) << i;
        EXPECT_EQ(max_address_models[i].ext48, want[i].ext48) << i;
    }
}

TEST(VendorToolTables, ModelIsSearchedForEachName)
{
    const struct {
        const char* model;
        bool known;
        bool ext48;
    } cases[] = {
        {"QUMA-K4410TN0200", true, true},
        {"  QUMA-K4410TR0050 rev B", true, false},  // contained, not only a prefix
        {"QUMA-K4410TN0032", true, false},
        {"QUMA-K4410TN0400", false, false},
        {"QUMA-K6410TN0100", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        // ext48 starts at the opposite of the expected width, so a lookup that reports a known
        // model without writing the flag still fails.
        bool ext48 = !c.ext48;
        EXPECT_EQ(maxAddressWidth(c.model, &ext48), c.known) << c.model;
        // For an unknown model the width is not checked, since nothing says the function writes it
        // then.
        if (c.known) {
            EXPECT_EQ(ext48, c.ext48) << c.model;
        }
    }
}

// Row 0 must be the read-table switch and row 1 the 64 CE switch; each format takes the indent
// first and, in the done line, the on/off word second.
TEST(VendorToolTables, OnOffSwitchesInTypeOrder)
{
    ASSERT_EQ(kVendorSwitchRows, 2u);
    EXPECT_EQ(vendor_switch_list[0].type, static_cast<u32>(TYPE_8BH_READ_TABLE_SWITCH));
    EXPECT_STREQ(vendor_switch_list[0].question, "%sSwitch Read Table On/Off : [0=Off, 1=On, 2=Quit]");
    EXPECT_STREQ(vendor_switch_list[0].done, "%sRead Table has switched to %s");
    EXPECT_EQ(vendor_switch_list[1].type, static_cast<u32>(TYPE_8BH_64CE_ON_OFF_SWITCH));
    EXPECT_STREQ(vendor_switch_list[1].question, "%sSwitch 64 CE On/Off : [0=Off, 1=On, 2=Quit]");
    EXPECT_STREQ(vendor_switch_list[1].done, "%s64 CE has switched to %s");
}

// ---------------------------------------------------------------- magnify figures

const u64 kU64Max = std::numeric_limits<u64>::max();

struct MagnifyCase {
    const char* what;
    u64 write_pages;
    u64 moved_pages;
    float root;
    // snprintf with "%1Lf" below means the coefficient is a long double.
    const char* coefficient;  // as "%1Lf" prints it
    u64 disk_write_pages;
};

void PrintTo(const MagnifyCase& c, std::ostream* os) { *os << c.what; }

// Traced for "root of 2 over 3": sqrt(2) in single precision is 1.41421354, W + root is
// 4.41421354, disk write pages keep only the whole part 4, and the coefficient 4.41421354 / 3
// prints as 1.471405, so the fraction is kept there. For the last row the float of 2^64 - 1 is
// 2^64, whose root is 2^32, and W + 2^32 passes 2^64, so the page count stays at 2^64 - 1.
const MagnifyCase magnify_cases[] = {
    {"root 100 over 100 pages", 100, 10000, 100.0f, "2.000000", 200},
    // 2^24 + 1 is 2^24 in single precision: its root is 4096 exactly (not 4096.000122).
    {"the root of M in single precision", 1, 16777217, 4096.0f, "4097.000000", 4097},
    {"W in single precision before the sum", 16777217, 0, 0.0f, "1.000000", 16777216},
    {"root of 2 over 3", 3, 2, 1.41421354f, "1.471405", 4},
    {"a sum past 2^64 saturates", kU64Max, kU64Max, 4294967296.0f, "1.000000", kU64Max},
};

class MagnifyFiguresTest : public ::testing::TestWithParam<MagnifyCase> {};

TEST_P(MagnifyFiguresTest, SinglePrecisionRootAndSum)
{
    const MagnifyCase& c = GetParam();
    MagnifyFigures f;
    // computeMagnify reports success for each row here because W is not zero; the zero case is the
    // test below.
    ASSERT_TRUE(computeMagnify(c.write_pages, c.moved_pages, &f));
    // Compared exactly, as a float, so a root taken in double precision would fail the second row.
    EXPECT_EQ(f.root, c.root);
    char text[64];
    snprintf(text, sizeof(text), "%1Lf", f.coefficient);
    EXPECT_STREQ(text, c.coefficient);
    EXPECT_EQ(f.disk_write_pages, c.disk_write_pages);
}

INSTANTIATE_TEST_SUITE_P(Cases, MagnifyFiguresTest, ::testing::ValuesIn(magnify_cases), CaseName());

TEST(MagnifyFigures, NoWrittenPageHasNoCoefficient)
{
    MagnifyFigures f;
    // With no written page there is no divisor, so no figures are given.
    EXPECT_FALSE(computeMagnify(0, 10000, &f));
}

// A flag block table with the four counters at their offsets (344, 352, 360, 368) and every
// other byte set, so that a counter read from the wrong place shows.
R2FlagTable FlagTable(u64 read, u64 write, u64 gc, u64 wl)
{
    // The counters are copied in host byte order, 8 bytes each, back to back from 344.
    Bytes raw(512, 0xA5);
    const u64 counters[4] = {read, write, gc, wl};
    memcpy(raw.data() + 344, counters, sizeof(counters));
    R2FlagTable t;
    // A failed load is reported at the caller's line and still returns the table, so the test goes
    // on to show what was formatted.
    EXPECT_TRUE(LoadR2FlagTable(t, raw.data(), static_cast<u32>(raw.size())));
    return t;
}

// Host read pages are printed twice, once as disk read pages; disk write pages are 100 +
// sqrt(10000) = 200 = C8h; hex values are right-aligned in 16 columns after "0x".
TEST(MagnifyReport, FourCountersAndTheCoefficient)
{
    // The moved pages are a 64-bit sum that wraps: (2^64 - 1) + 10001 = 10000.
    EXPECT_EQ(formatMagnifyReport(FlagTable(0x123456789Aull, 100, kU64Max, 10001), "    "),
              "    host read pages     :  0x      123456789A\n"
              "    host write pages    :  0x              64\n"
              "    disk read pages     :  0x      123456789A\n"
              "    disk write pages    :  0x              C8\n"
              "    magnify coefficient :  2.000000\n");
}

TEST(MagnifyReport, NoWrittenPageGivesOneLine)
{
    // Zero written pages replace the whole report with a single line, whatever the other counters
    // hold.
    EXPECT_EQ(formatMagnifyReport(FlagTable(5, 0, 10000, 0), "    "), "    test time is not long enough\n");
}

// ---------------------------------------------------------------- tools on an emulated drive

const char* const kNode = "/dev/sdt";

// Returns the file's whole contents, opened in binary mode so no line endings are changed.
std::string ReadText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs a tool in-process against the emulated drive: SetUp names the node, TearDown checks that
// every descriptor was closed and removes the temporary directory.
class ToolOnDrive : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureErrTable();
        EnsureCmndRegistry();
        // Log saving is turned off so the tools leave no files outside the temporary directory.
        output_flags.save_log = 0;
        char tmpl[] = "/tmp/zv_tools_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        node_ = kNode;
        // dev_name points into node_'s buffer, so it is valid only while the fixture lives;
        // TearDown sets it back to null before node_ is destroyed.
        dev_name = &node_[0];
        fw_file_name = nullptr;
        // Each test starts with no response buffer held, so a test that checks the buffer is
        // released sees only what its own tool allocated.
        freeDataBuf();
    }

    void TearDown() override
    {
        // Every descriptor a tool opened on the emulated drive must be closed again, on any path
        // the tool took.
        EXPECT_EQ(zvemu::OpenDescriptors(), 0);
        zvemu::Reset();
        dev_name = nullptr;
        fw_file_name = nullptr;
        freeDataBuf();
        // Clears the console input so that no unread line reaches a later test.
        FeedStdin("");
        // The path comes from mkdtemp, so it contains no quote and the single quotes keep it whole
        // for the shell.
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    // The K4410 drive's vendor answers, then the extra ones (which win over them).
    void LoadDrive(const std::string& model, u32 smart_ver, const std::string& extra = "")
    {
        zvemu::Reset();
        const std::string dir = std::string(ZV_TEST_DATA_DIR) + "/ata";
        // A first line that declares the node as a SAT drive, then the shared vendor answers, then
        // the extra ones appended after them.
        const std::string text =
            std::string("drive ") + kNode + " sat\n" + ReadText(dir + "/vendor_answers.txt") + extra;
        std::string err;
        ASSERT_TRUE(zvemu::LoadFixtureText(text, dir, &err)) << err;
        // cur_disk is rebuilt from defaults each time, so nothing from an earlier load carries
        // over; the model decides which family path a tool takes.
        cur_disk = DiskInfo();
        cur_disk.device_name = kNode;
        cur_disk.link_type = LINK_ATA_BY_SCSI;
        cur_disk.model = model;
        cur_disk.smart_ver = smart_ver;
    }

    // Runs the tool with the console input and returns what it printed.
    std::string RunTool(void (*tool)(), const std::string& input)
    {
        // The input is fed before capture starts, and the tool runs in this process, so anything
        // it prints to stdout lands in the returned string.
        FeedStdin(input);
        ::testing::internal::CaptureStdout();
        tool();
        return ::testing::internal::GetCapturedStdout();
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Writes the bytes unchanged; an existing file of that name is replaced.
    void WriteFile(const std::string& name, const Bytes& data) const
    {
        std::ofstream f(Path(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }

    std::string dir_;
    std::string node_;
    SettingsGuard settings_;
};

// The register text of each ATA command in the trace, in the order the drive received them.
std::vector<std::string> SentRegs()
{
    std::vector<std::string> out;
    for (const atatest::SentAta& s : atatest::SentAtaCommands(zvemu::Trace())) {
        out.push_back(atatest::RegsText(s.regs));
    }
    return out;
}

// ---- switches

const std::string kCeAsk = "    Switch 64 CE On/Off : [0=Off, 1=On, 2=Quit]";
// No prompt ends in a newline, so an expected output is the prompts run straight into whatever
// comes next.
const std::string kTableAsk = "    Switch Read Table On/Off : [0=Off, 1=On, 2=Quit]";
const std::string kAheadAsk = "    input ahead : (0-255) ";
const std::string kThresAsk = "    input thres : (0-255) ";

struct SwitchCase {
    const char* what;
    void (*tool)();
    const char* input;
    const char* extra;  // drive answers added
    std::string out;
    // Feature, count, the three LBA bytes, device and command, as RegsText prints them: feature 19
    // is the 64 CE switch, 18 the read table switch and 17 dynamic optimize.
    std::vector<std::string> sent;  // current registers
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.what; }

// "5\n" at dynamic optimize gives ahead 5, then end of input at the thres prompt prints that
// prompt a second time and sends nothing. The refused case expects status 51 and error 04 to come
// out as ABORTED COMMAND.
const SwitchCase switch_cases[] = {
    {"64 CE on: the answer in the count, no newline after the line", switch64Ce, "1\n", "",
     kCeAsk + "    64 CE has switched to on", {"19 01 00 00 00 40 8B"}},
    {"64 CE off", switch64Ce, "0\n", "", kCeAsk + "    64 CE has switched to off", {"19 00 00 00 00 40 8B"}},
    {"64 CE quit sends nothing", switch64Ce, "2\n", "", kCeAsk, {}},
    {"64 CE end of input sends nothing", switch64Ce, "", "", kCeAsk + kCeAsk, {}},
    // Piped, an answer asked again ends the input there: the next line is not taken for it.
    {"64 CE: 3 piped ends the input", switch64Ce, "3\n1\n", "", kCeAsk + kCeAsk + kCeAsk, {}},
    {"64 CE refused by the drive", switch64Ce, "1\n", "answer ata 8B fea=19\n  regs status=51 err=04\n",
     kCeAsk + "    Query data length failed, User Err Code [00000012h:Sense key : ABORTED COMMAND], System Err "
              "Code [00000000h]\n",
     {"19 01 00 00 00 40 8B"}},
    {"read table on", switchReadTable, "1\n", "", kTableAsk + "    Read Table has switched to on",
     {"18 01 00 00 00 40 8B"}},
    {"read table quit sends nothing", switchReadTable, "2\n", "", kTableAsk, {}},
    {"dynamic optimize: ahead in the count, thres in LBA 7:0", dynamicOptimize, "7\n200\n", "",
     kAheadAsk + kThresAsk + "    Dynamic Optmize successfully\n", {"17 07 C8 00 00 40 8B"}},
    {"dynamic optimize: 256 piped ends the input", dynamicOptimize, "256\n0\n255\n", "",
     kAheadAsk + kAheadAsk + kAheadAsk, {}},
    {"dynamic optimize: end of input at thres sends nothing", dynamicOptimize, "5\n", "",
     kAheadAsk + kThresAsk + kThresAsk, {}},
};

class Switches : public ToolOnDrive, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(Switches, AskThenSend)
{
    InOwnProcess([this] {
        const SwitchCase& c = GetParam();
        LoadDrive("QUMA-K4410TN0100", VER_K4410, c.extra);
        EXPECT_EQ(RunTool(c.tool, c.input), c.out);
        EXPECT_EQ(SentRegs(), c.sent);
        // Every path through a switch, sent or not, must leave no response buffer held.
        EXPECT_EQ(data_buf, nullptr);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, Switches, ::testing::ValuesIn(switch_cases), CaseName());

// With no device named and no disk chosen, the tool lists the drives of the fixture first: the
// first "1" picks index 1 and the second answers the switch question.
TEST_F(ToolOnDrive, SwitchWithoutDeviceLetsTheOperatorChooseOne)
{
    zvemu::Reset();
    std::string err;
    ASSERT_TRUE(zvemu::LoadFixture(std::string(ZV_TEST_DATA_DIR) + "/vendor_tools/sata_tools.txt", &err)) << err;
    dev_name = nullptr;
    cur_disk = DiskInfo();
    const std::string out = RunTool(switch64Ce, "1\n1\n");
    EXPECT_EQ(out, "     Index  Model                     Serial              Firmware DeviceName      \n"
                   "       1   QUMA-K4410TN0100          K4410TN0100A13000472 10731    /dev/sda            \n"
                   "    Select a disk: [ Index 1-1 or q or 0 to quit] " +
                       kCeAsk + "    64 CE has switched to on");
    // The chosen node is left in dev_name after the tool returns.
    ASSERT_NE(dev_name, nullptr);
    EXPECT_STREQ(dev_name, "/dev/sda");
    // Requests is filtered to /dev/sda, and the last ATA command sent there must be the switch.
    std::vector<atatest::SentAta> sent = atatest::SentAtaCommands(zvemu::Requests("/dev/sda"));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(atatest::RegsText(sent.back().regs), "19 01 00 00 00 40 8B");
}

// ---- every way out of the other tools releases the response buffer

const char kFlagTable[] =
    "answer ata 89 fea=0D\n  size 512\n  le 0 4 1\n"
    "answer ata 89 fea=8D\n  size 512\n  le 352 8 100\n  le 360 8 10000\n  offset-from lba 512\n";
// F8h is READ NATIVE MAX ADDRESS; status 51h with error 04h makes the drive abort it.
const char kRefusedRead[] = "answer ata F8\n  regs status=51 err=04\n";
const char kRefusedRegister[] = "answer ata 8A fea=00\n  regs status=51 err=04\n";

struct EndCase {
    const char* what;
    void (*tool)();
    const char* model;
    const char* input;
    const char* extra;
    size_t sent;  // ATA commands the drive received
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

// Query sends the single read and set sends the read and then the set; a read that fails stops at
// 1. The magnify tool sends its two 89h commands. Input that quits, runs out, or a model missing
// from the table sends nothing at all.
const EndCase end_cases[] = {
    {"max address: not a QUMA model", getSetMaxAddress, "QUMA-K6410TN0100", "0\n", "", 0},
    {"max address: quit", getSetMaxAddress, "QUMA-K4410TN0100", "2\n", "", 0},
    {"max address: end of input at the volatile question", getSetMaxAddress, "QUMA-K4410TN0100", "1\n5\n", "", 0},
    {"max address: query", getSetMaxAddress, "QUMA-K4410TN0100", "0\n", "", 1},
    {"max address: the read fails", getSetMaxAddress, "QUMA-K4410TN0100", "0\n", kRefusedRead, 1},
    {"max address: set", getSetMaxAddress, "QUMA-K4410TN0100", "1\n0\n0\n", "", 2},
    {"magnify coefficient", calcMagnifyCoefficient, "QUMA-K4410TN0100", "", kFlagTable, 2},
    {"eye chart: quit", tuneEyeChart, "QUMA-K4410TN0100", "2\n", "", 0},
    {"eye chart: query", tuneEyeChart, "QUMA-K4410TN0100", "0\n", "", 2},
    {"eye chart: the read fails", tuneEyeChart, "QUMA-K4410TN0100", "0\n", kRefusedRegister, 1},
    {"eye chart: end of input at the permanence question", tuneEyeChart, "QUMA-K4410TN0100", "1\n1\n2\n", "", 0},
};

class ToolEnd : public ToolOnDrive, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ToolEnd, FreesTheResponseBuffer)
{
    const EndCase& c = GetParam();
    LoadDrive(c.model, VER_K4410, c.extra);
    // A buffer still held from an earlier command is released too.
    allocDataBuf(512);
    // Checks that the buffer really is held, so the later null check shows a release and not a
    // buffer that was never allocated.
    ASSERT_NE(data_buf, nullptr);
    RunTool(c.tool, c.input);
    EXPECT_EQ(SentRegs().size(), c.sent);
    // Both the pointer and the length must be reset, on every path listed above.
    EXPECT_EQ(data_buf, nullptr);
    EXPECT_EQ(data_len, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolEnd, ::testing::ValuesIn(end_cases), CaseName());

// ---- wear-level table

Bytes Table(size_t len)
{
    Bytes b(len);
    for (size_t i = 0; i < len; i++) {
        b[i] = static_cast<u8>(i / 512 + 1 + i % 7);
    }
    return b;
}

// "[C0h] Disk Basic info" of a drive with the given channels, CEs and blocks.
std::string BasicInfo(u32 channel, u32 ce, u32 block)
{
    char text[256];
    snprintf(text, sizeof(text),
             "answer scsi C0 fn=06\n  size 28\n  le 0 4 %u\n  le 4 4 %u\n  le 8 4 %u\n  le 12 4 64\n"
             "  le 16 4 8192\nanswer scsi C1 fn=0A\n",
             channel, ce, block);
    return text;
}

// A K4410 takes the table as one 8Ch command per 512-byte sector, with the sector's index in the
// byte after the count; 1024 bytes give two commands.
TEST_F(ToolOnDrive, WearLevelTableOnK4410GoesSectorBySector)
{
    LoadDrive("QUMA-K4410TN0100", VER_K4410);
    const Bytes table = Table(1024);
    WriteFile("wl.bin", table);
    // No file given: asked for.
    const std::string out = RunTool(downloadWearLevelTable, Path("wl.bin") + "\n");
    EXPECT_EQ(out, "  input wear level table file : "
                   "  Write Wear Level Table " + Path("wl.bin") + " to Disk /dev/sdt successfully\n");
    std::vector<atatest::SentAta> sent = atatest::SentAtaCommands(zvemu::Trace());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(atatest::RegsText(sent[0].regs), "F7 01 00 00 00 40 8C");
    EXPECT_EQ(atatest::RegsText(sent[1].regs), "F7 01 01 00 80 40 8C");
    EXPECT_EQ(sent[0].data_out, Bytes(table.begin(), table.begin() + 512));
    EXPECT_EQ(sent[1].data_out, Bytes(table.begin() + 512, table.end()));
    // The name comes from the prompt here, and fw_file_name is still null afterwards.
    EXPECT_EQ(fw_file_name, nullptr);
    EXPECT_EQ(data_buf, nullptr);
}

// Here the geometry is read first (C0 06 with allocation length 1Ch = 28), and the 1024-byte table
// matches 2 × 2 × 256; it then goes out whole in a single C1 0A request.
TEST_F(ToolOnDrive, WearLevelTableOnOtherFamilyIsCheckedAgainstTheGeometry)
{
    LoadDrive("QUMA-K6410TN0100", VER_K6410, BasicInfo(2, 2, 256));
    const Bytes table = Table(1024);
    WriteFile("wl.bin", table);
    std::string file = Path("wl.bin");
    fw_file_name = &file[0];
    EXPECT_EQ(RunTool(downloadWearLevelTable, ""),
              "  Write Wear Level Table " + file + " to Disk /dev/sdt successfully\n");
    EXPECT_EQ(disk_geometry.channel, 2u);
    EXPECT_EQ(disk_geometry.ce, 2u);
    EXPECT_EQ(disk_geometry.block, 256u);
    EXPECT_EQ(disk_geometry.page_size, 8192u);
    std::vector<zvemu::TraceEntry> sent = zvemu::Requests(kNode);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].cdb, Hex("C0 06 00 1C 00 00 00 00 00 00"));
    EXPECT_EQ(sent[1].cdb[0], 0xC1);
    EXPECT_EQ(sent[1].cdb[1], 0x0A);
    EXPECT_EQ(sent[1].data, table);
    // The tool sets fw_file_name back to null, so the pointer into the local string is not left
    // behind.
    EXPECT_EQ(fw_file_name, nullptr);
    EXPECT_EQ(data_buf, nullptr);
}

// What stands at the table's name besides a regular file.
enum class Plant { kNothingElse, kFifo, kLinkToZero, kDirectory };

struct WearRefusal {
    const char* what;
    const char* model;
    u32 smart_ver;
    std::string extra;
    long file_len;         // -1: no regular file
    const char* input;     // console, when no file is given
    const char* line;      // "%s" is the file
    // 85h is the SCSI ATA PASS-THROUGH (16) opcode, which carries an ATA command to the SAT drive.
    std::vector<u8> sent;  // first CDB byte of each request
    Plant plant = Plant::kNothingElse;
};

const char kNotOpened[] = "  Query file %s 's length failed, User Err Code [00000017h:File can't be opened]\n";

void PrintTo(const WearRefusal& c, std::ostream* os) { *os << c.what; }

// On a K4410 a bad file sends nothing, while a K6410 reads the geometry (C0) before the length is
// compared. A directory on the K6410 still sends nothing, so the file is checked before the
// geometry read. A refused table stops after its first 85h request.
const WearRefusal wear_refusals[] = {
    {"length not a multiple of 512", "QUMA-K4410TN0100", VER_K4410, "", 1000, nullptr,
     "  file %s 's length is illegal, 1000 is not multiple of 512 Bytes\n", {}},
    {"empty file", "QUMA-K4410TN0100", VER_K4410, "", 0, nullptr,
     "  file %s 's length is illegal, 0 is not multiple of 512 Bytes\n", {}},
    {"missing file", "QUMA-K4410TN0100", VER_K4410, "", -1, nullptr,
     "  Query file %s 's length failed, User Err Code [00000017h:File can't be opened]\n", {}},
    {"end of input at the file prompt", "QUMA-K4410TN0100", VER_K4410, "", -1, "",
     "  input wear level table file : ", {}},
    {"a table shorter than channels x CEs x blocks", "QUMA-K6410TN0100", VER_K6410, BasicInfo(2, 2, 256), 512,
     nullptr, "  Write Wear Level Table Len is not Matching to Disk Type!\n", {0xC0}},
    // 65536 x 65536 x 1 is 2^32: a product kept in 32 bits would be 0 and pass any file.
    {"a geometry whose product passes 32 bits", "QUMA-K6410TN0100", VER_K6410, BasicInfo(65536, 65536, 1), 1024,
     nullptr, "  Write Wear Level Table Len is not Matching to Disk Type!\n", {0xC0}},
    // 2^31 x 2^31 x 4 is 2^64, which is 0 in 64 bits.
    {"a geometry whose product passes 64 bits", "QUMA-K6410TN0100", VER_K6410,
     BasicInfo(0x80000000u, 0x80000000u, 4), 512, nullptr, "  Write Wear Level Table Len is not Matching to Disk Type!\n", {0xC0}},
    {"the geometry read fails", "QUMA-K6410TN0100", VER_K6410,
     "answer scsi C0 fn=06\n  sense-fixed 5 24 00\n", 1024, nullptr,
     "  Write Wear Level Table to Disk , User Err Code [0000000Bh:Sense key : BAD FIELD], "
     "System Err Code [00000000h]\n",
     {0xC0}},
    // Blocks and the rest never arrive: the table is not checked against zeros for them.
    {"the geometry answer ends after 8 of its 28 bytes", "QUMA-K6410TN0100", VER_K6410,
     "answer scsi C0 fn=06\n  le 0 4 1\n  le 4 4 1\n  le 8 4 1\n  size 8\nanswer scsi C1 fn=0A\n", 1024, nullptr,
     "  Write Wear Level Table to Disk , User Err Code [00000004h:Parameter is illegal], "
     "System Err Code [00000000h]\n",
     {0xC0}},
    {"the drive refuses the table", "QUMA-K4410TN0100", VER_K4410, "answer ata 8C fea=F7\n  regs status=51 err=04\n",
     512, nullptr,
     "  Write Wear Level Table %s to Disk /dev/sdt failed, User Err Code [00000012h:Sense key : ABORTED COMMAND], "
     "System Err Code [00000000h]\n",
     {0x85}},
    // Only a regular file is read: a FIFO would block, a device never end.
    {"a FIFO", "QUMA-K4410TN0100", VER_K4410, "", -1, nullptr, kNotOpened, {}, Plant::kFifo},
    {"a link to /dev/zero", "QUMA-K4410TN0100", VER_K4410, "", -1, nullptr, kNotOpened, {}, Plant::kLinkToZero},
    {"a directory", "QUMA-K6410TN0100", VER_K6410, BasicInfo(2, 2, 256), -1, nullptr, kNotOpened, {},
     Plant::kDirectory},
};

class WearLevelRefusal : public ToolOnDrive, public ::testing::WithParamInterface<WearRefusal> {};

TEST_P(WearLevelRefusal, ReportsAndSendsNoTable)
{
    const WearRefusal& c = GetParam();
    LoadDrive(c.model, c.smart_ver, c.extra);
    std::string file = Path("wl.bin");
    // A length of -1 writes nothing, leaving the name free for the plant below or missing
    // altogether.
    if (c.file_len >= 0) {
        WriteFile("wl.bin", Table(static_cast<size_t>(c.file_len)));
    }
    // Each plant is made at the very path the tool will be given, in place of a regular file.
    switch (c.plant) {
    case Plant::kNothingElse:
        break;
    case Plant::kFifo:
        ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
        break;
    case Plant::kLinkToZero:
        ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0);
        break;
    case Plant::kDirectory:
        ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
        break;
    }
    // A read that blocks ends the test run instead of stalling it.
    alarm(30);
    // With no console input the name is handed over through fw_file_name; otherwise the prompt
    // reads it from the fed input.
    if (c.input == nullptr) {
        fw_file_name = &file[0];
    }
    std::string want = c.line;
    // Only the first "%s" is replaced by the file's path; lines without one are compared as they
    // stand.
    const size_t at = want.find("%s");
    if (at != std::string::npos) {
        want.replace(at, 2, file);
    }
    EXPECT_EQ(RunTool(downloadWearLevelTable, c.input != nullptr ? c.input : ""), want);
    std::vector<u8> sent;
    for (const zvemu::TraceEntry& e : zvemu::Requests(kNode)) {
        // A request carrying no CDB is recorded as 0, so it still counts in the comparison.
        sent.push_back(e.cdb.empty() ? 0 : e.cdb[0]);
    }
    // The alarm is cancelled only after the tool and the trace read have finished, so a blocking
    // read in either still ends the run.
    alarm(0);
    EXPECT_EQ(sent, c.sent);
    // fw_file_name is cleared on every refusal, including those where the name was given in
    // advance.
    EXPECT_EQ(fw_file_name, nullptr);
    EXPECT_EQ(data_buf, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, WearLevelRefusal, ::testing::ValuesIn(wear_refusals), CaseName());

} // namespace

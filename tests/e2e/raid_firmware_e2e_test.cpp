// The RAID-controller paths end to end (-SAM, -MIC and MegaCli... arguments): the images
// rewritten or padded for the vendor's utility, the utility run with a fake first on PATH, the
// verdict from its captured output, and the files of a run that is refused, killed or
// interrupted, or meets a file or link of someone else's.
#include "fw_e2e.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "case_names.h"
#include "emu/emu_trace.h"

namespace {

using zvemu::Bytes;
using zvemu::Hex;
using zvemu::TraceEntry;

// ---------------------------------------------------------------- the RAID-controller paths

// flag 1 framing of an image: header block, second part, zeros to 32768, header copy.
std::string SecondPartFrame(const Bytes& image, std::uint32_t first_len)
{
    Bytes header(image.begin(), image.begin() + 64);
    PutWord(&header, 44, 512);
    Bytes out = header;
    out.resize(512, 0);
    out.insert(out.end(), image.begin() + first_len, image.end());
    out.resize((out.size() + 32767) / 32768 * 32768, 0);
    out.insert(out.end(), header.begin(), header.end());
    return Text(out);
}

struct RaidCase {
    const char* what;
    std::vector<std::string> args;
    const char* utility;
    const char* reply;
    std::string args_seen;  // by the utility, one a line
    int part;               // of fw.rom the utility received: 0 first, 1 second in a new frame
    std::string out;
};

void PrintTo(const RaidCase& c, std::ostream* os) { *os << c.what; }

// fw.rom: 40000 bytes, first part 10000 bytes.
const RaidCase raid_cases[] = {
    {"-MIC with MegaCli64 and -SAM: judged by 0x00",
     {"-f", "fw.rom", "-MIC", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-SAM", "-a0"}, "MegaCli64",
     "Exit Code: 0x00\n", "-adpfwflash\n-f\nfw.rom.new\n-SAM\n-a0\n", 1, "Download microcode Disk successfully\n"},
    {"-MIC with MegaCli64 and -SAM: another exit code",
     {"-f", "fw.rom", "-MIC", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-SAM", "-a0"}, "MegaCli64",
     "Exit Code: 0x01\n", "-adpfwflash\n-f\nfw.rom.new\n-SAM\n-a0\n", 1, "Download microcode Disk failed\n"},
    {"-MIC with MegaCli64 alone: no verdict",
     {"-f", "fw.rom", "-MIC", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-a0"}, "MegaCli64", "Exit Code: 0x00\n",
     "-adpfwflash\n-f\nfw.rom.new\n-a0\n", 1, ""},
    {"-MIC with MegaCli: judged by 0x2e",
     {"-f", "fw.rom", "-MIC", "MegaCli", "-PdFwDownload", "-PhysDrv[32:0]", "-f", "fw.rom", "-a0"}, "MegaCli",
     "Exit Code: 0x2e\n", "-PdFwDownload\n-PhysDrv[32:0]\n-f\nfw.rom.new\n-a0\n", 1,
     "Download microcode Disk successfully\n"},
    {"-MIC with MegaCli: 0x00 is a failure there",
     {"-f", "fw.rom", "-MIC", "MegaCli", "-PdFwDownload", "-f", "fw.rom", "-a0"}, "MegaCli", "Exit Code: 0x00\n",
     "-PdFwDownload\n-f\nfw.rom.new\n-a0\n", 1, "Download microcode Disk failed\n"},
    // -SAM keeps the first part and shows the utility's own output.
    {"-SAM: first part, output shown",
     {"-f", "fw.rom", "-SAM", "MegaCli64", "-adpfwflash", "-u", "fw.rom", "-a0"}, "MegaCli64", "Exit Code: 0x00\n",
     "-adpfwflash\n-u\nfw.rom.new\n-a0\n", 0, "Exit Code: 0x00\n"},
};

class RaidFwUpgrade : public RaidE2e, public ::testing::WithParamInterface<RaidCase> {};

TEST_P(RaidFwUpgrade, RewritesRunsJudgesAndCleansUp)
{
    const RaidCase& c = GetParam();
    Reply(c.utility, c.reply);
    const Bytes image = Image(40000, 10000);
    WriteFile("fw.rom", Text(image));
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(Args(c.utility), c.args_seen);
    // The utility got the rewritten image, under the ".new" name.
    const std::string seen = ReadFile(std::string(c.utility) + ".image");
    if (c.part == 0) {
        EXPECT_TRUE(SameBytes(seen, Text(Bytes(image.begin(), image.begin() + 10000))));
    } else {
        EXPECT_TRUE(SameBytes(seen, SecondPartFrame(image, 10000)));
    }
    EXPECT_FALSE(Exists("fw.rom.new"));
    EXPECT_FALSE(Exists("upgrade_out"));
    EXPECT_TRUE(SameBytes(ReadFile("fw.rom"), Text(image)));
}

INSTANTIATE_TEST_SUITE_P(Cases, RaidFwUpgrade, ::testing::ValuesIn(raid_cases), CaseName());

// ---------------------------------------------------------------- one image in two spellings

struct FormCase {
    const char* what;
    std::vector<std::string> before;  // the arguments up to the utility's image, fw.rom named first
    std::vector<std::string> after;   // those after it
    const char* made;                 // the file the utility is handed
    size_t image_len;                 // of fw.rom, whose first part is 10000 bytes
    int part;                         // the made file: 0 the first part, 1 the second in a frame, 2 padded
    std::string out;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.what; }

const FormCase spelling_forms[] = {
    {"-MIC with -SAM", {"-f", "fw.rom", "-MIC", "MegaCli64", "-adpfwflash", "-f"}, {"-SAM", "-a0"}, "fw.rom.new",
     40000, 1, "Download microcode Disk successfully\n"},
    {"-SAM", {"-f", "fw.rom", "-SAM", "MegaCli64", "-adpfwflash", "-f"}, {"-a0"}, "fw.rom.new", 40000, 0,
     "Exit Code: 0x00\n"},
    {"padded", {"-f", "fw.rom", "MegaCli64", "-adpfwflash", "-f"}, {"-a0"}, "fw.rom.tmp", 40100, 2,
     "buf_len = 40448\nbuf_len = 40448\nExit Code: 0x00\n"},
};

struct Spelling {
    const char* what;
    const char* name;  // of fw.rom in the working directory, where "here" links to "." and
                       // "alias.rom" is fw.rom's second name
};

void PrintTo(const Spelling& c, std::ostream* os) { *os << c.what; }

const Spelling spellings[] = {
    {"dot slash", "./fw.rom"},
    {"through a directory and back", "sub/../fw.rom"},
    {"through a linked directory", "here/fw.rom"},
    {"a second name", "alias.rom"},
};

class RaidImageSpelling : public RaidE2e, public ::testing::WithParamInterface<std::tuple<FormCase, Spelling>> {};

// The image named again in another spelling is one image: it is made once, and the utility is
// handed the file made for its first name, with the made bytes.
TEST_P(RaidImageSpelling, IsMadeOnceAndHandedOn)
{
    const FormCase& c = std::get<0>(GetParam());
    const Spelling& s = std::get<1>(GetParam());
    const Bytes image = Image(c.image_len, 10000);
    WriteFile("fw.rom", Text(image));
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink(".", Path("here").c_str()), 0);
    ASSERT_EQ(link(Path("fw.rom").c_str(), Path("alias.rom").c_str()), 0);
    std::vector<std::string> args = c.before;
    args.push_back(s.name);
    args.insert(args.end(), c.after.begin(), c.after.end());
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    std::string seen_args = "-adpfwflash\n-f\n" + std::string(c.made) + "\n";
    for (const std::string& a : c.after) {
        seen_args += a + "\n";
    }
    EXPECT_EQ(Args("MegaCli64"), seen_args);
    Bytes want(image.begin(), image.begin() + 10000);
    if (c.part == 2) {
        want = image;
        want.resize(40448, 0);
    }
    EXPECT_TRUE(SameBytes(ReadFile("MegaCli64.image"), c.part == 1 ? SecondPartFrame(image, 10000) : Text(want)));
    for (const char* made : {"fw.rom.new", "fw.rom.tmp", "alias.rom.new", "alias.rom.tmp", "upgrade_out"}) {
        EXPECT_FALSE(Exists(made)) << made;
    }
    EXPECT_EQ(FilesStartingWith(".zvtmp-"), std::vector<std::string>{});
    EXPECT_TRUE(SameBytes(ReadFile("fw.rom"), Text(image)));
}

INSTANTIATE_TEST_SUITE_P(Forms, RaidImageSpelling,
                         ::testing::Combine(::testing::ValuesIn(spelling_forms), ::testing::ValuesIn(spellings)),
                         CaseName());

// The judged -MIC form and the padded form, each naming fw.rom twice.
const std::vector<std::string> kMicRun = {"-f", "fw.rom", "-MIC", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-SAM",
                                          "-a0"};
const std::vector<std::string> kPadRun = {"-f", "fw.rom", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-a0"};

// A name planted beside the image that spells one of the utility's options and names the
// image (a link, a second name) does not make that option an image: only the image names
// after -f and -u are looked up as files.
struct PlantedOptionCase {
    const char* what;
    std::vector<std::string> args;
    size_t image_len;  // of fw.rom, first part 10000 bytes
    const char* args_seen;
};

void PrintTo(const PlantedOptionCase& c, std::ostream* os) { *os << c.what; }

const PlantedOptionCase planted_option_cases[] = {
    {"padded", kPadRun, 40100,
     "-adpfwflash\n-f\nfw.rom.tmp\n-a0\n"},
    {"-MIC with -SAM", kMicRun, 40000,
     "-adpfwflash\n-f\nfw.rom.new\n-SAM\n-a0\n"},
};

class RaidPlantedOption : public RaidE2e, public ::testing::WithParamInterface<PlantedOptionCase> {};

TEST_P(RaidPlantedOption, ReachesTheUtilityAsTyped)
{
    const PlantedOptionCase& c = GetParam();
    WriteFile("fw.rom", Text(Image(c.image_len, 10000)));
    ASSERT_EQ(symlink("fw.rom", Path("-a0").c_str()), 0);
    ASSERT_EQ(link(Path("fw.rom").c_str(), Path("-adpfwflash").c_str()), 0);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Args("MegaCli64"), c.args_seen);
}

INSTANTIATE_TEST_SUITE_P(Forms, RaidPlantedOption, ::testing::ValuesIn(planted_option_cases), CaseName());

// A utility that ran and then ended with 127, as a shell that finds no utility ends: where its
// output is captured, what it wrote tells that it ran, and it is judged; elsewhere it cannot be
// told from one that never ran.
struct Exit127Case {
    const char* what;
    std::vector<std::string> args;
    const char* reply;
    std::string out;
};

void PrintTo(const Exit127Case& c, std::ostream* os) { *os << c.what; }

const Exit127Case exit127_cases[] = {
    {"-MIC with -SAM, success written", kMicRun,
     "Exit Code: 0x00\n", "Download microcode Disk successfully\n"},
    {"-MIC with -SAM, failure written", kMicRun,
     "Exit Code: 0x01\n", "Download microcode Disk failed\n"},
    {"-MIC with -SAM, nothing written", kMicRun,
     "",
     "    running the utility failed: the shell could not start MegaCli64, or it ended with exit status 127; check "
     "that MegaCli64 is on PATH\nDownload microcode Disk failed\n"},
    {"-MIC alone, output captured", {"-f", "fw.rom", "-MIC", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-a0"},
     "Exit Code: 0x00\n", ""},
    {"-SAM, output shown", {"-f", "fw.rom", "-SAM", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-a0"},
     "Exit Code: 0x00\n",
     "Exit Code: 0x00\n    running the utility failed: the shell could not start MegaCli64, or it ended with exit "
     "status 127; check that MegaCli64 is on PATH\n"},
};

class RaidUtilityExit127 : public RaidE2e, public ::testing::WithParamInterface<Exit127Case> {};

TEST_P(RaidUtilityExit127, IsJudgedWhereItsOutputTellsItRan)
{
    const Exit127Case& c = GetParam();
    WriteFile("bin/MegaCli64", std::string(kFakeUtility) + "exit 127\n");
    Reply("MegaCli64", c.reply);
    WriteFile("fw.rom", Text(Image(40000, 10000)));
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(Args("MegaCli64"), "(not run)");
    EXPECT_FALSE(Exists("upgrade_out"));
    EXPECT_FALSE(Exists("fw.rom.new"));
}

INSTANTIATE_TEST_SUITE_P(Forms, RaidUtilityExit127, ::testing::ValuesIn(exit127_cases), CaseName());

struct LongNameCase {
    const char* what;
    std::vector<std::string> args;  // "LONG" stands for the image's name
    size_t image_len;               // whose first part is 10000 bytes
    std::string out;                // "LONG" as above
};

void PrintTo(const LongNameCase& c, std::ostream* os) { *os << c.what; }

std::string WithName(std::string text, const std::string& name)
{
    for (size_t at = text.find("LONG"); at != std::string::npos; at = text.find("LONG", at + name.size())) {
        text.replace(at, 4, name);
    }
    return text;
}

const LongNameCase long_name_cases[] = {
    {"-MIC with -SAM", {"-f", "LONG", "-MIC", "MegaCli64", "-adpfwflash", "-f", "./LONG", "-SAM", "-a0"}, 40000,
     "open file error!\n"},
    {"-SAM", {"-f", "LONG", "-SAM", "MegaCli64", "-adpfwflash", "-f", "LONG", "-a0"}, 40000, "open file error!\n"},
    {"padded", {"-f", "LONG", "MegaCli64", "-adpfwflash", "-f", "LONG", "-a0"}, 40100,
     "buf_len = 40448\n    Original binary data can't be saved to LONG.tmp, User Err Coode "
     "[00000017h:File can't be opened]\n"},
};

class RaidLongImageName : public RaidE2e, public ::testing::WithParamInterface<LongNameCase> {};

// An image of a 252-byte name, whose ".new" or ".tmp" name the file system cannot hold: the made
// file cannot be opened (user error 23), said once, and before a byte of it is written (the
// fault library ends the run at its first write to a file).
TEST_P(RaidLongImageName, CannotBeOpenedAndIsSaidOnce)
{
    const LongNameCase& c = GetParam();
    const std::string name = std::string(248, 'f') + ".rom";
    WriteFile(name, Text(Image(c.image_len, 10000)));
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
        args.push_back(WithName(a, name));
    }
    preload_.push_back(FaultLib());
    env_["ZV_FAULT"] = "write@1=KILL";
    RunResult r = Run(args);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, WithName(c.out, name));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Args("MegaCli64"), "(not run)");
    EXPECT_EQ(FilesStartingWith(name), std::vector<std::string>{name});
    EXPECT_EQ(FilesStartingWith(".zvtmp-"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Forms, RaidLongImageName, ::testing::ValuesIn(long_name_cases), CaseName());

// A file named "upgrade_out" that this run did not write is the operator's and stays.
TEST_F(RaidE2e, SamPathKeepsAnUpgradeOutItDidNotWrite)
{
    WriteFile("fw.rom", Text(Image(40000, 10000)));
    WriteFile("upgrade_out", "kept");
    RunResult r = Run({"-f", "fw.rom", "-SAM", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-a0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Args("MegaCli64"), "-adpfwflash\n-f\nfw.rom.new\n-a0\n");
    EXPECT_EQ(ReadFile("upgrade_out"), "kept");
}

struct SwapCase {
    const char* what;
    const char* utility;  // the fake MegaCli64's script
    const char* cat;      // a cat first on PATH, or null
    const char* out;
    bool planted;         // a planted file stands under the name at the end
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.what; }

// Puts a file saying "Exit Code: 0x00" (or 0x01) in the capture's place.
#define ZV_PLANT(code) "printf 'Exit Code: " code "\\n' > planted && mv -f planted upgrade_out\n"

// The verdict is what the utility wrote into this run's capture; a file put under the name
// afterwards, between the utility and the verdict or while the verdict is read, changes
// nothing, and it is not removed.
const SwapCase swap_cases[] = {
    {"swapped for a success while the verdict is read",
     "#!/bin/sh\necho 'Exit Code: 0x01'\n",
     "#!/bin/sh\n[ \"$1\" = upgrade_out ] && " ZV_PLANT("0x00") "exec /bin/cat \"$@\"\n",
     "Download microcode Disk failed\n", false},
    {"swapped for a success by the utility's end", "#!/bin/sh\necho 'Exit Code: 0x01'\n" ZV_PLANT("0x00"), nullptr,
     "Download microcode Disk failed\n", true},
    {"swapped for a failure by the utility's end", "#!/bin/sh\necho 'Exit Code: 0x00'\n" ZV_PLANT("0x01"), nullptr,
     "Download microcode Disk successfully\n", true},
};

#undef ZV_PLANT

class RaidSwappedCapture : public RaidE2e, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(RaidSwappedCapture, VerdictFromThisRunsCapture)
{
    const SwapCase& c = GetParam();
    WriteFile("bin/MegaCli64", c.utility);
    if (c.cat != nullptr) {
        WriteFile("bin/cat", c.cat);
        ASSERT_EQ(chmod(Path("bin/cat").c_str(), 0755), 0);
    }
    WriteFile("fw.rom", Text(Image(40000, 10000)));
    RunResult r = Run({"-f", "fw.rom", "-MIC", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-SAM", "-a0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    // A planted file is someone else's: it stays. The run's own capture is removed.
    ASSERT_EQ(Exists("upgrade_out"), c.planted);
    if (c.planted) {
        EXPECT_EQ(ReadFile("upgrade_out").compare(0, 13, "Exit Code: 0x"), 0);
    }
    EXPECT_FALSE(Exists("fw.rom.new"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RaidSwappedCapture, ::testing::ValuesIn(swap_cases), CaseName());

struct OperatorFileCase {
    const char* what;
    const char* name;  // the operator's file in the way
    std::vector<std::string> args;
    size_t image_len;  // of fw.rom, first part 10000 bytes
    std::string out;
    bool one_more = false;     // the file holds what the run would write, and one byte more
    bool second_name = false;  // the file holds what the run would write, and is keep.bin too
};

void PrintTo(const OperatorFileCase& c, std::ostream* os) { *os << c.what; }

// A file of the operator's under a name the run would make is refused, and nothing is run.
const OperatorFileCase operator_file_cases[] = {
    {"the rewritten image", "fw.rom.new", {"-a", "-MIC", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-a0"}, 40000,
     "open file error!\n"},
    {"the rewritten first part", "fw.rom.new", {"-a", "-SAM", "MegaCli64", "-adpfwflash", "-f", "fw.rom"}, 40000,
     "open file error!\n"},
    {"the utility's capture", "upgrade_out", {"-a", "-MIC", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-SAM", "-a0"},
     40000, "open file error!\n"},
    {"the padded image", "fw.rom.tmp", {"-a", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-a0"}, 40100,
     "buf_len = 40448\n    Original binary data can't be saved to fw.rom.tmp, User Err Coode "
     "[00000017h:File can't be opened]\n"},
    {"the rewritten image and a byte more", "fw.rom.new",
     {"-a", "-MIC", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-a0"}, 40000, "open file error!\n", true},
    {"the padded image and a byte more", "fw.rom.tmp", {"-a", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-a0"},
     40100,
     "buf_len = 40448\n    Original binary data can't be saved to fw.rom.tmp, User Err Coode "
     "[00000017h:File can't be opened]\n",
     true},
    // Said once, for the image's first spelling, however many spellings name it.
    {"the rewritten image named in three spellings", "fw.rom.new",
     {"-f", "fw.rom", "-MIC", "MegaCli64", "-adpfwflash", "-f", "./fw.rom", "-u", "sub/../fw.rom", "-SAM", "-a0"},
     40000, "open file error!\n"},
    {"the padded image named in two spellings", "fw.rom.tmp",
     {"-f", "fw.rom", "MegaCli64", "-adpfwflash", "-f", "sub/../fw.rom", "-a0"}, 40100,
     "buf_len = 40448\n    Original binary data can't be saved to fw.rom.tmp, User Err Coode "
     "[00000017h:File can't be opened]\n"},
    // Exactly what a killed run would have left, but a second name of a file kept elsewhere.
    {"the rewritten image, a second name", "fw.rom.new",
     {"-a", "-MIC", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-a0"}, 40000, "open file error!\n", false, true},
    {"the rewritten first part, a second name", "fw.rom.new",
     {"-a", "-SAM", "MegaCli64", "-adpfwflash", "-f", "fw.rom"}, 40000, "open file error!\n", false, true},
    {"the padded image, a second name", "fw.rom.tmp", {"-a", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-a0"},
     40100,
     "buf_len = 40448\n    Original binary data can't be saved to fw.rom.tmp, User Err Coode "
     "[00000017h:File can't be opened]\n",
     false, true},
};

class RaidOperatorFile : public RaidE2e, public ::testing::WithParamInterface<OperatorFileCase> {};

TEST_P(RaidOperatorFile, IsRefusedAndKept)
{
    const OperatorFileCase& c = GetParam();
    const Bytes image = Image(c.image_len, 10000);
    WriteFile("fw.rom", Text(image));
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    std::string theirs = "the operator's";
    if (c.one_more || c.second_name) {
        Bytes padded = image;
        padded.resize((image.size() + 511) / 512 * 512, 0);
        const bool first = std::find(c.args.begin(), c.args.end(), "-SAM") != c.args.end();
        theirs = std::string(c.name) == "fw.rom.tmp" ? Text(padded)
                 : first                              ? Text(Bytes(image.begin(), image.begin() + 10000))
                                                      : SecondPartFrame(image, 10000);
        theirs += c.one_more ? "x" : "";
    }
    if (c.second_name) {
        WriteFile("keep.bin", theirs);
        ASSERT_EQ(link(Path("keep.bin").c_str(), Path(c.name).c_str()), 0);
    } else {
        WriteFile(c.name, theirs);
    }
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, std::string("    '") + c.name +
                         "' already exists: it is left as it is and nothing is written to it\n"
                         "    remove it or move it aside, then run again\n");
    EXPECT_TRUE(ReadFile(c.name) == theirs);
    if (c.second_name) {
        EXPECT_TRUE(ReadFile("keep.bin") == theirs);
    }
    EXPECT_EQ(Args("MegaCli64"), "(not run)");
    for (const char* made : {"fw.rom.new", "fw.rom.tmp", "upgrade_out"}) {
        EXPECT_EQ(Exists(made), std::string(made) == c.name) << made;
    }
    EXPECT_TRUE(FilesStartingWith(".zvtmp-").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RaidOperatorFile, ::testing::ValuesIn(operator_file_cases), CaseName());

// An "upgrade_out" with another name besides, which is no killed run's: a file of the
// operator's, or a running run's capture (its second name is held).
TEST_F(RaidE2e, CaptureWithAnotherNameOfNoDeadRunIsKept)
{
    WriteFile("fw.rom", Text(Image(40000, 10000)));
    const std::vector<std::string> mic = {"-a", "-MIC", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-SAM", "-a0"};
    const char* const refused =
        "    'upgrade_out' already exists: it is left as it is and nothing is written to it\n"
        "    remove it or move it aside, then run again\n";
    for (const char* other : {"keep.txt", ".zvtmp-Abc123"}) {
        SCOPED_TRACE(other);
        WriteFile(other, "Exit Code: 0x00\n");
        ASSERT_EQ(link(Path(other).c_str(), Path("upgrade_out").c_str()), 0);
        // The held one stands for a run still at work.
        const int held = std::string(other) == "keep.txt" ? -1 : open(Path(other).c_str(), O_RDONLY);
        if (held >= 0) {
            ASSERT_EQ(flock(held, LOCK_EX), 0);
        }
        RunResult r = Run(mic);
        EXPECT_EQ(r.out, "open file error!\n");
        EXPECT_EQ(r.err, refused);
        EXPECT_EQ(ReadFile("upgrade_out"), "Exit Code: 0x00\n");
        EXPECT_EQ(ReadFile(other), "Exit Code: 0x00\n");
        EXPECT_EQ(Args("MegaCli64"), "(not run)");
        if (held >= 0) {
            close(held);
        }
        ASSERT_EQ(unlink(Path("upgrade_out").c_str()), 0);
        ASSERT_EQ(unlink(Path(other).c_str()), 0);
    }
}

// ---------------------------------------------------------------- the capture's name swapped

struct CaptureSwapCase {
    const char* what;
    std::vector<std::string> args;
    const char* utility;
    const char* reply;
    const char* out;
    bool fifo;  // the name becomes a FIFO, else a link to root's own file
};

void PrintTo(const CaptureSwapCase& c, std::ostream* os) { *os << c.what; }

const CaptureSwapCase capture_swap_cases[] = {
    {"a link, MegaCli64", {"-f", "fw.rom", "-MIC", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-SAM", "-a0"},
     "MegaCli64", "Exit Code: 0x00\n", "Download microcode Disk successfully\n", false},
    {"a link, MegaCli", {"-f", "fw.rom", "-MIC", "MegaCli", "-PdFwDownload", "-f", "fw.rom", "-a0"}, "MegaCli",
     "Exit Code: 0x2e\n", "Download microcode Disk successfully\n", false},
    {"a FIFO", {"-f", "fw.rom", "-MIC", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-SAM", "-a0"}, "MegaCli64",
     "Exit Code: 0x01\n", "Download microcode Disk failed\n", true},
};

class RaidCaptureSwapped : public RaidE2e, public ::testing::WithParamInterface<CaptureSwapCase> {};

// Someone who can write the working directory puts something else under "upgrade_out" right
// after the run made it, before the shell starts: the utility's output still reaches only
// this run's capture (the verdict is the utility's), root's own file keeps every byte, and the
// run neither blocks on the FIFO nor removes what was put there.
TEST_P(RaidCaptureSwapped, OutputReachesOnlyThisRunsCapture)
{
    const CaptureSwapCase& c = GetParam();
    Reply(c.utility, c.reply);
    // The utility also says which of its descriptors are the capture.
    WriteFile(std::string("bin/") + c.utility,
              std::string(kFakeUtility) + "for f in /proc/$$/fd/*; do readlink \"$f\"; done | "
                                          "grep -c zvtmp > \"$name.captures\"\n");
    WriteFile("fw.rom", Text(Image(40000, 10000)));
    ASSERT_EQ(mkdir(Path("root").c_str(), 0700), 0);
    WriteFile("root/secret", "root's own\n");
    ASSERT_EQ(chmod(Path("root/secret").c_str(), 0600), 0);
    preload_.push_back(FaultLib());
    env_["ZV_FAULT"] = "system@1=RUN";
    env_["ZV_FAULT_RUN"] = c.fifo ? "rm -f upgrade_out && mkfifo upgrade_out"
                                  : "rm -f upgrade_out && ln -s " + Path("root/secret") + " upgrade_out";
    time_limit_ = 20;
    RunResult r = Run(c.args);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile("root/secret"), "root's own\n");
    struct stat st;
    ASSERT_EQ(stat(Path("root/secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(lstat(Path("upgrade_out").c_str(), &st), 0);
    EXPECT_TRUE(c.fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
    // Its standard output, and no other descriptor.
    EXPECT_EQ(ReadFile(std::string(c.utility) + ".captures"), "1\n");
    EXPECT_FALSE(Exists("fw.rom.new"));
    EXPECT_TRUE(FilesStartingWith(".zvtmp-").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RaidCaptureSwapped, ::testing::ValuesIn(capture_swap_cases), CaseName());

// ---------------------------------------------------------------- runs killed or interrupted

// Ends the run that started the utility (the leader of the run's process group) with the
// signal, or the whole group with "-" before it, then goes on as a utility at work would.
std::string Ending(const std::string& signal)
{
    return std::string("#!/bin/sh\necho 'Exit Code: 0x00'\nread -r _ _ _ _ pg _ < /proc/$$/stat\n") +
           (signal[0] == '-' ? "kill -s " + signal.substr(1) + " -- -$pg\n" : "kill -s " + signal + " $pg\n") +
           "sleep 0.2\necho 'the utility went on'\n";
}

struct EndedRunCase {
    const char* what;
    bool padded;          // Raid_UpFirware's padded copy, else -MIC's rewritten image
    const char* rules;    // of the fault library, or ""
    const char* run;      // ZV_FAULT_RUN, or ""
    const char* utility;  // a signal for Ending(), or "" for the usual fake
    int signal;           // that the run ends with, 0: it ends by itself
    int ignored = 0;      // a signal the run is started with ignored, or 0
    bool reader_gone = false;  // standard output a pipe whose reader is gone
};

void PrintTo(const EndedRunCase& c, std::ostream* os) { *os << c.what; }

const EndedRunCase killed_cases[] = {
    {"image: while it is written", false, "write@1=KILL", "", "", SIGKILL},
    {"image: before it is on the disk", false, "fsync@1=KILL", "", "", SIGKILL},
    {"image: before it has its name", false, "linkat@1=KILL", "", "", SIGKILL},
    {"image, no nameless files: while it is written", false, "tmpfile@1+=EOPNOTSUPP,write@1=KILL", "", "", SIGKILL},
    {"image, no nameless files: before it has its name", false, "tmpfile@1+=EOPNOTSUPP,linkat@1=KILL", "", "",
     SIGKILL},
    {"image, nameless file not linked: its named copy before it is on the disk", false,
     "linkat@1+=EPERM,fsync@2=KILL", "", "", SIGKILL},
    {"capture: before it has its name", false, "linkat@2=KILL", "", "", SIGKILL},
    {"right before the utility", false, "system@1=KILL", "", "", SIGKILL},
    {"during the utility", false, "", "", "KILL", SIGKILL},
    {"padded copy: while it is written", true, "write@1=KILL", "", "", SIGKILL},
    {"padded copy: before it is on the disk", true, "fsync@1=KILL", "", "", SIGKILL},
    {"padded copy: before it has its name", true, "linkat@1=KILL", "", "", SIGKILL},
    {"padded copy: during the utility", true, "", "", "KILL", SIGKILL},
};

const EndedRunCase interrupted_cases[] = {
    {"TERM while the image is synced", false, "fsync@1=RUN", "kill -s TERM $PPID", "", SIGTERM},
    {"INT while the image is synced", false, "fsync@1=RUN", "kill -s INT $PPID", "", SIGINT},
    {"TERM right before the utility", false, "system@1=RUN", "kill -s TERM $PPID", "", SIGTERM},
    {"INT right before the utility", false, "system@1=RUN", "kill -s INT $PPID", "", SIGINT},
    {"TERM to the run during the utility", false, "", "", "TERM", SIGTERM},
    {"TERM to the run and the utility", false, "", "", "-TERM", SIGTERM},
    // The run waits for the utility with INT set aside, as the shell's caller does; a typed ^C
    // ends the utility and the run goes on to its end.
    {"INT to the run and the utility, as a typed ^C", false, "", "", "-INT", 0},
    {"TERM while the padded copy is synced", true, "fsync@1=RUN", "kill -s TERM $PPID", "", SIGTERM},
    {"TERM to the run during the padded copy's utility", true, "", "", "TERM", SIGTERM},
    // A terminal or session that went away, and a typed ^\.
    {"HUP right before the utility", false, "system@1=RUN", "kill -s HUP $PPID", "", SIGHUP},
    {"HUP to the run during the utility", false, "", "", "HUP", SIGHUP},
    {"HUP to the run during the padded copy's utility", true, "", "", "HUP", SIGHUP},
    {"QUIT right before the utility", false, "system@1=RUN", "kill -s QUIT $PPID", "", SIGQUIT},
    // An output whose reader went away (zembrovant ... | head -c 0): the first write ends the run.
    {"PIPE right before the utility", false, "system@1=RUN", "kill -s PIPE $PPID", "", SIGPIPE},
    {"PIPE to the run during the padded copy's utility", true, "", "", "PIPE", SIGPIPE},
    {"standard output's reader gone, the padded copy", true, "", "", "", SIGPIPE, 0, true},
    // A signal the run was started to ignore stays ignored: the run flashes and ends as usual.
    {"INT, ignored from the start, while the image is synced", false, "fsync@1=RUN", "kill -s INT $PPID", "", 0,
     SIGINT},
    {"TERM, ignored from the start, right before the utility", false, "system@1=RUN", "kill -s TERM $PPID", "", 0,
     SIGTERM},
    {"TERM, ignored from the start, while the padded copy is synced", true, "fsync@1=RUN", "kill -s TERM $PPID", "",
     0, SIGTERM},
    // With CHLD ignored the kernel would reap the shell: the utility's end is still waited for.
    {"CHLD ignored from the start", false, "", "", "", 0, SIGCHLD},
    {"CHLD ignored from the start, the padded copy", true, "", "", "", 0, SIGCHLD},
};

class RaidEndedRun : public RaidE2e, public ::testing::WithParamInterface<EndedRunCase> {
protected:
    const std::vector<std::string>& Args() const { return GetParam().padded ? kPadRun : kMicRun; }

    // fw.rom: 40000 bytes with a first part of 10000 for -MIC, 40100 bytes to be padded.
    Bytes image_;

    void SetUp() override
    {
        RaidE2e::SetUp();
        image_ = Image(GetParam().padded ? 40100 : 40000, 10000);
        WriteFile("fw.rom", Text(image_));
    }

    RunResult RunEnded()
    {
        const EndedRunCase& c = GetParam();
        if (c.utility[0] != '\0') {
            WriteFile("bin/MegaCli64", Ending(c.utility));
        }
        if (c.rules[0] != '\0') {
            preload_.push_back(FaultLib());
            env_["ZV_FAULT"] = c.rules;
            env_["ZV_FAULT_RUN"] = c.run;
        }
        if (c.ignored != 0) {
            ignored_signals_ = {c.ignored};
        }
        stdout_reader_gone_ = c.reader_gone;
        time_limit_ = 20;
        RunResult r = Run(Args());
        stdout_reader_gone_ = false;
        ignored_signals_.clear();
        preload_.clear();
        env_.erase("ZV_FAULT");
        env_.erase("ZV_FAULT_RUN");
        WriteFile("bin/MegaCli64", kFakeUtility);
        return r;
    }

    // The run flashed the image it was given and left nothing behind.
    void ExpectFlashed(const RunResult& r)
    {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        if (GetParam().padded) {
            EXPECT_EQ(r.out, "buf_len = 40448\nbuf_len = 40448\nExit Code: 0x00\n");
            Bytes want = image_;
            want.resize(40448, 0);
            EXPECT_TRUE(SameBytes(ReadFile("MegaCli64.image"), Text(want)));
        } else {
            EXPECT_EQ(r.out, "Download microcode Disk successfully\n");
            EXPECT_TRUE(SameBytes(ReadFile("MegaCli64.image"), SecondPartFrame(image_, 10000)));
        }
        ExpectNoFilesOfARun();
    }

    void ExpectNoFilesOfARun()
    {
        EXPECT_FALSE(Exists("fw.rom.new"));
        EXPECT_FALSE(Exists("fw.rom.tmp"));
        EXPECT_FALSE(Exists("upgrade_out"));
        EXPECT_EQ(FilesStartingWith(".zvtmp-"), std::vector<std::string>{});
        EXPECT_TRUE(SameBytes(ReadFile("fw.rom"), Text(image_)));
    }
};

class RaidKilledRun : public RaidEndedRun {};

// Whatever the killed run left, the next plain run flashes and leaves nothing.
TEST_P(RaidKilledRun, NeverBlocksTheNext)
{
    RunResult killed = RunEnded();
    ASSERT_EQ(killed.signal, GetParam().signal) << killed.out << killed.err;
    ExpectFlashed(Run(Args()));
}

INSTANTIATE_TEST_SUITE_P(Points, RaidKilledRun, ::testing::ValuesIn(killed_cases), CaseName());

class RaidInterruptedRun : public RaidEndedRun {};

TEST_P(RaidInterruptedRun, LeavesNoFilesOfItsOwn)
{
    RunResult r = RunEnded();
    EXPECT_EQ(r.signal, GetParam().signal) << r.out << r.err;
    if (GetParam().ignored != 0) {
        ExpectFlashed(r);
        return;
    }
    if (GetParam().signal == 0) {
        EXPECT_EQ(r.status, 0);
    }
    ExpectNoFilesOfARun();
}

INSTANTIATE_TEST_SUITE_P(Points, RaidInterruptedRun, ::testing::ValuesIn(interrupted_cases), CaseName());

// ---------------------------------------------------------------- the file-size signal

struct UtilitySignalCase {
    const char* what;
    bool padded;
    bool started_ignored;  // the run started with SIGXFSZ ignored
};

void PrintTo(const UtilitySignalCase& c, std::ostream* os) { *os << c.what; }

class RaidUtilitySignal : public RaidE2e, public ::testing::WithParamInterface<UtilitySignalCase> {};

// The run sets SIGXFSZ aside for its own saves only: the utility gets it as the run was started
// with it, so that it meets a file-size limit as it would if run by hand.
TEST_P(RaidUtilitySignal, IsAsTheRunWasStarted)
{
    const UtilitySignalCase& c = GetParam();
    WriteFile("bin/MegaCli64", std::string(kFakeUtility) + "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status >ignored\n");
    WriteFile("fw.rom", Text(Image(c.padded ? 40100 : 40000, 10000)));
    if (c.started_ignored) {
        ignored_signals_ = {SIGXFSZ};
    }
    file_size_limit_ = 1 << 20;
    RunResult r = Run(c.padded ? kPadRun : kMicRun);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string mask = ReadFile("ignored");
    ASSERT_FALSE(mask.empty());
    const unsigned long long ignored = std::stoull(mask, nullptr, 16);
    EXPECT_EQ((ignored >> (SIGXFSZ - 1)) & 1, c.started_ignored ? 1u : 0u) << mask;
}

INSTANTIATE_TEST_SUITE_P(Starts, RaidUtilitySignal,
                         ::testing::Values(UtilitySignalCase{"rewritten image, default", false, false},
                                           UtilitySignalCase{"padded copy, default", true, false},
                                           UtilitySignalCase{"rewritten image, started ignored", false, true}),
                         CaseName());

// A file system with neither nameless files nor hard links (FAT, some network ones), or one
// that makes nameless files but refuses to link them (some FUSE ones, a namespace without the
// capability): the files still appear only whole, and the run flashes.
const EndedRunCase no_links_cases[] = {
    {"rewritten image and capture", false, "tmpfile@1+=EOPNOTSUPP,linkat@1+=EPERM", "", "", 0},
    {"padded copy", true, "tmpfile@1+=EOPNOTSUPP,linkat@1+=EPERM", "", "", 0},
    {"rewritten image and capture, nameless files not linked", false, "linkat@1+=EPERM", "", "", 0},
    {"padded copy, nameless files not linked", true, "linkat@1+=EPERM", "", "", 0},
};

class RaidWithoutLinks : public RaidEndedRun {};

TEST_P(RaidWithoutLinks, Flashes) { ExpectFlashed(RunEnded()); }

INSTANTIATE_TEST_SUITE_P(FileSystems, RaidWithoutLinks, ::testing::ValuesIn(no_links_cases), CaseName());

struct RaidRefusal {
    const char* what;
    std::vector<std::string> args;
    std::uint32_t first_len;  // of fw.rom, 40000 bytes
    std::string out;
};

void PrintTo(const RaidRefusal& c, std::ostream* os) { *os << c.what; }

// Nothing is run and nothing is left behind.
const RaidRefusal raid_refusals[] = {
    // An image is refused once, however many arguments name it, in whatever spelling.
    {"first part past the file's end", {"-f", "fw.rom", "-MIC", "MegaCli64", "-f", "fw.rom"}, 40001,
     "  file fw.rom 's first firmware length 40001 is illegal\n"},
    {"first part past the file's end, named in two spellings",
     {"-f", "fw.rom", "-MIC", "MegaCli64", "-f", "./fw.rom", "-SAM"}, 40001,
     "  file fw.rom 's first firmware length 40001 is illegal\n"},
    {"no such image, named twice", {"-f", "nofile.rom", "-MIC", "MegaCli64", "-f", "nofile.rom"}, 10000,
     "open file error!\n"},
    {"no such image, named in three spellings",
     {"-f", "nofile.rom", "-MIC", "MegaCli64", "-f", "./nofile.rom", "-u", "sub/../nofile.rom"}, 10000,
     "open file error!\n"},
    {"second part inside the new header block", {"-f", "fw.rom", "-MIC", "MegaCli64"}, 511,
     "  file fw.rom 's first firmware length 511 is illegal\n"},
    {"first part of zero bytes", {"-f", "fw.rom", "-SAM", "MegaCli64"}, 0,
     "  file fw.rom 's first firmware length 0 is illegal\n"},
    {"no such image", {"-f", "nofile.rom", "-MIC", "MegaCli64"}, 10000, "open file error!\n"},
    {"no file after -f", {"-a", "-MIC", "MegaCli64", "-f"}, 10000, "pls input the file name..\n"},
    {"no image named", {"-a", "-MIC", "MegaCli64", "-a0"}, 10000, "pls input the file name..\n"},
    {"no utility", {"-f", "fw.rom", "-MIC", "-a0"}, 10000, "pls input the MegaCli64 or MegaCli utility..\n"},
};

class RaidFwUpgradeRefused : public RaidE2e, public ::testing::WithParamInterface<RaidRefusal> {};

TEST_P(RaidFwUpgradeRefused, NothingRun)
{
    const RaidRefusal& c = GetParam();
    WriteFile("fw.rom", Text(Image(40000, c.first_len)));
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(Args("MegaCli64"), "(not run)");
    EXPECT_FALSE(Exists("fw.rom.new"));
    EXPECT_FALSE(Exists("nofile.rom.new"));
    EXPECT_FALSE(Exists("upgrade_out"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RaidFwUpgradeRefused, ::testing::ValuesIn(raid_refusals), CaseName());

// ---------------------------------------------------------------- two runs at once

// A second run that flashes the same image while the first is at work (started right before the
// first runs its utility) does not take the first one's image for a killed run's: it is refused,
// and the first flashes with its own.
TEST_F(RaidE2e, SecondRunLeavesTheImageOfARunAtWork)
{
    const Bytes image = Image(40000, 10000);
    WriteFile("fw.rom", Text(image));
    std::string second = std::string("cd '") + dir_ + "' && '" + ZV_BINARY + "'";
    for (const std::string& a : kMicRun) {
        second += " '" + a + "'";
    }
    second += " > second.out 2> second.err";
    preload_.push_back(FaultLib());
    env_["ZV_FAULT"] = "system@1=RUN";
    env_["ZV_FAULT_RUN"] = second;
    time_limit_ = 20;
    RunResult r = Run(kMicRun);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Download microcode Disk successfully\n");
    EXPECT_TRUE(SameBytes(ReadFile("MegaCli64.image"), SecondPartFrame(image, 10000)));
    // Once, though the image is named twice, as for any image that cannot be made.
    EXPECT_EQ(ReadFile("second.out"), "open file error!\n");
    EXPECT_EQ(ReadFile("second.err"),
              "    'fw.rom.new' already exists: it is left as it is and nothing is written to it\n"
              "    remove it or move it aside, then run again\n");
    EXPECT_FALSE(Exists("fw.rom.new"));
    EXPECT_FALSE(Exists("upgrade_out"));
}

// ---------------------------------------------------------------- a utility that never ran

struct ShellCase {
    const char* what;
    std::vector<std::string> args;
    size_t image_len;     // of fw.rom, whose first part is 10000 bytes
    const char* utility;  // the one named
    const char* made;     // the name the image's file gets: ".new", ".tmp" or "" (the image itself)
    bool judged;          // the path says a verdict
};

void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.what; }

const ShellCase shell_cases[] = {
    {"-MIC with MegaCli64 and -SAM", kMicRun, 40000, "MegaCli64", ".new", true},
    {"-MIC with MegaCli", {"-f", "fw.rom", "-MIC", "MegaCli", "-adpfwflash", "-f", "fw.rom", "-a0"}, 40000, "MegaCli",
     ".new", true},
    {"-MIC with MegaCli64 alone", {"-f", "fw.rom", "-MIC", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-a0"}, 40000,
     "MegaCli64", ".new", false},
    {"-SAM", {"-f", "fw.rom", "-SAM", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-a0"}, 40000, "MegaCli64", ".new",
     false},
    {"MegaCli64, an image padded", kPadRun, 40100, "MegaCli64", ".tmp", false},
    {"MegaCli64, an image of whole sectors", kPadRun, 40448, "MegaCli64", "", false},
};

// Why the utility does not run, each the way it really happens.
enum class NotRun {
    kNoChild,     // system() itself fails (the fault library's -1)
    kNoUtility,   // the shell finds no utility on PATH: it exits 127
    kNoShell,     // /bin/sh cannot be executed: the child ends with 127
    kLongLine,    // the command line is over the kernel's limit for one argument: E2BIG, 127
};

void PrintTo(NotRun c, std::ostream* os)
{
    const char* const names[] = {"system fails", "no utility on PATH", "shell not executable",
                                 "command line too long"};
    *os << names[static_cast<int>(c)];
}

// fw.rom in a spelling of 60 characters, named 3,000 times more: the utility's command line,
// every name handed the made file, is far over the 128 KiB the kernel takes in one argument.
const std::string kLongSpelling = [] {
    std::string s;
    while (s.size() < 54) {
        s += "./";
    }
    return s + "fw.rom";
}();

class RaidUtilityNotRun : public RaidE2e, public ::testing::WithParamInterface<std::tuple<NotRun, ShellCase>> {
protected:
    // The command line the shell would have been given: from the utility on, each image named
    // by its made file, one blank after each word (none needs quotes here).
    static std::string CommandOf(const std::vector<std::string>& args, const std::string& made)
    {
        std::string cmd;
        bool on = false;
        for (size_t i = 0; i < args.size(); i++) {
            on = on || args[i].compare(0, 7, "MegaCli") == 0;
            const bool image = i > 0 && (args[i - 1] == "-f" || args[i - 1] == "-u");
            if (on) {
                cmd += (image ? made : args[i]) + " ";
            }
        }
        return cmd;
    }
};

// The run says once that the utility did not run and why, with what to check, the same way on
// every path (those that judge the utility then say their failed verdict); it ends with status
// 0 as every controller path does, and leaves no file of its own.
TEST_P(RaidUtilityNotRun, IsSaidOnce)
{
    const NotRun cause = std::get<0>(GetParam());
    const ShellCase& c = std::get<1>(GetParam());
    const Bytes image = Image(c.image_len, 10000);
    WriteFile("fw.rom", Text(image));
    std::vector<std::string> args = c.args;
    std::string reason;
    switch (cause) {
    case NotRun::kNoChild:
        preload_.push_back(FaultLib());
        env_["ZV_FAULT"] = "system@1=EPERM";
        reason = "Operation not permitted";
        break;
    case NotRun::kNoUtility:
        ASSERT_EQ(unlink(Path("bin/MegaCli64").c_str()), 0);
        ASSERT_EQ(unlink(Path("bin/MegaCli").c_str()), 0);
        reason = std::string("the shell could not start ") + c.utility + ", or it ended with exit status 127; check that " +
                 c.utility + " is on PATH";
        break;
    case NotRun::kNoShell: {
        // A private mount namespace in which /bin/sh is a file that cannot be executed.
        WriteFile("sh", "not a shell\n");
        ASSERT_EQ(chmod(Path("sh").c_str(), 0644), 0);
        if (!InMountNamespace("mount --bind \"$0\" /bin/sh && ! test -x /bin/sh", Path("sh"))) {
            GTEST_SKIP() << "a private mount namespace with a bind mount over /bin/sh is not permitted here";
        }
        reason = "/bin/sh could not be started: Permission denied; check that /bin/sh is there and can be run";
        break;
    }
    case NotRun::kLongLine: {
        for (std::string& a : args) {
            a = a == "fw.rom" ? kLongSpelling : a;
        }
        for (int i = 0; i < 3000; i++) {
            args.push_back("-f");
            args.push_back(kLongSpelling);
        }
        const std::string cmd = CommandOf(args, kLongSpelling + c.made);
        const size_t limit = 32 * static_cast<size_t>(sysconf(_SC_PAGESIZE));
        if (cmd.size() < limit) {
            GTEST_SKIP() << "with pages of this size the kernel takes a command line of " << cmd.size() << " bytes";
        }
        reason = "the command line (" + std::to_string(cmd.size()) +
                 " bytes) is too long to start the shell; run the utility with fewer or shorter arguments";
        break;
    }
    }
    std::string want;
    if (std::string(c.made) == ".tmp") {
        for (const std::string& a : args) {
            want += a == "-f" || a == "-u" ? "buf_len = 40448\n" : "";
        }
    }
    want += "    running the utility failed: " + reason + "\n";
    want += c.judged ? "Download microcode Disk failed\n" : "";
    time_limit_ = 60;
    RunResult r = Run(args);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, want);
    if (cause == NotRun::kNoUtility) {
        // The shell's own word.
        EXPECT_NE(r.err.find("not found"), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(Args("MegaCli64"), "(not run)");
    EXPECT_EQ(Args("MegaCli"), "(not run)");
    EXPECT_FALSE(Exists("fw.rom.new"));
    EXPECT_FALSE(Exists("fw.rom.tmp"));
    EXPECT_FALSE(Exists("upgrade_out"));
    EXPECT_EQ(FilesStartingWith(".zvtmp-"), std::vector<std::string>{});
    EXPECT_TRUE(SameBytes(ReadFile("fw.rom"), Text(image)));
}

INSTANTIATE_TEST_SUITE_P(Paths, RaidUtilityNotRun,
                         ::testing::Combine(::testing::Values(NotRun::kNoChild, NotRun::kNoUtility, NotRun::kNoShell,
                                                              NotRun::kLongLine),
                                            ::testing::ValuesIn(shell_cases)),
                         CaseName());

// ---------------------------------------------------------------- Raid_UpFirware

struct PadCase {
    const char* what;
    size_t len;
    bool padded;
};

void PrintTo(const PadCase& c, std::ostream* os) { *os << c.what; }

const PadCase pad_cases[] = {
    {"whole sectors: the image itself", 1536, false},
    {"one byte past a sector", 1537, true},
    {"less than a sector", 100, true},
};

class RaidUpFirware : public RaidE2e, public ::testing::WithParamInterface<PadCase> {};

TEST_P(RaidUpFirware, PadsToWholeSectorsAndRunsTheUtility)
{
    const PadCase& c = GetParam();
    const Bytes image = Image(c.len, 0);
    WriteFile("fw.rom", Text(image));
    Reply("MegaCli64", "Exit Code: 0x00\n");
    RunResult r = Run({"-f", "fw.rom", "MegaCli64", "-adpfwflash", "-f", "fw.rom", "-a0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const size_t padded = c.len / 512 * 512 + 512;
    // The utility's output is not captured; both copies are made before it runs.
    EXPECT_EQ(r.out, c.padded ? "buf_len = " + std::to_string(padded) + "\nbuf_len = " + std::to_string(padded) +
                                    "\nExit Code: 0x00\n"
                              : std::string("Exit Code: 0x00\n"));
    const std::string name = c.padded ? "fw.rom.tmp" : "fw.rom";
    EXPECT_EQ(Args("MegaCli64"), "-adpfwflash\n-f\n" + name + "\n-a0\n");
    Bytes want = image;
    if (c.padded) {
        want.resize(padded, 0);
    }
    EXPECT_TRUE(SameBytes(ReadFile("MegaCli64.image"), Text(want)));
    EXPECT_FALSE(Exists("fw.rom.tmp"));
    EXPECT_TRUE(SameBytes(ReadFile("fw.rom"), Text(image)));
}

INSTANTIATE_TEST_SUITE_P(Cases, RaidUpFirware, ::testing::ValuesIn(pad_cases), CaseName());

// Only the image's own name is replaced, not an argument that merely begins with it.
TEST_F(RaidE2e, UpFirwareReplacesOnlyTheImageName)
{
    WriteFile("fw", Text(Image(100, 0)));
    RunResult r = Run({"-f", "fw", "MegaCli", "-f", "fw", "-a0", "fw.bak"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Args("MegaCli"), "-f\nfw.tmp\n-a0\nfw.bak\n");
    EXPECT_FALSE(Exists("fw.tmp"));
}

TEST_F(RaidE2e, UpFirwareRefusesEmptyAndMissingImages)
{
    const struct {
        const char* file;
        const char* out;
    } cases[] = {
        {"empty.rom", "  file empty.rom 's length is illegal, 0 is empty\n"},
        {"nofile.rom", "  Query file nofile.rom 's length failed, User Err Code [00000017h:File can't be opened]\n"},
    };
    WriteFile("empty.rom", "");
    WriteFile("ok.rom", Text(Image(100, 0)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The copy of the image before it is not left behind either.
        RunResult r = Run({"-f", "ok.rom", "MegaCli64", "-f", c.file});
        EXPECT_EQ(r.out, std::string("buf_len = 512\n") + c.out);
        EXPECT_EQ(Args("MegaCli64"), "(not run)");
        EXPECT_FALSE(Exists("ok.rom.tmp"));
    }
}

} // namespace

// Menu sessions: the program without arguments, driven through standard input
// against emulated drives, with the screen compared byte for byte.
#include "e2e_util.h"
#include "case_names.h"

#include <ctime>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Twenty-five stars: the menu's title line puts " MENU " between two of these, and its closing
// line puts six more stars between two, so both lines are 56 characters wide.
const std::string kStars = "*************************";

// The drive selection prompt for `count` listed drives, with no newline at the end, so the
// expected screen runs straight on into whatever the program prints next.
std::string SelectPrompt(unsigned count)
{
    return "    Select a disk: [ Index 1-" + std::to_string(count) + " or q or 0 to quit] ";
}

std::string MenuPrompt(unsigned count)
{
    return "  select an option : [1-" + std::to_string(count) + " or o/t/s/r/b or q to quit] ";
}

// The starting state the program shows on its first menu: the two file toggles off, on-screen text
// and the log on.
struct Toggles {
    bool bin = false;
    bool txt = false;
    bool show = true;
    bool log = true;
};

// A menu screen: the shown rows (already numbered), the toggles, the back line of submenus.
std::string Menu(const std::string& rows, const Toggles& t, bool submenu)
{
    // Every screen starts with a blank line, so text printed just before a menu (such as "Set
    // Power-Off Protect OK!") ends without its own newline.
    std::string s = "\n  " + kStars + " MENU " + kStars + "\n" + rows + "\n";
    // Each toggle line offers the opposite of its current state: an on toggle reads "disable", an
    // off toggle reads "enable". The wording must match the program byte for byte.
    s += t.bin ? "   o : disable save original binary data to file\n" : "   o : enable save original binary Data to file\n";
    s += t.txt ? "   t : disable save parsed text to file\n" : "   t : enable save parsed text to file\n";
    s += t.show ? "   s : disable show parsed text on screen\n" : "   s : enable show parsed text on screen\n";
    s += t.log ? "   r : disable save log to file\n" : "   r : enable save log to file\n";
    // Only submenus offer "b"; at the main menu "b" is accepted but just redraws the screen.
    if (submenu) {
        s += "   b : back to previous menu\n";
    }
    s += "   q : quit\n  " + kStars + "******" + kStars + "\n";
    return s;
}

// The column header of the drive list, trailing spaces included, printed before any prompt.
const std::string kListHead = "     Index  Model                     Serial              Firmware DeviceName      \n";
const std::string kK6470Line =
    "       1   QUMA-K6470BN0400          S6470BN400A130501879 B230     /dev/sdb            \n";

const std::string kScsiMainRows = "   1 : Basic Information         \n"
                                  "   2 : Inquiry Device            \n"
                                  "   3 : Log Sense                 \n"
                                  "   4 : Mode Sense                \n"
                                  "   5 : SMART Information         \n"
                                  "   6 : Dev Vendor Spec Option    \n"
                                  "   7 : Download Microcode        \n"
                                  "   8 : Utility                   \n";

// The Basic Information block for the demo SAS drive. It is printed once when the drive is chosen
// and again each time row 1 runs.
const std::string kK6470Info = "\n"
                               "    Model    : QUMA-K6470BN0400\n"
                               "    Serial   : S6470BN400A130501879\n"
                               "    Firmware : B230\n"
                               "    LBA      : 781422768\n"
                               "    Capacity : 400 GB\n"
                               "    LinkType : SCSI\n";

class Menu_ : public E2eTest {
protected:
    // Joining several fixture paths with ':' gives several emulated drives. Without a call, no
    // drive exists.
    void UseDrives(const std::string& fixtures) { env_["ZV_EMU_CONFIG"] = fixtures; }
};

// With no drive the program stops before any prompt: the piped "1" is never read, and the status
// is 1.
TEST_F(Menu_, NoDriveFound)
{
    RunResult r = Run({}, "1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No Physical Drive found!\n");
}

struct QuitCase {
    const char* input;
    // How many times the selection prompt appears before the program ends.
    unsigned prompts;
};

// Names each case by its input, so an empty or blank answer still has a readable test name.
void PrintTo(const QuitCase& c, std::ostream* os) { *os << SpeltOut(c.input); }

class MenuQuitAtSelection : public Menu_, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(MenuQuitAtSelection, EndsWithStatus0)
{
    UseDrives(TestData("demo/sas_k6470.txt"));
    RunResult r = Run({}, GetParam().input);
    EXPECT_EQ(r.status, 0);
    std::string expected = kListHead + kK6470Line;
    for (unsigned i = 0; i < GetParam().prompts; i++) {
        expected += SelectPrompt(1);
    }
    EXPECT_EQ(r.out, expected);
}

// The numeric prompt shows itself once more when the input ends, then answers 0.
INSTANTIATE_TEST_SUITE_P(Answers, MenuQuitAtSelection,
                         ::testing::Values(QuitCase{"0\n", 1}, QuitCase{"q\n", 1}, QuitCase{"Q\n", 1},
                                           QuitCase{" 0 \n", 1}, QuitCase{"", 2}),
                         CaseName());

TEST_F(Menu_, BadIndexRepeatsSelectionPrompt)
{
    // Asked again as on a terminal; piped, a refused answer ends the input.
    on_terminal_ = true;
    UseDrives(TestData("demo/sas_k6470.txt"));
    // The drive list has one entry, so 2 is out of range. With x and the empty line that makes
    // three refusals, and 0 then quits: four prompts in all.
    RunResult r = Run({}, "2\nx\n\n0\n");
    EXPECT_EQ(r.status, 0);
    // On a terminal a refused answer is asked again; the input never ends for it.
    EXPECT_EQ(r.err, "");
    // Out of range, not a number, and empty each ask again.
    EXPECT_EQ(r.out, kListHead + kK6470Line + SelectPrompt(1) + SelectPrompt(1) + SelectPrompt(1) + SelectPrompt(1));
}

TEST_F(Menu_, ListOptionListsWithoutPrompt)
{
    UseDrives(TestData("demo/sas_k6470.txt"));
    // "-l" prints the list and returns. The piped answer is never read, and no prompt follows the
    // list.
    RunResult r = Run({"-l"}, "1\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kListHead + kK6470Line);
}

TEST_F(Menu_, ChosenDriveShowsBasicInformationAndScsiMenu)
{
    UseDrives(TestData("demo/sas_k6470.txt"));
    // The drive is chosen, row 1 runs Basic Information, then q quits. That gives the info block
    // twice, each followed by the main menu.
    RunResult r = Run({}, "1\n1\nq\n");
    EXPECT_EQ(r.status, 0);
    const std::string main_menu = Menu(kScsiMainRows, Toggles(), false) + MenuPrompt(8);
    EXPECT_EQ(r.out, kListHead + kK6470Line + SelectPrompt(1) + kK6470Info + main_menu + kK6470Info + main_menu);
}

TEST_F(Menu_, TwoDrivesListedAndAtaDriveGetsAtaMenu)
{
    // Asked again as on a terminal; piped, a refused answer ends the input.
    on_terminal_ = true;
    UseDrives(TestData("demo/sata_k4410.txt") + ":" + TestData("demo/sas_k6470.txt"));
    // After the refused 3, 1 picks the SATA drive, 7 opens its Utility submenu, b returns to the
    // main menu and q quits.
    RunResult r = Run({}, "3\n1\n7\nb\nq\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string list = kListHead +
                             "       1   QUMA-K4410TN0100          K4410TN0100A13000472 10731    /dev/sda            \n"
                             "       2   QUMA-K6470BN0400          S6470BN400A130501879 B230     /dev/sdb            \n";
    const std::string info = "\n"
                             "    Model    : QUMA-K4410TN0100\n"
                             "    Serial   : K4410TN0100A13000472\n"
                             "    Firmware : 10731\n"
                             "    LBA      : 195371568\n"
                             "    Capacity : 100 GB\n"
                             "    LinkType : ATA by SCSI\n";
    // An ATA-by-SCSI drive gets a seven-row menu, so its prompt reads 1-7 where the SCSI menu
    // reads 1-8.
    const std::string main_menu = Menu("   1 : Basic Information         \n"
                                       "   2 : Identify Device           \n"
                                       "   3 : SMART Value-Threshold     \n"
                                       "   4 : SMART Log                 \n"
                                       "   5 : Dev Vendor Spec Tables    \n"
                                       "   6 : Download Microcode        \n"
                                       "   7 : Utility                   \n",
                                       Toggles(), false) +
                                  MenuPrompt(7);
    const std::string utility = Menu("   1 : Tune QUMA Eye Chart       \n"
                                     "   2 : Flush Date & Time         \n"
                                     "   3 : Calc Magnify Coefficient  \n"
                                     "   4 : Get/Set Max Address       \n",
                                     Toggles(), true) +
                                MenuPrompt(4);
    // Index 3 is out of range and asks again.
    EXPECT_EQ(r.out, list + SelectPrompt(2) + SelectPrompt(2) + info + main_menu + utility + main_menu);
}

// The file names a command row builds are that row's: the collection that follows, which
// takes a -b name when one is given, still saves under its own name, and leaves the row's
// file as the row wrote it.
struct RowThenCollectCase {
    // The case's label in test output, printed by the PrintTo below.
    const char* what;
    // Keystrokes from choosing drive 1 to the final q. Row 5 then 1 starts the collection; "o"
    // turns on saving the raw answer.
    const char* input;
    bool row_file;  // the row saved its raw answer
};

void PrintTo(const RowThenCollectCase& c, std::ostream* os) { *os << c.what; }

class MenuRowThenCollect : public Menu_, public ::testing::WithParamInterface<RowThenCollectCase> {};

TEST_P(MenuRowThenCollect, CollectionSavesUnderItsOwnName)
{
    const RowThenCollectCase& c = GetParam();
    // The demo SATA drive together with the fixture that answers the collection's requests.
    UseDrives(TestData("demo/sata_k4410.txt") + ":" + TestData("one_key/sata_one_key.txt"));
    RunResult r = Run({}, c.input);
    EXPECT_EQ(r.status, 0);
    // The collection's name is "all_info_", then the model, '_', the serial and ".bin".
    const std::string name = "all_info_QUMA-K4410TN0100_K4410TN0100A13000472.bin";
    EXPECT_NE(r.out.find("    all informations will be saved to file " + name + "\n"), std::string::npos);
    EXPECT_TRUE(Exists(name));
    // A row's files start with the device node and the row's name. Only the case that turned "o"
    // on expects one.
    const std::vector<std::string> row_files = FilesStartingWith("sda_Identify Device");
    ASSERT_EQ(row_files.size(), c.row_file ? 1u : 0u);
    if (c.row_file) {
        // IDENTIFY DEVICE's 512 bytes, not the collection.
        EXPECT_EQ(ReadFile(row_files[0]).size(), 512u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MenuRowThenCollect,
    ::testing::Values(RowThenCollectCase{"identify, nothing saved", "1\n2\n5\n1\nb\nq\n", false},
                      RowThenCollectCase{"identify, raw answer saved", "1\no\n2\n5\n1\nb\nq\n", true},
                      RowThenCollectCase{"a submenu row first", "1\n3\n4\nb\n5\n1\nb\nq\n", false}),
    CaseName());

TEST_F(Menu_, EndOfInputAtMenuEndsWithStatus0)
{
    UseDrives(TestData("demo/sas_k6470.txt"));
    // Input ends at the first main-menu prompt. The program stops there with status 0 and prints
    // nothing after the prompt.
    RunResult r = Run({}, "1\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kListHead + kK6470Line + SelectPrompt(1) + kK6470Info + Menu(kScsiMainRows, Toggles(), false) +
                         MenuPrompt(8));
}

TEST_F(Menu_, TogglesFlipAndBackAtMainMenuRedisplays)
{
    // Asked again as on a terminal; piped, a refused answer ends the input.
    on_terminal_ = true;
    UseDrives(TestData("demo/sas_k6470.txt"));
    // Letters are accepted in either case. The menu is drawn eight times: once at the start, after
    // each of the four toggles, after b, after the out-of-range " 9 ", and after O turns binary
    // saving back off.
    RunResult r = Run({}, "1\no\nT\ns\nr\nb\n 9 \nO\nq\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    Toggles t;
    std::string expected = kListHead + kK6470Line + SelectPrompt(1) + kK6470Info;
    expected += Menu(kScsiMainRows, t, false) + MenuPrompt(8);
    t.bin = true;
    expected += Menu(kScsiMainRows, t, false) + MenuPrompt(8);
    t.txt = true;
    expected += Menu(kScsiMainRows, t, false) + MenuPrompt(8);
    t.show = false;
    expected += Menu(kScsiMainRows, t, false) + MenuPrompt(8);
    t.log = false;
    expected += Menu(kScsiMainRows, t, false) + MenuPrompt(8);
    // b at the main menu and an invalid number only show the menu again.
    expected += Menu(kScsiMainRows, t, false) + MenuPrompt(8);
    expected += Menu(kScsiMainRows, t, false) + MenuPrompt(8);
    t.bin = false;
    expected += Menu(kScsiMainRows, t, false) + MenuPrompt(8);
    EXPECT_EQ(r.out, expected);
}

TEST_F(Menu_, HiddenRowRunsByItsNumber)
{
    UseDrives(TestData("menu/sas_p37rv.txt"));
    // The emulator records each command sent in this file, which the last check searches.
    env_["ZV_EMU_TRACE"] = Path("trace.txt");
    // Utility, then row 4 ("[4Dh] Set Power-Off Protect"), which this family does not show.
    RunResult r = Run({}, "1\n8\n4\nb\nq\n");
    EXPECT_EQ(r.status, 0);
    const std::string info = "\n"
                             "    Model    : QUMA-P37RV-0064\n"
                             "    Serial   : P37RV0064A000000042\n"
                             "    Firmware : R101\n"
                             "    LBA      : 125000000\n"
                             "    Capacity : 63 GB\n"
                             "    LinkType : SCSI\n";
    const std::string main_menu = Menu(kScsiMainRows, Toggles(), false) + MenuPrompt(8);
    // One row is shown, but the prompt still counts the family's eight, so the hidden row 4 is
    // accepted.
    const std::string utility = Menu("   1 : SCSI Pass Through         \n", Toggles(), true) + MenuPrompt(8);
    EXPECT_EQ(r.out, kListHead +
                         "       1   QUMA-P37RV-0064           P37RV0064A000000042  R101     /dev/sdc            \n" +
                         SelectPrompt(1) + info + main_menu + utility + "\n\n    Set Power-Off Protect OK!" + utility +
                         main_menu);
    // The hidden row's command reached /dev/sdc as an SG_IO request with no data transfer. The
    // whole CDB is matched.
    EXPECT_NE(ReadFile("trace.txt").find("sgio /dev/sdc cdb=C1060000000000000000 dir=none"), std::string::npos);
}

// The "YYYY-MM-DD_HH-MM-SS" stamps of every second from t0 to t1.
std::vector<std::string> StampsBetween(time_t t0, time_t t1)
{
    std::vector<std::string> stamps;
    // Both ends are included, so a run inside one second yields one stamp and a run across a
    // boundary yields two or more candidates.
    for (time_t t = t0; t <= t1; t++) {
        struct tm tm;
        // Local time, as the program's file names are expected to use.
        localtime_r(&t, &tm);
        char buf[32];
        strftime(buf, sizeof(buf), "%Y-%m-%d_%H-%M-%S", &tm);
        stamps.push_back(buf);
    }
    return stamps;
}

TEST_F(Menu_, CommandRowWithBothFilesOnWritesThemUnderTheBuiltNames)
{
    UseDrives(TestData("menu/sas_k6470_smart.txt"));
    // The run is bracketed with wall-clock seconds, so the stamp in the file name can be checked
    // without knowing the exact second.
    time_t t0 = time(nullptr);
    // SMART Information, both file toggles on, row 4 "[4Dh] SMART Value", back, quit.
    RunResult r = Run({}, "1\n5\no\nt\n4\nb\nq\n");
    time_t t1 = time(nullptr);
    EXPECT_EQ(r.status, 0);

    const std::string prefix = "sdb_[4Dh] SMART Value_";
    std::vector<std::string> files = FilesStartingWith(prefix);
    ASSERT_EQ(files.size(), 2u);
    // Drops the four-character ".bin" or ".txt". Both files must share this stem whatever order
    // FilesStartingWith returns them in.
    const std::string stem = files[0].substr(0, files[0].size() - 4);
    const std::string bin = stem + ".bin", txt = stem + ".txt";
    EXPECT_TRUE((files[0] == bin && files[1] == txt) || (files[0] == txt && files[1] == bin)) << files[0] << files[1];
    bool stamp_in_run = false;
    for (const std::string& s : StampsBetween(t0, t1)) {
        // The stamp follows the prefix directly, so the stem must equal prefix plus one stamp from
        // the run's interval.
        stamp_in_run = stamp_in_run || stem == prefix + s;
    }
    EXPECT_TRUE(stamp_in_run) << stem;

    // The raw file holds the page as the drive sent it.
    const std::string page = std::string("\x35\x00\x00\x18", 4) +
                             std::string("\x09\x00\x00\x00\x00\x00\x00\x00\x00\x00\x12\x34", 12) +
                             std::string("\x0C\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x07", 12);
    EXPECT_EQ(ReadFile(bin), page);
    const std::string text = ReadFile(txt);
    EXPECT_NE(text.find("(0x0C)"), std::string::npos) << text;

    const std::string smart_rows = "   1 : [4Dh] Informational Exceptions\n"
                                   "   2 : [4Dh] SMART Temperature\n"
                                   "   3 : [4Dh] SMART Threshold\n"
                                   "   4 : [4Dh] SMART Value\n";
    Toggles t;
    std::string expected = kListHead + kK6470Line + SelectPrompt(1) + kK6470Info;
    expected += Menu(kScsiMainRows, t, false) + MenuPrompt(8);
    expected += Menu(smart_rows, t, true) + MenuPrompt(4);
    t.bin = true;
    expected += Menu(smart_rows, t, true) + MenuPrompt(4);
    t.txt = true;
    expected += Menu(smart_rows, t, true) + MenuPrompt(4);
    // Both save messages come before the parsed text. Because "show" is on, the text is printed
    // after a blank line, exactly as saved.
    expected += "    Original binary data is saved to " + bin + "\n";
    expected += "    Parsed text data is saved to " + txt + "\n";
    expected += "\n" + text;
    expected += Menu(smart_rows, t, true) + MenuPrompt(4);
    expected += Menu(kScsiMainRows, t, false) + MenuPrompt(8);
    EXPECT_EQ(r.out, expected);
}

TEST_F(Menu_, CommandRowWithFilesOffWritesNothing)
{
    UseDrives(TestData("menu/sas_k6470_smart.txt"));
    RunResult r = Run({}, "1\n5\n4\nb\nq\n");
    EXPECT_EQ(r.status, 0);
    // With both file toggles at their defaults nothing named after the drive is written, yet the
    // parsed text still reaches the screen.
    EXPECT_TRUE(FilesStartingWith("sdb_").empty());
    EXPECT_NE(r.out.find("(0x09)"), std::string::npos);
}

} // namespace

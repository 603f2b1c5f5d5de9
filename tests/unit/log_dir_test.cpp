#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "case_names.h"
#include "log_dir.h"
#include "safe_names.h"
#include "temp_dir.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Start-up in a directory where another run is saving into "SSDlog" (its temporary file is
// named, as where files cannot be made without a name, and locked), one run killed before
// its rename left a temporary file, and earlier results lie beside the log.
class LogDirStartUpUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.ok());
        ASSERT_NE(getcwd(old_cwd_, sizeof(old_cwd_)), nullptr);
        ASSERT_EQ(chdir(dir_.Path("").c_str()), 0);
        ASSERT_EQ(mkdir("SSDlog", 0755), 0);
        dir_.Write("SSDlog/cmd_resp_log.txt", "old log");
        dir_.Write("SSDlog/.zvtmp-stale1", "killed");
        dir_.Write("SSDlog/.zvtmp-held01", "saving");
        dir_.Write("SSDlog/result.bin", "earlier");
        held_ = open("SSDlog/.zvtmp-held01", O_RDONLY);
        ASSERT_GE(held_, 0);
        ASSERT_EQ(flock(held_, LOCK_EX), 0);
    }

    void TearDown() override
    {
        if (held_ >= 0) {
            close(held_);
        }
        CloseLogDir();
        EXPECT_EQ(chdir(old_cwd_), 0);
    }

    testdir::TempDir dir_;
    char old_cwd_[4096];
    int held_ = -1;
};

TEST_F(LogDirStartUpUnit, LeavesWhatARunningSaveHoldsAndEarlierResults)
{
    char* command_run[] = {const_cast<char*>("zembrovant"), const_cast<char*>("-a"), const_cast<char*>("/dev/sda"),
                           nullptr};
    ASSERT_TRUE(PrepareLogDir(3, command_run));
    EXPECT_TRUE(UseLogDir());
    EXPECT_FALSE(dir_.Exists("SSDlog/cmd_resp_log.txt"));
    EXPECT_FALSE(dir_.Exists("SSDlog/.zvtmp-stale1"));
    EXPECT_EQ(dir_.ReadText("SSDlog/.zvtmp-held01"), "saving");
    EXPECT_EQ(dir_.ReadText("SSDlog/result.bin"), "earlier");

    // A run with one argument keeps the directory for what is left in it, and writes without it.
    char* help_run[] = {const_cast<char*>("zembrovant"), const_cast<char*>("-h"), nullptr};
    ASSERT_TRUE(PrepareLogDir(2, help_run));
    EXPECT_FALSE(UseLogDir());
    EXPECT_EQ(dir_.ReadText("SSDlog/result.bin"), "earlier");

    // Once the save is over and the results are gone, the directory goes too.
    close(held_);
    held_ = -1;
    ASSERT_EQ(unlink("SSDlog/result.bin"), 0);
    ASSERT_TRUE(PrepareLogDir(2, help_run));
    EXPECT_FALSE(dir_.Exists("SSDlog"));
}

// What a run puts under "SSDlog/" goes into the directory it holds, also once that name stands
// for a link to somewhere else; when the run lets the directory go, the name is taken as it is.
struct HeldDirCase {
    const char* what;
    std::function<bool(const char* path)> save;  // puts "saved" under path, or removes it
    bool removes;
};

void PrintTo(const HeldDirCase& c, std::ostream* os) { *os << c.what; }

class LogDirHeld : public LogDirStartUpUnit, public ::testing::WithParamInterface<HeldDirCase> {};

TEST_P(LogDirHeld, NamesUnderItAreLookedUpInTheHeldDirectory)
{
    const HeldDirCase& c = GetParam();
    char* command_run[] = {const_cast<char*>("zembrovant"), const_cast<char*>("-a"), const_cast<char*>("/dev/sda"),
                           nullptr};
    ASSERT_TRUE(PrepareLogDir(3, command_run));
    ASSERT_EQ(rename("SSDlog", "held"), 0);
    ASSERT_EQ(mkdir("elsewhere", 0755), 0);
    ASSERT_EQ(symlink("elsewhere", "SSDlog"), 0);
    if (c.removes) {
        dir_.Write("held/r.bin", "held's");
        dir_.Write("elsewhere/r.bin", "theirs");
    }
    EXPECT_TRUE(c.save("SSDlog/r.bin"));
    EXPECT_EQ(testdir::Entries(dir_.Path("elsewhere")),
              c.removes ? std::vector<std::string>{"r.bin=theirs"} : std::vector<std::string>{});
    EXPECT_EQ(dir_.Exists("held/r.bin"), !c.removes);
    if (!c.removes) {
        EXPECT_EQ(dir_.ReadText("held/r.bin"), "saved");
    }

    // Let go: the name leads where it leads now.
    CloseLogDir();
    if (c.removes) {
        EXPECT_TRUE(c.save("SSDlog/r.bin"));
        EXPECT_FALSE(dir_.Exists("elsewhere/r.bin"));
    } else {
        EXPECT_TRUE(c.save("SSDlog/s.bin"));
        EXPECT_EQ(dir_.ReadText("elsewhere/s.bin"), "saved");
        EXPECT_FALSE(dir_.Exists("held/s.bin"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, LogDirHeld,
    ::testing::Values(
        HeldDirCase{"a new file", [](const char* path) { return WriteNewFile(path, "saved", 5, 0644, nullptr, nullptr); },
                    false},
        HeldDirCase{"a file written in place",
                    [](const char* path) {
                        FILE* f = OpenRegularFileToWrite(path, "wb", nullptr);
                        return f != nullptr && fputs("saved", f) >= 0 && fclose(f) == 0;
                    },
                    false},
        HeldDirCase{"a file removed", [](const char* path) { return RemoveRegularFile(path); }, true}),
    CaseName());

} // namespace

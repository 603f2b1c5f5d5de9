#include <gtest/gtest.h>

#include "case_names.h"

#include "msg_processor.h"
#include "safe_names.h"
#include "temp_dir.h"
#include "test_init.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

const int kUntouched = -12345;

using testdir::Entries;
using testdir::TempDir;

// ---- files the program opens in place ----

struct InPlaceCase {
    const char* what;
    const char* mode;
    std::function<void(const TempDir& dir, const TempDir& outside)> prepare;
    bool opens;
    std::vector<std::string> after;  // the directory's entries after "more" is written and closed
};

void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.what; }

class InPlace : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(InPlace, OnlyRegularFilesAreOpened)
{
    const InPlaceCase& c = GetParam();
    TempDir dir;
    TempDir outside;
    ASSERT_TRUE(dir.ok() && outside.ok());
    outside.Write("target", "precious");
    c.prepare(dir, outside);
    alarm(20);
    int err = kUntouched;
    FILE* f = OpenRegularFileToWrite(dir.Path("log").c_str(), c.mode, &err);
    alarm(0);
    EXPECT_EQ(f != nullptr, c.opens);
    if (f != nullptr) {
        EXPECT_EQ(err, kUntouched);
        EXPECT_EQ(fputs("more", f), 1);
        EXPECT_EQ(fclose(f), 0);
    } else {
        EXPECT_EQ(err, USER_ERR_FILE_OPEN);
    }
    EXPECT_EQ(Entries(dir.Path("")), c.after);
    EXPECT_EQ(Entries(outside.Path("")), std::vector<std::string>{"target=precious"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InPlace,
    ::testing::Values(
        InPlaceCase{"append to a file", "at", [](const TempDir& d, const TempDir&) { d.Write("log", "old "); }, true,
                    {"log=old more"}},
        InPlaceCase{"empty a file", "wt", [](const TempDir& d, const TempDir&) { d.Write("log", "old "); }, true,
                    {"log=more"}},
        InPlaceCase{"make a new file", "at", [](const TempDir&, const TempDir&) {}, true, {"log=more"}},
        InPlaceCase{"append through a link",
                    "at",
                    [](const TempDir& d, const TempDir& o) {
                        ASSERT_EQ(symlink(o.Path("target").c_str(), d.Path("log").c_str()), 0);
                    },
                    false, {"log@link"}},
        InPlaceCase{"empty through a link",
                    "wt",
                    [](const TempDir& d, const TempDir& o) {
                        ASSERT_EQ(symlink(o.Path("target").c_str(), d.Path("log").c_str()), 0);
                    },
                    false, {"log@link"}},
        // A second name of a file elsewhere: writing in place would change that file.
        InPlaceCase{"append to a file with another hard link", "at",
                    [](const TempDir& d, const TempDir& o) {
                        ASSERT_EQ(link(o.Path("target").c_str(), d.Path("log").c_str()), 0);
                    },
                    false, {"log=precious"}},
        InPlaceCase{"empty a file with another hard link", "wt",
                    [](const TempDir& d, const TempDir& o) {
                        ASSERT_EQ(link(o.Path("target").c_str(), d.Path("log").c_str()), 0);
                    },
                    false, {"log=precious"}},
        InPlaceCase{"a FIFO that no one reads", "at",
                    [](const TempDir& d, const TempDir&) { ASSERT_EQ(mkfifo(d.Path("log").c_str(), 0600), 0); },
                    false, {"log|fifo"}}),
    CaseName());

// ---- the capture file and the temporary files of unfinished saves ----

TEST(FreshFile, ReplacesAnOldFileAndRefusesAnythingElse)
{
    TempDir dir;
    TempDir outside;
    ASSERT_TRUE(dir.ok() && outside.ok());
    outside.Write("target", "precious");
    dir.Write("cap", "old capture");
    int err = kUntouched;
    const int fd = CreateFreshFile(dir.Path("cap").c_str(), &err);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(err, kUntouched);
    EXPECT_EQ(Entries(dir.Path("")), std::vector<std::string>{"cap="});
    EXPECT_TRUE(IsSameFile(fd, dir.Path("cap").c_str()));
    // Once the name stands for something else, the descriptor is not that file any more.
    ASSERT_EQ(unlink(dir.Path("cap").c_str()), 0);
    ASSERT_EQ(symlink(outside.Path("target").c_str(), dir.Path("cap").c_str()), 0);
    EXPECT_FALSE(IsSameFile(fd, dir.Path("cap").c_str()));
    close(fd);

    EXPECT_EQ(CreateFreshFile(dir.Path("cap").c_str(), &err), -1);
    EXPECT_EQ(err, USER_ERR_FILE_OPEN);
    ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
    err = kUntouched;
    EXPECT_EQ(CreateFreshFile(dir.Path("fifo").c_str(), &err), -1);
    EXPECT_EQ(err, USER_ERR_FILE_OPEN);
    EXPECT_EQ(Entries(dir.Path("")), (std::vector<std::string>{"cap@link", "fifo|fifo"}));
    EXPECT_EQ(outside.ReadText("target"), "precious");
}

TEST(OutputTemp, NamesOfUnfinishedSaves)
{
    EXPECT_TRUE(IsOutputTempName(".zvtmp-Ab3xY9"));
    EXPECT_FALSE(IsOutputTempName(".zvtmp-Ab3xY"));
    EXPECT_FALSE(IsOutputTempName(".zvtmp-Ab3xY90"));
    EXPECT_FALSE(IsOutputTempName("x.zvtmp-Ab3xY9"));
    EXPECT_FALSE(IsOutputTempName("cmd_resp_log.txt"));
    EXPECT_FALSE(IsOutputTempName(nullptr));
}

// A temporary file that a running save holds (it keeps it locked) is never removed; one that
// a killed run left behind is, and a FIFO of such a name is no file of the program's.
TEST(OutputTemp, OnlyAnUnheldFileIsRemoved)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    dir.Write(".zvtmp-stale1", "left");
    dir.Write(".zvtmp-held01", "saving");
    ASSERT_EQ(mkfifo(dir.Path(".zvtmp-fifo01").c_str(), 0600), 0);
    const int held = open(dir.Path(".zvtmp-held01").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    EXPECT_TRUE(RemoveStaleOutputTemp(dir.Path(".zvtmp-stale1").c_str()));
    EXPECT_FALSE(RemoveStaleOutputTemp(dir.Path(".zvtmp-held01").c_str()));
    EXPECT_FALSE(RemoveStaleOutputTemp(dir.Path(".zvtmp-fifo01").c_str()));
    EXPECT_EQ(Entries(dir.Path("")), (std::vector<std::string>{".zvtmp-fifo01|fifo", ".zvtmp-held01=saving"}));
    close(held);
    EXPECT_TRUE(RemoveStaleOutputTemp(dir.Path(".zvtmp-held01").c_str()));
    EXPECT_EQ(Entries(dir.Path("")), std::vector<std::string>{".zvtmp-fifo01|fifo"});
}

// ---- whole files ----

// A save that finds every descriptor taken when it comes to its name still puts the file in
// place, over an earlier one too, with the descriptor it holds.
TEST(OutputFileSave, NoDescriptorToSpareStillPutsTheFileInPlace)
{
    InOwnProcess([] {
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        dir.Write("kept", "an earlier file");
        OutputFile fresh;
        OutputFile over;
        int err = kUntouched;
        ASSERT_TRUE(fresh.Open(dir.Path("new").c_str(), "wb", &err));
        ASSERT_TRUE(over.Open(dir.Path("kept").c_str(), "wb", &err));
        fputs("written whole", fresh.Stream());
        fputs("a later file", over.Stream());
        struct rlimit lim;
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
        lim.rlim_cur = 64;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
        std::vector<int> taken;
        for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) {
            taken.push_back(fd);
        }
        ASSERT_EQ(errno, EMFILE);
        const bool fresh_saved = fresh.Commit(&err);
        const bool over_saved = over.Commit(&err);
        for (int fd : taken) {
            close(fd);
        }
        EXPECT_TRUE(fresh_saved);
        EXPECT_TRUE(over_saved);
        EXPECT_EQ(err, kUntouched);
        EXPECT_EQ(Entries(dir.Path("")), (std::vector<std::string>{"kept=a later file", "new=written whole"}));
    });
}

// A save that fails says why through errno: the call that failed, or 0 when the name was found
// to stand for something else.
TEST(OutputFileSave, FailureTellsWhy)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.Path("gone").c_str(), 0755), 0);
    OutputFile refused;
    OutputFile orphan;
    int err = kUntouched;
    ASSERT_TRUE(refused.Open(dir.Path("sub/x").c_str(), "wb", &err));
    ASSERT_TRUE(orphan.Open(dir.Path("gone/x").c_str(), "wb", &err));
    fputs("data", refused.Stream());
    fputs("data", orphan.Stream());

    // The name becomes a FIFO before the rename: refused, nothing the system said.
    ASSERT_EQ(mkfifo(dir.Path("sub/x").c_str(), 0600), 0);
    errno = EIO;
    EXPECT_FALSE(refused.Commit(&err));
    EXPECT_EQ(err, USER_ERR_FILE_OPEN);
    EXPECT_EQ(errno, 0);

    // Its directory is gone: nothing can be named in it.
    ASSERT_EQ(rmdir(dir.Path("gone").c_str()), 0);
    err = kUntouched;
    EXPECT_FALSE(orphan.Commit(&err));
    EXPECT_EQ(err, USER_ERR_FILE_WRITE);
    EXPECT_EQ(errno, ENOENT);
}

} // namespace

#include <gtest/gtest.h>

#include "case_names.h"

#include "msg_processor.h"
#include "own_files.h"
#include "safe_names.h"
#include "temp_dir.h"
#include "test_init.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <dirent.h>
#include <sys/inotify.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// Only the names the program draws (a prefix, then six letters or digits) are its own: any
// other name beside them is the operator's, however alike.
struct NameCase {
    const char* name;
    bool temp;   // a temporary file's name
    bool aside;  // a name "log" was moved aside to
};

const NameCase name_cases[] = {
    {".zvtmp-Ab3xY9", true, false},
    {".zvtmp-000000", true, false},
    {".zvtmp-Ab3xY", false, false},
    {".zvtmp-Ab3xY90", false, false},
    {"x.zvtmp-Ab3xY9", false, false},
    {".zvtmp-ab.txt", false, false},
    {".zvtmp-Ab_x12", false, false},
    {".zvtmp-Ab-x12", false, false},
    {".zvtmp-Ab x12", false, false},
    {".zvtmp-Ab\xc3\xa9x1", false, false},
    {"cmd_resp_log.txt", false, false},
    {"log.aside-Qw3rT9", false, true},
    {"log.aside-Qw3rT", false, false},
    {"log.aside-Qw3rT9x", false, false},
    {"log.aside-ab.txt", false, false},
    {"log.aside-Qw3r~9", false, false},
    {"other.aside-Qw3rT9", false, false},
};

TEST(OutputTemp, OnlyNamesTheProgramDrawsAreItsOwn)
{
    for (const NameCase& c : name_cases) {
        EXPECT_EQ(IsOutputTempName(c.name), c.temp) << c.name;
        EXPECT_EQ(IsAsideName(c.name, "log"), c.aside) << c.name;
    }
    EXPECT_FALSE(IsOutputTempName(nullptr));
    EXPECT_FALSE(IsAsideName(nullptr, "log"));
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

// ---- what a tidy of a directory costs, however much is planted ----

// The names opened in a directory while a watch on it stands (inotify: no tracing of the
// program needed).
class OpenWatch {
public:
    explicit OpenWatch(const std::string& dir)
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0 && inotify_add_watch(fd_, dir.c_str(), IN_OPEN) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~OpenWatch()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0; }
    // The names opened since the last call, each time it was opened.
    std::vector<std::string> Opened()
    {
        std::vector<std::string> names;
        alignas(struct inotify_event) char buf[65536];
        for (;;) {
            const ssize_t n = read(fd_, buf, sizeof(buf));
            if (n <= 0) {
                break;
            }
            for (ssize_t at = 0; at < n;) {
                const struct inotify_event* e = reinterpret_cast<const struct inotify_event*>(buf + at);
                // The directory itself (read for its names) comes without a name.
                if (e->len > 0) {
                    names.push_back(e->name);
                }
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
            }
        }
        return names;
    }

private:
    int fd_ = -1;
};

std::string TempName(const char* kind, int i)
{
    char name[32];
    snprintf(name, sizeof(name), ".zvtmp-%s%03d", kind, i);
    return name;
}

// Unfinished saves beside many FIFOs and directories under the same kind of names, a save
// still running, and files of the operator's under names alike: each call opens no more than
// kStaleTempOpens files, and only regular files under the program's names; the stale ones go
// over the calls, everything else stays.
TEST(StaleTemps, FewFilesAreOpenedAndOnlyTheProgramsOwn)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const int stale = 3 * kStaleTempOpens + 5;
    for (int i = 0; i < stale; i++) {
        dir.Write(TempName("sta", i), "left");
    }
    std::vector<std::string> kept;
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(mkfifo(dir.Path(TempName("fif", i)).c_str(), 0600), 0);
        ASSERT_EQ(mkdir(dir.Path(TempName("dir", i)).c_str(), 0700), 0);
        kept.push_back(TempName("fif", i) + "|fifo");
        kept.push_back(TempName("dir", i) + "/");
    }
    dir.Write(".zvtmp-hld001", "saving");
    const int held = open(dir.Path(".zvtmp-hld001").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    kept.push_back(".zvtmp-hld001=saving");
    for (const char* theirs : {".zvtmp-ab.txt", ".zvtmp-Ab_x12", ".zvtmp-Ab3xY90"}) {
        dir.Write(theirs, "the operator's");
        kept.push_back(std::string(theirs) + "=the operator's");
    }
    std::sort(kept.begin(), kept.end());
    const int fd = open(dir.Path("").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    OpenWatch watch(dir.Path(""));
    ASSERT_TRUE(watch.ok());

    int left = stale;
    int calls = 0;
    while (left > 0 && calls < 50) {
        RemoveStaleOutputTemps(fd);
        calls++;
        const std::vector<std::string> opened = watch.Opened();
        EXPECT_LE(opened.size(), static_cast<size_t>(kStaleTempOpens)) << "call " << calls;
        for (const std::string& name : opened) {
            EXPECT_TRUE(name.rfind(".zvtmp-sta", 0) == 0 || name == ".zvtmp-hld001") << name;
        }
        int now = 0;
        for (int i = 0; i < stale; i++) {
            now += dir.Exists(TempName("sta", i)) ? 1 : 0;
        }
        EXPECT_LE(left - now, kStaleTempOpens) << "call " << calls;
        EXPECT_GT(left - now, 0) << "call " << calls;
        left = now;
    }
    EXPECT_EQ(left, 0);
    EXPECT_GE(calls, (stale + kStaleTempOpens - 1) / kStaleTempOpens);
    EXPECT_EQ(Entries(dir.Path("")), kept);
    close(fd);
    close(held);
}

// The entries of the tree under path, the root included (0 when nothing stands there).
int CountTree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        return 0;
    }
    int n = 1;
    if (S_ISDIR(st.st_mode)) {
        DIR* d = opendir(path.c_str());
        while (d != nullptr) {
            struct dirent* e = readdir(d);
            if (e == nullptr) {
                break;
            }
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
                n += CountTree(path + "/" + e->d_name);
            }
        }
        if (d != nullptr) {
            closedir(d);
        }
    }
    return n;
}

// A tree moved aside that is wider than one call may walk, with a deeper part: each call
// removes no more than kTreeWalkEntries entries of it, and it shrinks call after call until it
// is gone; names alike that the program never draws stay.
TEST(AsideTrees, ALargeTreeShrinksByTheBudgetEachTime)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string tree = "log.aside-Qw3rT9";
    ASSERT_EQ(mkdir(dir.Path(tree).c_str(), 0700), 0);
    for (long i = 0; i < 2 * kTreeWalkEntries + 7; i++) {
        dir.Write(tree + "/f" + std::to_string(i), "x");
    }
    std::string deep = tree;
    for (int level = 0; level < 20; level++) {
        deep += "/d";
        ASSERT_EQ(mkdir(dir.Path(deep).c_str(), 0700), 0);
        for (int i = 0; i < 10; i++) {
            dir.Write(deep + "/g" + std::to_string(i), "y");
        }
    }
    for (const char* theirs : {"log.aside-ab.txt", "log.aside-Qw3rT9x"}) {
        ASSERT_EQ(mkdir(dir.Path(theirs).c_str(), 0700), 0);
        dir.Write(std::string(theirs) + "/kept", "the operator's");
    }
    const int fd = open(dir.Path("").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);

    const int total = CountTree(dir.Path(tree));
    int left = total;
    int calls = 0;
    while (left > 0 && calls < 100) {
        RemoveLeftoversAt(fd, "log");
        calls++;
        const int now = CountTree(dir.Path(tree));
        EXPECT_LE(left - now, kTreeWalkEntries) << "call " << calls;
        EXPECT_GT(left - now, 0) << "call " << calls;
        left = now;
    }
    close(fd);
    EXPECT_EQ(left, 0);
    EXPECT_GE(calls, (total + kTreeWalkEntries - 1) / kTreeWalkEntries);
    EXPECT_EQ(Entries(dir.Path("")), (std::vector<std::string>{"log.aside-Qw3rT9x/", "log.aside-ab.txt/"}));
    EXPECT_EQ(dir.ReadText("log.aside-ab.txt/kept"), "the operator's");
}

// ---- a new file where a killed run may have left one ----

// Only a file of one name that holds exactly what is to be written and that no running run
// holds is a killed run's copy, and replaced; anything else under the name is someone's.
struct NewFileCase {
    const char* what;
    std::function<void(const TempDir& dir)> prepare;
    bool made;
    std::vector<std::string> after;
};

void PrintTo(const NewFileCase& c, std::ostream* os) { *os << c.what; }

class NewFileOverLeftover : public ::testing::TestWithParam<NewFileCase> {};

TEST_P(NewFileOverLeftover, OnlyAKilledRunsCopyIsReplaced)
{
    const NewFileCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0755), 0);
    c.prepare(dir);
    int err = kUntouched;
    FileId id;
    const bool made = WriteNewFile(dir.Path("fw.rom.new").c_str(), "image", 5, 0644, &id, &err);
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(err, c.made ? kUntouched : USER_ERR_FILE_OPEN);
    EXPECT_EQ(Entries(dir.Path("")), c.after);
    if (made) {
        struct stat st;
        ASSERT_EQ(stat(dir.Path("fw.rom.new").c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_TRUE(IsFile(st, id));
        EXPECT_TRUE(RemoveOwnFile(dir.Path("fw.rom.new").c_str(), id));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewFileOverLeftover,
    ::testing::Values(
        NewFileCase{"nothing there", [](const TempDir&) {}, true, {"fw.rom.new=image", "sub/"}},
        NewFileCase{"a killed run's copy", [](const TempDir& d) { d.Write("fw.rom.new", "image"); }, true,
                    {"fw.rom.new=image", "sub/"}},
        NewFileCase{"other bytes", [](const TempDir& d) { d.Write("fw.rom.new", "imagf"); }, false,
                    {"fw.rom.new=imagf", "sub/"}},
        NewFileCase{"the same bytes, a second name of a file beside",
                    [](const TempDir& d) {
                        d.Write("keep.bin", "image");
                        ASSERT_EQ(link(d.Path("keep.bin").c_str(), d.Path("fw.rom.new").c_str()), 0);
                    },
                    false, {"fw.rom.new=image", "keep.bin=image", "sub/"}},
        NewFileCase{"the same bytes, a second name of a file in another directory",
                    [](const TempDir& d) {
                        d.Write("sub/keep.bin", "image");
                        ASSERT_EQ(link(d.Path("sub/keep.bin").c_str(), d.Path("fw.rom.new").c_str()), 0);
                    },
                    false, {"fw.rom.new=image", "sub/"}}),
    CaseName());

// A name its directory cannot hold fails at once, as a file that cannot be opened, before
// anything of the file is written.
TEST(NewFileName, TooLongIsAnOpenFailure)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.Path(std::string(300, 'n') + ".new");
    int err = kUntouched;
    EXPECT_FALSE(WriteNewFile(path.c_str(), "image", 5, 0644, nullptr, &err));
    EXPECT_EQ(err, USER_ERR_FILE_OPEN);
    EXPECT_EQ(Entries(dir.Path("")), std::vector<std::string>{});
}

} // namespace

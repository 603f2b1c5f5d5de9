#include <gtest/gtest.h>

#include "case_names.h"

#include "own_files.h"
#include "safe_names.h"
#include "temp_dir.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const int kUntouched = -12345;

using testdir::Entries;
using testdir::TempDir;

// ---- files this run made new ----

// A file the run made is removed through the directory it was made in, whatever has become of
// that directory's name since, and only while its name there still stands for it.
struct OwnFileCase {
    const char* what;
    // Acts on dir after "sub/made.new" was made in it.
    std::function<void(const TempDir& dir)> meanwhile;
    bool removed;
    std::vector<std::string> after;  // the entries of the directory that "sub" was
    const char* sub_after;           // where that directory is by then
};

void PrintTo(const OwnFileCase& c, std::ostream* os) { *os << c.what; }

class OwnFiles : public ::testing::TestWithParam<OwnFileCase> {};

TEST_P(OwnFiles, RemovedThroughTheDirectoryTheyWereMadeIn)
{
    const OwnFileCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0755), 0);
    const std::string path = dir.Path("sub/made.new");
    FileId id;
    int err = kUntouched;
    ASSERT_TRUE(WriteNewFile(path.c_str(), "image", 5, 0644, &id, &err));
    EXPECT_EQ(err, kUntouched);
    c.meanwhile(dir);
    EXPECT_EQ(RemoveOwnFile(path.c_str(), id), c.removed);
    EXPECT_EQ(Entries(dir.Path(c.sub_after)), c.after);
    // Removed or not, the run has let go of it.
    EXPECT_FALSE(RemoveOwnFile(path.c_str(), id));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnFiles,
    ::testing::Values(
        OwnFileCase{"left as it was made", [](const TempDir&) {}, true, {}, "sub"},
        OwnFileCase{"its directory renamed",
                    [](const TempDir& d) { ASSERT_EQ(rename(d.Path("sub").c_str(), d.Path("moved").c_str()), 0); },
                    true, {}, "moved"},
        OwnFileCase{"its name taken by another file",
                    [](const TempDir& d) {
                        ASSERT_EQ(rename(d.Path("sub/made.new").c_str(), d.Path("sub/kept").c_str()), 0);
                        d.Write("sub/made.new", "theirs");
                    },
                    false, {"kept=image", "made.new=theirs"}, "sub"},
        OwnFileCase{"its name taken by a link to it",
                    [](const TempDir& d) {
                        ASSERT_EQ(rename(d.Path("sub/made.new").c_str(), d.Path("sub/kept").c_str()), 0);
                        ASSERT_EQ(symlink("kept", d.Path("sub/made.new").c_str()), 0);
                    },
                    false, {"kept=image", "made.new@link"}, "sub"}),
    CaseName());

// Another directory under the old name: nothing in it is the run's, and the file made in the
// directory that was renamed goes all the same.
TEST(OwnFiles, AnotherDirectoryUnderTheOldNameIsLeftAlone)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0755), 0);
    const std::string path = dir.Path("sub/made.new");
    FileId id;
    ASSERT_TRUE(WriteNewFile(path.c_str(), "image", 5, 0644, &id, nullptr));
    ASSERT_EQ(rename(dir.Path("sub").c_str(), dir.Path("moved").c_str()), 0);
    ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0755), 0);
    dir.Write("sub/made.new", "theirs");
    EXPECT_TRUE(RemoveOwnFile(path.c_str(), id));
    EXPECT_EQ(Entries(dir.Path("sub")), std::vector<std::string>{"made.new=theirs"});
    EXPECT_EQ(Entries(dir.Path("moved")), std::vector<std::string>{});
}

// A scope removes what was made while it stood, however it is left, and nothing made before it.
TEST(OwnFiles, AScopeRemovesWhatWasMadeInIt)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0755), 0);
    FileId before;
    ASSERT_TRUE(WriteNewFile(dir.Path("before.new").c_str(), "a", 1, 0644, &before, nullptr));
    {
        OwnFilesScope scope;
        ASSERT_TRUE(WriteNewFile(dir.Path("sub/in.new").c_str(), "b", 1, 0644, nullptr, nullptr));
        HeldFile held;
        ASSERT_GE(held.Create(dir.Path("held").c_str(), 0600, nullptr), 0);
        ASSERT_EQ(rename(dir.Path("sub").c_str(), dir.Path("moved").c_str()), 0);
        EXPECT_EQ(Entries(dir.Path("moved")), std::vector<std::string>{"in.new=b"});
    }
    EXPECT_EQ(Entries(dir.Path("moved")), std::vector<std::string>{});
    EXPECT_EQ(Entries(dir.Path("")), (std::vector<std::string>{"before.new=a", "moved/"}));
    EXPECT_TRUE(RemoveOwnFile(dir.Path("before.new").c_str(), before));
}

// INT and TERM are taken only while a scope stands, and an ignored one stays ignored.
TEST(OwnFiles, EndSignalsAreTakenOnlyInAScope)
{
    struct sigaction outer_int;
    struct sigaction outer_term;
    ASSERT_EQ(sigaction(SIGINT, nullptr, &outer_int), 0);
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &outer_term), 0);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_IGN);
    {
        OwnFilesScope scope;
        struct sigaction now;
        ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
        EXPECT_NE(now.sa_handler, SIG_DFL);
        EXPECT_NE(now.sa_handler, SIG_IGN);
        ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
    }
    struct sigaction after;
    ASSERT_EQ(sigaction(SIGINT, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    sigaction(SIGINT, &outer_int, nullptr);
    sigaction(SIGTERM, &outer_term, nullptr);
}

} // namespace

/*
 * Tests the file, time, host and text helpers against what the system itself reports. Failing file
 * calls run in a temporary directory holding non-regular names: FIFOs, links, directories and
 * devices. Each case checks the user error code the call leaves and whether the files are exactly
 * as they were before. Time strings are checked against clock readings taken around the call. Host
 * identity is checked against getifaddrs, and also inside a child process given its own network
 * namespace. StripBlank and HexDumpToStr are run over parameter tables whose PrintTo output names
 * each case.
 */
#include <gtest/gtest.h>
#include <sys/time.h>

#include "case_names.h"

#include "file_utils.h"
#include "msg_processor.h"
#include "safe_names.h"
#include "temp_dir.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <vector>

namespace {

// Put into err before a call. A success path must leave it unchanged, and a failure path must
// replace it with the expected code.
const int kUntouched = -12345;

using testdir::Entries;
using testdir::TempDir;

// ---- file helpers: error code by cause ----

struct FileErrCase {
    // Printed by PrintTo, so through CaseName it becomes the test's name and the text shown on
    // failure.
    const char* cause;
    // Runs one call against a temp dir holding "four" (4 bytes) and reports its user error.
    std::function<bool(const TempDir&, int*)> call;
    // The user error code the failing call must leave in its error out-parameter.
    int expected_err;
};

void PrintTo(const FileErrCase& c, std::ostream* os) { *os << c.cause; }

class FileErr : public ::testing::TestWithParam<FileErrCase> {};

// Each case gets a fresh directory: "four" with 4 bytes, a FIFO, a link to /dev/zero, a directory
// and a link to the FIFO.
TEST_P(FileErr, FailsWithCode)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    dir.Write("four", "abcd");
    // Names that are no regular file: a FIFO nobody writes to, a link to a device, a directory.
    ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.Path("zero").c_str()), 0);
    ASSERT_EQ(mkdir(dir.Path("dir").c_str(), 0755), 0);
    ASSERT_EQ(symlink(dir.Path("fifo").c_str(), dir.Path("to_fifo").c_str()), 0);
    // Seeded so that a failure path that never writes the error code shows up as kUntouched rather
    // than as a stale value.
    int err = kUntouched;
    // A call that blocks ends the test run instead of stalling it.
    alarm(30);
    EXPECT_FALSE(GetParam().call(dir, &err)) << GetParam().cause;
    // Cancels the pending alarm so it cannot fire during a later test.
    alarm(0);
    EXPECT_EQ(err, GetParam().expected_err) << GetParam().cause;
}

// Scratch that the case lambdas share. At 64 bytes it is larger than any length a case asks for,
// which is at most 16.
u8 g_buf[64];
u32 g_len;

INSTANTIATE_TEST_SUITE_P(
    Causes, FileErr,
    ::testing::Values(
        FileErrCase{"write: null path before everything else",
                    [](const TempDir&, int* e) { return WriteFileData(nullptr, nullptr, 4, nullptr, e); }, 22},
        FileErrCase{"write: null data before a null mode",
                    [](const TempDir& d, int* e) { return WriteFileData(d.Path("w").c_str(), nullptr, 4, nullptr, e); },
                    3},
        FileErrCase{"write: null mode",
                    [](const TempDir& d, int* e) { return WriteFileData(d.Path("w").c_str(), g_buf, 4, nullptr, e); },
                    4},
        FileErrCase{"write: missing directory",
                    [](const TempDir& d, int* e) {
                        // "nodir" was never created, so no file can be made under it.
                        return WriteFileData(d.Path("nodir/w").c_str(), g_buf, 4, "wb", e);
                    },
                    23},
        FileErrCase{"write: bad mode string",
                    [](const TempDir& d, int* e) { return WriteFileData(d.Path("w").c_str(), g_buf, 4, "q", e); }, 23},
        // Never opened: a device stands under the name, not a file.
        FileErrCase{"write: a device is refused",
                    [](const TempDir&, int* e) { return WriteFileData("/dev/full", g_buf, 16, "wb", e); }, 23},
        FileErrCase{"read: null path",
                    [](const TempDir&, int* e) { return ReadFileData(nullptr, g_buf, 4, e); }, 22},
        FileErrCase{"read: null buffer",
                    [](const TempDir& d, int* e) { return ReadFileData(d.Path("four").c_str(), nullptr, 4, e); }, 3},
        FileErrCase{"read: missing file",
                    [](const TempDir& d, int* e) { return ReadFileData(d.Path("none").c_str(), g_buf, 4, e); }, 23},
        FileErrCase{"read: a FIFO", [](const TempDir& d, int* e) { return ReadFileData(d.Path("fifo").c_str(), g_buf, 4, e); },
                    23},
        FileErrCase{"read: a link to a FIFO",
                    [](const TempDir& d, int* e) { return ReadFileData(d.Path("to_fifo").c_str(), g_buf, 4, e); }, 23},
        FileErrCase{"read: a link to /dev/zero",
                    [](const TempDir& d, int* e) { return ReadFileData(d.Path("zero").c_str(), g_buf, 4, e); }, 23},
        FileErrCase{"read: a directory",
                    [](const TempDir& d, int* e) { return ReadFileData(d.Path("dir").c_str(), g_buf, 4, e); }, 23},
        FileErrCase{"length: a FIFO",
                    [](const TempDir& d, int* e) { return GetFileLen(d.Path("fifo").c_str(), &g_len, e); }, 23},
        FileErrCase{"length: a link to /dev/zero",
                    [](const TempDir& d, int* e) { return GetFileLen(d.Path("zero").c_str(), &g_len, e); }, 23},
        FileErrCase{"length: a directory",
                    [](const TempDir& d, int* e) { return GetFileLen(d.Path("dir").c_str(), &g_len, e); }, 23},
        FileErrCase{"read: file shorter than asked",
                    [](const TempDir& d, int* e) { return ReadFileData(d.Path("four").c_str(), g_buf, 5, e); }, 24},
        FileErrCase{"length: null path", [](const TempDir&, int* e) { return GetFileLen(nullptr, &g_len, e); }, 22},
        FileErrCase{"length: null result",
                    [](const TempDir& d, int* e) { return GetFileLen(d.Path("four").c_str(), nullptr, e); }, 3},
        FileErrCase{"length: missing file",
                    [](const TempDir& d, int* e) { return GetFileLen(d.Path("none").c_str(), &g_len, e); }, 23},
        // A pipe is no regular file: it cannot be opened as one.
        FileErrCase{"length: a pipe",
                    [](const TempDir&, int* e) {
                        // When pipe() fails, -1 is stored, which cannot equal the expected 23, so
                        // the case fails rather than passing by accident.
                        int fds[2];
                        if (pipe(fds) != 0) {
                            *e = -1;
                            return false;
                        }
                        // The /proc/self/fd entry gives the pipe's read end a path name. Both ends
                        // are closed before returning so no descriptor outlives the case.
                        std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
                        bool ok = GetFileLen(path.c_str(), &g_len, e);
                        close(fds[0]);
                        close(fds[1]);
                        return ok;
                    },
                    23}),
    CaseName());

// A link to a regular file is read through; only what it leads to must be a regular file.
TEST(RegularFileReaders, LinkToARegularFileIsRead)
{
    // The link's target is a 4-byte regular file, so the length, the read and the open must all
    // succeed through the link.
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    dir.Write("four", "abcd");
    ASSERT_EQ(symlink(dir.Path("four").c_str(), dir.Path("link").c_str()), 0);
    int err = kUntouched;
    u32 len = 0;
    ASSERT_TRUE(GetFileLen(dir.Path("link").c_str(), &len, &err));
    EXPECT_EQ(len, 4u);
    u8 buf[4] = {};
    ASSERT_TRUE(ReadFileData(dir.Path("link").c_str(), buf, sizeof(buf), &err));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), sizeof(buf)), "abcd");
    // Neither successful call may touch the error code.
    EXPECT_EQ(err, kUntouched);
    // The descriptor it hands out blocks again, as a plain open would.
    const int fd = OpenRegularFile(dir.Path("link").c_str());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    close(fd);
}

// ---- whole-file writes: what stays at the path after a failure ----

struct SaveFailCase {
    const char* cause;
    // Makes what stands at "out" in dir; outside is another directory, for link targets.
    std::function<void(const TempDir& dir, const TempDir& outside)> prepare;
    long size_limit;  // RLIMIT_FSIZE during the write, or -1
    int expected_err;
};

void PrintTo(const SaveFailCase& c, std::ostream* os) { *os << c.cause; }

class SaveFails : public ::testing::TestWithParam<SaveFailCase> {};

// A failed save leaves the directory, and any file a link there points at, exactly as they
// were: the old content whole, no half-written file and no temporary file.
TEST_P(SaveFails, LeavesEverythingAsItWas)
{
    // "outside" holds target=precious. A link from dir into it shows whether a refused write went
    // through the link anyway.
    const SaveFailCase& c = GetParam();
    TempDir dir;
    TempDir outside;
    ASSERT_TRUE(dir.ok() && outside.ok());
    outside.Write("target", "precious");
    c.prepare(dir, outside);
    // Snapshot of dir as name=content entries. The temporary-file and half-written checks compare
    // against it.
    const std::vector<std::string> before = Entries(dir.Path(""));
    // 8192 bytes is twice the 4096-byte limit of the size-limit cases, so those writes must cross
    // it.
    std::vector<u8> data(8192, 0x5A);

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. Ignoring it
    // makes the write fail with EFBIG instead.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    if (c.size_limit >= 0) {
        // Only the soft limit is lowered, so the saved limit can be put back afterwards.
        struct rlimit low = saved;
        low.rlim_cur = static_cast<rlim_t>(c.size_limit);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    }
    // A FIFO that the write would wait on ends the test instead of the suite.
    alarm(20);
    int err = kUntouched;
    const bool ok = WriteFileData(dir.Path("out").c_str(), data.data(), static_cast<u32>(data.size()), "wb", &err);
    alarm(0);
    // The limit and the signal handler are restored before any check, so later tests write under
    // normal conditions.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(err, c.expected_err);
    EXPECT_EQ(Entries(dir.Path("")), before);
    EXPECT_EQ(outside.ReadText("target"), "precious");
    // The outside directory must still hold only its one untouched file. Nothing may be created
    // next to the link target.
    EXPECT_EQ(Entries(outside.Path("")), std::vector<std::string>{"target=precious"});
}

INSTANTIATE_TEST_SUITE_P(
    Causes, SaveFails,
    ::testing::Values(
        // The new bytes do not fit: the old file is untouched, not truncated.
        SaveFailCase{"past the size limit, over an old file", [](const TempDir& d, const TempDir&) { d.Write("out", "old"); },
                     4096, 25},
        SaveFailCase{"past the size limit, no file before", [](const TempDir&, const TempDir&) {}, 4096, 25},
        // Names that are no regular file are refused before anything is opened.
        SaveFailCase{"a symbolic link to a file elsewhere",
                     [](const TempDir& d, const TempDir& o) {
                         // out points at outside/target, so a write followed through the link
                         // would overwrite "precious".
                         ASSERT_EQ(symlink(o.Path("target").c_str(), d.Path("out").c_str()), 0);
                     },
                     -1, 23},
        SaveFailCase{"a dangling symbolic link",
                     [](const TempDir& d, const TempDir& o) {
                         ASSERT_EQ(symlink(o.Path("none").c_str(), d.Path("out").c_str()), 0);
                     },
                     -1, 23},
        SaveFailCase{"a FIFO that no one reads",
                     [](const TempDir& d, const TempDir&) { ASSERT_EQ(mkfifo(d.Path("out").c_str(), 0600), 0); }, -1,
                     23},
        SaveFailCase{"a directory",
                     [](const TempDir& d, const TempDir&) {
                         ASSERT_EQ(mkdir(d.Path("out").c_str(), 0755), 0);
                     },
                     -1, 23}),
    CaseName());

// A save replaces the old file whole and keeps its permissions; a second name of the old
// file (a hard link) keeps the old bytes rather than being written through.
TEST(FileData, SaveReplacesTheOldFileWhole)
{
    // The 0640 mode set here is read back after the save with stat, masking the permission bits
    // with 0777.
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    dir.Write("out", "old bytes");
    ASSERT_EQ(chmod(dir.Path("out").c_str(), 0640), 0);
    // "second" is a hard link to the same file as "out". Its content afterwards shows whether the
    // old file was rewritten in place.
    ASSERT_EQ(link(dir.Path("out").c_str(), dir.Path("second").c_str()), 0);
    int err = kUntouched;
    ASSERT_TRUE(WriteFileData(dir.Path("out").c_str(), "new", 3, "wt", &err));
    EXPECT_EQ(err, kUntouched);
    EXPECT_EQ(Entries(dir.Path("")), (std::vector<std::string>{"out=new", "second=old bytes"}));
    struct stat st;
    ASSERT_EQ(stat(dir.Path("out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// ---- file helpers: success paths ----

TEST(FileData, WriteReadAndLengthRoundTrip)
{
    // Round trip: 300 bytes written with "wb", then the first 20 appended with "ab", so the length
    // must be 320.
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.Path("data.bin");
    u8 out[300];
    for (u32 i = 0; i < sizeof(out); i++) {
        // The pattern i*7 wraps in u8; for example i=37 gives 259, which is stored as 3.
        out[i] = static_cast<u8>(i * 7);
    }
    int err = kUntouched;
    ASSERT_TRUE(WriteFileData(path.c_str(), out, sizeof(out), "wb", &err));
    ASSERT_TRUE(WriteFileData(path.c_str(), out, 20, "ab", &err));
    u32 len = 0;
    ASSERT_TRUE(GetFileLen(path.c_str(), &len, &err));
    EXPECT_EQ(len, 320u);

    u8 in[320];
    // Filled with 0xEE so any byte the read leaves unwritten shows up in the comparisons.
    memset(in, 0xEE, sizeof(in));
    ASSERT_TRUE(ReadFileData(path.c_str(), in, sizeof(in), &err));
    EXPECT_EQ(memcmp(in, out, sizeof(out)), 0);
    EXPECT_EQ(memcmp(in + 300, out, 20), 0);
    // A file longer than asked is fine: only its head is read.
    u8 head[10];
    ASSERT_TRUE(ReadFileData(path.c_str(), head, sizeof(head), &err));
    EXPECT_EQ(memcmp(head, out, sizeof(head)), 0);
    EXPECT_EQ(err, kUntouched);
}

TEST(FileData, ZeroLengthWriteFollowsTheMode)
{
    // Zero bytes still follow the mode: "ab" keeps "12345", "wb" empties the file, and "wt"
    // creates a new empty file.
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    dir.Write("f", "12345");
    const std::string path = dir.Path("f");
    const u8 byte = 0;
    int err = kUntouched;
    ASSERT_TRUE(WriteFileData(path.c_str(), &byte, 0, "ab", &err));
    EXPECT_EQ(dir.ReadText("f"), "12345");
    ASSERT_TRUE(WriteFileData(path.c_str(), &byte, 0, "wb", &err));
    EXPECT_EQ(dir.ReadText("f"), "");
    ASSERT_TRUE(WriteFileData(dir.Path("new").c_str(), &byte, 0, "wt", &err));
    // Seeded with 99 so that a length really set to 0 is seen.
    u32 len = 99;
    ASSERT_TRUE(GetFileLen(dir.Path("new").c_str(), &len, &err));
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(err, kUntouched);
}

// The file has 3 bytes and 8 are asked for. The call fails, yet the 3 bytes it read stay in the
// buffer and the 5 dots after them are untouched.
TEST(FileData, ShortReadKeepsWhatWasRead)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    dir.Write("f", "abc");
    u8 buf[8];
    memset(buf, '.', sizeof(buf));
    int err = 0;
    EXPECT_FALSE(ReadFileData(dir.Path("f").c_str(), buf, sizeof(buf), &err));
    EXPECT_EQ(err, USER_ERR_FILE_READ);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), sizeof(buf)), "abc.....");
}

// 0x100000000 + 5 is 4294967301 bytes, one more than a u32 can hold past its top plus 5. ftruncate
// makes the file sparse, so no data is written. Where the filesystem refuses, the test is skipped.
TEST(FileData, LengthBeyond32BitsIsRefused)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.Path("sparse");
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    int rc = ftruncate(fd, 0x100000000LL + 5);
    close(fd);
    if (rc != 0) {
        GTEST_SKIP() << "no sparse files here";
    }
    u32 len = 77;
    int err = 0;
    EXPECT_FALSE(GetFileLen(path.c_str(), &len, &err));
    EXPECT_EQ(err, USER_ERR_FILE_LENGTH);
    // On refusal the length out-parameter keeps its old value of 77.
    EXPECT_EQ(len, 77u);
}

// ---- local time strings ----

std::string Strftime(const char* fmt, time_t t)
{
    // Formats t in local time, the expected text each time helper is compared against. The 64-byte
    // buffer fits every format used here.
    struct tm parts;
    localtime_r(&t, &parts);
    char buf[64];
    strftime(buf, sizeof(buf), fmt, &parts);
    return buf;
}

// The helpers read the clock themselves, so their result must equal one of the
// readings taken just before and just after.
TEST(TimeStr, MatchesTheLocalClock)
{
    struct Case {
        std::function<std::string()> get;
        const char* fmt;
        const char* shape;
    };
    // Each row gives the helper, the strftime format of its expected text, and a regex its form
    // must match. The millisecond form is cut to its first 8 characters, HH:MM:SS.
    const Case cases[] = {
        {[] { return GetDateStr(); }, "%Y-%m-%d", "[0-9]{4}-[0-9]{2}-[0-9]{2}"},
        {[] { return GetTimeStr('-'); }, "%H-%M-%S", "[0-9]{2}-[0-9]{2}-[0-9]{2}"},
        {[] { return GetTimeStr(':'); }, "%H:%M:%S", "[0-9]{2}:[0-9]{2}:[0-9]{2}"},
        {[] { return GetTimeStrMs(':').substr(0, 8); }, "%H:%M:%S", "[0-9]{2}:[0-9]{2}:[0-9]{2}"},
    };
    // time() reads a coarser clock than gettimeofday(), and the two can straddle a second
    // boundary: either clock's reading before or after the call is a fair answer.
    auto readings = [] {
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        return std::vector<time_t>{time(nullptr), tv.tv_sec};
    };
    // Two readings before and two after give four candidate seconds. The helper's text must equal
    // the formatting of one of them.
    for (const Case& c : cases) {
        std::vector<time_t> seen = readings();
        std::string got = c.get();
        std::vector<time_t> after = readings();
        seen.insert(seen.end(), after.begin(), after.end());
        EXPECT_TRUE(std::regex_match(got, std::regex(c.shape))) << got;
        bool matched = false;
        for (time_t t : seen) {
            matched = matched || got == Strftime(c.fmt, t);
        }
        EXPECT_TRUE(matched) << got;
    }
}

TEST(TimeStr, MillisecondFormHasTwelveCharactersAndItsSeparator)
{
    // Expected form: HH, sep, MM, sep, SS, sep, three digits. That is 12 characters, with the
    // separator at indexes 2, 5 and 8.
    for (char sep : {':', '-', '.'}) {
        std::string s = GetTimeStrMs(sep);
        ASSERT_EQ(s.size(), 12u) << s;
        EXPECT_EQ(s[2], sep);
        EXPECT_EQ(s[5], sep);
        EXPECT_EQ(s[8], sep);
        EXPECT_TRUE(std::regex_match(s.substr(9), std::regex("[0-9]{3}"))) << s;
    }
    // HH:MM:SS is 8 characters and YYYY-MM-DD is 10.
    EXPECT_EQ(GetTimeStr(':').size(), 8u);
    EXPECT_EQ(GetDateStr().size(), 10u);
}

// ---- host identity ----

std::vector<std::string> UpNonLoopbackIpv4()
{
    // Collects the dotted IPv4 addresses of interfaces that are up and not loopback, sorted so the
    // comparison ignores order. Entries without an address are skipped, and so is every entry when
    // getifaddrs fails.
    std::vector<std::string> ips;
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return ips;
    }
    for (struct ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        char dotted[INET_ADDRSTRLEN];
        // INET_ADDRSTRLEN fits the longest dotted IPv4 text plus its terminator.
        inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(a->ifa_addr)->sin_addr, dotted, sizeof(dotted));
        ips.push_back(dotted);
    }
    freeifaddrs(list);
    std::sort(ips.begin(), ips.end());
    return ips;
}

TEST(HostInfo, MatchesWhatTheMachineReports)
{
    // Zeroed, and gethostname is given one byte less, so the name stays terminated even when
    // truncated.
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof(name) - 1), 0);
    // The info is compared right after construction, so construction alone must fill the host name
    // and the address list.
    HostInfo info;
    EXPECT_EQ(info.host_name, name);
    std::vector<std::string> got = info.ip_list;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, UpNonLoopbackIpv4());
    for (const std::string& ip : info.ip_list) {
        EXPECT_NE(ip.compare(0, 4, "127."), 0) << ip;
    }
}

TEST(HostInfo, RefillReplacesTheList)
{
    // Stale values are planted first: GetHostInfo must replace the list, not append to it.
    HostInfo info;
    info.host_name = "stale";
    info.ip_list.assign(3, "0.0.0.0");
    GetHostInfo(&info);
    EXPECT_NE(info.host_name, "stale");
    std::vector<std::string> got = info.ip_list;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, UpNonLoopbackIpv4());
}

// Reads the interface flags with SIOCGIFFLAGS, then sets or clears only IFF_UP and writes them
// back. Returns false if either ioctl fails. The zeroed request and the IFNAMSIZ-1 copy keep the
// name terminated.
bool SetIfUp(int sock, const char* name, bool up)
{
    struct ifreq req;
    memset(&req, 0, sizeof(req));
    strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(sock, SIOCGIFFLAGS, &req) != 0) {
        return false;
    }
    req.ifr_flags = static_cast<short>(up ? (req.ifr_flags | IFF_UP) : (req.ifr_flags & ~IFF_UP));
    return ioctl(sock, SIOCSIFFLAGS, &req) == 0;
}

// Child of the isolated-network test: 0 when every check holds, 1 on a failed
// check, 2 when this host cannot give the child a network of its own.
int IsolatedNetworkChild()
{
    // A new network namespace holds only a loopback interface. Creating one needs privileges this
    // host may lack, which the child reports as 2.
    if (unshare(CLONE_NEWNET) != 0) {
        return 2;
    }
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    // Loopback is brought up so its address exists and must still be left out.
    if (sock < 0 || !SetIfUp(sock, "lo", true)) {
        return 2;
    }
    HostInfo loopback_only;
    if (!loopback_only.ip_list.empty()) {
        fprintf(stderr, "loopback listed: %s\n", loopback_only.ip_list[0].c_str());
        return 1;
    }
    // A tunnel interface with an address, first down, then up.
    int tun = open("/dev/net/tun", O_RDWR);
    if (tun < 0) {
        return 2;
    }
    struct ifreq req;
    memset(&req, 0, sizeof(req));
    // IFF_TUN with IFF_NO_PI makes a tunnel interface without the packet-info header. TUNSETIFF
    // creates it under the name zvtest0.
    req.ifr_flags = IFF_TUN | IFF_NO_PI;
    strncpy(req.ifr_name, "zvtest0", IFNAMSIZ - 1);
    if (ioctl(tun, TUNSETIFF, &req) != 0) {
        return 2;
    }
    struct ifreq addr_req;
    memset(&addr_req, 0, sizeof(addr_req));
    strncpy(addr_req.ifr_name, "zvtest0", IFNAMSIZ - 1);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    // This address is assigned to zvtest0. It must be missing while the interface is down and be
    // the only entry once it is up.
    inet_pton(AF_INET, "10.77.1.2", &addr.sin_addr);
    memcpy(&addr_req.ifr_addr, &addr, sizeof(addr));
    if (ioctl(sock, SIOCSIFADDR, &addr_req) != 0 || !SetIfUp(sock, "zvtest0", false)) {
        return 2;
    }
    HostInfo down;
    if (!down.ip_list.empty()) {
        fprintf(stderr, "down interface listed: %s\n", down.ip_list[0].c_str());
        return 1;
    }
    if (!SetIfUp(sock, "zvtest0", true)) {
        return 2;
    }
    HostInfo up;
    if (up.ip_list != std::vector<std::string>{"10.77.1.2"}) {
        fprintf(stderr, "up interface: %zu entries\n", up.ip_list.size());
        return 1;
    }
    return 0;
}

TEST(HostInfo, ListsOnlyUpInterfacesBesidesTheLoopback)
{
    // The namespace change happens in a forked child, so the test process keeps its own network.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // _exit ends the child without running the parent's exit handlers or the test framework's
        // teardown.
        _exit(IsolatedNetworkChild());
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit status 2 means the host could not isolate the child. That is a skip, not a failure.
    if (WEXITSTATUS(status) == 2) {
        GTEST_SKIP() << "no private network namespace on this host";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- StripBlank ----

struct StripCase {
    // expected is StripBlank's return value. kept is the text the buffer must begin with, and the
    // rest of the line must be zero bytes.
    std::string in;
    int expected;
    std::string kept;
};

// Short inputs are spelt out as the case name. Longer ones are named by their size instead.
void PrintTo(const StripCase& c, std::ostream* os)
{
    *os << (c.in.size() <= 16 ? SpeltOut(c.in) : std::to_string(c.in.size()) + "-byte line");
}

class Strip : public ::testing::TestWithParam<StripCase> {};

TEST_P(Strip, RemovesBlanksAndNewlinesOnly)
{
    const StripCase& c = GetParam();
    // One guard byte past the line: it must survive untouched.
    std::vector<char> buf(c.in.begin(), c.in.end());
    buf.push_back('#');
    const u32 len = static_cast<u32>(c.in.size());
    ASSERT_EQ(StripBlank(buf.data(), len), c.expected);
    // For example, " \tq \r\n" with length 6 keeps "\tq\r" and returns 3, so the buffer must be
    // "\tq\r" followed by three zero bytes. Tabs and carriage returns are kept.
    std::string expected_buf = c.kept + std::string(len - c.kept.size(), '\0');
    EXPECT_EQ(std::string(buf.data(), len), expected_buf);
    EXPECT_EQ(buf[len], '#');
}

// 3000 copies of "x " make a 6000-byte line, which must strip down to 3000 x's.
std::string LongLine()
{
    std::string s;
    for (int i = 0; i < 3000; i++) {
        s += "x ";
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(Lines, Strip,
                         ::testing::Values(StripCase{"  \n", 0, ""}, StripCase{"a b", 2, "ab"},
                                           StripCase{"1 2\n", 2, "12"}, StripCase{" \tq \r\n", 3, "\tq\r"},
                                           StripCase{"abc", 3, "abc"}, StripCase{"", 0, ""},
                                           StripCase{LongLine(), 3000, std::string(3000, 'x')}),
                         CaseName());

TEST(Strip, NullBufferIsAnError) { EXPECT_EQ(StripBlank(nullptr, 4), -1); }

// ---- HexDumpToStr ----

struct HexCase {
    u32 len;
    u32 row_width;
    u32 offset_mode;
    u32 indent;
    std::vector<std::string> rows; // expected rows; "..." stands for the rows not checked
};

// Splits the dump into rows without their '\n'. A trailing piece with no newline gets "<no line
// end>" appended, so a dump missing its final line end cannot match.
std::vector<std::string> SplitRows(const std::string& s)
{
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < s.size()) {
        size_t nl = s.find('\n', start);
        if (nl == std::string::npos) {
            rows.push_back(s.substr(start) + "<no line end>");
            break;
        }
        rows.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
    return rows;
}

void PrintTo(const HexCase& c, std::ostream* os)
{
    *os << "len " << c.len << " width " << c.row_width << " offset " << c.offset_mode << " indent " << c.indent;
}

class HexDump : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexDump, Rows)
{
    const HexCase& c = GetParam();
    // Each byte holds its own index, cut to u8, so the dumped bytes show position modulo 256.
    std::vector<u8> data(c.len);
    for (u32 i = 0; i < c.len; i++) {
        data[i] = static_cast<u8>(i);
    }
    // The prefix must survive, which shows that HexDumpToStr appends to the string rather than
    // replacing it.
    std::string out = "kept|";
    ASSERT_TRUE(HexDumpToStr(&out, data.data(), c.len, c.row_width, c.offset_mode, c.indent));
    ASSERT_EQ(out.compare(0, 5, "kept|"), 0);
    std::vector<std::string> rows = SplitRows(out.substr(5));
    auto gap = std::find(c.rows.begin(), c.rows.end(), "...");
    if (gap == c.rows.end()) {
        EXPECT_EQ(rows, c.rows);
        return;
    }
    // Head and tail rows of a long dump, plus its row count.
    size_t head = static_cast<size_t>(gap - c.rows.begin());
    size_t tail = c.rows.size() - head - 1;
    // Row length as the cases show it: a width of 8 or less, including 0, gives 8 bytes per row;
    // larger widths give 16.
    u32 per_row = c.row_width <= 8 ? 8 : 16;
    ASSERT_EQ(rows.size(), (c.len + per_row - 1) / per_row);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + head),
              std::vector<std::string>(c.rows.begin(), gap));
    EXPECT_EQ(std::vector<std::string>(rows.end() - tail, rows.end()), std::vector<std::string>(gap + 1, c.rows.end()));
}

// As the expected rows show, mode 0 prints no offset column. Indent puts that many spaces before
// each row, and every byte is followed by one space. Mode 1 prints four offset digits up to 0xFFF0
// and eight for 0x1000001 bytes, while mode 2 prints six.
INSTANTIATE_TEST_SUITE_P(
    Shapes, HexDump,
    ::testing::Values(
        HexCase{20, 16, 1, 2,
                {"  0000h : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ", "  0010h : 10 11 12 13 "}},
        HexCase{16, 16, 8, 0, {"0000h : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "}},
        HexCase{10, 8, 0, 0, {"00 01 02 03 04 05 06 07 ", "08 09 "}},
        HexCase{9, 0, 0, 3, {"   00 01 02 03 04 05 06 07 ", "   08 "}},
        HexCase{3, 9, 1, 0, {"0000h : 00 01 02 "}},
        HexCase{0xFFFF, 16, 1, 0, {"0000h : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ", "...",
                                   "FFF0h : F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE "}},
        HexCase{0x10000, 8, 2, 1, {" 000000h : 00 01 02 03 04 05 06 07 ", "...", " 00FFF8h : F8 F9 FA FB FC FD FE FF "}},
        HexCase{0x1000001, 16, 1, 0, {"00000000h : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ", "...",
                                      "01000000h : 00 "}}),
    CaseName());

// Null data, zero length, offset mode 9 and a null output string are each refused. The output
// string keeps its old text in every case.
TEST(HexDump, RefusesBadArgumentsAndLeavesTheOutput)
{
    const u8 data[4] = {1, 2, 3, 4};
    std::string out = "before";
    EXPECT_FALSE(HexDumpToStr(&out, nullptr, 4, 16, 1, 0));
    EXPECT_FALSE(HexDumpToStr(&out, data, 0, 16, 1, 0));
    EXPECT_FALSE(HexDumpToStr(&out, data, 4, 16, 9, 0));
    EXPECT_FALSE(HexDumpToStr(nullptr, data, 4, 16, 1, 0));
    EXPECT_EQ(out, "before");
}

} // namespace

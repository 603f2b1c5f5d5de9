/*
 * Support for the end-to-end tests: reading test data, building LOG SENSE CDBs, and the E2eTest
 * fixture that runs the program under the emulation library. SetUp gives each test a fresh
 * temporary directory. The test then sets env_, limits or a mount-namespace wrapper, plants files
 * with WriteFile or UseDrives, and calls Run. Run forks the binary inside that directory, feeds it
 * input, and collects its output and how it ended. Files the run left are read back relative to
 * the directory, and TearDown detaches any tmpfs mounts before deleting the whole directory.
 */
#include "e2e_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

extern char** environ;

std::string TestData(const std::string& rel) { return std::string(ZV_TEST_DATA_DIR) + "/" + rel; }

std::string TestDataFile(const std::string& rel)
{
    std::ifstream f(TestData(rel), std::ios::binary);
    EXPECT_TRUE(f.good()) << rel;
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Joins the lines of a data file into one "data" line of an emulator config and drops each '#'
// comment, so "01 02 # x\n03\n" gives "  data 01 02  03\n".
std::string DataLine(const std::string& rel)
{
    std::istringstream lines(TestDataFile(rel));
    std::string hex;
    for (std::string line; std::getline(lines, line);) {
        hex += " " + line.substr(0, line.find('#'));
    }
    return "  data" + hex + "\n";
}

// Builds a LOG SENSE(10) CDB. byte2 carries the page control and page code, and the allocation
// length goes big-endian into bytes 7 and 8, so 0x1234 gives 12 34; bits above the low 16 are
// dropped.
zvemu::Bytes LogSense(std::uint8_t byte2, unsigned alloc)
{
    zvemu::Bytes cdb = zvemu::Hex("4D 00 00 00 00 00 00 00 00 00");
    cdb[2] = byte2;
    cdb[7] = static_cast<std::uint8_t>(alloc >> 8);
    cdb[8] = static_cast<std::uint8_t>(alloc);
    return cdb;
}

void E2eTest::SetUp()
{
    // mkdtemp replaces the six X's and creates the directory. When it fails, the ASSERT leaves
    // dir_ empty, so TearDown removes nothing.
    char tmpl[] = "/tmp/zv_e2e_XXXXXX";
    char* d = mkdtemp(tmpl);
    ASSERT_NE(d, nullptr);
    dir_ = d;
}

void E2eTest::TearDown()
{
    // Mounts are detached first, because a tmpfs still mounted on a directory would keep rm from
    // removing that directory.
    for (const std::string& m : mounts_) {
        umount2(m.c_str(), MNT_DETACH);
    }
    if (!dir_.empty()) {
        std::string cmd = "rm -rf '" + dir_ + "'";
        int rc = system(cmd.c_str());
        (void)rc;
    }
}

bool E2eTest::InMountNamespace(const std::string& setup, const std::string& arg0)
{
    std::string unshare;
    // When unshare is not found, or the setup fails in a probe namespace, the wrapper stays unset
    // and false tells the caller the run cannot be isolated.
    for (const char* path : {"/usr/bin/unshare", "/bin/unshare"}) {
        if (access(path, X_OK) == 0) {
            unshare = path;
            break;
        }
    }
    const std::string probe = unshare + " -m sh -c '" + setup + "' '" + arg0 + "' 2>/dev/null";
    if (unshare.empty() || system(probe.c_str()) != 0) {
        return false;
    }
    // Every later Run goes through this wrapper. sh takes arg0 as $0 and the binary with its
    // arguments as $@, so the binary runs only after the setup succeeded, in its own mount
    // namespace.
    wrap_ = {unshare, "-m", "sh", "-c", setup + " && exec \"$@\"", arg0};
    return true;
}

bool E2eTest::MountTmpfs(const std::string& rel, const std::string& size)
{
    // An existing directory makes mkdir fail, so each mount point is used once. The path is
    // recorded only after a successful mount, so TearDown detaches just those.
    if (mkdir(Path(rel).c_str(), 0755) != 0 ||
        mount("zvtest", Path(rel).c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
        return false;
    }
    mounts_.push_back(Path(rel));
    return true;
}

void E2eTest::FillFileSystem(const std::string& rel) const
{
    const int fd = open(Path(rel + "/fill").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string block(4096, 'F');
    size_t n = block.size();
    // Full blocks are written until ENOSPC, then the request is halved down to one byte, so no
    // byte is left free. A successful write restores full blocks, a zero write or any other error
    // stops the loop, and a failed open writes nothing.
    while (fd >= 0 && n > 0) {
        const ssize_t k = write(fd, block.data(), n);
        // A short write is the last room; ENOSPC comes with the next one.
        n = k > 0 ? block.size() : (k < 0 && errno == ENOSPC && n > 1 ? n / 2 : 0);
    }
    if (fd >= 0) {
        close(fd);
    }
}

bool E2eTest::Exists(const std::string& rel) const
{
    struct stat st;
    return stat(Path(rel).c_str(), &st) == 0;
}

bool E2eTest::IsDir(const std::string& rel) const
{
    struct stat st;
    return stat(Path(rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string E2eTest::ReadFile(const std::string& rel) const
{
    // A FIFO left where a file was expected (a run that ended before it removed what a test
    // planted) would wait for a writer for ever: the test fails instead.
    struct stat st;
    if (stat(Path(rel).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        ADD_FAILURE() << rel << " is no regular file";
        return std::string();
    }
    // A missing file reads as an empty string.
    std::ifstream f(Path(rel), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void E2eTest::WriteFile(const std::string& rel, const std::string& data) const
{
    // Any earlier content is truncated; a failed open or write is not reported.
    std::ofstream f(Path(rel), std::ios::binary);
    f << data;
}

void E2eTest::UseDrives(const std::vector<std::string>& fixtures, const std::string& override_text)
{
    std::string config;
    for (const std::string& f : fixtures) {
        // ZV_EMU_CONFIG is the fixture paths joined by ':' in the order given, with the override
        // file last.
        config += (config.empty() ? "" : ":") + TestData(f);
    }
    if (!override_text.empty()) {
        WriteFile("override.txt", override_text);
        config += ":" + Path("override.txt");
    }
    env_["ZV_EMU_CONFIG"] = config;
}

std::vector<std::string> DirEntries(const std::string& dir)
{
    std::vector<std::string> found;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return found;
    }
    while (struct dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
            found.push_back(name);
        }
    }
    closedir(d);
    // The list is sorted so comparisons do not depend on readdir order, and a directory that
    // cannot be opened yields an empty list.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> E2eTest::FilesStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& name : DirEntries(dir_)) {
        // rfind from position 0 can only match at the start, so this is a prefix test.
        if (name.rfind(prefix, 0) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

std::vector<zvemu::Bytes> E2eTest::SentCdbs(const std::string& node, size_t skip) const
{
    std::vector<zvemu::TraceEntry> sent = zvemu::Only(zvemu::ParseTrace(ReadFile("trace.txt")), "sgio", node);
    std::vector<zvemu::Bytes> cdbs;
    // skip drops the first commands sent to node, such as those of the drive's classification; a
    // skip past the count gives an empty list.
    for (size_t i = skip; i < sent.size(); i++) {
        cdbs.push_back(sent[i].cdb);
    }
    return cdbs;
}

namespace {

// deadline_ms: when above 0, the process group pid is killed once the pipes are still open
// that many milliseconds from now.
void ReadAll(int fd_out, int fd_err, const std::string& input, int fd_in, RunResult* r, pid_t pid, long deadline_ms)
{
    // Copies the run's stdout and stderr into r until both reach end of file, while writing input
    // into fd_in whenever it can take more. End of file comes only after every process holding the
    // write ends has exited, which is why the deadline kills the whole group.
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool killed = false;
    size_t written = 0;
    // With no input, stdin is closed at once so the program reads end of file instead of waiting.
    if (input.empty()) {
        close(fd_in);
        fd_in = -1;
    }
    char buf[65536];
    while (fd_out >= 0 || fd_err >= 0) {
        struct pollfd p[3];
        int n = 0;
        int io = -1, ie = -1, ii = -1;
        if (fd_out >= 0) { p[n] = {fd_out, POLLIN, 0}; io = n++; }
        if (fd_err >= 0) { p[n] = {fd_err, POLLIN, 0}; ie = n++; }
        if (fd_in >= 0) { p[n] = {fd_in, POLLOUT, 0}; ii = n++; }
        // Without a deadline, or once the kill was sent, a minute with nothing ready ends the
        // loop.
        int wait_ms = 60000;
        if (deadline_ms > 0 && !killed) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            wait_ms = spent >= deadline_ms ? 0 : static_cast<int>(deadline_ms - spent);
        }
        int ready = poll(p, n, wait_ms);
        if (ready == 0 && deadline_ms > 0 && !killed) {
            // Something the run started still holds the pipes: end it all.
            kill(-pid, SIGKILL);
            killed = true;
            continue;
        }
        if (ready <= 0) {
            break;
        }
        if (io >= 0 && p[io].revents) {
            ssize_t k = read(fd_out, buf, sizeof(buf));
            if (k <= 0) { close(fd_out); fd_out = -1; } else { r->out.append(buf, k); }
        }
        if (ie >= 0 && p[ie].revents) {
            ssize_t k = read(fd_err, buf, sizeof(buf));
            if (k <= 0) { close(fd_err); fd_err = -1; } else { r->err.append(buf, k); }
        }
        if (ii >= 0 && p[ii].revents) {
            // A write that fails closes fd_in, and so does one that completes the input, giving
            // the program end of file. A write fails with EPIPE once the program closed its stdin,
            // since SIGPIPE is ignored, and is treated as failed when poll reports only an error
            // or hang-up.
            ssize_t k = (p[ii].revents & POLLOUT) ? write(fd_in, input.data() + written, input.size() - written) : -1;
            if (k > 0) { written += k; }
            if (k <= 0 || written == input.size()) { close(fd_in); fd_in = -1; }
        }
    }
    if (fd_in >= 0) {
        close(fd_in);
    }
}

} // namespace

RunResult E2eTest::Run(const std::vector<std::string>& args, const std::string& input)
{
    RunResult r;
    int pin[2], pout[2], perr[2];
    if (pipe(pin) != 0 || pipe(pout) != 0 || pipe(perr) != 0) {
        ADD_FAILURE() << "pipe failed";
        return r;
    }
    int master = -1;
    std::string typed = input;
    if (on_terminal_) {
        int slave = -1;
        struct termios mode;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || tcgetattr(slave, &mode) != 0) {
            ADD_FAILURE() << "openpty failed";
            return r;
        }
        // Echo is off, so the typed input is not written back through the terminal.
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(slave, TCSANOW, &mode);
        // The terminal stands where the pipe's ends were; the master stays open until the run
        // ends, so nothing typed is lost to a hang-up.
        dup2(slave, pin[0]);
        dup2(master, pin[1]);
        close(slave);
        // On a terminal, closing the writer does not end input. The end-of-file character typed
        // after the input gives the program the end of file that closing the pipe gives otherwise.
        typed += static_cast<char>(mode.c_cc[VEOF]);
    }
    std::vector<std::string> envs;
    // Inherited LD_PRELOAD, ZV_EMU_* and ASAN_OPTIONS are dropped, so only this test's settings
    // reach the run.
    for (char** e = environ; *e != nullptr; e++) {
        if (strncmp(*e, "LD_PRELOAD=", 11) != 0 && strncmp(*e, "ZV_EMU_", 7) != 0 &&
            strncmp(*e, "ASAN_OPTIONS=", 13) != 0) {
            envs.push_back(*e);
        }
    }
    // The emulation library comes first in LD_PRELOAD, with the test's extra libraries after it.
    // ASan's link-order check is off because a preloaded library precedes its runtime, and leak
    // reports are off.
    std::string preload = ZV_EMU_LIB;
    for (const std::string& lib : preload_) {
        preload += ":" + lib;
    }
    envs.push_back("LD_PRELOAD=" + preload);
    envs.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0:halt_on_error=1");
    for (const auto& kv : env_) {
        envs.push_back(kv.first + "=" + kv.second);
    }
    std::vector<char*> envp;
    for (auto& s : envs) {
        envp.push_back(&s[0]);
    }
    envp.push_back(nullptr);
    std::vector<std::string> argstore = wrap_;
    // When run directly, argv[0] is "zembrovant". Under the wrapper this slot holds the binary's
    // path, which exec "$@" runs.
    argstore.push_back(wrap_.empty() ? "zembrovant" : ZV_BINARY);
    argstore.insert(argstore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argstore) {
        argv.push_back(&s[0]);
    }
    argv.push_back(nullptr);

    // Ignored in the test process, so a write to a run that closed its stdin fails with EPIPE
    // instead of killing the test.
    signal(SIGPIPE, SIG_IGN);
    // With stdout going to a file, or a missing reader wanted, the read end is not kept, and
    // ReadAll then reads stderr alone.
    if (stdout_reader_gone_ || !stdout_file_.empty()) {
        // No one reads the pipe: its read end is gone before the run starts.
        close(pout[0]);
        pout[0] = -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // The pipe and terminal ends become descriptors 0 to 2, and every original is closed, so
        // the parent sees end of file once the run and its children exit.
        dup2(pin[0], 0);
        dup2(pout[1], 1);
        dup2(perr[1], 2);
        if (!stdout_file_.empty()) {
            const int out = open(stdout_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Failing to redirect stdout ends the child with status 127, as a failed chdir or
            // execve does.
            if (out < 0 || dup2(out, 1) < 0) {
                _exit(127);
            }
            close(out);
        }
        close(pin[0]); close(pin[1]); close(pout[1]); close(perr[0]); close(perr[1]);
        if (pout[0] >= 0) {
            close(pout[0]);
        }
        if (master >= 0) {
            close(master);
        }
        // The run works inside the test directory, so relative files such as the command log land
        // where ReadFile looks.
        if (chdir(dir_.c_str()) != 0) {
            _exit(127);
        }
        // Its own process group, so that everything it starts can be ended with it.
        setpgid(0, 0);
        // An ignored signal and the signal mask survive execve: the run starts as from a plain
        // shell whatever the test runner was started with (a wrapper that set INT or TERM aside,
        // PIPE ignored above), and takes only the ignores that the test asks for.
        for (int sig = 1; sig < NSIG; sig++) {
            if (sig != SIGKILL && sig != SIGSTOP) {
                signal(sig, SIG_DFL);
            }
        }
        for (int sig : ignored_signals_) {
            signal(sig, SIG_IGN);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Only the soft limit changes; writes that would pass it fail, which the tests use as a
        // full disk.
        if (file_size_limit_ >= 0) {
            struct rlimit lim;
            getrlimit(RLIMIT_FSIZE, &lim);
            lim.rlim_cur = static_cast<rlim_t>(file_size_limit_);
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        if (open_file_limit_ >= 0) {
            // Only the standard descriptors, as from a shell that closed the others.
            for (int fd = 3; fd < 65536; fd++) {
                close(fd);
            }
            struct rlimit lim;
            // Both soft and hard limits are set, so the run cannot raise its own limit again.
            lim.rlim_cur = static_cast<rlim_t>(open_file_limit_);
            lim.rlim_max = static_cast<rlim_t>(open_file_limit_);
            setrlimit(RLIMIT_NOFILE, &lim);
        }
        // A pending alarm survives execve.
        if (time_limit_ > 0) {
            alarm(time_limit_);
        }
        execve(wrap_.empty() ? ZV_BINARY : wrap_[0].c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent closes the child's ends; otherwise the outputs would never reach end of file.
    close(pin[0]);
    close(pout[1]);
    close(perr[1]);
    // ReadAll's deadline is two seconds past the alarm. It ends whatever still holds the pipes
    // after the alarm should have ended the run.
    ReadAll(pout[0], perr[0], typed, pin[1], &r, pid, time_limit_ > 0 ? time_limit_ * 1000L + 2000 : 0);
    int st = 0;
    // The wait comes after the pipes close. Only one of status and signal is filled, from how the
    // process ended.
    waitpid(pid, &st, 0);
    if (master >= 0) {
        close(master);
    }
    if (WIFEXITED(st)) {
        r.status = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        r.signal = WTERMSIG(st);
    }
    return r;
}

#include "log_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "front_state.h"
#include "safe_names.h"

const char kLogDirName[] = "SSDlog";
const char* const kCmdRespLogName = "cmd_resp_log.txt";

namespace {
int log_dir_fd = -1;
} // namespace

void SetLogDirFd(int fd)
{
    log_dir_fd = fd;
    LookUpUnderHeldDir(kLogDirName, fd);
}

void CloseLogDir()
{
    if (log_dir_fd >= 0) {
        close(log_dir_fd);
    }
    SetLogDirFd(-1);
}

bool UseLogDir() { return log_dir_fd >= 0; }

namespace {

// Removes what the program left in "SSDlog" for itself, through the descriptor of it: its
// log, so that every run's log starts empty (whatever stands there, never followed), and the
// temporary files of saves that never finished. Everything else in there is an earlier result
// and stays.
void ClearOwnLogFiles(int dir)
{
    RemoveLeftoversAt(dir, kCmdRespLogName);
    RemoveNameAt(dir, kCmdRespLogName);
}

// No run's log is anything but a regular file of one name: a directory at the log's name that
// could not be removed, or anything else that was not (another run holding "SSDlog"), a link,
// FIFO, device or a second name of a file elsewhere, is moved aside, never followed or written,
// so that the log is made all the same.
void FreeLogName(int dir)
{
    struct stat st;
    if (fstatat(dir, kCmdRespLogName, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        (S_ISREG(st.st_mode) && st.st_nlink == 1)) {
        return;
    }
    const std::string aside = MoveAsideAt(dir, kCmdRespLogName);
    // A run that started beside this one may have put its log there between the look and the
    // move: that one goes back.
    if (!aside.empty() && fstatat(dir, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_nlink == 1 && RenameNoReplaceAt(dir, aside.c_str(), kCmdRespLogName)) {
        return;
    }
    if (!aside.empty()) {
        fflush(stdout);
        fprintf(stderr, "    '%s/%s' cannot be removed: moved aside to '%s/%s'\n", kLogDirName, kCmdRespLogName,
                kLogDirName, aside.c_str());
    }
}

int OpenLogDir() { return open(kLogDirName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

bool IsLogDir(int fd)
{
    struct stat mine;
    struct stat named;
    return fstat(fd, &mine) == 0 && lstat(kLogDirName, &named) == 0 && S_ISDIR(named.st_mode) &&
           mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

// The shared hold, waited for a moment only: anyone may open the directory and hold it
// alone for ever. A tidying run holds it for a few milliseconds.
const int kLockTries = 100;
const long kLockPauseNs = 10 * 1000 * 1000;

bool LockShared(int fd)
{
    for (int i = 0; i < kLockTries; i++) {
        if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        struct timespec pause = {0, kLockPauseNs};
        nanosleep(&pause, nullptr);
    }
    return false;
}

} // namespace

bool PrepareLogDir(int argc, char** argv)
{
    // A run with a command writes into "SSDlog"; any other run tidies it up and works without it.
    const bool in_use = argc > 2 && strcmp(argv[2], "multilog") != 0;
    CloseLogDir();
    struct stat st;
    if (lstat(kLogDirName, &st) == 0 && S_ISLNK(st.st_mode)) {
        // Never followed: the directory it points at is not this one.
        unlink(kLogDirName);
    }
    // A run that writes into the directory holds it shared until it ends. Only a run that holds
    // it alone tidies it: a collection still running there keeps its log, and its temporary
    // file, which has no name yet, keeps the directory it is to be named in.
    int fd = OpenLogDir();
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ClearOwnLogFiles(fd);
        if (!in_use && IsLogDir(fd)) {
            // Only a directory that nothing else is left in goes.
            rmdir(kLogDirName);
        }
    }
    if (!in_use) {
        if (fd >= 0) {
            close(fd);
        }
        return true;
    }
    // A run tidying up may remove a directory made while it held it: made again then.
    for (int tries = 0; tries < 3; tries++) {
        if (fd < 0) {
            if (mkdir(kLogDirName, 0775) != 0 &&
                !(errno == EEXIST && lstat(kLogDirName, &st) == 0 && S_ISDIR(st.st_mode))) {
                printf("%scannot create directory 'SSDlog'\n", msg_indent);
                return false;
            }
            fd = OpenLogDir();
            if (fd < 0) {
                // Not to be opened: the run writes without it.
                return true;
            }
        }
        // Without the hold (someone keeps it alone) the run goes on all the same: another
        // run's tidy may then take its log, never its saves, which hold their files.
        LockShared(fd);
        if (IsLogDir(fd)) {
            SetLogDirFd(fd);
            FreeLogName(fd);
            return true;
        }
        close(fd);
        fd = -1;
    }
    return true;
}


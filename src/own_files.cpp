#include "own_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The handler of the end signals reads the list as it stands, so a changed list is put in
// place whole and the old one dropped afterwards.
std::atomic<const std::vector<OwnFile>*> own_files{nullptr};
static_assert(ATOMIC_POINTER_LOCK_FREE == 2, "the signal handler reads the list without a lock");
u64 next_own_seq = 0;

void PublishOwnFiles(const std::vector<OwnFile>* next) { delete own_files.exchange(next); }

// Async-signal-safe: only fstatat and unlinkat, through the directory the file was made in.
bool RemoveIfStill(const OwnFile& f)
{
    struct stat st;
    return fstatat(f.dir->fd, f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && IsFile(st, f.id) &&
           unlinkat(f.dir->fd, f.name.c_str(), 0) == 0;
}

// The signals that end a run and, while a scope stands, remove its files first: an operator's
// ^C or ^\, a kill, the hangup of a terminal or a session that went away, and a write to an
// output whose reader went away.
const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
const size_t kEndSignalCount = sizeof(kEndSignals) / sizeof(kEndSignals[0]);
struct sigaction saved_actions[kEndSignalCount];
int own_file_scopes = 0;

// Async-signal-safe: RemoveIfStill, sigaction, sigprocmask and raise.
void RemoveOwnFilesAndEnd(int sig)
{
    const int saved = errno;
    const std::vector<OwnFile>* files = own_files.load();
    if (files != nullptr) {
        for (size_t i = files->size(); i-- > 0;) {
            RemoveIfStill((*files)[i]);
        }
    }
    struct sigaction dfl;
    memset(&dfl, 0, sizeof(dfl));
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    errno = saved;
}

// On, the end signals remove this run's files before they end it; off puts the earlier actions
// back.
void TakeEndSignals(bool on)
{
    for (size_t i = 0; i < kEndSignalCount; i++) {
        if (!on) {
            sigaction(kEndSignals[i], &saved_actions[i], nullptr);
            continue;
        }
        sigaction(kEndSignals[i], nullptr, &saved_actions[i]);
        // A signal the run was started to ignore stays ignored.
        if (saved_actions[i].sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction sa;
        memset(&sa, 0, sizeof(sa));
        sa.sa_handler = RemoveOwnFilesAndEnd;
        sigemptyset(&sa.sa_mask);
        for (int s : kEndSignals) {
            sigaddset(&sa.sa_mask, s);
        }
        sigaction(kEndSignals[i], &sa, nullptr);
    }
}

} // namespace

bool SameId(const FileId& a, const FileId& b) { return a.dev == b.dev && a.ino == b.ino; }

bool IsFile(const struct stat& st, const FileId& id)
{
    return S_ISREG(st.st_mode) && st.st_dev == id.dev && st.st_ino == id.ino;
}

FileId IdOf(int fd)
{
    struct stat st;
    FileId id;
    if (fstat(fd, &st) == 0) {
        id.dev = st.st_dev;
        id.ino = st.st_ino;
    }
    return id;
}

FdRef::~FdRef()
{
    if (fd >= 0) {
        close(fd);
    }
}

HeldFd HoldDir(int dir)
{
    const int held = dir == AT_FDCWD ? AT_FDCWD : fcntl(dir, F_DUPFD_CLOEXEC, 0);
    return held == -1 ? nullptr : std::make_shared<const FdRef>(held);
}

void TrackOwnFile(const HeldFd& dir, const char* name, const std::string& path, const FileId& id,
                  const HeldFd& lock)
{
    const std::vector<OwnFile>* now = own_files.load();
    auto* next = now != nullptr ? new std::vector<OwnFile>(*now) : new std::vector<OwnFile>();
    next->push_back({next_own_seq++, dir, name, path, id, lock});
    PublishOwnFiles(next);
}

void UntrackOwnFiles(const OwnFilePick& drop)
{
    const std::vector<OwnFile>* now = own_files.load();
    if (now == nullptr) {
        return;
    }
    auto* next = new std::vector<OwnFile>();
    for (const OwnFile& f : *now) {
        if (!drop(f)) {
            next->push_back(f);
        }
    }
    PublishOwnFiles(next);
}

bool RemoveOwnFiles(const OwnFilePick& pick)
{
    const std::vector<OwnFile>* now = own_files.load();
    bool removed = false;
    if (now != nullptr) {
        std::vector<FileId> order;
        for (const OwnFile& f : *now) {
            if (pick(f) && std::none_of(order.begin(), order.end(), [&](const FileId& id) { return SameId(id, f.id); })) {
                order.push_back(f.id);
            }
        }
        for (const FileId& id : order) {
            for (size_t i = now->size(); i-- > 0;) {
                const OwnFile& f = (*now)[i];
                if (SameId(f.id, id) && pick(f)) {
                    removed = RemoveIfStill(f) || removed;
                }
            }
        }
    }
    UntrackOwnFiles(pick);
    return removed;
}

bool RemoveOwnFile(const char* path, const FileId& id)
{
    if (path == nullptr) {
        return false;
    }
    return RemoveOwnFiles([&](const OwnFile& f) { return f.path == path && SameId(f.id, id); });
}

EndSignalsHeld::EndSignalsHeld()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndSignals) {
        sigaddset(&set, s);
    }
    sigprocmask(SIG_BLOCK, &set, &saved_);
}

EndSignalsHeld::~EndSignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

OwnFilesScope::OwnFilesScope() : first_(next_own_seq)
{
    if (own_file_scopes++ == 0) {
        TakeEndSignals(true);
    }
}

OwnFilesScope::~OwnFilesScope()
{
    RemoveOwnFiles([this](const OwnFile& f) { return f.seq >= first_; });
    if (--own_file_scopes == 0) {
        TakeEndSignals(false);
    }
}

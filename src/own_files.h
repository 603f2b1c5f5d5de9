// The files this run made new, and the signals that end a run without leaving them behind.
//
// Each such file is known from the moment it is made until it is removed: the directory it
// was made in (held by a descriptor), its name there, the name as said and which file it is.
// Its removal goes through that directory, never by the name again, and only while the name
// still stands for that file. The safe-name layer records what it makes here; the workflows
// that make files open an OwnFilesScope around their work.
#ifndef ZV_OWN_FILES_H
#define ZV_OWN_FILES_H

#include "common.h"

#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

// Which file a made file is, to tell it apart later from whatever took its name.
struct FileId {
    u64 dev = 0;
    u64 ino = 0;
};
bool SameId(const FileId& a, const FileId& b);
// True when st is the regular file id names.
bool IsFile(const struct stat& st, const FileId& id);
// The file behind fd (zeros when it cannot be looked at).
FileId IdOf(int fd);

// A descriptor closed once nothing refers to it any more (AT_FDCWD, the working directory,
// which the run never leaves, is never closed).
struct FdRef {
    int fd;
    explicit FdRef(int held) : fd(held) {}
    ~FdRef();
    FdRef(const FdRef&) = delete;
    FdRef& operator=(const FdRef&) = delete;
};
using HeldFd = std::shared_ptr<const FdRef>;

// The directory a file is made in, held for as long as a record names it; null when it cannot
// be held.
HeldFd HoldDir(int dir);

// A file this run made new: the directory it was made in, its name there, the name as said,
// which file it is, and, for a file it keeps locked while it is the run's, a descriptor of it.
struct OwnFile {
    u64 seq;
    HeldFd dir;
    std::string name;
    std::string path;
    FileId id;
    HeldFd lock;
};
using OwnFilePick = std::function<bool(const OwnFile&)>;

// Known from before the name is given, so that no moment has the file unknown to a signal
// (make and record it inside an EndSignalsHeld).
void TrackOwnFile(const HeldFd& dir, const char* name, const std::string& path, const FileId& id,
                  const HeldFd& lock = nullptr);
// Forgets the records that drop picks (a descriptor no record names any more is let go).
void UntrackOwnFiles(const OwnFilePick& drop);
// Removes the files that pick names, the first made first, and forgets them. Of one file the
// last name given goes first, so that a file held under a second name loses its own name
// before that one.
bool RemoveOwnFiles(const OwnFilePick& pick);
// Removes the file this run made under path (as said when it was made) while its name, in the
// directory it was made in, still stands for the file id names; false when it does not (then
// left), or when this run made no such file.
bool RemoveOwnFile(const char* path, const FileId& id);

// Holds the end signals back from a file's making to its record, so that no moment has a file
// with a name that the run does not know it made.
class EndSignalsHeld {
public:
    EndSignalsHeld();
    ~EndSignalsHeld();
    EndSignalsHeld(const EndSignalsHeld&) = delete;
    EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

private:
    sigset_t saved_;
};

// While one stands, INT, TERM, HUP, QUIT and PIPE remove every file this run made and still knows
// (those still standing under their names) before they end the run as they would have; a
// signal the run was started to ignore stays ignored. When it ends, the files made while it
// stood are removed, the first made first (as RemoveOwnFile does), and the earlier actions come
// back. So no return from a scope, and none of those signals, leaves a file it made behind.
class OwnFilesScope {
public:
    OwnFilesScope();
    ~OwnFilesScope();
    OwnFilesScope(const OwnFilesScope&) = delete;
    OwnFilesScope& operator=(const OwnFilesScope&) = delete;

private:
    u64 first_;  // the first file made in the scope
};

#endif

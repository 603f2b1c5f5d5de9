// Names the program reads, writes, makes or removes while someone else may act on the same
// directory (this runs as root): a name is never followed, written through or replaced
// unless it stands for what the program takes it for, and a file appears under its name only
// whole. What it makes new is recorded with the run's own files (own_files.h), so that it goes
// again at the end of a scope or on a signal that ends the run.
//
// Every helper here that makes, opens to write, renames or removes a name looks a name under
// the directory this run holds (LookUpUnderHeldDir) up inside that directory, never again
// through the directory's name.
#ifndef ZV_SAFE_NAMES_H
#define ZV_SAFE_NAMES_H

#include "common.h"
#include "own_files.h"

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>

// ---------------------------------------------------------------- the held directory

// A directory the run holds open (the log directory): from this call on, a name
// "<dir_name>/<rest>" is taken as <rest> inside fd, never again through dir_name, which may
// stand for a link by now. fd -1 lets it go. The caller keeps the descriptor open meanwhile.
void LookUpUnderHeldDir(const char* dir_name, int fd);

// ---------------------------------------------------------------- reading

// Opens path for reading only when it is a regular file: a FIFO would block the open, and a
// device may never end or act on being opened. The name is looked at first, opened without
// blocking and looked at again through the descriptor, which is then made blocking. -1 (null)
// for anything else, or when it cannot be opened.
int OpenRegularFile(const char* path);
FILE* OpenRegularFileStream(const char* path);

// Reads the file behind fd from its start to its end, handing take each piece as it comes (the
// file position is left alone); false on a read error or as soon as take returns false.
bool ReadChunks(int fd, const std::function<bool(const u8*, size_t)>& take);

// True when the descriptor is the regular file that path names right now.
bool IsSameFile(int fd, const char* path);

// ---------------------------------------------------------------- writing in place

// A name the program writes must be absent or a regular file: a link, FIFO, device, socket or
// directory under it is never followed, opened or replaced. Such a name is refused: said on
// standard error, user error 23.
bool IsWritableName(const char* path, int* user_err);

// Opens a regular file to write in place ("+" to read it too), "a..." at its end or "w..." emptied: never through
// a link, never blocking on what is no regular file, never into a file that has other hard
// links (said on standard error), and emptied only once known to be one.
// Null (user error 23) when it cannot be opened or is refused.
FILE* OpenRegularFileToWrite(const char* path, const char* mode, int* user_err);

// Makes path a new, empty regular file (an old regular file of that name goes first) and
// returns its descriptor, or -1 (user error 23) when it cannot be made or the name is refused.
int CreateFreshFile(const char* path, int* user_err);

// Removes path when it is a regular file (a link or anything else under it stays).
bool RemoveRegularFile(const char* path);

// ---------------------------------------------------------------- whole files

// An output file that appears under its name only whole. Everything is written to a
// temporary file in the same directory, held open from Open to Commit, which has no name at
// all where the file system allows (O_TMPFILE), else a fresh one that no one else can have
// made (O_EXCL); it is made readable by its owner alone. Commit gives it the final file's
// owner and mode and syncs it before it has a name, then puts it over the final name in one
// rename (an exchange with the earlier file where the file system has it), and checks that the
// name is the file written; until then, and after any failure, the final name keeps what it had
// (the earlier file is exchanged back when the temporary name was swapped for something else)
// and the temporary file is gone. A run killed before the
// rename leaves at most a temporary file (IsOutputTempName) no wider than the final file.
class OutputFile {
public:
    OutputFile() {}
    ~OutputFile() { Discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // mode is "wb" or "wt"; the stream can be read back as well. False (user error 23) when
    // path is refused or its directory takes no file. like, when given, names the file whose
    // owner and mode the file gets while that one stands (a regular file), before path's own.
    bool Open(const char* path, const char* mode, int* user_err, const char* like = nullptr);
    FILE* Stream() const { return stream; }
    // False (user error 25, or 23 when the final name became something else) after a failed
    // write, sync, close or rename: then nothing was put in place; 23 also when after the rename
    // the name, in its directory or as said, is not the file written. After a failure errno
    // says why (0 when no call of the system failed, for a name found to stand for something
    // else). Without over_earlier, a file already under the name stays and the save fails
    // (EEXIST).
    bool Commit(int* user_err, bool over_earlier = true);
    // Drops what was written; the final name is not touched.
    void Discard();

private:
    bool NameTemp(int fd, mode_t mode, int* named_fd);
    bool PutInPlace(int named, int* code);
    void FinalMode(int fd, mode_t mode);

    std::string path;  // as said
    std::string like;  // empty: the file takes path's own owner and mode
    int dir = -1;      // the directory the name is in, held from Open on
    std::string name;  // the last component
    std::string temp;  // in dir; empty while the temporary file has no name
    FILE* stream = nullptr;
    bool owner_set = false;
    uid_t owner_uid = 0;
    gid_t owner_gid = 0;
};

// The names OutputFile gives its temporary files (".zvtmp-" and six letters or digits, as the
// program draws them; no other name); only those of a run that ended before its rename remain.
bool IsOutputTempName(const char* name);
// Removes such a file unless a running save still holds it; false when it stays.
bool RemoveStaleOutputTemp(const char* path);
bool RemoveStaleOutputTempAt(int dir, const char* name);
// How many such files one tidy of a directory opens at most.
extern const int kStaleTempOpens;
// Removes those files in the directory dir (AT_FDCWD: the working directory) that no running
// save holds: only regular files are taken, told by their type without opening them, and of
// them at most kStaleTempOpens, picked at random, so that however many are planted a call costs
// about what reading the directory costs; the others wait for later calls.
void RemoveStaleOutputTemps(int dir);

// ---------------------------------------------------------------- files this run made new

// Files that must be new: a name that already stands for anything, the operator's own file
// included, is refused and left as it is (said on standard error, with how to go on), never
// overwritten. *id, when given, tells the file apart later.
//
// Each file made here is one of the run's own files (own_files.h) from the moment it is made
// until it is removed.
// Makes the file with data, synced, under a temporary name or none first, so that the name
// only ever stands for the whole file; after a failure (user error 23 or 25) no file of its
// making remains. The file is kept locked while the run knows it. A regular file under the name
// that holds exactly data and that no running run holds (a killed run's) is replaced: nothing
// is lost with it.
bool WriteNewFile(const char* path, const void* data, u32 len, unsigned mode, FileId* id, int* user_err);

// A new, empty file under path that the run holds, for as long as it needs it, also under a
// second name beside it: a temporary file (IsOutputTempName) that it keeps locked. So a file
// under path left by a killed run is told from anyone else's: its second name is held by no
// one. Create returns the descriptor (open to read and write) or -1 (user error 23). Both
// names go, while they still stand for the file, when it is removed or the object ends.
class HeldFile {
public:
    HeldFile() {}
    ~HeldFile() { Remove(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    int Create(const char* path, unsigned mode, int* user_err);
    int fd() const { return fd_; }
    // Removes both names while they still stand for the file, and closes it.
    void Remove();

private:
    std::string path_;
    std::string temp_;  // as said; empty where the file system gave it no second name
    FileId id_;
    int fd_ = -1;
};
// Removes the file under path with its second name when no running run holds it.
bool RemoveDeadHeldFile(const char* path);

// ---------------------------------------------------------------- trees and aside names

// How many entries one removal of a tree looks at, at most.
extern const long kTreeWalkEntries;
// Removes whatever stands under name in dir: a file, link, FIFO, or a directory with all in
// it, to 33 levels; nothing is followed, and nothing on another file system is entered or
// removed. A call looks at no more than kTreeWalkEntries entries, however wide or deep the
// tree: a larger one loses that many and the rest stays for a later call. True when the name
// is gone.
bool RemoveNameAt(int dir, const char* name);
// Moves from to to in dir, never over anything standing at to (errno EEXIST then).
bool RenameNoReplaceAt(int dir, const char* from, const char* to);
// What cannot be removed from under a name the program needs (a tree too deep, too large for
// one call, or with a file system mounted in it) is moved aside in the same directory, to
// "<name>.aside-XXXXXX" (six letters or digits, as the program draws them); the new name, or
// empty when it cannot be moved.
bool IsAsideName(const char* entry, const char* name);
std::string MoveAsideAt(int dir, const char* name);
// What runs before left in dir, found in one look at it: the temporary files of unfinished
// saves that no running save holds go (as RemoveStaleOutputTemps), and the removal of the trees
// moved aside from name is tried again on one of them, picked at random, as RemoveNameAt does,
// so that however many are planted, and however large, no call walks more than kTreeWalkEntries
// entries of one.
void RemoveLeftoversAt(int dir, const char* name);

#endif

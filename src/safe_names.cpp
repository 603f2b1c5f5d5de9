#include "safe_names.h"

#include "msg_processor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// What stands under a name instead of a regular file, for the refusal.
const char* KindOf(mode_t mode)
{
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "no regular file";
}

void SayRefused(const char* path, mode_t mode)
{
    fflush(stdout);
    fprintf(stderr, "    '%s' is %s, not a regular file: nothing is written to it\n", path, KindOf(mode));
}

const char kTempPrefix[] = ".zvtmp-";
const size_t kTempRandom = 6;

// A number that changes from call to call and from run to run (not for secrets).
u64 NextRandom()
{
    static u64 state = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    state += 0x9E3779B97F4A7C15ull ^ (static_cast<u64>(now.tv_nsec) << 20) ^ static_cast<u64>(now.tv_sec) ^
             (static_cast<u64>(getpid()) << 40);
    u64 z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

const char kRandomChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Six characters that change from call to call. Whatever already stands under a name is
// turned away by O_EXCL, so a name planted in advance only costs another try.
std::string TempSuffix()
{
    u64 z = NextRandom();
    std::string out;
    for (size_t i = 0; i < kTempRandom; i++) {
        out += kRandomChars[z % (sizeof(kRandomChars) - 1)];
        z /= sizeof(kRandomChars) - 1;
    }
    return out;
}

// True when s is a random part TempSuffix could have drawn, and nothing more: any other name
// beside the program's (".zvtmp-ab.txt") is someone else's.
bool IsRandomPart(const char* s)
{
    return strspn(s, kRandomChars) == kTempRandom && s[kTempRandom] == '\0';
}

const int kTempTries = 100;

const int kNoDir = -1000;

// The directory the run holds (LookUpUnderHeldDir): its name as said and its descriptor.
std::string held_dir_name;
int held_dir_fd = -1;

// A name as the helpers use it: the directory it is in, opened once, and its last component.
// A name under the held directory is looked up in the descriptor of it, never again by that
// name, which may have been swapped for a link since.
class NameAt {
public:
    explicit NameAt(const char* path)
    {
        if (path == nullptr || path[0] == '\0') {
            return;
        }
        int base = AT_FDCWD;
        const char* rest = path;
        const size_t prefix = held_dir_name.size();
        if (held_dir_fd >= 0 && strncmp(path, held_dir_name.c_str(), prefix) == 0 && path[prefix] == '/') {
            base = held_dir_fd;
            rest = path + prefix;
            while (*rest == '/') {
                rest++;
            }
        }
        const char* slash = strrchr(rest, '/');
        if (slash == nullptr) {
            dir_ = base;
            name_ = rest;
            return;
        }
        name_ = slash + 1;
        std::string parent(rest, static_cast<size_t>(slash - rest));
        if (parent.empty()) {
            parent = "/";
        }
        dir_ = openat(base, parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir_ < 0) {
            dir_ = kNoDir;
        } else {
            owned_ = true;
        }
    }
    ~NameAt()
    {
        if (owned_) {
            close(dir_);
        }
    }
    NameAt(const NameAt&) = delete;
    NameAt& operator=(const NameAt&) = delete;

    bool ok() const { return dir_ != kNoDir && !name_.empty(); }
    int dir() const { return dir_; }
    const char* name() const { return name_.c_str(); }
    // A descriptor of the directory of its own, for as long as the caller keeps it.
    int DupDir() const
    {
        if (dir_ == AT_FDCWD) {
            return open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        return fcntl(dir_, F_DUPFD_CLOEXEC, 0);
    }

private:
    int dir_ = kNoDir;
    bool owned_ = false;
    std::string name_;
};

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What linkat says on a file system that has no hard links (FAT, some network and FUSE ones).
bool NoHardLinks(int e) { return e == EPERM || e == EOPNOTSUPP || e == EMLINK; }

// True when name in dir is the regular file behind fd.
bool IsSameFileAt(int fd, int dir, const char* name)
{
    struct stat mine;
    struct stat named;
    return fd >= 0 && fstat(fd, &mine) == 0 && fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(named.st_mode) && SameInode(mine, named);
}

// What open gives a new file asked for with mode, under the umask.
mode_t UnderUmask(mode_t mode)
{
    const mode_t mask = umask(0);
    umask(mask);
    return mode & 0777 & ~mask;
}

// The mode a new file of the program gets: what open(0666) gives it.
mode_t NewFileMode() { return UnderUmask(0666); }

// A new regular file in dir under a temporary name: no link, FIFO or file that was there
// before can be taken for it. Locked before anything is in it, so that a start-up tidying the
// directory leaves it; created with mode, never wider than the file it is to become.
int CreateNamedTemp(int dir, mode_t mode, std::string* name)
{
    for (int i = 0; i < kTempTries; i++) {
        std::string candidate = kTempPrefix + TempSuffix();
        int fd = openat(dir, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            // A tidy that came between the open and the lock took the name away: another one.
            if (flock(fd, LOCK_EX | LOCK_NB) == 0 && IsSameFileAt(fd, dir, candidate.c_str())) {
                *name = candidate;
                return fd;
            }
            close(fd);
            continue;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

// Whether name in dir may be written: absent or a regular file. path is the name as said.
bool IsWritableAt(int dir, const char* name, const char* path, int* user_err)
{
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode)) {
        return true;
    }
    SayRefused(path, st.st_mode);
    int spare = 0;
    *ErrOrSpare(user_err, &spare) = USER_ERR_FILE_OPEN;
    return false;
}

bool WriteAll(int fd, const u8* data, size_t len)
{
    while (len > 0) {
        ssize_t k = write(fd, data, len);
        if (k < 0 && errno == EINTR) {
            continue;
        }
        if (k <= 0) {
            return false;
        }
        data += k;
        len -= static_cast<size_t>(k);
    }
    return true;
}

// Copies the whole file behind from into to.
bool CopyFile(int from, int to)
{
    return ReadChunks(from, [to](const u8* data, size_t len) { return WriteAll(to, data, len); });
}

// Hands take the entries of dir but "." and "..", one by one as they are read, through a
// descriptor of its own; stops as soon as take returns false. Nothing is kept of the names
// take passes over, so a directory of many names costs its reading only.
void ForEachEntry(int dir, const std::function<bool(const struct dirent&)>& take)
{
    const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
        close(fd);
        return;
    }
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 && !take(*e)) {
            break;
        }
    }
    closedir(d);
}

// At most limit entries of dir, in the order they are read.
std::vector<std::string> EntriesAt(int dir, size_t limit)
{
    std::vector<std::string> names;
    if (limit == 0) {
        return names;
    }
    ForEachEntry(dir, [&](const struct dirent& e) {
        names.push_back(e.d_name);
        return names.size() < limit;
    });
    return names;
}

// Whether the entry is a regular file, by the type the directory gives, without opening it;
// looked up (never followed) only where the file system gives none.
bool IsRegularEntry(int dir, const struct dirent& e)
{
    if (e.d_type != DT_UNKNOWN) {
        return e.d_type == DT_REG;
    }
    struct stat st;
    return fstatat(dir, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Keeps a fair pick of at most size of the names offered, each offered name as likely as any
// other to be kept however many come (reservoir sampling), without keeping the others. No
// number is drawn while all that are offered fit, so that the names the run draws for its own
// files come as they would without the pick.
class RandomPick {
public:
    explicit RandomPick(size_t size) : size_(size) {}
    void Offer(const char* name)
    {
        seen_++;
        if (picked_.size() < size_) {
            picked_.push_back(name);
            return;
        }
        const u64 slot = Next() % seen_;
        if (slot < size_) {
            picked_[static_cast<size_t>(slot)] = name;
        }
    }
    const std::vector<std::string>& Picked() const { return picked_; }

private:
    u64 Next()
    {
        if (state_ == 0) {
            state_ = NextRandom() | 1;
        }
        // xorshift64*: cheap enough for a number per name of a large directory.
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }

    size_t size_;
    u64 state_ = 0;
    u64 seen_ = 0;
    std::vector<std::string> picked_;
};

// Gives the file behind fd a name in dir by its descriptor: a link needs either the right to
// link by descriptor or /proc. Never over anything standing there (errno EEXIST then).
bool LinkByFd(int fd, int dir, const char* name)
{
    if (linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, proc.c_str(), dir, name, AT_SYMLINK_FOLLOW) == 0;
}

// Gives the file under temp in dir the name as well, never over anything standing there (errno
// EEXIST then). Without hard links the temporary name itself becomes the name (*moved).
bool LinkTempName(int dir, const char* temp, const char* name, bool* moved)
{
    *moved = false;
    if (linkat(dir, temp, dir, name, 0) == 0) {
        return true;
    }
    *moved = NoHardLinks(errno) && RenameNoReplaceAt(dir, temp, name);
    return *moved;
}

} // namespace

void LookUpUnderHeldDir(const char* dir_name, int fd)
{
    held_dir_name = fd >= 0 && dir_name != nullptr ? dir_name : "";
    held_dir_fd = held_dir_name.empty() ? -1 : fd;
}

// ---------------------------------------------------------------- reading

int OpenRegularFile(const char* path)
{
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        return -1;
    }
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // The name may have been replaced between the two looks: the descriptor decides.
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

FILE* OpenRegularFileStream(const char* path)
{
    const int fd = OpenRegularFile(path);
    if (fd < 0) {
        return nullptr;
    }
    FILE* f = fdopen(fd, "rb");
    if (f == nullptr) {
        close(fd);
    }
    return f;
}

bool ReadChunks(int fd, const std::function<bool(const u8*, size_t)>& take)
{
    u8 buf[65536];
    off_t off = 0;
    for (;;) {
        const ssize_t k = pread(fd, buf, sizeof(buf), off);
        if (k < 0 && errno == EINTR) {
            continue;
        }
        if (k <= 0) {
            return k == 0;
        }
        if (!take(buf, static_cast<size_t>(k))) {
            return false;
        }
        off += k;
    }
}

bool IsSameFile(int fd, const char* path) { return path != nullptr && IsSameFileAt(fd, AT_FDCWD, path); }

// ---------------------------------------------------------------- writing in place

bool IsWritableName(const char* path, int* user_err)
{
    NameAt at(path);
    if (!at.ok()) {
        // Not reachable at all: whatever opens it reports that.
        return true;
    }
    return IsWritableAt(at.dir(), at.name(), path, user_err);
}

FILE* OpenRegularFileToWrite(const char* path, const char* mode, int* user_err)
{
    int spare = 0;
    int* err = ErrOrSpare(user_err, &spare);
    if (path == nullptr || mode == nullptr || (mode[0] != 'a' && mode[0] != 'w')) {
        *err = USER_ERR_FILE_OPEN;
        return nullptr;
    }
    NameAt at(path);
    if (!at.ok()) {
        *err = USER_ERR_FILE_OPEN;
        return nullptr;
    }
    if (!IsWritableAt(at.dir(), at.name(), path, err)) {
        return nullptr;
    }
    const int append = mode[0] == 'a' ? O_APPEND : 0;
    const int access = strchr(mode, '+') != nullptr ? O_RDWR : O_WRONLY;
    int fd = openat(at.dir(), at.name(), access | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | append, 0666);
    if (fd < 0) {
        if (errno == ELOOP) {
            SayRefused(path, S_IFLNK);
        }
        *err = USER_ERR_FILE_OPEN;
        return nullptr;
    }
    struct stat st;
    FILE* f = nullptr;
    if (fstat(fd, &st) != 0) {
        // Nothing known about it: not written.
    } else if (!S_ISREG(st.st_mode)) {
        SayRefused(path, st.st_mode);
    } else if (st.st_nlink > 1) {
        // Written in place, it would change the file under its other names too.
        fflush(stdout);
        fprintf(stderr, "    '%s' has other hard links: nothing is written to it\n", path);
    } else {
        // Writes may wait once it is known to be a file; only then is it emptied.
        const int flags = fcntl(fd, F_GETFL);
        if (flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 && (append != 0 || ftruncate(fd, 0) == 0)) {
            f = fdopen(fd, mode);
        }
    }
    if (f == nullptr) {
        close(fd);
        *err = USER_ERR_FILE_OPEN;
    }
    return f;
}

int CreateFreshFile(const char* path, int* user_err)
{
    int spare = 0;
    int* err = ErrOrSpare(user_err, &spare);
    NameAt at(path);
    if (!at.ok()) {
        *err = USER_ERR_FILE_OPEN;
        return -1;
    }
    if (!IsWritableAt(at.dir(), at.name(), path, err)) {
        return -1;
    }
    int fd = -1;
    if (unlinkat(at.dir(), at.name(), 0) == 0 || errno == ENOENT) {
        fd = openat(at.dir(), at.name(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            // Something took the name in between: say what.
            IsWritableAt(at.dir(), at.name(), path, err);
        }
    }
    if (fd < 0) {
        *err = USER_ERR_FILE_OPEN;
    }
    return fd;
}

bool RemoveRegularFile(const char* path)
{
    NameAt at(path);
    struct stat st;
    return at.ok() && fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           unlinkat(at.dir(), at.name(), 0) == 0;
}

// ---------------------------------------------------------------- whole files

bool OutputFile::Open(const char* path_arg, const char* mode, int* user_err, const char* like_arg)
{
    Discard();
    int spare = 0;
    int* err = ErrOrSpare(user_err, &spare);
    if (path_arg == nullptr || mode == nullptr || mode[0] != 'w' || path_arg[0] == '\0') {
        *err = USER_ERR_FILE_OPEN;
        return false;
    }
    NameAt at(path_arg);
    struct stat old;
    // A name that cannot stand in its directory (too long, a missing or closed directory)
    // cannot be opened: said now, not as a failed write once everything is written.
    const bool looked = at.ok() && fstatat(at.dir(), at.name(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!at.ok() || (!looked && errno != ENOENT)) {
        *err = USER_ERR_FILE_OPEN;
        return false;
    }
    if (!IsWritableAt(at.dir(), at.name(), path_arg, err)) {
        return false;
    }
    dir = at.DupDir();
    if (dir < 0) {
        *err = USER_ERR_FILE_OPEN;
        return false;
    }
    path = path_arg;
    like = like_arg != nullptr ? like_arg : "";
    name = at.name();
    // Nobody but the owner may read it before it has the final file's mode.
    const mode_t final_mode = looked ? (old.st_mode & 0777) : NewFileMode();
    const mode_t temp_mode = final_mode & 0600;
    // Without a name nothing can be planted in its place or remove it while it is written.
    int fd = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, temp_mode);
    if (fd >= 0) {
        flock(fd, LOCK_EX | LOCK_NB);
    } else {
        fd = CreateNamedTemp(dir, temp_mode, &temp);
    }
    if (fd >= 0) {
        stream = fdopen(fd, strchr(mode, 'b') != nullptr ? "w+b" : "w+");
        if (stream == nullptr) {
            close(fd);
        }
    }
    if (stream == nullptr) {
        Discard();
        *err = USER_ERR_FILE_OPEN;
        return false;
    }
    return true;
}

namespace {

// A descriptor of the file behind fd that outlives its stream, holding its lock; where no
// descriptor is to be had, fd itself, whose stream then stays open until the rename.
int HoldNamed(int fd)
{
    const int held = dup(fd);
    return held >= 0 || (errno != EMFILE && errno != ENFILE) ? held : fd;
}

} // namespace

// Gives the nameless temporary file a name beside the final one (a link needs either the
// right to link by descriptor or /proc; without both the bytes go into a named copy, which
// gets mode and is synced before it is renamed).
// *named_fd: a descriptor of the named file that holds its lock until the rename.
bool OutputFile::NameTemp(int fd, mode_t mode, int* named_fd)
{
    if (!temp.empty()) {
        *named_fd = HoldNamed(fd);
        return *named_fd >= 0;
    }
    for (int i = 0; i < kTempTries; i++) {
        std::string candidate = kTempPrefix + TempSuffix();
        if (LinkByFd(fd, dir, candidate.c_str())) {
            temp = candidate;
            *named_fd = HoldNamed(fd);
            return *named_fd >= 0;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    int copy = CreateNamedTemp(dir, mode & 0600, &temp);
    if (copy < 0) {
        return false;
    }
    *named_fd = copy;
    if (!CopyFile(fd, copy)) {
        return false;
    }
    FinalMode(copy, mode);
    return fsync(copy) == 0;
}

void OutputFile::FinalMode(int fd, mode_t mode)
{
    if (owner_set) {
        if (fchown(fd, owner_uid, owner_gid) != 0) {
            // Only root may give a file away; otherwise it stays the writer's.
        }
    }
    // A mode that cannot be set leaves the narrower one it was made with.
    fchmod(fd, mode);
}

bool OutputFile::Commit(int* user_err, bool over_earlier)
{
    int spare = 0;
    int* err = ErrOrSpare(user_err, &spare);
    if (stream == nullptr) {
        *err = USER_ERR_FILE_WRITE;
        errno = 0;
        return false;
    }
    const int fd = fileno(stream);
    struct stat old;
    bool replaces = false;
    if (!like.empty()) {
        NameAt model(like.c_str());
        replaces = model.ok() && fstatat(model.dir(), model.name(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISREG(old.st_mode);
    }
    if (!replaces) {
        replaces = fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    }
    // The file keeps the owner and permissions it had, a new one those of any new file.
    owner_set = replaces;
    owner_uid = replaces ? old.st_uid : 0;
    owner_gid = replaces ? old.st_gid : 0;
    const mode_t mode = replaces ? (old.st_mode & 0777) : NewFileMode();
    // Why the first step that failed did, for the caller (0: nothing the system said).
    int why = 0;
    auto step = [&why](bool done) {
        if (!done && why == 0) {
            why = errno;
        }
        return done;
    };
    bool ok = step(fflush(stream) == 0) && ferror(stream) == 0;
    // Its final mode before it has any name, and on the disk before it has one, so that
    // neither a killed run nor a crash leaves a name on a wider copy or on lost bytes.
    if (ok) {
        FinalMode(fd, mode);
        ok = step(fsync(fd) == 0);
    }
    int named = -1;
    ok = ok && step(NameTemp(fd, mode, &named));
    // The stream's own descriptor, when it holds the name, is closed only after the rename.
    const bool own = named == fd;
    bool closed = true;
    if (!own) {
        closed = step(fclose(stream) == 0);
        stream = nullptr;
    }
    int code = USER_ERR_FILE_WRITE;
    if (ok && closed) {
        if (!IsWritableAt(dir, name.c_str(), path.c_str(), &code)) {
            ok = false;
        } else if (!IsSameFileAt(named, dir, temp.c_str())) {
            // The temporary name stands for something else by now: nothing is put in place.
            ok = false;
            code = USER_ERR_FILE_OPEN;
        } else if (!over_earlier) {
            // Whatever stands under the name is not this save's to remove (EEXIST then).
            ok = step(RenameNoReplaceAt(dir, temp.c_str(), name.c_str()));
            if (ok) {
                temp.clear();
            }
        } else {
            ok = PutInPlace(named, &code);
            // A name found to stand for something else is no failure of the system's.
            step(ok || code != USER_ERR_FILE_WRITE);
        }
        // The name must be the file written as said too: a directory swapped on the way puts
        // the file somewhere nobody looks.
        if (ok && !IsSameFile(named, path.c_str())) {
            ok = false;
            code = USER_ERR_FILE_OPEN;
        }
    } else {
        ok = false;
    }
    if (!ok) {
        *err = code;
    }
    Discard();
    if (named >= 0 && !own) {
        close(named);
    }
    errno = ok ? 0 : why;
    return ok;
}

// Puts the temporary file over the final name. The temporary name may be swapped for
// something else right up to the rename, so what went in place is looked at afterwards: the
// earlier file was exchanged, not replaced, and is exchanged back then, a new name is given
// back. Where the file system cannot exchange names, a plain rename (after the look before it).
bool OutputFile::PutInPlace(int named, int* code)
{
    bool exchanged = false;
    bool moved = false;
    for (int i = 0; i < 3 && !moved; i++) {
        struct stat st;
        const bool stands = fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        const unsigned flag = stands ? RENAME_EXCHANGE : RENAME_NOREPLACE;
        if (renameat2(dir, temp.c_str(), dir, name.c_str(), flag) == 0) {
            moved = true;
            exchanged = stands;
        } else if (errno == EINVAL || errno == ENOSYS) {
            if (renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
                return false;
            }
            moved = true;
        } else if (errno != ENOENT && errno != EEXIST) {
            return false;
        }
    }
    if (!moved) {
        return false;
    }
    const std::string taken = temp;
    temp.clear();
    if (IsSameFileAt(named, dir, name.c_str())) {
        if (exchanged) {
            // The earlier file, now under the temporary name.
            unlinkat(dir, taken.c_str(), 0);
        }
        return true;
    }
    *code = USER_ERR_FILE_OPEN;
    if (exchanged) {
        if (renameat2(dir, taken.c_str(), dir, name.c_str(), RENAME_EXCHANGE) == 0) {
            // The earlier file is back; what stood at the temporary name goes.
            temp = taken;
        }
    } else if (renameat2(dir, name.c_str(), dir, taken.c_str(), RENAME_NOREPLACE) == 0) {
        temp = taken;
    }
    return false;
}

void OutputFile::Discard()
{
    if (!temp.empty()) {
        unlinkat(dir, temp.c_str(), 0);
        temp.clear();
    }
    if (stream != nullptr) {
        fclose(stream);
        stream = nullptr;
    }
    if (dir >= 0) {
        close(dir);
        dir = -1;
    }
}

bool IsOutputTempName(const char* name)
{
    const size_t prefix = sizeof(kTempPrefix) - 1;
    return name != nullptr && strncmp(name, kTempPrefix, prefix) == 0 && IsRandomPart(name + prefix);
}

bool RemoveStaleOutputTempAt(int dir, const char* name)
{
    int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool removed = false;
    // A save that is still running holds the lock until its rename; the name is looked at
    // again under the lock, so that only the file that was found unheld goes.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && IsSameFileAt(fd, dir, name)) {
        removed = unlinkat(dir, name, 0) == 0;
    }
    close(fd);
    return removed;
}

bool RemoveStaleOutputTemp(const char* path)
{
    NameAt at(path);
    return at.ok() && RemoveStaleOutputTempAt(at.dir(), at.name());
}

namespace {

// The temporary files of unfinished saves among the entries of dir that Scan is handed: only
// regular files, told by their type without opening them (a FIFO or a directory under such a
// name is no file of the program's), and of those a random few (kStaleTempOpens).
class StaleTemps {
public:
    explicit StaleTemps(int dir) : dir_(dir), pick_(static_cast<size_t>(kStaleTempOpens)) {}
    // True when e is a name of the program's temporary files (whatever it is).
    bool Scan(const struct dirent& e)
    {
        if (!IsOutputTempName(e.d_name)) {
            return false;
        }
        if (IsRegularEntry(dir_, e)) {
            pick_.Offer(e.d_name);
        }
        return true;
    }
    void Remove() const
    {
        for (const std::string& name : pick_.Picked()) {
            RemoveStaleOutputTempAt(dir_, name.c_str());
        }
    }

private:
    int dir_;
    RandomPick pick_;
};

} // namespace

// A killed run leaves one temporary file per save it had under way, so a few dozen clear
// whatever runs really leave in one start-up, while a directory filled with planted ones
// costs no start-up more than that many opens; the rest wait for later start-ups.
const int kStaleTempOpens = 64;

void RemoveStaleOutputTemps(int dir)
{
    StaleTemps temps(dir);
    ForEachEntry(dir, [&](const struct dirent& e) {
        temps.Scan(e);
        return true;
    });
    temps.Remove();
}

// ---------------------------------------------------------------- files this run made new

namespace {

// "dir/" of "dir/name", "" of a bare name: where a name beside path is said from.
std::string DirPart(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash == nullptr ? std::string() : std::string(path, static_cast<size_t>(slash - path + 1));
}

void SayExists(const char* path)
{
    fflush(stdout);
    fprintf(stderr, "    '%s' already exists: it is left as it is and nothing is written to it\n", path);
    fprintf(stderr, "    remove it or move it aside, then run again\n");
}

// True when name in dir is a regular file of exactly data's bytes, of that one name, that no
// running run holds: a killed run's (*id: which one). A file with another name too is someone's
// (a second name of a file kept elsewhere), whatever it holds.
bool IsDeadRunsCopy(int dir, const char* name, const void* data, u32 len, FileId* id)
{
    const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    bool same = flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                st.st_nlink == 1 && st.st_size == static_cast<off_t>(len);
    if (same) {
        const u8* want = static_cast<const u8*>(data);
        size_t at = 0;
        same = ReadChunks(fd, [&](const u8* got, size_t n) {
            if (at + n > len || memcmp(got, want + at, n) != 0) {
                return false;
            }
            at += n;
            return true;
        }) && at == len;
        id->dev = st.st_dev;
        id->ino = st.st_ino;
    }
    close(fd);
    return same;
}

// Gives the synced file behind fd the final name, never over anything standing there: by its
// temporary name, else by the descriptor (a nameless file).
bool LinkNew(int fd, int dir, const std::string& temp, const char* name)
{
    bool moved = false;
    return temp.empty() ? LinkByFd(fd, dir, name) : LinkTempName(dir, temp.c_str(), name, &moved);
}

// How one way of making a new file ended.
enum class NewFile { kMade, kNoName, kFailed };

// Makes the file with data under at's name, written and synced before it has the name, so that
// the name only ever stands for the whole: with nameless, a file with no name at all until it
// is linked (kNoName when the file system makes no such file or cannot link it: another way
// may), else one under a locked temporary name. After a failure no file of its making remains.
NewFile MakeNewFile(const NameAt& at, const HeldFd& held, const char* path, const void* data, u32 len,
                    unsigned mode, bool nameless, const FileId* stale, FileId* made, int* code)
{
    std::string temp;
    std::string temp_path;
    int fd = -1;
    {
        EndSignalsHeld quiet;
        fd = nameless ? openat(at.dir(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)
                      : CreateNamedTemp(at.dir(), 0600, &temp);
        // Locked while it is this run's, so that another run takes it for no killed run's copy.
        const int lock = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
        if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
            if (lock >= 0) {
                close(lock);
            }
            if (fd >= 0) {
                if (!temp.empty()) {
                    unlinkat(at.dir(), temp.c_str(), 0);
                }
                close(fd);
            }
            *code = USER_ERR_FILE_OPEN;
            return nameless ? NewFile::kNoName : NewFile::kFailed;
        }
        *made = IdOf(fd);
        if (!temp.empty()) {
            temp_path = DirPart(path) + temp;
            TrackOwnFile(held, temp.c_str(), temp_path, *made);
        }
        TrackOwnFile(held, at.name(), path, *made, std::make_shared<const FdRef>(lock));
    }
    bool ok = WriteAll(fd, static_cast<const u8*>(data), len);
    // A mode that cannot be set leaves the narrower one it was made with.
    fchmod(fd, UnderUmask(static_cast<mode_t>(mode)));
    ok = ok && fsync(fd) == 0;
    *code = USER_ERR_FILE_WRITE;
    if (ok && stale != nullptr) {
        struct stat now;
        if (fstatat(at.dir(), at.name(), &now, AT_SYMLINK_NOFOLLOW) == 0 && IsFile(now, *stale) &&
            now.st_nlink == 1) {
            unlinkat(at.dir(), at.name(), 0);
        }
    }
    bool no_name = false;
    if (ok && !LinkNew(fd, at.dir(), temp, at.name())) {
        ok = false;
        if (errno == EEXIST) {
            // Put there by someone else meanwhile: theirs.
            SayExists(path);
            *code = USER_ERR_FILE_OPEN;
        } else {
            // Refused as a link, not for want of room or a working disk.
            no_name = temp.empty() && (NoHardLinks(errno) || errno == ENOENT || errno == EACCES);
        }
    }
    ok = close(fd) == 0 && ok;
    if (!temp.empty()) {
        RemoveOwnFile(temp_path.c_str(), *made);
    }
    if (!ok) {
        // Only the file made here goes: the name may stand for another one by now.
        RemoveOwnFile(path, *made);
        return no_name ? NewFile::kNoName : NewFile::kFailed;
    }
    return NewFile::kMade;
}

} // namespace

bool WriteNewFile(const char* path, const void* data, u32 len, unsigned mode, FileId* id, int* user_err)
{
    int spare = 0;
    int* err = ErrOrSpare(user_err, &spare);
    if (data == nullptr && len > 0) {
        *err = USER_ERR_ILLEGAL_POINTER;
        return false;
    }
    NameAt at(path);
    const HeldFd held = at.ok() ? HoldDir(at.dir()) : nullptr;
    if (held == nullptr) {
        *err = USER_ERR_FILE_OPEN;
        return false;
    }
    // What stands under the name is refused before anything is written, but for a file of
    // exactly these bytes: a killed run's, which loses nothing when it is replaced.
    FileId stale;
    bool replaces = false;
    struct stat st;
    const bool stands = fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // A name that cannot stand in its directory (too long, say) cannot be made: said now as
    // such, not as a failed write once everything was written and synced.
    if (!stands && errno != ENOENT) {
        *err = USER_ERR_FILE_OPEN;
        return false;
    }
    if (stands) {
        if (!S_ISREG(st.st_mode)) {
            SayRefused(path, st.st_mode);
            *err = USER_ERR_FILE_OPEN;
            return false;
        }
        replaces = IsDeadRunsCopy(at.dir(), at.name(), data, len, &stale);
        if (!replaces) {
            SayExists(path);
            *err = USER_ERR_FILE_OPEN;
            return false;
        }
    }
    // A file without a name first; where it cannot be made or linked (a file system or a
    // namespace that refuses), under a temporary name.
    FileId made;
    int code = USER_ERR_FILE_OPEN;
    NewFile how = MakeNewFile(at, held, path, data, len, mode, true, replaces ? &stale : nullptr, &made, &code);
    if (how == NewFile::kNoName) {
        how = MakeNewFile(at, held, path, data, len, mode, false, replaces ? &stale : nullptr, &made, &code);
    }
    if (how != NewFile::kMade) {
        *err = code;
        return false;
    }
    if (id != nullptr) {
        *id = made;
    }
    return true;
}

int HeldFile::Create(const char* path, unsigned mode, int* user_err)
{
    Remove();
    int spare = 0;
    int* err = ErrOrSpare(user_err, &spare);
    NameAt at(path);
    const HeldFd held = at.ok() ? HoldDir(at.dir()) : nullptr;
    std::string temp;
    std::string temp_path;
    FileId made;
    int fd = -1;
    {
        EndSignalsHeld quiet;
        fd = held != nullptr ? CreateNamedTemp(at.dir(), static_cast<mode_t>(mode) & 0600, &temp) : -1;
        if (fd < 0) {
            *err = USER_ERR_FILE_OPEN;
            return -1;
        }
        made = IdOf(fd);
        temp_path = DirPart(path) + temp;
        TrackOwnFile(held, temp.c_str(), temp_path, made);
        TrackOwnFile(held, at.name(), path, made);
    }
    const auto is_name = [&](const OwnFile& f) { return f.path == path && SameId(f.id, made); };
    const auto is_temp = [&](const OwnFile& f) { return f.path == temp_path && SameId(f.id, made); };
    // A link never replaces nor follows what stands under the name. Without hard links the
    // temporary name itself becomes the name: the file then has no second name to be known by
    // after a kill, and a dead run's capture stays the operator's to remove.
    bool one_name = false;
    if (!LinkTempName(at.dir(), temp.c_str(), at.name(), &one_name)) {
        struct stat st;
        if (errno == EEXIST && fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISREG(st.st_mode)) {
                SayExists(path);
            } else {
                SayRefused(path, st.st_mode);
            }
        }
        UntrackOwnFiles(is_name);
        RemoveOwnFiles(is_temp);
        close(fd);
        *err = USER_ERR_FILE_OPEN;
        return -1;
    }
    if (one_name) {
        UntrackOwnFiles(is_temp);
    }
    path_ = path;
    temp_ = one_name ? std::string() : temp_path;
    id_ = made;
    fd_ = fd;
    return fd;
}

void HeldFile::Remove()
{
    if (fd_ < 0) {
        return;
    }
    RemoveOwnFile(path_.c_str(), id_);
    if (!temp_.empty()) {
        RemoveOwnFile(temp_.c_str(), id_);
    }
    close(fd_);
    fd_ = -1;
}

bool RemoveDeadHeldFile(const char* path)
{
    NameAt at(path);
    struct stat st;
    if (!at.ok() || fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_nlink < 2) {
        return false;
    }
    // Only regular files under the program's temporary names can be the second name: any
    // other entry is passed over by its type, and the look stops at the first that is.
    std::string second;
    ForEachEntry(at.dir(), [&](const struct dirent& e) {
        struct stat t;
        if (IsOutputTempName(e.d_name) && IsRegularEntry(at.dir(), e) &&
            fstatat(at.dir(), e.d_name, &t, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(t.st_mode) && SameInode(t, st)) {
            second = e.d_name;
            return false;
        }
        return true;
    });
    if (second.empty()) {
        return false;
    }
    const int fd = openat(at.dir(), second.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    bool removed = false;
    // Unheld: the run that made it is gone, and whatever it started is done with it.
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && IsSameFileAt(fd, at.dir(), second.c_str()) &&
        IsSameFileAt(fd, at.dir(), at.name())) {
        removed = unlinkat(at.dir(), at.name(), 0) == 0;
        unlinkat(at.dir(), second.c_str(), 0);
    }
    if (fd >= 0) {
        close(fd);
    }
    return removed;
}

// ---------------------------------------------------------------- trees and aside names

// Moves from to to in dir, never over anything standing at to (errno EEXIST then). Where the
// file system cannot refuse a replacement itself, a look comes first.
bool RenameNoReplaceAt(int dir, const char* from, const char* to)
{
    if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    struct stat st;
    if (fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return errno == ENOENT && renameat(dir, from, dir, to) == 0;
}


namespace {

const int kMaxTreeDepth = 32;

// A bind mount of a directory of the same file system has its st_dev: only the kernel's mark
// of a mount's root tells it (where the kernel keeps that mark).
bool IsMountRoot(int fd)
{
    struct statx stx;
    return statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE, &stx) == 0 &&
           (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Stays on the file system of dev, as rm --one-file-system does: a file system mounted inside,
// a bind mount included, is neither entered nor emptied (its mount point then stays, and the
// tree with it). Each entry looked at, the name itself included, takes one of *budget; once
// none is left the walk stops where it is, and no directory is read further than the budget
// can look at, however many names it has.
bool RemoveTreeAt(int dir, const char* name, int depth, dev_t dev, long* budget)
{
    if (*budget <= 0) {
        return false;
    }
    --*budget;
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        return unlinkat(dir, name, 0) == 0;
    }
    if (st.st_dev != dev || depth > kMaxTreeDepth) {
        return false;
    }
    const int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
        return false;
    }
    // Only the directory that was looked at: one put in its place since may be a mount point.
    struct stat opened;
    if (fstat(sub, &opened) != 0 || !SameInode(st, opened) || IsMountRoot(sub)) {
        close(sub);
        return false;
    }
    for (const std::string& e : EntriesAt(sub, static_cast<size_t>(*budget))) {
        RemoveTreeAt(sub, e.c_str(), depth + 1, dev, budget);
    }
    close(sub);
    return unlinkat(dir, name, AT_REMOVEDIR) == 0;
}

const char kAsideInfix[] = ".aside-";

} // namespace

// A few hundred entries cost a start-up less than the rest of it does, while one start-up
// still removes a tree as deep as any is walked (33 levels) with room to spare; a larger tree
// shrinks by this much at each start-up until it is gone.
const long kTreeWalkEntries = 256;

bool RemoveNameAt(int dir, const char* name)
{
    struct stat here;
    long budget = kTreeWalkEntries;
    return fstat(dir, &here) == 0 && RemoveTreeAt(dir, name, 0, here.st_dev, &budget);
}

bool IsAsideName(const char* entry, const char* name)
{
    const size_t n = strlen(name);
    const size_t infix = sizeof(kAsideInfix) - 1;
    return entry != nullptr && strncmp(entry, name, n) == 0 && strncmp(entry + n, kAsideInfix, infix) == 0 &&
           IsRandomPart(entry + n + infix);
}

std::string MoveAsideAt(int dir, const char* name)
{
    for (int i = 0; i < kTempTries; i++) {
        const std::string candidate = name + std::string(kAsideInfix) + TempSuffix();
        if (RenameNoReplaceAt(dir, name, candidate.c_str())) {
            return candidate;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return std::string();
}

void RemoveLeftoversAt(int dir, const char* name)
{
    StaleTemps temps(dir);
    RandomPick aside(1);
    ForEachEntry(dir, [&](const struct dirent& e) {
        if (!temps.Scan(e) && IsAsideName(e.d_name, name)) {
            aside.Offer(e.d_name);
        }
        return true;
    });
    temps.Remove();
    // Each is tried again in time, and no call walks more than one however many are planted.
    if (!aside.Picked().empty()) {
        RemoveNameAt(dir, aside.Picked()[0].c_str());
    }
}

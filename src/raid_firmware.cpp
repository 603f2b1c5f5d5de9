#include "raid_firmware.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "file_utils.h"
#include "front_state.h"
#include "msg_processor.h"
#include "own_files.h"
#include "run_frame.h"
#include "safe_names.h"
#include "vendor_cmnd_exec.h"
#include "workflow_common.h"

namespace {

// Why an image cannot be rewritten.
enum class ImageFault { kNone, kLength, kFirstLen, kFlag };

ImageFault BuildNewFwImage(const u8* image, u32 len, u32 flag, std::vector<u8>* out)
{
    if (flag > 1) {
        return ImageFault::kFlag;
    }
    // The header must be there to be read, and the image within the utility's limit.
    if (len < sizeof(FwImageHeader) || len >= kFwImageMaxLen) {
        return ImageFault::kLength;
    }
    FwImageHeader header;
    memcpy(&header, image, sizeof(header));
    const u32 first = header.fisrtFwLens;
    // The first part lies inside the file; a second part must begin past the new header
    // block and hold at least one byte.
    if (first == 0 || first > len || (flag == 1 && (first < kFwHeaderBlock || first == len))) {
        return ImageFault::kFirstLen;
    }
    if (flag == 0) {
        out->assign(image, image + first);
        return ImageFault::kNone;
    }
    const u32 second = len - first;
    const u32 framed = (kFwHeaderBlock + second + kFwFrameAlign - 1) / kFwFrameAlign * kFwFrameAlign;
    out->assign(framed + sizeof(FwImageHeader), 0);
    header.fisrtFwLens = kFwHeaderBlock;
    memcpy(out->data(), &header, sizeof(header));
    memcpy(out->data() + kFwHeaderBlock, image + first, second);
    memcpy(out->data() + framed, &header, sizeof(header));
    return ImageFault::kNone;
}

bool IsImageArg(const std::string& arg) { return StartsWith(arg.c_str(), "-f") || StartsWith(arg.c_str(), "-u"); }

std::vector<std::string> CopyArgs(char** argv)
{
    std::vector<std::string> args;
    if (argv != nullptr && argv[0] != nullptr) {
        for (char** a = argv + 1; *a != nullptr; a++) {
            args.push_back(*a);
        }
    }
    return args;
}

// Where the utility's command line begins: the first argument that begins with "MegaCli"
// ("MegaCli64" included), or args.size() when none does.
size_t UtilityArg(const std::vector<std::string>& args)
{
    size_t first = 0;
    while (first < args.size() && !StartsWith(args[first].c_str(), "MegaCli")) {
        first++;
    }
    return first;
}

// The files made for the utility are new: a file of that name is the operator's.
const unsigned kImageFileMode = 0666;

// An image as the file it names, so that every spelling of one file ("fw.rom", "./fw.rom",
// "sub/../fw.rom", a linked directory, a second link) is one image: its device and inode, the
// link followed as the image is read. A name that stands for no file is its directory's device
// and inode with its last component, or, where even that cannot be looked at, its spelling.
struct ImageId {
    enum Kind { kSpelling, kFile, kEntry } kind = kSpelling;
    FileId id;
    std::string spelling;  // as named
    std::string entry;     // kEntry: the last component
};

ImageId IdentifyImage(const std::string& name)
{
    ImageId image;
    image.spelling = name;
    struct stat st;
    if (stat(name.c_str(), &st) == 0) {
        image.kind = ImageId::kFile;
    } else {
        const size_t slash = name.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
        const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
        if (last.empty() || last == "." || last == ".." || stat(dir.c_str(), &st) != 0) {
            return image;
        }
        image.kind = ImageId::kEntry;
        image.entry = last;
    }
    image.id.dev = st.st_dev;
    image.id.ino = st.st_ino;
    return image;
}

bool SameImage(const ImageId& a, const ImageId& b)
{
    const bool same_id = SameId(a.id, b.id);
    switch (a.kind) {
    case ImageId::kFile:
        return b.kind == ImageId::kFile && same_id;
    case ImageId::kEntry:
        return b.kind == ImageId::kEntry && same_id && a.entry == b.entry;
    case ImageId::kSpelling:
        break;
    }
    return b.kind == ImageId::kSpelling && a.spelling == b.spelling;
}

// An image met on the command line and the file made of it for the utility.
struct MadeImage {
    ImageId image;
    std::string made;  // its name, made under the image's first spelling
};

const MadeImage* FindImage(const std::vector<MadeImage>& images, const ImageId& image)
{
    for (const MadeImage& m : images) {
        if (SameImage(m.image, image)) {
            return &m;
        }
    }
    return nullptr;
}

// How a shell command went.
enum class Shell { kRan, kNoOutput, kNotStarted };

// Runs a shell command after the program's own output, so the two never interleave. With
// out >= 0 the shell's standard output is that descriptor; the program's own comes back after.
// kNoOutput when the output could not be put in place (nothing is run then), kNotStarted when
// the command did not run (*end says why, see SayNotRun); the status of a command that ran is
// not looked at.
struct ShellEnd {
    int status = 0;  // system()'s result
    int why = 0;     // errno after it: set where the shell itself could not be started
};

Shell RunShell(const std::string& cmd, ShellEnd* end, int out = -1)
{
    fflush(stdout);
    fflush(stderr);
    int saved = -1;
    if (out >= 0) {
        saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        // The program's own output must come back: only a closed one may stay closed.
        if ((saved < 0 && errno != EBADF) || dup2(out, STDOUT_FILENO) < 0) {
            if (saved >= 0) {
                close(saved);
            }
            return Shell::kNoOutput;
        }
    }
    // A SIGCHLD the run was started to ignore would have the kernel reap the shell, and system()
    // say -1 for a utility that ran to its end.
    struct sigaction child;
    struct sigaction saved_child;
    memset(&child, 0, sizeof(child));
    child.sa_handler = SIG_DFL;
    sigemptyset(&child.sa_mask);
    sigaction(SIGCHLD, &child, &saved_child);
    // system() says -1 only when it cannot wait for a child. A shell that cannot be executed,
    // or a command line too long for the kernel, ends as a shell that exited 127 (glibc sets
    // errno then); so does a shell that cannot find the utility, and a utility that exits 127.
    {
        // The utility writes past a file-size limit as it would if run by hand.
        StartedProgramSignals as_started;
        errno = 0;
        end->status = system(cmd.c_str());
        end->why = errno;
    }
    const bool started = end->status != -1 && !(WIFEXITED(end->status) && WEXITSTATUS(end->status) == 127);
    sigaction(SIGCHLD, &saved_child, nullptr);
    if (out >= 0) {
        if (saved >= 0) {
            dup2(saved, STDOUT_FILENO);
            close(saved);
        } else {
            close(STDOUT_FILENO);
        }
    }
    return started ? Shell::kRan : Shell::kNotStarted;
}

// Says once why the utility did not run, with what to check.
void SayNotRun(const ShellEnd& end, const std::string& cmd, const std::string& utility)
{
    const int why = end.why;
    printf("    running the utility failed: ");
    if (end.status == -1) {
        printf("%s\n", strerror(why));
    } else if (why == E2BIG) {
        printf("the command line (%zu bytes) is too long to start the shell; run the utility with fewer or "
               "shorter arguments\n",
               cmd.size());
    } else if (why == ENOENT || why == EACCES || why == ENOEXEC || why == ENOTDIR || why == ELOOP || why == EPERM) {
        printf("/bin/sh could not be started: %s; check that /bin/sh is there and can be run\n", strerror(why));
    } else if (why != 0) {
        // No process for the shell (no memory, too many processes): nothing to fix in a file.
        printf("the shell could not be started: %s\n", strerror(why));
    } else {
        printf("the shell could not start %s, or it ended with exit status 127; check that %s is on PATH\n",
               utility.c_str(), utility.c_str());
    }
}

const char kCaptureName[] = "upgrade_out";

// The file that the utility's output goes to: made here, new and regular, just before the
// utility runs, and handed to the shell as its standard output, so that whatever is done to
// the name meanwhile, the output reaches this file alone. An "upgrade_out" that is there
// already is the operator's and is left alone, unless a killed run left it.
bool MakeCaptureFile(HeldFile* capture)
{
    if (capture->Create(kCaptureName, 0600, nullptr) < 0) {
        puts("open file error!");
        return false;
    }
    return true;
}

// True when the file behind fd (a capture; -1: none) has any byte.
bool FileHoldsAnything(int fd)
{
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0;
}

// True when the file behind fd holds text anywhere, as grep finds a fixed string in a line.
bool FileHolds(int fd, const std::string& text)
{
    std::string window;
    bool found = false;
    ReadChunks(fd, [&](const u8* data, size_t len) {
        window.append(reinterpret_cast<const char*>(data), len);
        found = window.find(text) != std::string::npos;
        // Keep what a match across the next piece could start with.
        if (!found && window.size() >= text.size()) {
            window.erase(0, window.size() - (text.size() - 1));
        }
        return !found;
    });
    return found;
}

const char kVerdictOk[] = "Download microcode Disk successfully";
const char kVerdictFailed[] = "Download microcode Disk failed";

// The verdict comes from the capture this run made, read through its own descriptor: what
// the name stands for by now (another user's file put in its place) is not looked at.
void JudgeUpgradeOut(const char* exit_code, int capture)
{
    puts(FileHolds(capture, exit_code) ? kVerdictOk : kVerdictFailed);
}

// The exit code that tells a capture's success: "Exit Code: 0x00" for MegaCli64 with an
// argument beginning with "-SAM", "Exit Code: 0x2e" for MegaCli; null where nothing is judged.
const char* VerdictCode(const std::vector<std::string>& args)
{
    if (!StartsWith(args[UtilityArg(args)].c_str(), "MegaCli64")) {
        return "Exit Code: 0x2e";
    }
    for (const std::string& a : args) {
        if (StartsWith(a.c_str(), "-SAM")) {
            return "Exit Code: 0x00";
        }
    }
    return nullptr;
}

void PrintPaddingFault(int line)
{
    printf("%s:%d\n", "Raid_UpFirware", line);
    fflush(stdout);
    fflush(stderr);
}

// Raid_UpFirware's copy of an image padded to whole sectors: false when the image cannot
// be used (reported here, except an image that cannot be opened).
bool WritePaddedCopy(const std::string& image, const std::string& tmp, bool made_before, bool* needed)
{
    *needed = false;
    u32 len = 0;
    int user_err = USER_ERR_NO_ERROR;
    if (!GetFileLen(image.c_str(), &len, &user_err)) {
        PrintQueryLenFailed(image.c_str(), user_err);
        return false;
    }
    if (len == 0) {
        printf("  file %s 's length is illegal, %u is empty\n", image.c_str(), len);
        return false;
    }
    if (len % kSectorSize == 0) {
        return true;
    }
    const u64 padded = static_cast<u64>(len) / kSectorSize * kSectorSize + kSectorSize;
    if (padded > INT_MAX) {
        printf("  file %s 's length is illegal, %u is too long\n", image.c_str(), len);
        return false;
    }
    printf("buf_len = %d\n", static_cast<int>(padded));
    allocDataBuf(static_cast<u32>(padded));
    if (data_buf == nullptr) {
        PrintPaddingFault(5413);
        return false;
    }
    // The buffer comes cleared, so the tail past the image is the zero padding.
    if (!ReadFileData(image.c_str(), data_buf, len, &user_err)) {
        if (user_err != USER_ERR_FILE_OPEN) {
            PrintPaddingFault(5403);
        }
        return false;
    }
    // The same image named twice has its copy made once.
    if (!made_before && !WriteNewFile(tmp.c_str(), data_buf, data_len, kImageFileMode, nullptr, &user_err)) {
        printf("    Original binary data can't be saved to %s, User Err Coode [%08Xh:%s]\n", tmp.c_str(),
               static_cast<u32>(user_err), MsgProcessor::GetErrStr(user_err).c_str());
        return false;
    }
    *needed = true;
    return true;
}

} // namespace

bool makeNewFwFile(char* src, char* dst, u32 flag)
{
    FILE* in = OpenRegularFileStream(src);
    if (in == nullptr) {
        puts("open file error!");
        return false;
    }
    // Reading up to the limit itself shows whether the file reaches it.
    std::vector<u8> image(kFwImageMaxLen);
    const size_t got = fread(image.data(), 1, image.size(), in);
    const bool read_failed = ferror(in) != 0;
    fclose(in);
    if (read_failed) {
        puts("open file error!");
        return false;
    }
    std::vector<u8> out;
    switch (BuildNewFwImage(image.data(), static_cast<u32>(got), flag, &out)) {
    case ImageFault::kNone:
        break;
    case ImageFault::kLength:
        printf("  file %s 's length is illegal, a firmware image holds %u to %u Bytes\n", src,
               static_cast<u32>(sizeof(FwImageHeader)), kFwImageMaxLen - 1);
        return false;
    case ImageFault::kFirstLen: {
        FwImageHeader header;
        memcpy(&header, image.data(), sizeof(header));
        printf("  file %s 's first firmware length %u is illegal\n", src, header.fisrtFwLens);
        return false;
    }
    case ImageFault::kFlag:
        printf("  firmware part %u is illegal\n", flag);
        return false;
    }
    // Whole or not there: the utility is never handed half an image.
    int user_err = USER_ERR_NO_ERROR;
    if (!WriteNewFile(dst, out.data(), static_cast<u32>(out.size()), kImageFileMode, nullptr, &user_err)) {
        puts(user_err == USER_ERR_FILE_WRITE ? "make new fw file error!" : "open file error!");
        return false;
    }
    return true;
}

std::string shellWord(const std::string& word)
{
    // No '=': as the first word of the command it would make the shell take the word for
    // a variable assignment and run the next word instead.
    static const char safe[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./:+,%@";
    if (!word.empty() && word.find_first_not_of(safe) == std::string::npos) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

bool buildUtilityCommand(const std::vector<std::string>& args, std::string* cmd)
{
    const size_t first = UtilityArg(args);
    if (first == args.size()) {
        return false;
    }
    cmd->clear();
    for (size_t i = first; i < args.size(); i++) {
        *cmd += shellWord(args[i]) + " ";
    }
    return true;
}

namespace {

// The arguments after the program name, refused (before anything is written) when they
// hold no utility command to run.
bool LoadUtilityArgs(char** argv, std::vector<std::string>* args, std::string* cmd)
{
    *args = CopyArgs(argv);
    if (!buildUtilityCommand(*args, cmd)) {
        puts("pls input the MegaCli64 or MegaCli utility..");
        return false;
    }
    return true;
}

// An image option at args[i] must be followed by its file name.
bool ImageNameFollows(const std::vector<std::string>& args, size_t i)
{
    if (i + 1 < args.size()) {
        return true;
    }
    puts("pls input the file name..");
    return false;
}

} // namespace

bool raidFwUpgrade(char** argv, u32 flag)
{
    // Closed after the scope below has removed its names, the images' first.
    HeldFile capture_file;
    // Every file made below goes when this returns, whichever way, and on a signal that ends
    // the run.
    OwnFilesScope own_files;
    std::vector<std::string> args;
    std::string cmd;
    if (!LoadUtilityArgs(argv, &args, &cmd)) {
        return false;
    }
    // One image named twice, in any spelling, is rewritten (or refused) once, and every
    // argument that names it is handed that one file.
    std::vector<MadeImage> images;
    bool named = false;
    bool all_made = true;
    for (size_t i = 0; i < args.size(); i++) {
        if (!IsImageArg(args[i])) {
            continue;
        }
        if (!ImageNameFollows(args, i)) {
            return false;
        }
        std::string image = args[i + 1];
        const ImageId id = IdentifyImage(image);
        const MadeImage* before = FindImage(images, id);
        if (before == nullptr) {
            std::string renamed = image + ".new";
            const bool ok = makeNewFwFile(&image[0], &renamed[0], flag);
            images.push_back({id, renamed});
            all_made = all_made && ok;
            before = &images.back();
        }
        args[i + 1] = before->made;
        named = true;
        i++;
    }
    if (!named) {
        puts("pls input the file name..");
        return false;
    }
    // The utility must never be handed a name whose image was not made.
    if (!all_made) {
        return false;
    }
    const bool capture = flag == 1;
    if (capture && !MakeCaptureFile(&capture_file)) {
        return false;
    }
    const int capture_fd = capture_file.fd();
    const char* verdict = capture ? VerdictCode(args) : nullptr;
    buildUtilityCommand(args, &cmd);
    ShellEnd end;
    switch (RunShell(cmd, &end, capture_fd)) {
    case Shell::kNoOutput:
        puts("open file error!");
        return false;
    case Shell::kNotStarted:
        // A utility that wrote into its capture ran, whatever status it ended with.
        if (end.why == 0 && end.status != -1 && FileHoldsAnything(capture_fd)) {
            break;
        }
        // Said alike on every path; one that judges the utility ends with its verdict.
        SayNotRun(end, cmd, args[UtilityArg(args)]);
        if (verdict != nullptr) {
            puts(kVerdictFailed);
        }
        return false;
    case Shell::kRan:
        break;
    }
    if (verdict != nullptr) {
        JudgeUpgradeOut(verdict, capture_fd);
    }
    return true;
}

bool Raid_UpFirware(char** argv)
{
    OwnFilesScope own_files;
    std::vector<std::string> args;
    std::string cmd;
    if (!LoadUtilityArgs(argv, &args, &cmd)) {
        return false;
    }
    // The images whose padded copy was made: one image named twice, in any spelling, has one.
    std::vector<MadeImage> padded;
    // For each image name, the copy made of its image, as found when it was read.
    const size_t kNoCopy = SIZE_MAX;
    std::vector<size_t> copy_of(args.size(), kNoCopy);
    for (size_t i = 0; i < args.size(); i++) {
        if (!IsImageArg(args[i])) {
            continue;
        }
        if (!ImageNameFollows(args, i)) {
            freeDataBuf();
            return false;
        }
        const std::string image = args[i + 1];
        const ImageId id = IdentifyImage(image);
        const MadeImage* before = FindImage(padded, id);
        bool needed = false;
        if (!WritePaddedCopy(image, before != nullptr ? before->made : image + ".tmp", before != nullptr, &needed)) {
            freeDataBuf();
            return false;
        }
        if (before != nullptr) {
            copy_of[i + 1] = static_cast<size_t>(before - padded.data());
        } else if (needed) {
            copy_of[i + 1] = padded.size();
            padded.push_back({id, image + ".tmp"});
        }
        i++;
    }
    freeDataBuf();
    // Every image name of a padded image, in any spelling, and every other argument spelt as
    // one is handed its copy; one that only begins with its name is not, nor an option of the
    // utility that a planted link makes name the image.
    for (size_t i = 0; i < args.size() && !padded.empty(); i++) {
        if (copy_of[i] != kNoCopy) {
            args[i] = padded[copy_of[i]].made;
            continue;
        }
        for (const MadeImage& m : padded) {
            if (args[i] == m.image.spelling) {
                args[i] = m.made;
                break;
            }
        }
    }
    buildUtilityCommand(args, &cmd);
    ShellEnd end;
    if (RunShell(cmd, &end) == Shell::kNotStarted) {
        SayNotRun(end, cmd, args[UtilityArg(args)]);
        return false;
    }
    return true;
}

void removeDeadCapture() { RemoveDeadHeldFile(kCaptureName); }

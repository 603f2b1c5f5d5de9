// Runs the real binary, with the drive emulator preloaded, in a fresh working directory.
#ifndef ZV_E2E_UTIL_H
#define ZV_E2E_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "emu/emu_trace.h"

// The path of a file under tests/data, and its bytes (a file that cannot be read fails the test).
std::string TestData(const std::string& rel);
std::string TestDataFile(const std::string& rel);
// A hex fixture under tests/data as one emulator "data" line (its comments dropped).
std::string DataLine(const std::string& rel);

// The names in a directory, without "." and "..", sorted; none when it cannot be read.
std::vector<std::string> DirEntries(const std::string& dir);

// The fault-injection library of tests/fault, configured by ZV_FAULT in E2eTest::env_.
inline std::string FaultLib() { return ZV_FAULT_LIB; }

// The line a refused answer leaves on standard error when the answers are piped.
const char kInputEndsLine[] = "    answer refused: the input ends here, nothing more is read\n";

// LOG SENSE(10) with page control and page code in byte 2 and the allocation length.
zvemu::Bytes LogSense(std::uint8_t byte2, unsigned alloc);

struct RunResult {
    int status = -1;        // exit status, or -1 when killed by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

class E2eTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs zembrovant with args (program name excluded) and the given standard input.
    RunResult Run(const std::vector<std::string>& args, const std::string& input = "");

    std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }
    bool Exists(const std::string& rel) const;
    bool IsDir(const std::string& rel) const;
    std::string ReadFile(const std::string& rel) const;
    void WriteFile(const std::string& rel, const std::string& data) const;
    // Names in the working directory that begin with prefix.
    std::vector<std::string> FilesStartingWith(const std::string& prefix) const;
    // The CDBs that reached node through SG_IO, from the emulator's trace in "trace.txt",
    // without the first skip of them (the drive's classification).
    std::vector<zvemu::Bytes> SentCdbs(const std::string& node, size_t skip = 2) const;
    // The emulated drives: the test data's fixtures, in order, then override_text (when not
    // empty) as "override.txt" in the working directory.
    void UseDrives(const std::vector<std::string>& fixtures, const std::string& override_text = "");
    // Sets wrap_ so that the run starts in a private mount namespace prepared by the shell
    // command setup ("$0" is arg0), after a trial run of setup alone; false, wrap_ untouched,
    // where that is not permitted here or setup fails (the caller then skips).
    bool InMountNamespace(const std::string& setup, const std::string& arg0);
    // Makes rel a new directory with a tmpfs of the given size ("16k") mounted on it, unmounted
    // when the test ends: a file system that really fills. False where mounting is not permitted
    // here (the caller skips).
    bool MountTmpfs(const std::string& rel, const std::string& size);
    // Fills the file system that rel is on with a file rel/fill, up to its last byte.
    void FillFileSystem(const std::string& rel) const;

    // Extra environment for the emulator (configuration, trace file).
    std::map<std::string, std::string> env_;
    // When not 0, a run still going after this many seconds is ended by SIGALRM (RunResult::signal),
    // so a run that would hang fails its test instead of stalling the suite; whatever it started
    // (a shell, a utility) is killed with it a moment later.
    unsigned time_limit_ = 0;
    // When set, the run's standard input is a pseudo-terminal (canonical mode, no echo) that the
    // input is typed into, followed by the end-of-file character.
    bool on_terminal_ = false;
    // When not empty, the command the run starts through, with the program's path and arguments
    // after it (a shell that prepares something and then runs exec "$@"). It gets the run's
    // environment, the emulator preloaded included.
    std::vector<std::string> wrap_;
    // Libraries preloaded after the emulator (FaultLib()).
    std::vector<std::string> preload_;
    // Signals the run is started with ignored, as a caller that set them aside would start it.
    // Every other signal starts at its default and none is blocked, whatever the test runner
    // itself was started with.
    std::vector<int> ignored_signals_;
    // When set, the run's RLIMIT_FSIZE in bytes. SIGXFSZ stays as an operator's shell leaves it
    // (at its default, unless ignored_signals_ holds it).
    long long file_size_limit_ = -1;
    // When set, the run's RLIMIT_NOFILE, and it starts with only the three standard
    // descriptors open.
    long long open_file_limit_ = -1;
    // When not empty, the run's standard output is this file opened for writing (such as
    // /dev/full), and RunResult::out stays empty.
    std::string stdout_file_;
    // When set, the run's standard output is a pipe whose reader is gone, as in
    // "zembrovant ... | head -c 0" once head has ended.
    bool stdout_reader_gone_ = false;
    std::vector<std::string> mounts_;
    std::string dir_;
};

#endif

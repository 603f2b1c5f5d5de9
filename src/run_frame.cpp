#include "run_frame.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct sigaction started_xfsz;
bool xfsz_set_aside = false;

bool IgnoreFileSizeSignal(struct sigaction* before)
{
    struct sigaction ignore;
    memset(&ignore, 0, sizeof(ignore));
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGXFSZ, &ignore, before) == 0;
}

// True when everything written to standard output reached it; else says so on standard error.
bool OutputWasWritten()
{
    errno = 0;
    // A write that failed earlier left only the stream's error mark; a failing last flush
    // also says why.
    const bool flushed = fflush(stdout) == 0;
    const int why = flushed ? 0 : errno;
    if (flushed && ferror(stdout) == 0) {
        return true;
    }
    if (why != 0) {
        fprintf(stderr, "    standard output could not be written: what this run printed is incomplete (%s)\n",
                strerror(why));
    } else {
        fprintf(stderr, "    standard output could not be written: what this run printed is incomplete\n");
    }
    return false;
}

void EndWithOutputChecked()
{
    if (!OutputWasWritten()) {
        // The other streams are flushed as exit would; then the status tells the loss.
        fflush(nullptr);
        _exit(kLostOutputStatus);
    }
}

} // namespace

void SetUpRunFrame()
{
    xfsz_set_aside = IgnoreFileSizeSignal(&started_xfsz);
    atexit(EndWithOutputChecked);
}

StartedProgramSignals::StartedProgramSignals()
{
    if (xfsz_set_aside) {
        sigaction(SIGXFSZ, &started_xfsz, nullptr);
    }
}

StartedProgramSignals::~StartedProgramSignals()
{
    if (xfsz_set_aside) {
        IgnoreFileSizeSignal(nullptr);
    }
}

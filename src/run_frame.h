// What the program sets up around itself as a process, before anything else runs: a write past
// the file-size limit fails as any failed write does, and standard output that could not be
// written is said when the run ends.
#ifndef ZV_RUN_FRAME_H
#define ZV_RUN_FRAME_H

// The status of a run whose standard output could not be written, whatever it would have been.
const int kLostOutputStatus = 3;

// SIGXFSZ is ignored from here on, so that a write past RLIMIT_FSIZE fails with EFBIG and is
// reported, instead of ending the run where it stands; and from the run's end on (a return from
// main or any exit), a write error on standard output is said once on standard error and the
// run ends with kLostOutputStatus.
void SetUpRunFrame();

// While one stands, SIGXFSZ has the disposition the run was started with, for a program it
// starts (the default, as an operator's shell leaves it); the run itself writes nothing then.
class StartedProgramSignals {
public:
    StartedProgramSignals();
    ~StartedProgramSignals();
    StartedProgramSignals(const StartedProgramSignals&) = delete;
    StartedProgramSignals& operator=(const StartedProgramSignals&) = delete;
};

#endif

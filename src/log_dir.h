// The log directory "SSDlog" and its life in a run: made or tidied at start-up, held by the
// runs that write into it, and the name of the log in it kept free for the log.
#ifndef ZV_LOG_DIR_H
#define ZV_LOG_DIR_H

extern const char kLogDirName[];
// Name of the log file, placed in "SSDlog" when this run writes into that directory (UseLogDir).
extern const char* const kCmdRespLogName;

// The descriptor of the log directory that a run writing into it (the log, the one-key file,
// the vendor-log files) holds from start-up to its end; -1 for a run that writes without it.
// What the run puts in there goes through this descriptor: it is handed to the safe-name layer,
// which looks up every name under "SSDlog/" in it.
// SetLogDirFd takes fd (or -1) as that descriptor (opened by the caller); CloseLogDir closes it.
void SetLogDirFd(int fd);
void CloseLogDir();
// True when this run writes into "SSDlog".
bool UseLogDir();

// The log directory before a run: the program's own files in it go (whatever stands at the
// log's name, and the temporary files of unfinished saves), nothing else. A run with a
// command (at least two arguments, the second not "multilog") keeps or creates it with mode
// 0775, opens it (SetLogDirFd) and holds it (a shared flock, waited for about a second, then
// gone on without) until it ends, and moves aside whatever still stands at the log's name and
// is no run's log (a directory, a link, a FIFO, a file with other names; said on standard error); false, with the message, when it cannot be created. Any
// other run removes it only when it is left empty, and writes without it. While another run
// holds it, nothing in it is removed.
bool PrepareLogDir(int argc, char** argv);

#endif

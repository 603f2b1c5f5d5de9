// Whole-file I/O with user error codes, local date/time strings, host identity, blank
// stripping and hex dumps. No state of their own; they touch no drive. Names are opened,
// written and made through the safe-name helpers (safe_names.h).
#ifndef ZV_FILE_UTILS_H
#define ZV_FILE_UTILS_H

#include "common.h"

#include <string>
#include <vector>

// Whole-file helpers: on failure *user_err gets the file error code, on success it is left alone.
// With a "w" mode WriteFileData saves through OutputFile: the file is whole or keeps what it had;
// with an "a" mode it appends in place as OpenRegularFileToWrite opens.
// The two readers take only a regular file, as OpenRegularFile does; anything else cannot be opened.
bool WriteFileData(const char* path, const void* data, u32 len, const char* mode, int* user_err);
bool ReadFileData(const char* path, u8* buf, u32 len, int* user_err);
bool GetFileLen(const char* path, u32* len, int* user_err);

// Local time: "YYYY-MM-DD", "HH?MM?SS" and "HH?MM?SS?mmm" with ? the separator.
std::string GetDateStr();
std::string GetTimeStr(char sep);
std::string GetTimeStrMs(char sep);

// Host name and the dotted IPv4 addresses of the interfaces that are up and not the loopback.
class HostInfo {
public:
    HostInfo();
    ~HostInfo();

    std::string host_name;
    std::vector<std::string> ip_list;
};

void GetHostInfo(HostInfo* info);

// Removes blanks and newlines from buf[0..len) in place and zero-fills the rest of it;
// returns the new length, or -1 for a null buffer.
int StripBlank(char* buf, u32 len);

// Appends a hex dump of data to *out: rows of 8 (row_width <= 8) or 16 bytes, each
// indented, with a hexadecimal offset column unless offset_mode is 0 (offset_mode <= 8).
bool HexDumpToStr(std::string* out, const u8* data, u32 len, u32 row_width, u32 offset_mode, u32 indent);

#endif

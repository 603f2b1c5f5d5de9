// Firmware and loader download to a drive: the microcode image with its judged retry, and the
// loader.
#ifndef ZV_FW_DOWNLOAD_H
#define ZV_FW_DOWNLOAD_H

#include "common.h"

// Firmware download (-u FILE, menu row): type 37, judged by type 51 and retried once in the
// alternative layout on K4410 drives. Loader download (-u loader FILE): type 124.
// Both ask for the file when fw_file_name is none, and clear it when they end.
void downloadMicrocode();
void downloadLoader();

// The file choice of the download workflows: fw_file_name when set, else one console line
// after the prompt. False when the operator gives none (end of input or an empty line).
bool chooseDownloadFile(const char* prompt);
// Reads the whole file into data_buf, with the workflows' messages for a file that cannot be
// used; whole_sectors refuses a length that is 0 or not a multiple of 512, and a file longer
// than max_len is refused ("... is too long: the drive takes at most N Bytes") before it is
// read. No room for the image throws std::bad_alloc.
bool loadDownloadFile(const char* file, bool whole_sectors, u64 max_len);

#endif

// Small helpers shared by the front end's entry and workflows.
#ifndef ZV_WORKFLOW_COMMON_H
#define ZV_WORKFLOW_COMMON_H

#include <cstddef>

// The sector that download images and the controller utility's images are measured in.
const unsigned kSectorSize = 512;

// True when s begins with prefix.
bool StartsWith(const char* s, const char* prefix);

// A system error code as the "%08lXh" of the failure lines shows it: its 32 bits.
unsigned long SysErrHex(int sys_err);

// A file name typed at a prompt: the blanks and tabs at its ends are cut in place, those inside
// belong to the name. Returns the length left; the bytes cut are zeroed.
size_t TrimFileName(char* name);

// "<what>, User Err Code [..], System Err Code [..]" with the message indent.
void PrintCmdFailure(const char* what, int user_err, int sys_err);

// "Query file <file> 's length failed, ..." of the workflows that read an image.
void PrintQueryLenFailed(const char* file, int user_err);

#endif

/*
 * Small helpers shared by the console front end: a prefix test, the 32-bit form a failure line
 * uses to print a system error, in-place trimming of a typed file name, and the two failure lines
 * that pair an error code with its text from MsgProcessor.
 */
#include "workflow_common.h"

#include <cstdio>
#include <cstring>

#include "front_state.h"
#include "msg_processor.h"

bool StartsWith(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// The cast through u32 keeps a negative code from sign-extending, so -1 prints as FFFFFFFF and not
// as a 64-bit value.
unsigned long SysErrHex(int sys_err) { return static_cast<unsigned long>(static_cast<u32>(sys_err)); }

size_t TrimFileName(char* name)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const size_t typed = strlen(name);
    size_t len = typed;
    while (len > 0 && blank(name[len - 1])) {
        len--;
    }
    size_t start = 0;
    while (start < len && blank(name[start])) {
        start++;
    }
    // Example: " ab " has typed 4. The tail cut leaves len 3 and start is 1, so "ab" moves to the
    // front, len becomes 2, and bytes 2 and 3 are zeroed, the terminator among them.
    memmove(name, name + start, len - start);
    len -= start;
    // Nothing of the cut ends stays behind the name.
    memset(name + len, 0, typed - len);
    return len;
}

void PrintCmdFailure(const char* what, int user_err, int sys_err)
{
    printf("%s%s, User Err Code [%08Xh:%s], System Err Code [%08lXh]\n", msg_indent, what,
           static_cast<u32>(user_err), MsgProcessor::GetErrStr(user_err).c_str(), SysErrHex(sys_err));
}

void PrintQueryLenFailed(const char* file, int user_err)
{
    printf("  Query file %s 's length failed, User Err Code [%08Xh:%s]\n", file, static_cast<u32>(user_err),
           MsgProcessor::GetErrStr(user_err).c_str());
}

#include "fw_download.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console_input.h"
#include "disk_cmnd.h"
#include "disk_info.h"
#include "file_utils.h"
#include "front_state.h"
#include "msg_processor.h"
#include "safe_names.h"
#include "settings.h"
#include "vendor_cmnd_exec.h"
#include "workflow_common.h"

namespace {

const u32 kStatusLen = 512;  // "[89h] Check Download Status" answers one sector
const u8 kStatusDone = 1;    // status byte 0 once the drive has taken the image

// The console answer that fw_file_name points to when the workflow asked for the file.
char fw_file_input[kConsoleLineSize];

// Ends a download on every way out, a failed allocation included.
struct DownloadEnd {
    DownloadEnd() = default;
    DownloadEnd(const DownloadEnd&) = delete;
    DownloadEnd& operator=(const DownloadEnd&) = delete;
    ~DownloadEnd()
    {
        fw_file_name = nullptr;
        freeDataBuf();
    }
};

void PrintReadFailed(const char* file, int user_err)
{
    printf("  Read file %s 's failed, User Err Code [%08Xh:%s]\n", file, static_cast<u32>(user_err),
           MsgProcessor::GetErrStr(user_err).c_str());
}

void PrintDownloadOk(const char* what)
{
    printf("  Download %s %s to Disk %s successfully\n", what, fw_file_name, dev_name);
}

void PrintDownloadFailed(const char* what, int user_err, int sys_err)
{
    printf("  Download %s %s to Disk %s failed, User Err Code [%08Xh:%s], System Err Code [%08lXh]\n", what,
           fw_file_name, dev_name, static_cast<u32>(user_err), MsgProcessor::GetErrStr(user_err).c_str(),
           SysErrHex(sys_err));
}

// Asks the drive whether it took the image; a failed question is reported and counts as no.
bool DownloadDone()
{
    u8 status[kStatusLen];
    memset(status, 0, sizeof(status));
    // Anything but the drive's own answer must read as "not done".
    status[0] = 0xFF;
    int user_err = USER_ERR_NO_ERROR;
    int sys_err = 0;
    if (!DiskCmnd::Execute(TYPE_89H_CHECK_DOWNLOAD_STATUS, &cur_disk, status, kStatusLen, &user_err, &sys_err)) {
        PrintDownloadFailed("microcode", user_err, sys_err);
        return false;
    }
    return status[0] == kStatusDone;
}

bool SendImage(int* user_err, int* sys_err)
{
    return DiskCmnd::Execute(TYPE_92H_DOWNLOAD_MICROCODE, &cur_disk, data_buf, data_len, user_err, sys_err);
}

} // namespace

// Takes the file of -u, or asks for one; false when the operator gives none.
bool chooseDownloadFile(const char* prompt)
{
    if (fw_file_name != nullptr) {
        return true;
    }
    fputs(prompt, stdout);
    fflush(stdout);
    if (!readConsoleLine(fw_file_input, sizeof(fw_file_input))) {
        return false;
    }
    if (TrimFileName(fw_file_input) == 0) {
        consoleRefuseAnswer();
        return false;
    }
    fw_file_name = fw_file_input;
    return true;
}

// Reads the whole file into data_buf. A loader must be whole sectors. The length is judged
// from the open file before anything is read, so an image longer than max_len is never read:
// at most its length and one byte more (a file that grew meanwhile) are.
bool loadDownloadFile(const char* file, bool whole_sectors, u64 max_len)
{
    const std::unique_ptr<FILE, int (*)(FILE*)> stream(OpenRegularFileStream(file), fclose);
    FILE* f = stream.get();
    if (f == nullptr) {
        PrintQueryLenFailed(file, USER_ERR_FILE_OPEN);
        return false;
    }
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || st.st_size < 0) {
        PrintQueryLenFailed(file, USER_ERR_FILE_READ);
        return false;
    }
    const unsigned long long len = static_cast<unsigned long long>(st.st_size);
    if (whole_sectors && (len == 0 || len % kSectorSize != 0)) {
        printf("  file %s 's length is illegal, %llu is not multiple of 512 Bytes\n", file, len);
        return false;
    }
    if (len == 0) {
        printf("  file %s 's length is illegal, %llu is empty\n", file, len);
        return false;
    }
    if (len > max_len || len > 0xFFFFFFFFull) {
        printf("  file %s 's length is illegal, %llu is too long: the drive takes at most %llu Bytes\n", file, len,
               static_cast<unsigned long long>(max_len));
        return false;
    }
    allocDataBufOrThrow(static_cast<u32>(len));
    if (fread(data_buf, 1, data_len, f) != data_len) {
        PrintReadFailed(file, USER_ERR_FILE_READ);
        return false;
    }
    // The image is what its length said when it was opened, or it is not used.
    if (fgetc(f) != EOF) {
        PrintReadFailed(file, USER_ERR_FILE_LENGTH);
        return false;
    }
    return true;
}

void downloadMicrocode()
{
    DownloadEnd end;
    // Every download starts in the normal layout, also after an earlier retry in this process.
    fw_download_retry = false;
    if (chooseDownloadFile("  input firmware file : ") &&
        loadDownloadFile(fw_file_name, false, MicrocodeImageMaxLen(cur_disk.link_type))) {
        int user_err = USER_ERR_NO_ERROR;
        int sys_err = 0;
        // An image that an attempt would refuse halfway is refused before anything is sent.
        if (!MicrocodeImageSendable(&cur_disk, data_buf, data_len, &user_err)) {
            PrintDownloadFailed("microcode", user_err, 0);
            return;
        }
        bool sent = SendImage(&user_err, &sys_err);
        if (isFamilyK4410(cur_disk.model) && (sent || user_err != USER_ERR_ILLEGAL_PARAM)) {
            // These drives tell by their status whether the image took, whatever the transfer
            // said; only an image refused before it left the host is not theirs to judge.
            if (DownloadDone()) {
                PrintDownloadOk("microcode");
            } else {
                fw_download_retry = true;
                sent = SendImage(&user_err, &sys_err);
                if (!sent && user_err == USER_ERR_ILLEGAL_PARAM) {
                    PrintDownloadFailed("microcode", user_err, sys_err);
                } else if (DownloadDone()) {
                    PrintDownloadOk("microcode");
                } else {
                    printf("  Download microcode %s to Disk %s failed\n", fw_file_name, dev_name);
                }
            }
        } else if (sent) {
            PrintDownloadOk("microcode");
        } else {
            PrintDownloadFailed("microcode", user_err, sys_err);
        }
    }
}

void downloadLoader()
{
    DownloadEnd end;
    if (chooseDownloadFile("  input Loader file : ") && loadDownloadFile(fw_file_name, true, LoaderImageMaxLen())) {
        int user_err = USER_ERR_NO_ERROR;
        int sys_err = 0;
        if (DiskCmnd::Execute(TYPE_3BH_DOWNLOAD_R5_LOADER, &cur_disk, data_buf, data_len, &user_err, &sys_err)) {
            PrintDownloadOk("R5 Loader");
        } else {
            PrintDownloadFailed("R5 Loader", user_err, sys_err);
        }
    }
}

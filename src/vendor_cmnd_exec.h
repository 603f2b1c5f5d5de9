// Vendor log and microcode transfer executors.
// Registered in the command catalogue; every function has its executor signature.
#ifndef ZV_VENDOR_CMND_EXEC_H
#define ZV_VENDOR_CMND_EXEC_H

#include <cstddef>

#include "common.h"
#include "disk_cmnd.h"
#include "disk_info.h"

// The first 64 bytes of a controller firmware image: sixteen little-endian words (the host's
// order on the target). A second header of the same form starts at offset fisrtFwLens.
struct FwImageHeader {
    u32 head[11];     // words 0-10, copied unchanged
    u32 fisrtFwLens;  // word 11: length of the first firmware part, which starts at offset 0
    u32 tail[4];      // words 12-15, copied unchanged
};
static_assert(sizeof(FwImageHeader) == 64, "FwImageHeader is sixteen u32 words");
static_assert(offsetof(FwImageHeader, fisrtFwLens) == 44, "fisrtFwLens is word 11");

// "[4Dh] ReadFlash LOG" of a drive with 128 pages per block falls into two parts: the first
// kFlashLogPart1Chunks chunks, and the rest (flash_log_part 1 and 2).
const u32 kFlashLogPart1Chunks = 1013;

// The tunnel's retry layout puts a header block of this size in front of the second firmware part.
const u32 kFwRetryHeaderBlock = 448;

// Types 84-87: vendor logs read with LOG SENSE in chunks (type 85 honours flash_log_part).
bool ExecVendorLogSense(int type, DiskInfo* disk, u8* buf, u32 len, int* user_err, int* sys_err);

// Length query of types 84-87 (asked with type + 512): reads "[C0h] Disk Basic info" into
// disk_geometry and sizes the log from it.
bool LenVendorLog(int type, DiskInfo* disk, u8* buf, u32 len, int* user_err, int* sys_err);

// Type 37 on the ATA link types: DOWNLOAD MICROCODE (92h); the tunnel sends the image's first
// part, or with fw_download_retry its second part behind a rebuilt header (in buf).
bool ExecDownloadMicrocodeAta(int type, DiskInfo* disk, u8* buf, u32 len, int* user_err, int* sys_err);

// Types 67, 124 (and 37 on SAS drives as 67): WRITE BUFFER download after setting the clock.
bool ExecWriteBufferDownload(int type, DiskInfo* disk, u8* buf, u32 len, int* user_err, int* sys_err);

// The longest firmware image the download route of a drive of this link type can carry: the
// one WRITE BUFFER of a SAS drive (FFFFFFh bytes), the 92h block offsets of a SATA drive (259
// commands of 254 sectors), over the tunnel two firmware parts of 65,536 one-sector commands.
u64 MicrocodeImageMaxLen(u32 link_type);
// The longest loader image: whole sectors in one WRITE BUFFER.
u64 LoaderImageMaxLen();
// Whether every attempt that the firmware download may make with this image on the drive
// sends it whole: the image's layout as the first attempt and, on a K4410-family drive, the
// retry read it. False with user error 4 otherwise; nothing is sent either way.
bool MicrocodeImageSendable(const DiskInfo* disk, const u8* buf, u32 len, int* user_err);

// The types the vendor-log and WRITE BUFFER executors run, held against the catalogue at
// start-up as the SCSI executors' lists are (cmnd_exec_types).
bool IsVendorLog(int type);
bool IsWriteBufferDownload(int type);

#endif

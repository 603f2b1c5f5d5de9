// Command type catalogue and the registry through which every drive command runs.
#ifndef ZV_DISK_CMND_H
#define ZV_DISK_CMND_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "cmnd_type.h"
#include "common.h"
#include "disk_info.h"

// A type value at or above this asks the executor for the data length of (type - this).
const int CMND_LEN_QUERY = 512;

enum CmndDataDir {
    CMND_DIR_NONE = 0,
    CMND_DIR_IN = 1,   // drive to host
    CMND_DIR_OUT = 2,  // host to drive
};

// A catalogue row: display name and the support masks that decide menu visibility.
struct DiskSptItem {
    u32 type;            // equal to the row index
    const char* name;    // shown and used in file names exactly as stored
    u32 family_mask[4];  // [0] P37RV family, [1] K4410 family, [2] other drives, [3] unused
};

// The command a type sends before its executor patches the per-call fields.
struct CmndTemplate {
    u32 type;     // equal to the row index
    u8 regs[16];  // ATA: features, count, LBA 7:0, 15:8, 23:16, device, command, 0, previous registers;
                  // SCSI: the CDB, zero-padded
    u32 ext48;    // 1 for a 48-bit ATA command
    u32 dir;      // CmndDataDir
    u32 xfer;     // ATA: sectors per command; SCSI: bytes per chunk << 8 | CDB length
};
static_assert(sizeof(CmndTemplate::regs) == 16, "the register bytes are a task file or a CDB of up to 16 bytes");

constexpr u32 ScsiXfer(u32 chunk_bytes, u32 cdb_len) { return (chunk_bytes << 8) | cdb_len; }

typedef u32 (*CmndLenFun)();
// Executor and length query: (type, drive, buffer, length, user error, system error).
typedef bool (*CmndExecFun)(int type, DiskInfo* disk, u8* buf, u32 len, int* user_err, int* sys_err);

// How one type's data length is found and which executor runs it; at most one length function is set.
struct DiskCmndFunc {
    CmndLenFun fun_len;          // fixed length in bytes (0: non-data command)
    CmndExecFun fun_len_param;   // asks the drive, called with type + CMND_LEN_QUERY
    CmndExecFun fun;             // the executor
};

// A row of cmnd_func_list: the type and the functions DiskCmnd::Init registers for it.
struct CmndFuncRow {
    u32 type;  // equal to the row index
    CmndLenFun fun_len;
    CmndExecFun fun_len_param;
    CmndExecFun fun;
};

// The types one executor runs, by its own list, and the opcode every one of their templates sends.
// The start-up check holds the list against the catalogue, so a type that the catalogue hands
// the executor but the list lacks stops the program instead of answering "unsupported" later.
struct CmndExecTypes {
    CmndExecFun exec;
    int opcode;              // first register byte of each listed type's template; kAnyOpcode: they differ
    bool (*lists)(int type);  // the executor's own test of the types it accepts
};
const int kAnyOpcode = -1;

// The catalogue's tables, each indexed by type, and the executors' lists checked against them.
struct CmndTables {
    const DiskSptItem* spt;
    const CmndTemplate* templates;
    const CmndFuncRow* funcs;
    const CmndExecTypes* exec_types;
    size_t exec_type_count;
};

extern const DiskSptItem disk_spt_list[TYPE_BUTT];
extern const CmndTemplate cmnd_template_list[TYPE_BUTT];
// The entries DiskCmnd::Init registers, indexed by type; everything else reads map_list.
extern const CmndFuncRow cmnd_func_list[TYPE_BUTT];

// Every executor that keeps its own list of types, with that list; the count is the array's own.
extern const CmndExecTypes cmnd_exec_types[];
extern const size_t cmnd_exec_type_count;

// Every type, empty entries included, once DiskCmnd::Init has run.
extern std::map<int, DiskCmndFunc> map_list;

// The start-up checks of the tables keyed by command type fail as ZV_CHECK does, and say which
// row of which table holds which type: "... Assertion `cond' failed: table row 3, command type
// 21 "[89h] Device vendor log"." The name comes from the catalogue while its row is sound.
[[noreturn]] void ZvRowAssertFail(const char* cond, const char* table, size_t row, u32 type, const char* file,
                                  unsigned line, const char* func);
#define ZV_CHECK_ROW(cond, table, row, type)                                                               \
    ((cond) ? static_cast<void>(0)                                                                        \
            : ZvRowAssertFail(#cond, (table), static_cast<size_t>(row), static_cast<u32>(type), __FILE__, \
                              __LINE__, __PRETTY_FUNCTION__))
// What the checks name for a row that holds nothing: a row of a table sized by TYPE_BUTT left out
// (zero-initialised), or a {} written for a row. Each check asks for that first, so the message says
// "command type none (an empty row)" instead of naming type 0 and a fault of order or of type.
const u32 kEmptyRow = 0xFFFFFFFFu;
bool IsEmptyRow(const DiskSptItem& row);
bool IsEmptyRow(const CmndTemplate& row);
bool IsEmptyRow(const CmndFuncRow& row);
bool IsEmptyRow(const CmndExecTypes& row);
// The type as the checks name it: its number and display name, "none" for TYPE_BUTT.
std::string CmndTypeLabel(u32 type);
// Whether the catalogue's row of a type is in place with a display name.
bool HasCatalogueRow(u32 type);

// Fixed data lengths in bytes.
u32 LenNoData();
u32 LenSector();
u32 LenInquiry();
u32 LenReadCapacity();
u32 LenInquiryExtended();
u32 LenSupportedLogPages();
u32 LenWriteErrCounter();
u32 LenReadErrCounter();
u32 LenVerifyErrCounter();
u32 LenNonMediumErr();
u32 LenTemperature();
u32 LenSelfTestResults();
u32 LenProtocolPortLogPage();
u32 LenSetTimeStamp();
u32 LenPendListTable();
u32 LenL2pTable();
u32 LenL2pTableExtra();
u32 LenBlockInfoTable();
u32 LenBlockInfoChainTable();
u32 LenChainHeadTailPtrTbl();
u32 LenEraseBaseStatusTbl();
u32 LenCurBlankBlockTable();
u32 LenBlankBlockCount();
u32 LenNvramData();
u32 LenDiskBasicInfo();
u32 LenDiskIoInfo();
u32 LenMaxAddress();
u32 LenDiskWwn();
u32 LenDiskSn();
u32 LenCapacitanceResult();
u32 LenDiskFlag();

// The longest answer a drive may state for itself: every length query that the drive answers
// is held to it before the data is asked for or a buffer is sized. Real answers stay far below
// it: the largest block table, the wear levels of 8 layers x 16 channels x 8192 blocks, is
// 8 MiB, the largest vendor log about 15 MB.
const u32 kStatedLenMax = 32u << 20;

// A length query's answer in the caller's scratch: the low 32 bits in bytes 0-3 and the high 32
// bits in bytes 4-7, each in host order, so that a statement past 4 GiB is never cut to a short one.
const u32 kLenAnswerSize = 8;

class DiskCmnd {
public:
    // Registers every type in map_list, then Check; aborts on a registry that does not match the catalogue.
    static void Init();
    static void Check();
    // Row i of every table is type i, and each executor list holds exactly the types whose row
    // names that executor, with the opcode it expects; aborts otherwise, also on a list row
    // without its executor or test. Check runs it over the program's tables.
    static void CheckTables(const CmndTables& tables);
    // The executors' lists that Check holds against the catalogue: the SCSI executors' and the
    // vendor-log and download executors'.
    static std::vector<CmndExecTypes> ExecTypeLists();

    // Data length of a type: fixed (nothing sent, errors 0) or asked from the drive.
    // Types without either give false with user error 6. A length the drive states is held
    // to StatedLenFits: a longer one gives false with its refusal said, *len the statement
    // (cut to 32 bits), and nothing more is sent for it.
    static bool GetDataLen(int type, DiskInfo* disk, u32* len, int* user_err, int* sys_err);
    static bool GetDataLenQuiet(int type, DiskInfo* disk, u32* len);
    // True when a length the drive stated is at most kStatedLenMax; otherwise says so on
    // standard output, naming the length and the limit, and gives false with user error 31
    // and system error 0.
    static bool StatedLenFits(u64 stated, int* user_err, int* sys_err);
    // Runs a type on the drive; a type without executor gives false with user error 6.
    static bool Execute(int type, DiskInfo* disk, u8* buf, u32 len, int* user_err, int* sys_err);
    static bool ExecuteQuiet(int type, DiskInfo* disk, u8* buf, u32 len);

    // Bytes at the start of the last Execute's buffer that hold the drive's answer: the whole
    // length, unless a SCSI data-in transfer into it came back short; then up to where the first
    // short one ended. The rest of the buffer is fill that no drive sent.
    static u32 ReceivedLen();
    // Told by the SCSI executors after a data-in request of n bytes at data that the driver
    // reports resid bytes short of; requests outside the running Execute's buffer are ignored.
    static void NoteResidual(const u8* data, u32 n, u32 resid);
};

#endif

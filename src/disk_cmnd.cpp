/*
 * Runs drive commands by type through map_list, which Init builds from cmnd_func_list, and finds
 * each type's data length, either fixed or asked from the drive. Init's Check and CheckTables hold
 * the catalogue, template and function tables to row i being type i, and each executor's own type
 * list to the rows that name it. A mismatch aborts through ZvRowAssertFail, naming the table, the
 * row and the type. Execute wraps Dispatch, keeps a write-through log open for types that change
 * the drive, and publishes its buffer in exec_window. SCSI executors shrink the received count
 * through NoteResidual, and ReceivedLen reports it afterwards.
 */
#include "disk_cmnd.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>

#include "cmd_resp_log.h"
#include "disk_info.h"
#include "drive_changes.h"
#include "msg_processor.h"

// Expands NULL before the condition is printed, so the message shows what the compiler saw.
#define ZV_CHECK_ROW_EXPANDED(cond, table, row, type) ZV_CHECK_ROW(cond, table, row, type)

// Keyed by type; Init inserts every type from 0 below TYPE_BUTT, empty rows included.
std::map<int, DiskCmndFunc> map_list;

namespace {

// The buffer of the Execute that is running and how much of it the drive has filled so far.
struct ExecWindow {
    // The running Execute's buffer. A null value means no Execute is running, and NoteResidual
    // then ignores every report.
    const u8* buf;
    u32 len;
    // Starts at len and can only shrink.
    u32 received;
};

ExecWindow exec_window = {nullptr, 0, 0};
// Kept after exec_window is restored, so ReceivedLen answers for the last Execute to finish.
u32 last_received_len = 0;

// Returns false without touching the error words for an unregistered type or a null executor;
// Execute has already set user_err to unsupported. On a SCSI link the download type is handed to
// the WRITE BUFFER executor as TYPE_3BH_DOWNLOAD_MICROCODE, and any link type not listed is
// refused.
bool Dispatch(int type, DiskInfo* disk, u8* buf, u32 len, int* user_err, int* sys_err)
{
    std::map<int, DiskCmndFunc>::const_iterator it = map_list.find(type);
    if (it == map_list.end() || it->second.fun == nullptr) {
        return false;
    }
    if (type == TYPE_92H_DOWNLOAD_MICROCODE) {
        // One firmware download type for both families: ATA links run the 92h executor registered for 37,
        // SAS drives the WRITE BUFFER download registered for 67, with the same image.
        switch (disk->link_type) {
        case LINK_ATA:
        case LINK_ATA_BY_SCSI:
        case LINK_ATA_BY_FC:
            break;
        case LINK_SCSI: {
            std::map<int, DiskCmndFunc>::const_iterator wb = map_list.find(TYPE_3BH_DOWNLOAD_MICROCODE);
            if (wb == map_list.end() || wb->second.fun == nullptr) {
                return false;
            }
            return wb->second.fun(TYPE_3BH_DOWNLOAD_MICROCODE, disk, buf, len, user_err, sys_err);
        }
        default:
            return false;
        }
    }
    return it->second.fun(type, disk, buf, len, user_err, sys_err);
}

} // namespace

bool HasCatalogueRow(u32 type)
{
    // The bound is tested first, so disk_spt_list is never read past its end, and a null name is
    // ruled out before CmndTypeLabel prints it.
    return type < TYPE_BUTT && disk_spt_list[type].type == type && disk_spt_list[type].name != nullptr;
}

bool IsEmptyRow(const DiskSptItem& row)
{
    // Every field zero: a row left zero-initialised or written as {}. Any nonzero field counts the
    // row as filled.
    return row.type == 0 && row.name == nullptr &&
           std::all_of(std::begin(row.family_mask), std::end(row.family_mask), [](u32 m) { return m == 0; });
}

bool IsEmptyRow(const CmndTemplate& row)
{
    return row.type == 0 && std::all_of(std::begin(row.regs), std::end(row.regs), [](u8 b) { return b == 0; }) &&
           row.ext48 == 0 && row.dir == 0 && row.xfer == 0;
}

bool IsEmptyRow(const CmndFuncRow& row)
{
    return row.type == 0 && row.fun_len == nullptr && row.fun_len_param == nullptr && row.fun == nullptr;
}

bool IsEmptyRow(const CmndExecTypes& row) { return row.exec == nullptr && row.opcode == 0 && row.lists == nullptr; }

std::string CmndTypeLabel(u32 type)
{
    // kEmptyRow is tested before TYPE_BUTT and the range, so an empty row is never reported as a
    // huge type number.
    if (type == kEmptyRow) {
        return "none (an empty row)";
    }
    const std::string number = std::to_string(type);
    if (type == TYPE_BUTT) {
        return number + " (none)";
    }
    if (type > TYPE_BUTT) {
        return number + " (outside the catalogue)";
    }
    if (!HasCatalogueRow(type)) {
        return number + " (no catalogue row)";
    }
    // A type with a sound row prints as its number and quoted name, for example 3 "name".
    return number + " \"" + disk_spt_list[type].name + "\"";
}

void ZvRowAssertFail(const char* cond, const char* table, size_t row, u32 type, const char* file, unsigned line,
                     const char* func)
{
    // Flushing stdout first puts earlier output ahead of the message. abort then ends the program,
    // as the [[noreturn]] declaration requires.
    fflush(stdout);
    fprintf(stderr, "zembrovant: %s:%u: %s: Assertion `%s' failed: %s row %zu, command type %s.\n", file, line, func,
            cond, table, row, CmndTypeLabel(type).c_str());
    fflush(stderr);
    abort();
}

u32 LenNoData() { return 0; }
u32 LenSector() { return 512; }
// Derived from the template's xfer, whose upper bits hold the chunk size: ScsiXfer(96, 6) stores
// 96 << 8 | 6, and >> 8 gives back 96. The length therefore follows any change to the template.
u32 LenInquiry() { return cmnd_template_list[TYPE_12H_INQUIRY].xfer >> 8; }
u32 LenReadCapacity() { return cmnd_template_list[TYPE_25H_READ_CAPACITY].xfer >> 8; }
u32 LenInquiryExtended() { return 64; }
u32 LenSupportedLogPages() { return 18; }
u32 LenWriteErrCounter() { return 0x70; }
u32 LenReadErrCounter() { return 0x64; }
u32 LenVerifyErrCounter() { return 88; }
u32 LenNonMediumErr() { return 16; }
u32 LenTemperature() { return 16; }
u32 LenSelfTestResults() { return 0x194; }
u32 LenProtocolPortLogPage() { return 0x7C; }
u32 LenSetTimeStamp() { return 12; }
u32 LenPendListTable() { return 0x400; }
// 0x58000 + 0x9200000 = 0x9258000 bytes.
u32 LenL2pTable() { return LenL2pTableExtra() + 0x9200000; }
u32 LenL2pTableExtra() { return 0x58000; }
u32 LenBlockInfoTable() { return 0x1000000; }
u32 LenBlockInfoChainTable() { return 0x800000; }
u32 LenChainHeadTailPtrTbl() { return 0x20000; }
u32 LenEraseBaseStatusTbl() { return 0x800; }
u32 LenCurBlankBlockTable() { return 0x400; }
u32 LenBlankBlockCount() { return 256; }
u32 LenNvramData() { return 0x20000; }
u32 LenDiskBasicInfo() { return 28; }
u32 LenDiskIoInfo() { return 64; }
u32 LenMaxAddress() { return 9; }
u32 LenDiskWwn() { return 16; }
u32 LenDiskSn() { return 20; }
u32 LenCapacitanceResult() { return 4; }
u32 LenDiskFlag() { return 8; }

void DiskCmnd::Init()
{
    // map_list is not cleared, and insert keeps an existing entry, so a second Init leaves the
    // first registrations in place.
    for (int type = 0; type < TYPE_BUTT; type++) {
        const CmndFuncRow& row = cmnd_func_list[type];
        map_list.insert(std::make_pair(type, DiskCmndFunc{row.fun_len, row.fun_len_param, row.fun}));
    }
    Check();
}

void DiskCmnd::Check()
{
    // The keys inserted are exactly 0 to TYPE_BUTT - 1, so a different size means entries were
    // added from elsewhere.
    ZV_CHECK_EQ((unsigned int)TYPE_BUTT, (unsigned int)(map_list.size()));
    for (size_t i = 0; i < (size_t)TYPE_BUTT; i++) {
        ZV_CHECK_ROW(!IsEmptyRow(disk_spt_list[i]), "disk_spt_list", i, kEmptyRow);
        ZV_CHECK_ROW(i == (size_t)(disk_spt_list[i].type), "disk_spt_list", i, i);
        std::map<int, DiskCmndFunc>::const_iterator it = map_list.find((int)i);
        ZV_CHECK_ROW(it != map_list.end(), "map_list", i, i);
        // With both length functions set, GetDataLen would take the fixed length and never ask the
        // drive.
        ZV_CHECK_ROW_EXPANDED(!( (NULL != it->second.fun_len) && (NULL != it->second.fun_len_param)), "map_list", i, i);
    }
    // Copied into a vector so that CheckTables gets a pointer and a count, as it does for any
    // tables it is given.
    const std::vector<CmndExecTypes> lists = ExecTypeLists();
    CheckTables(CmndTables{disk_spt_list, cmnd_template_list, cmnd_func_list, lists.data(), lists.size()});
}

std::vector<CmndExecTypes> DiskCmnd::ExecTypeLists()
{
    return std::vector<CmndExecTypes>(cmnd_exec_types, cmnd_exec_types + cmnd_exec_type_count);
}

void DiskCmnd::CheckTables(const CmndTables& tables)
{
    for (size_t i = 0; i < (size_t)TYPE_BUTT; i++) {
        ZV_CHECK_ROW(!IsEmptyRow(tables.spt[i]), "disk_spt_list", i, kEmptyRow);
        ZV_CHECK_ROW(i == (size_t)(tables.spt[i].type), "disk_spt_list", i, i);
        // The name is shown in menus and the usage text and goes into file names.
        ZV_CHECK_ROW(tables.spt[i].name != nullptr && tables.spt[i].name[0] != '\0', "disk_spt_list", i, i);
        ZV_CHECK_ROW(!IsEmptyRow(tables.templates[i]), "cmnd_template_list", i, kEmptyRow);
        ZV_CHECK_ROW(i == (size_t)(tables.templates[i].type), "cmnd_template_list", i, i);
        ZV_CHECK_ROW(!IsEmptyRow(tables.funcs[i]), "cmnd_func_list", i, kEmptyRow);
        ZV_CHECK_ROW(i == (size_t)(tables.funcs[i].type), "cmnd_func_list", i, i);
    }
    for (size_t n = 0; n < tables.exec_type_count; n++) {
        const CmndExecTypes& list = tables.exec_types[n];
        ZV_CHECK_ROW(!IsEmptyRow(list), "executor lists", n, kEmptyRow);
        // TYPE_BUTT makes the message read "none", since such a row names no single type.
        ZV_CHECK_ROW(list.exec != nullptr && list.lists != nullptr, "executor lists", n, TYPE_BUTT);
        for (size_t i = 0; i < (size_t)TYPE_BUTT; i++) {
            // Registration and listing must agree both ways: a type whose row names the executor
            // must pass its list test, and a listed type must name the executor. The opcode check
            // then compares regs[0] of every listed type's template.
            const bool registered = tables.funcs[i].fun == list.exec;
            const bool listed = list.lists((int)i);
            ZV_CHECK_ROW(!registered || listed, "executor lists", n, i);
            ZV_CHECK_ROW(!listed || registered, "executor lists", n, i);
            ZV_CHECK_ROW(!listed || list.opcode == kAnyOpcode || list.opcode == tables.templates[i].regs[0],
                         "executor lists", n, i);
        }
    }
}

// user_err starts as unsupported, so both early false returns report 6. The fixed-length path
// contacts no drive and clears both error words.
bool DiskCmnd::GetDataLen(int type, DiskInfo* disk, u32* len, int* user_err, int* sys_err)
{
    *user_err = USER_ERR_UNSUPPORTED;
    u8 scratch[512];
    static_assert(sizeof(scratch) >= kLenAnswerSize, "room for the whole length answer");
    // Zeroed so that a query writing fewer than eight bytes leaves zeros in the high half, not
    // stack contents.
    memset(scratch, 0, sizeof(scratch));

    std::map<int, DiskCmndFunc>::const_iterator it = map_list.find(type);
    if (it == map_list.end()) {
        return false;
    }
    if (it->second.fun_len != nullptr) {
        *len = it->second.fun_len();
        *user_err = USER_ERR_NO_ERROR;
        *sys_err = 0;
        return true;
    }
    if (it->second.fun_len_param == nullptr) {
        return false;
    }
    // The offset type tells the executor to answer with a length instead of running the command.
    bool ok = it->second.fun_len_param(type + CMND_LEN_QUERY, disk, scratch, sizeof(scratch), user_err, sys_err);
    u32 low = 0;
    u32 high = 0;
    memcpy(&low, scratch, sizeof(low));
    memcpy(&high, scratch + sizeof(low), sizeof(high));
    // For example, low 0x00100000 and high 1 give 0x100100000. That is past 32 bits, so *len
    // becomes 0xFFFFFFFF and StatedLenFits refuses it.
    const u64 stated = static_cast<u64>(high) << 32 | low;
    // Taken whatever the result; callers use it only on success.
    *len = stated > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(stated);
    // ok is tested first, so a failed query prints no length message and keeps the executor's
    // errors.
    return ok && StatedLenFits(stated, user_err, sys_err);
}

bool DiskCmnd::StatedLenFits(u64 stated, int* user_err, int* sys_err)
{
    // kStatedLenMax is 32 << 20 = 33554432 bytes, and a statement equal to it passes.
    if (stated <= kStatedLenMax) {
        return true;
    }
    printf("    The drive states a data length of %llu bytes, over the limit of %u bytes: nothing is read\n",
           static_cast<unsigned long long>(stated), kStatedLenMax);
    *user_err = USER_ERR_ILLEGAL_DIFF_OR_LENGTH;
    *sys_err = 0;
    return false;
}

bool DiskCmnd::GetDataLenQuiet(int type, DiskInfo* disk, u32* len)
{
    int user_err = USER_ERR_NO_ERROR;
    int sys_err = 0;
    return GetDataLen(type, disk, len, &user_err, &sys_err);
}

bool DiskCmnd::Execute(int type, DiskInfo* disk, u8* buf, u32 len, int* user_err, int* sys_err)
{
    *user_err = USER_ERR_UNSUPPORTED;
    // What goes out to change a drive is on file before, while and after it is sent.
    std::optional<LogWriteThrough> through;
    // Negative types skip the cast to u32. The log object lives until return, so it spans the
    // whole dispatch.
    if (type >= 0 && ChangesDrive(static_cast<u32>(type))) {
        through.emplace();
    }
    // The outer window is saved and restored, so an Execute run from inside an executor leaves the
    // caller's window as it was.
    const ExecWindow outer = exec_window;
    exec_window = {buf, len, len};
    bool ok = Dispatch(type, disk, buf, len, user_err, sys_err);
    // Read before the restore; afterwards exec_window is the outer call's again.
    last_received_len = exec_window.received;
    exec_window = outer;
    return ok;
}

bool DiskCmnd::ExecuteQuiet(int type, DiskInfo* disk, u8* buf, u32 len)
{
    int user_err = USER_ERR_NO_ERROR;
    int sys_err = 0;
    return Execute(type, disk, buf, len, &user_err, &sys_err);
}

u32 DiskCmnd::ReceivedLen() { return last_received_len; }

void DiskCmnd::NoteResidual(const u8* data, u32 n, u32 resid)
{
    if (resid == 0 || exec_window.buf == nullptr || data == nullptr) {
        return;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(exec_window.buf);
    const uintptr_t at = reinterpret_cast<uintptr_t>(data);
    // Only a request starting inside the window counts. asked is clipped to the buffer's end.
    if (at < start || at - start >= exec_window.len) {
        return;
    }
    const u32 offset = static_cast<u32>(at - start);
    const u32 asked = std::min(n, exec_window.len - offset);
    // A residual beyond the request leaves nothing trusted.
    const u32 sent = resid < asked ? asked - resid : 0;
    // Keeps the smallest end of any short transfer. For example, with a 1024-byte buffer, a
    // request of 512 at offset 512 with resid 100 gives sent 412 and received min(1024, 924) =
    // 924.
    exec_window.received = std::min(exec_window.received, offset + sent);
}

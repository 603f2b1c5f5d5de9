// The ATA command executors against an emulated SATA drive, on both working routes (SAT
// and the vendor tunnel): the task files they send (decoded from the emulator's trace),
// how often they open the node, what they put into the caller's buffer, and their errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ata_cmnd_exec.h"
#include "ata_trace.h"
#include "case_names.h"
#include "disk_cmnd.h"
#include "emu_api.h"
#include "emu_request_test.h"
#include "file_utils.h"
#include "msg_processor.h"
#include "settings.h"
#include "test_init.h"

namespace {

using atatest::SentAta;
using zvemu::Bytes;
using zvemu::Hex;

// Preset values for the two error outputs of every call. An executor that never writes a field
// leaves it at these values. Guard and ScsiDrive rely on sys_err still being kSysBefore
// afterwards.
const int kUserBefore = 0x55;
const int kSysBefore = 0x1234;
// The node every fixture drive is declared under. Requests(kNode) reads back only what was sent to
// it.
const char* const kNode = "/dev/sdt";

// The two routes that reach a drive, and the emulated kind that answers each.
struct Route {
    // The emulator kind written on the fixture's "drive" line; it decides how the emulated drive
    // answers.
    const char* kind;
    // Copied into DiskInfo::link_type. The executor chooses its route from this value alone, as
    // LinkRoute shows.
    u32 link_type;
};
// Index 0 is SAT and index 1 is the tunnel. Guard and VendorLengthPast32BitsIsToldWhole use only
// index 0, and ExpectFailure picks an index by the case's kind.
const Route kRoutes[] = {{"sat", LINK_ATA_BY_SCSI}, {"apt", LINK_ATA_BY_FC}};

// Reads the whole file in binary mode. If the file cannot be opened, nothing is inserted and the
// result is an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Used both to preset buffers with 0xEE and to build expected sector contents.
Bytes Fill(size_t n, u8 v) { return Bytes(n, v); }

// Joins the parts in order. It builds expected multi-sector buffers and the 512-byte register
// block used in ExpectFailure.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// memcpy avoids an unaligned load. The value is read in host byte order, the same order in which
// the tests state the expected u32. The caller must keep off + 4 within b.
u32 U32At(const Bytes& b, size_t off)
{
    u32 v;
    memcpy(&v, b.data() + off, sizeof(v));
    return v;
}

// The outcome of one executor call. Fields that the executor never writes keep the kUserBefore and
// kSysBefore presets, and ok starts false.
struct Result {
    bool ok = false;
    int user_err = kUserBefore;
    int sys_err = kSysBefore;
    Bytes buf;
    std::vector<SentAta> sent;
    // The same form as Ops builds, such as "open sgio close".
    std::string ops;  // open/sgio/close pattern
};

// Loads one emulated drive for each route. It then calls an executor and splits the emulator's
// trace into decoded ATA commands and the open, sgio and close pattern.
class AtaExec : public EmuRequestTest {
protected:
    // Runs after every test. It requires that each node an executor opened was closed again,
    // including on failure paths.
    void TearDown() override
    {
        EXPECT_EQ(zvemu::OpenDescriptors(), 0);
        EmuRequestTest::TearDown();
    }

    // The vendor drive on one route, with extra answers that override its own.
    void LoadDrive(const Route& route, const std::string& extra = "")
    {
        // Called again for every route inside a loop, so each iteration starts from a freshly
        // loaded drive rather than the previous route's state.
        zvemu::Reset();
        const std::string dir = std::string(ZV_TEST_DATA_DIR) + "/ata";
        // The drive line comes first, then the shared answers file, then extra. Extra comes last,
        // which is how a case's own answers override the shared ones.
        const std::string text =
            std::string("drive ") + kNode + " " + route.kind + "\n" + ReadText(dir + "/vendor_answers.txt") + extra;
        std::string err;
        // A fixture that fails to load stops the test here rather than running an executor against
        // no drive.
        ASSERT_TRUE(zvemu::LoadFixtureText(text, dir, &err)) << err;
        // A fresh DiskInfo, so nothing but device_name and link_type carries a value from earlier
        // iterations.
        disk_ = DiskInfo();
        disk_.device_name = kNode;
        disk_.link_type = route.link_type;
    }

    // One executor call on a buffer that starts as `init` (len bytes, null when len is 0 and no init).
    Result Exec(CmndExecFun fun, int type, u32 len, const Bytes& init = Bytes(), bool null_buf = false)
    {
        Result r;
        // The caller's bytes are padded with zeros, or cut, to exactly len.
        r.buf = init;
        r.buf.resize(len, 0);
        std::vector<u8> storage(r.buf.begin(), r.buf.end());
        // At least one byte is kept, so data() is never null when len is 0. Only null_buf passes a
        // real nullptr.
        storage.resize(len > 0 ? len : 1);
        r.ok = fun(type, &disk_, null_buf ? nullptr : storage.data(), len, &r.user_err, &r.sys_err);
        // Only len bytes are copied back, so the spare byte for len 0 is never compared.
        r.buf.assign(storage.begin(), storage.begin() + len);
        // The trace is read after the call. r.sent holds the ATA commands it decoded, and r.ops
        // holds the node operations.
        std::vector<zvemu::TraceEntry> trace = zvemu::Trace();
        r.sent = atatest::SentAtaCommands(trace);
        r.ops = atatest::OpsText(trace);
        return r;
    }

    // The drive passed by pointer to every executor and to DiskCmnd.
    DiskInfo disk_;
};

// The seven current registers of each command sent.
std::vector<std::string> Current(const std::vector<SentAta>& sent)
{
    // Each entry is RegsText of the seven current registers in sending order: features, count, LBA
    // low, mid, high, device, command. For IDENTIFY this is "00 01 00 00 00 40 EC".
    std::vector<std::string> out;
    for (const SentAta& s : sent) {
        out.push_back(atatest::RegsText(s.regs));
    }
    return out;
}

// The expected open/sgio/close pattern of `commands` ATA commands: one request per command
// on SAT, `apt_requests` on the tunnel; the node opened around each command or around all.
std::string Ops(const Route& route, int commands, int apt_requests, bool open_each)
{
    // SAT always takes one request per command, and the tunnel takes apt_requests. For example,
    // Ops(SAT, 2, 2, false) gives "open sgio sgio close". Ops(tunnel, 1, 3, true) gives "open sgio
    // sgio sgio close". Zero commands give "".
    const int requests = route.link_type == LINK_ATA_BY_FC ? apt_requests : 1;
    std::string s;
    for (int i = 0; i < commands; i++) {
        if (open_each || i == 0) {
            s += s.empty() ? "open" : " open";
        }
        for (int k = 0; k < requests; k++) {
            s += " sgio";
        }
        if (open_each || i == commands - 1) {
            s += " close";
        }
    }
    return s;
}

// ---- ExecAtaCommand: the row's registers unchanged ----

struct RowCase {
    // The executor type, which selects the row.
    int type;
    const char* regs;
    // Direction as the tests use it: 0 for no data, 1 for data in, 2 for data out.
    int dir;
    // The transfer length the command must carry: 512 for data-in rows and 0 for non-data rows.
    u32 len;
    u8 first_byte;  // of the answer, for data-in rows
};

// Names each case by the row's type text.
void PrintTo(const RowCase& c, std::ostream* os) { *os << CmndTypeText(c.type); }

// SMART rows carry 4Fh and C2h in LBA mid and high, with the subcommand in features, for example
// "DA 00 00 4F C2 40 B0". The 8Bh rows send device 00 rather than 40.
const RowCase row_cases[] = {
    {TYPE_IDENTIFY_DEVICE, "00 01 00 00 00 40 EC", 1, 512, 0x00},
    {TYPE_SMART_RETURN_STATUS, "DA 00 00 4F C2 40 B0", 0, 0, 0},
    {TYPE_SMART_ENABLE, "D8 00 00 4F C2 40 B0", 0, 0, 0},
    {TYPE_SMART_DISABLE, "D9 00 00 4F C2 40 B0", 0, 0, 0},
    {TYPE_SMART_VALUE_THRES, "D0 01 00 4F C2 40 B0", 1, 512, 0x10},
    {TYPE_SMART_THRESHOLD, "D1 01 00 4F C2 40 B0", 1, 512, 0x10},
    {TYPE_SMART_LOG_DIRECTORY, "D5 01 00 4F C2 40 B0", 1, 512, 0x01},
    {TYPE_8DH_FLUSH_TABLE_DATA, "06 00 00 00 00 40 8D", 0, 0, 0},
    {TYPE_89H_CHECK_DOWNLOAD_STATUS, "74 01 00 00 00 40 89", 1, 512, 0x01},
    {TYPE_SET_FORMAT_UNIT, "20 00 00 00 00 00 8B", 0, 0, 0},
    {TYPE_SET_TRIM_FLAG, "26 00 00 00 00 00 8B", 0, 0, 0},
};

class AtaCommandRow : public AtaExec, public ::testing::WithParamInterface<RowCase> {};

// Every row gets a 512-byte buffer whatever its own length. Non-data rows must still send length
// 0.
TEST_P(AtaCommandRow, SendsTheRowOnEachRoute)
{
    const RowCase& c = GetParam();
    for (const Route& route : kRoutes) {
        LoadDrive(route);
        Result r = Exec(ExecAtaCommand, c.type, 512);
        EXPECT_TRUE(r.ok) << route.kind << " type " << c.type << " user_err " << r.user_err;
        // USER_ERR_UNSUPPORTED here is not the fixture's 0x55 preset. The executor writes it
        // itself and leaves it there on success.
        EXPECT_EQ(r.user_err, USER_ERR_UNSUPPORTED) << "a success leaves the preset 6";
        ASSERT_EQ(r.sent.size(), 1u) << route.kind << " type " << c.type;
        EXPECT_EQ(atatest::RegsText(r.sent[0].regs), c.regs) << route.kind << " type " << c.type;
        EXPECT_EQ(r.sent[0].dir, c.dir) << route.kind << " type " << c.type;
        EXPECT_EQ(r.sent[0].len, c.len) << route.kind << " type " << c.type;
        // On the tunnel, a data-in command takes three requests and any other takes two. The node
        // is opened and closed around the single command.
        EXPECT_EQ(r.ops, Ops(route, 1, c.dir == 1 ? 3 : 2, true)) << route.kind << " type " << c.type;
        if (c.dir == 1) {
            EXPECT_EQ(r.buf[0], c.first_byte) << route.kind << " type " << c.type;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AtaCommandRow, ::testing::ValuesIn(row_cases), CaseName());

// The buffer is preset to 0xEE, so every expected byte must have come from the drive.
TEST_F(AtaExec, IdentifyFillsTheBufferWithTheDriveAnswer)
{
    for (const Route& route : kRoutes) {
        LoadDrive(route);
        Result r = Exec(ExecAtaCommand, TYPE_IDENTIFY_DEVICE, 512, Fill(512, 0xEE));
        ASSERT_TRUE(r.ok) << route.kind;
        // Model words 27-46 hold the ATA string with its byte pairs swapped.
        EXPECT_EQ(std::string(r.buf.begin() + 54, r.buf.begin() + 62), "UQAMK-44") << route.kind;
        // Byte 510 is the low byte of word 255, which ATA fixes at A5h. Seeing it shows that the
        // last words of the sector were written too.
        EXPECT_EQ(r.buf[510], 0xA5) << route.kind;
    }
}

// ---- The route of the link type ----

struct LinkCase {
    // The case's name.
    const char* what;
    // The emulator kind of the drive line.
    const char* kind;
    // The link type given to DiskInfo, which may hold no bit or several bits.
    u32 link_type;
    bool ok;
    // The user error expected afterwards; every row here expects USER_ERR_UNSUPPORTED.
    int user_err;
    const char* first_cdb;  // "" when nothing is sent
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.what; }

// Only a single SAT bit or a single tunnel bit sends anything. Native ATA, SCSI, no bit and both
// bits all fail unsent, most of them on a SAT drive that would answer if asked.
const LinkCase link_cases[] = {
    {"SAT", "sat", LINK_ATA_BY_SCSI, true, USER_ERR_UNSUPPORTED, "85 08 2E 00 00 00 01 00 00 00 00 00 00 40 EC 00"},
    {"tunnel", "apt", LINK_ATA_BY_FC, true, USER_ERR_UNSUPPORTED, "3B 01 06 00 00 00 00 00 1C 00"},
    {"native: answers unsupported", "sat", LINK_ATA, false, USER_ERR_UNSUPPORTED, ""},
    {"SCSI drive", "sas", LINK_SCSI, false, USER_ERR_UNSUPPORTED, ""},
    {"no link type", "sat", 0, false, USER_ERR_UNSUPPORTED, ""},
    {"two link bits", "sat", LINK_ATA_BY_SCSI | LINK_ATA_BY_FC, false, USER_ERR_UNSUPPORTED, ""},
};

class LinkRoute : public AtaExec, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkRoute, PicksTheRouteOfTheLinkType)
{
    const LinkCase& c = GetParam();
    // The brace pair builds a Route from the case's kind and link type.
    LoadDrive({c.kind, c.link_type});
    Result r = Exec(ExecAtaCommand, TYPE_IDENTIFY_DEVICE, 512);
    EXPECT_EQ(r.ok, c.ok) << c.what;
    EXPECT_EQ(r.user_err, c.user_err) << c.what;
    // These are raw requests rather than decoded ATA commands, so the tunnel's first CDB, a SCSI
    // WRITE BUFFER (3Bh), can be compared directly.
    std::vector<zvemu::TraceEntry> sent = zvemu::Requests(kNode);
    if (c.first_cdb[0] == '\0') {
        EXPECT_TRUE(sent.empty()) << c.what;
    } else {
        ASSERT_FALSE(sent.empty()) << c.what;
        EXPECT_EQ(sent[0].cdb, Hex(c.first_cdb)) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkRoute, ::testing::ValuesIn(link_cases), CaseName());

// Every executor, with arguments it accepts, on a SAS drive.
struct AnyExecCase {
    // The case's name.
    const char* what;
    // The executor under test.
    CmndExecFun fun;
    // A type that this executor accepts.
    int type;
    // A buffer length that passes this executor's own guards.
    u32 len;
};

void PrintTo(const AnyExecCase& c, std::ostream* os) { *os << c.what; }

// Lengths are chosen to pass each executor's own guards, such as 9 for the maximum address and
// 1536 for the pending list. A refusal here can then come only from the SAS link type.
const AnyExecCase any_exec_cases[] = {
    {"ExecAtaCommand", ExecAtaCommand, TYPE_IDENTIFY_DEVICE, 512},
    {"ExecAtaVendorRead", ExecAtaVendorRead, TYPE_89H_SYSTEM_INDEX_TABLE, 512},
    {"ExecAtaVendorRead length", ExecAtaVendorRead, TYPE_89H_DEVICE_VENDOR_LOG + CMND_LEN_QUERY, 512},
    {"ExecSmartReadLog", ExecSmartReadLog, TYPE_SMART_SUMMARY_ERROR_LOG, 512},
    {"ExecSmartReadLog length", ExecSmartReadLog, TYPE_SMART_SUMMARY_ERROR_LOG + CMND_LEN_QUERY, 512},
    {"ExecSmartPendList", ExecSmartPendList, TYPE_SMART_PEND_LIST, 1536},
    {"ExecAtaSwitch", ExecAtaSwitch, TYPE_8BH_READ_TABLE_SWITCH, 512},
    {"ExecMaxAddress", ExecMaxAddress, TYPE_READ_NATIVE_MAX_ADDRESS, 9},
    {"ExecWriteWearLevelTableAta", ExecWriteWearLevelTableAta, TYPE_8CH_WRITE_WEAR_LEVEL_TABLE, 512},
    {"ExecRegisterAccess", ExecRegisterAccess, TYPE_8AH_READ_REGISTER, 512},
    {"ExecWriteCurrentTime", ExecWriteCurrentTime, TYPE_8CH_WRITE_CURRENT_TIME, 512},
};

// Reuses AtaExec, with each case naming its own executor.
class ScsiDrive : public AtaExec, public ::testing::WithParamInterface<AnyExecCase> {};

TEST_P(ScsiDrive, EveryAtaExecutorAnswersUnsupported)
{
    const AnyExecCase& c = GetParam();
    // Any SCSI request would be answered, so the empty request list shows that nothing was tried.
    LoadDrive({"sas", LINK_SCSI}, "answer scsi *\n");
    Result r = Exec(c.fun, c.type, c.len, Bytes{1, 0, 0, 0});
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.user_err, USER_ERR_UNSUPPORTED) << c.what;
    // The refusal happens before any system call, so sys_err keeps its preset.
    EXPECT_EQ(r.sys_err, kSysBefore) << c.what;
    EXPECT_TRUE(zvemu::Requests().empty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScsiDrive, ::testing::ValuesIn(any_exec_cases), CaseName());

// ---- Argument guards: user error 4 before the node is opened ----

struct GuardCase {
    // The case's name.
    const char* what;
    // The executor under test.
    CmndExecFun fun;
    // A type that may lie outside this executor's rows.
    int type;
    // A buffer length that may break the executor's length rule.
    u32 len;
    // When true, Exec passes a null buffer.
    bool null_buf;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.what; }

// The limits checked: a vendor read needs at least 512 bytes, and 100 bytes are too few for its
// length query. The maximum address needs 9 bytes. Register access needs exactly 512. The
// wear-level table needs whole, non-zero sectors. Each executor refuses types outside its own
// rows.
const GuardCase guard_cases[] = {
    {"vendor read, null buffer", ExecAtaVendorRead, TYPE_89H_SYSTEM_INDEX_TABLE, 512, true},
    {"vendor read, shorter than one sector", ExecAtaVendorRead, TYPE_89H_SYSTEM_INDEX_TABLE, 511, false},
    {"vendor read length query, short scratch", ExecAtaVendorRead,
     TYPE_89H_SYSTEM_INDEX_TABLE + CMND_LEN_QUERY, 100, false},
    {"switch, [89h] Check Download Status", ExecAtaSwitch, TYPE_89H_CHECK_DOWNLOAD_STATUS, 512, false},
    {"switch, [8Ah] Get Disk Structure", ExecAtaSwitch, TYPE_8AH_GET_DISK_STRUCTURE, 512, false},
    {"switch, null buffer", ExecAtaSwitch, TYPE_8BH_DYNAMIC_OPTMIZE, 512, true},
    {"switch, 511 bytes", ExecAtaSwitch, TYPE_8BH_DYNAMIC_OPTMIZE, 511, false},
    {"max address, QUMA One-Key Information", ExecMaxAddress, TYPE_QUMA_ONE_KEY_INFORMATION, 9, false},
    {"max address, [89h] Check Download Status", ExecMaxAddress, TYPE_89H_CHECK_DOWNLOAD_STATUS, 9, false},
    {"max address, null buffer", ExecMaxAddress, TYPE_SET_MAX_ADDRESS, 9, true},
    {"max address, 8 bytes", ExecMaxAddress, TYPE_SET_MAX_ADDRESS, 8, false},
    {"wear level, [8Ch] Write Current Time", ExecWriteWearLevelTableAta, TYPE_8CH_WRITE_CURRENT_TIME, 512, false},
    {"wear level, null buffer", ExecWriteWearLevelTableAta, TYPE_8CH_WRITE_WEAR_LEVEL_TABLE, 512, true},
    {"wear level, length 0", ExecWriteWearLevelTableAta, TYPE_8CH_WRITE_WEAR_LEVEL_TABLE, 0, false},
    {"wear level, not whole sectors", ExecWriteWearLevelTableAta, TYPE_8CH_WRITE_WEAR_LEVEL_TABLE, 1000, false},
    {"register, [8Dh] Flush Table & Data", ExecRegisterAccess, TYPE_8DH_FLUSH_TABLE_DATA, 512, false},
    {"register, null buffer", ExecRegisterAccess, TYPE_8AH_READ_REGISTER, 512, true},
    {"register, 511 bytes", ExecRegisterAccess, TYPE_8AH_READ_REGISTER, 511, false},
    {"register, 1024 bytes", ExecRegisterAccess, TYPE_8BH_WRITE_REGISTER, 1024, false},
    {"current time, [8Ch] Write Wear Level Table", ExecWriteCurrentTime, TYPE_8CH_WRITE_WEAR_LEVEL_TABLE, 512, false},
    {"ATA command, a SCSI row", ExecAtaCommand, TYPE_12H_INQUIRY, 512, false},
    {"ATA command, no such type", ExecAtaCommand, TYPE_BUTT, 512, false},
    {"SMART log, a row without logs", ExecSmartReadLog, TYPE_IDENTIFY_DEVICE, 512, false},
};

// Reuses AtaExec for the guard cases.
class Guard : public AtaExec, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(Guard, RefusesBeforeOpeningTheNode)
{
    const GuardCase& c = GetParam();
    // The SAT route is enough, because the guards act before any route is chosen.
    LoadDrive(kRoutes[0]);
    Result r = Exec(c.fun, c.type, c.len, Bytes(), c.null_buf);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.user_err, USER_ERR_ILLEGAL_PARAM) << c.what;
    EXPECT_EQ(r.sys_err, kSysBefore) << c.what;
    // The trace must be empty, with not even an open, so the guard runs before the node is
    // touched.
    EXPECT_TRUE(zvemu::Trace().empty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, Guard, ::testing::ValuesIn(guard_cases), CaseName());

// ---- User error 8 from the returned registers ----

struct StatusCase {
    // The case's name.
    const char* what;
    // Selects the route in ExpectFailure.
    const char* kind;
    // The executor under test.
    CmndExecFun fun;
    // The executor type passed to the call.
    int type;
    // The buffer length passed to the call.
    u32 len;
    // Appended after the shared answers, so it wins over them.
    const char* answer;  // overriding answer
    // The user error expected afterwards.
    int user_err;
    // The expected system error. For register failures this is err × 256 + status; for example,
    // err=04 with status=50 gives 0x0450.
    int sys_err;
    size_t commands;     // ATA commands sent before the executor stopped
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.what; }

// Most rows expect user error 8 with err × 256 + status. The exceptions keep the route's own
// error: SAT's sense error under CK_COND, EIO from a failed system call, and the sense of a
// refused WRITE BUFFER. With these errors, sys_err either stays at its preset or holds errno.
const StatusCase status_cases[] = {
    {"SAT: error register set", "sat", ExecAtaCommand, TYPE_IDENTIFY_DEVICE, 512,
     "answer ata EC\n  size 512\n  regs err=04 status=50\n", USER_ERR_ATA_STATUS, 0x0450, 1},
    {"SAT: status 58h", "sat", ExecAtaCommand, TYPE_SMART_ENABLE, 0, "answer ata B0 fea=D8\n  regs status=58\n",
     USER_ERR_ATA_STATUS, 0x0058, 1},
    {"tunnel: ERR with an error code", "apt", ExecAtaCommand, TYPE_SMART_ENABLE, 0,
     "answer ata B0 fea=D8\n  regs err=04 status=51\n", USER_ERR_ATA_STATUS, 0x0451, 1},
    {"tunnel: an error code after whole data", "apt", ExecAtaCommand, TYPE_IDENTIFY_DEVICE, 512,
     "answer ata EC\n  size 512\n  regs err=04 status=50\n", USER_ERR_ATA_STATUS, 0x0450, 1},
    {"tunnel: DF", "apt", ExecAtaCommand, TYPE_SMART_DISABLE, 0, "answer ata B0 fea=D9\n  regs status=70\n",
     USER_ERR_ATA_STATUS, 0x0070, 1},
    {"SAT: ERR under CK_COND is the route's sense error, not 8", "sat", ExecAtaCommand, TYPE_IDENTIFY_DEVICE, 512,
     "answer ata EC\n  regs err=04 status=51\n", USER_ERR_SENSE_ABORTED_COMMAND, kSysBefore, 1},
    {"SAT: a switch whose route fails keeps the route's error", "sat", ExecAtaSwitch, TYPE_8BH_DYNAMIC_OPTMIZE, 512,
     "answer ata 8B fea=17\n  errno EIO\n", USER_ERR_OS_API, EIO, 1},
    {"tunnel: a switch whose buffer write fails keeps the route's error", "apt", ExecAtaSwitch,
     TYPE_8BH_READ_TABLE_SWITCH, 512, "answer scsi 3B mode=1 id=6\n  sense-fixed 5 24 00\n",
     USER_ERR_SENSE_BAD_FIELD, kSysBefore, 1},
    {"SAT: a switch the drive rejects in its registers", "sat", ExecAtaSwitch, TYPE_8BH_64CE_ON_OFF_SWITCH, 512,
     "answer ata 8B fea=19\n  regs err=01 status=50\n", USER_ERR_ATA_STATUS, 0x0150, 1},
    {"tunnel: maximum address read", "apt", ExecMaxAddress, TYPE_READ_NATIVE_MAX_ADDRESS, 9,
     "answer ata F8\n  regs err=04 status=51 lba0=99\n", USER_ERR_ATA_STATUS, 0x0451, 1},
    {"tunnel: register read", "apt", ExecRegisterAccess, TYPE_8AH_READ_REGISTER, 512,
     "answer ata 8A fea=00\n  regs err=10 status=51 lba0=99\n", USER_ERR_ATA_STATUS, 0x1051, 1},
    {"SAT: the second sector of a vendor read", "sat", ExecAtaVendorRead, TYPE_89H_SYSTEM_INDEX_TABLE, 1536,
     "answer ata 89 fea=81 lba=1\n  size 512\n  regs err=40 status=50\n", USER_ERR_ATA_STATUS, 0x4050, 2},
    {"tunnel: the first log page of a SMART log read", "apt", ExecSmartReadLog, TYPE_SMART_HOST_VENDOR_SPECIFIC,
     2048, "answer ata B0 fea=D5 lba0=90\n  size 512\n  regs err=04 status=50\n", USER_ERR_ATA_STATUS, 0x0450, 2},
    {"SAT: the second page of the pending list", "sat", ExecSmartPendList, TYPE_SMART_PEND_LIST, 1536,
     "answer ata B0 fea=D5 lba0=B0 cnt=2\n  size 512\n  regs err=04 status=50\n", USER_ERR_ATA_STATUS, 0x0450, 3},
    {"tunnel: the first chunk of a wear-level table", "apt", ExecWriteWearLevelTableAta,
     TYPE_8CH_WRITE_WEAR_LEVEL_TABLE, 1024, "answer ata 8C fea=F7\n  regs err=04 status=51\n",
     USER_ERR_ATA_STATUS, 0x0451, 1},
    {"SAT: current time", "sat", ExecWriteCurrentTime, TYPE_8CH_WRITE_CURRENT_TIME, 0,
     "answer ata 8C fea=F6\n  regs err=80 status=50\n", USER_ERR_ATA_STATUS, 0x8050, 1},
    // The drive's rejection, not the data phase it left empty, is what is reported.
    {"tunnel: an IDENTIFY the drive rejects, without data", "apt", ExecAtaCommand, TYPE_IDENTIFY_DEVICE, 512,
     "answer ata EC\n  regs err=04 status=51\n", USER_ERR_ATA_STATUS, 0x0451, 1},
};

// Holds the shared check so that AnswerNotArrived can run its own cases through it.
class ReturnedStatus : public AtaExec, public ::testing::WithParamInterface<StatusCase> {
protected:
    void ExpectFailure(const StatusCase& c);
};

TEST_P(ReturnedStatus, FailsWithErrorTimes256PlusStatus) { ExpectFailure(GetParam()); }

void ReturnedStatus::ExpectFailure(const StatusCase& c)
{
    // Any kind other than "sat" selects the tunnel.
    const Route route = std::string(c.kind) == "sat" ? kRoutes[0] : kRoutes[1];
    LoadDrive(route, c.answer);
    // Preset with 0xEE, so a read that fails part way can be seen to have left the buffer.
    Bytes init = Fill(c.len, 0xEE);
    if (c.fun == ExecRegisterAccess) {
        // A 512-byte register block whose words are width 2, value EEEEEEEEh, save 0 and address
        // 12345678h as little-endian bytes. With zero padding it meets the 512-byte guard.
        init = Concat({Hex("02000000 EEEEEEEE 00000000 78563412"), Fill(496, 0)});
    }
    Result r = Exec(c.fun, c.type, c.len, init);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.user_err, c.user_err) << c.what;
    EXPECT_EQ(r.sys_err, c.sys_err) << c.what;
    EXPECT_EQ(r.sent.size(), c.commands) << c.what;
    // For these two executors, a failed read must leave the whole buffer as it was before.
    if (c.fun == ExecMaxAddress || c.fun == ExecRegisterAccess) {
        EXPECT_EQ(r.buf, init) << c.what << ": a failed read leaves the buffer";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReturnedStatus, ::testing::ValuesIn(status_cases), CaseName());

// Answers that did not arrive: data short of whole sectors, and values read from registers
// the drive never sent back.
const StatusCase not_arrived_cases[] = {
    {"SAT: IDENTIFY short of its sector", "sat", ExecAtaCommand, TYPE_IDENTIFY_DEVICE, 512,
     "answer ata EC\n  size 100\n", USER_ERR_OS_API, EIO, 1},
    {"tunnel: IDENTIFY without data", "apt", ExecAtaCommand, TYPE_IDENTIFY_DEVICE, 512, "answer ata EC\n",
     USER_ERR_OS_API, EIO, 1},
    {"SAT: a maximum address read without returned registers", "sat", ExecMaxAddress,
     TYPE_READ_NATIVE_MAX_ADDRESS, 9, "answer ata F8\n  status-return none\n", USER_ERR_SAT_NO_CHECK_CONDITION,
     kSysBefore, 1},
    {"SAT: a 48-bit maximum address read without returned registers", "sat", ExecMaxAddress,
     TYPE_READ_NATIVE_MAX_ADDRESS_EXT, 9, "answer ata 27\n  status-return none\n",
     USER_ERR_SAT_NO_CHECK_CONDITION, kSysBefore, 1},
    {"SAT: a register read without returned registers", "sat", ExecRegisterAccess, TYPE_8AH_READ_REGISTER, 512,
     "answer ata 8A fea=00\n  status-return none\n", USER_ERR_SAT_NO_CHECK_CONDITION, kSysBefore, 1},
    {"SAT: a maximum address read returned in fixed format, which is not read", "sat", ExecMaxAddress,
     TYPE_READ_NATIVE_MAX_ADDRESS, 9, "answer ata F8\n  sense-fixed 1 00 1D\n", USER_ERR_SAT_NO_CHECK_CONDITION,
     kSysBefore, 1},
    {"tunnel: a maximum address read whose status block stops short", "apt", ExecMaxAddress,
     TYPE_READ_NATIVE_MAX_ADDRESS, 9, "answer ata F8\n  status-block 12\n", USER_ERR_OS_API, EIO, 1},
    {"SAT: a wear-level sector not taken whole: nothing after it", "sat", ExecWriteWearLevelTableAta,
     TYPE_8CH_WRITE_WEAR_LEVEL_TABLE, 1536, "answer ata 8C fea=F7\n  resid 512\n", USER_ERR_OS_API, EIO, 1},
    {"tunnel: the second wear-level sector not taken whole", "apt", ExecWriteWearLevelTableAta,
     TYPE_8CH_WRITE_WEAR_LEVEL_TABLE, 1536, "answer ata 8C fea=F7 lba0=01\n  resid 4\n", USER_ERR_OS_API, EIO,
     2},
};

// Takes its parameter type and ExpectFailure from ReturnedStatus.
class AnswerNotArrived : public ReturnedStatus {};

TEST_P(AnswerNotArrived, FailsWithoutTakingIt) { ExpectFailure(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, AnswerNotArrived, ::testing::ValuesIn(not_arrived_cases), CaseName());

// ---- Vendor reads: length queries and the per-sector reads ----

struct VendorLenCase {
    // The vendor table's type; the test adds CMND_LEN_QUERY.
    int type;
    // The registers of the length query, whose features lack bit 7.
    const char* regs;
    // The expected length in bytes, the drive's sector count × 512.
    u32 length;
};

void PrintTo(const VendorLenCase& c, std::ostream* os) { *os << CmndTypeText(c.type); }

// The length query sends the read's feature without bit 7, for example 01 for the system index
// table, whose reads use 81. The answer of 3 sectors is reported as 1536.
const VendorLenCase vendor_len_cases[] = {
    {TYPE_89H_DEVICE_VENDOR_LOG, "00 01 00 00 00 40 89", 1536},
    {TYPE_89H_SYSTEM_INDEX_TABLE, "01 01 00 00 00 40 89", 1536},
    {TYPE_89H_DEVICE_ALL_VENDOR_LOG, "72 01 00 00 00 40 89", 1024},
};

// Runs each length case on both routes.
class VendorLength : public AtaExec, public ::testing::WithParamInterface<VendorLenCase> {};

TEST_P(VendorLength, AsksWithoutBit7AndReturnsSectorsTimes512)
{
    const VendorLenCase& c = GetParam();
    for (const Route& route : kRoutes) {
        LoadDrive(route);
        // The answer is written as a u32 at offset 0 of the 512-byte scratch buffer.
        Result r = Exec(ExecAtaVendorRead, c.type + CMND_LEN_QUERY, 512);
        EXPECT_TRUE(r.ok) << route.kind << " type " << c.type << " user_err " << r.user_err;
        EXPECT_EQ(Current(r.sent), std::vector<std::string>{c.regs}) << route.kind << " type " << c.type;
        EXPECT_EQ(r.sent[0].len, 512u) << route.kind;
        EXPECT_EQ(U32At(r.buf, 0), c.length) << route.kind << " type " << c.type;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VendorLength, ::testing::ValuesIn(vendor_len_cases), CaseName());

// A count of sectors whose bytes a u32 cannot hold is told whole, low word then high word,
// never wrapped to a short length: the registry refuses it by its limit.
TEST_F(AtaExec, VendorLengthPast32BitsIsToldWhole)
{
    // Sectors × 512 is split into two u32 words. For example, 0x00800001 × 512 = 0x100000200 gives
    // low 512 and high 1. 0xFFFFFFFF × 512 = 0x1FFFFFFFE00 gives low FFFFFE00h and high 1FFh.
    const struct {
        const char* sectors;
        u32 low;
        u32 high;
    } cases[] = {{"0x00800000", 0, 1}, {"0x00800001", 512, 1}, {"0xFFFFFFFF", 0xFFFFFE00u, 0x1FF}};
    for (const auto& c : cases) {
        // Writes the sector count into the first four bytes of the length answer's sector.
        LoadDrive(kRoutes[0], std::string("answer ata 89 fea=01\n  size 512\n  le 0 4 ") + c.sectors + "\n");
        Result r = Exec(ExecAtaVendorRead, TYPE_89H_SYSTEM_INDEX_TABLE + CMND_LEN_QUERY, 512);
        EXPECT_TRUE(r.ok) << c.sectors;
        EXPECT_EQ(U32At(r.buf, 0), c.low) << c.sectors;
        EXPECT_EQ(U32At(r.buf, 4), c.high) << c.sectors;
    }
}

// Vendor reads transfer one sector per command.
TEST_F(AtaExec, VendorReadReopensTheNodeForEverySector)
{
    for (const Route& route : kRoutes) {
        LoadDrive(route);
        // 1600 bytes hold three whole sectors; the rest is not read.
        Result r = Exec(ExecAtaVendorRead, TYPE_89H_SYSTEM_INDEX_TABLE, 1600, Fill(1600, 0xEE));
        ASSERT_TRUE(r.ok) << route.kind << " user_err " << r.user_err;
        EXPECT_EQ(Current(r.sent), (std::vector<std::string>{"81 01 00 00 00 40 89", "81 01 01 00 00 40 89",
                                                             "81 01 02 00 00 40 89"}))
            << route.kind;
        // The node is opened and closed for each sector, with three tunnel requests each.
        EXPECT_EQ(r.ops, Ops(route, 3, 3, true)) << route.kind;
        EXPECT_EQ(r.buf, Concat({Fill(512, 0x81), Fill(512, 0x82), Fill(512, 0x83), Fill(64, 0xEE)})) << route.kind;
    }
}

// DiskCmnd::GetDataLen and DiskCmnd::Execute go through the command registry, so it is set up
// first.
TEST_F(AtaExec, VendorReadThroughTheRegistryUsesItsOwnLengthQuery)
{
    EnsureCmndRegistry();
    for (const Route& route : kRoutes) {
        LoadDrive(route);
        // GetDataLen writes the length into a u32 rather than into a buffer.
        u32 len = 0;
        int ue = kUserBefore, se = kSysBefore;
        ASSERT_TRUE(DiskCmnd::GetDataLen(TYPE_89H_DEVICE_VENDOR_LOG, &disk_, &len, &ue, &se)) << route.kind;
        ASSERT_EQ(len, 1536u) << route.kind;
        std::vector<u8> buf(len, 0);
        // Sized from the reported length, 1536, which is three sectors.
        ASSERT_TRUE(DiskCmnd::Execute(TYPE_89H_DEVICE_VENDOR_LOG, &disk_, buf.data(), len, &ue, &se)) << route.kind;
        EXPECT_EQ(Bytes(buf.begin(), buf.end()), Fill(1536, 0x80)) << route.kind;
        // Four commands: the registry's length query, then one read for each of the three sectors.
        EXPECT_EQ(atatest::SentAtaCommands(zvemu::Trace()).size(), 4u) << route.kind;
    }
}

// ---- SMART logs driven by the log directory ----

const std::string kDir = "D5 01 00 4F C2 40 B0";  // the directory read
// A directory that arrives with its data but fails in its registers.
const char* const kFailedDirectory = "answer ata B0 fea=D5 lba0=00\n  size 512\n  le 0x120 2 1\n  regs err=04 status=50\n";

// The case's name.
struct LogCase {
    const char* what;
    int type;  // + CMND_LEN_QUERY for a length query
    // Buffer length; Exec presets it with 0xEE.
    u32 len;
    const char* extra;  // overriding answers
    bool ok;
    int user_err;
    // The registers of every command expected, in order.
    std::vector<std::string> sent;
    u32 first_word;  // the u32 at the start of the buffer afterwards
    Bytes data;      // the buffer afterwards, when not empty
    // How many times the node is opened in the whole call.
    int opens;
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.what; }

// Directory entries are 2-byte counts at log address × 2. For example, 0x120 is log 90h, 0x140 is
// A0h, 0x17E is BFh, 0x13E is 9Fh and 0x180 is C0h. For A0h-BFh, 2 + 3 + 1 = 6 sectors gives 3072,
// while 9Fh and C0h fall outside the range. A read opens the node once for the directory and once
// for the logs. A multi-sector log such as 93h is read with its count in one command.
const LogCase log_cases[] = {
    {"length of logs 90h-9Fh: the directory's 1 + 2 + 1 sectors", TYPE_SMART_HOST_VENDOR_SPECIFIC + CMND_LEN_QUERY,
     512, "", true, USER_ERR_UNSUPPORTED, {kDir}, 2048, Bytes(), 1},
    {"length of logs A0h-BFh: 32 logs, C0h not among them", TYPE_SMART_DEVICE_VENDOR_SPECIFIC + CMND_LEN_QUERY,
     512, "answer ata B0 fea=D5 lba0=00\n  size 512\n  le 0x140 2 2\n  le 0x160 2 3\n  le 0x17E 2 1\n"
          "  le 0x180 2 5\n  le 0x13E 2 7\n",
     true, USER_ERR_UNSUPPORTED, {kDir}, 3072, Bytes(), 1},
    {"length of the summary error log", TYPE_SMART_SUMMARY_ERROR_LOG + CMND_LEN_QUERY, 512, "", true,
     USER_ERR_UNSUPPORTED, {kDir}, 512, Bytes(), 1},
    {"logs 90h-9Fh: only logs with sectors, each at its own address", TYPE_SMART_HOST_VENDOR_SPECIFIC, 2048, "",
     true, USER_ERR_UNSUPPORTED,
     {kDir, "D5 01 90 4F C2 40 B0", "D5 02 93 4F C2 40 B0", "D5 01 9F 4F C2 40 B0"}, 0x90909090,
     Concat({Fill(512, 0x90), Fill(512, 0x93), Fill(512, 0x94), Fill(512, 0x9F)}), 2},
    {"the summary error log", TYPE_SMART_SUMMARY_ERROR_LOG, 512, "", true, USER_ERR_UNSUPPORTED,
     {kDir, "D5 01 01 4F C2 40 B0"}, 0x01010101, Fill(512, 0x01), 2},
    {"a log without sectors: only the directory is read", TYPE_SMART_EXTEND_COMPRE_ERR_LOG, 512, "", true,
     USER_ERR_UNSUPPORTED, {kDir}, 0, Bytes(), 1},
    {"the directory grew past the buffer: nothing is read", TYPE_SMART_HOST_VENDOR_SPECIFIC, 1536, "", false,
     USER_ERR_ILLEGAL_PARAM, {kDir}, 2048, Bytes(), 1},
    {"a failed directory read still writes its length", TYPE_SMART_HOST_VENDOR_SPECIFIC + CMND_LEN_QUERY, 512,
     kFailedDirectory, false, USER_ERR_ATA_STATUS, {kDir}, 512, Bytes(), 1},
    {"a failed directory read ends the read", TYPE_SMART_HOST_VENDOR_SPECIFIC, 2048,
     kFailedDirectory, false, USER_ERR_ATA_STATUS, {kDir}, 512, Bytes(), 1},
    {"the first failed page ends the read; earlier pages stay", TYPE_SMART_HOST_VENDOR_SPECIFIC, 2048,
     "answer ata B0 fea=D5 lba0=93\n  size 1024\n  regs err=04 status=50\n", false, USER_ERR_ATA_STATUS,
     {kDir, "D5 01 90 4F C2 40 B0", "D5 02 93 4F C2 40 B0"}, 0x90909090, Bytes(), 2},
};

// Runs each log case on both routes.
class SmartLog : public AtaExec, public ::testing::WithParamInterface<LogCase> {};

TEST_P(SmartLog, ReadsTheLogsTheDirectoryNames)
{
    const LogCase& c = GetParam();
    for (const Route& route : kRoutes) {
        LoadDrive(route, c.extra);
        // Preset with 0xEE, so first_word also shows whether the length was written after a
        // refusal.
        Result r = Exec(ExecSmartReadLog, c.type, c.len, Fill(c.len, 0xEE));
        EXPECT_EQ(r.ok, c.ok) << route.kind << ": " << c.what << " user_err " << r.user_err;
        EXPECT_EQ(r.user_err, c.user_err) << route.kind << ": " << c.what;
        EXPECT_EQ(Current(r.sent), c.sent) << route.kind << ": " << c.what;
        EXPECT_EQ(U32At(r.buf, 0), c.first_word) << route.kind << ": " << c.what;
        if (!c.data.empty()) {
            EXPECT_EQ(r.buf, c.data) << route.kind << ": " << c.what;
        }
        // Counts opens over the whole trace, not per command.
        size_t opens = 0;
        for (const zvemu::TraceEntry& e : zvemu::Trace()) {
            opens += e.op == "open" ? 1 : 0;
        }
        EXPECT_EQ(opens, static_cast<size_t>(c.opens)) << route.kind << ": " << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SmartLog, ::testing::ValuesIn(log_cases), CaseName());

// Log B0h's count is at 0x160 and B1h-B7h are at 0x162-0x16E. In the overflow case, 2 × 512 =
// 1024, and the counts of the other logs play no part. The buffer of 132096 bytes holds 258
// sectors, yet 256 pages cannot go into the 8-bit count, so the read is refused and only the
// length 131072 is written.
const LogCase pend_cases[] = {
    {"length: log B0h's 3 sectors; the 1 + 1 of B1h and B2h are not read, so not counted",
     TYPE_SMART_PEND_LIST + CMND_LEN_QUERY, 512, "", true, USER_ERR_UNSUPPORTED, {kDir}, 1536, Bytes(), 1},
    {"length: B1h-B7h at 65535 sectors each leave B0h's 2", TYPE_SMART_PEND_LIST + CMND_LEN_QUERY, 512,
     "answer ata B0 fea=D5 lba0=00\n  size 512\n  le 0x160 2 2\n  le 0x162 2 0xFFFF\n  le 0x164 2 0xFFFF\n"
     "  le 0x166 2 0xFFFF\n  le 0x168 2 0xFFFF\n  le 0x16A 2 0xFFFF\n  le 0x16C 2 0xFFFF\n  le 0x16E 2 0xFFFF\n",
     true, USER_ERR_UNSUPPORTED, {kDir}, 1024, Bytes(), 1},
    {"3 sectors in B0h: counts 1, 2, 3 into consecutive sectors", TYPE_SMART_PEND_LIST, 1536, "", true,
     USER_ERR_UNSUPPORTED, {kDir, "D5 01 B0 4F C2 40 B0", "D5 02 B0 4F C2 40 B0", "D5 03 B0 4F C2 40 B0"},
     0xB1B1B1B1, Concat({Fill(512, 0xB1), Fill(512, 0xB2), Fill(512, 0xB3)}), 2},
    {"an empty list reads nothing after the directory", TYPE_SMART_PEND_LIST, 512,
     "answer ata B0 fea=D5 lba0=00\n  size 512\n", true, USER_ERR_UNSUPPORTED, {kDir}, 0, Bytes(), 1},
    {"the list grew past the buffer: nothing is read", TYPE_SMART_PEND_LIST, 1024, "", false,
     USER_ERR_ILLEGAL_PARAM, {kDir}, 1536, Bytes(), 1},
    {"256 pages do not fit the 8-bit page count: nothing is read", TYPE_SMART_PEND_LIST, 132096,
     "answer ata B0 fea=D5 lba0=00\n  size 512\n  le 0x160 2 256\n  le 0x162 2 1\n  le 0x164 2 1\n", false,
     USER_ERR_ILLEGAL_PARAM, {kDir}, 131072, Bytes(), 1},
};

// Reuses SmartLog's fixture and parameter type, without counting opens.
class PendList : public SmartLog {};

TEST_P(PendList, ReadsLogB0hPageByPage)
{
    const LogCase& c = GetParam();
    for (const Route& route : kRoutes) {
        LoadDrive(route, c.extra);
        Result r = Exec(ExecSmartPendList, c.type, c.len, Fill(c.len, 0xEE));
        EXPECT_EQ(r.ok, c.ok) << route.kind << ": " << c.what << " user_err " << r.user_err;
        EXPECT_EQ(r.user_err, c.user_err) << route.kind << ": " << c.what;
        EXPECT_EQ(Current(r.sent), c.sent) << route.kind << ": " << c.what;
        EXPECT_EQ(U32At(r.buf, 0), c.first_word) << route.kind << ": " << c.what;
        if (!c.data.empty()) {
            EXPECT_EQ(r.buf, c.data) << route.kind << ": " << c.what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PendList, ::testing::ValuesIn(pend_cases), CaseName());

// A length query with a null buffer and length 0 still reads the directory. The single command
// sent shows that the answer is computed rather than refused.
TEST_F(AtaExec, SmartLogLengthQueryWithoutBufferStillAnswers)
{
    LoadDrive(kRoutes[0]);
    int ue = kUserBefore, se = kSysBefore;
    EXPECT_TRUE(ExecSmartReadLog(TYPE_SMART_SUMMARY_ERROR_LOG + CMND_LEN_QUERY, &disk_, nullptr, 0, &ue, &se));
    EXPECT_EQ(atatest::SentAtaCommands(zvemu::Trace()).size(), 1u);
}

// ---- Switches, maximum address, wear-level table ----

struct SwitchCase {
    // The switch's type.
    int type;
    // Exec pads these two bytes with zeros to the 512-byte length.
    Bytes values;  // buf[0], buf[1]
    // The seven current registers expected.
    const char* regs;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << CmndTypeText(c.type); }

// Dynamic optimize sends buf[0] in count and buf[1] in LBA low. The other two switches send only
// buf[0] in count, so the 09 never appears.
const SwitchCase switch_cases[] = {
    {TYPE_8BH_DYNAMIC_OPTMIZE, {0x03, 0x07}, "17 03 07 00 00 40 8B"},
    {TYPE_8BH_READ_TABLE_SWITCH, {0x01, 0x09}, "18 01 00 00 00 40 8B"},
    {TYPE_8BH_64CE_ON_OFF_SWITCH, {0x00, 0x09}, "19 00 00 00 00 40 8B"},
};

// Runs each switch case on both routes.
class Switch : public AtaExec, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(Switch, SendsTheCallersValuesWithoutData)
{
    const SwitchCase& c = GetParam();
    for (const Route& route : kRoutes) {
        LoadDrive(route);
        // The buffer gives only values; the command itself carries no data.
        Result r = Exec(ExecAtaSwitch, c.type, 512, c.values);
        EXPECT_TRUE(r.ok) << route.kind << " type " << c.type << " user_err " << r.user_err;
        EXPECT_EQ(Current(r.sent), std::vector<std::string>{c.regs}) << route.kind << " type " << c.type;
        EXPECT_EQ(r.sent[0].dir, 0) << route.kind;
        EXPECT_EQ(r.sent[0].len, 0u) << route.kind;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Switch, ::testing::ValuesIn(switch_cases), CaseName());

// The case's name.
struct MaxCase {
    // The maximum-address type: READ or SET, 28-bit or EXT.
    const char* what;
    int type;
    // Bytes 0, 2 and 4 go to current LBA low, mid and high, and bytes 1, 3 and 5 go to the
    // previous registers. The low nibble of byte 6 is ORed into device 40h, and byte 8 becomes the
    // count.
    Bytes buf;             // the MaxAddressRegs before
    const char* sent;      // current registers
    const char* sent_hob;  // previous registers, for 48-bit commands ("" otherwise)
    Bytes after;           // the MaxAddressRegs after
};

void PrintTo(const MaxCase& c, std::ostream* os) { *os << c.what; }

// For READ, 0BA5222Fh comes back as 2F, 22 and A5 in bytes 0, 2 and 4, with device 4Bh in byte 6.
// For READ EXT, 02010BA5222Fh fills bytes 1, 3 and 5 with 0B, 01 and 02. Bytes 7 and 8 keep 0xEE,
// because a read writes only seven bytes.
const MaxCase max_cases[] = {
    {"SET, volatile: count 1, the address in its registers", TYPE_SET_MAX_ADDRESS,
     Hex("11 22 33 44 55 66 05 00 01"), "00 01 11 33 55 45 F9", "", Hex("11 22 33 44 55 66 05 00 01")},
    {"SET EXT, kept: count 0, LBA 47:24 in the previous registers", TYPE_SET_MAX_ADDRESS_EXT,
     Hex("11 22 33 44 55 66 00 01 00"), "00 00 11 33 55 40 37", "00 00 22 44 66",
     Hex("11 22 33 44 55 66 00 01 00")},
    {"READ: the returned 28-bit address and device come back", TYPE_READ_NATIVE_MAX_ADDRESS, Fill(9, 0xEE),
     "00 00 00 00 00 40 F8", "", Hex("2F 00 22 00 A5 00 4B EE EE")},
    {"READ EXT: the returned 48-bit address", TYPE_READ_NATIVE_MAX_ADDRESS_EXT, Fill(9, 0xEE),
     "00 00 00 00 00 40 27", "00 00 00 00 00", Hex("2F 0B 22 01 A5 02 40 EE EE")},
};

// Runs each maximum-address case on both routes.
class MaxAddress : public AtaExec, public ::testing::WithParamInterface<MaxCase> {};

TEST_P(MaxAddress, PacksTheNineByteBlock)
{
    const MaxCase& c = GetParam();
    for (const Route& route : kRoutes) {
        LoadDrive(route);
        Result r = Exec(ExecMaxAddress, c.type, 9, c.buf);
        EXPECT_TRUE(r.ok) << route.kind << ": " << c.what << " user_err " << r.user_err;
        ASSERT_EQ(r.sent.size(), 1u) << route.kind << ": " << c.what;
        EXPECT_EQ(atatest::RegsText(r.sent[0].regs), c.sent) << route.kind << ": " << c.what;
        if (c.sent_hob[0] != '\0') {
            // The decoded registers after the first seven are the previous registers; five of them
            // are compared.
            Bytes hob(r.sent[0].regs.begin() + 7, r.sent[0].regs.end());
            EXPECT_EQ(atatest::RegsText(hob, 5), c.sent_hob) << route.kind << ": " << c.what;
        }
        EXPECT_EQ(r.sent[0].dir, 0) << route.kind;
        EXPECT_EQ(r.buf, c.after) << route.kind << ": " << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MaxAddress, ::testing::ValuesIn(max_cases), CaseName());

// SAT CDB bytes 3-14 carry each register as a previous and current pair: features, count, LBA low,
// mid, high, then device and command. Byte 1 is 06, with EXTEND clear. Here 22/11, 44/33 and 66/55
// are the previous and current LBA bytes, and byte 8 of 00 becomes count 00.
TEST_F(AtaExec, SetMaxOn28BitSatCarriesTheHighBytesUnflagged)
{
    // The previous registers go into the CDB whatever the command; EXTEND stays clear.
    LoadDrive(kRoutes[0]);
    Result r = Exec(ExecMaxAddress, TYPE_SET_MAX_ADDRESS, 9, Hex("11 22 33 44 55 66 05 00 00"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(zvemu::Requests(kNode)[0].cdb, Hex("85 06 2C 00 00 00 00 22 11 44 33 66 55 45 F9 00"));
}

// The table length in bytes.
struct WearCase {
    u32 len;
    // The registers expected for each sector's command.
    std::vector<std::string> sent;
};

void PrintTo(const WearCase& c, std::ostream* os) { *os << c.len << " bytes"; }

// LBA low holds the sector's index, and only the last sector's command has 80h in LBA high.
const WearCase wear_cases[] = {
    {512, {"F7 01 00 00 80 40 8C"}},
    {1024, {"F7 01 00 00 00 40 8C", "F7 01 01 00 80 40 8C"}},
    {1536, {"F7 01 00 00 00 40 8C", "F7 01 01 00 00 40 8C", "F7 01 02 00 80 40 8C"}},
};

// Runs each table length on both routes.
class WearLevel : public AtaExec, public ::testing::WithParamInterface<WearCase> {};

TEST_P(WearLevel, WritesSectorBySectorAndMarksTheLast)
{
    const WearCase& c = GetParam();
    Bytes table;
    // Every sector is filled with its 1-based index, so each command's data_out can be matched to
    // its slice of the table.
    for (u32 i = 0; i < c.len; i++) {
        table.push_back(static_cast<u8>(i / 512 + 1));
    }
    for (const Route& route : kRoutes) {
        LoadDrive(route);
        Result r = Exec(ExecWriteWearLevelTableAta, TYPE_8CH_WRITE_WEAR_LEVEL_TABLE, c.len, table);
        EXPECT_TRUE(r.ok) << route.kind << " " << c.len << " user_err " << r.user_err;
        EXPECT_EQ(Current(r.sent), c.sent) << route.kind << " " << c.len;
        for (size_t k = 0; k < r.sent.size(); k++) {
            EXPECT_EQ(r.sent[k].dir, 2) << route.kind;
            EXPECT_EQ(r.sent[k].data_out, Bytes(table.begin() + k * 512, table.begin() + (k + 1) * 512))
                << route.kind << " command " << k;
        }
        // The node is opened once around all sectors, not per sector, and each sector takes two
        // tunnel requests.
        EXPECT_EQ(r.ops, Ops(route, static_cast<int>(c.sent.size()), 2, false)) << route.kind << " " << c.len;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WearLevel, ::testing::ValuesIn(wear_cases), CaseName());

// ---- Register access ----

struct RegisterCase {
    // The case's name.
    const char* what;
    int type;
    // The register width in bytes.
    u32 width;
    // The value placed in the block before the call.
    u32 value;
    // The register address.
    u32 address;
    // The seven current registers expected.
    const char* sent;
    // The direction expected, 0 for no data or 2 for data out.
    int dir;
    // The block's value field expected after the call.
    u32 value_after;
};

void PrintTo(const RegisterCase& c, std::ostream* os) { *os << c.what; }

// For a read, count = (address >> 28) << 4 | width, LBA holds address bits 23:0, and device holds
// bits 27:24. For example, 0x12345678 at width 2 gives count 12h, LBA 78 56 34 and device 02. A
// write puts 1 in the count's low nibble instead, so 0xA9000010 gives count A1h and device 09.
const RegisterCase register_cases[] = {
    {"read 2 bytes: address in LBA, device and the count's high nibble; value cut to 16 bits",
     TYPE_8AH_READ_REGISTER, 2, 0, 0x12345678, "00 12 78 56 34 02 8A", 0, 0xEF12},
    {"read 1 byte: value cut to 8 bits", TYPE_8AH_READ_REGISTER, 1, 0, 0x12345678, "00 11 78 56 34 02 8A", 0,
     0x12},
    {"read 4 bytes: count and LBA 23:0 make the value", TYPE_8AH_READ_REGISTER, 4, 0, 0xF0000001,
     "00 F4 01 00 00 00 8A", 0, 0xABCDEF12},
    {"write: count low nibble 1, the block as data", TYPE_8BH_WRITE_REGISTER, 4, 0xCAFE, 0xA9000010,
     "02 A1 10 00 00 09 8B", 2, 0xCAFE},
};

// Runs each register case on both routes.
class RegisterAccess : public AtaExec, public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(RegisterAccess, PacksTheAddressAndCompletesReads)
{
    const RegisterCase& c = GetParam();
    RegisterAccessBlock block;
    // Zeroed first, so the fields not set here and any padding are fixed and can be compared.
    memset(&block, 0, sizeof(block));
    block.width = c.width;
    block.value = c.value;
    block.save_to_disk = 1;
    block.address = c.address;
    const u8* raw = reinterpret_cast<const u8*>(&block);
    const Bytes before(raw, raw + sizeof(block));
    for (const Route& route : kRoutes) {
        LoadDrive(route);
        // The block bytes are the buffer. For a write, the same bytes must arrive unchanged as the
        // command's data.
        Result r = Exec(ExecRegisterAccess, c.type, 512, before);
        EXPECT_TRUE(r.ok) << route.kind << ": " << c.what << " user_err " << r.user_err;
        ASSERT_EQ(r.sent.size(), 1u) << route.kind << ": " << c.what;
        EXPECT_EQ(atatest::RegsText(r.sent[0].regs), c.sent) << route.kind << ": " << c.what;
        EXPECT_EQ(r.sent[0].dir, c.dir) << route.kind << ": " << c.what;
        if (c.dir == 2) {
            EXPECT_EQ(r.sent[0].data_out, before) << route.kind << ": " << c.what;
        }
        RegisterAccessBlock after;
        memcpy(&after, r.buf.data(), sizeof(after));
        EXPECT_EQ(after.value, c.value_after) << route.kind << ": " << c.what;
        // Offset 4 is the value field. It is blanked in both copies, so every other byte must come
        // back unchanged.
        Bytes rest_before = before, rest_after = r.buf;
        memset(rest_before.data() + 4, 0, 4);
        memset(rest_after.data() + 4, 0, 4);
        EXPECT_EQ(rest_after, rest_before) << route.kind << ": only the value changes";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RegisterAccess, ::testing::ValuesIn(register_cases), CaseName());

// ---- Write Current Time ----

TEST_F(AtaExec, WriteCurrentTimeSendsTheHostTimeInOneSector)
{
    for (const Route& route : kRoutes) {
        LoadDrive(route);
        // Taken before the call; only the date part is compared with the text sent.
        const std::string date = GetDateStr();
        // The caller's 16 bytes preset with 0xEE. The executor builds its own sector, and this
        // buffer must stay as it was.
        Result r = Exec(ExecWriteCurrentTime, TYPE_8CH_WRITE_CURRENT_TIME, 16, Fill(16, 0xEE));
        EXPECT_TRUE(r.ok) << route.kind << " user_err " << r.user_err;
        ASSERT_EQ(r.sent.size(), 1u) << route.kind;
        EXPECT_EQ(atatest::RegsText(r.sent[0].regs), "F6 01 00 00 00 40 8C") << route.kind;
        EXPECT_EQ(r.sent[0].dir, 2) << route.kind;
        const Bytes& sector = r.sent[0].data_out;
        ASSERT_EQ(sector.size(), 512u) << route.kind;
        // "YYYY-MM-DD HH:MM:SS:mmm", then zeros.
        const std::string text(sector.begin(), sector.begin() + 23);
        // Each '#' must be a digit, and every other character must match exactly.
        const std::string pattern = "####-##-## ##:##:##:###";
        for (size_t i = 0; i < pattern.size(); i++) {
            if (pattern[i] == '#') {
                EXPECT_TRUE(text[i] >= '0' && text[i] <= '9') << route.kind << ": " << text;
            } else {
                EXPECT_EQ(text[i], pattern[i]) << route.kind << ": " << text;
            }
        }
        EXPECT_EQ(text.substr(0, 10), date) << route.kind;
        // The 489 bytes after the 23-character text must all be zero.
        EXPECT_EQ(Bytes(sector.begin() + 23, sector.end()), Fill(512 - 23, 0)) << route.kind;
        EXPECT_EQ(r.buf, Fill(16, 0xEE)) << route.kind << ": the caller's buffer is not used";
    }
}

} // namespace

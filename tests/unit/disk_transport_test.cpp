// The SCSI generic transport against emulated drives: what reaches the driver (read back
// from the emulator's trace), how outcomes map to user and system errors, and the log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "case_names.h"
#include "cmd_resp_log.h"
#include "disk_transport.h"
#include "emu_api.h"
#include "emu_request_test.h"
#include "msg_processor.h"
#include "settings.h"
#include "test_init.h"

namespace {

using zvemu::Bytes;
using zvemu::Hex;

// The sentinel that a call must leave in its user-error output when it succeeds; tests compare
// against it to prove success writes nothing there.
const int kUserBefore = USER_ERR_UNSUPPORTED;   // what the catalogue sets before a call
// The sentinel for the system-error output. Failures that are refused before any system call, or
// that come from sense data, must leave this value in place.
const int kSysBefore = 0x1234;

// Everything one Send call leaves behind: its result, both error outputs, the filled request, its
// sense bytes and a copy of the data buffer. It is returned by value, so the request's sense
// pointer may still aim at the buffer of the object it was copied from.
struct Sent {
    bool ok = false;
    int user_err = kUserBefore;
    int sys_err = kSysBefore;
    ScsiRequest req;
    u8 sense[kSenseLen];
    Bytes data;

    // The request, its sense pointer aimed at this copy's buffer.
    const ScsiRequest* Req()
    {
        // The buffer is re-aimed at this object's own sense array before SenseResult reads it.
        // Otherwise a returned copy would read the sense array of the local Sent that no longer
        // exists.
        req.sense = sense;
        return &req;
    }
};

// These cases read the trace, not the log file; the log is checked in its own processes.
class Transport : public EmuRequestTest {
protected:

    // One request on a freshly opened node, the error outputs preset as the catalogue does.
    Sent Send(const char* node, const Bytes& cdb, u32 dir, u32 len, u32 timeout = 10, const Bytes& out = Bytes(),
              u32 cdb_len = 0, u32 sense_len = kSenseLen)
    {
        // The error outputs start at the kUserBefore and kSysBefore sentinels, so a successful
        // call can be shown to leave them untouched.
        Sent s;
        int handle = 0;
        int ue = 0, se = 0;
        // The open's own error outputs go into throwaway locals. Only the request's outputs are
        // under test here.
        EXPECT_TRUE(OpenDisk(&handle, node, &ue, &se)) << node;
        Bytes c = cdb;
        // The buffer has at least one byte, so begin() stays dereferenceable when len is 0. The
        // driver still gets a null pointer in that case.
        std::vector<u8> buf(len > 0 ? len : 1, 0);
        // For data-out requests, the payload is placed at the start of the buffer the driver will
        // read from.
        std::copy(out.begin(), out.end(), buf.begin());
        memset(&s.req, 0, sizeof(s.req));
        memset(s.sense, 0, sizeof(s.sense));
        s.req.cdb = c.data();
        // A nonzero cdb_len overrides the real CDB size. RequestFieldsReachTheDriver uses this to
        // pass a length larger than 8 bits.
        s.req.cdb_len = cdb_len != 0 ? cdb_len : static_cast<u32>(c.size());
        s.req.dir = dir;
        s.req.data = len > 0 ? buf.data() : nullptr;
        s.req.data_len = len;
        s.req.sense = s.sense;
        s.req.sense_len = sense_len;
        s.req.timeout = timeout;
        s.ok = SendScsiCmnd(&handle, &s.req, nullptr, &s.user_err, &s.sys_err);
        // Only the first len bytes are kept, so an empty request yields empty data even though the
        // buffer holds one byte.
        s.data.assign(buf.begin(), buf.begin() + len);
        // The CDB and data pointers aim at the locals c and buf, which die on return. They are
        // cleared so the returned request holds no dangling pointers except sense, which Req()
        // repairs.
        s.req.cdb = nullptr;
        s.req.data = nullptr;
        EXPECT_TRUE(CloseDiskQuiet(&handle));
        return s;
    }

    // TEST UNIT READY on a drive whose only answer carries the given attributes.
    Sent Probe(const std::string& attrs)
    {
        // The drive has a single answer for opcode 00. The given attributes, such as sense bytes,
        // status or errno, shape that answer.
        Load("drive /dev/sdt sas\nanswer scsi 00\n" + attrs + "\n");
        return Send("/dev/sdt", Hex("00 00 00 00 00 00"), SCSI_DIR_NONE, 0);
    }
};

// ---- Node open and close ----

TEST_F(Transport, OpenDiskOpensReadWriteNonBlocking)
{
    // The drive has no answers, because only open and close are exercised. The trace must then
    // hold exactly those two entries.
    Load("drive /dev/sdt sas\n");
    int handle = 0;
    // A successful open and close must leave both outputs at their sentinels.
    int ue = kUserBefore, se = kSysBefore;
    ASSERT_TRUE(OpenDisk(&handle, "/dev/sdt", &ue, &se));
    EXPECT_GE(handle, 0);
    EXPECT_EQ(ue, kUserBefore);
    EXPECT_EQ(se, kSysBefore);
    ASSERT_TRUE(CloseDisk(&handle, &ue, &se));
    EXPECT_GE(handle, 0);   // the handle value is left as it was
    std::vector<zvemu::TraceEntry> t = zvemu::Trace();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].op, "open");
    EXPECT_EQ(t[0].flags, O_RDWR | O_NONBLOCK | O_LARGEFILE);
    EXPECT_EQ(t[1].op, "close");
    // Every descriptor the transport opened has been closed again.
    EXPECT_EQ(zvemu::OpenDescriptors(), 0);
}

// The flags given are passed to open unchanged, O_DIRECT included, rather than being replaced by
// OpenDisk's defaults.
TEST_F(Transport, OpenDiskWithFlagsPassesTheFlags)
{
    Load("drive /dev/sdt sas\n");
    int handle = 0;
    int ue = 0, se = 0;
    ASSERT_TRUE(OpenDiskWithFlags(&handle, "/dev/sdt", O_RDWR | O_NONBLOCK | O_LARGEFILE | O_DIRECT, &ue, &se));
    EXPECT_TRUE(CloseDiskQuiet(&handle));
    ASSERT_FALSE(zvemu::Trace().empty());
    EXPECT_EQ(zvemu::Trace()[0].flags, O_RDWR | O_NONBLOCK | O_LARGEFILE | O_DIRECT);
}

// One refused open. reaches_open says whether the call gets as far as the emulator's open, which
// decides the expected trace length.
struct OpenFailCase {
    int handle;
    const char* path;
    int user_err;
    int sys_err;
    bool reaches_open;
};

// Names the case in test output by path, or "no path" for a null path, and by handle.
void PrintTo(const OpenFailCase& c, std::ostream* os)
{
    *os << (c.path != nullptr ? c.path : "no path") << " handle " << c.handle;
}

class TransportOpenFail : public Transport, public ::testing::WithParamInterface<OpenFailCase> {};

// Each case calls both the reporting and the quiet form with the same handle. This is why the
// handle is reset before the second call.
TEST_P(TransportOpenFail, ReportsAndQuietFormFails)
{
    // /dev/sdc answers every open with EBUSY. /dev/sdq is not loaded at all, so opening it fails
    // with ENOENT.
    Load("drive /dev/sdc sas\nopen-errno EBUSY\n");
    const OpenFailCase& c = GetParam();
    int handle = c.handle;
    int ue = kUserBefore, se = kSysBefore;
    EXPECT_FALSE(OpenDisk(&handle, c.path, &ue, &se));
    EXPECT_EQ(ue, c.user_err);
    EXPECT_EQ(se, c.sys_err);
    handle = c.handle;
    EXPECT_FALSE(OpenDiskQuiet(&handle, c.path));
    // Two open entries when both forms reach the emulator, one per call; none when the argument
    // checks refuse the call first.
    EXPECT_EQ(zvemu::Trace().size(), c.reaches_open ? 2u : 0u);
    EXPECT_EQ(zvemu::OpenDescriptors(), 0);
}

// Cases 1 and 2 are system failures that report the errno. Cases 3 and 4 are a negative handle and
// a null path, refused as illegal parameters with the system error left at its sentinel.
INSTANTIATE_TEST_SUITE_P(Cases, TransportOpenFail,
                         ::testing::Values(OpenFailCase{0, "/dev/sdq", USER_ERR_OS_API, ENOENT, true},
                                           OpenFailCase{0, "/dev/sdc", USER_ERR_OS_API, EBUSY, true},
                                           OpenFailCase{-1, "/dev/sdc", USER_ERR_ILLEGAL_PARAM, kSysBefore, false},
                                           OpenFailCase{0, nullptr, USER_ERR_ILLEGAL_PARAM, kSysBefore, false}),
                         CaseName());

// A second close of the same descriptor reaches the system and fails with EBADF. A handle of -1 is
// refused before any system call, by both the reporting and the quiet form.
TEST_F(Transport, CloseDiskFailures)
{
    Load("drive /dev/sdt sas\n");
    int handle = 0;
    ASSERT_TRUE(OpenDiskQuiet(&handle, "/dev/sdt"));
    EXPECT_TRUE(CloseDiskQuiet(&handle));
    int ue = kUserBefore, se = kSysBefore;
    EXPECT_FALSE(CloseDisk(&handle, &ue, &se));   // already closed
    EXPECT_EQ(ue, USER_ERR_OS_API);
    EXPECT_EQ(se, EBADF);
    handle = -1;
    ue = kUserBefore;
    se = kSysBefore;
    EXPECT_FALSE(CloseDisk(&handle, &ue, &se));
    EXPECT_EQ(ue, USER_ERR_ILLEGAL_PARAM);
    EXPECT_EQ(se, kSysBefore);
    EXPECT_FALSE(CloseDiskQuiet(&handle));
}

// ---- What reaches the driver ----

TEST_F(Transport, RequestFieldsReachTheDriver)
{
    // Three answers, one per opcode sent below. The INQUIRY-style answer returns 8 data bytes into
    // a 512-byte request.
    Load("drive /dev/sdt sas\n"
         "answer scsi 12\n  data 00 00 06 12 1F 00 00 02\n"
         "answer scsi 3B\n"
         "answer scsi 00\n");
    // cdb_len 0x10A and sense_len 0x120 are too large for the driver's byte fields. The trace
    // below shows them cut to 0x0A = 10 and 0x20 = 32.
    Sent in = Send("/dev/sdt", Hex("12 00 00 00 C0 00 00 00 00 00"), SCSI_DIR_IN, 512, 10, Bytes(), 0x10A, 0x120);
    EXPECT_TRUE(in.ok);
    EXPECT_EQ(in.user_err, kUserBefore);   // success leaves both outputs alone
    EXPECT_EQ(in.sys_err, kSysBefore);
    EXPECT_EQ(Bytes(in.data.begin(), in.data.begin() + 8), Hex("00 00 06 12 1F 00 00 02"));
    // 512 bytes asked for and 8 returned, so the residual is 512 - 8 = 504.
    EXPECT_EQ(in.req.resid, 504u);
    EXPECT_EQ(in.req.status, 0);
    EXPECT_EQ(in.req.sense_written, 0u);

    // A data-out of three bytes with a 30-second time-out, which reaches the driver as 30000 ms,
    // carrying its payload.
    Sent out = Send("/dev/sdt", Hex("3B 05 00 00 00 00 00 00 03 00"), SCSI_DIR_OUT, 3, 30, Hex("A1 B2 C3"));
    EXPECT_TRUE(out.ok);
    // A time-out of 0 seconds, which the third trace line shows as 60000 ms.
    Sent none = Send("/dev/sdt", Hex("00 00 00 00 00 00"), SCSI_DIR_NONE, 0, 0);
    EXPECT_TRUE(none.ok);

    std::vector<zvemu::TraceEntry> sent = zvemu::Requests("/dev/sdt");
    std::vector<std::string> lines;
    for (const zvemu::TraceEntry& e : sent) {
        // Each request the driver saw is rendered as one comparable line, so a single comparison
        // checks every field at once.
        lines.push_back(zvemu::FormatTraceLine(e, false));
    }
    // Only the low bytes of the CDB and sense lengths reach the driver.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "sgio /dev/sdt cdb=12000000C00000000000 dir=in len=512 timeout=10000 sense=32",
                         "sgio /dev/sdt cdb=3B050000000000000300 dir=out len=3 timeout=30000 sense=32 data=A1B2C3",
                         "sgio /dev/sdt cdb=000000000000 dir=none len=0 timeout=60000 sense=32"}));
}

// A time-out given in seconds and the milliseconds the driver must receive.
struct TimeoutCase {
    u32 seconds;
    u32 ms;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.seconds << " s"; }

class TransportTimeout : public Transport, public ::testing::WithParamInterface<TimeoutCase> {};

// Only one request is sent, so the trace holds exactly one entry and its time-out field is the
// converted value.
TEST_P(TransportTimeout, SecondsBecomeMilliseconds)
{
    Load("drive /dev/sdt sas\nanswer scsi 00\n");
    Send("/dev/sdt", Hex("00 00 00 00 00 00"), SCSI_DIR_NONE, 0, GetParam().seconds);
    std::vector<zvemu::TraceEntry> sent = zvemu::Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].timeout, GetParam().ms);
}

// 0 means 60 s; a time-out too long for the driver's field saturates instead of wrapping.
INSTANTIATE_TEST_SUITE_P(Cases, TransportTimeout,
                         ::testing::Values(TimeoutCase{0, 60000}, TimeoutCase{10, 10000}, TimeoutCase{30, 30000},
                                           TimeoutCase{60, 60000}, TimeoutCase{4294967, 4294967000u},
                                           TimeoutCase{4294968, UINT_MAX}),
                         CaseName());

// Direction 3 is none of the directions the other cases use. It is refused with
// USER_ERR_INVALID_HANDLE, leaves the system error untouched and never reaches the driver.
TEST_F(Transport, DirectionThreeSendsNothing)
{
    Load("drive /dev/sdt sas\nanswer scsi 00\n");
    Sent s = Send("/dev/sdt", Hex("00 00 00 00 00 00"), 3, 0);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.user_err, USER_ERR_INVALID_HANDLE);
    EXPECT_EQ(s.sys_err, kSysBefore);
    EXPECT_TRUE(zvemu::Requests().empty());
}

// Three malformed requests on one open handle: a null CDB with a nonzero length, a sense length
// with a null sense buffer, and a null request. Each is refused as an illegal parameter before the
// driver sees it.
TEST_F(Transport, NullRequestPartsAreRefusedBeforeTheDriver)
{
    Load("drive /dev/sdt sas\nanswer scsi 00\n");
    int handle = 0;
    ASSERT_TRUE(OpenDiskQuiet(&handle, "/dev/sdt"));
    // The CDB is zero-filled. Only its presence matters once the next refusal is about the sense
    // buffer.
    u8 cdb[6] = {0};
    u8 sense[kSenseLen] = {0};
    ScsiRequest req;
    memset(&req, 0, sizeof(req));
    req.cdb_len = 6;
    req.sense = sense;
    req.sense_len = kSenseLen;
    int ue = kUserBefore, se = kSysBefore;
    // req.cdb is still null from the memset while cdb_len says 6.
    EXPECT_FALSE(SendScsiCmnd(&handle, &req, nullptr, &ue, &se));   // no CDB
    EXPECT_EQ(ue, USER_ERR_ILLEGAL_PARAM);
    req.cdb = cdb;
    req.sense = nullptr;
    ue = kUserBefore;
    EXPECT_FALSE(SendScsiCmnd(&handle, &req, nullptr, &ue, &se));   // sense length without a buffer
    EXPECT_EQ(ue, USER_ERR_ILLEGAL_PARAM);
    ue = kUserBefore;
    EXPECT_FALSE(SendScsiCmnd(&handle, nullptr, nullptr, &ue, &se));
    EXPECT_EQ(ue, USER_ERR_ILLEGAL_PARAM);
    EXPECT_EQ(se, kSysBefore);
    EXPECT_TRUE(CloseDiskQuiet(&handle));
    // None of the three refused calls produced an SG_IO entry.
    EXPECT_TRUE(zvemu::Requests().empty());
}

// ---- Sense data ----

struct SenseCase {
    // Emulator attributes for the single TEST UNIT READY answer, usually a sense layout plus
    // optional status or written-count overrides.
    const char* attrs;   // the drive's answer
    // Whether the call succeeds. Keys 0 and 1 succeed when their byte was written; every other key
    // fails.
    bool ok;
    int user_err;        // expected when not ok
    // The response code SenseResult reports. The top bit is masked off, so F0h reads as 70h and
    // 80h reads as 00h.
    int code;            // SenseResult of the request
    int key;
    int asc;
    int ascq;
};

void PrintTo(const SenseCase& c, std::ostream* os) { *os << c.attrs; }

class TransportSense : public Transport, public ::testing::WithParamInterface<SenseCase> {};

// Every case ends in CHECK CONDITION (status 2), either from the drive or because driver status 8
// forces it. The user error the call reports must match the one SenseResult derives from the same
// request.
TEST_P(TransportSense, KeyMapsToUserError)
{
    const SenseCase& c = GetParam();
    Sent s = Probe(c.attrs);
    EXPECT_EQ(s.ok, c.ok);
    // On success the call output keeps its sentinel, while SenseResult itself reports
    // USER_ERR_NO_ERROR.
    EXPECT_EQ(s.user_err, c.ok ? kUserBefore : c.user_err);
    EXPECT_EQ(s.sys_err, kSysBefore);
    EXPECT_EQ(s.req.status, 2);
    // Req() re-aims the sense pointer at this returned copy's buffer before it is parsed.
    SenseResult r(s.Req());
    EXPECT_EQ(r.response_code, c.code);
    EXPECT_EQ(r.sense_key, c.key);
    EXPECT_EQ(r.asc, c.asc);
    EXPECT_EQ(r.ascq, c.ascq);
    EXPECT_EQ(r.user_err, c.ok ? USER_ERR_NO_ERROR : c.user_err);
}

// Among the cases, the fixed format keeps the key at byte 2 and ASC/ASCQ at bytes 12 and 13, so
// "sense-written 13" still drops ASC and key 5 falls back to BAD_PARAM. Descriptor format keeps
// the key at byte 1, so "sense-written 1" leaves no key. Only the low four bits of byte 2 form the
// key, so E5h reads as key 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransportSense,
    ::testing::Values(
        // Fixed format.
        SenseCase{"sense-fixed 0 00 00", true, 0, 0x70, 0, 0, 0},
        SenseCase{"sense-fixed 1 17 01", true, 0, 0x70, 1, 0x17, 0x01},
        SenseCase{"sense-fixed 2 3A 00", false, USER_ERR_SENSE_NO_MEDIUM, 0x70, 2, 0x3A, 0},
        SenseCase{"sense-fixed 2 04 01", false, USER_ERR_SENSE_BECOMING_READY, 0x70, 2, 0x04, 0x01},
        SenseCase{"sense-fixed 2 04 02", false, USER_ERR_SENSE_NOT_READY, 0x70, 2, 0x04, 0x02},
        SenseCase{"sense-fixed 3 11 00", false, USER_ERR_SENSE_MEDIUM_HARDWARE, 0x70, 3, 0x11, 0},
        SenseCase{"sense-fixed 4 44 00", false, USER_ERR_SENSE_MEDIUM_HARDWARE, 0x70, 4, 0x44, 0},
        SenseCase{"sense-fixed 5 20 00", false, USER_ERR_SENSE_BAD_OPCODE, 0x70, 5, 0x20, 0},
        SenseCase{"sense-fixed 5 24 00", false, USER_ERR_SENSE_BAD_FIELD, 0x70, 5, 0x24, 0},
        SenseCase{"sense-fixed 5 26 00", false, USER_ERR_SENSE_BAD_PARAM, 0x70, 5, 0x26, 0},
        SenseCase{"sense-fixed 6 29 00", false, USER_ERR_SENSE_TRY_AGAIN, 0x70, 6, 0x29, 0},
        SenseCase{"sense-fixed 7 27 00", false, USER_ERR_SENSE_UNKNOWN, 0x70, 7, 0x27, 0},
        SenseCase{"sense-fixed A 00 00", false, USER_ERR_SENSE_UNKNOWN, 0x70, 0x0A, 0, 0},
        SenseCase{"sense-fixed B 47 00", false, USER_ERR_SENSE_ABORTED_COMMAND, 0x70, 0x0B, 0x47, 0},
        SenseCase{"sense-fixed C 00 00", false, USER_ERR_SENSE_UNKNOWN, 0x70, 0x0C, 0, 0},
        SenseCase{"sense-fixed F 00 00", false, USER_ERR_SENSE_UNKNOWN, 0x70, 0x0F, 0, 0},
        // Valid bit set, deferred errors, flag bits above the key.
        SenseCase{"sense F0 00 05 00 00 00 00 0A 00 00 00 00 24 00", false, USER_ERR_SENSE_BAD_FIELD, 0x70, 5,
                  0x24, 0},
        SenseCase{"sense 71 00 06 00 00 00 00 0A 00 00 00 00 29 00", false, USER_ERR_SENSE_TRY_AGAIN, 0x71, 6,
                  0x29, 0},
        SenseCase{"sense 70 00 E5 00 00 00 00 0A 00 00 00 00 20 00", false, USER_ERR_SENSE_BAD_OPCODE, 0x70, 5,
                  0x20, 0},
        // Short fixed sense: ASC and ASCQ only when more than 13 bytes were written.
        SenseCase{"sense-fixed 2 3A 00\nsense-written 8", false, USER_ERR_SENSE_NOT_READY, 0x70, 2, 0, 0},
        SenseCase{"sense-fixed 5 24 00\nsense-written 8", false, USER_ERR_SENSE_BAD_PARAM, 0x70, 5, 0, 0},
        SenseCase{"sense-fixed 5 24 00\nsense-written 13", false, USER_ERR_SENSE_BAD_PARAM, 0x70, 5, 0, 0},
        SenseCase{"sense-fixed 5 24 00\nsense-written 14", false, USER_ERR_SENSE_BAD_FIELD, 0x70, 5, 0x24, 0},
        // The key's byte must be among the bytes written: a CHECK CONDITION without it is no success.
        SenseCase{"sense-fixed 0 00 00\nsense-written 2", false, USER_ERR_SENSE_UNKNOWN, 0x70, 0, 0, 0},
        SenseCase{"sense-fixed 1 00 00\nsense-written 3", true, 0, 0x70, 1, 0, 0},
        SenseCase{"sense 72 01 00 1D\nsense-written 1", false, USER_ERR_SENSE_UNKNOWN, 0x72, 0, 0, 0},
        SenseCase{"sense-fixed 5 24 00\nsense-written 2", false, USER_ERR_SENSE_UNKNOWN, 0x70, 0, 0, 0},
        // Descriptor format reads ASC and ASCQ only when bytes 2 and 3 were written.
        SenseCase{"sense-desc 2 04 01\nsense-written 3", false, USER_ERR_SENSE_NOT_READY, 0x72, 2, 0, 0},
        SenseCase{"sense-desc 2 04 01\nsense-written 4", false, USER_ERR_SENSE_BECOMING_READY, 0x72, 2, 0x04, 0x01},
        // Descriptor format.
        SenseCase{"sense-desc 2 04 01", false, USER_ERR_SENSE_BECOMING_READY, 0x72, 2, 0x04, 0x01},
        SenseCase{"sense-desc 2 3A 00", false, USER_ERR_SENSE_NO_MEDIUM, 0x72, 2, 0x3A, 0},
        SenseCase{"sense-desc 5 20 00", false, USER_ERR_SENSE_BAD_OPCODE, 0x72, 5, 0x20, 0},
        SenseCase{"sense-desc 1 00 1D", true, 0, 0x72, 1, 0, 0x1D},
        SenseCase{"sense-desc B 00 00", false, USER_ERR_SENSE_ABORTED_COMMAND, 0x72, 0x0B, 0, 0},
        SenseCase{"sense-desc E 00 00", false, USER_ERR_SENSE_UNKNOWN, 0x72, 0x0E, 0, 0},
        SenseCase{"sense 73 06 29 00 00 00 00 00", false, USER_ERR_SENSE_TRY_AGAIN, 0x73, 6, 0x29, 0},
        SenseCase{"sense F2 05 24 00 00 00 00 00", false, USER_ERR_SENSE_BAD_FIELD, 0x72, 5, 0x24, 0},
        // Response codes 74h-7Eh are reserved and 7Fh is vendor specific: no format to read a key from.
        SenseCase{"sense 74 05 24 00 00 00 00 00", false, USER_ERR_SENSE_UNKNOWN, 0x74, 0, 0, 0},
        SenseCase{"sense 7E 06 29 00 00 00 00 00", false, USER_ERR_SENSE_UNKNOWN, 0x7E, 0, 0, 0},
        SenseCase{"sense 7F 01 00 1D 00 00 00 0E 09 0C 00 04 00 00 00 00 00 00 00 00 40 51", false,
                  USER_ERR_SENSE_UNKNOWN, 0x7F, 0, 0, 0},
        SenseCase{"sense FF 00 00 00 00 00 00 00", false, USER_ERR_SENSE_UNKNOWN, 0x7F, 0, 0, 0},
        // A response code below 70h names no sense format: the reason of the failure is unknown.
        SenseCase{"sense 00 00 05 00 00 00 00 0A 00 00 00 00 24 00", false, USER_ERR_SENSE_UNKNOWN, 0x00, 0, 0, 0},
        SenseCase{"sense 6F 00 05 00 00 00 00 0A 00 00 00 00 24 00", false, USER_ERR_SENSE_UNKNOWN, 0x6F, 0, 0, 0},
        SenseCase{"sense 80 00 00 00 00 00 00 0A 00 00 00 00 00 00", false, USER_ERR_SENSE_UNKNOWN, 0x00, 0, 0, 0},
        // Driver status 8 makes a zero status byte CHECK CONDITION.
        SenseCase{"sense-fixed 5 20 00\nstatus 00\ndriver-status 08", false, USER_ERR_SENSE_BAD_OPCODE, 0x70, 5,
                  0x20, 0},
        SenseCase{"sense-fixed 6 29 00\nstatus 00\ndriver-status 28", false, USER_ERR_SENSE_TRY_AGAIN, 0x70, 6,
                  0x29, 0}),
    CaseName());

// ---- Residual ----

struct ResidCase {
    // Attributes appended after the answer's data line, usually a "resid" override. Empty means
    // the emulator's own residual.
    const char* attrs;   // the answer of a 512-byte data-in, after its 8 data bytes
    u32 resid;
};

// Names the case by its resid attribute, or "no resid" when it is empty, and by the expected
// residual.
void PrintTo(const ResidCase& c, std::ostream* os) { *os << (c.attrs[0] != '\0' ? c.attrs : "no resid") << " gives " << c.resid; }

class TransportResid : public Transport, public ::testing::WithParamInterface<ResidCase> {};

// A request for 512 bytes returning 8. Without an override the residual is 504. A negative
// residual from the driver, even INT_MIN, is reported as 0 rather than wrapping to a huge unsigned
// count, and the call still succeeds.
TEST_P(TransportResid, ANegativeResidualIsNoShortfall)
{
    Load(std::string("drive /dev/sdt sas\nanswer scsi 12\n  data 00 00 06 12 1F 00 00 02\n") + GetParam().attrs +
         "\n");
    Sent s = Send("/dev/sdt", Hex("12 00 00 02 00 00"), SCSI_DIR_IN, 512);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.req.resid, GetParam().resid);
}

INSTANTIATE_TEST_SUITE_P(Cases, TransportResid,
                         ::testing::Values(ResidCase{"", 504}, ResidCase{"resid 7", 7}, ResidCase{"resid 0", 0},
                                           ResidCase{"resid -4", 0}, ResidCase{"resid -2147483648", 0}),
                         CaseName());

// ---- One filled request ----

struct ExchangeCase {
    // An empty string means the transfer was whole. Otherwise the driver reports a residual of 1
    // or 2 bytes.
    const char* resid;   // the answer's residual attribute
    u32 dir;
    // With SCSI_RESID_FAILS a nonzero residual turns the exchange into an EIO failure. With
    // SCSI_RESID_KEPT the same transfer succeeds.
    ScsiResidRule rule;
    bool ok;
};

// Names the case by direction, residual attribute and whether the rule demands a whole transfer.
void PrintTo(const ExchangeCase& c, std::ostream* os)
{
    *os << (c.dir == SCSI_DIR_IN ? "in " : "out ") << (c.resid[0] != '\0' ? c.resid : "whole")
        << (c.rule == SCSI_RESID_FAILS ? " must be whole" : " may be short");
}

class TransportExchange : public Transport, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(TransportExchange, ResidualJudgedByTheRule)
{
    const ExchangeCase& c = GetParam();
    Load(std::string("drive /dev/sdt sas\n") +
         (c.dir == SCSI_DIR_OUT ? "answer scsi 3B\n" : "answer scsi 3C\n  data 11 22 33 44\n") + c.resid + "\n");
    int handle = 0;
    ASSERT_TRUE(OpenDiskQuiet(&handle, "/dev/sdt"));
    u8 buf[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    // A 10-byte CDB for a 4-byte transfer. Byte 0 is 3Ch for data-in or 3Bh for data-out, matching
    // the answers loaded above.
    u8 cdb[10] = {0x3C, 0x02, 0, 0, 0, 0, 0, 0, 0x04, 0};
    if (c.dir == SCSI_DIR_OUT) {
        cdb[0] = 0x3B;
    }
    ScsiExchange x(cdb, sizeof(cdb), c.dir, buf, sizeof(buf), 30);
    // Changing the caller's array after construction must not change what is sent. The trace check
    // below still expects 3Bh or 3Ch in byte 0.
    cdb[0] = 0xFF;   // the exchange sends its own copy
    int ue = kUserBefore, se = kSysBefore;
    EXPECT_EQ(x.Send(&handle, nullptr, c.rule, &ue, &se), c.ok);
    EXPECT_TRUE(CloseDiskQuiet(&handle));
    EXPECT_EQ(ue, c.ok ? kUserBefore : USER_ERR_OS_API);
    // A residual refused by the rule is reported as an OS-API error with EIO (5). An accepted one
    // leaves both sentinels.
    EXPECT_EQ(se, c.ok ? kSysBefore : 5);   // EIO
    const std::vector<zvemu::TraceEntry> sent = zvemu::Requests("/dev/sdt");
    ASSERT_EQ(sent.size(), 1u);
    const std::string cdb_sent = c.dir == SCSI_DIR_OUT ? "3B020000000000000400" : "3C020000000000000400";
    // 38 characters are "sgio /dev/sdt cdb=" (18) plus the 20 hex digits of the 10-byte CDB, so
    // only the command bytes are compared.
    EXPECT_EQ(zvemu::FormatTraceLine(sent[0], false).substr(0, 38), "sgio /dev/sdt cdb=" + cdb_sent);
}

// For each direction: a whole transfer passes under the strict rule, and a short one fails under
// SCSI_RESID_FAILS but succeeds under SCSI_RESID_KEPT.
INSTANTIATE_TEST_SUITE_P(Cases, TransportExchange,
                         ::testing::Values(ExchangeCase{"", SCSI_DIR_OUT, SCSI_RESID_FAILS, true},
                                           ExchangeCase{"resid 1", SCSI_DIR_OUT, SCSI_RESID_FAILS, false},
                                           ExchangeCase{"resid 1", SCSI_DIR_OUT, SCSI_RESID_KEPT, true},
                                           ExchangeCase{"", SCSI_DIR_IN, SCSI_RESID_FAILS, true},
                                           ExchangeCase{"resid 2", SCSI_DIR_IN, SCSI_RESID_FAILS, false},
                                           ExchangeCase{"resid 2", SCSI_DIR_IN, SCSI_RESID_KEPT, true}),
                         CaseName());

// A null CDB and a CDB one byte longer than kMaxCdbLen are both refused as illegal parameters by
// ScsiExchange::Send. No request reaches the driver.
TEST_F(Transport, ExchangeWithoutAUsableCdbSendsNothing)
{
    Load("drive /dev/sdt sas\nanswer scsi 00\n");
    int handle = 0;
    ASSERT_TRUE(OpenDiskQuiet(&handle, "/dev/sdt"));
    u8 cdb[kMaxCdbLen + 1] = {};
    ScsiExchange none(nullptr, 6, SCSI_DIR_NONE, nullptr, 0, 10);
    ScsiExchange too_long(cdb, kMaxCdbLen + 1, SCSI_DIR_NONE, nullptr, 0, 10);
    for (ScsiExchange* x : {&none, &too_long}) {
        int ue = kUserBefore, se = kSysBefore;
        EXPECT_FALSE(x->Send(&handle, nullptr, SCSI_RESID_KEPT, &ue, &se));
        EXPECT_EQ(ue, USER_ERR_ILLEGAL_PARAM);
        EXPECT_EQ(se, kSysBefore);
    }
    EXPECT_TRUE(CloseDiskQuiet(&handle));
    EXPECT_TRUE(zvemu::Requests().empty());
}

// Sense bytes present with status 0 and driver status 0 are ignored: the call succeeds and
// SenseResult reads neither key nor response code.
TEST_F(Transport, SenseOfAnotherStatusIsNotRead)
{
    Sent s = Probe("sense-fixed 5 20 00\nstatus 00\ndriver-status 00");
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.req.status, 0);
    SenseResult r(s.Req());
    EXPECT_EQ(r.sense_key, 0);
    EXPECT_EQ(r.response_code, 0);
}

// The drive claims 40 sense bytes written. The request reports at most kSenseLen, while the key
// still maps to NO_MEDIUM.
TEST_F(Transport, SenseCountIsCutToTheBuffer)
{
    Sent s = Probe("sense-fixed 2 3A 00\nsense-written 40");
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.user_err, USER_ERR_SENSE_NO_MEDIUM);
    EXPECT_EQ(s.req.sense_written, kSenseLen);
}

// SenseResult must bound its reads by sense_len, not by sense_written.
TEST(SenseFields, NeverReadPastTheSenseBuffer)
{
    // A 4-byte buffer of fixed-format sense: the key byte is inside, ASC/ASCQ are not.
    u8 sense[4] = {0x70, 0x00, 0x05, 0x00};
    ScsiRequest req;
    memset(&req, 0, sizeof(req));
    req.sense = sense;
    req.sense_len = sizeof(sense);
    // With 18 bytes claimed, ASC at byte 12 would be read if sense_written were trusted. With
    // sense_len 4 it stays 0, and key 5 with ASC 0 maps to BAD_PARAM rather than BAD_FIELD.
    req.sense_written = 18;
    req.status = 2;
    SenseResult r(&req);
    EXPECT_EQ(r.sense_key, 5);
    EXPECT_EQ(r.asc, 0);
    EXPECT_EQ(r.user_err, USER_ERR_SENSE_BAD_PARAM);
}

// ---- Host, driver and SCSI status, SG_IO failure ----

struct OutcomeCase {
    // Attributes for the single answer. An empty string is a plain GOOD answer.
    const char* attrs;
    bool ok;
    int user_err;
    int sys_err;
    // The status byte left in the request. It becomes 2 when driver status 8 or an emulated sense
    // answer forces CHECK CONDITION.
    int status;          // the request's status afterwards
    // The sense byte count the request reports. It stays 0 whenever a host or driver failure is
    // judged ahead of the sense data.
    u32 sense_written;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << (*c.attrs != '\0' ? c.attrs : "plain answer"); }

class TransportOutcome : public Transport, public ::testing::WithParamInterface<OutcomeCase> {};

// Each case sends one request. It must reach the driver exactly once and set ok, both outputs,
// status and sense count as listed.
TEST_P(TransportOutcome, MapsToUserAndSystemError)
{
    const OutcomeCase& c = GetParam();
    Sent s = Probe(c.attrs);
    EXPECT_EQ(s.ok, c.ok);
    EXPECT_EQ(s.user_err, c.user_err);
    EXPECT_EQ(s.sys_err, c.sys_err);
    EXPECT_EQ(s.req.status, c.status);
    EXPECT_EQ(s.req.sense_written, c.sense_written);
    EXPECT_EQ(zvemu::Requests().size(), 1u);
}

// Status, host status, driver status and a failing SG_IO call each decide the outcome. The last
// case shows real sense data giving BAD_FIELD with 18 sense bytes counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransportOutcome,
    ::testing::Values(
        OutcomeCase{"", true, kUserBefore, kSysBefore, 0x00, 0},
        // GOOD, CONDITION MET, INTERMEDIATE (and its CONDITION MET form) succeed.
        OutcomeCase{"status 04", true, kUserBefore, kSysBefore, 0x04, 0},
        OutcomeCase{"status 10", true, kUserBefore, kSysBefore, 0x10, 0},
        OutcomeCase{"status 14", true, kUserBefore, kSysBefore, 0x14, 0},
        // The drive did not run the command.
        OutcomeCase{"status 08", false, USER_ERR_OS_API, 5, 0x08, 0},
        OutcomeCase{"status 18", false, USER_ERR_OS_API, 5, 0x18, 0},
        OutcomeCase{"status 28", false, USER_ERR_OS_API, 5, 0x28, 0},
        OutcomeCase{"status 30", false, USER_ERR_OS_API, 5, 0x30, 0},
        OutcomeCase{"status 40", false, USER_ERR_OS_API, 5, 0x40, 0},
        // COMMAND TERMINATED and reserved values are no completion either.
        OutcomeCase{"status 22", false, USER_ERR_OS_API, 5, 0x22, 0},
        OutcomeCase{"status 01", false, USER_ERR_OS_API, 5, 0x01, 0},
        OutcomeCase{"status 06", false, USER_ERR_OS_API, 5, 0x06, 0},
        OutcomeCase{"status 0C", false, USER_ERR_OS_API, 5, 0x0C, 0},
        OutcomeCase{"status FF", false, USER_ERR_OS_API, 5, 0xFF, 0},
        // CHECK CONDITION without any sense written: the reason is unknown, never a success.
        OutcomeCase{"status 02", false, USER_ERR_SENSE_UNKNOWN, kSysBefore, 0x02, 0},
        // Host status: no connection, bus busy and time-out are time-outs; the rest I/O errors.
        OutcomeCase{"host-status 01", false, USER_ERR_OS_API, 110, 0, 0},
        OutcomeCase{"host-status 02", false, USER_ERR_OS_API, 110, 0, 0},
        OutcomeCase{"host-status 03\nsense-fixed 5 20 00", false, USER_ERR_OS_API, 110, 2, 0},
        OutcomeCase{"host-status 04", false, USER_ERR_OS_API, 5, 0, 0},
        OutcomeCase{"host-status 07", false, USER_ERR_OS_API, 5, 0, 0},
        // Driver status, low four bits: 6 time-out, 8 sense, others I/O errors.
        OutcomeCase{"driver-status 06", false, USER_ERR_OS_API, 110, 0, 0},
        OutcomeCase{"driver-status 26", false, USER_ERR_OS_API, 110, 0, 0},
        OutcomeCase{"driver-status 01", false, USER_ERR_OS_API, 5, 0, 0},
        OutcomeCase{"driver-status 04\nsense-fixed 6 29 00", false, USER_ERR_OS_API, 5, 2, 0},
        OutcomeCase{"driver-status 10", true, kUserBefore, kSysBefore, 0, 0},
        OutcomeCase{"driver-status 08", false, USER_ERR_SENSE_UNKNOWN, kSysBefore, 2, 0},
        // The SG_IO call itself fails.
        OutcomeCase{"errno EIO", false, USER_ERR_OS_API, EIO, 0, 0},
        OutcomeCase{"errno ENOMEM", false, USER_ERR_OS_API, ENOMEM, 0, 0},
        OutcomeCase{"errno EINVAL", false, USER_ERR_OS_API, EINVAL, 0, 0},
        OutcomeCase{"sense-fixed 5 24 00", false, USER_ERR_SENSE_BAD_FIELD, kSysBefore, 2, 18}),
    CaseName());

// ---- Sense descriptors ----

// 72h sense with a 12-byte descriptor of type 01h at byte 8 and the 14-byte ATA Status
// Return descriptor (09h) at byte 20; additional length 26.
Bytes DescSense(u8 code = 0x72, u8 additional = 26)
{
    // Descriptor 01h starts at byte 8 and its length byte 0Ah gives 2 + 10 = 12 bytes, so the next
    // descriptor starts at 20. Descriptor 09h's length byte 0Ch gives 14 bytes, ending at 34 = 8 +
    // 26.
    Bytes s = Hex("72 01 00 1D 00 00 00 1A"
                  "01 0A 00 00 00 00 00 00 00 00 00 00"
                  "09 0C 00 00 00 01 00 00 00 4F 00 C2 40 50");
    // Only the response code and additional length vary between cases. The descriptors stay put.
    s[0] = code;
    s[7] = additional;
    return s;
}

struct DescCase {
    Bytes sense;
    int len;
    int type;
    // Byte offset of the descriptor expected in the buffer, or -1 when no pointer may be returned.
    int offset;   // of the descriptor found, -1 for none
};

// Names the case by response code, additional length, the length passed and the type sought, in
// hex for the two sense bytes.
void PrintTo(const DescCase& c, std::ostream* os)
{
    *os << "sense " << std::hex << unsigned(c.sense[0]) << " additional " << unsigned(c.sense[7]) << std::dec
        << " len " << c.len << " type " << c.type;
}

class SenseDescriptor : public ::testing::TestWithParam<DescCase> {};

// A hit must point into the caller's buffer at the descriptor's own start, not into any copy.
TEST_P(SenseDescriptor, FoundOnlyWhenWholeInside)
{
    const DescCase& c = GetParam();
    const u8* found = FindSenseDescriptor(c.sense.data(), c.len, c.type);
    if (c.offset < 0) {
        EXPECT_EQ(found, nullptr);
    } else {
        EXPECT_EQ(found, c.sense.data() + c.offset);
    }
}

// Trace for the cut cases: additional 25 covers bytes up to 33, one short of descriptor 09h's end
// at 34. Additional 13 covers bytes 8 to 20, so the length byte of the descriptor at 20 lies
// outside. With additional FFh, len 34 covers min(255, 26) = 26 bytes and finds 09h, while len 30
// covers only 22 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, SenseDescriptor,
                         ::testing::Values(DescCase{DescSense(), 34, 9, 20}, DescCase{DescSense(), 34, 1, 8},
                                           DescCase{DescSense(), 34, 2, -1}, DescCase{DescSense(0x73), 34, 9, 20},
                                           DescCase{DescSense(0x70), 34, 9, -1},
                                           DescCase{DescSense(0x71), 34, 1, -1},
                                           DescCase{DescSense(0xF2), 34, 9, 20},
                                           // Reserved and vendor-specific response codes name no format.
                                           DescCase{DescSense(0x74), 34, 9, -1}, DescCase{DescSense(0x7F), 34, 9, -1},
                                           DescCase{DescSense(0xFF), 34, 1, -1}, DescCase{DescSense(), 7, 9, -1},
                                           DescCase{DescSense(0x72, 0), 34, 1, -1},
                                           // The length given cuts the second descriptor short.
                                           DescCase{DescSense(), 33, 9, -1}, DescCase{DescSense(), 33, 1, 8},
                                           // So does the additional sense length.
                                           DescCase{DescSense(0x72, 25), 34, 9, -1},
                                           // A length byte outside the covered bytes ends the walk.
                                           DescCase{DescSense(0x72, 13), 34, 9, -1},
                                           // The smaller of byte 7 and len - 8 is covered.
                                           DescCase{DescSense(0x72, 0xFF), 34, 9, 20},
                                           DescCase{DescSense(0x72, 0xFF), 30, 9, -1}),
                         CaseName());

// A null sense buffer returns no descriptor even with a nonzero length.
TEST(SenseDescriptorNull, NullSenseFindsNothing) { EXPECT_EQ(FindSenseDescriptor(nullptr, 32, 9), nullptr); }

// ---- Returned ATA registers ----

struct AtaStatusCase {
    // Status register value, which the test places in the command field of the task file.
    u8 status;
    // Error register value, which the test places in the features field.
    u8 error;
    bool good;
};

void PrintTo(const AtaStatusCase& c, std::ostream* os)
{
    *os << std::hex << "status " << unsigned(c.status) << " error " << unsigned(c.error);
}

class AtaStatus : public ::testing::TestWithParam<AtaStatusCase> {};

// Only the command and features fields carry the returned status and error. count is set to FFh to
// show that other registers do not affect the verdict.
TEST_P(AtaStatus, GoodOnlyWithoutErrDfOr58hAndWithZeroError)
{
    TaskFile regs;
    memset(&regs, 0, sizeof(regs));
    regs.command = GetParam().status;
    regs.features = GetParam().error;
    regs.count = 0xFF;   // other registers do not matter
    EXPECT_EQ(IsAtaStatusGood(&regs), GetParam().good);
}

// Any nonzero error value fails, as do 51h, 71h, 70h, 58h and 59h. 00h, 40h, 50h and D0h pass with
// a zero error.
INSTANTIATE_TEST_SUITE_P(Cases, AtaStatus,
                         ::testing::Values(AtaStatusCase{0x50, 0x00, true}, AtaStatusCase{0x51, 0x00, false},
                                           AtaStatusCase{0x71, 0x00, false}, AtaStatusCase{0x70, 0x00, false},
                                           AtaStatusCase{0x58, 0x00, false}, AtaStatusCase{0x50, 0x04, false},
                                           AtaStatusCase{0x50, 0x80, false}, AtaStatusCase{0x40, 0x00, true},
                                           AtaStatusCase{0x00, 0x00, true}, AtaStatusCase{0x59, 0x00, false},
                                           AtaStatusCase{0xD0, 0x00, true}),
                         CaseName());

// A null register set is judged not good rather than dereferenced.
TEST(AtaStatusNull, NullRegistersAreNotGood) { EXPECT_FALSE(IsAtaStatusGood(nullptr)); }

// ---- The log ----

// The log is a process singleton whose file is chosen on first use: these cases run in
// a re-executed child inside a fresh working directory.
std::string ReadAll(const char* path)
{
    // The file is read whole and in binary, so the byte-exact comparison sees every newline. A
    // missing file reads as an empty string.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// '#' in the pattern stands for one decimal digit (the time of day).
bool MatchesPattern(const std::string& got, const std::string& pattern)
{
    // Every field of the log has a fixed width, so any length difference is already a mismatch.
    if (got.size() != pattern.size()) {
        return false;
    }
    for (size_t i = 0; i < got.size(); i++) {
        // '#' accepts exactly one digit, 0 to 9. Every other pattern character must match itself.
        if (pattern[i] == '#' ? (got[i] < '0' || got[i] > '9') : got[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

// Runs inside the death-test child. Each setup step returns its own nonzero code (2, 3, 4) so the
// parent's exit-code check shows which step failed: 1 for wrong results or log text, 5 when
// cleanup fails.
int LogRunInFreshDir()
{
    // mkdtemp replaces the X's in place, so tmpl then holds the directory name used again for the
    // removal at the end.
    char tmpl[] = "/tmp/zv_sg_XXXXXX";
    if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0) {
        return 2;
    }
    EnsureErrTable();
    // These globals are set before the first request, because the log picks its file on first use.
    output_flags.save_log = 1;
    raid_kind = RAID_BUTT;
    zvemu::Reset();
    // Two answers. The INQUIRY-style command gets CHECK CONDITION with fixed sense key 5 and ASC
    // 24h. TEST UNIT READY makes the SG_IO call itself fail with EIO.
    if (!zvemu::LoadFixtureText("drive /dev/sdt sas\n"
                                "answer scsi 12\n  data 00 00 06 12\n  sense-fixed 5 24 00\n  status 02\n"
                                "answer scsi 00\n  errno EIO\n")) {
        return 3;
    }
    int handle = 0;
    if (!OpenDiskQuiet(&handle, "/dev/sdt")) {
        return 4;
    }
    u8 inquiry[6] = {0x12, 0x00, 0x00, 0x00, 0x24, 0x00};
    u8 tur[6] = {0};
    u8 data[36];
    u8 sense[kSenseLen];
    // Builds a fresh request each time and reuses one sense and data buffer. The sense buffer is
    // cleared before each send, so a failing call cannot leave old bytes behind.
    auto send = [&](u8* cdb, u32 dir, u32 len, int* ue, int* se) {
        ScsiRequest req;
        memset(&req, 0, sizeof(req));
        memset(sense, 0, sizeof(sense));
        req.cdb = cdb;
        req.cdb_len = 6;
        req.dir = dir;
        req.data = len > 0 ? data : nullptr;
        req.data_len = len;
        req.sense = sense;
        req.sense_len = kSenseLen;
        req.timeout = 10;
        return SendScsiCmnd(&handle, &req, nullptr, ue, se);
    };
    int ue = USER_ERR_UNSUPPORTED, se = 0;
    // The first request fails on its sense data. The log gets its CDB record before the call and a
    // sense record after it.
    bool a = send(inquiry, SCSI_DIR_IN, sizeof(data), &ue, &se);   // sense record with 6 and 0, then 11
    // Kept so the later calls can reuse ue and se.
    int ue_after_a = ue;
    ue = USER_ERR_UNSUPPORTED;
    se = 0;
    // The second request's CDB is logged. Its SG_IO call fails, so no sense record follows.
    bool b = send(tur, SCSI_DIR_NONE, 0, &ue, &se);                // SG_IO fails: no sense record
    bool c = send(tur, 3, 0, &ue, &se);                            // nothing at all
    CloseDiskQuiet(&handle);
    // Flushed before reading so every record is in the file. The expected text below pads each CDB
    // to 16 bytes and shows 36 (24h) as the data length.
    CmdRespLog::GetInstance()->Flush();
    const std::string got = ReadAll("cmd_resp_log.txt");
    const std::string expected = "##:##:##:###  SCSI CDB\n"
                                 "    12h  00h  00h  00h  24h  00h  00h  00h\n"
                                 "    00h  00h  00h  00h  00h  00h  00h  00h\n"
                                 "    DataLen:00000024h  DataDir:1\n"
                                 "##:##:##:###  SCSI Sense\n"
                                 "    70h  00h  05h  00h  00h  00h  00h  0Ah\n"
                                 "    00h  00h  00h  00h  24h  00h  00h  00h\n"
                                 "    00h  00h  00h  00h  00h  00h  00h  00h\n"
                                 "    00h  00h  00h  00h  00h  00h  00h  00h\n"
                                 "    UserErr:00000006h  SysErr:00000000h\n\n"
                                 "##:##:##:###  SCSI CDB\n"
                                 "    00h  00h  00h  00h  00h  00h  00h  00h\n"
                                 "    00h  00h  00h  00h  00h  00h  00h  00h\n"
                                 "    DataLen:00000000h  DataDir:0\n";
    int rc = 0;
    // Expected: the first call fails with BAD_FIELD, the second and third fail, ue comes from the
    // refused third call and se from the second.
    if (a || ue_after_a != USER_ERR_SENSE_BAD_FIELD || b || c || ue != USER_ERR_INVALID_HANDLE || se != EIO) {
        fprintf(stderr, "results: %d %d %d %d %d %d\n", a, ue_after_a, b, c, ue, se);
        rc = 1;
    }
    if (!MatchesPattern(got, expected)) {
        fprintf(stderr, "--- got ---\n%s--- expected ---\n%s", got.c_str(), expected.c_str());
        rc = 1;
    }
    // The directory is removed only after chdir("/"), so the child no longer works inside the tree
    // it deletes.
    std::string cmd = std::string("rm -rf '") + tmpl + "'";
    if (chdir("/") != 0 || system(cmd.c_str()) != 0) {
        rc = 5;
    }
    return rc;
}

// The log's singleton would otherwise pick its file in whatever directory and process ran first.
// The threadsafe style re-executes the test binary so the child starts with fresh process state.
// Only exit code 0 passes, and any stderr is accepted.
TEST(TransportLog, CdbBeforeSenseAfterAndNothingForRefusedRequests)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(LogRunInFreshDir()), ::testing::ExitedWithCode(0), "");
}

} // namespace

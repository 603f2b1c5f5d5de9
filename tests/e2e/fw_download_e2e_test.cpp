// Firmware and loader downloads end to end: -u on emulated SATA, tunnel and SAS drives (the
// download commands, their data and every line on the screen), the judged retry of the K4410
// family, the file prompt of the menu row, and input files that are no regular files (the
// controller paths' images among them).
//
// Drives (tests/data/demo, tests/data/e2e and the download answers in tests/data/fw):
//   /dev/sda  QUMA-K4410TN0100 behind SAT (family K4410: status judged, one retry)
//   /dev/sdb  QUMA-K6470BN0400 SAS drive (WRITE BUFFER behind SET TIMESTAMP)
//   /dev/sdc  QUMA-K6410TN0100 behind SAT (the whole image in one transfer, which decides)
//   /dev/sdd  QUMA-K4410TR0050 behind the vendor tunnel (one sector per command)
#include "fw_e2e.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "case_names.h"
#include "emu/emu_trace.h"

namespace {

using zvemu::Bytes;
using zvemu::Hex;
using zvemu::TraceEntry;

std::string Hex2(unsigned v)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string(1, digits[(v >> 4) & 15]) + digits[v & 15];
}

// One ATA command as the drive received it: features, count, LBA 7:0, 15:8, 23:16, device,
// command as text, and its data-out.
struct Ata {
    std::string regs;
    Bytes data;
};

std::string RegsText(const std::vector<unsigned>& r)
{
    std::string s;
    for (unsigned v : r) {
        s += (s.empty() ? "" : " ") + Hex2(v);
    }
    return s;
}

// The DOWNLOAD MICROCODE (92h) and download status (89h, features 74h) commands of a trace,
// from SAT CDBs and tunnel packets alike.
std::vector<Ata> DownloadCommands(const std::vector<TraceEntry>& trace)
{
    std::vector<Ata> out;
    for (const TraceEntry& e : trace) {
        const Bytes& c = e.cdb;
        Ata a;
        unsigned cmd = 0;
        if (c.size() == 16 && c[0] == 0x85) {
            cmd = c[14];
            a.regs = RegsText({c[4], c[6], c[8], c[10], c[12], c[13], c[14]});
            a.data = e.data;
        } else if (c.size() == 10 && c[0] == 0x3B && c[1] == 0x01 && c[2] == 0x06 && e.data.size() >= 28) {
            const Bytes& p = e.data;
            cmd = p[23];
            a.regs = RegsText({p[9], p[11], p[15], p[14], p[13], p[12], p[23]});
            a.data.assign(p.begin() + 28, p.end());
        }
        if (cmd == 0x92 || (cmd == 0x89 && a.regs.substr(0, 2) == "74")) {
            out.push_back(a);
        }
    }
    return out;
}

const char* const kStatusRegs = "74 01 00 00 00 40 89";

// A 92h command expected: its registers and where its data lies in the image as sent.
struct Expect {
    const char* regs;
    size_t offset;
    size_t bytes;
};

const Expect kStatus = {kStatusRegs, 0, 0};

// The image over the tunnel's retry: the 448 bytes in front of the second part cleared, and
// the first header copied to their start with word 11 set to 448.
Bytes RetryLayout(const Bytes& image, std::uint32_t first_len)
{
    Bytes out = image;
    std::fill(out.begin() + first_len - 448, out.begin() + first_len, 0);
    std::copy(image.begin(), image.begin() + 64, out.begin() + first_len - 448);
    PutWord(&out, first_len - 448 + 44, 448);
    return out;
}

class FwDownloadE2e : public FwE2e {
protected:
    static void ExpectCommands(const std::vector<Ata>& got, const std::vector<Expect>& want, const Bytes& image)
    {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++) {
            SCOPED_TRACE("command " + std::to_string(i));
            EXPECT_EQ(got[i].regs, want[i].regs);
            ASSERT_LE(want[i].offset + want[i].bytes, image.size());
            EXPECT_TRUE(SameBytes(Text(got[i].data), Text(Bytes(image.begin() + want[i].offset,
                                                                image.begin() + want[i].offset + want[i].bytes))));
        }
    }
};


const size_t k300K = 300 * 1024;  // 600 sectors: 254 + 254 + 92

// The first attempt of a K4410-family drive over SAT: the first 254 sectors in one command.
const Expect kSatFirst = {"03 FE 00 00 00 40 92", 0, 254 * 512};
// The whole image over SAT: the K4410 family's retry, and every other drive's download.
const Expect kSatRetry[] = {
    {"03 FE 00 00 00 40 92", 0, 254 * 512},
    {"03 FE 00 FE 00 40 92", 254 * 512, 254 * 512},
    {"03 5C 00 FC 01 40 92", 508 * 512, 92 * 512},
};

const char kOk[] = "  Download microcode fw.bin to Disk /dev/sda successfully\n";
const char kStatusAborted[] =
    "  Download microcode fw.bin to Disk /dev/sda failed, User Err Code [00000012h:Sense key : ABORTED COMMAND], "
    "System Err Code [00000000h]\n";

struct SataCase {
    const char* what;
    std::vector<std::string> overrides;
    std::vector<Expect> commands;
    std::string out;
};

void PrintTo(const SataCase& c, std::ostream* os) { *os << c.what; }

const SataCase sata_cases[] = {
    {"done at once: one transfer", {}, {kSatFirst, kStatus}, kOk},
    {"not done, then done: the whole image again",
     {"status_2_then_1.txt"},
     {kSatFirst, kStatus, kSatRetry[0], kSatRetry[1], kSatRetry[2], kStatus},
     kOk},
    {"never done",
     {"status_always_2.txt"},
     {kSatFirst, kStatus, kSatRetry[0], kSatRetry[1], kSatRetry[2], kStatus},
     "  Download microcode fw.bin to Disk /dev/sda failed\n"},
    // The aborted question's bytes say "done"; only an answered question counts.
    {"first question aborted",
     {"status_fails_once.txt"},
     {kSatFirst, kStatus, kSatRetry[0], kSatRetry[1], kSatRetry[2], kStatus},
     std::string(kStatusAborted) + kOk},
    {"every question aborted",
     {"status_fails.txt"},
     {kSatFirst, kStatus, kSatRetry[0], kSatRetry[1], kSatRetry[2], kStatus},
     std::string(kStatusAborted) + kStatusAborted + "  Download microcode fw.bin to Disk /dev/sda failed\n"},
    // The drive's status judges, not the transfer.
    {"transfer aborted, status done", {"transfer_aborted.txt"}, {kSatFirst, kStatus}, kOk},
};

class K4410Download : public FwDownloadE2e, public ::testing::WithParamInterface<SataCase> {};

TEST_P(K4410Download, JudgedByTheDriveStatus)
{
    const SataCase& c = GetParam();
    Drives(c.overrides);
    const Bytes image = Image(k300K, 1000);
    WriteFile("fw.bin", Text(image));
    RunResult r = Run({"-u", "fw.bin", "/dev/sda"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    ExpectCommands(DownloadCommands(AfterClassification("/dev/sda")), c.commands, image);
    // The image file is the operator's: left as it was.
    EXPECT_TRUE(SameBytes(ReadFile("fw.bin"), Text(image)));
}

INSTANTIATE_TEST_SUITE_P(Cases, K4410Download, ::testing::ValuesIn(sata_cases), CaseName());

// Over the tunnel the first attempt sends the first part, the retry the second part behind
// a rebuilt header, both one sector per command.
TEST_F(FwDownloadE2e, TunnelRetrySendsSecondPartBehindNewHeader)
{
    Drives({"apt_status_2_then_1.txt"});
    const Bytes image = Image(4096, 1024, 600);
    WriteFile("fw.bin", Text(image));
    RunResult r = Run({"-u", "fw.bin", "/dev/sdd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "  Download microcode fw.bin to Disk /dev/sdd successfully\n");
    std::vector<Ata> got = DownloadCommands(AfterClassification("/dev/sdd"));
    ASSERT_EQ(got.size(), 7u);
    ExpectCommands(std::vector<Ata>(got.begin(), got.begin() + 3),
                   {{"03 01 00 00 00 40 92", 0, 512}, {"03 01 00 01 00 40 92", 512, 512}, kStatus}, image);
    // 448 + 600 bytes from offset 576: three sectors.
    ExpectCommands(std::vector<Ata>(got.begin() + 3, got.end()),
                   {{"03 01 00 00 00 40 92", 576, 512},
                    {"03 01 00 01 00 40 92", 1088, 512},
                    {"03 01 00 02 00 40 92", 1600, 512},
                    kStatus},
                   RetryLayout(image, 1024));
}

struct OtherCase {
    const char* what;
    const char* node;
    std::vector<std::string> overrides;
    std::vector<Expect> commands;
    std::string out;
};

void PrintTo(const OtherCase& c, std::ostream* os) { *os << c.what; }

// Drives outside the K4410 family: no status is asked, so the one transfer is the whole
// image, and it decides; the first failed command ends it.
const OtherCase other_cases[] = {
    {"K6410 takes it", "/dev/sdc", {}, {kSatRetry[0], kSatRetry[1], kSatRetry[2]},
     "  Download microcode fw.bin to Disk /dev/sdc successfully\n"},
    {"K6410 aborts it", "/dev/sdc", {"transfer_aborted.txt"}, {kSatFirst},
     "  Download microcode fw.bin to Disk /dev/sdc failed, User Err Code [00000012h:Sense key : ABORTED COMMAND], "
     "System Err Code [00000000h]\n"},
    {"K6410 aborts the second command", "/dev/sdc", {"second_transfer_aborted.txt"}, {kSatRetry[0], kSatRetry[1]},
     "  Download microcode fw.bin to Disk /dev/sdc failed, User Err Code [00000012h:Sense key : ABORTED COMMAND], "
     "System Err Code [00000000h]\n"},
    // Half of what was sent is no download.
    {"K6410 takes half of it", "/dev/sdc", {"transfer_short.txt"}, {kSatFirst},
     "  Download microcode fw.bin to Disk /dev/sdc failed, User Err Code [00000001h:OS API Error], "
     "System Err Code [00000005h]\n"},
};

class OtherSataDownload : public FwDownloadE2e, public ::testing::WithParamInterface<OtherCase> {};

TEST_P(OtherSataDownload, WholeImageInOneTransferThatDecides)
{
    const OtherCase& c = GetParam();
    Drives(c.overrides);
    const Bytes image = Image(k300K, 1000);
    WriteFile("fw.bin", Text(image));
    RunResult r = Run({"-u", "fw.bin", c.node});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    ExpectCommands(DownloadCommands(AfterClassification(c.node)), c.commands, image);
}

INSTANTIATE_TEST_SUITE_P(Cases, OtherSataDownload, ::testing::ValuesIn(other_cases), CaseName());

struct ScsiCase {
    const char* what;
    std::vector<std::string> args;  // before the file
    std::vector<std::string> overrides;
    const char* cdb;  // the WRITE BUFFER
    std::string out;
};

void PrintTo(const ScsiCase& c, std::ostream* os) { *os << c.what; }

const ScsiCase scsi_cases[] = {
    {"firmware", {"-u"}, {}, "3B 05 00 00 00 00 00 04 00 00",
     "  Download microcode img.bin to Disk /dev/sdb successfully\n"},
    {"loader", {"-u", "loader"}, {}, "3B 25 00 00 00 00 00 04 00 00",
     "  Download R5 Loader img.bin to Disk /dev/sdb successfully\n"},
    {"firmware refused", {"-u"}, {"write_buffer_refused.txt"}, "3B 05 00 00 00 00 00 04 00 00",
     "  Download microcode img.bin to Disk /dev/sdb failed, User Err Code [0000000Bh:Sense key : BAD FIELD], "
     "System Err Code [00000000h]\n"},
    {"loader refused", {"-u", "loader"}, {"write_buffer_refused.txt"}, "3B 25 00 00 00 00 00 04 00 00",
     "  Download R5 Loader img.bin to Disk /dev/sdb failed, User Err Code [0000000Bh:Sense key : BAD FIELD], "
     "System Err Code [00000000h]\n"},
    {"firmware taken in part", {"-u"}, {"write_buffer_short.txt"}, "3B 05 00 00 00 00 00 04 00 00",
     "  Download microcode img.bin to Disk /dev/sdb failed, User Err Code [00000001h:OS API Error], "
     "System Err Code [00000005h]\n"},
    {"loader taken in part", {"-u", "loader"}, {"write_buffer_short.txt"}, "3B 25 00 00 00 00 00 04 00 00",
     "  Download R5 Loader img.bin to Disk /dev/sdb failed, User Err Code [00000001h:OS API Error], "
     "System Err Code [00000005h]\n"},
};

class SasDownload : public FwDownloadE2e, public ::testing::WithParamInterface<ScsiCase> {};

TEST_P(SasDownload, WriteBufferBehindTheClock)
{
    const ScsiCase& c = GetParam();
    Drives(c.overrides);
    const Bytes image = Image(1024, 512);
    WriteFile("img.bin", Text(image));
    std::vector<std::string> args = c.args;
    args.push_back("img.bin");
    args.push_back("/dev/sdb");
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    std::vector<TraceEntry> sent = AfterClassification("/dev/sdb");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(zvemu::HexText(sent[0].cdb.data(), 2), "A40F");
    EXPECT_EQ(sent[1].cdb, Hex(c.cdb));
    EXPECT_TRUE(SameBytes(Text(sent[1].data), Text(image)));
}

INSTANTIATE_TEST_SUITE_P(Cases, SasDownload, ::testing::ValuesIn(scsi_cases), CaseName());

struct RefusedCase {
    const char* what;
    std::vector<std::string> args;
    size_t file_len;  // of "f.bin"; npos: no such file
    std::string out;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

const size_t kNoFile = std::string::npos;

// Files that never reach the drive.
const RefusedCase refused_cases[] = {
    {"empty firmware", {"-u", "f.bin", "/dev/sda"}, 0, "  file f.bin 's length is illegal, 0 is empty\n"},
    {"missing firmware", {"-u", "f.bin", "/dev/sda"}, kNoFile,
     "  Query file f.bin 's length failed, User Err Code [00000017h:File can't be opened]\n"},
    {"empty loader", {"-u", "loader", "f.bin", "/dev/sdb"}, 0,
     "  file f.bin 's length is illegal, 0 is not multiple of 512 Bytes\n"},
    {"loader of 1000 bytes", {"-u", "loader", "f.bin", "/dev/sdb"}, 1000,
     "  file f.bin 's length is illegal, 1000 is not multiple of 512 Bytes\n"},
    {"missing loader", {"-u", "loader", "f.bin", "/dev/sdb"}, kNoFile,
     "  Query file f.bin 's length failed, User Err Code [00000017h:File can't be opened]\n"},
    // Refused by the download itself before the node is opened: no status is asked, since a
    // "done" left from an earlier download would report this one as a success.
    {"K4410 firmware of 1000 bytes", {"-u", "f.bin", "/dev/sda"}, 1000,
     "  Download microcode f.bin to Disk /dev/sda failed, User Err Code [00000004h:Parameter is illegal], "
     "System Err Code [00000000h]\n"},
};

class RefusedFile : public FwDownloadE2e, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFile, NothingSent)
{
    const RefusedCase& c = GetParam();
    if (c.file_len != kNoFile) {
        WriteFile("f.bin", Text(Image(c.file_len, 512)));
    }
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(AfterClassification(c.args.back()).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedFile, ::testing::ValuesIn(refused_cases), CaseName());

// ---------------------------------------------------------------- images too long for their route

// An image of len bytes whose only data is head (its headers); the rest is a hole, so an image
// of gigabytes costs the test nothing.
void WriteSparse(const std::string& path, std::uint64_t len, const Bytes& head)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(len)), 0);
    close(fd);
}

// The headers of a two-part image: the first part first_len long, a second header at its end.
Bytes Headers(std::uint32_t first_len, std::uint32_t second_len)
{
    Bytes b(first_len + 64, 0);
    PutWord(&b, 44, first_len);
    PutWord(&b, first_len + 44, second_len);
    return b;
}

// Each route's limit: one WRITE BUFFER (24-bit length; a loader in whole sectors), 259
// DOWNLOAD MICROCODE commands of 254 sectors (a 16-bit block offset), over the tunnel two
// parts of 65,536 one-sector commands each.
const std::uint64_t kSasMax = 0xFFFFFF;
const std::uint64_t kLoaderMax = 0xFFFFFF / 512 * 512;
const std::uint64_t kSatMax = 259ull * 254 * 512;
const std::uint64_t kTunnelMax = 2ull * 65536 * 512;
const std::uint64_t k2G = 2ull << 30;

std::string TooLong(const char* file, std::uint64_t len, std::uint64_t max)
{
    return std::string("  file ") + file + " 's length is illegal, " + std::to_string(len) +
           " is too long: the drive takes at most " + std::to_string(max) + " Bytes\n";
}

std::string Illegal(const char* node)
{
    return std::string("  Download microcode f.bin to Disk ") + node +
           " failed, User Err Code [00000004h:Parameter is illegal], System Err Code [00000000h]\n";
}

struct LongCase {
    const char* what;
    std::vector<std::string> args;  // the image "f.bin" and the node follow
    const char* node;
    std::uint64_t len;
    Bytes head;
    std::string out;
};

void PrintTo(const LongCase& c, std::ostream* os) { *os << c.what; }

const LongCase long_cases[] = {
    {"SAS firmware one byte over", {"-u"}, "/dev/sdb", kSasMax + 1, Headers(512, 0),
     TooLong("f.bin", kSasMax + 1, kSasMax)},
    {"SAS firmware, sparse 2 GiB", {"-u"}, "/dev/sdb", k2G, Headers(512, 0), TooLong("f.bin", k2G, kSasMax)},
    {"SAS firmware past 4 GiB", {"-u"}, "/dev/sdb", 5ull << 30, Headers(512, 0),
     TooLong("f.bin", 5ull << 30, kSasMax)},
    {"SAS loader one sector over", {"-u", "loader"}, "/dev/sdb", kLoaderMax + 512, Headers(512, 0),
     TooLong("f.bin", kLoaderMax + 512, kLoaderMax)},
    {"SAS loader, sparse 2 GiB", {"-u", "loader"}, "/dev/sdb", k2G, Headers(512, 0),
     TooLong("f.bin", k2G, kLoaderMax)},
    {"SAT K4410 one byte over", {"-u"}, "/dev/sda", kSatMax + 1, Headers(512, 0),
     TooLong("f.bin", kSatMax + 1, kSatMax)},
    // Its first attempt is one command: once that has gone, the whole image would be refused.
    {"SAT K4410 40 MiB", {"-u"}, "/dev/sda", 40 << 20, Headers(512, 0), TooLong("f.bin", 40 << 20, kSatMax)},
    {"SAT K4410, sparse 2 GiB", {"-u"}, "/dev/sda", k2G, Headers(512, 0), TooLong("f.bin", k2G, kSatMax)},
    {"SAT K6410 one sector over", {"-u"}, "/dev/sdc", kSatMax + 512, Headers(512, 0),
     TooLong("f.bin", kSatMax + 512, kSatMax)},
    {"tunnel one byte over", {"-u"}, "/dev/sdd", kTunnelMax + 1, Headers(1024, 64),
     TooLong("f.bin", kTunnelMax + 1, kTunnelMax)},
    {"tunnel, sparse 2 GiB", {"-u"}, "/dev/sdd", k2G, Headers(1024, 64), TooLong("f.bin", k2G, kTunnelMax)},
    // Within the limit, but a part of it is more than the tunnel's commands carry, or the
    // retry of this K4410-family drive would find no second part: refused before the first.
    {"tunnel first part of 65,537 sectors", {"-u"}, "/dev/sdd", 65537 * 512 + 512, Headers(65536 * 512 + 1, 64),
     Illegal("/dev/sdd")},
    {"tunnel second part of 65,537 sectors", {"-u"}, "/dev/sdd", kTunnelMax, Headers(1024, 65536 * 512),
     Illegal("/dev/sdd")},
    {"tunnel image without a second part", {"-u"}, "/dev/sdd", 2048, Image(2048, 2048), Illegal("/dev/sdd")},
};

class ImageTooLong : public FwDownloadE2e, public ::testing::WithParamInterface<LongCase> {};

TEST_P(ImageTooLong, RefusedWithItsLimitAndNothingSent)
{
    const LongCase& c = GetParam();
    WriteSparse(Path("f.bin"), c.len, c.head);
    std::vector<std::string> args = c.args;
    args.push_back("f.bin");
    args.push_back(c.node);
    time_limit_ = 30;
    RunResult r = Run(args);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(AfterClassification(c.node).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageTooLong, ::testing::ValuesIn(long_cases), CaseName());

// An image of exactly the limit goes: the route carries it whole.
TEST_F(FwDownloadE2e, SasImagesOfTheLimitGoInOneWriteBuffer)
{
    const struct {
        std::vector<std::string> args;
        std::uint64_t len;
        const char* cdb;
    } cases[] = {{{"-u"}, kSasMax, "3B 05 00 00 00 00 FF FF FF 00"},
                 {{"-u", "loader"}, kLoaderMax, "3B 25 00 00 00 00 FF FE 00 00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cdb);
        WriteSparse(Path("f.bin"), c.len, Headers(512, 0));
        std::vector<std::string> args = c.args;
        args.push_back("f.bin");
        args.push_back("/dev/sdb");
        unlink(Path("trace.txt").c_str());
        RunResult r = Run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("to Disk /dev/sdb successfully\n"), std::string::npos) << r.out;
        std::vector<TraceEntry> sent = AfterClassification("/dev/sdb");
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(zvemu::HexText(sent[0].cdb.data(), 2), "A40F");
        EXPECT_EQ(sent[1].cdb, Hex(c.cdb));
        EXPECT_EQ(sent[1].data.size(), c.len);
    }
}

// The K4410 drive's retry at the limit: 259 commands, the last at block offset 65,532.
TEST_F(FwDownloadE2e, SatImageOfTheLimitRetriedToItsLastBlock)
{
    Drives({"status_2_then_1.txt"});
    WriteSparse(Path("fw.bin"), kSatMax, Headers(512, 0));
    RunResult r = Run({"-u", "fw.bin", "/dev/sda"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kOk);
    std::vector<Ata> got = DownloadCommands(AfterClassification("/dev/sda"));
    ASSERT_EQ(got.size(), 1u + 1 + 259 + 1);
    EXPECT_EQ(got[0].regs, "03 FE 00 00 00 40 92");
    EXPECT_EQ(got[2].regs, "03 FE 00 00 00 40 92");
    EXPECT_EQ(got[260].regs, "03 FE 00 FC FF 40 92");
    EXPECT_EQ(got[260].data.size(), 254u * 512);
    EXPECT_EQ(got[261].regs, kStatusRegs);
}

// Over the tunnel an image of the limit whose parts are short goes: only the parts are sent.
TEST_F(FwDownloadE2e, TunnelImageOfTheLimitSendsItsParts)
{
    WriteSparse(Path("fw.bin"), kTunnelMax, Headers(1024, 64));
    RunResult r = Run({"-u", "fw.bin", "/dev/sdd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "  Download microcode fw.bin to Disk /dev/sdd successfully\n");
    std::vector<Ata> got = DownloadCommands(AfterClassification("/dev/sdd"));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].regs, "03 01 00 00 00 40 92");
    EXPECT_EQ(got[1].regs, "03 01 00 01 00 40 92");
    EXPECT_EQ(got[2].regs, kStatusRegs);
}

// ---------------------------------------------------------------- the menu row

const std::string kStars = "*************************";
const std::string kMenuStart = "\n  " + kStars + " MENU " + kStars + "\n";
const char kPrompt[] = "  input firmware file : ";

// The ATA main menu's row 6 asks for the file; a second download in the same run starts
// in the normal layout again after the first one's retry.
TEST_F(FwDownloadE2e, MenuRowAsksForFileAndEveryDownloadStartsAnew)
{
    Drives({"status_2_then_1.txt"});
    const Bytes image = Image(k300K, 1000);
    WriteFile("fw.bin", Text(image));
    RunResult r = Run({}, "1\n6\nfw.bin\n6\nfw.bin\nq\n");
    EXPECT_EQ(r.status, 0);
    const std::string answer = std::string(kPrompt) + kOk + kMenuStart;
    const size_t first = r.out.find(answer);
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(answer, first + 1), std::string::npos) << r.out;
    ExpectCommands(DownloadCommands(Sent("/dev/sda")),
                   {kSatFirst, kStatus, kSatRetry[0], kSatRetry[1], kSatRetry[2], kStatus, kSatFirst, kStatus},
                   image);
}

// The typed file name is the file sent: the blanks and tabs at its ends go, those inside stay;
// the file of the name without its blanks, beside it, is never sent.
struct TypedName {
    const char* what;
    const char* typed;
};

void PrintTo(const TypedName& c, std::ostream* os) { *os << c.what; }

const TypedName typed_names[] = {
    {"a blank inside", "my fw.bin"},
    {"blanks before", "  my fw.bin"},
    {"tabs and blanks at both ends", "\tmy fw.bin \t "},
};

class MenuRowFileName : public FwDownloadE2e, public ::testing::WithParamInterface<TypedName> {};

TEST_P(MenuRowFileName, NamesTheFileSent)
{
    const Bytes image = Image(k300K, 1000);
    Bytes other = image;
    for (std::uint8_t& b : other) {
        b = static_cast<std::uint8_t>(~b);
    }
    WriteFile("my fw.bin", Text(image));
    WriteFile("myfw.bin", Text(other));
    RunResult r = Run({}, std::string("1\n6\n") + GetParam().typed + "\nq\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(std::string(kPrompt) + "  Download microcode my fw.bin to Disk /dev/sda successfully\n" +
                         kMenuStart),
              std::string::npos)
        << r.out;
    ExpectCommands(DownloadCommands(Sent("/dev/sda")), {kSatFirst, kStatus}, image);
}

INSTANTIATE_TEST_SUITE_P(Typed, MenuRowFileName, ::testing::ValuesIn(typed_names), CaseName());

TEST_F(FwDownloadE2e, MenuRowWithoutFileSendsNothing)
{
    for (const char* input : {"1\n6\n\nq\n", "1\n6\n"}) {
        SCOPED_TRACE(input);
        RunResult r = Run({}, input);
        EXPECT_EQ(r.status, 0);
        const size_t at = r.out.find(kPrompt);
        ASSERT_NE(at, std::string::npos) << r.out;
        // Straight back to the menu.
        EXPECT_EQ(r.out.substr(at + strlen(kPrompt), kMenuStart.size()), kMenuStart);
        EXPECT_EQ(DownloadCommands(Sent("/dev/sda")).size(), 0u);
    }
}

// ---------------------------------------------------------------- input files that are no regular files

// What stands at the image's name.
enum class Plant { kFifo, kLinkToZero, kDirectory };

const char* PlantName(Plant p)
{
    return p == Plant::kFifo ? "a FIFO" : p == Plant::kLinkToZero ? "a link to /dev/zero" : "a directory";
}

struct InputFileWay {
    const char* what;
    std::vector<std::string> args;  // the image is "img"; empty: menu mode
    std::string input;
    const char* node;               // the drive that must receive nothing, or null
    std::string says;
};

const std::string kImgNotOpened =
    "  Query file img 's length failed, User Err Code [00000017h:File can't be opened]\n";

const InputFileWay input_file_ways[] = {
    {"-u firmware on SATA", {"-u", "img", "/dev/sda"}, "", "/dev/sda", kImgNotOpened},
    {"-u loader on SAS", {"-u", "loader", "img", "/dev/sdb"}, "", "/dev/sdb", kImgNotOpened},
    // The only drive, the Download Microcode row, the file at its prompt, then quit.
    {"menu firmware file", {}, "1\n6\nimg\nq\n", "/dev/sda", "  input firmware file : " + kImgNotOpened},
    // Said once, though the image is named twice.
    {"-MIC controller image", {"-f", "img", "-MIC", "MegaCli64", "-adpfwflash", "-f", "img"}, "", nullptr,
     "open file error!\n"},
    {"MegaCli controller image", {"-f", "img", "MegaCli64", "-adpfwflash", "-f", "img"}, "", nullptr,
     kImgNotOpened},
};

void PrintTo(const InputFileWay& w, std::ostream* os) { *os << w.what; }
void PrintTo(Plant p, std::ostream* os) { *os << "as " << PlantName(p); }

using InputFileCase = std::tuple<InputFileWay, Plant>;

class InputFileNotRegular : public RaidE2e, public ::testing::WithParamInterface<InputFileCase> {};

// Refused as a file that cannot be opened, at once: nothing reaches the drive or the utility.
TEST_P(InputFileNotRegular, RefusedAndNothingSent)
{
    const InputFileWay& way = std::get<0>(GetParam());
    const Plant plant = std::get<1>(GetParam());
    if (way.args.empty()) {
        env_["ZV_EMU_CONFIG"] = Data("demo/sata_k4410.txt");
    }
    switch (plant) {
    case Plant::kFifo:
        ASSERT_EQ(mkfifo(Path("img").c_str(), 0644), 0);
        break;
    case Plant::kLinkToZero:
        ASSERT_EQ(symlink("/dev/zero", Path("img").c_str()), 0);
        break;
    case Plant::kDirectory:
        ASSERT_EQ(mkdir(Path("img").c_str(), 0755), 0);
        break;
    }
    time_limit_ = 20;
    RunResult r = Run(way.args, way.input);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    if (way.args.empty()) {
        EXPECT_NE(r.out.find(way.says), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.out, way.says);
    }
    if (way.node != nullptr) {
        EXPECT_EQ(AfterClassification(way.node).size(), 0u);
    }
    EXPECT_EQ(Args("MegaCli64"), "(not run)");
    EXPECT_FALSE(Exists("img.new"));
    EXPECT_FALSE(Exists("img.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Cases, InputFileNotRegular,
                         ::testing::Combine(::testing::ValuesIn(input_file_ways),
                                            ::testing::Values(Plant::kFifo, Plant::kLinkToZero, Plant::kDirectory)),
                         CaseName());

} // namespace

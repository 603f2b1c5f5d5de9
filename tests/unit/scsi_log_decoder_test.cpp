// READ CAPACITY(10) and the LOG SENSE page decoders: golden texts from the page fixtures
// under tests/data/scsi_log/ (the .out files were written from the page layouts, not
// from this program), refusals, the decoders' records and the dispatch by command type.
#include <gtest/gtest.h>

#include "case_names.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "disk_analyser.h"
#include "disk_cmnd.h"
#include "hex_fixture.h"
#include "scsi_log_decoder.h"
#include "test_init.h"

namespace {

// Drives each decoder three ways: Parse callbacks that append text to the caller's string, Decode
// functions that fill a record, and DiskAnalyser::Analyse, which picks the callback by command
// type. Answers come from hex fixtures that are used whole, cut to a prefix, or given a rewritten
// page length in bytes 2-3. Output is compared with golden text placed after kEarlier. A refusal
// must return false and leave both the string and a 0x5A-filled record unchanged byte for byte.
// The dispatch tests call EnsureErrTable and DiskAnalyser::Init before Analyse, and there a
// refusal is reported as user error 5.
const char kDir[] = "scsi_log";

// Expected text for a fixture name in this suite's folder, compared byte for byte with what a
// callback appended.
std::string Golden(const std::string& name) { return FixtureText(kDir, name); }

// Bytes of the named fixture in the same folder, used as the drive's answer.
std::vector<u8> Page(const std::string& name) { return FixtureHex(kDir, name); }

// Takes the first len bytes of a page. The EXPECT_LE makes a case that asks for more bytes than
// its fixture holds fail on its own instead of quietly testing a shorter answer.
std::vector<u8> Cut(const std::vector<u8>& bytes, u32 len)
{
    EXPECT_LE(len, bytes.size());
    return HeapPrefix(bytes, len);
}

// Text that every callback must leave in front of its own output. Finding it intact after a
// refusal shows the string was neither cleared nor appended to.
const char kEarlier[] = "earlier text\n";

// One golden run. The golden name's suffix follows the indent, and indents that do not change the
// text share one golden file.
struct GoldenCase {
    ParseFun fun;
    const char* page;  // fixture
    u32 len;           // bytes handed to the callback; 0: the whole fixture
    u32 indent;
    const char* golden;
};

// Lets gtest name a failing parameter by fixture, length and indent. The callback pointer is left
// out because it prints as a bare address.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.page << " len " << c.len << " indent " << c.indent; }

class LogGolden : public ::testing::TestWithParam<GoldenCase> {};

// Each callback appends its text to what the caller already holds.
TEST_P(LogGolden, AppendsTheDecodedText)
{
    const GoldenCase& c = GetParam();
    const std::vector<u8> all = Page(c.page);
    // A len of 0 stands for the fixture's full size, so one table mixes whole answers with answers
    // cut to a page's fixed length.
    const std::vector<u8> answer = Cut(all, c.len != 0 ? c.len : u32(all.size()));
    std::string out = kEarlier;
    // ASSERT rather than EXPECT, so a refusing callback stops the case before its text is
    // compared.
    ASSERT_TRUE(c.fun(out, answer.data(), u32(answer.size()), c.indent, nullptr));
    // The expected string keeps kEarlier in front, so a callback that replaces the string instead
    // of appending to it fails here.
    EXPECT_EQ(out, kEarlier + Golden(c.golden));
}

// The cut lengths are each page's fixed length. For example, 18 = a 4-byte header plus 14 code
// bytes, and 112 = 4 plus nine 12-byte parameters. Likewise 16 = 4 plus two 6-byte temperature
// parameters, and 12 = 4 plus 8 for informational exceptions. The lengths 7 and 4 are the header
// plus the three or zero codes announced by the short lists.
INSTANTIATE_TEST_SUITE_P(
    Pages, LogGolden,
    ::testing::Values(
        // page length 3: three codes, the last without a name
        GoldenCase{ParseSupportedLogPages, "supported_three.hex", 0, 4, "supported_three_4.out"},
        // page length 0: the heading alone, whatever codes follow
        GoldenCase{ParseSupportedLogPages, "supported_none.hex", 0, 4, "supported_none_4.out"},
        // 20 codes announced and sent: the first 14 listed, bits 7-6 masked off
        GoldenCase{ParseSupportedLogPages, "supported_many.hex", 0, 4, "supported_many_4.out"},
        // the same from the 18 bytes of the fixed length alone
        GoldenCase{ParseSupportedLogPages, "supported_many.hex", 18, 4, "supported_many_4.out"},
        // a drive with three pages sends only their seven bytes
        GoldenCase{ParseSupportedLogPages, "supported_three.hex", 7, 4, "supported_three_4.out"},
        GoldenCase{ParseSupportedLogPages, "supported_none.hex", 4, 4, "supported_none_4.out"},
        // indents above 20 are 20
        GoldenCase{ParseSupportedLogPages, "supported_many.hex", 0, 30, "supported_many_30.out"},
        GoldenCase{ParseSupportedLogPages, "supported_many.hex", 0, 20, "supported_many_30.out"},
        // counter lines: five blanks whatever the indent
        GoldenCase{ParseWriteErrorCounterLog, "write_counters.hex", 0, 4, "write_counters.out"},
        GoldenCase{ParseWriteErrorCounterLog, "write_counters.hex", 112, 0, "write_counters.out"},
        GoldenCase{ParseWriteErrorCounterLog, "write_counters.hex", 112, 20, "write_counters.out"},
        GoldenCase{ParseReadErrorCounterLog, "read_counters.hex", 0, 4, "read_counters.out"},
        GoldenCase{ParseReadErrorCounterLog, "read_counters.hex", 0, 30, "read_counters.out"},
        GoldenCase{ParseVerifyErrorCounterLog, "verify_counters.hex", 0, 4, "verify_counters.out"},
        GoldenCase{ParseVerifyErrorCounterLog, "verify_counters.hex", 0, 0, "verify_counters.out"},
        GoldenCase{ParseNonMediumErrorLog, "nonmedium.hex", 0, 4, "nonmedium.out"},
        GoldenCase{ParseNonMediumErrorLog, "nonmedium.hex", 0, 20, "nonmedium.out"},
        // temperatures are unsigned; the reserved bytes and a third parameter are not read
        GoldenCase{ParseTemperatureLog, "temperature.hex", 0, 4, "temperature_4.out"},
        GoldenCase{ParseTemperatureLog, "temperature.hex", 0, 8, "temperature_8.out"},
        GoldenCase{ParseTemperatureLog, "temperature_mixed.hex", 0, 4, "temperature_mixed_4.out"},
        GoldenCase{ParseTemperatureLog, "temperature_mixed.hex", 16, 4, "temperature_mixed_4.out"},
        // all 20 parameters, empty ones included
        GoldenCase{ParseSelfTestResultsLog, "selftest_zero.hex", 0, 4, "selftest_zero_4.out"},
        GoldenCase{ParseSelfTestResultsLog, "selftest_results.hex", 0, 4, "selftest_results_4.out"},
        GoldenCase{ParseSelfTestResultsLog, "selftest_results.hex", 0, 8, "selftest_results_8.out"},
        // the port lines ignore the indent
        GoldenCase{ParseProtocolSpecificPortLog, "port.hex", 0, 4, "port.out"},
        GoldenCase{ParseProtocolSpecificPortLog, "port.hex", 0, 0, "port.out"},
        GoldenCase{ParseProtocolSpecificPortLog, "port.hex", 0, 8, "port.out"},
        GoldenCase{ParseProtocolSpecificPortLog, "port.hex", 0, 30, "port.out"},
        GoldenCase{ParseInformationalExceptionsLog, "exceptions.hex", 0, 4, "exceptions_4.out"},
        GoldenCase{ParseInformationalExceptionsLog, "exceptions.hex", 12, 4, "exceptions_4.out"},
        GoldenCase{ParseInformationalExceptionsLog, "exceptions.hex", 0, 30, "exceptions_30.out"},
        // signed temperatures, unsigned minutes
        GoldenCase{ParseSmartTemperatureLog, "smart_temperature.hex", 0, 4, "smart_temperature_4.out"},
        GoldenCase{ParseSmartTemperatureLog, "smart_temperature.hex", 0, 8, "smart_temperature_8.out"}),
    CaseName());

// One refusal case. A null page passes a null buffer with a length that would otherwise be enough,
// so the null check alone must refuse it.
struct RefuseCase {
    ParseFun fun;
    const char* page;  // fixture, or null for a null buffer
    u32 len;
};

// The callback's name is printed too, because several cases share a fixture and a length.
void PrintTo(const RefuseCase& c, std::ostream* os)
{
    *os << ParserText(c.fun) << " " << (c.page ? c.page : "null") << " len " << c.len;
}

class LogRefused : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(LogRefused, LeavesTheTextAlone)
{
    // Every refusal is called with indent 4, so only the buffer and its length decide the outcome.
    const RefuseCase& c = GetParam();
    std::string out = kEarlier;
    // Null buffer with a nonzero length: the length cannot be the reason for the refusal.
    if (c.page == nullptr) {
        EXPECT_FALSE(c.fun(out, nullptr, c.len, 4, nullptr));
    } else {
        // Each length is at or below the fixture's size, so the answer is a true prefix of a valid
        // page.
        const std::vector<u8> answer = Cut(Page(c.page), c.len);
        EXPECT_FALSE(c.fun(out, answer.data(), u32(answer.size()), 4, nullptr));
    }
    EXPECT_EQ(out, kEarlier);
}

// Each fixture length is one byte below its page's fixed length. Write needs 112, read 100 (4 + 8
// × 12) and verify 88 (4 + 7 × 12). Non-medium and temperature need 16. Self-test needs 404 (4 +
// 20 × 20), and 384 is exactly 19 results. Port needs 124 (4 + 2 × 60), and 64 is one port.
// Exceptions needs 12, and 4 is the header alone. SMART temperature needs 20.
INSTANTIATE_TEST_SUITE_P(Answers, LogRefused,
                         ::testing::Values(RefuseCase{ParseSupportedLogPages, nullptr, 18},
                                           // less than the page header
                                           RefuseCase{ParseSupportedLogPages, "supported_many.hex", 3},
                                           RefuseCase{ParseSupportedLogPages, "supported_many.hex", 0},
                                           RefuseCase{ParseReadCapacity, nullptr, 8},
                                           RefuseCase{ParseReadCapacity, "read_capacity.hex", 7},
                                           RefuseCase{ParseReadCapacity, "read_capacity.hex", 0},
                                           RefuseCase{ParseWriteErrorCounterLog, nullptr, 112},
                                           RefuseCase{ParseWriteErrorCounterLog, "write_counters.hex", 111},
                                           RefuseCase{ParseReadErrorCounterLog, nullptr, 100},
                                           RefuseCase{ParseReadErrorCounterLog, "read_counters.hex", 99},
                                           RefuseCase{ParseVerifyErrorCounterLog, nullptr, 88},
                                           RefuseCase{ParseVerifyErrorCounterLog, "verify_counters.hex", 87},
                                           // a page of the next smaller size is still short
                                           RefuseCase{ParseWriteErrorCounterLog, "read_counters.hex", 100},
                                           RefuseCase{ParseNonMediumErrorLog, nullptr, 16},
                                           RefuseCase{ParseNonMediumErrorLog, "nonmedium.hex", 15},
                                           RefuseCase{ParseTemperatureLog, nullptr, 16},
                                           RefuseCase{ParseTemperatureLog, "temperature.hex", 15},
                                           RefuseCase{ParseSelfTestResultsLog, nullptr, 404},
                                           // 19 parameters and a part of the 20th
                                           RefuseCase{ParseSelfTestResultsLog, "selftest_results.hex", 403},
                                           RefuseCase{ParseSelfTestResultsLog, "selftest_results.hex", 384},
                                           RefuseCase{ParseProtocolSpecificPortLog, nullptr, 124},
                                           // one port and most of the second
                                           RefuseCase{ParseProtocolSpecificPortLog, "port.hex", 123},
                                           RefuseCase{ParseProtocolSpecificPortLog, "port.hex", 64},
                                           RefuseCase{ParseInformationalExceptionsLog, nullptr, 12},
                                           // pages without a fixed length still need their record's bytes
                                           RefuseCase{ParseInformationalExceptionsLog, "exceptions.hex", 11},
                                           RefuseCase{ParseInformationalExceptionsLog, "exceptions.hex", 4},
                                           RefuseCase{ParseSmartTemperatureLog, nullptr, 20},
                                           RefuseCase{ParseSmartTemperatureLog, "smart_temperature.hex", 19},
                                           RefuseCase{ParseSmartTemperatureLog, "smart_temperature.hex", 12}),
                         CaseName());

// One page-length case. The buffer is always the whole fixture, so any refusal comes from the
// announced page length alone.
struct PageLengthCase {
    ParseFun fun;
    const char* page;    // fixture, handed over whole
    u16 page_length;     // written over bytes 2-3
    const char* golden;  // null: refused
};

// Prints the fixture and the page length written into it.
void PrintTo(const PageLengthCase& c, std::ostream* os) { *os << c.page << " page length " << c.page_length; }

class LogPageLength : public ::testing::TestWithParam<PageLengthCase> {};

// A page is judged by its own length too: a drive that announces fewer parameters than the
// record holds gets no text, however many bytes the buffer has.
TEST_P(LogPageLength, ShortPageIsRefusedWholeBufferOrNot)
{
    // The fixture is copied so the page length can be rewritten without touching the cached bytes.
    const PageLengthCase& c = GetParam();
    std::vector<u8> bytes = Page(c.page);
    // Big-endian, high byte first. For example, 0x18F writes 01h into byte 2 and 8Fh into byte 3.
    bytes[2] = static_cast<u8>(c.page_length >> 8);
    bytes[3] = static_cast<u8>(c.page_length);
    // The buffer handed over keeps its full length, so a refusal cannot come from the buffer size.
    const std::vector<u8> answer = HeapPrefix(bytes, bytes.size());
    std::string out = kEarlier;
    const bool ok = c.fun(out, answer.data(), u32(answer.size()), 4, nullptr);
    // A null golden marks a case that must be refused without text. Any other golden must match
    // exactly after kEarlier.
    if (c.golden == nullptr) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(out, kEarlier);
    } else {
        EXPECT_TRUE(ok);
        EXPECT_EQ(out, kEarlier + Golden(c.golden));
    }
}

// Each threshold is the parameter bytes the record holds. Write needs 0x6C = 108 = 9 × 12, read
// 0x60 = 96 = 8 × 12, and verify 0x54 = 84 = 7 × 12. Non-medium needs 12 and temperature needs 12
// (two 6-byte parameters). Self-test needs 0x190 = 400 = 20 × 20 and port needs 0x78 = 120 = 2 ×
// 60. Exceptions needs 8 and SMART temperature needs 0x10 = 16. Each listed value one below the
// threshold is refused.
INSTANTIATE_TEST_SUITE_P(
    Pages, LogPageLength,
    ::testing::Values(
        // one parameter of nine, and one byte short of nine
        PageLengthCase{ParseWriteErrorCounterLog, "write_counters.hex", 0x0C, nullptr},
        PageLengthCase{ParseWriteErrorCounterLog, "write_counters.hex", 0x6B, nullptr},
        PageLengthCase{ParseWriteErrorCounterLog, "write_counters.hex", 0x6C, "write_counters.out"},
        PageLengthCase{ParseReadErrorCounterLog, "read_counters.hex", 0x5F, nullptr},
        PageLengthCase{ParseReadErrorCounterLog, "read_counters.hex", 0x60, "read_counters.out"},
        PageLengthCase{ParseVerifyErrorCounterLog, "verify_counters.hex", 0x53, nullptr},
        PageLengthCase{ParseVerifyErrorCounterLog, "verify_counters.hex", 0x54, "verify_counters.out"},
        PageLengthCase{ParseNonMediumErrorLog, "nonmedium.hex", 0x00, nullptr},
        PageLengthCase{ParseNonMediumErrorLog, "nonmedium.hex", 0x0B, nullptr},
        PageLengthCase{ParseTemperatureLog, "temperature.hex", 0x06, nullptr},
        PageLengthCase{ParseTemperatureLog, "temperature.hex", 0x0B, nullptr},
        // one self-test result of twenty
        PageLengthCase{ParseSelfTestResultsLog, "selftest_results.hex", 0x14, nullptr},
        PageLengthCase{ParseSelfTestResultsLog, "selftest_results.hex", 0x18F, nullptr},
        // one port of two
        PageLengthCase{ParseProtocolSpecificPortLog, "port.hex", 0x3C, nullptr},
        PageLengthCase{ParseProtocolSpecificPortLog, "port.hex", 0x77, nullptr},
        PageLengthCase{ParseInformationalExceptionsLog, "exceptions.hex", 0x07, nullptr},
        PageLengthCase{ParseInformationalExceptionsLog, "exceptions.hex", 0x08, "exceptions_4.out"},
        PageLengthCase{ParseSmartTemperatureLog, "smart_temperature.hex", 0x0F, nullptr},
        PageLengthCase{ParseSmartTemperatureLog, "smart_temperature.hex", 0x10, "smart_temperature_4.out"}),
    CaseName());

// Checks the page name table row by row against the codes and names the listing relies on.
TEST(LogPageNames, TableAsListed)
{
    const struct {
        u8 code;
        const char* name;
    } want[] = {
        {0x00, "Supported Log Pages"},
        {0x02, "Write Error Counter"},
        {0x03, "Read Error Counter"},
        {0x05, "Verify Error Counter"},
        {0x06, "Non-Medium Error"},
        {0x0D, "Temperature"},
        {0x10, "Self-Test Results"},
        {0x15, "Background scan results"},
        {0x18, "Protocol Specific Port"},
        {0x19, "General statistics and performance"},
        {0x2F, "Informational exceptions (SMART)"},
        {0x30, "Vendor specific"},
        {0x31, "Vendor specific"},
        {0x32, "SMART Temperature"},
        {0x33, "Vendor specific"},
        {0x34, "SMART Threshold"},
        {0x35, "SMART Value"},
    };
    // The static_assert ties the local list to 17 rows at compile time. The ASSERT on
    // kLogPageNameRows stops the loop before it could read past want if the table grows.
    static_assert(sizeof(want) / sizeof(want[0]) == 17, "one row per named page");
    ASSERT_EQ(kLogPageNameRows, 17u);
    for (u32 i = 0; i < kLogPageNameRows; i++) {
        const LogPageNameRow& row = log_page_name_list[i];
        EXPECT_EQ(row.page_code, want[i].code) << i;
        // A null name would crash the std::string built from it on the next lines, so the loop
        // stops there.
        ASSERT_NE(row.name, nullptr) << i;
        std::string padded = want[i].name;
        // Table names are stored blank-padded to kLogPageNameWidth, so the expected name is padded
        // the same way before comparing.
        padded.resize(kLogPageNameWidth, ' ');
        EXPECT_EQ(std::string(row.name), padded) << i;
    }
}

// Every code from 00h to 3Fh: the named ones with their padded name, the rest bare.
TEST(SupportedLogPages, EveryCodeAloneIsListedByTheTable)
{
    // Walks all 64 six-bit page codes, 00h to 3Fh.
    for (u32 code = 0; code < 0x40; code++) {
        // The buffer is the full 18-byte fixed length and page length 1 is set in byte 3, so only
        // the first code byte is announced and the zero bytes after it are never listed.
        std::vector<u8> page(18, 0);
        page[3] = 1;
        // Bits 7-6 are set on every code to show the listing masks them off. For example, 0xC0 |
        // 0x2F = 0xEF must still list as 2Fh with its name.
        page[4] = static_cast<u8>(0xC0 | code);
        std::string out;
        ASSERT_TRUE(ParseSupportedLogPages(out, page.data(), u32(page.size()), 0, nullptr));
        char hex[8];
        // Uppercase with two digits and an h suffix, matching the listing's code format.
        snprintf(hex, sizeof(hex), "%02Xh", code);
        // Even at indent 0 the code line starts with four blanks. An unnamed code ends right after
        // its hex.
        std::string want = "Supported pages  :\n    " + std::string(hex) + "\n";
        for (u32 i = 0; i < kLogPageNameRows; i++) {
            const LogPageNameRow& row = log_page_name_list[i];
            if (row.page_code == code) {
                // A named code has four more blanks and then the table's padded name, trailing
                // blanks included.
                want = "Supported pages  :\n    " + std::string(hex) + "    " + row.name + "\n";
                break;
            }
        }
        EXPECT_EQ(out, want) << code;
    }
}

TEST(SupportedLogPages, DecoderTurnsThePageLengthToHostOrder)
{
    const std::vector<u8> page = Page("supported_many.hex");
    SupportedLogPagesRecord rec;
    // Decoded from the whole fixture, which carries all 20 announced codes.
    ASSERT_TRUE(DecodeSupportedLogPages(&rec, page.data(), u32(page.size())));
    EXPECT_EQ(rec.header.page_code, 0x00);
    // The announced 20 stays in the record even though the text lists only 14 codes.
    EXPECT_EQ(rec.header.page_length, 20);
    EXPECT_EQ(rec.page_codes[0], 0x00);
    EXPECT_EQ(rec.page_codes[13], 0x18);

    SupportedLogPagesRecord untouched;
    // The 0x5A fill makes any write by a refusing decoder show up in the memcmp below.
    memset(&untouched, 0x5A, sizeof(untouched));
    SupportedLogPagesRecord copy = untouched;
    // Three bytes cannot hold the 4-byte header. The null call gives a length that would be
    // enough, so the pointer alone must cause the refusal.
    EXPECT_FALSE(DecodeSupportedLogPages(&copy, page.data(), 3));
    EXPECT_FALSE(DecodeSupportedLogPages(&copy, nullptr, 18));
    EXPECT_EQ(memcmp(&copy, &untouched, sizeof(copy)), 0);

    // 13 of the 20 announced codes arrived: the record counts those and holds zero after them
    const std::vector<u8> cut = HeapPrefix(page, 17);
    // The record is refilled with 0x5A so that the zero after code 12 proves the decoder writes
    // it, rather than leaving a stale value.
    memset(&rec, 0x5A, sizeof(rec));
    ASSERT_TRUE(DecodeSupportedLogPages(&rec, cut.data(), 17));
    // The 17-byte cut holds 13 code bytes after the 4-byte header, so page length drops from the
    // announced 20 to the 13 that arrived.
    EXPECT_EQ(rec.header.page_length, 13);
    // The record keeps the raw byte with bits 7-6 set. Masking happens only when the codes are
    // printed.
    EXPECT_EQ(rec.page_codes[12], 0xD5);
    EXPECT_EQ(rec.page_codes[13], 0x00);
}

// A list cut short lists the codes that arrived and no more, whatever its page length says.
TEST(SupportedLogPages, ListsOnlyTheCodesThatArrived)
{
    const std::vector<u8> page = Page("supported_many.hex");
    std::vector<std::string> lines;
    {
        std::istringstream golden(Golden("supported_many_4.out"));
        for (std::string line; std::getline(golden, line);) {
            lines.push_back(line + "\n");
        }
    }
    // The golden must hold the heading plus one line per listable code, or the loop below would
    // index past it.
    ASSERT_EQ(lines.size(), 1 + kSupportedLogPageCodes);
    // Every length from the bare header to the fixed 18 bytes. Because the page announces 20
    // codes, each extra byte adds one line. For example, length 10 brings 6 codes and 7 lines.
    for (u32 len = 4; len <= 18; len++) {
        const std::vector<u8> cut = HeapPrefix(page, len);
        std::string want;
        // The bound i <= len - 4 takes the heading plus len - 4 code lines. At len 4 that is the
        // heading alone.
        for (u32 i = 0; i <= len - 4; i++) {
            want += lines[i];
        }
        std::string out;
        ASSERT_TRUE(ParseSupportedLogPages(out, cut.data(), len, 4, nullptr)) << len;
        EXPECT_EQ(out, want) << len;
    }
}

TEST(ErrorCounterLabels, TablesAsListed)
{
    // Shared label list. Write uses all nine entries, read the first eight and verify the first
    // seven, so the three tables differ only in length.
    const char* const want[] = {
        "Errors corrected without substantial delay",
        "Errors corrected with possible delays",
        "Total rewrites or rereads",
        "Total errors corrected",
        "Total times correction algorithm processed",
        "Total bytes processed",
        "Total uncorrected errors",
        "Reserved or vendor specific [0x8000]",
        "Reserved or vendor specific [0x8001]",
    };
    const struct {
        const char* const* labels;
        u32 count;
    } tables[] = {
        {write_error_counter_labels, kWriteErrorCounterParams},
        {read_error_counter_labels, kReadErrorCounterParams},
        {verify_error_counter_labels, kVerifyErrorCounterParams},
    };
    EXPECT_EQ(kWriteErrorCounterParams, 9u);
    EXPECT_EQ(kReadErrorCounterParams, 8u);
    EXPECT_EQ(kVerifyErrorCounterParams, 7u);
    for (const auto& t : tables) {
        for (u32 i = 0; i < t.count; i++) {
            std::string label = want[i];
            // Each label is padded to 43 characters and followed by "= ", which aligns the values
            // across all counter lines.
            label.resize(43, ' ');
            ASSERT_NE(t.labels[i], nullptr) << t.count << " " << i;
            EXPECT_EQ(std::string(t.labels[i]), label + "= ") << t.count << " " << i;
        }
    }
    // The non-medium label is not padded: it is one fixed string with its "= " directly after the
    // words.
    EXPECT_STREQ(non_medium_error_label, "Non-medium error count = ");
}

TEST(ErrorCounterLog, DecoderTurnsOnlyHeaderAndCodesToHostOrder)
{
    const std::vector<u8> page = Page("write_counters.hex");
    WriteErrorCounterRecord rec;
    ASSERT_TRUE(DecodeWriteErrorCounterLog(&rec, page.data(), u32(page.size())));
    EXPECT_EQ(rec.header.page_code, 0x02);
    // The fixture announces 0x78 = 120 bytes, which is more than the 108 of nine parameters. That
    // is accepted, and the value is kept as sent.
    EXPECT_EQ(rec.header.page_length, 0x78);
    const u16 codes[] = {0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x8000, 0x8001};
    for (u32 i = 0; i < kWriteErrorCounterParams; i++) {
        EXPECT_EQ(rec.params[i].header.param_code, codes[i]) << i;
        // The control byte and the parameter length byte are copied as single bytes, checked for
        // every parameter.
        EXPECT_EQ(rec.params[i].header.control, 0x02) << i;
        EXPECT_EQ(rec.params[i].header.param_length, 0x08) << i;
        // the counter bytes as the drive sent them
        EXPECT_EQ(memcmp(rec.params[i].value, page.data() + 8 + 12 * i, 8), 0) << i;
    }

    const std::vector<u8> read = Page("read_counters.hex");
    ReadErrorCounterRecord r;
    ASSERT_TRUE(DecodeReadErrorCounterLog(&r, read.data(), u32(read.size())));
    // The record keeps the page's order rather than sorting by code: the read fixture sends 0x8000
    // first and 0x0006 last.
    EXPECT_EQ(r.params[0].header.param_code, 0x8000);
    EXPECT_EQ(r.params[7].header.param_code, 0x0006);

    const std::vector<u8> nonmedium = Page("nonmedium.hex");
    NonMediumErrorRecord n;
    ASSERT_TRUE(DecodeNonMediumErrorLog(&n, nonmedium.data(), u32(nonmedium.size())));
    EXPECT_EQ(n.header.page_length, 0x0C);
    // Counter values stay big-endian: these are the low two bytes of the 64-bit count, as the
    // drive sent them.
    EXPECT_EQ(n.param.value[6], 0x1F);
    EXPECT_EQ(n.param.value[7], 0x2E);

    VerifyErrorCounterRecord v;
    memset(&v, 0x5A, sizeof(v));
    const VerifyErrorCounterRecord untouched = v;
    const std::vector<u8> verify = Page("verify_counters.hex");
    // One byte below verify's 88 bytes, then a null buffer with a sufficient length. Neither call
    // may change the 0x5A record.
    EXPECT_FALSE(DecodeVerifyErrorCounterLog(&v, verify.data(), 87));
    EXPECT_FALSE(DecodeVerifyErrorCounterLog(&v, nullptr, 88));
    EXPECT_EQ(memcmp(&v, &untouched, sizeof(v)), 0);
}

TEST(ErrorCounterLog, LinePrinterNamesThePositionItIsGiven)
{
    // The code 0x8001 would name the last label by code, but the printers pick labels by the
    // position they are passed.
    ErrorCounterParam param = {{0x8001, 0x02, 0x08}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAB, 0xCD}};
    std::string out;
    // The value 12 passed before the position still yields five leading blanks, and position 2
    // names the third label.
    PrintWriteErrorCounterParam(out, &param, 12, 2);
    // The write printer shows the value in uppercase hex; the read printer below uses lowercase,
    // with the same 0x prefix and 16 digits.
    EXPECT_EQ(out, "     Total rewrites or rereads                  = 0x000000000000ABCD\n");
    out.clear();
    PrintReadErrorCounterParam(out, &param, 0, 7);
    // Position 7 of the read table, the last of its eight labels.
    EXPECT_EQ(out, "     Reserved or vendor specific [0x8000]       = 0x000000000000abcd\n");
    // positions past the page's labels print nothing
    out.clear();
    // Each position equals its table's count, one past the last label, so all three calls append
    // nothing.
    PrintWriteErrorCounterParam(out, &param, 4, 9);
    PrintReadErrorCounterParam(out, &param, 4, 8);
    PrintVerifyErrorCounterParam(out, &param, 4, 7);
    EXPECT_EQ(out, "");
    // The non-medium printer ignores both the code and the number it is passed, and prints its
    // single label after the five blanks.
    PrintNonMediumErrorParam(out, &param, 20);
    EXPECT_EQ(out, "     Non-medium error count = 0x000000000000ABCD\n");
}

TEST(StatusPages, DecodersTurnTheirIntegersToHostOrder)
{
    const std::vector<u8> temp = Page("temperature_mixed.hex");
    TemperatureLogRecord t;
    ASSERT_TRUE(DecodeTemperatureLog(&t, temp.data(), u32(temp.size())));
    // The mixed fixture announces 0x12 = 18 bytes, but the record holds only the two parameters it
    // decodes.
    EXPECT_EQ(t.header.page_length, 0x12);
    EXPECT_EQ(t.temperature_param.param_code, 0x0000);
    EXPECT_EQ(t.reference_param.param_code, 0x0001);
    EXPECT_EQ(t.temperature, 0x23);
    EXPECT_EQ(t.reference, 0x41);

    const std::vector<u8> tests = Page("selftest_results.hex");
    SelfTestResultsRecord st;
    ASSERT_TRUE(DecodeSelfTestResultsLog(&st, tests.data(), u32(tests.size())));
    EXPECT_EQ(st.header.page_length, 0x190);
    const SelfTestResultParam first = st.params[0];
    const SelfTestResultParam last = st.params[19];
    EXPECT_EQ(first.header.param_code, 0x0001);
    // Two-byte hours and the eight-byte first failure address both come out in host order.
    EXPECT_EQ(first.power_on_hours, 0x1234);
    EXPECT_EQ(first.first_failure, 0x000000000ABCDEF1ull);
    // Single bytes are copied unchanged.
    EXPECT_EQ(first.sense_key, 0xF3);
    EXPECT_EQ(last.header.param_code, 0x0014);
    EXPECT_EQ(last.power_on_hours, 0x0009);
    EXPECT_EQ(last.first_failure, 0x0123456789ABCDEFull);
    EXPECT_EQ(last.ascq, 0x01);

    const std::vector<u8> port = Page("port.hex");
    ProtocolPortLogRecord pr;
    ASSERT_TRUE(DecodeProtocolSpecificPortLog(&pr, port.data(), u32(port.size())));
    // Each port's parameter code is turned to host order.
    EXPECT_EQ(pr.ports[0].header.param_code, 0x0005);
    EXPECT_EQ(pr.ports[1].header.param_code, 0x0009);
    // addresses and counters stay in the drive's order
    EXPECT_EQ(memcmp(pr.ports[0].sas_address, "\x50\x00\xC5\x00\x12\x34\x56\x78", 8), 0);
    EXPECT_EQ(memcmp(pr.ports[1].phy_reset_problem_count, "\x7F\xFF\xFF\xFF", 4), 0);
    // Bytes the decoder does not interpret are still copied into unread.
    EXPECT_EQ(pr.ports[1].unread[0], 0xEE);

    const std::vector<u8> ie = Page("exceptions.hex");
    InformationalExceptionsRecord e;
    ASSERT_TRUE(DecodeInformationalExceptionsLog(&e, ie.data(), u32(ie.size())));
    EXPECT_EQ(e.header.page_length, 0x0C);
    EXPECT_EQ(e.param.param_code, 0x0000);
    // The control byte is kept whole, flag bits included.
    EXPECT_EQ(e.param.control, 0xA7);
    EXPECT_EQ(e.asc, 0x5D);
    EXPECT_EQ(e.vendor, 0x0C);

    const std::vector<u8> smart = Page("smart_temperature.hex");
    SmartTemperatureRecord sm;
    ASSERT_TRUE(DecodeSmartTemperatureLog(&sm, smart.data(), u32(smart.size())));
    // Current and maximum are signed, so maximum comes out negative. The times are unsigned 32-bit
    // values, so min_time stays 0xFFFFFFFF rather than -1.
    EXPECT_EQ(sm.current, 40);
    EXPECT_EQ(sm.maximum, -56);
    EXPECT_EQ(sm.max_time, 123456u);
    EXPECT_EQ(sm.over_reference, 0u);
    EXPECT_EQ(sm.min_time, 0xFFFFFFFFu);
}

// A refusing decoder leaves its record as it was.
TEST(StatusPages, RefusingDecodersTouchNothing)
{
    const std::vector<u8> port = Page("port.hex");
    ProtocolPortLogRecord pr;
    // The 0x5A fill and the const copy let memcmp catch any byte a refusing decoder writes.
    memset(&pr, 0x5A, sizeof(pr));
    const ProtocolPortLogRecord pr0 = pr;
    // 123 is one byte below the two 60-byte ports plus the header, and null is tried with the full
    // 124.
    EXPECT_FALSE(DecodeProtocolSpecificPortLog(&pr, port.data(), 123));
    EXPECT_FALSE(DecodeProtocolSpecificPortLog(&pr, nullptr, 124));
    EXPECT_EQ(memcmp(&pr, &pr0, sizeof(pr)), 0);

    const std::vector<u8> smart = Page("smart_temperature.hex");
    SmartTemperatureRecord sm;
    memset(&sm, 0x5A, sizeof(sm));
    const SmartTemperatureRecord sm0 = sm;
    // 19 is one byte below the 20 bytes the SMART temperature record needs.
    EXPECT_FALSE(DecodeSmartTemperatureLog(&sm, smart.data(), 19));
    EXPECT_EQ(memcmp(&sm, &sm0, sizeof(sm)), 0);

    const std::vector<u8> ie = Page("exceptions.hex");
    InformationalExceptionsRecord e;
    memset(&e, 0x5A, sizeof(e));
    const InformationalExceptionsRecord e0 = e;
    // 11 is one byte below the 12 bytes the exceptions record needs.
    EXPECT_FALSE(DecodeInformationalExceptionsLog(&e, ie.data(), 11));
    EXPECT_EQ(memcmp(&e, &e0, sizeof(e)), 0);

    SelfTestResultsRecord st;
    memset(&st, 0x5A, sizeof(st));
    const SelfTestResultsRecord st0 = st;
    const std::vector<u8> tests = Page("selftest_results.hex");
    // 403 leaves the twentieth 20-byte result one byte short.
    EXPECT_FALSE(DecodeSelfTestResultsLog(&st, tests.data(), 403));
    EXPECT_EQ(memcmp(&st, &st0, sizeof(st)), 0);

    TemperatureLogRecord t;
    memset(&t, 0x5A, sizeof(t));
    const TemperatureLogRecord t0 = t;
    const std::vector<u8> temp = Page("temperature.hex");
    // 15 is one byte below the two 6-byte parameters plus header.
    EXPECT_FALSE(DecodeTemperatureLog(&t, temp.data(), 15));
    EXPECT_EQ(memcmp(&t, &t0, sizeof(t)), 0);
}

// The degree sign is the byte pair A1h E6h; no other byte of these texts is outside ASCII.
TEST(StatusPages, DegreeSignIsTheGb2312Pair)
{
    const std::vector<u8> temp = Page("temperature.hex");
    std::string out;
    ASSERT_TRUE(ParseTemperatureLog(out, temp.data(), u32(temp.size()), 0, nullptr));
    // At indent 0 the lines have no leading blanks, and both labels are padded so their "=" signs
    // line up.
    EXPECT_EQ(out, "Current temperature   = 200\xA1\xE6\nReference temperature = 200\xA1\xE6\n");
    const std::vector<u8> smart = Page("smart_temperature.hex");
    out.clear();
    ASSERT_TRUE(ParseSmartTemperatureLog(out, smart.data(), u32(smart.size()), 0, nullptr));
    // Counts the bytes at or above 80h. Each must start an A1h E6h pair, and the i++ skips the
    // pair's second byte so E6h is not taken as a new one.
    size_t high = 0;
    for (size_t i = 0; i < out.size(); i++) {
        if (static_cast<u8>(out[i]) >= 0x80) {
            ASSERT_LT(i + 1, out.size());
            EXPECT_EQ(out.substr(i, 2), "\xA1\xE6") << i;
            high++;
            i++;
        }
    }
    // The SMART temperature text carries exactly four degree signs.
    EXPECT_EQ(high, 4u);
}

TEST(LogFacilities, ParameterPrinterShowsHeaderAndEightValueBytes)
{
    // a self-test parameter's first 12 bytes with its code in host order, as a decoder leaves it
    std::vector<u8> param = Cut(Page("selftest_results.hex"), 16);
    // Dropping the 4-byte page header makes the buffer start at the parameter's own header.
    param.erase(param.begin(), param.begin() + 4);
    const u16 code = 0x0001;
    // The code is overwritten in host order, as a decoder leaves it, and the printer shows it from
    // that layout.
    memcpy(param.data(), &code, sizeof(code));
    std::string out = kEarlier;
    PrintLogParameter(out, param.data(), 8);
    EXPECT_EQ(out, kEarlier + Golden("log_parameter_8.out"));
    // the value bytes do not depend on the parameter length
    param[3] = 0x00;
    std::string zero_length;
    PrintLogParameter(zero_length, param.data(), 8);
    EXPECT_NE(zero_length.find("PARAMETER LENGTH                 : 00h\n"), std::string::npos);
    EXPECT_NE(zero_length.find("PARAMETER VALUE                  : B5h 2Ah 12h 34h 00h 00h 00h 00h \n"),
              std::string::npos);
    out = kEarlier;
    // A null parameter appends nothing.
    PrintLogParameter(out, nullptr, 8);
    EXPECT_EQ(out, kEarlier);
}

TEST(LogFacilities, PageHeaderPrinterSplitsThePageCodeByte)
{
    // The first header sets both top bits of the page code byte and the second sets none, so both
    // halves of the split show.
    const LogPageHeader headers[] = {{0xC2, 0x00, 0x1234}, {0x3F, 0xFF, 0x0000}};
    std::string out = kEarlier;
    PrintLogPageHeader(out, &headers[0], 4);
    PrintLogPageHeader(out, &headers[1], 4);
    const LogPageHeader wide = {0x4D, 0x00, 0xFFFF};
    // The third header, printed with indent 25, is part of the same golden text.
    PrintLogPageHeader(out, &wide, 25);
    EXPECT_EQ(out, kEarlier + Golden("page_header_4.out"));
    // A null header appends nothing, so the earlier comparison must still hold.
    PrintLogPageHeader(out, nullptr, 4);
    EXPECT_EQ(out, kEarlier + Golden("page_header_4.out"));
}

// One capacity case: the 8 answer bytes in hex and the three decimal strings expected in the text.
struct CapacityCase {
    const char* data;
    const char* total;
    const char* block;
    const char* capacity;
};

// Three lines with 26-character labels; the capacity follows the IDEMA rule for 512-byte
// sectors, LBA count = 1953504 x GB + 21168, rounded down.
TEST(ReadCapacity, ThreeLabelledLines)
{
    // Worked numbers: 234441648 − 21168 = 234420480 = 120 × 1953504, giving 120G. 781422768 −
    // 21168 = 781401600 = 400 × 1953504, giving 400G. 1974672 − 21168 = 1953504, giving exactly
    // 1G, and one block fewer gives 0. For the top case, (4294967296 − 21168) / 1953504 ≈ 2198.6,
    // which rounds down to 2198.
    const CapacityCase cases[] = {
        {"00 01 E8 47 00 00 02 00", "125000", "512", "0"},
        {"0D F9 4B AF 00 00 02 00", "234441648", "512", "120"},
        // the demo drive: 400 GB
        {"2E 93 90 AF 00 00 02 00", "781422768", "512", "400"},
        // one block short of 120 GB; exactly 1 GB and one block short of it
        {"0D F9 4B AE 00 00 10 00", "234441647", "4096", "119"},
        {"00 1E 21 8F 00 00 02 08", "1974672", "520", "1"},
        {"00 1E 21 8E 00 00 02 00", "1974671", "512", "0"},
        // below the rule's offset there is no capacity, rather than a wrapped one
        {"00 00 00 00 00 00 02 00", "1", "512", "0"},
        {"00 00 52 AE 00 00 02 00", "21167", "512", "0"},
        // a drive past 32-bit block addresses: the count does not wrap to 0
        {"FF FF FF FF 00 00 02 00", "4294967296", "512", "2198"},
    };
    for (const CapacityCase& c : cases) {
        const std::vector<u8> answer = HexBytes(c.data);
        // Indent 30 must come out like 20, just as in the log page texts.
        for (u32 indent : {0u, 4u, 20u, 30u}) {
            const std::string ind(std::min(indent, 20u), ' ');
            std::string out = kEarlier;
            ASSERT_TRUE(ParseReadCapacity(out, answer.data(), u32(answer.size()), indent, nullptr)) << c.data;
            // Labels are padded to 26 characters before ": ". The block length gets a B suffix and
            // the capacity a G suffix.
            EXPECT_EQ(out, std::string(kEarlier) + ind + "Total Block               : " + c.total + "\n" + ind +
                               "Block Length              : " + c.block + "B\n" + ind +
                               "Capacity                  : " + c.capacity + "G\n")
                << c.data << " indent " << indent;
        }
    }
}

TEST(ReadCapacity, DecoderAddsOneToTheLastBlock)
{
    const std::vector<u8> answer = Page("read_capacity.hex");
    ReadCapacityRecord rec{};
    ASSERT_TRUE(DecodeReadCapacity(&rec, answer.data(), u32(answer.size())));
    // The record already holds the last block address plus one, and the block length 0x208 = 520
    // matches the 520B in the dispatch text.
    EXPECT_EQ(rec.total_blocks, 0x0DF94BB0u);
    EXPECT_EQ(rec.block_length, 0x00000208u);
    // The record is preset to {7, 9} so a refusing decoder that wrote a field would show.
    ReadCapacityRecord untouched{7, 9};
    EXPECT_FALSE(DecodeReadCapacity(&untouched, answer.data(), 7));
    EXPECT_FALSE(DecodeReadCapacity(&untouched, nullptr, 8));
    EXPECT_EQ(untouched.total_blocks, 7u);
    EXPECT_EQ(untouched.block_length, 9u);
}

// Through the parse map: both types reach their callbacks, a refusal is error 5 with no text.
TEST(LogDispatch, AnalyseReachesTheCallbacks)
{
    // Each dispatch test calls both setup steps itself before Analyse, so it does not depend on
    // the order the tests run in.
    EnsureErrTable();
    DiskAnalyser::Init();
    const std::vector<u8> capacity = Page("read_capacity.hex");
    const std::vector<u8> pages = Page("supported_three.hex");
    std::string out;
    // Starting at -1 shows that the 0 read after success was written by Analyse.
    int user_err = -1;
    ASSERT_TRUE(DiskAnalyser::Analyse(out, TYPE_25H_READ_CAPACITY, capacity.data(), u32(capacity.size()),
                                      &user_err, 4, nullptr));
    EXPECT_EQ(user_err, 0);
    EXPECT_EQ(out, "    Total Block               : 234441648\n"
                   "    Block Length              : 520B\n"
                   "    Capacity                  : 120G\n");

    out.clear();
    ASSERT_TRUE(DiskAnalyser::Analyse(out, TYPE_4DH_SUPPORTED_LOG_PAGES, pages.data(), u32(pages.size()), &user_err,
                                      4, nullptr));
    EXPECT_EQ(user_err, 0);
    EXPECT_EQ(out, Golden("supported_three_4.out"));

    out = kEarlier;
    // Three bytes are below the page header, so Analyse refuses, reports 5 and leaves the text
    // alone.
    EXPECT_FALSE(
        DiskAnalyser::Analyse(out, TYPE_4DH_SUPPORTED_LOG_PAGES, pages.data(), 3, &user_err, 4, nullptr));
    EXPECT_EQ(user_err, 5);
    EXPECT_EQ(out, kEarlier);
}

// Both page controls of an error counter page reach the same callback and text.
TEST(LogDispatch, BothPageControlsDecodeAlike)
{
    EnsureErrTable();
    DiskAnalyser::Init();
    const struct {
        CMND_TYPE pc0;
        CMND_TYPE pc1;
        // Returns the page's fixed length; one byte below it must be refused.
        u32 (*fixed_len)();
        const char* page;
        const char* golden;
    } cases[] = {
        {TYPE_4DH_WRITE_ERROR_COUNTER_PC0, TYPE_4DH_WRITE_ERROR_COUNTER, LenWriteErrCounter, "write_counters.hex",
         "write_counters.out"},
        {TYPE_4DH_READ_ERROR_COUNTER_PC0, TYPE_4DH_READ_ERROR_COUNTER, LenReadErrCounter, "read_counters.hex",
         "read_counters.out"},
        {TYPE_4DH_VERIFY_ERROR_COUNTER_PC0, TYPE_4DH_VERIFY_ERROR_COUNTER, LenVerifyErrCounter, "verify_counters.hex",
         "verify_counters.out"},
        {TYPE_4DH_NON_MEDIUM_ERROR_PC0, TYPE_4DH_NON_MEDIUM_ERROR, LenNonMediumErr, "nonmedium.hex",
         "nonmedium.out"},
    };
    for (const auto& c : cases) {
        const std::vector<u8> page = Page(c.page);
        // The PC0 type and the plain type must reach the same callback and golden.
        for (CMND_TYPE type : {c.pc0, c.pc1}) {
            std::string out;
            int user_err = -1;
            EXPECT_TRUE(DiskAnalyser::Analyse(out, type, page.data(), u32(page.size()), &user_err, 4, nullptr))
                << type;
            EXPECT_EQ(user_err, 0) << type;
            EXPECT_EQ(out, Golden(c.golden)) << type;
            // one byte short of the page's fixed length
            out = kEarlier;
            // The whole fixture buffer is passed with a shorter length, so the length argument
            // alone must trigger the refusal.
            EXPECT_FALSE(DiskAnalyser::Analyse(out, type, page.data(), c.fixed_len() - 1, &user_err, 4,
                                               nullptr))
                << type;
            EXPECT_EQ(user_err, 5) << type;
            EXPECT_EQ(out, kEarlier) << type;
        }
    }
}

// Types 77 to 81 through the parse map.
TEST(LogDispatch, StatusPagesReachTheirCallbacks)
{
    EnsureErrTable();
    DiskAnalyser::Init();
    const struct {
        CMND_TYPE type;
        const char* page;
        const char* golden;
        // One byte below each page's fixed length, the same lengths the refusal suite uses.
        u32 short_len;
    } cases[] = {
        {TYPE_4DH_TEMPERATURE, "temperature.hex", "temperature_4.out", 15},
        {TYPE_4DH_SELF_TEST_RESULTS, "selftest_results.hex", "selftest_results_4.out", 403},
        {TYPE_4DH_PROTOCOL_SPECIFIC_PORT_LOG_PAGE, "port.hex", "port.out", 123},
        {TYPE_4DH_INFORMATIONAL_EXCEPTIONS, "exceptions.hex", "exceptions_4.out", 11},
        {TYPE_4DH_SMART_TEMPERATURE, "smart_temperature.hex", "smart_temperature_4.out", 19},
    };
    for (const auto& c : cases) {
        const std::vector<u8> page = Page(c.page);
        std::string out;
        int user_err = -1;
        EXPECT_TRUE(DiskAnalyser::Analyse(out, c.type, page.data(), u32(page.size()), &user_err, 4, nullptr))
            << c.type;
        EXPECT_EQ(user_err, 0) << c.type;
        EXPECT_EQ(out, Golden(c.golden)) << c.type;
        // Unlike the error counter dispatch test, the buffer itself is cut to the short length.
        const std::vector<u8> cut = Cut(page, c.short_len);
        out = kEarlier;
        EXPECT_FALSE(DiskAnalyser::Analyse(out, c.type, cut.data(), u32(cut.size()), &user_err, 4, nullptr)) << c.type;
        EXPECT_EQ(user_err, 5) << c.type;
        EXPECT_EQ(out, kEarlier) << c.type;
    }
}

} // namespace

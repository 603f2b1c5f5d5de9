/*
 * Turns the drive's raw vendor answers into indented report text. Each parser checks the pointer
 * and length first and returns false without touching out when the data can't be read; otherwise
 * it builds the text locally and appends it to out, or replaces out where the header says so.
 * Fixed structs are copied out with memcpy, which does not need the buffer to be aligned. The bad
 * page, command queue and blank block parsers size their walks from the global disk_geometry, so
 * the basic info answer must already have been loaded into it. disk_model_code chooses between the
 * older and newer name sets and queue layouts. Defect lists flow from ParseDefectData through
 * DefectList into PrintDefectData and BlockTypeName.
 */
#include "vendor_table_decoder.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "decode_util.h"
#include "disk_cmnd.h"
#include "disk_discovery.h"
#include "settings.h"

namespace {

// Only the codes 6, 3 and 1 have names; any other value, 0 included, prints as "Unknown".
const char* SpeedName(u32 code)
{
    switch (code) {
    case 6:
        return "6G";
    case 3:
        return "3G";
    case 1:
        return "1.5G";
    default:
        return "Unknown";
    }
}

}  // namespace

bool ParseIoInfo(std::string& out, const u8* data, u32 len, u32, void*)
{
    // The length must match exactly; unlike the other parsers, this one reports a refused buffer
    // on stdout before returning false.
    if (data == nullptr || len != LenDiskIoInfo()) {
        // The full address: a 32-bit "%x" would cut it on this platform.
        printf("%s Error:buffer=%lx,buf_len=%d\n", "ParseIoInfo",
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(data)), static_cast<int>(len));
        return false;
    }
    DiskIoInfo io;
    memcpy(&io, data, sizeof(io));
    struct Line {
        const char* format;
        u64 value;
    };
    // Each counter is paired with its format so that one loop prints the eight lines in struct
    // order. "%#016llx" pads to 16 characters including the 0x prefix: 0x1234 prints as
    // 0x00000000001234, while 0 gets no prefix and prints as sixteen zeros.
    const Line lines[] = {
        {"\thost read bytes:\t%#016llx\n", io.host_read_bytes},
        {"\tnm read bytes:\t\t%#016llx\n", io.nm_read_bytes},
        {"\tgc read bytes:\t\t%#016llx\n", io.gc_read_bytes},
        {"\tbs read bytes:\t\t%#016llx\n", io.bs_read_bytes},
        {"\thost write bytes:\t%#016llx\n", io.host_write_bytes},
        {"\tnm write bytes:\t\t%#016llx\n", io.nm_write_bytes},
        {"\tgc write bytes:\t\t%#016llx\n", io.gc_write_bytes},
        {"\tbs write bytes:\t\t%#016llx\n", io.bs_write_bytes},
    };
    std::string text = "disk Io info:\n";
    char buf[128];
    for (const Line& l : lines) {
        snprintf(buf, sizeof(buf), l.format, static_cast<unsigned long long>(l.value));
        text += buf;
    }
    out += text;
    return true;
}

bool ParseDiskSpeed(std::string& out, const u8* data, u32 len, u32 indent, void*)
{
    // Exactly the 8 bytes of the two u32 codes.
    if (data == nullptr || len != sizeof(DiskSpeedInfo)) {
        return false;
    }
    DiskSpeedInfo speed;
    memcpy(&speed, data, sizeof(speed));
    const std::string pad = ParseIndent(indent);
    out += pad + "P0 Speed : " + SpeedName(speed.port0) + "\n";
    out += pad + "P1 Speed : " + SpeedName(speed.port1) + "\n";
    return true;
}

bool ParseDiskFlag(std::string& out, const u8* data, u32 len, u32 indent, void*)
{
    if (data == nullptr || len != kDiskFlagLen) {
        return false;
    }
    // The flag is NUL-terminated only when it is shorter than 8 bytes, so the scan stops at the
    // first zero or at the eighth byte and never reads past the buffer: "ABC\0..." gives "ABC",
    // eight letters give all eight.
    size_t n = 0;
    while (n < kDiskFlagLen && data[n] != 0) {
        n++;
    }
    out += ParseIndent(indent) + "Disk Flag :" + std::string(reinterpret_cast<const char*>(data), n) + "\n";
    return true;
}

u8 GetLowerPageIdx(u8 wl)
{
    const u32 pages = disk_geometry.page_num;
    if (wl > pages / 2 - 1) {
        return 255;
    }
    if (pages == 256) {
        return static_cast<u8>(wl <= 3 ? wl : wl + (wl & 0xFE) - 2);
    }
    // Any other size: wl 0 gives page 0, and every later line gives 2 * wl - 1. With 128 pages, wl
    // 1 gives 1 and wl 63 gives 125.
    return static_cast<u8>(wl == 0 ? 0 : 2 * wl - 1);
}

u8 GetUpperPageIdx(u8 wl)
{
    const u32 pages = disk_geometry.page_num;
    if (wl > pages / 2 - 1) {
        return 255;
    }
    if (pages == 256) {
        if (wl <= 1) {
            return static_cast<u8>(wl + 4);
        }
        return static_cast<u8>(wl <= 125 ? wl + (wl & 0xFE) + 4 : wl + (wl & 0xFE) + 2);
    }
    // Any other size: 2 * wl + 2, except the last word line, which takes the last page. With 128
    // pages, wl 1 gives 4 and wl 63 gives 127.
    return static_cast<u8>(wl == pages / 2 - 1 ? pages - 1 : 2 * wl + 2);
}

u32 BadPageBitmap::State(u32 w, u32 k) const
{
    ZV_CHECK(w < word_num && k < kBadPageWordLinesPerWord);
    // Each u32 word holds 16 two-bit states, word line k sitting in bits 2k and 2k+1; k = 3 reads
    // bits 6 and 7.
    return (ReadU32(words + 4 * static_cast<size_t>(w)) >> (2 * k)) & 3;
}

bool ParseBadPage(std::string& out, const u8* data, u32 len, u32 indent, void*)
{
    if (data == nullptr || len == 0) {
        return false;
    }
    const u32 pages = disk_geometry.page_num;
    const u32 blocks = disk_geometry.block;
    const u32 units = disk_geometry.channel * disk_geometry.ce;
    // For example, 256 pages give 8 words and 36-byte records; the 4 extra bytes keep the record
    // size above zero even when the division by 32 gives no words.
    const u32 words = BadPageBitmap::WordNum(pages);
    const u32 record_size = BadPageBitmap::Size(pages);
    const u32 records = len / record_size;
    const std::string pad = ParseIndent(indent);
    std::string text;
    bool found = false;
    char buf[64];
    for (u32 r = 0; r < records; r++) {
        const BadPageBitmap rec = {data + static_cast<size_t>(r) * record_size, words};
        for (u32 w = 0; w < words; w++) {
            for (u32 k = 0; k < kBadPageWordLinesPerWord; k++) {
                const u32 s = rec.State(w, k);
                if (s == 0) {
                    continue;
                }
                // Without a block count the record cannot be placed: refuse rather than divide by 0.
                if (blocks == 0) {
                    // This happens only once a bad state is met, and earlier lines are dropped
                    // with it because they are still in the local text.
                    return false;
                }
                found = true;
                // w * 16 + k is the word line's number, as State describes it.
                const u8 wl = static_cast<u8>(w * kBadPageWordLinesPerWord + k);
                const u32 unit = r / blocks;
                const u32 block = r % blocks;
                const u32 base = block * units * pages + unit;
                const u32 lower = GetLowerPageIdx(wl) * units + base;
                const u32 upper = GetUpperPageIdx(wl) * units + base;
                snprintf(buf, sizeof(buf), "FP:0x%x  S:%d\n", lower, static_cast<int>(s));
                text += pad + buf;
                snprintf(buf, sizeof(buf), "SP:0x%x  S:%d\n", upper, static_cast<int>(s));
                text += pad + buf;
            }
        }
    }
    // This also covers an answer shorter than one record, since then no record is walked.
    if (!found) {
        text += pad + "No Bad Page!" + "\n";
    }
    out += text;
    return true;
}

// Row i must hold code i, because BlockTypeName indexes the table by the code.
const BlockType block_type_list[] = {
    {0, "Data    ", "Data      "},
    {1, "Blank   ", "Blank     "},
    {2, "Snap    ", "Snap      "},
    {3, "Dirty   ", "Dirty     "},
    {4, "Bad_Era ", "Data_Sick "},
    {5, "Bad_Prg ", "Blank_Sick"},
    {6, "Bad_Ecc ", "Bad_False "},
    {7, "Bad_Unc ", "Bpt       "},
    {8, nullptr, "Bad       "},
    {9, nullptr, "Bad_P_U   "},
    {10, nullptr, "Bad_E_U   "},
    {11, nullptr, "Bad_U_U   "},
};
const u32 kBlockTypeNewNum = std::size(block_type_list);

const char* BlockTypeName(u32 code, bool newer)
{
    // Any code past the table gives nullptr, in both sets; in the older set, codes 8 to 11 give
    // nullptr from their rows as well.
    if (code >= kBlockTypeNewNum) {
        return nullptr;
    }
    return newer ? block_type_list[code].newer : block_type_list[code].older;
}

const char* BlockTypeName(u32 code) { return BlockTypeName(code, disk_model_code != 0); }

bool ParseDiskBasicInfo(std::string& out, const u8* data, u32 len, u32 indent, void*)
{
    // Extra bytes past the seven u32 words are ignored; the words are read at byte offsets 0, 4,
    // ..., 24 in the order of the formats.
    if (data == nullptr || len < LenDiskBasicInfo()) {
        return false;
    }
    static const char* const formats[7] = {
        "Channel        : %10u\n", "CE             : %10u\n", "Block          : %10u\n", "Page Num       : %10u\n",
        "Page Size      : %10u\n", "Max LBA        : %10u\n", "Reserved Block : %10u\n",
    };
    const std::string pad = ParseIndent(indent);
    std::string text;
    for (u32 i = 0; i < 7; i++) {
        AppendLine(text, pad, formats[i], ReadU32(data + 4 * i));
    }
    out += text;
    return true;
}

// Prints the count line, then each LBA as eight hex digits with an h suffix, 0x1A2B printing as
// 00001A2Bh. An empty list still gives the count line (count 0) and the LBA header.
bool PrintPendLbaList(std::string& out, const std::vector<u32>& lbas, u32 indent, void*)
{
    const std::string pad = ParseIndent(indent);
    std::string text;
    AppendLine(text, pad, "******  Total Pend List Count = %u  ******\n", static_cast<u32>(lbas.size()));
    text += pad + "LBA\n";
    for (u32 lba : lbas) {
        AppendLine(text, pad, "%08Xh\n", lba);
    }
    out = text;
    return true;
}

bool PrintNvramData(std::string& out, const NvramDataRecord* rec)
{
    if (rec == nullptr) {
        return false;
    }
    char buf[1024];
    snprintf(buf, sizeof(buf),
             "\n\nNVPBN = %x\nNVCH = %x\nNVCE = %x\nNVPAGE = %x\nNVBLK = %x\nNVLOG ADDR = %x\nDDR FLASH = %x\n"
             "FLASH PBN0 = %x\nFLASH PBN1 = %x\nFLASH PBN2 = %x\nFLASH PBN3 = %x\nFLASH PBN4 = %x\n"
             "FLASH PBN5 = %x\nFLASH PBN6 = %x\nFLASH PBN7 = %x\nFLASH PBN8 = %x\nFLASH PBN9 = %x\n"
             "FLASH PBN10 = %x\nFLASH PBN11 = %x\nFLASH PBN12 = %x\nFLASH PBN13 = %x\nFLASH PBN14 = %x\n",
             rec->nvpbn, rec->nvch, rec->nvce, rec->nvpage, rec->nvblk, rec->nvlog_addr, rec->ddr_flash,
             rec->flash_pbn[0], rec->flash_pbn[1], rec->flash_pbn[2], rec->flash_pbn[3], rec->flash_pbn[4],
             rec->flash_pbn[5], rec->flash_pbn[6], rec->flash_pbn[7], rec->flash_pbn[8], rec->flash_pbn[9],
             rec->flash_pbn[10], rec->flash_pbn[11], rec->flash_pbn[12], rec->flash_pbn[13], rec->flash_pbn[14]);
    out += buf;
    return true;
}

std::string CeInformationHeader(const std::string& pad, u32 total_count)
{
    char buf[256];
    // kHead takes three indents and then the count, so the pad is passed three times ahead of
    // total_count.
    snprintf(buf, sizeof(buf), CeInformationText::kHead, pad.c_str(), pad.c_str(),
             pad.c_str(), total_count);
    return buf;
}

std::string CeInformationBlock(const std::string& pad, u32 ce, u32 layer, u32 chan, u32 count)
{
    char buf[256];
    // The pads go in between the four numbers, in the order kCeBlock names them: five pads in all.
    snprintf(buf, sizeof(buf), CeInformationText::kCeBlock, pad.c_str(), ce,
             pad.c_str(), layer, pad.c_str(), chan, pad.c_str(), count, pad.c_str());
    return buf;
}

// The records have to be walked in order, because each one is followed by its own count of u16
// values, so where record r starts depends on every earlier count. kPackedCeMinLen covers only the
// total and 128 records with no values. Data that runs out still returns true, with a note at the
// end of the partial text.
bool ParseCeInformationPacked(std::string& out, const u8* data, u32 len, u32 indent, void*)
{
    if (data == nullptr || len < kPackedCeMinLen) {
        return false;
    }
    const std::string pad = ParseIndent(indent);
    char buf[256];
    std::string text = CeInformationHeader(pad, ReadU16(data));
    size_t pos = 2;
    for (u32 r = 0; r < kPackedCeRecords; r++) {
        // Values of earlier records may push a header past the end: stop as for a value.
        if (pos + 3 > len) {
            text += "buffer length is not enough";
            out = text;
            return true;
        }
        const u32 id = data[pos];
        const u32 count = ReadU16(data + pos + 1);
        pos += 3;
        // The id's high nibble is the layer and its low nibble the channel: id 0x23 prints as
        // CE035, layer 2, chan 3.
        text += CeInformationBlock(pad, id, id >> 4, id & 0x0F, count);
        for (u32 v = 0; v < count; v++) {
            if (pos + 2 > len) {
                text += "buffer length is not enough";
                out = text;
                return true;
            }
            snprintf(buf, sizeof(buf), CeInformationText::kValue, static_cast<u32>(ReadU16(data + pos)));
            text += buf;
            pos += 2;
        }
    }
    out = text;
    return true;
}

bool PrintDefectData(std::string& out, const u8* data, u32 len, u32 indent, void*)
{
    if (data == nullptr || len < kDefectDataHeadLen) {
        return false;
    }
    // The 8-byte head is skipped, then each full 4-byte entry is read and a shorter remainder is
    // dropped: len 20 gives 3 entries.
    const u32 n = (len - kDefectDataHeadLen) / sizeof(DefectEntry);
    const bool newer = disk_model_code != 0;
    const std::string pad = ParseIndent(indent);
    std::string text;
    AppendLine(text, pad, "******  Total Defect Data Count = %u  ******\n", n);
    for (u32 i = 0; i < n; i++) {
        DefectEntry e;
        memcpy(&e, data + kDefectDataHeadLen + sizeof(DefectEntry) * i, sizeof(e));
        // The newer set names only reasons 8 to 11; lower reasons print as numbers there. The
        // older set names 0 to 7. For example, reason 9 on a newer model prints "Bad_P_U   ".
        const bool named = newer ? (e.reason >= 8 && e.reason < kBlockTypeNewNum) : e.reason < kBlockTypeOldNum;
        if (named) {
            AppendLine(text, pad, "Block = %4u      Group = %3u      Reason = %s\n", static_cast<u32>(e.block),
                       static_cast<u32>(e.group), BlockTypeName(e.reason));
        } else {
            AppendLine(text, pad, "Block = %4u      Group = %3u      Reason = %2u\n", static_cast<u32>(e.block),
                       static_cast<u32>(e.group), static_cast<u32>(e.reason));
        }
    }
    out += text;
    return true;
}

namespace {

// Printed and Empty both leave the parse going, but Empty stops any list after it; Refused fails
// the whole parse.
enum DefectListResult { kListPrinted, kListEmpty, kListRefused };

// One list after its header; single: the header is the only one in the data.
DefectListResult DefectList(std::string& text, const u8* data, u32 header_word, u32 end, bool single, u32 indent)
{
    // The entries start right after the 20-byte header at word header_word: a header at word 3
    // gives start 32. end is the byte offset at which this list stops.
    const u64 start = 4ull * header_word + sizeof(DefectListHeader);
    // A header cut short by the data's end or by the next header describes nothing readable.
    if (start > end) {
        return kListRefused;
    }
    DefectListHeader head;
    memcpy(&head, data + 4ull * header_word, sizeof(head));
    const u32 list_len = end - static_cast<u32>(start);
    const u64 claimed = 4ull * head.count;
    // head.count is taken as a count of 4-byte words; when those words cover fewer bytes than the
    // list has, or a lone header counts none, the list is printed as empty.
    if (claimed < list_len || (single && head.count == 0)) {
        text += "        No Defect Data Exist!\n";
        return kListEmpty;
    }
    // PrintDefectData then skips its own 8-byte head at start. A list shorter than that head is
    // refused.
    return PrintDefectData(text, data + start, list_len, indent, nullptr) ? kListPrinted : kListRefused;
}

}  // namespace

// Scans the aligned u32 words for the header magic and keeps the first two hits. A single header's
// list runs to the end of the data. With two, the first list ends at the second header and the
// second runs to the end, and an empty first list stops before the second. Any refusal returns
// false with out untouched.
bool ParseDefectData(std::string& out, const u8* data, u32 len, u32 indent, void*)
{
    if (data == nullptr || len < 4) {
        return false;
    }
    u32 found[2];
    u32 hits = 0;
    for (u32 i = 0; i < len / 4 && hits < 2; i++) {
        if (ReadU32(data + 4 * i) == kDefectListMagic) {
            found[hits++] = i;
        }
    }
    if (hits == 0) {
        return false;
    }
    std::string text;
    if (hits == 1) {
        const DefectListResult r = DefectList(text, data, found[0], len, true, indent);
        if (r == kListRefused) {
            return false;
        }
        out += text;
        return true;
    }
    // 4 * found[1] is the second header's byte offset.
    const u32 ends[2] = {4 * found[1], len};
    for (u32 k = 0; k < 2; k++) {
        const DefectListResult r = DefectList(text, data, found[k], ends[k], false, indent);
        if (r == kListRefused) {
            return false;
        }
        if (r == kListEmpty) {
            break;
        }
    }
    out += text;
    return true;
}

// Eleven u16 counters fill bytes 0 to 21, then per-channel u16 FIFO depths follow. Older models
// have SoftFIFO and then HardFIFO, each for every channel. Newer ones have WriteSoftFIFO for every
// channel and CE, then ReadSoftFIFO, EraseSoftFIFO and HardFIFO for every channel.
bool ParseCmdQueueInfo(std::string& out, const u8* data, u32 len, u32 indent, void*)
{
    if (data == nullptr || len < LenBlankBlockCount()) {
        return false;
    }
    const u64 ch = disk_geometry.channel;
    const u64 ce = disk_geometry.ce;
    const bool newer = disk_model_code != 0;
    // Depths the geometry names but the answer lacks: refuse rather than print a part.
    // Each term is checked on its own so that a huge geometry cannot wrap the sum.
    const u64 room = (len - 22) / 2;
    const u64 per_channel = newer ? 3 : 2;
    if (ch > room / per_channel || (newer && ch * ce > room - per_channel * ch)) {
        return false;
    }
    static const char* const counters[11] = {
        "New Cmd Cnt       : %d\n", "Active Cmd Cnt    : %d\n", "Tx DMA Cnt        : %d\n",
        "Rx DMA Cnt        : %d\n", "New Tm Cmd Cnt    : %d\n", "Active Tm Cmd Cnt : %d\n",
        "UNCPendList       : %d\n", "NMReadyQueue      : %d\n", "NMFreeQueue       : %d\n",
        "GCFreeQueue       : %d\n", "CmdPendList       : %d\n",
    };
    const std::string pad = ParseIndent(indent);
    std::string text;
    for (u32 i = 0; i < 11; i++) {
        AppendLine(text, pad, counters[i], static_cast<int>(ReadU16(data + 2 * i)));
    }
    struct Group {
        const char* format;
        u64 count;
    };
    const Group older_groups[] = {{"SoftFIFO[%2d]      : %d\n", ch}, {"HardFIFO[%2d]      : %d\n", ch}};
    const Group newer_groups[] = {{"WriteSoftFIFO[%2d]      : %d\n", ch * ce},
                                  {"ReadSoftFIFO[%2d]      : %d\n", ch},
                                  {"EraseSoftFIFO[%2d]      : %d\n", ch},
                                  {"HardFIFO[%2d]      : %d\n", ch}};
    const Group* groups = newer ? newer_groups : older_groups;
    const u32 group_num = newer ? 4 : 2;
    // pos advances 2 bytes per depth, through all the groups in order.
    size_t pos = 22;
    for (u32 g = 0; g < group_num; g++) {
        for (u64 i = 0; i < groups[g].count; i++) {
            AppendLine(text, pad, groups[g].format, static_cast<int>(i), static_cast<int>(ReadU16(data + pos)));
            pos += 2;
        }
    }
    out += text;
    return true;
}

// One u16 per (CE, channel), CE-major: CE c and channel h is entry c * ch + h. With 4 channels, CE
// 1 channel 2 is entry 6, at bytes 12 and 13.
bool ParseBlankBlockCount(std::string& out, const u8* data, u32 len, u32 indent, void*)
{
    if (data == nullptr || len < LenBlankBlockCount()) {
        return false;
    }
    const u32 ch = disk_geometry.channel;
    const u32 ce = disk_geometry.ce;
    // The product of two u32 fits in u64; doubling it might not.
    if (static_cast<u64>(ch) * ce > len / 2) {
        return false;
    }
    const std::string pad = ParseIndent(indent);
    std::string text;
    AppendLine(text, pad, "**** Total Channel = %d, Total CE = %d ****\n", static_cast<int>(ch), static_cast<int>(ce));
    // Without channels a CE row is empty: a huge CE word must not spin through them.
    for (u32 c = 0; ch != 0 && c < ce; c++) {
        for (u32 h = 0; h < ch; h++) {
            AppendLine(text, pad, "CE = %02d Chan = %02d : 0x%04x \n", static_cast<int>(c), static_cast<int>(h),
                       static_cast<u32>(ReadU16(data + 2 * (static_cast<size_t>(c) * ch + h))));
        }
    }
    out += text;
    return true;
}

// Each full 20-byte row prints with its index, time_h ahead of time_l to match the heading, and
// any trailing bytes are dropped. len 0 gives only the heading.
bool ParseBadPageRecords(std::string& out, const u8* data, u32 len, u32, void*)
{
    if (data == nullptr) {
        return false;
    }
    std::string text = "Page      BLN    Time(H)     Time(L)   status  ECC-bit\n";
    char buf[128];
    for (u32 i = 0; i < len / sizeof(BadPageRecordRow); i++) {
        BadPageRecordRow row;
        memcpy(&row, data + sizeof(BadPageRecordRow) * static_cast<size_t>(i), sizeof(row));
        snprintf(buf, sizeof(buf), "%4u  %8x  %8x    %8x      %2x      %2x\n", i, row.bln, row.time_h, row.time_l,
                 row.status, row.ecc_bit);
        text += buf;
    }
    out = text;
    return true;
}

u32 CountSetBits(u32 v)
{
    // Counts bits by adding neighbouring fields of growing width: bit pairs, then nibbles, bytes
    // and halves. 0xF0 becomes 0xA0, then 0x40, 0x04, 0x04, and finally 4.
    v = (v & 0x55555555u) + ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v & 0x0F0F0F0Fu) + ((v >> 4) & 0x0F0F0F0Fu);
    v = (v & 0x00FF00FFu) + ((v >> 8) & 0x00FF00FFu);
    return (v & 0x0000FFFFu) + (v >> 16);
}

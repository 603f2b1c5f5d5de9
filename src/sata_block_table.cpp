/*
 * Turns raw tables read from SATA drives into text: blank-block rings, per-(layer, channel) values
 * and block lists, the wear-level table, the bad-block table, the system block index with its
 * named system areas, and per-(layer, channel) wear statistics. The layout each function assumes
 * comes from the drive's model string and from the shared globals disk_structure, disk_status and
 * disk_variant_flag. PrintBadBlockTable also changes some of those globals, so it affects the
 * functions called after it. Each function returns false for null or refused input, and otherwise
 * prints only what the buffer holds. PrintWearLevelTable, PrintBadBlockTable and
 * PrintWearStatistics replace out; the other functions append to it.
 */
#include "sata_block_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "decode_util.h"
#include "disk_discovery.h"
#include "front_state.h"

namespace {

// ModelHas looks for these names as substrings of the drive's model string; the order of the
// checks in each function picks the layout.
const char kModelTN0032[] = "QUMA-K4410TN0032";
const char kModelTR0050[] = "QUMA-K4410TR0050";
const char kModelTR0100[] = "QUMA-K4410TR0100";
const char kModelTN0100[] = "QUMA-K4410TN0100";
const char kModelTN0200[] = "QUMA-K4410TN0200";

// Entries at or above this in an erase-count table are markers, not counts.
const u32 kMarkerBase = 0xFFFFFFE0u;
// Equal to kMarkerBase, so a bad mark (this plus bit 15 of the bad-table entry, 0 or 1) always
// counts as a marker and is left out of the statistics.
const u32 kBadMarker = 0xFFFFFFE0u;
// A system mark is this plus the entry's 3-bit kind, so at most kSystemMarker + 7, still at or
// above kMarkerBase.
const u32 kSystemMarker = 0xFFFFFFF0u;
// A u16 slot with this value holds no block; the printers skip it.
const u16 kEmptySlot = 0xFFFF;
// The low 13 bits of an entry give the block number; the flags sit above them (bit 15 in the bad
// table).
const u32 kBlockNumberMask = 0x1FFF;

// memcpy lets the value land at any byte offset in the buffer, in host byte order.
void WriteU32(u8* p, u32 v) { memcpy(p, &v, sizeof(v)); }

bool ModelHas(const DiskInfo* drive, const char* name) { return drive->model.find(name) != std::string::npos; }

// C x L of disk_structure times a per-(layer, channel) size, saturated.
u64 StructureSize(u64 per_unit) { return MulSat(MulSat(disk_structure.channel, disk_structure.layer), per_unit); }

// A layer holds 8 channel rows; a drive with fewer channels packs its C rows per
// layer (its table of C x L rows has no room for 8 rows per layer).
u64 RowsPerLayer(u64 channels) { return channels < 8 ? channels : 8; }

// The ring holds count entries from head when head and tail are slots of it.
bool RingMatchesCount(u32 head, u32 tail, u32 count)
{
    // Pointers outside the ring are refused before any slot is read.
    if (head >= kRingSlots || tail >= kRingSlots) {
        return false;
    }
    // Example: head 4 and tail 10 hold 6 entries, slots 4 to 9.
    if (head < tail) {
        return count == tail - head;
    }
    // Wrapped case: head 10 and tail 4 hold kRingSlots - 6 entries. head equal to tail is taken as
    // a full ring, so the count must be kRingSlots.
    return count == tail + kRingSlots - head;
}

}  // namespace

namespace {

// One row per named system area: its label, alike in all five tables, and its slot code in
// tables A to E.
struct SysTableRow {
    // Label printed in front of the slot's decoded location.
    const char* label;
    // Packed location of the area's slot, one code per table kind (SYS_TABLE_A to E), decoded in
    // PrintSystemBlockInfo.
    u16 code[SYS_TABLE_COUNT];
};

constexpr SysTableRow sys_table_rows[] = {
    {"QUMA_SYSTABLE_START_GLOBAL            : ", {0x000, 0x000, 0x000, 0x000, 0x000}},
    {"QUMA_SYSTABLE_END_GLOBAL              : ", {0x001, 0x001, 0x001, 0x001, 0x001}},
    {"QUMA_SYSTABLE_START1_MAP_LOG          : ", {0x002, 0x002, 0x002, 0x002, 0x002}},
    {"QUMA_SYSTABLE_END1_MAP_LOG            : ", {0x051, 0x051, 0x051, 0x051, 0x051}},
    {"QUMA_SYSTABLE_START2_MAP_LOG          : ", {0x052, 0x052, 0x052, 0x052, 0x052}},
    {"QUMA_SYSTABLE_END2_MAP_LOG            : ", {0x0A1, 0x0A1, 0x0A1, 0x0A1, 0x0A1}},
    {"QUMA_SYSTABLE_START_SMART_LOG         : ", {0x0A2, 0x0A2, 0x0A2, 0x0A2, 0x0A2}},
    {"QUMA_SYSTABLE_END_SMART_LOG           : ", {0x0A9, 0x0A9, 0x0A9, 0x0A9, 0x0A9}},
    {"QUMA_SYSTABLE_START_SMART             : ", {0x0AA, 0x0AA, 0x0AA, 0x0AA, 0x0AA}},
    {"QUMA_SYSTABLE_END_SMART               : ", {0x0AB, 0x0AB, 0x0AB, 0x0AB, 0x0AB}},
    {"QUMA_SYSTABLE_START_BLANK             : ", {0x0AC, 0x0AC, 0x0AC, 0x0AC, 0x0AC}},
    {"QUMA_SYSTABLE_END_BLANK               : ", {0x0BB, 0x0BB, 0x0BB, 0x0BB, 0x0BB}},
    {"QUMA_SYSTABLE_START_SMBLOCK           : ", {0x0BC, 0x0BC, 0x0BC, 0x0BC, 0x0BC}},
    {"QUMA_SYSTABLE_END_SMBLOCK             : ", {0x0DF, 0x0DF, 0x0DF, 0x0DF, 0x0DF}},
    {"QUMA_SYSTABLE_START1_WL               : ", {0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0}},
    {"QUMA_SYSTABLE_END1_WL                 : ", {0x0EF, 0x0EF, 0x0EF, 0x0EF, 0x0EF}},
    {"QUMA_SYSTABLE_START2_WL               : ", {0x0F0, 0x0F0, 0x0F0, 0x0F0, 0x0F0}},
    {"QUMA_SYSTABLE_END2_WL                 : ", {0x0FF, 0x0FF, 0x0FF, 0x0FF, 0x0FF}},
    {"QUMA_SYSTABLE_START_MAP               : ", {0x100, 0x100, 0x100, 0x100, 0x100}},
    {"QUMA_SYSTABLE_START_MAP2_64G          : ", {0x140, 0x1C8, 0x1C8, 0x1C8, 0x1C8}},
    {"QUMA_SYSTABLE_START_MAP2_128G         : ", {0x22C, 0x22C, 0x22C, 0x22C, 0x22C}},
    {"QUMA_SYSTABLE_START1_BLANK_ORDER_LOG  : ", {0x180, 0x290, 0x358, 0x358, 0x378}},
    {"QUMA_SYSTABLE_END1_BLANK_ORDER_LOG    : ", {0x18F, 0x2AF, 0x397, 0x377, 0x3B7}},
    {"QUMA_SYSTABLE_START2_BLANK_ORDER_LOG  : ", {0x190, 0x2B0, 0x398, 0x378, 0x3B8}},
    {"QUMA_SYSTABLE_END2_BLANK_ORDER_LOG    : ", {0x19F, 0x2CF, 0x3D7, 0x397, 0x3F7}},
    {"QUMA_SYSTABLE_START1_BLANK_ORDER_TABLE: ", {0x1A1, 0x2D0, 0x3D8, 0x398, 0x3F8}},
    {"QUMA_SYSTABLE_END1_BLANK_ORDER_TABLE  : ", {0x1C0, 0x30F, 0x457, 0x3D7, 0x477}},
    {"QUMA_SYSTABLE_START2_BLANK_ORDER_TABLE: ", {0x1C1, 0x310, 0x458, 0x3D8, 0x478}},
    {"QUMA_SYSTABLE_END2_BLANK_ORDER_TABLE  : ", {0x1E0, 0x34F, 0x4D7, 0x417, 0x4F7}},
    {"QUMA_SYSTABLE_BLANK_ORDER_TABLE_BLOCKS: ", {0x008, 0x008, 0x008, 0x008, 0x008}},
    {"QUMA_TABLEMEMPAGES_BLANK_ORDER_TABLE  : ", {0x020, 0x040, 0x040, 0x040, 0x020}},
    {"QUMA_SYSTABLE_START1_SHADOW           : ", {0x358, 0x358, 0x358, 0x358, 0x358}},
    {"QUMA_SYSTABLE_END1_SHADOW             : ", {0x367, 0x367, 0x367, 0x367, 0x367}},
    {"QUMA_SYSTABLE_START2_SHADOW           : ", {0x368, 0x368, 0x368, 0x368, 0x368}},
    {"QUMA_SYSTABLE_END2_SHADOW             : ", {0x377, 0x377, 0x377, 0x377, 0x377}},
    {"QUMA_SYSTABLE_START_PENDBUF           : ", {0x3EE, 0xFEE, 0xFEE, 0xFEE, 0xFEE}},
    {"QUMA_SYSTABLE_END_PENDBUF             : ", {0x3EF, 0xFEF, 0xFEF, 0xFEF, 0xFEF}},
    {"QUMA_SYSTABLE_START_LOGBUF            : ", {0x3F0, 0xFF0, 0xFF0, 0xFF0, 0xFF0}},
    {"QUMA_SYSTABLE_END_LOGBUF              : ", {0x3FF, 0xFFF, 0xFFF, 0xFFF, 0xFFF}},
};
// Keeps the row list and the per-table slot arrays the same length, so the transposition below
// fills every slot.
static_assert(std::size(sys_table_rows) == kSysTableSlotCount, "one row per slot of a system table");

// Transposes the rows into one array of slots per table kind, at compile time, so each kind pairs
// the same labels with its own codes.
constexpr SysTableSlotTables SysTableSlotsOfRows()
{
    SysTableSlotTables tables{};
    for (u32 t = 0; t < SYS_TABLE_COUNT; t++) {
        for (u32 r = 0; r < kSysTableSlotCount; r++) {
            tables[t][r] = SysTableSlot{sys_table_rows[r].code[t], sys_table_rows[r].label};
        }
    }
    return tables;
}

}  // namespace

// constexpr, so the tables exist before any code runs and need no initialisation order.
constexpr SysTableSlotTables sys_table_slots = SysTableSlotsOfRows();

// Expects C x L rows of kRingRowBytes in ring (8 layers when ring_len covers twice that, else 4)
// and u16 head, tail and count entries indexed layer * C + channel.
bool PrintBlankBlockRings(std::string& out, const u8* ring, u32 ring_len, const u8* heads, u32 heads_len,
                          const u8* tails, u32 tails_len, const u8* counts, u32 counts_len, u32 indent)
{
    // Saturated, so a huge geometry refuses the call instead of wrapping to a small size.
    const u64 full = StructureSize(kRingRowBytes);
    if (ring == nullptr || heads == nullptr || tails == nullptr || counts == nullptr || ring_len < full ||
        heads_len < 512 || tails_len < 512 || counts_len < 512) {
        return false;
    }
    const std::string pad = ParseIndent(indent);
    const u64 channels = disk_structure.channel;
    const u64 layers = ring_len >= MulSat(full, 2) ? 8 : 4;
    // The pointer tables are dense (layer * channels + ch), but ring rows are spaced by
    // RowsPerLayer, so the two indexes differ when C is 8 or more.
    const u64 stride = RowsPerLayer(channels);
    // Each pointer table holds len / 2 u16 entries; the shortest table bounds all three.
    const u64 pointer_entries = std::min(heads_len, std::min(tails_len, counts_len)) / 2;
    const u64 ring_rows = ring_len / kRingRowBytes;
    std::string text;
    for (u64 layer = 0; layer < layers; layer++) {
        // Rings whose pointers or slots lie beyond the tables are not shown.
        for (u64 ch = 0; ch < channels; ch++) {
            const u64 idx = layer * channels + ch;
            const u64 row = layer * stride + ch;
            if (idx >= pointer_entries || row >= ring_rows) {
                // Only this layer's channels end here; later layers give larger indexes, so they
                // stop at once too.
                break;
            }
            const u32 head = ReadU16(heads + 2 * idx);
            const u32 tail = ReadU16(tails + 2 * idx);
            const u32 count = ReadU16(counts + 2 * idx);
            AppendLine(text, pad, "\nlayer=%u  ch=%u  head=%4u  tail=%4u  count=%4u\n", static_cast<u32>(layer),
                       static_cast<u32>(ch), head, tail, count);
            // A ring whose pointers disagree with its count ends the whole listing. The text so
            // far is still appended, and the call returns true.
            if (!RingMatchesCount(head, tail, count)) {
                AppendLine(text, pad, "    Oops! head-tail != count=%u\n", count);
                out += text;
                return true;
            }
            const u8* slots = ring + row * kRingRowBytes;
            for (u32 i = 0; i < count; i++) {
                // Wraps past the last slot back to slot 0.
                const u32 slot = (head + i) % kRingSlots;
                AppendLine(text, pad, "    block=%4u\n", ReadU16(slots + 2 * slot));
            }
        }
    }
    out += text;
    return true;
}

// Prints one u16 per (layer, channel): 4 layers of disk_structure.channel by default, 8 layers for
// kModelTR0100, 4 channels with die numbering for kModelTN0032.
bool PrintLayerChanValues(std::string& out, const u8* data, u32 len, u32 indent, const DiskInfo* drive)
{
    if (data == nullptr || drive == nullptr || len < 512) {
        return false;
    }
    u64 layers = 4;
    u64 channels = disk_structure.channel;
    bool die_form = false;
    if (ModelHas(drive, kModelTR0100)) {
        layers = 8;
    } else if (ModelHas(drive, kModelTN0032)) {
        channels = 4;
        die_form = true;
    }
    const std::string pad = ParseIndent(indent);
    const u64 entries = len / 2;
    for (u64 layer = 0; layer < layers; layer++) {
        for (u64 ch = 0; ch < channels; ch++) {
            const u64 idx = layer * channels + ch;
            // Indexes grow with layer and channel, so the first one past the data ends the
            // listing.
            if (idx >= entries) {
                return true;  // the rest lies beyond the list
            }
            const u32 value = ReadU16(data + 2 * idx);
            if (die_form) {
                // Here the loop's layer splits in two: bit 0 is printed as layer and bit 1 as die.
                // Example: loop layer 3 gives layer=1 die=1.
                AppendLine(out, pad, "layer=%u die=%u ch=%u  value=%4u\n", static_cast<u32>(layer & 1),
                           static_cast<u32>(layer >> 1 & 1), static_cast<u32>(ch), value);
            } else {
                AppendLine(out, pad, "layer=%u  ch=%u  value=%4u\n", static_cast<u32>(layer), static_cast<u32>(ch),
                           value);
            }
        }
    }
    return true;
}

// Each (layer, channel) row holds kRingSlots u16 block numbers, at row layer * stride + ch. Only
// slots that are not empty are printed.
bool PrintLayerChanBlocks(std::string& out, const u8* data, u32 len, u32 indent, const DiskInfo* drive)
{
    if (data == nullptr || drive == nullptr) {
        return false;
    }
    const u64 full = StructureSize(kRingRowBytes);
    u64 layers = 4;
    u64 channels = disk_structure.channel;
    if (ModelHas(drive, kModelTR0100)) {
        layers = 8;
    } else if (ModelHas(drive, kModelTN0032)) {
        // This model is taken only when the table is exactly C x L rows; any other length is
        // refused.
        if (len != full) {
            return false;
        }
        layers = 2;
        channels = 4;
    } else if (len == full / 2) {
        layers = 2;
    } else if (ModelHas(drive, kModelTN0200)) {
        layers = disk_structure.layer / 2;
    }
    // Without channels the stride is 0, so there is nothing to walk; this returns true with
    // nothing added.
    if (channels == 0) {
        return true;
    }
    const std::string pad = ParseIndent(indent);
    const u64 stride = RowsPerLayer(channels);
    const u64 entries = len / 2;
    std::string text;
    // The loop stops at the first layer whose first row starts past the data.
    for (u64 layer = 0; layer < layers && layer * stride * kRingSlots < entries; layer++) {
        for (u64 ch = 0; ch < channels; ch++) {
            const u64 first = (layer * stride + ch) * kRingSlots;
            if (first >= entries) {
                break;
            }
            // A row cut by the end of the list shows the slots it still holds.
            const u64 slots = std::min<u64>(kRingSlots, entries - first);
            for (u64 s = 0; s < slots; s++) {
                const u16 block = ReadU16(data + 2 * (first + s));
                if (block != kEmptySlot) {
                    AppendLine(text, pad, "layer=%2u  ch=%u  block=%4u\n", static_cast<u32>(layer),
                               static_cast<u32>(ch), block);
                }
            }
        }
    }
    out += text;
    return true;
}

// Lists the u32 erase counts one per line, with a heading each time a new row of kWearRowEntries
// entries starts.
bool PrintWearLevelTable(std::string& out, const u8* data, u32 len, u32 indent, const DiskInfo* drive)
{
    const u64 e = StructureSize(kWearRowEntries);
    if (data == nullptr || drive == nullptr || len < e) {
        return false;
    }
    // Tables of at least 8E bytes list 2E entries, others E. The small model lists E / 4, and
    // flag_8gb 2 caps the list at half a row.
    u64 listed = len >= 8 * e ? 2 * e : e;
    const bool small_model = ModelHas(drive, kModelTN0032);
    if (small_model) {
        listed = e / 4;
    }
    if (disk_status.flag_8gb == 2) {
        listed = std::min<u64>(listed, kWearRowEntries / 2);
    }
    // The refusal only asks for E bytes of the 4E a full table takes.
    listed = std::min<u64>(listed, len / 4);
    const std::string pad = ParseIndent(indent < 10 ? indent : 10);
    std::string text;
    for (u64 p = 0; p < listed; p++) {
        if (p % kWearRowEntries == 0) {
            // The layer and channel come from bits of the entry number: bit 15 and bits 13-14 on
            // the small model, bits 16-18 and 13-15 on the others.
            const u32 layer = small_model ? static_cast<u32>(p >> 15 & 1) : static_cast<u32>(p >> 16 & 7);
            const u32 ch = small_model ? static_cast<u32>(p >> 13 & 3) : static_cast<u32>(p >> 13 & 7);
            text += "\n\n";
            AppendLine(text, pad, "**** layer=%-2u  ch=%-2u ****\n", layer, ch);
        }
        AppendLine(text, pad, "    %4u  %10u\n", static_cast<u32>(p % kWearRowEntries), ReadU32(data + 4 * p));
    }
    // Replaces out, so any earlier text in it is lost.
    out = text;
    return true;
}

// Only the three known table lengths are accepted. The paired length is read in two passes, the
// second starting kBadTableLenSmall bytes in.
bool PrintBadBlockTable(std::string& out, const u8* data, u32 len, u32 indent, const DiskInfo* drive)
{
    if (data == nullptr || drive == nullptr ||
        (len != kBadTableLenSmall && len != kBadTableLenPaired && len != kBadTableLenLarge)) {
        return false;
    }
    const u64 layers = disk_structure.layer;
    const u32 passes = len == kBadTableLenPaired ? 2 : 1;
    // These flags make the table's odd rows (1, 3, 5, ...) the ones read, one per layer.
    const bool odd_rows = ModelHas(drive, kModelTN0032) || disk_variant_flag == 1 || disk_variant_flag == 2 ||
                          disk_status.flag_8gb == 1 || disk_status.flag_8gb == 2;
    // Changes shared state: the variant flag is cleared for every later caller, and flag_8gb 4
    // sets the global geometry to 8 channels and 4 layers.
    disk_variant_flag = 0;
    if (disk_status.flag_8gb == 4) {
        disk_structure.channel = 8;
        disk_structure.layer = 4;
    }
    // Read after the override, while layers was read before it, so with flag_8gb 4 the channel
    // count is 8 but the layer count is the old one.
    const u64 channels = disk_structure.channel;
    const std::string pad = ParseIndent(indent);
    std::string text;
    for (u32 pass = 0; pass < passes; pass++) {
        // The second pass reads the upper half; each pass reads up to the table's end.
        const u8* table = data + pass * kBadTableLenSmall;
        const u64 entries = (len - pass * kBadTableLenSmall) / 2;
        for (u64 j = 0; j < layers; j++) {
            const u64 row = odd_rows ? 2 * j + 1 : j;
            if (row * kBadLayerEntries >= entries) {
                break;
            }
            for (u64 ch = 0; ch < channels; ch++) {
                // Within a row, each channel owns kBadChannelSlots consecutive u16 slots.
                const u64 first = row * kBadLayerEntries + ch * kBadChannelSlots;
                if (first >= entries) {
                    break;
                }
                const u64 slots = std::min<u64>(kBadChannelSlots, entries - first);
                for (u64 s = 0; s < slots; s++) {
                    const u16 entry = ReadU16(table + 2 * (first + s));
                    if (entry != kEmptySlot) {
                        // The printed layer is the table row, so with odd rows layer 0 appears as
                        // 1. Bit 15 of the entry tells a newly found block from an original one.
                        AppendLine(text, pad, "layer=%u  ch=%u  block=%-4u  type=%s\n", static_cast<u32>(row),
                                   static_cast<u32>(ch), entry & kBlockNumberMask,
                                   (entry & 0x8000) != 0 ? "New    " : "Origin ");
                    }
                }
            }
        }
    }
    out = text;
    return true;
}

// Picks one of the five slot tables by model and decodes each named area's slot into a position in
// the index. It then lists every index entry with a count per kind.
bool PrintSystemBlockInfo(std::string& out, const u8* data, u32 len, u32 indent, const DiskInfo* drive)
{
    if (data == nullptr || drive == nullptr || len != kSysIndexTableLen) {
        return false;
    }
    u32 kind;
    u32 layers = 4;
    u32 channels = 8;
    if (ModelHas(drive, kModelTN0032)) {
        kind = SYS_TABLE_A;
        layers = 2;
        channels = 4;
    } else if (ModelHas(drive, kModelTR0050)) {
        // TR0050 uses table D when flag_8gb is 2 or the variant flag is 2, otherwise table B.
        kind = disk_status.flag_8gb == 2 || disk_variant_flag == 2 ? SYS_TABLE_D : SYS_TABLE_B;
    } else if (ModelHas(drive, kModelTR0100)) {
        kind = SYS_TABLE_C;
    } else if (ModelHas(drive, kModelTN0100)) {
        kind = SYS_TABLE_D;
    } else if (ModelHas(drive, kModelTN0200)) {
        kind = SYS_TABLE_E;
    } else {
        return false;
    }
    const std::string pad = ParseIndent(indent);
    std::string text = pad + "System Block Info:\n";
    for (const SysTableSlot& slot : sys_table_slots[kind]) {
        u32 ch, layer, index;
        // Example (not table A): code 0x1C8 gives ch 0, layer 1 and index 14, so pos = 8 *
        // kSysIndexEntries + 14.
        if (kind == SYS_TABLE_A) {
            ch = slot.code & 3;
            layer = slot.code >> 2 & 1;
            index = slot.code >> 3 & 0x7FF;
        } else {
            ch = slot.code & 7;
            layer = slot.code >> 3 & 3;
            index = slot.code >> 5 & 0x7FF;
        }
        const u32 pos = (layer * channels + ch) * kSysIndexEntries + index;
        ZV_CHECK(pos < kSysIndexTableLen / 4);
        // Each u32 entry holds a layer in bits 16-23, the block in its low 13 bits and a kind in
        // bits 24-31. The printed channel is the slot's own, not a field of the entry.
        const u32 entry = ReadU32(data + 4 * pos);
        text += pad + slot.label;
        AppendLine(text, "", "layer=%u  ch=%u  block=%-8u\n", entry >> 16 & 0xFF, ch, entry & kBlockNumberMask);
    }
    text += "\n" + pad + "All Block Info:\n";
    static const char* const kKindText[] = {"type=blank\n", "type=sys  \n", "type=erase\n", "type=prog \n"};
    u32 kind_count[4] = {0, 0, 0, 0};
    // The rows are gathered apart from text so the kind counts, known only after the walk, are
    // printed before them.
    std::string rows;
    for (u32 layer = 0; layer < layers; layer++) {
        for (u32 ch = 0; ch < channels; ch++) {
            for (u32 index = 0; index < kSysIndexEntries; index++) {
                const u32 entry = ReadU32(data + 4 * ((layer * channels + ch) * kSysIndexEntries + index));
                const u32 entry_kind = entry >> 24;
                AppendLine(rows, pad, "layer=%u  ch=%u  block=%-8u", entry >> 16 & 0xFF, ch, entry & kBlockNumberMask);
                // Kinds 0 to 3 have names and counts; any larger value is shown as an error and
                // counted nowhere.
                if (entry_kind < 4) {
                    rows += kKindText[entry_kind];
                    kind_count[entry_kind]++;
                } else {
                    rows += "type=Error\n";
                }
            }
        }
    }
    AppendLine(text, pad,
               "blank block count=%u  system block count=%u  erase fail block count=%u  prog fail block count=%u\n",
               kind_count[0], kind_count[1], kind_count[2], kind_count[3]);
    out += text;
    out += rows;
    return true;
}

namespace {

struct CellStats {
    u32 count = 0;
    u32 max = 0;
    u32 min = 0;
    u64 sum = 0;
};

// Sum of squared deviations, sum(x^2) - sum^2 / n with integer division, kept
// free of 64-bit overflow: with q = sum / n and r = sum % n it equals
// sum((x - q)^2) - r^2 / n. Saturates where the value exceeds 64 bits.
u64 DevSq(const u32* values, u64 n_values, const CellStats& s)
{
    // Needs s.count > 0 and values holding exactly the counted numbers. Example: 1, 2, 4 give q 2
    // and r 1; acc is 1 + 0 + 4 = 5 and 1 / 3 = 0, so the result is 5, the same as 21 - 49 / 3.
    const u64 q = s.sum / s.count;
    const u64 r = s.sum % s.count;
    u64 acc = 0;
    for (u64 i = 0; i < n_values; i++) {
        const u64 d = values[i] > q ? values[i] - q : q - values[i];
        const u64 sq = d * d;  // d < 2^32
        if (acc > UINT64_MAX - sq) {
            return UINT64_MAX;
        }
        acc += sq;
    }
    return acc - r * r / s.count;
}

}  // namespace

// Writes markers into erase_counts itself, so the caller's buffer comes back changed. System
// blocks are marked first and bad blocks second, so a bad mark overwrites a system mark in the
// same cell. Marked cells and block 0 are left out of each cell's statistics and printed as -1 in
// the matrix.
bool PrintWearStatistics(std::string& out, u8* erase_counts, u32 erase_len, const u8* bad, u32 bad_len,
                         const u8* system_index, u32 system_len, bool use_system)
{
    if (erase_counts == nullptr || bad == nullptr || system_index == nullptr) {
        return false;
    }
    const u64 full = StructureSize(32768);
    u64 channels = 8;
    u64 blocks = kWearRowEntries;
    // The bad table's length chooses between 4 and 8 layers, unless one of the erase-table lengths
    // below fixes the geometry.
    u64 layers = bad_len == StructureSize(2048) ? 4 : 8;
    bool odd_rows = false;
    // A quarter-size erase table means 2 layers and 4 channels, and the bad table's odd rows are
    // read.
    if (erase_len == full / 4) {
        layers = 2;
        channels = 4;
        odd_rows = true;
    }
    if (erase_len == full / 2) {
        layers = 4;
        channels = 8;
        blocks = 4096;
        odd_rows = false;
    }
    const u64 erase_entries = erase_len / 4;
    // The cell of (layer, channel, block), or erase_entries when it lies beyond the table.
    auto cell = [&](u64 layer, u64 ch, u64 block) -> u64 {
        // Clamped, so a position past the table becomes erase_entries, which every caller treats
        // as no cell.
        const u64 pos = (layer * channels + ch) * blocks + block;
        return pos < erase_entries ? pos : erase_entries;
    };

    if (use_system) {
        const u64 system_entries = system_len / 4;
        for (u64 layer = 0; layer < layers; layer++) {
            for (u64 ch = 0; ch < channels; ch++) {
                for (u64 index = 0; index < kSysIndexEntries; index++) {
                    const u64 at = (layer * channels + ch) * kSysIndexEntries + index;
                    if (at >= system_entries) {
                        continue;
                    }
                    const u32 entry = ReadU32(system_index + 4 * at);
                    // The marked cell takes its layer from the entry but its channel from where
                    // the entry sits in the index.
                    const u64 block_layer = entry >> 16 & 0xFF;
                    const u64 block = entry & kBlockNumberMask;
                    // An entry naming no cell of the matrix marks nothing.
                    if (block_layer >= layers || block >= blocks) {
                        continue;
                    }
                    const u64 pos = cell(block_layer, ch, block);
                    if (pos < erase_entries) {
                        WriteU32(erase_counts + 4 * pos, kSystemMarker + (entry >> 24 & 7));
                    }
                }
            }
        }
    }

    const u64 bad_entries = bad_len / 2;
    // Bad rows give no more channels than the matrix has, nor more than the drive reports.
    const u64 bad_channels = std::min<u64>(disk_structure.channel, channels);
    for (u64 j = 0; j < layers; j++) {
        const u64 row = odd_rows ? 2 * j + 1 : j;
        for (u64 ch = 0; ch < bad_channels; ch++) {
            for (u64 s = 0; s < kBadChannelSlots; s++) {
                const u64 at = row * kBadLayerEntries + ch * kBadChannelSlots + s;
                if (at >= bad_entries) {
                    break;
                }
                const u16 entry = ReadU16(bad + 2 * at);
                const u64 block = entry & kBlockNumberMask;
                if (entry == kEmptySlot || block >= blocks) {
                    continue;
                }
                const u64 pos = cell(j, ch, block);
                if (pos < erase_entries) {
                    // Bit 15 of the entry is added, so a bad mark is kBadMarker or kBadMarker + 1.
                    WriteU32(erase_counts + 4 * pos, kBadMarker + (entry >> 15));
                }
            }
        }
    }

    // A value of a cell, or a marker for block 0 and for cells beyond the table.
    auto value = [&](u64 layer, u64 ch, u64 block) -> u32 {
        const u64 pos = cell(layer, ch, block);
        if (block == 0 || pos >= erase_entries) {
            // Block 0 is always treated as a marker, so it never enters the statistics and always
            // prints as -1.
            return kMarkerBase;
        }
        return ReadU32(erase_counts + 4 * pos);
    };

    std::string text = "layer, ch, blk_cnt, max, min, average, devsq\n";
    std::string heading;
    std::vector<u32> counted;
    // Reused for every cell and reserved once, so the walk does not reallocate.
    counted.reserve(blocks);
    for (u64 layer = 0; layer < layers; layer++) {
        for (u64 ch = 0; ch < channels; ch++) {
            CellStats s;
            counted.clear();
            for (u64 block = 1; block < blocks; block++) {
                const u32 v = value(layer, ch, block);
                if (v >= kMarkerBase) {
                    continue;
                }
                if (s.count == 0 || v > s.max) {
                    s.max = v;
                }
                if (s.count == 0 || v < s.min) {
                    s.min = v;
                }
                s.count++;
                s.sum += v;
                counted.push_back(v);
            }
            if (s.count == 0) {
                // Nothing counted: no mean and no deviation to report.
                AppendLine(text, "", "%u, %u, 0, 0, 0, 0, 0\n", static_cast<u32>(layer), static_cast<u32>(ch));
            } else {
                // The average is the integer quotient of the sum. DevSq reads the values gathered
                // in counted for this cell.
                AppendLine(text, "", "%u, %u, %u, %u, %u, %u, %llu\n", static_cast<u32>(layer), static_cast<u32>(ch),
                           s.count, s.max, s.min, static_cast<u32>(s.sum / s.count),
                           static_cast<unsigned long long>(DevSq(counted.data(), counted.size(), s)));
            }
            // Built in the same order as the matrix columns below (layer-major, then channel), so
            // each heading sits above its column.
            AppendLine(heading, "", "layer%02u_ch%02u,", static_cast<u32>(layer), static_cast<u32>(ch));
        }
    }
    text += "\n\n";
    text += heading;
    text += "\n";
    // One line per block, block 0 included, with one column per (layer, channel).
    for (u64 block = 0; block < blocks; block++) {
        for (u64 layer = 0; layer < layers; layer++) {
            for (u64 ch = 0; ch < channels; ch++) {
                const u32 v = value(layer, ch, block);
                if (v >= kMarkerBase) {
                    text += "        -1,";
                } else {
                    AppendLine(text, "", "%-10u,", v);
                }
            }
        }
        text += "\n";
    }
    out = text;
    return true;
}

/*
 * Turns raw SMART pages into indented text tables for SATA and SAS drives. For SATA,
 * LoadAtaSmartAttr pulls the occupied slots out of a 1024-byte buffer that holds the data page and
 * the thresholds page, and PrintAtaSmartTable formats them. For SAS, the Parse callbacks strip the
 * 4-byte log header, load fixed-size entries up to the first entry with id 0, and print them.
 * Every printed name comes from vec_smart_attr_name, indexed by a family chosen from the drive's
 * smart_ver; the SAS pages look one family lower.
 */
#include "smart_decoder.h"

#include <cstdio>
#include <iterator>

#include "decode_util.h"

// AttrName reads this with plain operator[]. Before any Print function runs, it must already hold
// a row for every family value the two selectors below can return, each row with 256 names.
std::vector<std::vector<std::string>> vec_smart_attr_name;

namespace {

// In each table an id appears at most once, in ascending order. Rows given no third value keep the
// default width of 28.
const SmartNameRow k4410_names[] = {
    {0x05, "Reallocated Sector Count"},
    {0x09, "Power-On Houres"},
    {0x0C, "Device Power Cycle Count"},
    {0x0D, "Soft Read Rate"},
    {0xB1, "Wear Leveling Count"},
    {0xC2, "Disk Temperature"},
    {0xC3, "Recovered ECC Error Count"},
    {0xC5, "Current Pending Sector"},
    {0xC6, "Offline Uncorrectable"},
    {0xC7, "CRC Error Count"},
    {0xD2, "Disk Page Size"},
    {0xE5, "Reserved Block"},
    {0xE8, "Defect Block"},
    {0xE9, "Total Erase Count"},
    {0xEA, "Block Erase Fail Count"},
    {0xEB, "Block Program Fail Count"},
    {0xEC, "New Bad Block Count"},
    {0xED, "Command Timeout Count"},
    {0xEE, "ECC Error Count"},
    {0xF1, "Map-Table Rebuild Count"},
    {0xF2, "Capacitor Status"},
    {0xF3, "Former Power Cycle CRC Error"},
    {0xF4, "Total CRC Count"},
    {0xF5, "Reset Count"},
    {0xF6, "End to End Error"},
    {0xF7, "Highest Temperature"},
    {0xF9, "Soft Reset Count"},
    {0xFB, "Disk Life Expend"},
};

// Shared by the G2T7 and K6410 families.
const SmartNameRow g2t7_k6410_names[] = {
    {0x01, "Raw Read Error Rate"},
    {0x02, "Raw Write Error Rate"},
    {0x03, "Soft Read Error Rate"},
    {0x04, "Block Erase Fail Rate"},
    {0x09, "Power-On Minutes", 29},
    {0x0C, "Device Power Cycle Count"},
    {0x0D, "Soft Read Count"},
    {0xC2, "Disk Temperature"},
    {0xC4, "Reallocation count"},
    {0xC7, "CRC Error Count(P0)"},
    {0xC8, "CRC Error Count(P1)"},
    {0xD2, "Page Size", 22},
    {0xE1, "Rebuild Flag"},
    {0xE8, "Defect Block"},
    {0xE9, "Total Erase Count"},
    {0xEA, "Block Erase Fail Count"},
    {0xEB, "Block Program Fail Count"},
    {0xEC, "New Bad Block Count"},
    {0xEE, "UNC Error Count"},
    {0xF1, "Map-Table Rebuild Count"},
    {0xF2, "Capacitor Status"},
    {0xF3, "Former Pow_Cyc CRC Error(P0)"},
    {0xF4, "Former Pow_Cyc CRC Error(P1)"},
    {0xF5, "Hard Reset Count(P0)"},
    {0xF6, "Hard Reset Count(P1)"},
    {0xF7, "Highest Temperature"},
    {0xF8, "8b/10b Error Count(P0)"},
    {0xF9, "8b/10b Error Count(P1)"},
    {0xFA, "Current_Pending_Sector"},
    {0xFB, "Disk Life Expend"},
};

// Drives of no known family get the common names.
const SmartNameRow generic_names[] = {
    {0x01, "Raw read error rate"},
    {0x02, "Throughput performance"},
    {0x03, "Spinup time"},
    {0x04, "Start/Stop count"},
    {0x05, "Reallocated sector count"},
    {0x06, "Read channel margin"},
    {0x07, "Seek error rate"},
    {0x08, "Seek timer performance"},
    {0x09, "Power-on hours count"},
    {0x0A, "Spinup retry count"},
    {0x0B, "Calibration retry count"},
    {0x0C, "Power cycle count"},
    {0x0D, "Soft read error rate"},
    {0xBB, "vendor-specific"},
    {0xBD, "vendor-specific"},
    {0xBE, "vendor-specific"},
    {0xBF, "G-sense error rate"},
    {0xC0, "Power-off retract count"},
    {0xC1, "Load/Unload cycle count"},
    {0xC2, "HDA temperature"},
    {0xC3, "Hardware ECC recovered"},
    {0xC4, "Reallocation count"},
    {0xC5, "Current pending sector count"},
    {0xC6, "Offline uncorrectable count"},
    {0xC7, "UDMA CRC error rate"},
    {0xC8, "Write error rate"},
    {0xC9, "Soft read error rate"},
    {0xCA, "Data Address Mark errors"},
    {0xCB, "Run out cancel"},
    {0xCC, "Soft ECC correction"},
    {0xCD, "Thermal asperity rate"},
    {0xCE, "Flying height"},
    {0xCF, "Spin high current"},
    {0xD0, "Spin buzz"},
    {0xD1, "Offline seek performance"},
    {0xDC, "Disk shift"},
    {0xDD, "G-sense error rate"},
    {0xDE, "Load/Unload retry count"},
    {0xE0, "Load frication"},
    {0xE1, "Load/Unload cycle count"},
    {0xE2, "Load-in time"},
    {0xE3, "Torque amplification count"},
    {0xE4, "Power-off retract count"},
    {0xE6, "GMR head amplitude"},
    {0xE7, "Temperature"},
    {0xF0, "Head flying hours"},
    {0xFA, "Read error retry rate"},
};

// A family value that no table covers falls back to the generic names rather
// than indexing past the tables.
u32 AtaNameTable(const DiskInfo* disk)
{
    // A null disk also gets the generic names. A value in range is returned unchanged and used
    // directly as the row of vec_smart_attr_name, so a drive at VER_K6410 is named from row
    // VER_K6410.
    if (disk == nullptr || disk->smart_ver > VER_UNKNOWN) {
        return VER_UNKNOWN;
    }
    return disk->smart_ver;
}

// The SAS pages are named one family below the drive's own; a family with none
// below it, and any value out of range, gets the K6410 names.
u32 ScsiNameTable(const DiskInfo* disk)
{
    // Unlike the SATA side, a null disk here gets the K6410 names rather than the generic ones. A
    // drive at VER_UNKNOWN is named from row VER_UNKNOWN - 1.
    if (disk == nullptr || disk->smart_ver < VER_K4410 || disk->smart_ver > VER_UNKNOWN) {
        return VER_K6410;
    }
    return disk->smart_ver - 1;
}

// The reference points into the global vector. A u8 id reaches only columns 0 to 255, which is the
// width each row is stated to have.
const std::string& AttrName(u32 table, u8 id) { return vec_smart_attr_name[table][id]; }

} // namespace

// G2T7 and K6410 share their names; P37RV drives have no table of their own.
const SmartNameTable smart_name_tables[] = {
    {VER_K4410, k4410_names, std::size(k4410_names)},
    {VER_G2T7, g2t7_k6410_names, std::size(g2t7_k6410_names)},
    {VER_K6410, g2t7_k6410_names, std::size(g2t7_k6410_names)},
    {VER_UNKNOWN, generic_names, std::size(generic_names)},
};
const size_t kSmartNameTables = std::size(smart_name_tables);

// Needs exactly kAtaSmartValueThresLen bytes: the data page at 0 and the thresholds page at 512.
// Appends to attrs without clearing it; on null data or a wrong length it returns false and leaves
// attrs as it was.
bool LoadAtaSmartAttr(std::vector<AtaSmartAttr>& attrs, const u8* data, u32 len)
{
    if (data == nullptr || len != kAtaSmartValueThresLen) {
        return false;
    }
    // Slots are 12 bytes each, starting at byte 2 of the page: id, two flag bytes, current, worst,
    // then seven raw bytes. The 30 slots end at byte 362, inside the first 512.
    for (u32 i = 0; i < kAtaSmartSlots; i++) {
        const u8* slot = data + 2 + 12 * i;
        // An empty slot is skipped but the scan goes on, so a gap does not hide later attributes.
        // The SAS loaders stop at their first id 0 instead.
        if (slot[0] == 0) {
            continue;
        }
        AtaSmartAttr a;
        a.id = slot[0];
        a.flags = ReadU16(slot + 1);
        a.cur = slot[3];
        a.worst = slot[4];
        // The thresholds page mirrors the slot layout and keeps the threshold in each slot's
        // second byte. Slot 1 sits at bytes 14 to 25 of the data page, so its threshold is at 512
        // + 3 + 12 = 527.
        a.thresh = data[512 + 3 + 12 * i];
        a.raw = ReadLeBytes(slot + 5, 7);
        attrs.push_back(a);
    }
    return true;
}

// Walks whole 12-byte entries while at least one more fits. With len 30 it reads the entries at 0
// and 12, then stops at offset 24 with 6 bytes left, dropping the partial entry. Because off never
// passes len, len - off cannot wrap. A len of 0 reads nothing and still returns true.
bool LoadScsiSmartValue(std::vector<ScsiSmartValue>& values, const u8* entries, u32 len)
{
    if (entries == nullptr) {
        return false;
    }
    for (u32 off = 0; len - off >= sizeof(ScsiSmartValue); off += sizeof(ScsiSmartValue)) {
        const u8* e = entries + off;
        // An id of 0 ends the list, even if more entries follow it.
        if (e[0] == 0) {
            break;
        }
        ScsiSmartValue v;
        v.id = e[0];
        v.reserved[0] = e[1];
        v.reserved[1] = e[2];
        v.reserved[2] = e[3];
        v.raw = ReadBe64(e + 4);
        values.push_back(v);
    }
    return true;
}

// Uses the same walk as the value loader, over 8-byte entries: with len 20 it reads the entries at
// 0 and 8 and leaves the last 4 bytes unread.
bool LoadScsiSmartThreshold(std::vector<ScsiSmartThreshold>& thresholds, const u8* entries, u32 len)
{
    if (entries == nullptr) {
        return false;
    }
    for (u32 off = 0; len - off >= sizeof(ScsiSmartThreshold); off += sizeof(ScsiSmartThreshold)) {
        const u8* e = entries + off;
        if (e[0] == 0) {
            break;
        }
        ScsiSmartThreshold t;
        t.id = e[0];
        t.flag = e[1];
        t.cur = e[2];
        t.max = e[3];
        t.min = e[4];
        t.thresh = e[5];
        t.reserved[0] = e[6];
        t.reserved[1] = e[7];
        thresholds.push_back(t);
    }
    return true;
}

// Replaces out with the header line followed by one line per attribute, each starting with the
// indent. An empty attrs yields the header alone. Always returns true.
bool PrintAtaSmartTable(std::string& out, const std::vector<AtaSmartAttr>& attrs, u32 indent, const DiskInfo* disk)
{
    const std::string ind = ParseIndent(indent);
    const u32 table = AtaNameTable(disk);
    out = ind;
    out += "( ID )Attribute Name                  Cur   Worst  Thres     Flag    Type    Updated          Raw\n";
    for (const AtaSmartAttr& a : attrs) {
        char raw[32] = {};
        char row[1024] = {};
        snprintf(raw, sizeof(raw), "%llu", static_cast<unsigned long long>(a.raw));
        // Flags print as decimal, and bits 0 and 1 pick the two type columns: flags 0x33 prints
        // 51, Pre_fail and Always, while 0x32 prints 50, Old_age and Always. A name longer than 28
        // characters widens its row rather than being cut.
        snprintf(row, sizeof(row), "(0x%02X)%-28s    %3u    %3u    %3u    %5u   %8s   %7s  %10s", a.id,
                 AttrName(table, a.id).c_str(), a.cur, a.worst, a.thresh, a.flags,
                 (a.flags & 0x1) ? "Pre_fail" : "Old_age ", (a.flags & 0x2) ? "Always " : "Offline", raw);
        out += ind;
        out += row;
        out += "\n";
    }
    return true;
}

bool PrintScsiSmartValue(std::string& out, const std::vector<ScsiSmartValue>& values, u32 indent,
                         const DiskInfo* disk)
{
    const std::string ind = ParseIndent(indent);
    const u32 table = ScsiNameTable(disk);
    out = ind;
    out += "( ID )Attribute Name                                Cur\n";
    for (const ScsiSmartValue& v : values) {
        char raw[32] = {};
        char row[1024] = {};
        const unsigned long long value = v.raw;
        snprintf(raw, sizeof(raw), "%llu", value);
        // The raw value is right-aligned in 17 columns, and each row ends in four spaces.
        snprintf(row, sizeof(row), "(0x%02X)%-28s    %17s    ", v.id, AttrName(table, v.id).c_str(), raw);
        out += ind;
        out += row;
        out += "\n";
    }
    return true;
}

bool PrintScsiSmartThreshold(std::string& out, const std::vector<ScsiSmartThreshold>& thresholds, u32 indent,
                             const DiskInfo* disk)
{
    const std::string ind = ParseIndent(indent);
    const u32 table = ScsiNameTable(disk);
    out = ind;
    out += "( ID )Attribute Name                  Cur    Max    Min    Thres     Flag\n";
    for (const ScsiSmartThreshold& t : thresholds) {
        char row[1024] = {};
        snprintf(row, sizeof(row), "(0x%02X)%-28s    %3u    %3u    %3u    %3u    %5u    ", t.id,
                 AttrName(table, t.id).c_str(), t.cur, t.max, t.min, t.thresh, t.flag);
        out += ind;
        out += row;
        out += "\n";
    }
    return true;
}

// ctx must point to a DiskInfo or be null. out is written only once loading succeeds, so on
// failure it keeps whatever it held before.
bool ParseAtaSmartValueThres(std::string& out, const u8* data, u32 len, u32 indent, void* ctx)
{
    std::vector<AtaSmartAttr> attrs;
    if (!LoadAtaSmartAttr(attrs, data, len)) {
        return false;
    }
    return PrintAtaSmartTable(out, attrs, indent, static_cast<const DiskInfo*>(ctx));
}

// The SAS pages: a 4-byte header that must be there, then whole entries.
bool ParseScsiSmartValue(std::string& out, const u8* data, u32 len, u32 indent, void* ctx)
{
    std::vector<ScsiSmartValue> values;
    // The header's four bytes are skipped without being read. A page of exactly 4 bytes prints the
    // table header alone, and anything shorter fails with out untouched.
    if (data == nullptr || len < kScsiLogHeaderLen ||
        !LoadScsiSmartValue(values, data + kScsiLogHeaderLen, len - kScsiLogHeaderLen)) {
        return false;
    }
    return PrintScsiSmartValue(out, values, indent, static_cast<const DiskInfo*>(ctx));
}

bool ParseScsiSmartThreshold(std::string& out, const u8* data, u32 len, u32 indent, void* ctx)
{
    std::vector<ScsiSmartThreshold> thresholds;
    if (data == nullptr || len < kScsiLogHeaderLen ||
        !LoadScsiSmartThreshold(thresholds, data + kScsiLogHeaderLen, len - kScsiLogHeaderLen)) {
        return false;
    }
    return PrintScsiSmartThreshold(out, thresholds, indent, static_cast<const DiskInfo*>(ctx));
}

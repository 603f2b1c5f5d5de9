/*
 * Checks, once at start-up, the tables that the command front end reads by command type. Each
 * Check function walks one table with ZV_CHECK_TABLE_ROW, which hands ZV_CHECK_ROW the table name,
 * the row index and the row's key from KeyOf. The IsEmptyRow overloads spot rows left all zero.
 * FirstForItsType and the inner duplicate loops catch a row that an earlier row with the same key
 * would hide.
 */
#include "type_tables.h"

#include <cstring>
#include <string>

#include "disk_cmnd.h"
#include "disk_info.h"
#include "settings.h"

namespace {

// Types below this are ATA commands, from it on SCSI commands.
const u32 kFirstScsiType = TYPE_12H_INQUIRY;

// Null and the empty string both count as no name.
bool Named(const char* text) { return text != nullptr && text[0] != '\0'; }

// The type of row i comes in no earlier row.
template <typename Row>
bool FirstForItsType(const Row* rows, size_t i)
{
    // Compares only with earlier rows, so it is the later of two duplicates that fails: for types
    // 3, 5, 3, row 2 fails at j = 0. Checking every row of a table takes a quadratic number of
    // comparisons.
    for (size_t j = 0; j < i; j++) {
        if (rows[j].type == rows[i].type) {
            return false;
        }
    }
    return true;
}

// Rows that hold nothing: a {} written for a row and never filled in.
bool IsEmptyRow(const OptItem& r) { return r.name == nullptr && r.type == 0 && r.handler == nullptr; }
bool IsEmptyRow(const MenuItem& r)
{
    return r.name == nullptr && r.handler == nullptr && r.type == 0 && r.submenu == nullptr;
}
bool IsEmptyRow(const LinkRule& r) { return r.from == 0 && r.to == 0 && !r.on_scsi; }
// {0, 0} is also the row of IDENTIFY DEVICE: only after a row of type 0 does it hold nothing.
bool IsEmptyRow(const AtaScsiTypePair* rows, size_t i)
{
    // A row with either type nonzero holds something. For rows {0,0}, {5,7}, {0,0}, row 0 stands
    // as IDENTIFY DEVICE's, while row 2 is empty because row 0 already has ata_type 0.
    if (rows[i].ata_type != 0 || rows[i].scsi_type != 0) {
        return false;
    }
    for (size_t j = 0; j < i; j++) {
        if (rows[j].ata_type == 0) {
            return true;
        }
    }
    return false;
}
// A row with type 0 but with a text counts as filled, so its type is left to the catalogue check.
bool IsEmptyRow(const RunnerMessage& r) { return r.type == 0 && r.text == nullptr; }
bool IsEmptyRow(const SetValueItem& r) { return r.type == 0 && r.prompt == nullptr; }
bool IsEmptyRow(const VendorSwitch& r) { return r.type == 0 && r.question == nullptr; }
bool IsEmptyRow(const OneKeyInfoItem& r) { return r.type == 0 && r.name[0] == '\0'; }
bool IsEmptyRow(const DriveChangeRow& r) { return r.type == 0 && r.change == nullptr; }

// The type a row is keyed by, or kEmptyRow for a row that holds nothing.
template <typename Row>
u32 KeyOf(const Row& r)
{
    // The key is what a failing check reports. Empty rows report kEmptyRow, because type 0 is
    // itself a command type.
    return IsEmptyRow(r) ? kEmptyRow : r.type;
}
u32 KeyOf(const LinkRule& r) { return IsEmptyRow(r) ? kEmptyRow : r.from; }
// There is no empty test here: a pair's emptiness depends on earlier rows, so CheckTypeMapRows
// reports kEmptyRow itself.
u32 KeyOf(const AtaScsiTypePair& r) { return r.ata_type; }

} // namespace

#define ZV_CHECK_TABLE_ROW(cond, table, i, row) ZV_CHECK_ROW(cond, table, i, KeyOf(row))

void CheckOptRows(const char* table, const OptItem* rows, size_t count, bool util)
{
    for (size_t i = 0; i < count; i++) {
        const OptItem& row = rows[i];
        ZV_CHECK_TABLE_ROW(!IsEmptyRow(row), table, i, row);
        ZV_CHECK_TABLE_ROW(Named(row.name), table, i, row);
        // A value either selects a type or runs a handler; one with neither would do nothing.
        ZV_CHECK_TABLE_ROW((row.type == TYPE_BUTT) == (row.handler != nullptr), table, i, row);
        // TYPE_BUTT marks a handler row, so only the other types need a catalogue row.
        ZV_CHECK_TABLE_ROW(row.type == TYPE_BUTT || HasCatalogueRow(row.type), table, i, row);
        ZV_CHECK_TABLE_ROW(!util || Named(row.desc), table, i, row);
        for (size_t j = 0; j < i; j++) {
            // The first row of a value is the one found.
            ZV_CHECK_TABLE_ROW(!Named(rows[j].name) || strcmp(rows[j].name, row.name) != 0, table, i, row);
        }
    }
}

void CheckRaidRows(const RaidItem* rows, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        // The RAID kind must lie below RAID_BUTT, the value raid_kind starts at.
        ZV_CHECK(Named(rows[i].name) && rows[i].kind < RAID_BUTT);
    }
}

void CheckMenuRows(const char* menu, const MenuItem* rows, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const MenuItem& row = rows[i];
        ZV_CHECK_TABLE_ROW(!IsEmptyRow(row), menu, i, row);
        // Only null is refused here: an empty string passes, unlike the Named test the other
        // tables use.
        ZV_CHECK_TABLE_ROW(row.name != nullptr, menu, i, row);
        const int kinds = (row.handler != nullptr ? 1 : 0) + (row.submenu != nullptr ? 1 : 0) +
                          (row.type != TYPE_BUTT ? 1 : 0);
        ZV_CHECK_TABLE_ROW(kinds == 1, menu, i, row);
        ZV_CHECK_TABLE_ROW(row.type == TYPE_BUTT || HasCatalogueRow(row.type), menu, i, row);
        // A submenu needs a nonzero count and a count needs a submenu, so the recursive walk below
        // always gets a matching pair.
        ZV_CHECK_TABLE_ROW((row.submenu == nullptr) == (row.submenu_count == 0), menu, i, row);
        if (row.submenu != nullptr) {
            // The label nests with depth: a submenu of row 2 of ata_main_menu is checked as
            // "ata_main_menu row 2's submenu", and a submenu of its row 0 adds " row 0's submenu".
            const std::string sub = std::string(menu) + " row " + std::to_string(i) + "'s submenu";
            CheckMenuRows(sub.c_str(), row.submenu, row.submenu_count);
        }
    }
}

void CheckLinkRules(const LinkRule* rules, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const LinkRule& r = rules[i];
        ZV_CHECK_TABLE_ROW(!IsEmptyRow(r), "link_rules", i, r);
        ZV_CHECK_TABLE_ROW(HasCatalogueRow(r.from) && HasCatalogueRow(r.to), "link_rules", i, r);
        const bool ata_to_scsi = r.from < kFirstScsiType && r.to >= kFirstScsiType;
        const bool scsi_to_ata = r.from >= kFirstScsiType && r.to < kFirstScsiType;
        // kFirstScsiType splits the types: an on_scsi rule must go from below it to at or above
        // it, and any other rule must go the other way.
        ZV_CHECK_TABLE_ROW(r.on_scsi ? ata_to_scsi : scsi_to_ata, "link_rules", i, r);
        bool reverse = false;
        // The reverse is searched over the whole table, later rows included: a rule from A to S
        // with on_scsi needs a rule from S to A without it. A rule never matches itself, because
        // on_scsi must differ.
        for (size_t j = 0; j < count; j++) {
            reverse = reverse || (rules[j].from == r.to && rules[j].to == r.from && rules[j].on_scsi != r.on_scsi);
        }
        ZV_CHECK_TABLE_ROW(reverse, "link_rules", i, r);
        for (size_t j = 0; j < i; j++) {
            // Two rules with the same from type and the same link kind fail, since the earlier
            // rule would hide the later one.
            ZV_CHECK_TABLE_ROW(rules[j].from != r.from || rules[j].on_scsi != r.on_scsi, "link_rules", i, r);
        }
    }
}

void CheckTypeMapRows(const AtaScsiTypePair* rows, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const AtaScsiTypePair& row = rows[i];
        // Emptiness depends on earlier rows, so the check is given the whole array and reports
        // kEmptyRow as the key.
        ZV_CHECK_ROW(!IsEmptyRow(rows, i), "ata_scsi_type_map", i, kEmptyRow);
        // The ATA side must lie below kFirstScsiType; the SCSI side need only have a catalogue
        // row.
        ZV_CHECK_TABLE_ROW(row.ata_type < kFirstScsiType && HasCatalogueRow(row.scsi_type), "ata_scsi_type_map", i,
                     row);
        for (size_t j = 0; j < i; j++) {
            ZV_CHECK_TABLE_ROW(rows[j].ata_type != row.ata_type, "ata_scsi_type_map", i, row);
        }
    }
}

void CheckMessageRows(const char* table, const RunnerMessage* rows, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        ZV_CHECK_TABLE_ROW(!IsEmptyRow(rows[i]), table, i, rows[i]);
        ZV_CHECK_TABLE_ROW(HasCatalogueRow(rows[i].type) && Named(rows[i].text), table, i, rows[i]);
        ZV_CHECK_TABLE_ROW(FirstForItsType(rows, i), table, i, rows[i]);
    }
}

void CheckSetValueRows(const SetValueItem* rows, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const SetValueItem& row = rows[i];
        ZV_CHECK_TABLE_ROW(!IsEmptyRow(row), "set_value_items", i, row);
        // A zero length fails, just as a missing type or prompt does.
        ZV_CHECK_TABLE_ROW(HasCatalogueRow(row.type) && Named(row.prompt) && row.length > 0, "set_value_items", i, row);
        ZV_CHECK_TABLE_ROW(FirstForItsType(rows, i), "set_value_items", i, row);
    }
}

void CheckSwitchRows(const VendorSwitch* rows, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const VendorSwitch& row = rows[i];
        ZV_CHECK_TABLE_ROW(!IsEmptyRow(row), "vendor_switch_list", i, row);
        ZV_CHECK_TABLE_ROW(HasCatalogueRow(row.type) && Named(row.question) && Named(row.done), "vendor_switch_list", i,
                     row);
        ZV_CHECK_TABLE_ROW(FirstForItsType(rows, i), "vendor_switch_list", i, row);
    }
}

void CheckOneKeyRows(const OneKeyInfoItem* rows, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const OneKeyInfoItem& row = rows[i];
        ZV_CHECK_TABLE_ROW(!IsEmptyRow(row), "one_key_info_list", i, row);
        ZV_CHECK_TABLE_ROW(HasCatalogueRow(row.type) && Named(row.name), "one_key_info_list", i, row);
        ZV_CHECK_TABLE_ROW(FirstForItsType(rows, i), "one_key_info_list", i, row);
    }
}

void CheckDriveChangeRows(const DriveChangeRow* rows, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const DriveChangeRow& row = rows[i];
        ZV_CHECK_TABLE_ROW(!IsEmptyRow(row), "drive_change_list", i, row);
        ZV_CHECK_TABLE_ROW(HasCatalogueRow(row.type) && Named(row.change), "drive_change_list", i, row);
        // Types must rise strictly, which also rules out duplicates: types 3, 5, 5 fail at row 2,
        // and types 5, 3 fail at row 1.
        ZV_CHECK_TABLE_ROW(i == 0 || rows[i - 1].type < row.type, "drive_change_list", i, row);
    }
}

void CheckTypeTables()
{
    // The checks run in this fixed order, so once one stops the program, the tables after it are
    // not checked.
    CheckOptRows("opt_smart_list", opt_smart_list, kOptSmartNum, false);
    CheckOptRows("opt_table_list", opt_table_list, kOptTableNum, false);
    CheckOptRows("opt_option_list", opt_option_list, kOptOptionNum, false);
    CheckOptRows("opt_util_list", opt_util_list, kOptUtilNum, true);
    CheckOptRows("opt_log_list", opt_log_list, kOptLogNum, false);
    CheckRaidRows(opt_raid_list, kOptRaidNum);
    CheckMenuRows("ata_main_menu", ata_main_menu, kAtaMainMenuCount);
    CheckMenuRows("scsi_main_menu", scsi_main_menu, kScsiMainMenuCount);
    CheckLinkRules(link_rules, kLinkRuleRows);
    CheckTypeMapRows(ata_scsi_type_map, kAtaScsiTypeMapRows);
    CheckMessageRows("exec_ok_messages", exec_ok_messages, kExecOkMessageRows);
    CheckMessageRows("no_data_ok_texts", no_data_ok_texts, kNoDataOkTextRows);
    CheckSetValueRows(set_value_items, kSetValueItemRows);
    CheckSwitchRows(vendor_switch_list, kVendorSwitchRows);
    CheckOneKeyRows(one_key_info_list, kOneKeyInfoItems);
    CheckDriveChangeRows(drive_change_list, kDriveChangeRows);
}

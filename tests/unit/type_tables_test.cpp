// The start-up check of the front end's tables, run over copies of the program's tables that
// one case spoils each: a row written empty (a -L row that held nothing made every later -L
// value crash), a row that names nothing or a type outside the catalogue, a row twice or out
// of its place. A table's count is taken from its rows, so a row left out is for the table
// tests of each component to find.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "case_names.h"
#include "type_tables.h"

namespace {

// A text matched as it is inside a death test's regular expression.
std::string Literal(const std::string& text)
{
    // Backslashes every character in the set, so that the assertion texts' parentheses, brackets,
    // dots, pipes and stars stand for themselves: "strcmp(a) != 0" becomes "strcmp\(a\) != 0".
    // Unescaped, the parentheses would form a group and the message would no longer match its own
    // text.
    std::string out;
    for (char ch : text) {
        if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos) {
            out += '\\';
        }
        out += ch;
    }
    return out;
}

// Each case spoils a vector copy of a program table, so the table itself stays as it is for the
// other cases; count gives the number of rows to copy.
template <typename Row>
std::vector<Row> Copy(const Row* table, size_t count)
{
    return std::vector<Row>(table, table + count);
}

// The table with row `row` written as {}, a row that holds nothing.
template <typename Row>
std::vector<Row> Emptied(const Row* table, size_t count, size_t row)
{
    std::vector<Row> rows = Copy(table, count);
    // Row{} value-initialises every member to zero or null, the row the checks call empty.
    rows[row] = Row{};
    return rows;
}

template <typename Row>
std::vector<Row> LeftOut(const Row* table, size_t count, size_t row)
{
    std::vector<Row> rows = Copy(table, count);
    // The rows after the erased one move up by one, so the copy has count - 1 rows; the cast gives
    // the iterator arithmetic a signed offset.
    rows.erase(rows.begin() + static_cast<long>(row));
    return rows;
}

// One death case: what names it in the output through PrintTo, and assertion and where together
// make the text the check must print before it dies.
struct TableCase {
    const char* what;
    // Each case passes a captureless lambda, which converts to this pointer.
    void (*check)();  // builds the spoilt copy and runs the check over it
    const char* assertion;
    const char* where;  // the table, row and type the message names
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.what; }

class TypeTablesDeathTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(TypeTablesDeathTest, StopsNamingTheRow)
{
    const TableCase& c = GetParam();
    // The dying process's output must contain "Assertion `<assertion>' failed: <where>." as
    // literal text, so both the failing condition and the row it names are checked.
    EXPECT_DEATH(c.check(), Literal(std::string("Assertion `") + c.assertion + "' failed: " + c.where + "."));
}

INSTANTIATE_TEST_SUITE_P(
    Spoilt, TypeTablesDeathTest,
    ::testing::Values(
        TableCase{"L row written empty",
                  [] {
                      // Row 3 becomes empty; the last argument false marks a table that is not the
                      // utility table.
                      const std::vector<OptItem> rows = Emptied(opt_log_list, kOptLogNum, 3);
                      CheckOptRows("opt_log_list", rows.data(), rows.size(), false);
                  },
                  "!IsEmptyRow(row)", "opt_log_list row 3, command type none (an empty row)"},
        TableCase{"L value without its name",
                  [] {
                      std::vector<OptItem> rows = Copy(opt_log_list, kOptLogNum);
                      // The assertion expected shows that an empty string counts as no name, just
                      // as a null one would.
                      rows[2].name = "";
                      CheckOptRows("opt_log_list", rows.data(), rows.size(), false);
                  },
                  "Named(row.name)", "opt_log_list row 2, command type 72 \"[4Dh] Read Error Counter\""},
        TableCase{"o value twice",
                  [] {
                      std::vector<OptItem> rows = Copy(opt_option_list, kOptOptionNum);
                      // The message names row 1, the row that was changed, with its own type, so
                      // the duplicate is reported on that row.
                      rows[1].name = "log";
                      CheckOptRows("opt_option_list", rows.data(), rows.size(), false);
                  },
                  "!Named(rows[j].name) || strcmp(rows[j].name, row.name) != 0",
                  "opt_option_list row 1, command type 85 \"[4Dh] ReadFlash LOG\""},
        TableCase{"s value of a type outside the catalogue",
                  [] {
                      std::vector<OptItem> rows = Copy(opt_smart_list, kOptSmartNum);
                      // TYPE_BUTT is 142, as the "(none)" cases show, so TYPE_BUTT + 1 is the type
                      // 143 that the message names as outside the catalogue.
                      rows[4].type = TYPE_BUTT + 1;
                      CheckOptRows("opt_smart_list", rows.data(), rows.size(), false);
                  },
                  "row.type == TYPE_BUTT || HasCatalogueRow(row.type)",
                  "opt_smart_list row 4, command type 143 (outside the catalogue)"},
        TableCase{"t value that selects nothing",
                  [] {
                      std::vector<OptItem> rows = Copy(opt_table_list, kOptTableNum);
                      // The assertion asks for a handler exactly when the type is TYPE_BUTT; row 2
                      // keeps no handler, so with the type set to TYPE_BUTT it selects nothing and
                      // fails.
                      rows[2].type = TYPE_BUTT;
                      CheckOptRows("opt_table_list", rows.data(), rows.size(), false);
                  },
                  "(row.type == TYPE_BUTT) == (row.handler != nullptr)",
                  "opt_table_list row 2, command type 142 (none)"},
        TableCase{"U row written empty",
                  [] {
                      const std::vector<OptItem> rows = Emptied(opt_util_list, kOptUtilNum, 0);
                      // The last argument true marks the utility table, the only one whose rows
                      // must carry a description, as "!util || Named(row.desc)" shows.
                      CheckOptRows("opt_util_list", rows.data(), rows.size(), true);
                  },
                  "!IsEmptyRow(row)", "opt_util_list row 0, command type none (an empty row)"},
        TableCase{"U row without its description",
                  [] {
                      std::vector<OptItem> rows = Copy(opt_util_list, kOptUtilNum);
                      rows[5].desc = nullptr;
                      CheckOptRows("opt_util_list", rows.data(), rows.size(), true);
                  },
                  "!util || Named(row.desc)", "opt_util_list row 5, command type 56 \"[8Ah] Get Disk Status   \""},
        TableCase{"main menu row written empty",
                  [] {
                      // Menu rows are checked with the same empty-row rule as option rows,
                      // reported as type none.
                      const std::vector<MenuItem> rows = Emptied(scsi_main_menu, kScsiMainMenuCount, 2);
                      CheckMenuRows("scsi_main_menu", rows.data(), rows.size());
                  },
                  "!IsEmptyRow(row)", "scsi_main_menu row 2, command type none (an empty row)"},
        TableCase{"menu row without its name",
                  [] {
                      std::vector<MenuItem> rows = Copy(scsi_main_menu, kScsiMainMenuCount);
                      rows[2].name = nullptr;
                      CheckMenuRows("scsi_main_menu", rows.data(), rows.size());
                  },
                  "row.name != nullptr", "scsi_main_menu row 2, command type 142 (none)"},
        TableCase{"submenu row of a type outside the catalogue",
                  [] {
                      std::vector<MenuItem> rows = Copy(scsi_main_menu, kScsiMainMenuCount);
                      // The submenu is copied so that row 3 can be spoilt without touching the
                      // program's submenu, and row 2 of the copied menu is pointed at the copy;
                      // TYPE_BUTT + 8 gives the 150 the message names.
                      static std::vector<MenuItem> sub;
                      sub.assign(rows[2].submenu, rows[2].submenu + rows[2].submenu_count);
                      sub[3].type = TYPE_BUTT + 8;
                      // The message names both levels, "row 2's submenu row 3", so the check walks
                      // into submenus.
                      rows[2].submenu = sub.data();
                      CheckMenuRows("scsi_main_menu", rows.data(), rows.size());
                  },
                  "row.type == TYPE_BUTT || HasCatalogueRow(row.type)",
                  "scsi_main_menu row 2's submenu row 3, command type 150 (outside the catalogue)"},
        TableCase{"menu row with a handler and a type",
                  [] {
                      std::vector<MenuItem> rows = Copy(ata_main_menu, kAtaMainMenuCount);
                      // Row 0 gains a type beside what it already selects; the check counts the
                      // kinds a row carries and wants exactly one.
                      rows[0].type = TYPE_IDENTIFY_DEVICE;
                      CheckMenuRows("ata_main_menu", rows.data(), rows.size());
                  },
                  "kinds == 1", "ata_main_menu row 0, command type 0 \"IDENTIFY DEVICE\""},
        TableCase{"link rule left out",
                  [] {
                      // With row 3 gone the check fails at its `reverse` assertion on row 0, the
                      // row still present, since the erased row no longer exists to name.
                      const std::vector<LinkRule> rows = LeftOut(link_rules, kLinkRuleRows, 3);
                      CheckLinkRules(rows.data(), rows.size());
                  },
                  "reverse", "link_rules row 0, command type 21 \"[89h] Device vendor log\""},
        TableCase{"link rule written empty after the last",
                  [] {
                      std::vector<LinkRule> rows = Copy(link_rules, kLinkRuleRows);
                      // The empty row lands at index kLinkRuleRows, and the message names row 8,
                      // so the check reads every row it is given rather than stopping at an empty
                      // one.
                      rows.push_back(LinkRule{});
                      CheckLinkRules(rows.data(), rows.size());
                  },
                  "!IsEmptyRow(r)", "link_rules row 8, command type none (an empty row)"},
        TableCase{"link rule for the wrong kind of drive",
                  [] {
                      std::vector<LinkRule> rows = Copy(link_rules, kLinkRuleRows);
                      // on_scsi selects which direction the rule must be, ata_to_scsi or
                      // scsi_to_ata; flipping it on row 1 leaves the other direction unmet.
                      rows[1].on_scsi = false;
                      CheckLinkRules(rows.data(), rows.size());
                  },
                  "r.on_scsi ? ata_to_scsi : scsi_to_ata",
                  "link_rules row 1, command type 43 \"[8Ch] Write Current Time\""},
        TableCase{"ATA to SCSI type row written empty",
                  [] {
                      // This IsEmptyRow takes the whole table and an index rather than one row.
                      const std::vector<AtaScsiTypePair> rows = Emptied(ata_scsi_type_map, kAtaScsiTypeMapRows, 5);
                      CheckTypeMapRows(rows.data(), rows.size());
                  },
                  "!IsEmptyRow(rows, i)", "ata_scsi_type_map row 5, command type none (an empty row)"},
        TableCase{"ATA type twice",
                  [] {
                      std::vector<AtaScsiTypePair> rows = Copy(ata_scsi_type_map, kAtaScsiTypeMapRows);
                      // Row 3 takes row 2's ATA type; the failure is on row 3, the later of the
                      // two, with the type 2 that both now hold.
                      rows[3] = rows[2];
                      CheckTypeMapRows(rows.data(), rows.size());
                  },
                  "rows[j].ata_type != row.ata_type", "ata_scsi_type_map row 3, command type 2 \"SMART ENABLE\""},
        TableCase{"success message row written empty",
                  [] {
                      // Success message rows are empty-checked before their type and text.
                      const std::vector<RunnerMessage> rows = Emptied(exec_ok_messages, kExecOkMessageRows, 1);
                      CheckMessageRows("exec_ok_messages", rows.data(), rows.size());
                  },
                  "!IsEmptyRow(rows[i])", "exec_ok_messages row 1, command type none (an empty row)"},
        TableCase{"success message without its text",
                  [] {
                      std::vector<RunnerMessage> rows = Copy(exec_ok_messages, kExecOkMessageRows);
                      // A null text fails the same assertion that also wants the type in the
                      // catalogue.
                      rows[1].text = nullptr;
                      CheckMessageRows("exec_ok_messages", rows.data(), rows.size());
                  },
                  "HasCatalogueRow(rows[i].type) && Named(rows[i].text)",
                  "exec_ok_messages row 1, command type 125 \"[C1h] Clean SMART\""},
        TableCase{"no-data text row twice",
                  [] {
                      std::vector<RunnerMessage> rows = Copy(no_data_ok_texts, kNoDataOkTextRows);
                      // Row 3 repeats row 0's type; FirstForItsType fails on the later row, row 3,
                      // and names the type both now share.
                      rows[3].type = rows[0].type;
                      CheckMessageRows("no_data_ok_texts", rows.data(), rows.size());
                  },
                  "FirstForItsType(rows, i)", "no_data_ok_texts row 3, command type 57 \"Set Format Unit\""},
        TableCase{"new-value row written empty",
                  [] {
                      const std::vector<SetValueItem> rows = Emptied(set_value_items, kSetValueItemRows, 0);
                      CheckSetValueRows(rows.data(), rows.size());
                  },
                  "!IsEmptyRow(row)", "set_value_items row 0, command type none (an empty row)"},
        TableCase{"new-value row without its length",
                  [] {
                      std::vector<SetValueItem> rows = Copy(set_value_items, kSetValueItemRows);
                      // A length of 0 fails "row.length > 0", even though the type and prompt are
                      // still valid.
                      rows[1].length = 0;
                      CheckSetValueRows(rows.data(), rows.size());
                  },
                  "HasCatalogueRow(row.type) && Named(row.prompt) && row.length > 0",
                  "set_value_items row 1, command type 129 \"[C0h] Set Disk SN\""},
        TableCase{"vendor switch row written empty",
                  [] {
                      // An empty first row is caught before any of its fields are read.
                      const std::vector<VendorSwitch> rows = Emptied(vendor_switch_list, kVendorSwitchRows, 0);
                      CheckSwitchRows(rows.data(), rows.size());
                  },
                  "!IsEmptyRow(row)", "vendor_switch_list row 0, command type none (an empty row)"},
        TableCase{"vendor switch without its answer",
                  [] {
                      std::vector<VendorSwitch> rows = Copy(vendor_switch_list, kVendorSwitchRows);
                      // The empty answer fails Named while the type and question still pass.
                      rows[0].done = "";
                      CheckSwitchRows(rows.data(), rows.size());
                  },
                  "HasCatalogueRow(row.type) && Named(row.question) && Named(row.done)",
                  "vendor_switch_list row 0, command type 53 \"[8Bh] Read Table Switch\""},
        TableCase{"one-key item written empty",
                  [] {
                      const std::vector<OneKeyInfoItem> rows = Emptied(one_key_info_list, kOneKeyInfoItems, 4);
                      CheckOneKeyRows(rows.data(), rows.size());
                  },
                  "!IsEmptyRow(row)", "one_key_info_list row 4, command type none (an empty row)"},
        TableCase{"one-key item of a type outside the catalogue",
                  [] {
                      std::vector<OneKeyInfoItem> rows = Copy(one_key_info_list, kOneKeyInfoItems);
                      // Setting TYPE_BUTT here counts as outside the catalogue, and the message
                      // names it as type 142 (none).
                      rows[2].type = TYPE_BUTT;
                      CheckOneKeyRows(rows.data(), rows.size());
                  },
                  "HasCatalogueRow(row.type) && Named(row.name)", "one_key_info_list row 2, command type 142 (none)"},
        TableCase{"drive-change row written empty",
                  [] {
                      // Row 5 emptied; the empty-row rule comes first in this table too.
                      const std::vector<DriveChangeRow> rows = Emptied(drive_change_list, kDriveChangeRows, 5);
                      CheckDriveChangeRows(rows.data(), rows.size());
                  },
                  "!IsEmptyRow(row)", "drive_change_list row 5, command type none (an empty row)"},
        TableCase{"drive-change row without what it changes",
                  [] {
                      std::vector<DriveChangeRow> rows = Copy(drive_change_list, kDriveChangeRows);
                      // A null change text fails Named; the row's type still names it in the
                      // message.
                      rows[3].change = nullptr;
                      CheckDriveChangeRows(rows.data(), rows.size());
                  },
                  "HasCatalogueRow(row.type) && Named(row.change)",
                  "drive_change_list row 3, command type 39 \"[8Bh] Write Register\""},
        TableCase{"drive-change rows out of type order",
                  [] {
                      std::vector<DriveChangeRow> rows = Copy(drive_change_list, kDriveChangeRows);
                      // After the swap, row 1 holds the smaller type, so the strict "<" fails on
                      // row 1; two rows of equal type would fail here as well.
                      std::swap(rows[0], rows[1]);
                      CheckDriveChangeRows(rows.data(), rows.size());
                  },
                  "i == 0 || rows[i - 1].type < row.type", "drive_change_list row 1, command type 2 \"SMART ENABLE\""}),
    CaseName());

// The raid check prints only its condition, with no ": where" part, so the expected text ends at
// "failed." and this case sits outside the table of cases.
TEST(TypeTablesDeathTest, RaidRowWrittenEmpty)
{
    const std::vector<RaidItem> rows = Emptied(opt_raid_list, kOptRaidNum, 1);
    EXPECT_DEATH(CheckRaidRows(rows.data(), rows.size()),
                 Literal("Assertion `Named(rows[i].name) && rows[i].kind < RAID_BUTT' failed."));
}

TEST(TypeTables, ProgramTablesPass)
{
    // The child exits with 0 only if CheckTypeTables returns; a failed assertion ends it another
    // way, and the empty pattern accepts any output.
    EXPECT_EXIT(
        {
            CheckTypeTables();
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

/*
 * Maps each command type to the decoder that turns a drive's answer into text, fills the
 * per-family SMART attribute name tables, and checks both at start-up. Init builds map_parse_fun
 * from parse_map_rows, fills vec_smart_attr_name and then runs Check, which aborts through
 * ZV_CHECK_ROW or ZV_CHECK on a malformed catalogue, map or name table. Analyse is the run-time
 * entry: it finds the type's callback and reports the outcome through user_err. Init must run
 * before Analyse; until then the map is empty and every type is reported unsupported.
 */
#include "disk_analyser.h"

#include <cstddef>
#include <iterator>

#include "ata_log_decoder.h"
#include "disk_info.h"
#include "identify_decoder.h"
#include "inquiry_decoder.h"
#include "msg_processor.h"
#include "scsi_log_decoder.h"
#include "scsi_mode_decoder.h"
#include "scsi_vpd_decoder.h"
#include "smart_decoder.h"
#include "vendor_log_decoder.h"
#include "vendor_table_decoder.h"

// Ordered by type. insert never replaces an entry, so of two rows for one type only the first
// would count; CheckParseRows refuses that case.
std::map<CMND_TYPE, ParseFun> map_parse_fun;

// In type order; a null callback registers a type whose answer is not decoded.
const ParseMapRow parse_map_rows[] = {
    {TYPE_IDENTIFY_DEVICE, ParseIdentifyDevice},
    {TYPE_SMART_RETURN_STATUS, nullptr},
    {TYPE_SMART_ENABLE, nullptr},
    {TYPE_SMART_DISABLE, nullptr},
    {TYPE_SMART_VALUE_THRES, ParseAtaSmartValueThres},
    {TYPE_SMART_THRESHOLD, ParseAtaSmartValueThres},
    {TYPE_SMART_LOG_DIRECTORY, ParseAtaLogDirectory},
    {TYPE_SMART_SUMMARY_ERROR_LOG, ParseAtaSummaryErrorLog},
    {TYPE_SMART_COMPREHENSIVE_ERR_LOG, ParseAtaComprehensiveErrorLog},
    {TYPE_SMART_EXTEND_COMPRE_ERR_LOG, nullptr},
    {TYPE_SMART_DEVICE_STATISTICS, ParseAtaDeviceStatistics},
    {TYPE_SMART_SELF_TEST_LOG, ParseAtaSelfTestLog},
    {TYPE_SMART_EXTEND_SELF_TEST_LOG, nullptr},
    {TYPE_SMART_SELECTIVE_SELF_TEST_LOG, ParseAtaSelectiveSelfTestLog},
    {TYPE_SMART_WRITE_STREAM_ERROR_LOG, nullptr},
    {TYPE_SMART_READ_STREAM_ERROR_LOG, nullptr},
    {TYPE_SMART_HOST_VENDOR_SPECIFIC, nullptr},
    {TYPE_SMART_PEND_LIST, ParseSmartPendList},
    {TYPE_89H_DEVICE_VENDOR_LOG, ParseDeviceVendorLog},
    {TYPE_8CH_WRITE_CURRENT_TIME, nullptr},
    {TYPE_12H_INQUIRY, ParseInquiry},
    {TYPE_12H_INQUIRY_EXTENDED, ParseInquiryExtended},
    {TYPE_12H_INQUIRY_SCSI_PORTS, ParseInquiryScsiPorts},
    {TYPE_12H_INQUIRY_DEVICE, ParseInquiryDeviceId},
    {TYPE_12H_INQUIRY_PAGE_POLICY, ParseInquiryPagePolicy},
    {TYPE_12H_INQUIRY_BLOCK_DEVICE, ParseInquiryBlockDevice},
    {TYPE_25H_READ_CAPACITY, ParseReadCapacity},
    {TYPE_3BH_DOWNLOAD_MICROCODE, nullptr},
    {TYPE_4DH_SUPPORTED_LOG_PAGES, ParseSupportedLogPages},
    {TYPE_4DH_WRITE_ERROR_COUNTER_PC0, ParseWriteErrorCounterLog},
    {TYPE_4DH_WRITE_ERROR_COUNTER, ParseWriteErrorCounterLog},
    {TYPE_4DH_READ_ERROR_COUNTER_PC0, ParseReadErrorCounterLog},
    {TYPE_4DH_READ_ERROR_COUNTER, ParseReadErrorCounterLog},
    {TYPE_4DH_VERIFY_ERROR_COUNTER_PC0, ParseVerifyErrorCounterLog},
    {TYPE_4DH_VERIFY_ERROR_COUNTER, ParseVerifyErrorCounterLog},
    {TYPE_4DH_NON_MEDIUM_ERROR_PC0, ParseNonMediumErrorLog},
    {TYPE_4DH_NON_MEDIUM_ERROR, ParseNonMediumErrorLog},
    {TYPE_4DH_TEMPERATURE, ParseTemperatureLog},
    {TYPE_4DH_SELF_TEST_RESULTS, ParseSelfTestResultsLog},
    {TYPE_4DH_PROTOCOL_SPECIFIC_PORT_LOG_PAGE, ParseProtocolSpecificPortLog},
    {TYPE_4DH_INFORMATIONAL_EXCEPTIONS, ParseInformationalExceptionsLog},
    {TYPE_4DH_SMART_TEMPERATURE, ParseSmartTemperatureLog},
    {TYPE_4DH_SMART_THRESHOLD, ParseScsiSmartThreshold},
    {TYPE_4DH_SMART_VALUE, ParseScsiSmartValue},
    {TYPE_4DH_READCURRENT_LOG, ParseReadCurrentLog},
    {TYPE_A4H_SET_TIME_STAMP, ParseSetTimeStamp},
    {TYPE_5AH_MODE_SENSE_CURRENT, ParseModeSense},
    {TYPE_5AH_MODE_SENSE_CHANGEABLE, ParseModeSense},
    {TYPE_5AH_MODE_SENSE_DEFAULT, ParseModeSense},
    {TYPE_5AH_MODE_SENSE_SAVED, ParseModeSense},
    {TYPE_3BH_DOWNLOAD_R5_LOADER, nullptr},
    {TYPE_C1H_CLEAN_SMART, nullptr},
    {TYPE_C0H_INQUIRE_DISK_WWN, ParseDiskWwn},
    {TYPE_C0H_INQUIRE_DISK_SN, ParseDiskSn},
    {TYPE_C0H_SET_DISK_WWN, nullptr},
    {TYPE_C0H_SET_DISK_SN, nullptr},
    {TYPE_C0H_INQUIRE_DISK_MODEL, ParseDiskModel},
    {TYPE_C0H_SET_DISK_MODEL, nullptr},
    {TYPE_C1H_START_CAPACITANCE_STATUS, nullptr},
    {TYPE_C0H_GET_CAPACITANCE_RESULT, ParseCapacitanceResult},
    {TYPE_C0H_GET_BAD_PAGE_INFO, nullptr},
    {TYPE_C0H_GET_BAD_PAGE, ParseBadPage},
    {TYPE_C0H_GET_DISK_FLAG, ParseDiskFlag},
    {TYPE_C1H_SET_DISK_FLAG, nullptr},
    {TYPE_C0H_GET_DISK_SPEED, ParseDiskSpeed},
    {TYPE_4DH_READRAIDFLASH_LOG1, nullptr},
    {TYPE_4DH_READRAIDFLASH_LOG2, nullptr},
    {TYPE_C0H_DISK_IO_INFO, ParseIoInfo},
};
const size_t kParseMapRows = std::size(parse_map_rows);

namespace {

// Zero-initialised: type 0 without a callback. In type order that can be IDENTIFY DEVICE's row
// only in row 0; past it, the row holds nothing.
bool IsEmptyRow(const ParseMapRow* rows, size_t i) { return i > 0 && rows[i].type == 0 && rows[i].fun == nullptr; }

// Copies each name into table[row.id], padded with spaces up to row.width; a longer name is kept
// whole. For example, "Temp" with width 6 becomes "Temp  ". Ids index a 256-entry table, and a
// later row with the same id overwrites an earlier one.
void StoreNames(std::vector<std::string>& table, const SmartNameTable& names)
{
    for (size_t i = 0; i < names.count; i++) {
        const SmartNameRow& row = names.rows[i];
        std::string name = row.name;
        if (name.size() < row.width) {
            name.append(row.width - name.size(), ' ');
        }
        table[row.id] = name;
    }
}

} // namespace

// Check inspects both the map and the name tables, so it has to run last.
void DiskAnalyser::Init()
{
    InitParseMap();
    InitSmartAttrName();
    Check();
}

void DiskAnalyser::InitParseMap()
{
    // Clearing first makes a repeated call rebuild the map; without it, insert would keep the old
    // entries.
    map_parse_fun.clear();
    for (const ParseMapRow& row : parse_map_rows) {
        // Null callbacks are entered too, so the type is in the map but Analyse still reports it
        // unsupported.
        map_parse_fun.insert(std::make_pair(static_cast<CMND_TYPE>(row.type), row.fun));
    }
}

void DiskAnalyser::InitSmartAttrName()
{
    // One table per family value plus one for VER_UNKNOWN, with 256 slots each. Every slot reads
    // "Unknown" until a name table fills it, and an attribute id missing from the family's table
    // keeps that text.
    vec_smart_attr_name.assign((unsigned int)(VER_UNKNOWN) + 1, std::vector<std::string>(256, "Unknown"));
    for (size_t i = 0; i < kSmartNameTables; i++) {
        StoreNames(vec_smart_attr_name[smart_name_tables[i].family], smart_name_tables[i]);
    }
}

void DiskAnalyser::Check()
{
    // Each catalogue row must be filled and sit at the index of its own type, so that
    // disk_spt_list[type] is that type's row.
    for (size_t i = 0; i < TYPE_BUTT; i++) {
        ZV_CHECK_ROW(!IsEmptyRow(disk_spt_list[i]), "disk_spt_list", i, kEmptyRow);
        ZV_CHECK_ROW(i == (size_t)(disk_spt_list[i].type), "disk_spt_list", i, i);
    }
    // A type outside the catalogue could never be asked for.
    size_t row = 0;
    // Here row counts positions in the map, which is ordered by type, not rows of parse_map_rows.
    for (const auto& entry : map_parse_fun) {
        ZV_CHECK_ROW((size_t)(entry.first) < (size_t)(TYPE_BUTT), "map_parse_fun", row, entry.first);
        row++;
    }
    // The shape InitSmartAttrName built: VER_UNKNOWN + 1 tables of 256 names, so that any family
    // value and any attribute id from 0 to 255 can index it.
    ZV_CHECK(((unsigned int)(VER_UNKNOWN) + 1) == ((unsigned int)vec_smart_attr_name.size()));
    for (size_t i = 0; i < vec_smart_attr_name.size(); i++) {
        ZV_CHECK(256 == vec_smart_attr_name[i].size());
    }
    // Runs over the source rows themselves, because the map would absorb a duplicate or misordered
    // row without a trace.
    CheckParseRows(parse_map_rows, kParseMapRows);
}

void DiskAnalyser::CheckParseRows(const ParseMapRow* rows, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        // A {} written for a row and never filled in.
        ZV_CHECK_ROW(!IsEmptyRow(rows, i), "parse_map_rows", i, kEmptyRow);
        ZV_CHECK_ROW((size_t)(rows[i].type) < (size_t)(TYPE_BUTT), "parse_map_rows", i, rows[i].type);
        // Out of order or twice: the map would keep only the first of two rows for one type.
        ZV_CHECK_ROW(i == 0 || rows[i - 1].type < rows[i].type, "parse_map_rows", i, rows[i].type);
    }
}

// Finds the type in map_parse_fun and passes data, len, indent and ctx to its decoder unchanged.
// An absent type or a null callback, such as TYPE_SMART_ENABLE's, returns false before out is
// touched. Otherwise the decoder's result is returned and mapped to no-error or parse-failed.
// user_err may be null; then nothing is reported.
bool DiskAnalyser::Analyse(std::string& out, CMND_TYPE type, const u8* data, u32 len, int* user_err, u32 indent,
                           void* ctx)
{
    auto it = map_parse_fun.find(type);
    if (it == map_parse_fun.end() || it->second == nullptr) {
        if (user_err != nullptr) {
            *user_err = USER_ERR_UNSUPPORTED;
        }
        return false;
    }
    bool ok = it->second(out, data, len, indent, ctx);
    if (user_err != nullptr) {
        *user_err = ok ? USER_ERR_NO_ERROR : USER_ERR_PARSE_FAILED;
    }
    return ok;
}

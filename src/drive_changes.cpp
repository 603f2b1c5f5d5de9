/*
 * Tells which command types change a drive by looking them up in drive_change_list, a table
 * pairing each type with a short phrase naming what it changes. ChangesDrive only answers yes or
 * no, while the phrase is there for callers that read the table directly. kDriveChangeRows gives
 * those callers the row count.
 */
#include "drive_changes.h"

#include <iterator>

#include "cmnd_type.h"

// Every type whose template sends data to the drive, and the non-data commands that switch,
// set, erase or format.
const DriveChangeRow drive_change_list[] = {
    {TYPE_SMART_ENABLE, "SMART switched on"},
    {TYPE_SMART_DISABLE, "SMART switched off"},
    {TYPE_92H_DOWNLOAD_MICROCODE, "firmware"},
    {TYPE_8BH_WRITE_REGISTER, "a controller register"},
    {TYPE_8DH_FLUSH_TABLE_DATA, "tables and data flushed to flash"},
    {TYPE_8CH_WRITE_CURRENT_TIME, "the drive's clock"},
    {TYPE_8CH_WRITE_WEAR_LEVEL_TABLE, "the wear-level table"},
    {TYPE_SET_MAX_ADDRESS, "the maximum address"},
    {TYPE_SET_MAX_ADDRESS_EXT, "the maximum address"},
    {TYPE_8BH_DYNAMIC_OPTMIZE, "the read-ahead settings"},
    {TYPE_8BH_READ_TABLE_SWITCH, "the read table switch"},
    {TYPE_8BH_64CE_ON_OFF_SWITCH, "the 64 CE switch"},
    {TYPE_SET_FORMAT_UNIT, "every block: a format"},
    {TYPE_SET_TRIM_FLAG, "the trim flag"},
    {TYPE_3BH_DOWNLOAD_MICROCODE, "firmware"},
    {TYPE_4DH_SET_POWER_OFF_PROTECT, "tables and data flushed to flash"},
    {TYPE_A4H_SET_TIME_STAMP, "the drive's clock"},
    {TYPE_04H_SET_FORMAT_UNIT, "every block: a format"},
    {TYPE_C1H_WRITE_WEAR_LEVEL_TABLE, "the wear-level table"},
    {TYPE_4CH_ERASENVSRAM_LOG, "the NVSRAM log erased"},
    {TYPE_4CH_ERASEFLASH_LOG, "the flash log erased"},
    {TYPE_3BH_DOWNLOAD_R5_LOADER, "the loader"},
    {TYPE_C1H_CLEAN_SMART, "the SMART data cleared"},
    {TYPE_C0H_SET_DISK_WWN, "the WWN"},
    {TYPE_C0H_SET_DISK_SN, "the serial number"},
    {TYPE_C0H_SET_DISK_MODEL, "the model string"},
    {TYPE_C1H_START_CAPACITANCE_STATUS, "a capacitance test started"},
    {TYPE_C1H_SET_DISK_FLAG, "the disk flag"},
};
// The count is taken from the array itself, so adding a row updates it. Other files see only this
// extern value, not the array's bound.
const u32 kDriveChangeRows = std::size(drive_change_list);

// Scans every row in turn and stops at the first equal type, so the table's order does not affect
// the answer.
bool ChangesDrive(u32 type)
{
    for (const DriveChangeRow& row : drive_change_list) {
        if (row.type == type) {
            return true;
        }
    }
    // Any type not listed, including an unknown value, counts as not changing the drive, so a new
    // writing command needs its own row here.
    return false;
}

// The ATA register blocks a command is sent with and returns in, shared by the routes that
// carry them and the log that records them.
#ifndef ZV_ATA_REGS_H
#define ZV_ATA_REGS_H

#include "common.h"

// The seven current ATA registers; on return features holds error and command holds status.
struct TaskFile {
    u8 features;
    u8 count;
    u8 lba_low;    // LBA 7:0
    u8 lba_mid;    // LBA 15:8
    u8 lba_high;   // LBA 23:16
    u8 device;
    u8 command;
};
static_assert(sizeof(TaskFile) == 7, "TaskFile is the seven register bytes");

// The previous registers of a 48-bit command: features 15:8, count 15:8, LBA 31:24, 39:32, 47:40.
struct TaskFileHob {
    u8 features;
    u8 count;
    u8 lba_low;
    u8 lba_mid;
    u8 lba_high;
};
static_assert(sizeof(TaskFileHob) == 5, "TaskFileHob is the five previous register bytes");

#endif

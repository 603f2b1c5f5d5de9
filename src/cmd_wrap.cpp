/*
 * Runs one invocation of the program from its command line. It checks the first argument's shape,
 * clears what killed runs left, prepares the log directory, and may hand the whole run to a RAID
 * firmware upgrade. Otherwise it parses options into a CmdLineState and either picks a drive for
 * the menu or opens the device named last. It then runs the format handler, the other handler or
 * the parsed command type, and flushes the command/response log. For MegaRAID runs the open-file
 * limit is raised for this work.
 */
#include "cmd_wrap.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmd_menu.h"
#include "cmd_options.h"
#include "cmd_resp_log.h"
#include "cmd_runner.h"
#include "disk_analyser.h"
#include "disk_cmnd.h"
#include "disk_discovery.h"
#include "drive_select.h"
#include "front_state.h"
#include "log_dir.h"
#include "raid_firmware.h"
#include "safe_names.h"
#include "settings.h"
#include "type_tables.h"
#include "workflow_common.h"

// False when reading or setting the limit fails; the caller restores *saved only after a true
// return.
bool RaiseOpenFileLimit(struct rlimit* saved)
{
    if (getrlimit(RLIMIT_NOFILE, saved) != 0) {
        return false;
    }
    struct rlimit raised = *saved;
    raised.rlim_cur = 20480;
    // Never lower a hard limit that is already higher.
    if (raised.rlim_max != RLIM_INFINITY && raised.rlim_max < 20480) {
        raised.rlim_max = 20480;
    }
    return setrlimit(RLIMIT_NOFILE, &raised) == 0;
}

void RestoreOpenFileLimit(const struct rlimit& saved) { setrlimit(RLIMIT_NOFILE, &saved); }

// Takes "--ab" or longer, or a two-character "-x"; "--a" and "-ab" both fail.
bool IsFirstArgShapeValid(const char* arg)
{
    size_t n = strlen(arg);
    if (StartsWith(arg, "--") && n >= 4) {
        return true;
    }
    return arg[0] == '-' && n == 2;
}

// Both failures end the process with status 1, so the run never goes on without an opened device.
void openCmdLineDevice()
{
    if (!StartsWith(dev_name, "/dev/s")) {
        printf("%s is not a SATA or SCSI storage device\n", dev_name);
        exit(1);
    }
    if (!classifyDevice(dev_name, &cur_disk)) {
        printf("Zembrovant open device: %s failed\n", dev_name);
        exit(1);
    }
}

void processCmdLine(int argc, char** argv)
{
    CmdLineState state;
    state.selected_type = TYPE_BUTT;
    state.handler = nullptr;
    state.format_handler = nullptr;
    state.format_arg = nullptr;
    state.option_read = false;
    state.megaraid_seen = false;
    bool menu_mode = false;
    bool limit_raised = false;
    struct rlimit saved_limit;

    DiskCmnd::Init();
    DiskAnalyser::Init();
    CheckTypeTables();
    output_flags.save_log = 1;

    // Checked before any cleanup or log directory work, so a malformed call changes nothing.
    if (argc > 1 && !IsFirstArgShapeValid(argv[1])) {
        printf("%szembrovant's arguments is error, please check.\n", msg_indent);
        showUsage();
        return;
    }

    // Unfinished saves of runs that were killed, wherever no running save holds them; first
    // the utility's capture of such a run, which is known by one of them.
    removeDeadCapture();
    RemoveStaleOutputTemps(AT_FDCWD);
    if (!PrepareLogDir(argc, argv)) {
        return;
    }

    // A firmware-upgrade argument anywhere takes over the whole run before option parsing; -SAM
    // passes 0 and -MIC passes 1.
    for (int i = 1; i < argc; i++) {
        if (StartsWith(argv[i], "-SAM") || StartsWith(argv[i], "-MIC")) {
            raidFwUpgrade(argv, StartsWith(argv[i], "-SAM") ? 0 : 1);
            return;
        }
        if (StartsWith(argv[i], "MegaCli")) {
            Raid_UpFirware(argv);
            return;
        }
    }
    for (int i = 1; i < argc; i++) {
        if (StartsWith(argv[i], "megaraid")) {
            state.megaraid_seen = true;
        }
    }

    if (!runOptionLoop(argc, argv, &state)) {
        return;
    }

    // A lone argument is an option with no device, so usage is shown and the process exits 1.
    if (argc == 1) {
        menu_mode = true;
        chooseDrive();
    } else if (argc == 2) {
        showUsage();
        exit(1);
    } else {
        dev_name = argv[argc - 1];
        openCmdLineDevice();
    }

    if (!menu_mode && !state.option_read) {
        puts("Zembrovant does not support current option");
        showUsage();
        return;
    }

    if (raid_kind == RAID_MEGARAID) {
        limit_raised = RaiseOpenFileLimit(&saved_limit);
    }

    // When the menu loop returns, control still falls through to the dispatch below.
    if (menu_mode) {
        setDiskGeometryByModel(&cur_disk);
        showBasicInfo();
        runMenuLoop();
    }

    if (state.format_handler != nullptr) {
        runCommandGuarded([&state] { state.format_handler(state.format_arg); });
    } else if (state.handler == nullptr) {
        u32 type = AdaptTypeToLink(state.selected_type, cur_disk.link_type);
        if (type != TYPE_BUTT) {
            executeCmd(type);
        }
    } else {
        runCommandGuarded(state.handler);
    }

    CmdRespLog::GetInstance()->Flush();

    if (raid_kind == RAID_MEGARAID && limit_raised) {
        RestoreOpenFileLimit(saved_limit);
    }
}

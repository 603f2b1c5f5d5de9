// The fixture of the tests that send requests to emulated drives and read them back from the
// emulator's trace: the error texts built, the command/response log off (it has tests of its
// own), no RAID controller unless a test names one, the emulator emptied before and after each
// test, and the process-wide settings put back after it.
#ifndef ZV_EMU_REQUEST_TEST_H
#define ZV_EMU_REQUEST_TEST_H

#include <gtest/gtest.h>

#include <string>

#include "emu_api.h"
#include "settings.h"
#include "test_init.h"

class EmuRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureErrTable();
        output_flags.save_log = 0;
        raid_kind = RAID_BUTT;
        zvemu::Reset();
    }
    void TearDown() override { zvemu::Reset(); }

    // Drives described by fixture text; data files it names are looked up from the working
    // directory.
    void Load(const std::string& text)
    {
        std::string err;
        ASSERT_TRUE(zvemu::LoadFixtureText(text, ".", &err)) << err;
    }

private:
    SettingsGuard settings_;
};

#endif

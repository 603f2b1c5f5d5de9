// The download workflows' end state on an emulated drive.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "emu_api.h"
#include "fw_image.h"
#include "temp_dir.h"
#include "test_init.h"

#include "front_state.h"
#include "fw_download.h"
#include "settings.h"

namespace {

// ---------------------------------------------------------------- the download workflows

const char* const kNode = "/dev/sdt";

class DownloadWorkflow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.ok());
        EnsureErrTable();
        EnsureCmndRegistry();
        output_flags.save_log = 0;
        zvemu::Reset();
        std::string error;
        ASSERT_TRUE(zvemu::LoadFixtureText(std::string("drive ") + kNode + " sat\nanswer ata 92\n", ".", &error))
            << error;
        cur_disk = DiskInfo();
        cur_disk.device_name = kNode;
        cur_disk.link_type = LINK_ATA_BY_SCSI;
        cur_disk.model = "QUMA-K6410TN0100";
        node_ = kNode;
        dev_name = &node_[0];
    }

    void TearDown() override
    {
        fw_file_name = nullptr;
        dev_name = nullptr;
        freeDataBuf();
        zvemu::Reset();
    }

    std::string Path(const std::string& name) const { return dir_.Path(name); }
    void Write(const std::string& name, const std::string& data) const { dir_.Write(name, data); }
    // A file of len bytes that is all hole.
    void Sparse(const std::string& name, off_t len) const
    {
        Write(name, "");
        ASSERT_EQ(truncate(Path(name).c_str(), len), 0);
    }

    std::string Download(void (*workflow)(), const std::string& file)
    {
        file_ = Path(file);
        fw_file_name = &file_[0];
        ::testing::internal::CaptureStdout();
        workflow();
        return ::testing::internal::GetCapturedStdout();
    }

    testdir::TempDir dir_;
    std::string node_;
    std::string file_;
    SettingsGuard settings_;
};

// Whatever the outcome, the file name is cleared and the image buffer released.
TEST_F(DownloadWorkflow, EveryPathEndsWithoutFileAndBuffer)
{
    Write("empty.bin", "");
    Write("fw.bin", Image(300 * 1024, 1000));
    Sparse("long.bin", 259 * 254 * 512 + 512);
    const struct {
        void (*workflow)();
        const char* file;
        const char* line;  // after "  "
    } cases[] = {
        {downloadMicrocode, "fw.bin", "Download microcode %s to Disk /dev/sdt successfully"},
        {downloadMicrocode, "empty.bin", "file %s 's length is illegal, 0 is empty"},
        {downloadMicrocode, "missing.bin", "Query file %s 's length failed, User Err Code [00000017h:File can't be opened]"},
        {downloadLoader, "empty.bin", "file %s 's length is illegal, 0 is not multiple of 512 Bytes"},
        {downloadMicrocode, "long.bin", "file %s 's length is illegal, 33682944 is too long: the drive takes at "
                                        "most 33682432 Bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        allocDataBuf(16);
        std::string want = std::string("  ") + c.line + "\n";
        want.replace(want.find("%s"), 2, Path(c.file));
        EXPECT_EQ(Download(c.workflow, c.file), want);
        EXPECT_EQ(fw_file_name, nullptr);
        EXPECT_EQ(data_buf, nullptr);
        EXPECT_EQ(data_len, 0u);
    }
}

// Bytes this process has read so far, by any read call; false where the system does not say.
bool BytesRead(unsigned long long* value)
{
    std::ifstream io("/proc/self/io");
    std::string key;
    while (io >> key >> *value) {
        if (key == "rchar:") {
            return true;
        }
    }
    return false;
}

// An image too long for its route is judged by its length alone: not a byte of it is read,
// and nothing is sent.
TEST_F(DownloadWorkflow, ImageTooLongIsNotRead)
{
    Sparse("big.bin", 256 << 20);
    unsigned long long before = 0;
    ASSERT_TRUE(BytesRead(&before)) << "no read count in /proc/self/io";
    EXPECT_EQ(Download(downloadMicrocode, "big.bin"),
              "  file " + Path("big.bin") +
                  " 's length is illegal, 268435456 is too long: the drive takes at most 33682432 Bytes\n");
    unsigned long long after = 0;
    ASSERT_TRUE(BytesRead(&after));
    EXPECT_LT(after - before, 1u << 20);
    EXPECT_EQ(zvemu::Requests(kNode).size(), 0u);
    EXPECT_EQ(data_buf, nullptr);
}

// A retry left over from an earlier download does not change how the next one is sent:
// over SAT a K4410-family drive's first attempt is the first 254 sectors alone, and its
// status (done) ends the download there.
TEST_F(DownloadWorkflow, LeftoverRetryIsClearedFirst)
{
    zvemu::Reset();
    std::string error;
    ASSERT_TRUE(zvemu::LoadFixtureText(std::string("drive ") + kNode +
                                           " sat\nanswer ata 92\nanswer ata 89 fea=74\n  size 512\n  put 0 01\n",
                                       ".", &error))
        << error;
    cur_disk.model = "QUMA-K4410TN0100";
    Write("fw.bin", Image(300 * 1024, 1000));
    fw_download_retry = true;
    EXPECT_EQ(Download(downloadMicrocode, "fw.bin"),
              "  Download microcode " + Path("fw.bin") + " to Disk /dev/sdt successfully\n");
    EXPECT_FALSE(fw_download_retry);
    std::vector<zvemu::TraceEntry> sent = zvemu::Requests(kNode);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].len, 254u * 512u);
    EXPECT_EQ(sent[1].cdb[14], 0x89);
}

} // namespace

/*
 * Tests StartConfiguredCapture, which reads the capture file, size limit and lock-code choice from
 * AppSettings and starts a capture on a station's link. A diagnostic sink set up in each test
 * collects logged lines, so a refused path must give both a notice and exactly one log line. The
 * station runs on an in-memory segment with one capture device, eth0, and the temporary folder
 * serves as its home, so "~/" names resolve there.
 */
#include "workflow/capture_setting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "link/fake_adapters.h"
#include "link/link_core.h"
#include "link/memory_segment.h"
#include "records/diag_log.h"
#include "support/temp_dir.h"

namespace brevant {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

class ConfiguredCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDiagnosticSink([this](const std::string& line) { lines_.push_back(line); });
  }
  // Clears the sink so later tests do not write into a destroyed fixture.
  void TearDown() override { SetDiagnosticSink({}); }

  // Passes the temporary folder as the home directory that "~/" is resolved against.
  std::string Start(const std::string& file, int limitMiB = 256, bool lockCode = false) {
    AppSettings settings;
    settings.captureFile = file;
    settings.captureLimitMiB = limitMiB;
    settings.captureLockCode = lockCode;
    return StartConfiguredCapture(station_.Link(), settings, dir_.path().c_str());
  }

  TempDir dir_;
  std::shared_ptr<MemorySegment> segment_ = MemorySegment::Create();
  std::shared_ptr<testing::FakeAdapterSource> adapters_ = [] {
    auto adapters = std::make_shared<testing::FakeAdapterSource>();
    adapters->captureDevices = {"eth0"};
    return adapters;
  }();
  LocalStation station_{dir_ / "data.db", dir_.path(), adapters_, segment_->Station("eth0")};
  std::vector<std::string> lines_;
};

TEST_F(ConfiguredCaptureTest, NoneUnlessAFileIsNamed) {
  EXPECT_EQ(Start(""), "");
  // No capture was started, so stopping gives no totals.
  EXPECT_FALSE(station_.Link().StopCapture());
  EXPECT_TRUE(lines_.empty());
}

// Each path is refused for its own reason, and the notice and the log line both give it.
TEST_F(ConfiguredCaptureTest, APathItCannotUseIsToldAndLogged) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"run.pcap", "neither an absolute path nor one starting with ~/"},
      {(dir_ / "missing/run.pcap").string(), "does not exist"},
      {dir_.path().string(), "is a folder"},
  };
  for (const auto& [file, why] : cases) {
    lines_.clear();
    const std::string notice = Start(file);
    EXPECT_THAT(notice, HasSubstr("No capture is written")) << file;
    EXPECT_THAT(notice, HasSubstr(why)) << file;
    ASSERT_EQ(lines_.size(), 1u) << file;
    EXPECT_THAT(lines_[0], HasSubstr(why));
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "run.pcap"));
  EXPECT_FALSE(station_.Link().StopCapture());
}

TEST_F(ConfiguredCaptureTest, AFileInTheHomeWithTheLimitAndLockCodeAsked) {
  EXPECT_EQ(Start("~/run.pcap", 2, true), "");
  const auto file = dir_ / "run.pcap";
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The capture file is readable and writable by its owner alone.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // The capture runs, with the lock code as sent.
  const MacAddress adapter = {0x02, 0, 0, 0, 0, 1};
  ASSERT_TRUE(station_.Link().SelectAdapter(testing::Adapter("eth0", adapter), nullptr));
  const std::string command = R"({"Lockcode":"2580","Enable":"0"})";
  station_.Manager().Send(*MakeCommandFrame(
      MakeTransferTemplate({0x02, 0, 0, 0, 0, 2}, adapter, JSON_CMD_DATA, OP_CMD, 1), command));
  const auto totals = station_.Link().StopCapture();
  ASSERT_TRUE(totals);
  // One frame was captured, and the file holds the command with its lock code as sent.
  EXPECT_EQ(totals->frames, 1u);
  EXPECT_THAT(testing::ReadBytes(file), HasSubstr(command));
}

}  // namespace
}  // namespace brevant

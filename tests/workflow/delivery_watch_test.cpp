/*
 * Tests DeliveryWatch, which follows a set of targets in the store while a delivery runs. Each
 * tick calls UpdateTargets, which returns each target's verdict, then UpdateCounters to tally
 * successes and failures, then Advance with the seconds passed. Advance returns true once every
 * target is counted or the time limit is reached. Each test builds a watch over stored devices and
 * changes their statuses between ticks.
 */
#include "workflow/delivery_watch.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace brevant {
namespace {

class DeliveryWatchTest : public ::testing::Test {
 protected:
  // All three devices are stored before each test, with no status set.
  void SetUp() override {
    for (const auto& mac : {kA, kB, kC})
      ASSERT_TRUE(store_.InsertOrUpdateDevice({mac, "t", "", "", "", ""}));
  }
  static constexpr const char* kA = "AA:00:00:00:00:01";
  static constexpr const char* kB = "AA:00:00:00:00:02";
  static constexpr const char* kC = "AA:00:00:00:00:03";
  testing::TempDir dir_;
  CSqlManagement store_{dir_ / "data.db"};
};

// Limit 15 seconds. TRANSMIT_FINISH reads as busy and is not counted, so the first three seconds
// end nothing. Once kB fails, both targets are counted and the watch ends at 6 seconds.
TEST_F(DeliveryWatchTest, EndsAsSoonAsEveryTargetIsCounted) {
  DeliveryWatch watch(store_, {kA, kB}, 15);
  ASSERT_TRUE(store_.SetParaStatus(kA, OPERATE_SUCCESS));
  ASSERT_TRUE(store_.SetParaStatus(kB, TRANSMIT_FINISH));
  EXPECT_EQ(watch.UpdateTargets(), (std::vector<DeviceResult>{RESULT_SUCCESS, RESULT_BUSY}));
  watch.UpdateCounters();
  EXPECT_FALSE(watch.Advance(3));
  ASSERT_TRUE(store_.SetParaStatus(kB, OPERATE_FAIL));
  EXPECT_EQ(watch.UpdateTargets(), (std::vector<DeviceResult>{RESULT_SUCCESS, RESULT_FAILED}));
  watch.UpdateCounters();
  EXPECT_EQ(watch.successes(), 1);
  EXPECT_EQ(watch.failures(), 1);
  EXPECT_TRUE(watch.Advance(3));

  // The list sorts by each row's verdict, as its icons show it: descending,
  // the idle device, the failure, the success.
  std::vector<ap_info_stu> rows;
  int count = 0, ok = 0, failed = 0;
  ASSERT_TRUE(store_.QueryDevices(false, SORT_BY_RESULT, "", rows, count, ok, failed));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].mac, kC);
  EXPECT_EQ(rows[1].mac, kB);
  EXPECT_EQ(rows[2].mac, kA);
}

// kB stays busy, so only the limit ends the watch: five ticks of 3 seconds reach 15.
TEST_F(DeliveryWatchTest, EndsAtTheTimeLimitWhenADeviceNeverReports) {
  DeliveryWatch watch(store_, {kA, kB}, 15);
  ASSERT_TRUE(store_.SetParaStatus(kA, OPERATE_SUCCESS));
  ASSERT_TRUE(store_.SetParaStatus(kB, TRANSMIT_FINISH));
  int ticks = 0;
  do {
    watch.UpdateTargets();
    watch.UpdateCounters();
    ++ticks;
  } while (!watch.Advance(3));
  EXPECT_EQ(ticks, 5);  // five three-second ticks
  EXPECT_EQ(watch.elapsed(), 15);
}

TEST_F(DeliveryWatchTest, AClosedStoreCountsNothingAndRunsTheTimeOut) {
  testing::TempDir other;
  // A folder named data.db makes the nested store path impossible to open.
  std::filesystem::create_directory(other / "data.db");  // a folder where the file should be
  CSqlManagement closed(other / "data.db" / "x" / "data.db");
  ASSERT_FALSE(closed.IsOpen());
  // A store that is not open reads the target as idle, counts nothing, and the 2-second limit ends
  // the watch on the second 1-second tick.
  DeliveryWatch watch(closed, {kA}, 2);
  EXPECT_EQ(watch.UpdateTargets(), (std::vector<DeviceResult>{RESULT_IDLE}));
  watch.UpdateCounters();
  EXPECT_FALSE(watch.Advance(1));
  EXPECT_TRUE(watch.Advance(1));
}

}  // namespace
}  // namespace brevant

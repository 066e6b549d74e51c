// The device list with big batches in mind: a watch that lasts as long as the
// jobs, results that reach the list after the watch, a retry that keeps the
// round before it, sorting that agrees with the icons, and the line that
// counts devices listed, ticked and decided. The window over a real store and
// the in-memory segment; the ticks are driven by the tests.

#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "controls/grid_ctrl.h"
#include "controls/image_list.h"
#include "controls/picture_button.h"
#include "controls/skin_label.h"
#include "screens/delivery_pages.h"
#include "support/gui_test.h"
#include "window_fixture.h"
#include "workflow/antitheft.h"
#include "workflow/delivery_results.h"

namespace brevant {
namespace {

using testing::Child;
using testing::WindowFixture;
using State = CDevicesControlDlg::State;

const std::string kA = "02:62:00:00:00:01";
const std::string kB = "02:62:00:00:00:02";
const std::string kC = "02:62:00:00:00:03";

// The skin picture a row's status cell shows, or "" for none.
std::string Icon(CDevicesControlDlg& list, int row) {
  CGridCtrl& grid = *Child<CGridCtrl>(&list, "deviceGrid");
  const QPixmap* shown =
      grid.ImageList()->Image(grid.ItemImage(row, CDevicesControlDlg::kStatusColumn));
  if (shown == nullptr)
    return "";
  for (const char* file : {"success.bmp", "error.bmp", "operating.bmp"}) {
    CImageList one;
    if (one.SetImage(0, testing::SkinFile(file)) && one.Image(0)->toImage() == shown->toImage())
      return file;
  }
  return "another picture";
}

// Answers every note OK, as an operator who confirms.
class YesPort : public OperatorPort {
 public:
  bool Note(const std::string&, const std::string& text, bool) override {
    notes.push_back(text);
    return true;
  }
  SheetEdit EditSheet(const std::filesystem::path&) override { return SheetEdit::NoEditor; }
  std::vector<std::string> notes;
};

class DeviceListBatchTest : public ::testing::Test {
 protected:
  void ShowDevices(const std::vector<std::string>& macs) {
    for (const auto& mac : macs) {
      DiscoveredDevice device;
      device.mac = mac;
      device.time = "2025-03-05 14:07:09";
      ASSERT_TRUE(f_.Store().InsertOrUpdateDevice(device));
    }
    f_.Window().ShowPage(PageId::DeviceList);
    list().RefreshList(true, list().Ascending(), CDevicesControlDlg::kMacColumn);
  }
  CDevicesControlDlg& list() { return f_.DeviceList(); }
  QString Numbers() { return Child<CTStaticGdiplus>(&list(), "numbersLine")->text(); }
  bool Locked() {
    return !Child<CTButtonPicture>(&list(), "customizationButton")->isEnabled() &&
           !Child<CTButtonPicture>(&list(), "antiTheftButton")->isEnabled() &&
           !Child<CTButtonPicture>(&list(), "scanDevicesButton")->isEnabled() &&
           !Child<CTButtonPicture>(&list(), "changeButton")->isEnabled();
  }
  // The watch's three timers, one round of each (three seconds).
  void Round() {
    list().ProgressTick();
    list().CountersTick();
    list().WatchTick();
  }
  // The ticked rows handed to the customization page, and the delivery's
  // start told as the page tells it: the targets marked busy.
  void StartWatching(const std::vector<int>& rows) {
    f_.TickRows(rows);
    list().HandToPage(PageId::Customization);
    f_.Store().ResetStatuses(list().TargetList());
    for (const auto& mac : list().TargetList())
      f_.Store().SetParaStatus(mac, OPERATING);
    f_.Window().DeliveryStarted(PageId::Customization);
    ASSERT_EQ(list().CurrentState(), State::Watching);
  }
  // A job that runs until the test lets it end: its thread is never started,
  // and it ends when the test drops it.
  void HoldAJob() {
    f_.Link().SetThreadStarter([this](std::function<void()> job) {
      held_.push_back(std::move(job));
      return true;
    });
    DeliveryJob job;
    job.destination = *ParseMacText(kA);
    job.kind = KIND_COMMAND;
    job.commandText = "{}";
    std::string error;
    ASSERT_TRUE(f_.Link().StartJob(job, &error)) << error;
    ASSERT_EQ(f_.Link().RunningJobs(), 1);
  }
  void ReleaseTheJob() {
    held_.clear();
    ASSERT_EQ(f_.Link().RunningJobs(), 0);
  }

  WindowFixture f_;
  std::vector<std::function<void()>> held_;
};

TEST_F(DeviceListBatchTest, AWatchOutlivesFifteenSecondsWhileAJobRunsAndThenShowsTheLateResult) {
  ShowDevices({kA, kB, kC});
  StartWatching({1, 2});
  HoldAJob();
  f_.Store().SetParaStatus(kA, OPERATE_SUCCESS);
  // Thirty seconds of transfer: the page stays locked and keeps following.
  for (int round = 1; round <= 10; ++round) {
    Round();
    ASSERT_EQ(list().CurrentState(), State::Watching) << round;
    EXPECT_TRUE(Locked()) << round;
  }
  EXPECT_EQ(Icon(list(), 1), "success.bmp");
  EXPECT_EQ(Icon(list(), 2), "operating.bmp");
  EXPECT_EQ(Numbers(), QStringLiteral("3 devices listed, 1 of 2 decided"));

  // The transfer ends and the device reports, 30 seconds in.
  ReleaseTheJob();
  f_.Store().SetParaStatus(kB, OPERATE_FAIL);
  Round();
  EXPECT_EQ(list().CurrentState(), State::Idle);
  EXPECT_FALSE(Locked());
  EXPECT_EQ(Icon(list(), 2), "error.bmp");
  EXPECT_EQ(list().SuccessCount(), 1);
  EXPECT_EQ(list().FailureCount(), 1);
  EXPECT_EQ(Numbers(), QStringLiteral("3 devices listed, 0 ticked"));
}

TEST_F(DeviceListBatchTest, TheButtonsComeBackOnlyWhenTheLastJobHasEnded) {
  ShowDevices({kA, kB});
  StartWatching({1, 2});
  HoldAJob();
  // Both devices decided early; a job is still sending (a configuration after
  // a logo that failed, say): a second delivery must wait for it.
  f_.Store().SetParaStatus(kA, OPERATE_SUCCESS);
  f_.Store().SetParaStatus(kB, OPERATE_FAIL);
  for (int round = 1; round <= 3; ++round) {
    Round();
    EXPECT_EQ(list().CurrentState(), State::Watching);
    EXPECT_TRUE(Locked());
  }
  ReleaseTheJob();
  Round();
  EXPECT_EQ(list().CurrentState(), State::Idle);
  EXPECT_FALSE(Locked());
}

TEST_F(DeviceListBatchTest, AResultAfterTheWatchStillReachesTheListAndTheSortAgreesWithTheIcons) {
  ShowDevices({kA, kB, kC});
  StartWatching({1, 2, 3});
  f_.Store().SetParaStatus(kA, OPERATE_SUCCESS);
  f_.Store().SetParaStatus(kC, OPERATE_FAIL);
  // kB never reports within the watch: it ends 15 quiet seconds on.
  int rounds = 0;
  while (list().CurrentState() == State::Watching && rounds < 10) {
    ++rounds;
    Round();
  }
  EXPECT_EQ(rounds, 5);
  EXPECT_EQ(Icon(list(), 2), "operating.bmp");
  EXPECT_TRUE(list().Following());

  // It reports later; the list follows it without locking the page.
  f_.Store().SetParaStatus(kB, OPERATE_FAIL);
  list().CountersTick();
  EXPECT_EQ(Icon(list(), 2), "error.bmp");
  EXPECT_EQ(list().FailureCount(), 2);
  EXPECT_FALSE(list().Following());
  EXPECT_FALSE(Locked());

  // Sorting by Status orders the rows as their icons read.
  list().OnCellClicked(0, CDevicesControlDlg::kStatusColumn);
  std::vector<std::string> icons;
  std::vector<QString> macs;
  for (int row = 1; row <= 3; ++row) {
    icons.push_back(Icon(list(), row));
    macs.push_back(
        Child<CGridCtrl>(&list(), "deviceGrid")->ItemText(row, CDevicesControlDlg::kMacColumn));
  }
  EXPECT_EQ(icons, (std::vector<std::string>{"success.bmp", "error.bmp", "error.bmp"}));
  EXPECT_EQ(macs, (std::vector<QString>{QString::fromStdString(kA), QString::fromStdString(kB),
                                        QString::fromStdString(kC)}));
}

// A retry of the failed devices: every other row keeps the verdict of its
// own last delivery, in the list, in the counters and in the export.
TEST_F(DeviceListBatchTest, ARetryOfTheFailedDevicesKeepsTheOtherRowsResults) {
  f_.Devices({"mac=" + kA + ",lock=1234", "mac=" + kB + ",lock=9999", "mac=" + kC + ",lock=1234"});
  ASSERT_TRUE(f_.ScanToDeviceList(3));
  AntiTheftFields fields;
  fields.lockCode = fields.confirmLockCode = "1234";
  fields.switchOn = false;
  const std::string command = AntiTheftCommandText(fields);
  YesPort port;
  const auto deliver = [&] {
    const std::vector<std::string> targets = list().TargetList();
    ASSERT_EQ(StartAntiTheft(command, targets, port,
                             PageDeliveryServices(f_.Services(), f_.Window(), PageId::AntiTheft)),
              static_cast<int>(targets.size()));
    ASSERT_TRUE(f_.Link().WaitForJobs(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (const auto& mac : targets) {
            const DeviceResult verdict = f_.Store().EvaluateDevice(mac);
            if (verdict != RESULT_SUCCESS && verdict != RESULT_FAILED)
              return false;
          }
          return true;
        },
        10000));
    while (list().CurrentState() == State::Watching)
      Round();
  };

  f_.TickRows({1, 2, 3});
  list().HandToPage(PageId::AntiTheft);
  deliver();
  EXPECT_EQ(Icon(list(), 1), "success.bmp");
  EXPECT_EQ(Icon(list(), 2), "error.bmp");
  EXPECT_EQ(Icon(list(), 3), "success.bmp");
  const auto before = ReadDeviceResults(f_.Store(), {kA, kC});

  list().TickFailedDevices();
  list().HandToPage(PageId::AntiTheft);
  ASSERT_EQ(list().TargetList(), std::vector<std::string>{kB});
  deliver();

  EXPECT_EQ(Icon(list(), 1), "success.bmp");
  EXPECT_EQ(Icon(list(), 2), "error.bmp");
  EXPECT_EQ(Icon(list(), 3), "success.bmp");
  EXPECT_EQ(list().SuccessCount(), 2);
  EXPECT_EQ(list().FailureCount(), 1);
  const auto after = ReadDeviceResults(f_.Store(), {kA, kC});
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].codes, before[i].codes) << after[i].mac;
    EXPECT_EQ(after[i].verdict, RESULT_SUCCESS) << after[i].mac;
  }
  // The retried device's lock code was refused again: its own advice.
  EXPECT_EQ(f_.Store().GetAdvice(kB).rfind("1. Make sure the Lock Code is correct.", 0), 0u);
  // Both rounds are in the station history, as the window delivered them.
  const auto rows = f_.History().Query({});
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& row : rows) {
    EXPECT_EQ(row.program, "brevant");
    EXPECT_EQ(row.kind, "antitheft");
    EXPECT_EQ(row.sha256, Sha256Hex(command));
  }
  EXPECT_EQ(rows[3].mac, kB);
  EXPECT_EQ(rows[3].status, LOCKCODE_MISMATCH);
}

TEST_F(DeviceListBatchTest, TheNumbersLineCountsTicksAndDecisions) {
  ShowDevices({kA, kB, kC});
  EXPECT_EQ(Numbers(), QStringLiteral("3 devices listed, 0 ticked"));
  f_.TickRows({1, 3});
  EXPECT_EQ(Numbers(), QStringLiteral("3 devices listed, 2 ticked"));
  list().OnCellClicked(0, CDevicesControlDlg::kCheckColumn);
  EXPECT_EQ(Numbers(), QStringLiteral("3 devices listed, 0 ticked"));
  list().OnCellClicked(0, CDevicesControlDlg::kCheckColumn);
  EXPECT_EQ(Numbers(), QStringLiteral("3 devices listed, 3 ticked"));
  // A click on a sortable header rebuilds the list: no row stays ticked.
  list().OnCellClicked(0, CDevicesControlDlg::kMacColumn);
  EXPECT_EQ(Numbers(), QStringLiteral("3 devices listed, 0 ticked"));

  StartWatching({2, 3});
  EXPECT_EQ(Numbers(), QStringLiteral("3 devices listed, 0 of 2 decided"));
  f_.Store().SetParaStatus(kB, OPERATE_SUCCESS);
  list().ProgressTick();
  EXPECT_EQ(Numbers(), QStringLiteral("3 devices listed, 1 of 2 decided"));
  // It sits in the band between the page buttons and "Scan Devices".
  const QRect line = Child<CTStaticGdiplus>(&list(), "numbersLine")->geometry();
  EXPECT_GE(line.left(), Child<CTButtonPicture>(&list(), "antiTheftButton")->geometry().right());
  EXPECT_LE(line.right(), Child<CTButtonPicture>(&list(), "scanDevicesButton")->geometry().left());
}

}  // namespace
}  // namespace brevant

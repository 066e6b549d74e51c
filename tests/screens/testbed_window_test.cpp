// The window on the namespace test bed: real libpcap on the tool end of a
// veth pair, brevant-devsim with three devices on the other; a scan from the
// adapter page lists the three, and the engine killed in the middle of a
// delivery leaves the window usable.

#include <gtest/gtest.h>
#include <signal.h>

#include <QTest>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "controls/picture_button.h"
#include "controls/skin_label.h"
#include "engine/remote_link.h"
#include "screens/device_customization_dlg.h"
#include "screens/modal_runner.h"
#include "screens/note_dlg.h"
#include "support/file_dialog_answer.h"
#include "support/gui_test.h"
#include "testbed_window_fixture.h"

namespace brevant {
namespace {

using testing::Child;
using testing::TestBedWindowTest;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::vector<std::string> kThree = {"02:62:00:00:00:01", "02:62:00:00:00:02",
                                         "02:62:00:00:00:03"};

TEST_F(TestBedWindowTest, AScanFromTheAdapterPageListsThreeDevices) {
  StartDevsim({"--count", "3"});
  ASSERT_TRUE(ScanToDeviceList(3));
  EXPECT_EQ(Window().CurrentPage(), PageId::DeviceList);
  for (int row = 1; row <= 3; ++row) {
    EXPECT_EQ(Grid().ItemText(row, CDevicesControlDlg::kMacColumn).toStdString(),
              "02:62:00:00:00:0" + std::to_string(row));
  }
}

// A segment at the device bound: every one of 8192 devices answering one
// broadcast is listed, each exactly once, through the engine and the store.
TEST_F(TestBedWindowTest, AScanOfEightThousandDevicesListsEveryOneOnce) {
  StartDevsim({"--count", "8192"});
  ASSERT_TRUE(ScanToDeviceList(8192));
  const DeviceListModel& model = List().Model();
  ASSERT_EQ(model.RowCount(), 8192u);
  std::set<std::string> macs;
  for (std::size_t i = 0; i < model.RowCount(); ++i)
    macs.insert(model.At(i).mac);
  EXPECT_EQ(macs.size(), 8192u);
  EXPECT_EQ(*macs.begin(), "02:62:00:00:00:01");
  EXPECT_EQ(*macs.rbegin(), "02:62:00:00:20:00");
  EXPECT_EQ(Child<CTStaticGdiplus>(&List(), "numbersLine")->text(),
            QStringLiteral("8192 devices listed, 0 ticked"));
}

// How many frames brevant-devsim says it got addressed to this device (its
// --verbose lines): the chunks of a transfer, never a broadcast.
int FramesTo(const std::string& devsimOutput, const std::string& mac) {
  const std::string mark = "-> " + mac + " category";
  int count = 0;
  for (auto at = devsimOutput.find(mark); at != std::string::npos;
       at = devsimOutput.find(mark, at + 1))
    ++count;
  return count;
}

// A configuration of 48 chunks: with every acknowledgement 200 ms late its
// transfer takes about ten seconds.
std::string LargeConfiguration() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n<Dir Name=\"PAD\">\n";
  for (int i = 0; xml.size() < 48 * 1024; ++i)
    xml +=
        "  <Value Name=\"pad" + std::to_string(i) + "\" Value=\"" + std::string(60, 'x') + "\"/>\n";
  return xml + "</Dir>\n</Config>\n";
}

TEST_F(TestBedWindowTest, TheEngineKilledMidDeliveryIsNotedAndLeavesNothingWaiting) {
  StartDevsim({"--count", "3", "--ack-delay-ms", "200", "--verbose", "--out",
               (dir_ / "received").string()});
  ASSERT_TRUE(ScanToDeviceList(3));
  ClickTicks(kThree);
  QTest::mouseClick(Child<CTButtonPicture>(&List(), "customizationButton"), Qt::LeftButton);
  auto* page = dynamic_cast<CDeviceCustomizationDlg*>(Window().Page(PageId::Customization));
  ASSERT_NE(page, nullptr);
  const auto config = dir_.Write("large.xml", LargeConfiguration());
  ModalAnswerer dialogs;
  testing::AnswerFileDialog(dialogs, QFileDialog::AcceptOpen,
                            QString::fromStdString(config.string()));
  Child<CTButtonPicture>(page, "configurationChoose")->click();
  NoteAnswerer notes;
  Child<CTButtonPicture>(page, "customizationApply")->click();
  ASSERT_EQ(page->LastApply().jobs, 3);
  ASSERT_EQ(List().CurrentState(), CDevicesControlDlg::State::Watching);

  // Every device is a few chunks into its file when the engine dies.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const std::string said = bed_.DevsimOutput();
        for (const auto& mac : kThree) {
          if (FramesTo(said, mac) < 3)
            return false;
        }
        return true;
      },
      10000))
      << bed_.DevsimOutput();
  ASSERT_EQ(link_->RunningJobs(), 3);
  const pid_t engine = link_->EngineProcess();
  ASSERT_GT(engine, 0);
  ASSERT_EQ(::kill(engine, SIGKILL), 0);

  // Nothing waits on the dead engine: its jobs end, as failed transfers.
  EXPECT_TRUE(link_->WaitForJobs(Clock::now() + 5s));
  EXPECT_EQ(link_->RunningJobs(), 0);
  EXPECT_EQ(link_->Failure(), "the link engine ended by signal 9");
  for (const auto& mac : kThree) {
    EXPECT_EQ(Row(mac).paraStatus, TRANSMIT_FAIL) << mac;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "received" / DeviceFileStem(mac) / "PARA_DATA"))
        << mac << " received the whole file";
  }
  // The window says so.
  const QString ended = QString::fromLatin1(engine::kEngineEndedNotice);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const auto& note : notes.Notes()) {
          if (note.text == ended)
            return true;
        }
        return false;
      },
      5000))
      << notes.Notes().size() << " notes, the last: " << notes.Notes().back().text.toStdString();

  // The list's watch ends by itself on its own timers: every device failed,
  // the buttons are back.
  List().SetTimerIntervalsForTesting(100);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return List().CurrentState() == CDevicesControlDlg::State::Idle; }, 10000));
  for (const auto& mac : kThree)
    EXPECT_EQ(StatusImage(mac), CDevicesControlDlg::kImageFailed) << mac;
  EXPECT_EQ(List().FailureCount(), 3);
  for (QWidget* button :
       {static_cast<QWidget*>(Child<CTButtonPicture>(&List(), "customizationButton")),
        static_cast<QWidget*>(Child<CTButtonPicture>(&List(), "antiTheftButton")),
        static_cast<QWidget*>(Child<CTButtonPicture>(&List(), "scanDevicesButton")),
        static_cast<QWidget*>(Child<CTButtonPicture>(&List(), "changeButton"))})
    EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();

  // A later delivery is refused at once, with a note; nothing is asked of the
  // engine. (A question waiting for its answer would take ten seconds.)
  ClickTicks(kThree);
  QTest::mouseClick(Child<CTButtonPicture>(&List(), "customizationButton"), Qt::LeftButton);
  ASSERT_EQ(Window().CurrentPage(), PageId::Customization);
  const std::size_t before = notes.Notes().size();
  auto started = Clock::now();
  Child<CTButtonPicture>(page, "customizationApply")->click();
  EXPECT_LT(Clock::now() - started, 3s);
  EXPECT_EQ(page->LastApply().jobs, 0);
  ASSERT_EQ(notes.Notes().size(), before + 1);
  // It says why: the engine ended, not that no adapter was chosen.
  EXPECT_EQ(notes.Notes().back().text.toStdString(), kLinkEndedNotice);
  EXPECT_EQ(link_->RunningJobs(), 0);

  // So does a later scan: it ends on its ticks without a broadcast going out.
  QTest::mouseClick(Child<CTButtonPicture>(page, "customizationCancel"), Qt::LeftButton);
  ASSERT_EQ(Window().CurrentPage(), PageId::DeviceList);
  List().SetTimerIntervalsForTesting(testing::kTimerHour);
  const std::string devsimBefore = bed_.DevsimOutput();
  ASSERT_NE(devsimBefore.find("-> FF:FF:FF:FF:FF:FF"), std::string::npos) << devsimBefore;
  started = Clock::now();
  QTest::mouseClick(Child<CTButtonPicture>(&List(), "scanDevicesButton"), Qt::LeftButton);
  ASSERT_EQ(List().CurrentState(), CDevicesControlDlg::State::Scanning);
  for (int tick = 1; tick <= 4 && List().CurrentState() != CDevicesControlDlg::State::Idle; ++tick)
    List().ScanTick();
  EXPECT_EQ(List().CurrentState(), CDevicesControlDlg::State::Idle);
  EXPECT_LT(Clock::now() - started, 3s);
  EXPECT_EQ(List().RowCount(), 0);
  EXPECT_EQ(bed_.DevsimOutput().find("-> FF:FF:FF:FF:FF:FF", devsimBefore.size()),
            std::string::npos)
      << bed_.DevsimOutput().substr(devsimBefore.size());
}

}  // namespace
}  // namespace brevant

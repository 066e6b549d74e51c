// Staging from the window: a delivery page's "Keep delivering to devices as
// they are plugged in" and Apply start it with no device ticked, devices that
// appear later get their delivery once and a row at the end of the list,
// "Stop staging" lets the deliveries under way end and unlocks the pages, and
// a bad pool row refuses the start with its message. The window over a real
// store, the history and the in-memory segment; the test drives the ticks.

#include <gtest/gtest.h>

#include <QTest>
#include <map>
#include <string>
#include <vector>

#include "controls/picture_button.h"
#include "controls/skin_edit.h"
#include "controls/skin_label.h"
#include "screens/anti_theft_dlg.h"
#include "screens/device_customization_dlg.h"
#include "sheet_files.h"
#include "support/file_dialog_answer.h"
#include "support/test_paths.h"
#include "window_fixture.h"

namespace brevant {
namespace {

using testing::Child;
using testing::WindowFixture;
using State = CDevicesControlDlg::State;

const std::string kA = "02:62:00:00:00:0A";
const std::string kB = "02:62:00:00:00:0B";
const std::string kY = "02:62:00:00:00:0E";
const std::string kZ = "02:62:00:00:00:0F";

class StagingWindowTest : public ::testing::Test {
 protected:
  CDevicesControlDlg& list() { return f_.DeviceList(); }
  CTButtonPicture* ListButton(const char* name) { return Child<CTButtonPicture>(&list(), name); }
  QString Numbers() { return Child<CTStaticGdiplus>(&list(), "numbersLine")->text(); }
  bool Locked() {
    for (const char* name :
         {"customizationButton", "antiTheftButton", "scanDevicesButton", "changeButton"}) {
      if (ListButton(name)->isEnabled())
        return false;
    }
    return true;
  }
  QString GridMac(int row) {
    return Child<CGridCtrl>(&list(), "deviceGrid")->ItemText(row, CDevicesControlDlg::kMacColumn);
  }
  // Deliveries of a kind the history holds, by device.
  std::map<std::string, int> Delivered(const std::string& kind) {
    std::map<std::string, int> count;
    for (const HistoryEntry& entry : f_.History().Query({})) {
      if (entry.kind == kind)
        ++count[entry.mac];
    }
    return count;
  }
  // Staging ticks until `done` holds (or 20 s).
  bool TickUntil(const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
          list().StagingTick();
          return done();
        },
        20000);
  }
  CDeviceCustomizationDlg& Customization() {
    return *f_.Window().findChild<CDeviceCustomizationDlg*>();
  }
  // The customization page, reached with nothing ticked, with the sample configuration.
  void OpenCustomizationWith(const std::filesystem::path& config) {
    list().HandToPage(PageId::Customization);
    ASSERT_EQ(f_.Window().CurrentPage(), PageId::Customization);
    ModalAnswerer dialogs;
    testing::AnswerFileDialog(dialogs, QFileDialog::AcceptOpen,
                              QString::fromStdString(config.string()));
    Customization().ChooseConfiguration();
  }

  WindowFixture f_;
};

TEST_F(StagingWindowTest, ApplyWithTheBoxTickedStagesDevicesAsTheyAppearOnceEachUntilStopped) {
  // The bench is empty when the operator starts; two devices are plugged in later.
  f_.Devices({"mac=" + kA + ",appear=1200", "mac=" + kB + ",appear=2600"});
  ASSERT_TRUE(f_.ScanToDeviceList(0));
  OpenCustomizationWith(testing::SourcePath("data/samples/gateway.xml"));
  CTButtonPicture* box = Child<CTButtonPicture>(&Customization(), "keepDeliveringBox");
  // The caption ticks the box too.
  QTest::mouseClick(Child<CTStaticGdiplus>(&Customization(), "keepDeliveringCaption"),
                    Qt::LeftButton);
  ASSERT_TRUE(box->isChecked());
  Child<CTButtonPicture>(&Customization(), "customizationApply")->click();
  ASSERT_EQ(f_.Notes().Notes().size(), 1u);  // Apply's own question, and nothing more
  EXPECT_EQ(f_.Notes().Notes()[0].text,
            QStringLiteral("Are you sure you want to submit configration?"));

  ASSERT_EQ(list().CurrentState(), State::Staging);
  EXPECT_EQ(f_.Window().CurrentPage(), PageId::DeviceList);
  EXPECT_TRUE(Locked());
  EXPECT_TRUE(ListButton("stopStagingButton")->isVisible());
  EXPECT_EQ(Numbers(), QStringLiteral("Staging: 0 staged, 0 failed, 0 waiting"));

  ASSERT_TRUE(TickUntil([&] { return list().StagingCounts()->succeeded == 2; }))
      << Numbers().toStdString();
  // Rows in the order the devices came, each with its result.
  ASSERT_EQ(list().RowCount(), 2);
  EXPECT_EQ(GridMac(1).toStdString(), kA);
  EXPECT_EQ(GridMac(2).toStdString(), kB);
  for (int row : {1, 2})
    EXPECT_EQ(
        Child<CGridCtrl>(&list(), "deviceGrid")->ItemImage(row, CDevicesControlDlg::kStatusColumn),
        CDevicesControlDlg::kImageSuccess)
        << row;
  EXPECT_EQ(Numbers(), QStringLiteral("Staging: 2 staged, 0 failed, 0 waiting"));
  EXPECT_EQ(list().SuccessCount(), 2);

  // Two more broadcasts: nobody gets it twice, and nothing unlocked meanwhile.
  const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(4500);
  TickUntil([&] { return std::chrono::steady_clock::now() >= later; });
  EXPECT_EQ(Delivered("configuration"), (std::map<std::string, int>{{kA, 1}, {kB, 1}}));
  EXPECT_TRUE(Locked());

  ListButton("stopStagingButton")->click();
  ASSERT_TRUE(TickUntil([&] { return list().CurrentState() == State::Idle; }));
  EXPECT_FALSE(Locked());
  EXPECT_FALSE(ListButton("stopStagingButton")->isVisible());
  EXPECT_FALSE(list().StagingCounts());
  EXPECT_EQ(Numbers(), QStringLiteral("2 devices listed, 0 ticked"));
  EXPECT_EQ(f_.Notes().Notes().size(), 1u);
}

TEST_F(StagingWindowTest, ListedRowsKeepTheirPlacesAndOnlyDevicesThatAnswerTheRunGetTheCommand) {
  // Y and Z are listed (Z ticked to reach the page); Y is unplugged before
  // staging starts; A, sorted before both, comes later.
  f_.Devices({"mac=" + kZ + ",lock=4321", "mac=" + kY + ",lock=4321,leave=600",
              "mac=" + kA + ",lock=4321,appear=2000"});
  ASSERT_TRUE(f_.ScanToDeviceList(2));
  QTest::qWait(1000);
  f_.TickRows({2});
  list().HandToPage(PageId::AntiTheft);
  auto& page = *f_.Window().findChild<CAntiTheftProtectionDlg*>();
  page.ToggleSwitch();  // protection off: the lock code alone
  page.Edit(AntiTheftField::LockCode)->SetRealText(QStringLiteral("4321"));
  Child<CTButtonPicture>(&page, "keepDeliveringBox")->click();
  Child<CTButtonPicture>(&page, "applyButton")->click();
  ASSERT_EQ(list().CurrentState(), State::Staging);
  EXPECT_EQ(list().TickedCount(), 0);

  ASSERT_TRUE(TickUntil([&] { return list().StagingCounts()->succeeded == 2; }))
      << Numbers().toStdString();
  ASSERT_EQ(list().RowCount(), 3);
  EXPECT_EQ(GridMac(1).toStdString(), kY);
  EXPECT_EQ(GridMac(2).toStdString(), kZ);
  EXPECT_EQ(GridMac(3).toStdString(), kA);
  EXPECT_EQ(Delivered("antitheft"), (std::map<std::string, int>{{kA, 1}, {kZ, 1}}));
  EXPECT_EQ(list().StagingCounts()->failed, 0);
  list().StopStaging();
  ASSERT_TRUE(TickUntil([&] { return list().CurrentState() == State::Idle; }));
}

TEST_F(StagingWindowTest, ABadPoolRowRefusesTheStartWithItsMessage) {
  f_.Devices({"mac=" + kA});
  ASSERT_TRUE(f_.ScanToDeviceList(1));
  f_.TickRows({1});
  OpenCustomizationWith(testing::SourcePath("data/samples/gateway.xml"));
  // The operator's sheet: A's own row, and a pool row with a VLAN out of range.
  Customization().Port().SetSheetEditor([](const std::filesystem::path& sheet) {
    const std::vector<std::string> header = {"mac(*This column cannot be modified*)",
                                             "WanName1(*This column cannot be modified*)",
                                             "vid1",
                                             "WanName2(*This column cannot be modified*)",
                                             "vid2",
                                             "pppUser2",
                                             "pppPassword2",
                                             "loid",
                                             "loidPassword",
                                             "ploamPassword",
                                             "loginPassword"};
    const auto row = [](const std::string& mac, const std::string& vid) {
      return std::vector<std::string>{mac,      "1_TR069_R_VID_46",
                                      "46",     "2_INTERNET_R_VID_41",
                                      vid,      "user",
                                      "secret", "",
                                      "",       "",
                                      "admin"};
    };
    testing::WriteInlineSheet(sheet, {header, row(kA, "41"), row("", "5000")});
    return OperatorPort::SheetEdit::Edited;
  });
  Customization().EditConfigurationFile();
  Child<CTButtonPicture>(&Customization(), "keepDeliveringBox")->click();
  const std::size_t before = f_.Notes().Notes().size();
  Child<CTButtonPicture>(&Customization(), "customizationApply")->click();

  ASSERT_EQ(f_.Notes().Notes().size(), before + 2);  // the question, then the row's message
  EXPECT_TRUE(f_.Notes().Notes().back().text.contains(QStringLiteral("row 3")))
      << f_.Notes().Notes().back().text.toStdString();
  EXPECT_EQ(list().CurrentState(), State::Idle);
  EXPECT_EQ(f_.Window().CurrentPage(), PageId::Customization);
  EXPECT_FALSE(list().StagingCounts());
  EXPECT_FALSE(std::filesystem::exists(f_.Received()));
}

}  // namespace
}  // namespace brevant

// The adapter page (page 160): the list of adapters, the adapter remembered
// across "Change", the scan and its hand-over to the device list.

#include <gtest/gtest.h>

#include <QTest>

#include "controls/combo_box.h"
#include "controls/picture.h"
#include "controls/picture_button.h"
#include "controls/skin_label.h"
#include "window_fixture.h"

namespace brevant {
namespace {

using testing::Adapter;
using testing::Child;
using testing::WindowFixture;

// Adapter MACs that differ from the fixture's adapter only in the fifth byte.
constexpr MacAddress kSecondMac = {0x02, 0x62, 0x62, 0x00, 0x01, 0xFE};
constexpr MacAddress kThirdMac = {0x02, 0x62, 0x62, 0x00, 0x02, 0xFE};

class AdapterPageTest : public ::testing::Test {
 protected:
  // Two adapters, listed by name, and a capture list that also names eth2.
  AdapterPageTest() {
    f_.Adapters().entries = {Adapter("eth0", WindowFixture::kAdapterMac),
                             Adapter("eth1", kSecondMac)};
    f_.Adapters().captureDevices = {"eth0", "eth1", "eth2"};
  }
  CSelectAdapterDlg& page() { return f_.AdapterPage(); }
  CCustomComboBox& list() { return *Child<CCustomComboBox>(&page(), "adapterList"); }
  // The list text the page is expected to show for entry index of the current adapter set.
  std::string Text(int index) { return AdapterListText(f_.Adapters().entries[index]); }

  // A scan on the selected adapter that finds nothing: it settles on tick 4.
  void ScanNothing() {
    // The scan settles on tick 4, and with no devices it still switches to the device list.
    page().StartScan();
    for (int tick = 1; tick <= 4; ++tick)
      page().Tick();
    ASSERT_TRUE(page().Idle());
    ASSERT_EQ(f_.Window().CurrentPage(), PageId::DeviceList);
  }
  // The device list's Change button leads back to this page.
  void Change() { Child<CTButtonPicture>(&f_.DeviceList(), "changeButton")->click(); }

  WindowFixture f_;
};

TEST_F(AdapterPageTest, ListsEveryAdapterAndAppliesTheFirst) {
  ASSERT_EQ(list().count(), 2);
  // An entry reads the adapter name and " - test", then the MAC in parentheses.
  EXPECT_EQ(list().itemText(0).toStdString(), "eth0 - test (02:62:62:00:00:FE)");
  EXPECT_EQ(list().itemText(1).toStdString(), Text(1));
  EXPECT_EQ(list().currentIndex(), 0);
  EXPECT_EQ(page().RememberedAdapter(), Text(0));
  EXPECT_EQ(f_.Manager().CaptureDeviceName(), "eth0");
  EXPECT_EQ(f_.Link().AdapterMac(), WindowFixture::kAdapterMac);
  EXPECT_TRUE(page().Idle());
  EXPECT_FALSE(Child<CTPicture>(&page(), "scanAnimation")->isVisible());
  EXPECT_EQ(f_.Window().CurrentPage(), PageId::Adapter);
  // The device list names the adapter from the start.
  EXPECT_EQ(Child<CTStaticGdiplus>(&f_.DeviceList(), "adapterLabel")->text(),
            QStringLiteral("NIC:eth0 - test"));
}

// Shows that the adapter used by the last scan is the one selected again after Change.
TEST_F(AdapterPageTest, TheScannedAdapterIsSelectedAgainAfterChange) {
  list().setCurrentIndex(1);
  ScanNothing();
  EXPECT_EQ(f_.Manager().CaptureDeviceName(), "eth1");
  EXPECT_EQ(page().RememberedAdapter(), Text(1));
  EXPECT_EQ(Child<CTStaticGdiplus>(&f_.DeviceList(), "adapterLabel")->text(),
            QStringLiteral("NIC:eth1 - test"));
  Change();
  EXPECT_EQ(f_.Window().CurrentPage(), PageId::Adapter);
  EXPECT_EQ(list().currentIndex(), 1);
  EXPECT_EQ(f_.Manager().CaptureDeviceName(), "eth1");
}

// When the remembered adapter is gone, the list is rebuilt from the new set and its first entry,
// eth2, is selected and applied.
TEST_F(AdapterPageTest, AVanishedAdapterGivesWayToTheFirst) {
  list().setCurrentIndex(1);
  ScanNothing();
  f_.Adapters().entries = {Adapter("eth2", kThirdMac), Adapter("eth0", WindowFixture::kAdapterMac)};
  Change();
  EXPECT_EQ(list().count(), 2);
  EXPECT_EQ(list().currentIndex(), 0);
  // Text(0) now refers to eth2, since the entries were replaced above.
  EXPECT_EQ(page().RememberedAdapter(), Text(0));
  EXPECT_EQ(f_.Manager().CaptureDeviceName(), "eth2");
}

// Selecting an entry applies nothing; refilling the list goes back to the remembered adapter.
TEST_F(AdapterPageTest, AChoiceCountsOnlyWhenTheScanStarts) {
  list().setCurrentIndex(1);
  EXPECT_EQ(f_.Manager().CaptureDeviceName(), "eth0");
  page().FillList();
  EXPECT_EQ(list().currentIndex(), 0);
}

// A second start while a scan runs sends no new broadcast and does not restart the tick count.
TEST_F(AdapterPageTest, StartScanTwiceScansOnce) {
  Child<CTButtonPicture>(&page(), "startScanButton")->click();
  EXPECT_FALSE(page().Idle());
  EXPECT_TRUE(page().TickActive());
  EXPECT_FALSE(Child<CTButtonPicture>(&page(), "startScanButton")->isEnabled());
  EXPECT_EQ(Child<CTButtonPicture>(&page(), "startScanButton")->text(),
            QStringLiteral("Scanning for devices   "));
  EXPECT_TRUE(Child<CTPicture>(&page(), "scanAnimation")->isVisible());
  EXPECT_TRUE(Child<CTPicture>(&page(), "scanAnimation")->IsPlaying());
  page().StartScan();
  EXPECT_EQ(page().Scan().Broadcasts(), 1);
  page().Tick();
  page().StartScan();
  EXPECT_EQ(page().Scan().TickNumber(), 1);
}

// With no adapter, start shows one note and no scan begins.
TEST_F(AdapterPageTest, NoAdapterGivesTheNicNoteAndStaysIdle) {
  WindowFixture f;
  f.Adapters().entries.clear();
  CSelectAdapterDlg& empty = f.AdapterPage();
  EXPECT_EQ(Child<CCustomComboBox>(&empty, "adapterList")->count(), 0);
  EXPECT_EQ(Child<CCustomComboBox>(&empty, "adapterList")->currentIndex(), -1);
  Child<CTButtonPicture>(&empty, "startScanButton")->click();
  ASSERT_EQ(f.Notes().Notes().size(), 1u);
  EXPECT_EQ(f.Notes().Notes()[0].title, QStringLiteral("Note"));
  EXPECT_EQ(f.Notes().Notes()[0].text, QStringLiteral("Ensure the computer's NIC is enabled!"));
  EXPECT_TRUE(empty.Idle());
  EXPECT_FALSE(empty.TickActive());
  EXPECT_EQ(f.Window().CurrentPage(), PageId::Adapter);
}

// The capture-list error is shown as a note only after the window exists, so the test polls for up
// to five seconds.
TEST_F(AdapterPageTest, ACaptureListThatFailsIsToldOnceTheWindowShows) {
  WindowFixture f;
  f.Adapters().captureListFails = true;
  f.Window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Notes().Notes().empty(); }, 5000));
  EXPECT_EQ(f.Notes().Notes()[0].text, QStringLiteral("pcap_findalldevs error"));
}

// Three devices found out of order; the grid holds the one ending in 01 at row 1.
TEST_F(AdapterPageTest, ASettledScanShowsTheDevicesInTheList) {
  f_.Devices({"mac=02:62:00:00:00:03", "mac=02:62:00:00:00:01", "mac=02:62:00:00:00:02"});
  ASSERT_TRUE(f_.ScanToDeviceList(3));
  EXPECT_EQ(page().Scan().EndedOnTick(), 4);
  EXPECT_FALSE(page().TickActive());
  EXPECT_EQ(Child<CTButtonPicture>(&page(), "startScanButton")->text(),
            QStringLiteral("Start Scan"));
  EXPECT_TRUE(Child<CTButtonPicture>(&page(), "startScanButton")->isEnabled());
  EXPECT_FALSE(Child<CTPicture>(&page(), "scanAnimation")->isVisible());
  EXPECT_EQ(f_.Window().BackgroundFile(), QStringLiteral("main_bk.jpg"));
  EXPECT_EQ(
      Child<CGridCtrl>(&f_.DeviceList(), "deviceGrid")->ItemText(1, CDevicesControlDlg::kMacColumn),
      QStringLiteral("02:62:00:00:00:01"));
  EXPECT_TRUE(f_.Link().IsUp());
}

}  // namespace
}  // namespace brevant

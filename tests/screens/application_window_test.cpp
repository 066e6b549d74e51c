// The main window: its pages, backgrounds and title buttons, the exit
// confirmations, the about box, and minimising without a tray.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolTip>

#include "controls/picture_button.h"
#include "support/gui_test.h"
#include "window_fixture.h"

namespace brevant {
namespace {

using testing::Child;
using testing::WindowFixture;

// The window is 817 by 540 and frameless. Each page sits at a fixed spot, and only the adapter
// page starts visible. AntiTheft at (198, 57) is the centred place the anti-theft page tests
// expect.
TEST(ApplicationWindowTest, OpensFramelessWithThePagesInPlaceAndTheAdapterPageShown) {
  WindowFixture f;
  CApplicationDlg& window = f.Window();
  EXPECT_EQ(window.size(), QSize(817, 540));
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(window.isWindow());
  EXPECT_FALSE(window.windowIcon().isNull());
  EXPECT_EQ(window.CurrentPage(), PageId::Adapter);
  const struct {
    PageId page;
    QPoint at;
  } pages[] = {{PageId::Adapter, {247, 126}},
               {PageId::DeviceList, {0, 48}},
               {PageId::Customization, {200, 142}},
               {PageId::AntiTheft, {198, 57}}};
  for (const auto& p : pages) {
    // SCOPED_TRACE labels failures with the page's numeric id.
    SCOPED_TRACE(static_cast<int>(p.page));
    EXPECT_EQ(window.Page(p.page)->pos(), p.at);
    EXPECT_EQ(window.Page(p.page)->isVisible(), p.page == PageId::Adapter);
  }
  EXPECT_EQ(window.Page(PageId::DeviceList)->size(), QSize(817, 492));
  EXPECT_EQ(window.Page(PageId::Adapter)->size(), QSize(324, 288));
}

TEST(ApplicationWindowTest, AStoreThatCannotBeOpenedIsToldAndTheWindowWorksOn) {
  // WindowFixture(false) leaves the store closed. The window must still come up, show one note
  // about the database, and let the device list refresh and scan with no rows and no further note.
  WindowFixture f(false);
  ASSERT_FALSE(f.Store().IsOpen());
  f.Window();
  // The note appears after construction, so the test waits up to 5 s for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Notes().Notes().empty(); }, 5000));
  EXPECT_EQ(f.Notes().Notes()[0].text,
            QStringLiteral("Failed to open database, unable to get data."));
  f.Window().ShowPage(PageId::DeviceList);
  f.DeviceList().RefreshList(true, true, CDevicesControlDlg::kMacColumn);
  EXPECT_EQ(f.DeviceList().RowCount(), 0);
  EXPECT_EQ(f.DeviceList().SuccessCount(), 0);
  f.DeviceList().Rescan();
  // After four ticks of the rescan the list is expected back at Idle.
  for (int tick = 1; tick <= 4; ++tick)
    f.DeviceList().ScanTick();
  EXPECT_EQ(f.DeviceList().CurrentState(), CDevicesControlDlg::State::Idle);
  EXPECT_EQ(f.Notes().Notes().size(), 1u);
}

// For each page: its background file, which title buttons show (the about button goes with
// minimize), whether close uses its second look, and that exactly one page is visible.
TEST(ApplicationWindowTest, EachPageHasItsBackgroundAndTitleButtons) {
  WindowFixture f;
  CApplicationDlg& window = f.Window();
  struct Case {
    PageId page;
    const char* background;
    bool minimize;
    bool close;
    bool closeSecondLook;
  };
  const Case cases[] = {
      {PageId::DeviceList, "main_bk.jpg", true, true, false},
      {PageId::Customization, "main_bk3.jpg", false, false, false},
      {PageId::AntiTheft, "main_bk3.jpg", false, false, false},
      {PageId::Adapter, "main_bk.png", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.page));
    window.ShowPage(c.page);
    EXPECT_EQ(window.CurrentPage(), c.page);
    EXPECT_EQ(window.BackgroundFile(), QString::fromLatin1(c.background));
    EXPECT_EQ(Child<CTButtonPicture>(&window, "minimizeButton")->isVisible(), c.minimize);
    EXPECT_EQ(Child<CTButtonPicture>(&window, "aboutButton")->isVisible(), c.minimize);
    EXPECT_EQ(Child<CTButtonPicture>(&window, "closeButton")->isVisible(), c.close);
    EXPECT_EQ(window.CloseHasSecondLook(), c.closeSecondLook);
    for (PageId other :
         {PageId::Adapter, PageId::DeviceList, PageId::Customization, PageId::AntiTheft})
      EXPECT_EQ(window.Page(other)->isVisible(), other == c.page) << static_cast<int>(other);
  }
}

// Both exit paths ask first. Cancel emits nothing and OK emits ExitRequested once. Each case
// builds a fresh fixture, so notes and signal counts start at zero.
TEST(ApplicationWindowTest, CloseAndTrayExitAskBeforeTheProgramEnds) {
  struct Case {
    const char* name;
    void (CApplicationDlg::*ask)();
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {"Close", &CApplicationDlg::AskToClose, "Confirm Exit",
       "Are you sure you want to exit Brevant?"},
      {"tray Exit", &CApplicationDlg::AskToExit, "Note", "Are you sure close program?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowFixture f;
    CApplicationDlg& window = f.Window();
    QSignalSpy exits(&window, &CApplicationDlg::ExitRequested);
    f.Notes().Queue(CNoteDlg::kCancel);
    (window.*c.ask)();
    EXPECT_EQ(exits.count(), 0);
    f.Notes().Queue(CNoteDlg::kOk);
    (window.*c.ask)();
    EXPECT_EQ(exits.count(), 1);
    // Two notes, one for each ask. The first is checked for its title, its text and a Cancel
    // button.
    ASSERT_EQ(f.Notes().Notes().size(), 2u);
    EXPECT_EQ(f.Notes().Notes()[0].title, QString::fromLatin1(c.title));
    EXPECT_EQ(f.Notes().Notes()[0].text, QString::fromLatin1(c.text));
    EXPECT_TRUE(f.Notes().Notes()[0].withCancel);
  }
}

// The close button and close() both ask the same question. Answering Cancel makes close() return
// false, and the window stays.
TEST(ApplicationWindowTest, TheCloseButtonAndTheWindowManagersCloseAsk) {
  WindowFixture f;
  CApplicationDlg& window = f.Window();
  QSignalSpy exits(&window, &CApplicationDlg::ExitRequested);
  f.Notes().Queue(CNoteDlg::kCancel);
  Child<CTButtonPicture>(&window, "closeButton")->click();
  f.Notes().Queue(CNoteDlg::kCancel);
  EXPECT_FALSE(window.close());  // refused: the window stays
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(f.Notes().Notes().size(), 2u);
  EXPECT_EQ(exits.count(), 0);
}

// Escape and both Enter keys, sent to the window and to the device list, must neither close
// anything nor bring up a note.
TEST(ApplicationWindowTest, EnterAndEscapeCloseNothing) {
  WindowFixture f;
  CApplicationDlg& window = f.Window();
  window.ShowPage(PageId::DeviceList);
  ASSERT_TRUE(testing::ShowAndWait(&window));
  QSignalSpy exits(&window, &CApplicationDlg::ExitRequested);
  for (QWidget* target : {static_cast<QWidget*>(&window), window.Page(PageId::DeviceList)}) {
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
      QTest::keyClick(target, static_cast<Qt::Key>(key));
  }
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.Page(PageId::DeviceList)->isVisible());
  EXPECT_EQ(exits.count(), 0);
  EXPECT_TRUE(f.Notes().Notes().empty());
}

// The offscreen platform has no tray, so no tray icon is made. Minimising leaves the window
// minimized but visible, and ShowUtility restores it.
TEST(ApplicationWindowTest, MinimizeWithoutATrayKeepsTheWindowInTheTaskBar) {
  WindowFixture f;
  CApplicationDlg& window = f.Window();
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // offscreen has none
  EXPECT_EQ(window.findChild<QSystemTrayIcon*>(QStringLiteral("trayIcon")), nullptr);
  window.ShowPage(PageId::DeviceList);
  Child<CTButtonPicture>(&window, "minimizeButton")->click();
  EXPECT_TRUE(window.isMinimized());
  EXPECT_TRUE(window.isVisible());
  window.ShowUtility();
  EXPECT_FALSE(window.isMinimized());
}

// The about note starts with the program name and BREVANT_VERSION on its own line, and has two
// line breaks in all.
TEST(ApplicationWindowTest, TheAboutBoxNamesTheProgramAndItsVersion) {
  WindowFixture f;
  f.Window().ShowPage(PageId::DeviceList);
  Child<CTButtonPicture>(&f.Window(), "aboutButton")->click();
  ASSERT_EQ(f.Notes().Notes().size(), 1u);
  EXPECT_EQ(f.Notes().Notes()[0].title, QStringLiteral("About Brevant"));
  EXPECT_TRUE(f.Notes().Notes()[0].text.startsWith(QStringLiteral("Brevant " BREVANT_VERSION "\n")))
      << f.Notes().Notes()[0].text.toStdString();
  EXPECT_EQ(f.Notes().Notes()[0].text.count(QLatin1Char('\n')), 2);
}

// The pointer goes to a neutral spot first so each tooltip starts fresh. The tip must not be up
// right after entering the button, then must appear within 5 s.
TEST(ApplicationWindowTest, TitleButtonTooltipsComeAfterTheirDelay) {
  WindowFixture f;
  CApplicationDlg& window = f.Window();
  window.ShowPage(PageId::DeviceList);
  ASSERT_TRUE(testing::ShowAndWait(&window));
  struct Case {
    CTButtonPicture* button;
    const char* tip;
  };
  const Case cases[] = {{Child<CTButtonPicture>(&window, "minimizeButton"), "Min"},
                        {Child<CTButtonPicture>(&window, "closeButton"), "Close"}};
  for (const Case& c : cases) {
    QTest::mouseMove(&window, QPoint(400, 300));
    QTest::mouseMove(c.button, QPoint(12, 12));
    EXPECT_FALSE(QToolTip::isVisible() && QToolTip::text() == QString::fromLatin1(c.tip));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QToolTip::isVisible() && QToolTip::text() == QString::fromLatin1(c.tip); },
        5000))
        << c.tip;
  }
  // The pointer is parked off the buttons so no tooltip outlasts the test.
  QTest::mouseMove(&window, QPoint(400, 300));
}

}  // namespace
}  // namespace brevant

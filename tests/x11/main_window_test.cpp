// The main window on a real X server: its square corners and the rounded
// corners of the note it opens, as the screen shows them, and Minimize with
// and without a system tray (a bare Xvfb has neither a tray nor a window
// manager: the test stands in for what it needs of them).

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <functional>
#include <memory>

#include "controls/picture_button.h"
#include "screens/application_dlg.h"
#include "screens/note_dlg.h"
#include "window_fixture.h"
#include "x11_test.h"

namespace brevant {
namespace {

using testing::Backdrop;
using testing::Child;
using testing::Describe;
using testing::Near;
using testing::ScreenGrab;
using testing::WindowFixture;
using testing::XServer;

const QColor kBackdrop(0, 200, 0);

class MainWindowTest : public testing::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped())
      return;
    ASSERT_TRUE(x_.Connected());
    fixture_ = std::make_unique<WindowFixture>();
  }

  static xcb_window_t Id(QWidget& widget) { return static_cast<xcb_window_t>(widget.winId()); }

  bool WaitViewable(QWidget& widget, bool viewable) {
    return QTest::qWaitFor([&] { return x_.State(Id(widget)).viewable == viewable; }, 5000);
  }

  XServer x_;
  std::unique_ptr<WindowFixture> fixture_;
};

TEST_F(MainWindowTest, TheNoteOverTheWindowIsRoundedAndTheWindowIsSquare) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  Backdrop backdrop(screen, kBackdrop);
  ASSERT_TRUE(backdrop.ShowAndWait());
  CApplicationDlg& window = fixture_->Window();
  const QImage windowLook = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The note opens with its top-left corner on the window's.
  CNoteDlg note(&window, QStringLiteral("Confirm Exit"),
                QStringLiteral("Are you sure you want to exit Brevant?"), true);
  note.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&note));
  const QImage noteLook = note.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect w = window.geometry();
  const QRect n = note.geometry();
  ASSERT_EQ(n.topLeft(), w.topLeft());
  const QPoint noteMiddle = n.topLeft() + QPoint(n.width() / 2, n.height() / 2);
  ASSERT_TRUE(
      testing::WaitForScreenColor(noteMiddle, noteLook.pixelColor(n.width() / 2, n.height() / 2)));
  const QImage shown = ScreenGrab(screen);

  // Each corner of the note shows the window under it; just inside, the note.
  struct Corner {
    const char* name;
    QPoint at;     // in the note
    QPoint inner;  // in the note, where the rounding has ended
  };
  const int nw = n.width();
  const int nh = n.height();
  const Corner corners[] = {{"top-left", {0, 0}, {4, 4}},
                            {"top-right", {nw - 1, 0}, {nw - 5, 4}},
                            {"bottom-left", {0, nh - 1}, {4, nh - 5}},
                            {"bottom-right", {nw - 1, nh - 1}, {nw - 5, nh - 5}}};
  for (const Corner& c : corners) {
    SCOPED_TRACE(c.name);
    const QPoint onScreen = n.topLeft() + c.at;
    const QColor under = windowLook.pixelColor(onScreen - w.topLeft());
    ASSERT_FALSE(Near(under, noteLook.pixelColor(c.at), 20)) << "the corner cannot tell";
    EXPECT_TRUE(Near(shown.pixelColor(onScreen), under)) << Describe(shown.pixelColor(onScreen));
    const QColor inner = shown.pixelColor(n.topLeft() + c.inner);
    EXPECT_TRUE(Near(inner, noteLook.pixelColor(c.inner))) << Describe(inner);
  }
  // The main window's own corners reach the screen: the window is not cut.
  note.hide();
  ASSERT_TRUE(WaitViewable(note, false));
  const QPoint bottomRight(w.width() - 1, w.height() - 1);
  ASSERT_TRUE(testing::WaitForScreenColor(w.topLeft(), windowLook.pixelColor(0, 0)));
  const QImage bare = ScreenGrab(screen);
  for (const QPoint& corner :
       {QPoint(0, 0), QPoint(bottomRight.x(), 0), QPoint(0, bottomRight.y()), bottomRight}) {
    const QColor color = bare.pixelColor(w.topLeft() + corner);
    EXPECT_TRUE(Near(color, windowLook.pixelColor(corner)))
        << corner.x() << "," << corner.y() << " " << Describe(color);
  }
}

TEST_F(MainWindowTest, WithoutATrayMinimizeIconifiesAndShowUtilityRestores) {
  if (QSystemTrayIcon::isSystemTrayAvailable())
    GTEST_SKIP() << "this display has a system tray";
  x_.ListenToRoot();
  CApplicationDlg& window = fixture_->Window();
  ASSERT_EQ(window.findChild<QSystemTrayIcon*>(QStringLiteral("trayIcon")), nullptr);
  ASSERT_TRUE(WaitViewable(window, true));
  x_.IconifyAsked(Id(window));  // nothing before the click counts

  Child<CTButtonPicture>(&window, "minimizeButton")->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return x_.IconifyAsked(Id(window)); }, 5000))
      << "the window manager was not asked to iconify the window";
  // Not withdrawn: a window manager keeps an iconic window in the task bar.
  EXPECT_TRUE(x_.State(Id(window)).mapped);

  // The window manager iconifies it; the task bar's click comes back as ShowUtility.
  x_.Iconify(Id(window));
  ASSERT_TRUE(WaitViewable(window, false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMinimized(); }, 5000));
  window.ShowUtility();
  EXPECT_TRUE(WaitViewable(window, true));
  EXPECT_FALSE(window.isMinimized());
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
}

TEST_F(MainWindowTest, WithATrayMinimizeHidesAndTheTrayShowsItAgain) {
  // The test announces a tray as one does, by owning the selection, before
  // the window looks for it.
  if (!x_.OwnSelection(testing::ScreenSelection("_NET_SYSTEM_TRAY_S", x_)))
    GTEST_SKIP() << "this display has a system tray";
  x_.ListenToRoot();
  ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
  CApplicationDlg& window = fixture_->Window();
  ASSERT_NE(window.findChild<QSystemTrayIcon*>(QStringLiteral("trayIcon")), nullptr);
  ASSERT_TRUE(window.findChild<QSystemTrayIcon*>(QStringLiteral("trayIcon"))->isVisible());
  ASSERT_TRUE(WaitViewable(window, true));
  x_.IconifyAsked(Id(window));

  const struct {
    const char* name;
    std::function<void()> restore;
  } routes[] = {
      {"the tray menu's Show Utility",
       [&] { Child<QMenu>(&window, "trayMenu")->actions().at(0)->trigger(); }},
      {"a double click on the tray icon",
       [&] {
         emit window.findChild<QSystemTrayIcon*>(QStringLiteral("trayIcon"))
             ->activated(QSystemTrayIcon::DoubleClick);
       }},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.name);
    Child<CTButtonPicture>(&window, "minimizeButton")->click();
    EXPECT_TRUE(WaitViewable(window, false));
    EXPECT_FALSE(x_.State(Id(window)).mapped);  // withdrawn: only the tray reaches it
    EXPECT_FALSE(x_.IconifyAsked(Id(window)));
    route.restore();
    EXPECT_TRUE(WaitViewable(window, true));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
}

}  // namespace
}  // namespace brevant

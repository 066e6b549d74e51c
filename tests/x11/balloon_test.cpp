// The advice balloon on a real X server: without a compositing manager the
// server cuts the window to the balloon's shape (what lies under the corners
// and beside the pointer shows through); with one, the window has per-pixel
// alpha instead of a mask.

#include <gtest/gtest.h>

#include <QTest>

#include "screens/error_tip_wnd.h"
#include "x11_test.h"

namespace brevant {
namespace {

using testing::Backdrop;
using testing::Describe;
using testing::Near;
using testing::ScreenGrab;
using testing::XServer;

const QColor kBackdrop(0, 200, 0);
const QColor kOpaqueFill(65, 65, 65);
const QPoint kAnchor(400, 400);
const QString kAdvice = QStringLiteral("Check that the Ethernet cable is properly connected.");

class BalloonTest : public testing::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped())
      return;
    ASSERT_TRUE(x_.Connected());
    ASSERT_TRUE(backdrop_.ShowAndWait());
  }

  // The balloon's pixels as the screen shows them, once its body shows `body`.
  QImage ShownBalloon(CErrorTipWnd& tip, const QColor& body) {
    tip.ShowTip(kAdvice, kAnchor);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&tip));
    const QRect area = tip.geometry();
    const QPoint middle = area.topLeft() + QPoint(area.width() / 2, 3);
    EXPECT_TRUE(testing::WaitForScreenColor(middle, body))
        << "the balloon's body shows "
        << Describe(ScreenGrab(QRect(middle, QSize(1, 1))).pixelColor(0, 0));
    return ScreenGrab(area);
  }

  XServer x_;
  Backdrop backdrop_{QRect(100, 100, 600, 400), kBackdrop};
};

TEST_F(BalloonTest, WithoutACompositorTheServerCutsItToItsShape) {
  if (x_.SelectionOwner(testing::ScreenSelection("_NET_WM_CM_S", x_)) != XCB_WINDOW_NONE)
    GTEST_SKIP() << "a compositing manager runs on this display";
  CErrorTipWnd tip(&backdrop_);
  ASSERT_FALSE(tip.Translucent());
  const QImage shown = ShownBalloon(tip, kOpaqueFill);
  const int w = shown.width();
  const int h = shown.height();
  const int tipX = kAnchor.x() - tip.geometry().left();
  struct Point {
    const char* name;
    QPoint at;
    bool balloon;
  };
  const Point points[] = {
      {"top-left corner", {0, 0}, false},
      {"top-right corner", {w - 1, 0}, false},
      {"bottom-left corner of the body", {0, h - 1 - CErrorTipWnd::kPointerHeight}, false},
      {"beside the pointer", {tipX - CErrorTipWnd::kPointerWidth, h - 2}, false},
      {"top margin of the body", {w / 2, 3}, true},
      {"left margin of the body", {4, (h - CErrorTipWnd::kPointerHeight) / 2}, true},
      {"inside the pointer", {tipX, h - 4}, true},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(p.name);
    const QColor color = shown.pixelColor(p.at);
    EXPECT_TRUE(Near(color, p.balloon ? kOpaqueFill : kBackdrop)) << Describe(color);
  }
}

TEST_F(BalloonTest, WithACompositorItHasPerPixelAlphaAndNoMask) {
  // The test announces a compositing manager as one does, by owning the selection.
  if (!x_.OwnSelection(testing::ScreenSelection("_NET_WM_CM_S", x_)))
    GTEST_SKIP() << "a compositing manager runs on this display";
  CErrorTipWnd tip(&backdrop_);
  ASSERT_TRUE(tip.Translucent());
  // No real compositor blends it here: the server shows the premultiplied
  // fill (32 at alpha 217) as it is.
  const QColor premultiplied(27, 27, 27);
  const QImage shown = ShownBalloon(tip, premultiplied);
  EXPECT_TRUE(tip.mask().isEmpty());
  EXPECT_EQ(x_.State(static_cast<xcb_window_t>(tip.winId())).depth, 32);
  // Not cut: the transparent corner is the window's own pixel, not the backdrop.
  EXPECT_FALSE(Near(shown.pixelColor(0, 0), kBackdrop)) << Describe(shown.pixelColor(0, 0));
}

}  // namespace
}  // namespace brevant

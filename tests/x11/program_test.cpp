// The bundled brevant program on a real X server: it opens its window there,
// painted with its skin, and SIGTERM ends it cleanly, deleting its data.db.

#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/bundle_copy.h"
#include "x11_test.h"

namespace brevant {
namespace {

using testing::BundleCopy;
using testing::Describe;
using testing::Near;
using testing::ScreenGrab;
using namespace std::chrono_literals;

class ProgramOnXTest : public testing::X11Test {
 protected:
  // The program on this test's X server.
  pid_t Start() {
    std::vector<std::string> platform = {"QT_QPA_PLATFORM=xcb",
                                         std::string("DISPLAY=") + std::getenv("DISPLAY")};
    if (const char* xauthority = std::getenv("XAUTHORITY"))
      platform.push_back(std::string("XAUTHORITY=") + xauthority);
    return copy_.Start(platform);
  }

  testing::XServer x_;
  // With its engine, as an operator starts it: without one the program says
  // so in a note at start.
  BundleCopy copy_{BundleCopy::Programs::WithEngine};
};

TEST_F(ProgramOnXTest, OpensItsWindowAndTermEndsItCleanly) {
  ASSERT_TRUE(x_.Connected());
  const pid_t pid = Start();
  ASSERT_TRUE(copy_.WaitUp(pid));

  xcb_window_t window = XCB_WINDOW_NONE;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (xcb_window_t candidate : x_.ViewableWindowsOf(pid)) {
          if (x_.State(candidate).geometry.size() == QSize(817, 540))
            window = candidate;
        }
        return window != XCB_WINDOW_NONE;
      },
      30000))
      << "the program mapped no 817 x 540 window";
  EXPECT_EQ(x_.Text(window, "_NET_WM_NAME"), "Brevant");
  // Painted: the adapter page's background picture, from the bundle's skin.
  const QRect area = x_.State(window).geometry;
  const QImage picture =
      QImage(QString::fromStdString((copy_.Folder() / "Skin/main_bk.png").string()))
          .convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(picture.size(), area.size());
  // Clear of the top-left corner, where a note at start (an engine that may
  // not capture frames) would lie over the band.
  const QPoint inBand(600, 100);
  QColor shown;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        shown = ScreenGrab(QRect(area.topLeft() + inBand, QSize(1, 1))).pixelColor(0, 0);
        return Near(shown, picture.pixelColor(inBand));
      },
      10000))
      << Describe(shown) << " where the picture has " << Describe(picture.pixelColor(inBand));

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(BundleCopy::WaitEnd(pid, 30s), 0);
  EXPECT_FALSE(std::filesystem::exists(copy_.Database()));
}

}  // namespace
}  // namespace brevant

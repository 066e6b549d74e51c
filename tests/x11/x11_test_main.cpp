// The main of the real-X suite: one QApplication on the xcb platform of the
// X server named by DISPLAY (xvfb-run's, under scripts/test --x11), at scale
// 1. Without a server to use, every test skips, saying why; the application
// is made on the offscreen platform then, so fixtures can still be built.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "controls/skin_look.h"
#include "x11_test.h"

namespace brevant::testing {
namespace {

std::string gSkipReason;

// An X server started without -noreset resets when its last client leaves
// (the previous test's process), and refuses connections meanwhile: the
// probe tries for two seconds. Its connection then stays open while the
// tests run, so the application's never meets such a reset.
std::string ReasonNotToRun(xcb_connection_t*& probe) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0')
    return "DISPLAY is not set: these tests need an X server (scripts/test --x11 runs them under "
           "xvfb-run)";
  for (int attempt = 0; attempt < 20; ++attempt) {
    probe = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(probe) == 0)
      return {};
    xcb_disconnect(probe);
    probe = nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::string("no X server answers on DISPLAY=") + display;
}

}  // namespace

const std::string& X11SkipReason() {
  return gSkipReason;
}

}  // namespace brevant::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  xcb_connection_t* probe = nullptr;
  brevant::testing::gSkipReason = brevant::testing::ReasonNotToRun(probe);
  ::setenv("QT_QPA_PLATFORM", brevant::testing::gSkipReason.empty() ? "xcb" : "offscreen", 1);
  ::unsetenv("QT_SCALE_FACTOR");
  ::unsetenv("QT_SCREEN_SCALE_FACTORS");
  ::unsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
  ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  brevant::InstallSkinLook();
  const int status = RUN_ALL_TESTS();
  if (probe != nullptr)
    xcb_disconnect(probe);
  return status;
}

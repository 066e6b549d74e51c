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

// An EWMH window manager names its check window on the root.
bool WindowManagerRuns(xcb_connection_t* connection) {
  const char name[] = "_NET_SUPPORTING_WM_CHECK";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
  const xcb_atom_t check = atom != nullptr ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(atom);
  if (check == XCB_ATOM_NONE)
    return false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  xcb_get_property_reply_t* property = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
  const bool runs = property != nullptr && xcb_get_property_value_length(property) == 4;
  std::free(property);
  return runs;
}

// An X server started without -noreset resets when its last client leaves
// (the previous test's process), and refuses connections meanwhile: the
// probe tries for two seconds. Its connection then stays open while the
// tests run, so the application's never meets such a reset.
std::string ReasonNotToRun(xcb_connection_t*& probe) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0')
    return "DISPLAY is not set: these tests need an X server (scripts/test --x11 runs them under "
           "xvfb-run)";
  for (int attempt = 0; attempt < 20 && probe == nullptr; ++attempt) {
    probe = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(probe) != 0) {
      xcb_disconnect(probe);
      probe = nullptr;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (probe == nullptr)
    return std::string("no X server answers on DISPLAY=") + display;
  // The tests look at top-level windows as a bare server keeps them; a window
  // manager frames and stacks them its own way.
  if (WindowManagerRuns(probe))
    return std::string("a window manager runs on DISPLAY=") + display +
           ": these tests need a bare X server (scripts/test --x11 starts one)";
  return {};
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

// The main of every GUI test: one QApplication for the whole process, made
// before any widget, on the offscreen platform at scale 1, so tests run
// without a display and pixels are the pixels the screens lay out.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "controls/skin_look.h"

#if defined(__SANITIZE_ADDRESS__)
// The leak check of GCC 12's sanitizers guesses the size of a dynamic TLS
// block (libjpeg's, which Qt's JPEG plugin loads for the skin) from the heap
// beside it, and with some heap layouts takes garbage for it and crashes at
// exit. It need not follow those blocks: glibc's own structures, which it
// scans, reach them.
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::unsetenv("QT_SCALE_FACTOR");
  ::unsetenv("QT_SCREEN_SCALE_FACTORS");
  ::unsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
  ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  brevant::InstallSkinLook();
  return RUN_ALL_TESTS();
}

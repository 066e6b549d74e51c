#pragma once

// Helpers for GUI tests (they run under support/gui_test_main.cpp).
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QString>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "controls/skin_image.h"
#include "support/test_paths.h"

namespace brevant::testing {

// The skin pictures of the source tree.
inline QString SkinFile(const char* name) {
  return QString::fromStdString(SourcePath("data/Skin/")) + QString::fromLatin1(name);
}

// What a widget looks like now, as an image of its own pixels.
inline QImage Look(QWidget* widget) {
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Two looks alike pixel for pixel; else where they first differ.
inline ::testing::AssertionResult SameLook(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) {
    return ::testing::AssertionFailure()
           << a.width() << "x" << a.height() << " against " << b.width() << "x" << b.height();
  }
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) {
        return ::testing::AssertionFailure()
               << "(" << x << "," << y << ") is " << a.pixelColor(x, y).name().toStdString()
               << " against " << b.pixelColor(x, y).name().toStdString();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

inline QColor PixelAt(const QImage& image, int x, int y) {
  return QColor(image.pixel(x, y));
}

// A screen's control (or menu, action, tray icon) by its object name, as
// tests reach every control; a missing one fails the test and gives null.
template <class T = QWidget>
T* Child(const QObject* parent, const char* name) {
  T* child = parent->findChild<T*>(QString::fromLatin1(name));
  if (child == nullptr)
    ADD_FAILURE() << "no " << T::staticMetaObject.className() << " named " << name;
  return child;
}

// Shows a top-level widget and waits until it is exposed.
inline bool ShowAndWait(QWidget* widget) {
  widget->show();
  return QTest::qWaitForWindowExposed(widget);
}

// Collects the diagnostic lines the controls write while it lives.
class DiagnosticLines {
 public:
  DiagnosticLines() {
    SetControlDiagnosticSink([this](const std::string& line) { lines_.push_back(line); });
  }
  ~DiagnosticLines() { SetControlDiagnosticSink({}); }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// Colours close enough to be the same on screen (antialiasing, rounding).
inline bool Near(const QColor& a, const QColor& b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace brevant::testing

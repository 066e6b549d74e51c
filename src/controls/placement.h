#pragma once

#include <QRect>
#include <QString>
#include <span>

class QWidget;

namespace brevant {

// One control of a screen's placement table. The object name is how tests,
// scripts and galleries find the control; the accessible name is what a
// screen reader says for it (empty: none is set, and the control's own text
// stands); the rectangle is its place in the screen, in pixels (empty: the
// screen lays it out itself, from what it shows).
struct Placement {
  QWidget* widget;
  const char* objectName;
  QString accessibleName;
  QRect rect;
};

// Names and places every control of a screen's table, in order.
void PlaceControls(std::span<const Placement> table);

}  // namespace brevant

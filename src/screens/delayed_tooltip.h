#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>

class QWidget;

namespace brevant {

// Shows a widget's tool tip (its toolTip property) once the pointer has rested
// on it for a fixed time, instead of the style's delay, that far from the
// pointer (the platform adds its own offset). Lives as long as the widget.
class DelayedToolTip : public QObject {
  Q_OBJECT

 public:
  DelayedToolTip(QWidget* widget, int delayMs, QPoint offset);
  static void Install(QWidget* widget, int delayMs, QPoint offset = QPoint(0, 16)) {
    new DelayedToolTip(widget, delayMs, offset);
  }

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Show();

  QWidget* widget_;
  QPoint offset_;
  QTimer timer_;
};

}  // namespace brevant

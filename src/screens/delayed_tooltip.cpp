/*
 * Gives a widget's tool tip its own delay: the filter swallows the style's ToolTip event, starts a
 * single-shot timer when the pointer enters, and stops the timer and hides any tip on leave, hide
 * or a press. The timeout calls Show.
 */
#include "screens/delayed_tooltip.h"

#include <QCursor>
#include <QEvent>
#include <QToolTip>
#include <QWidget>

namespace brevant {

DelayedToolTip::DelayedToolTip(QWidget* widget, int delayMs, QPoint offset)
    : QObject(widget), widget_(widget), offset_(offset) {
  timer_.setSingleShot(true);
  timer_.setInterval(delayMs);
  connect(&timer_, &QTimer::timeout, this, &DelayedToolTip::Show);
  widget->installEventFilter(this);
}

bool DelayedToolTip::eventFilter(QObject* watched, QEvent* event) {
  if (watched != widget_)
    return false;
  switch (event->type()) {
    case QEvent::ToolTip:
      return true;  // ours, on our own time
    case QEvent::Enter:
      timer_.start();
      break;
    case QEvent::Leave:
    case QEvent::Hide:
    case QEvent::MouseButtonPress:
      timer_.stop();
      QToolTip::hideText();
      break;
    default:
      break;
  }
  return false;
}

void DelayedToolTip::Show() {
  // Shows nothing if the text was cleared, the widget hidden or the pointer gone before the timer
  // fired.
  if (widget_->toolTip().isEmpty() || !widget_->isVisible() || !widget_->underMouse())
    return;
  QToolTip::showText(QCursor::pos() + offset_, widget_->toolTip(), widget_);
}

}  // namespace brevant

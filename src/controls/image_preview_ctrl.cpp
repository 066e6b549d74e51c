/*
 * Shows a picture read from disk, shades everything outside a crop frame, and turns the framed
 * part into a fixed-size JPEG file. Mouse presses, moves, releases, double clicks and wheel
 * notches go to geometry_ as widget coordinates. geometry_ holds the display rectangle, the frame
 * and the source region. The widget only repaints and picks a cursor from what geometry_ reports.
 * Nothing is cropped or changed until LoadPicture succeeds. scaled_ caches a resized copy of
 * picture_ for painting and is dropped on every load.
 */
#include "controls/image_preview_ctrl.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <filesystem>

#include "files/files.h"

namespace brevant {

namespace {

// The most a picture to crop may hold on the disk.
constexpr std::uint64_t kMaxPictureBytes = 64u << 20;

const QColor kBackground(40, 40, 40);
// Black at alpha 140 of 255, laid over the picture outside the frame.
const QColor kShade(0, 0, 0, 140);

// Larger display sizes are drawn straight from the picture instead of from a
// scaled copy (a copy that large would cost more than it saves).
constexpr qint64 kScaledCopyMaxPixels = 4096LL * 4096LL;

// CropRect and QRect both hold x, y, width and height, so the conversion goes field by field with
// no rounding.
QRect ToQRect(const CropRect& r) {
  return QRect(r.x, r.y, r.w, r.h);
}

}  // namespace

CImagePreviewCtrl::CImagePreviewCtrl(QWidget* parent) : QWidget(parent) {
  // Move events also arrive with no button held, so the cursor can follow the frame while the
  // pointer only hovers.
  setMouseTracking(true);
  // paintEvent fills every pixel itself, so Qt can skip erasing the background before each paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CImagePreviewCtrl::LoadPicture(const QString& file) {
  // A regular file only: a FIFO chosen by mistake (or planted) would block
  // the window thread, a link could point anywhere.
  const auto bytes =
      ReadRegularFile(std::filesystem::path(file.toStdString()), kMaxPictureBytes, nullptr);
  // A failed read gives an empty buffer. The reader is then skipped and the picture stays null,
  // which takes the failure branch below.
  QByteArray encoded =
      bytes ? QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())) : QByteArray();
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  QImage picture = bytes ? reader.read() : QImage();
  // The old state goes before the new picture is checked. A failed load keeps no earlier picture,
  // path or cached copy, and no leftover wheel fraction carries over.
  picture_ = QImage();
  path_.clear();
  scaled_ = QImage();
  wheelRest_ = 0;
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
    geometry_.Clear();
    update();
    return false;
  }
  // Both the scaled copy and RenderCrop draw from this one premultiplied ARGB32 copy.
  picture_ = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  path_ = file;
  geometry_.SetCanvas(width(), height());
  geometry_.Load(picture_.width(), picture_.height());
  // The pointer may already be over the new frame without moving, so the cursor is set now from
  // its position mapped into the widget.
  UpdateCursor(mapFromGlobal(QCursor::pos()));
  update();
  return true;
}

// Stretches the source region, in picture pixels, to exactly kOutputWidth by kOutputHeight. No
// picture or an empty source gives a null image, which RenderToFile reports as no picture to crop.
QImage CImagePreviewCtrl::RenderCrop() const {
  const CropRegion source = geometry_.Source();
  if (!HasPicture() || source.w <= 0 || source.h <= 0)
    return {};
  QImage out(kOutputWidth, kOutputHeight, QImage::Format_ARGB32);
  // Pixels the drawing does not cover stay transparent.
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.drawImage(QRectF(0, 0, kOutputWidth, kOutputHeight), picture_,
                    QRectF(source.x, source.y, source.w, source.h));
  painter.end();
  return out;
}

// The JPEG is encoded into memory first, so an encoding failure never touches the target file.
// When error is given, it receives the reason for any false return.
bool CImagePreviewCtrl::RenderToFile(const QString& file, QString* error) const {
  const auto fail = [&](const QString& why) {
    if (error != nullptr)
      *error = why;
    return false;
  };
  const QImage crop = RenderCrop();
  if (crop.isNull())
    return fail(QStringLiteral("no picture to crop"));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(kJpegQuality);
  if (!writer.write(crop))
    return fail(writer.errorString());
  // Written beside the old file and then put in its place, never through a
  // link (QSaveFile would write where a link points): a failed write leaves
  // an existing file as it was. For its owner alone.
  std::string why;
  if (!WriteFileAtomically(
          std::filesystem::path(file.toStdString()),
          std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), 0600, &why))
    return fail(QString::fromStdString(why));
  return true;
}

void CImagePreviewCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Because the widget is opaque-painted, this fill is what covers the last frame.
  painter.fillRect(rect(), kBackground);
  if (!HasPicture())
    return;
  const CropRect& display = geometry_.Display();
  const QRect target = ToQRect(display);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Display sizes up to kScaledCopyMaxPixels draw from scaled_, which is rebuilt only when the
  // target size changes. At 800 by 600 the copy is made once and reused while the frame moves.
  // Larger sizes make QPainter scale picture_ on every paint.
  if (static_cast<qint64>(display.w) * display.h <= kScaledCopyMaxPixels) {
    if (scaled_.size() != target.size()) {
      // IgnoreAspectRatio fills the target exactly, as the unscaled branch does when it stretches
      // picture_ to target.
      scaled_ = picture_.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    painter.drawImage(target.topLeft(), scaled_);
  } else {
    painter.drawImage(target, picture_);
  }

  const QRect frame = ToQRect(geometry_.Frame());
  // With an empty frame the whole picture is shaded.
  if (frame.isEmpty()) {
    painter.fillRect(rect(), kShade);
    return;
  }
  // The four bands around the frame.
  const int w = width();
  const int h = height();
  // The top and bottom bands span the full width; the side bands only the frame's height, so no
  // pixel is shaded twice. For a 400 by 300 widget and a 200 by 100 frame at (100, 50): top is
  // 400x50, bottom starts at y 150 and is 400x150, left is 100x100, right starts at x 300 and is
  // 100x100.
  painter.fillRect(QRect(0, 0, w, frame.top()), kShade);
  painter.fillRect(QRect(0, frame.top() + frame.height(), w, h - frame.top() - frame.height()),
                   kShade);
  painter.fillRect(QRect(0, frame.top(), frame.left(), frame.height()), kShade);
  painter.fillRect(QRect(frame.left() + frame.width(), frame.top(),
                         w - frame.left() - frame.width(), frame.height()),
                   kShade);
  painter.setPen(QPen(Qt::white, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(frame.x(), frame.y(), frame.width(), frame.height()));
}

// Keeps geometry_'s canvas in step with the widget, whether or not a picture is loaded.
void CImagePreviewCtrl::resizeEvent(QResizeEvent*) {
  geometry_.SetCanvas(width(), height());
  update();
}

void CImagePreviewCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !HasPicture())
    return;
  const QPoint at = event->position().toPoint();
  geometry_.Press(at.x(), at.y());
  UpdateCursor(at);
}

void CImagePreviewCtrl::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // Moves the frame only while a drag is under way. Hovering without one just updates the cursor.
  if (HasPicture() && geometry_.Dragging() != CropGeometry::Drag::None) {
    geometry_.Move(at.x(), at.y());
    update();
  }
  UpdateCursor(at);
}

void CImagePreviewCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !HasPicture())
    return;
  const QPoint at = event->position().toPoint();
  geometry_.Release(at.x(), at.y());
  UpdateCursor(at);
  update();
}

void CImagePreviewCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !HasPicture())
    return;
  const QPoint at = event->position().toPoint();
  // The double click's own press starts no drag.
  if (geometry_.DoubleClick(at.x(), at.y()))
    update();
  UpdateCursor(at);
}

void CImagePreviewCtrl::wheelEvent(QWheelEvent* event) {
  // Accepted even without a picture, so the wheel never passes on to a parent.
  event->accept();
  if (!HasPicture())
    return;
  // A notch is 120; finer wheels add up to one.
  wheelRest_ += event->angleDelta().y();
  const QPoint at = event->position().toPoint();
  bool changed = false;
  // Each full notch is applied on its own at the same pointer position. A delta of 300 makes two
  // steps of 120 and keeps 60 for the next event. A delta of -250 makes two steps of -120 and
  // keeps -10.
  while (wheelRest_ >= 120 || wheelRest_ <= -120) {
    const int step = wheelRest_ > 0 ? 120 : -120;
    wheelRest_ -= step;
    // The call comes before the OR, so every notch reaches Wheel even after an earlier one changed
    // something.
    changed = geometry_.Wheel(at.x(), at.y(), step) || changed;
  }
  if (changed) {
    UpdateCursor(at);
    update();
  }
}

// Arrow unsets the widget's own cursor, so the one the widget would otherwise inherit shows.
void CImagePreviewCtrl::UpdateCursor(const QPoint& at) {
  switch (geometry_.CursorAt(at.x(), at.y())) {
    case CropGeometry::Cursor::Move:
      setCursor(Qt::SizeAllCursor);
      break;
    case CropGeometry::Cursor::Hand:
      setCursor(Qt::PointingHandCursor);
      break;
    case CropGeometry::Cursor::Arrow:
      unsetCursor();
      break;
  }
}

}  // namespace brevant

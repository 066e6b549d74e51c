/*
 * Checks the skinned dialog and the coloured line control: the rounded corner shape, the defaults
 * of pages and windows, background fill, lines and pictures, keyboard and drag behaviour.
 * RoundedRegion is a static function, tested directly by point membership. The other tests build a
 * dialog either as a child page or as a top-level window and read back its pixels, mask, flags,
 * result or position. Lines added with AddLine are drawn over the fill in the current pen.
 */
#include "controls/skin_dialog.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include "controls/color_line.h"
#include "controls/skin_edit.h"
#include "controls/skin_label.h"
#include "support/gui_test.h"
#include "support/temp_dir.h"

namespace brevant {
namespace {

using testing::Look;

TEST(RoundedRegion, CornersAreCutRowByRow) {
  struct Case {
    QSize size;
    int radius;
    QPoint point;
    bool inside;
  };
  // With radius 4 the top-left corner loses (0, 0) and (1, 0) but keeps (2, 0), and row 2 already
  // starts at x 0. Radius 8 cuts deeper, so (0, 3) is out and (0, 8) is in. A radius larger than
  // the 10 x 6 size still leaves the centre inside.
  const Case cases[] = {
      {{100, 50}, 0, {0, 0}, true},   {{100, 50}, 4, {0, 0}, false},
      {{100, 50}, 4, {1, 0}, false},  {{100, 50}, 4, {2, 0}, true},
      {{100, 50}, 4, {0, 2}, true},   {{100, 50}, 4, {99, 49}, false},
      {{100, 50}, 4, {97, 49}, true}, {{100, 50}, 4, {50, 25}, true},
      {{100, 50}, 8, {1, 1}, false},  {{100, 50}, 8, {2, 2}, true},
      {{100, 50}, 8, {0, 3}, false},  {{100, 50}, 8, {0, 8}, true},
      {{10, 6}, 8, {5, 3}, true},     {{10, 6}, 8, {0, 0}, false},  // radius beyond the size
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CTDialog::RoundedRegion(c.size, c.radius).contains(c.point), c.inside)
        << c.size.width() << "x" << c.size.height() << " r" << c.radius << " (" << c.point.x()
        << "," << c.point.y() << ")";
  }
  // The region with its corners cut still spans the full 100 x 50 size.
  EXPECT_EQ(CTDialog::RoundedRegion({100, 50}, 4).boundingRect(), QRect(0, 0, 100, 50));
}

// Nothing set: a page draws no background of its own, only its lines, one
// pixel wide in light grey; with the fill on, white.
TEST(SkinDialog, APageWithNothingSetShowsItsParentAndGreyLines) {
  QWidget host;
  host.resize(100, 50);
  host.setAutoFillBackground(true);
  QPalette palette = host.palette();
  palette.setColor(QPalette::Window, QColor(10, 20, 30));
  host.setPalette(palette);
  // A Page is a child drawn inside host, not a window of its own, as the window() check at the end
  // confirms.
  CTDialog page(&host, CTDialog::Kind::Page);
  page.setGeometry(0, 0, 100, 50);
  page.AddLine({0, 10}, {99, 10});
  QImage look = Look(&host);
  EXPECT_EQ(look.pixelColor(50, 30), QColor(10, 20, 30));
  // The default line colour is (218, 218, 218). Rows 9 and 11 keep the parent colour, so the line
  // is one pixel thick.
  EXPECT_EQ(look.pixelColor(50, 10), QColor(218, 218, 218));
  EXPECT_EQ(look.pixelColor(50, 9), QColor(10, 20, 30));
  EXPECT_EQ(look.pixelColor(50, 11), QColor(10, 20, 30));
  EXPECT_EQ(look.pixelColor(0, 0), QColor(10, 20, 30));  // square, no outline
  // Turning the fill on paints the whole page white, corners included.
  page.SetBackgroundFill(true);
  look = Look(&host);
  EXPECT_EQ(look.pixelColor(50, 30), QColor(255, 255, 255));
  EXPECT_EQ(look.pixelColor(0, 0), QColor(255, 255, 255));
  EXPECT_EQ(page.window(), &host);
}

// Nothing set: a window of its own without the system's frame, square and opaque.
TEST(SkinDialog, AWindowWithNothingSetIsFramelessSquareAndOpaque) {
  CTDialog dialog;
  dialog.resize(100, 50);
  ASSERT_TRUE(testing::ShowAndWait(&dialog));
  QWindow* window = dialog.windowHandle();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->flags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window->opacity(), 1.0);
  // A top-level dialog has no mask until a corner radius is set.
  EXPECT_TRUE(dialog.mask().isEmpty());
}

TEST(SkinDialog, TheShapeFollowsTheSize) {
  CTDialog dialog;
  dialog.resize(100, 50);
  dialog.SetCornerRadius(4);
  ASSERT_TRUE(testing::ShowAndWait(&dialog));
  EXPECT_FALSE(dialog.mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(dialog.mask().contains(QPoint(50, 25)));
  // Resizing rebuilds the mask at the new size, so the new bottom-right corner (199, 79) is cut.
  dialog.resize(200, 80);
  EXPECT_EQ(dialog.mask().boundingRect(), QRect(0, 0, 200, 80));
  EXPECT_FALSE(dialog.mask().contains(QPoint(199, 79)));
  // Radius 0 removes the mask altogether instead of setting a full rectangle.
  dialog.SetCornerRadius(0);
  EXPECT_TRUE(dialog.mask().isEmpty());
}

TEST(SkinDialog, FillThenLinesWithThePen) {
  CTDialog dialog;
  dialog.resize(100, 50);
  dialog.SetBackgroundFill(true);
  dialog.SetBackgroundColor(QColor(10, 20, 30));
  dialog.AddLine({0, 10}, {99, 10});
  // The pen is set after the line was added and still applies to it, so the pen is read when
  // painting.
  dialog.SetLinePen(1, QColor(200, 0, 0));
  const QImage look = Look(&dialog);
  EXPECT_EQ(look.pixelColor(50, 10), QColor(200, 0, 0));
  EXPECT_EQ(look.pixelColor(50, 11), QColor(10, 20, 30));
  EXPECT_EQ(look.pixelColor(50, 30), QColor(10, 20, 30));
}

TEST(SkinDialog, TheBackgroundPictureIsStretchedOverEverything) {
  testing::TempDir dir;
  QImage picture(2, 2, QImage::Format_RGB32);
  picture.setPixelColor(0, 0, Qt::red);
  picture.setPixelColor(1, 0, Qt::green);
  picture.setPixelColor(0, 1, Qt::blue);
  picture.setPixelColor(1, 1, Qt::yellow);
  const QString file = QString::fromStdString((dir / "bk.png").string());
  ASSERT_TRUE(picture.save(file));
  CTDialog dialog;
  dialog.resize(100, 60);
  dialog.SetBackgroundFill(true);  // the picture wins
  // Each of the picture's four pixels stretches over one quadrant of the 100 x 60 dialog. The
  // tolerance of 40 allows for smoothing between them.
  dialog.SetBackgroundPicture(file);
  const QImage look = Look(&dialog);
  EXPECT_TRUE(testing::Near(look.pixelColor(5, 5), Qt::red, 40));
  EXPECT_TRUE(testing::Near(look.pixelColor(95, 5), Qt::green, 40));
  EXPECT_TRUE(testing::Near(look.pixelColor(5, 55), Qt::blue, 40));
  EXPECT_TRUE(testing::Near(look.pixelColor(95, 55), Qt::yellow, 40));
}

TEST(SkinDialog, EnterAndEscapeNeverCloseIt) {
  CTDialog dialog;
  dialog.resize(200, 100);
  // The edit box holds focus, so each key reaches a child first and is then sent to the dialog
  // itself.
  auto* edit = new CTEditGdiplus(&dialog);
  edit->setGeometry(10, 10, 100, 24);
  dialog.open();
  // open() shows the dialog and returns at once, so the test can go on sending keys.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  edit->setFocus();
  for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(edit, key);
    QTest::keyClick(&dialog, key);
  }
  EXPECT_TRUE(dialog.isVisible());
  // result() stays 0 because no key accepted or rejected the dialog; done(1) then closes it as
  // usual.
  EXPECT_EQ(dialog.result(), 0);
  dialog.done(1);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(SkinDialog, DraggingTheBackgroundOrALabelMovesTheWindow) {
  CTDialog dialog;
  dialog.resize(200, 100);
  dialog.move(100, 100);
  auto* label = new CTStaticGdiplus(QStringLiteral("Title"), &dialog);
  label->setGeometry(10, 10, 80, 20);
  ASSERT_TRUE(testing::ShowAndWait(&dialog));
  const QPoint start = dialog.pos();

  // Not draggable: nothing moves.
  QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(150, 60));
  QTest::mouseMove(&dialog, QPoint(170, 80));
  QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(170, 80));
  EXPECT_EQ(dialog.pos(), start);

  dialog.SetDraggable(true);
  QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(150, 60));
  QTest::mouseMove(&dialog, QPoint(180, 90));
  QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(180, 90));
  // Once dragging is enabled, the same press and a move of 30 pixels right and down shift the
  // window by that offset. The move is waited for because the window system applies it
  // asynchronously.
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.pos() == start + QPoint(30, 30); }, 5000))
      << dialog.pos().x() << "," << dialog.pos().y();

  const QPoint second = dialog.pos();
  // Dragging on the label moves the whole window too, by the pointer's offset within the label,
  // (10, 20).
  QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(label, QPoint(15, 25));
  QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(15, 25));
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.pos() == second + QPoint(10, 20); }, 5000))
      << dialog.pos().x() << "," << dialog.pos().y();
}

TEST(ColorLine, OnePixelAcrossAtHalfTheHeight) {
  QWidget parent;
  parent.resize(100, 20);
  parent.setAutoFillBackground(true);
  CColorLine line(&parent);
  // The default line colour is mid grey, (128, 128, 128).
  EXPECT_EQ(line.LineColor(), QColor(128, 128, 128));
  line.SetLineColor(QColor(235, 238, 237));
  // In a line control 9 pixels high, the line sits on row 9 / 2 = 4 and spans all 100 columns;
  // rows 3 and 5 do not carry it.
  line.setGeometry(0, 0, 100, 9);
  const QImage look = Look(&parent);
  EXPECT_EQ(look.pixelColor(0, 4), QColor(235, 238, 237));
  EXPECT_EQ(look.pixelColor(99, 4), QColor(235, 238, 237));
  EXPECT_NE(look.pixelColor(50, 3), QColor(235, 238, 237));
  EXPECT_NE(look.pixelColor(50, 5), QColor(235, 238, 237));
}

}  // namespace
}  // namespace brevant

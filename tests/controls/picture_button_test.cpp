/*
 * Checks the picture button: which of its state pictures it draws, how pictures of another size
 * are placed, the caption colour for each state, its defaults, keyboard clicks, and how unreadable
 * picture files are reported. The fixture puts a 40 x 20 button at (20, 20) on a 200 x 100 window
 * filled with a known colour, so any pixel the button leaves unpainted shows that colour. Pictures
 * are written to a temporary folder and loaded by path. The state tests move the pointer and then
 * wait, because hover state arrives asynchronously.
 */
#include "controls/picture_button.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "support/gui_test.h"
#include "support/temp_dir.h"

namespace brevant {
namespace {

using testing::Look;
using testing::TempDir;

// The parent's fill colour differs from every picture colour used, so uncovered pixels are easy to
// recognise.
const QColor kParent(10, 20, 30);

class PictureButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(200, 100);
    window_.setAutoFillBackground(true);
    QPalette p = window_.palette();
    p.setColor(QPalette::Window, kParent);
    window_.setPalette(p);
    button_ = new CTButtonPicture(&window_);
    button_->setGeometry(20, 20, 40, 20);
  }

  // Writes a one-colour picture of the given size into the temporary folder and returns its path;
  // the save result is not checked here.
  QString Picture(const std::string& name, QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    const QString file = QString::fromStdString((dir_ / name).string());
    image.save(file);
    return file;
  }

  // Samples a pixel well inside the button, from an image of the button alone.
  QColor Centre() { return Look(button_).pixelColor(5, 5); }

  TempDir dir_;
  QWidget window_;
  CTButtonPicture* button_ = nullptr;
};

TEST_F(PictureButtonTest, EachStateDrawsItsPicture) {
  button_->SetPictures(Picture("n.png", {40, 20}, Qt::red), Picture("h.png", {40, 20}, Qt::green),
                       Picture("p.png", {40, 20}, Qt::blue),
                       Picture("d.png", {40, 20}, Qt::yellow));
  ASSERT_TRUE(testing::ShowAndWait(&window_));
  EXPECT_EQ(button_->State(), ControlState::Normal);
  EXPECT_EQ(Centre(), QColor(Qt::red));

  // The coordinates are the window's, so (30, 30) lies inside the button placed at (20, 20).
  QTest::mouseMove(&window_, QPoint(30, 30));
  ASSERT_TRUE(QTest::qWaitFor([&] { return button_->State() == ControlState::Hover; }, 5000));
  EXPECT_EQ(Centre(), QColor(Qt::green));

  // Pressing changes the state at once, so no wait is needed.
  QTest::mousePress(button_, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(button_->State(), ControlState::Pressed);
  EXPECT_EQ(Centre(), QColor(Qt::blue));
  QTest::mouseRelease(button_, Qt::LeftButton, {}, QPoint(10, 10));

  // Hover ends when the pointer leaves.
  QTest::mouseMove(&window_, QPoint(150, 80));
  // Waiting is needed because the leave event follows the move asynchronously.
  ASSERT_TRUE(QTest::qWaitFor([&] { return button_->State() == ControlState::Normal; }, 5000));
  EXPECT_EQ(Centre(), QColor(Qt::red));

  button_->setEnabled(false);
  // Disabling redraws the button with the fourth picture.
  EXPECT_EQ(Centre(), QColor(Qt::yellow));
}

TEST_F(PictureButtonTest, AStateWithoutAPictureOfItsOwnShowsTheNormalOne) {
  button_->SetPictures(Picture("n.png", {40, 20}, Qt::red), Picture("h.png", {40, 20}, Qt::green),
                       Picture("p.png", {40, 20}, Qt::blue));
  // Only three pictures were given, so the disabled state falls back to the normal picture.
  button_->setEnabled(false);
  EXPECT_EQ(Centre(), QColor(Qt::red));
}

TEST_F(PictureButtonTest, ASmallerPictureIsDrawnUnscaledOverTheParent) {
  // The 10 x 8 picture is drawn from the button's top-left corner at (20, 20). Point (25, 24) lies
  // within it, while (50, 35) is inside the button but outside the picture and shows the parent.
  button_->SetPicture(Picture("small.png", {10, 8}, Qt::red));
  const QImage look = Look(&window_);
  EXPECT_EQ(look.pixelColor(20 + 5, 20 + 4), QColor(Qt::red));
  EXPECT_EQ(look.pixelColor(20 + 30, 20 + 15), kParent);  // the rest shows the parent
}

TEST_F(PictureButtonTest, ALargerPictureIsSqueezedToTheButton) {
  // Four quadrants of 40 x 20 each; the button is 40 x 20.
  QImage image(80, 40, QImage::Format_RGB32);
  image.fill(Qt::red);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 80; ++x) {
      // Only the bottom-right quadrant, x 40 to 79 and y 20 to 39, is blue.
      if (x >= 40 && y >= 20)
        image.setPixelColor(x, y, Qt::blue);
    }
  }
  const QString file = QString::fromStdString((dir_ / "large.png").string());
  ASSERT_TRUE(image.save(file));
  button_->SetPicture(file);
  // Squeezing to 40 x 20 halves both coordinates, so the blue quadrant lands at x 20 to 39 and y
  // 10 to 19. Point (35, 17) is blue there; a cropped picture would have left it red.
  const QImage look = Look(button_);
  EXPECT_EQ(look.pixelColor(5, 5), QColor(Qt::red));
  EXPECT_EQ(look.pixelColor(35, 17), QColor(Qt::blue));  // the whole picture, squeezed
  // Wider only counts too: 50 x 10 on 40 x 20 fills the button.
  button_->SetPicture(Picture("wide.png", {50, 10}, Qt::green));
  // A picture only 10 high, drawn unscaled, would leave row 17 showing the parent. Green there
  // shows it was stretched to the button's full height.
  EXPECT_EQ(Look(button_).pixelColor(20, 17), QColor(Qt::green));
}

TEST_F(PictureButtonTest, TheCaptionTakesTheStateColour) {
  button_->setText(QStringLiteral("MMMM"));
  // An empty family at size 20 and weight 900 gives thick strokes, so some pixels carry the exact
  // caption colour rather than a blend.
  button_->SetCaptionFont(QString(), 20, 900);
  button_->SetCaptionColors(Qt::red, Qt::green, Qt::blue, Qt::yellow);
  auto has = [&](QColor color) {
    const QImage look = Look(button_);
    for (int y = 0; y < look.height(); ++y) {
      for (int x = 0; x < look.width(); ++x) {
        if (look.pixelColor(x, y) == color)
          return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(has(Qt::red));
  button_->setEnabled(false);
  // When disabled, the caption is redrawn in the fourth colour and no normal-colour pixel remains.
  EXPECT_TRUE(has(Qt::yellow));
  EXPECT_FALSE(has(Qt::red));
}

// Nothing set: a white "Microsoft YaHei" 16 caption in the middle in every
// state, and the hand while the pointer is over the button.
TEST_F(PictureButtonTest, TheCaptionStartsWhiteYaHeiSixteenCentredAndThePointerIsTheHand) {
  button_->setGeometry(10, 20, 80, 30);
  button_->setText(QStringLiteral("MM"));
  // A second button with the same text and size has every default set explicitly, and the two must
  // render identically.
  CTButtonPicture told(QStringLiteral("MM"), &window_);
  told.setGeometry(100, 20, 80, 30);
  told.SetCaptionFont(QStringLiteral("Microsoft YaHei"), 16);
  told.SetCaptionColors(Qt::white, Qt::white, Qt::white, Qt::white);
  told.SetCaptionAlignment(Qt::AlignCenter);
  const QImage look = Look(button_);
  EXPECT_TRUE(testing::SameLook(look, Look(&told)));
  // Light ink on the dark parent: white at its brightest, its middle the button's.
  QColor lightest = kParent;
  QRect ink;
  for (int y = 0; y < look.height(); ++y) {
    for (int x = 0; x < look.width(); ++x) {
      const QColor pixel = look.pixelColor(x, y);
      if (pixel.lightness() > lightest.lightness())
        lightest = pixel;
      // Pixels brighter than lightness 128 bound the caption's ink. For an 80 x 30 button their
      // centre should sit near (40, 15).
      if (pixel.lightness() > 128)
        ink |= QRect(x, y, 1, 1);
    }
  }
  EXPECT_TRUE(testing::Near(lightest, Qt::white, 4)) << lightest.name().toStdString();
  EXPECT_NEAR(ink.center().x(), 40, 2);
  EXPECT_NEAR(ink.center().y(), 15, 3);
  // The caption looks the same when disabled, so the default colour is shared by all states.
  button_->setEnabled(false);
  EXPECT_TRUE(testing::SameLook(Look(button_), look));
  button_->setEnabled(true);

  ASSERT_TRUE(testing::ShowAndWait(&window_));
  QWindow* window = window_.windowHandle();
  QTest::mouseMove(&window_, QPoint(30, 30));
  ASSERT_TRUE(QTest::qWaitFor([&] { return button_->State() == ControlState::Hover; }, 5000));
  EXPECT_TRUE(testing::SameLook(Look(button_), look));
  // While hovered the pointer is the hand; once the pointer has left, it is the arrow again.
  EXPECT_EQ(window->cursor().shape(), Qt::PointingHandCursor);
  QTest::mousePress(button_, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(testing::SameLook(Look(button_), look));
  QTest::mouseRelease(button_, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseMove(&window_, QPoint(150, 80));
  ASSERT_TRUE(QTest::qWaitFor([&] { return button_->State() == ControlState::Normal; }, 5000));
  EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(PictureButtonTest, SpaceClicksEnterDoesNot) {
  QSignalSpy clicked(button_, &QAbstractButton::clicked);
  ASSERT_TRUE(testing::ShowAndWait(&window_));
  // The button needs focus for the key clicks to reach it.
  button_->setFocus();
  QTest::keyClick(button_, Qt::Key_Return);
  QTest::keyClick(button_, Qt::Key_Enter);
  EXPECT_EQ(clicked.count(), 0);
  QTest::keyClick(button_, Qt::Key_Space);
  EXPECT_EQ(clicked.count(), 1);
}

TEST_F(PictureButtonTest, AMissingPictureIsReportedOnceAndTheButtonStillDraws) {
  testing::DiagnosticLines diagnostics;
  const QString missing = QString::fromStdString((dir_ / "gone.png").string());
  // The same missing path is loaded four times on one button and once on another, yet only one
  // diagnostic line appears.
  button_->SetPictures(missing, missing, missing, missing);
  CTButtonPicture other(&window_);
  other.SetPicture(missing);
  ASSERT_EQ(diagnostics.Lines().size(), 1u);
  EXPECT_NE(diagnostics.Lines()[0].find("gone.png"), std::string::npos);
  // Point (25, 25) lies inside the button; with no picture loaded, it shows the parent.
  EXPECT_EQ(Look(&window_).pixelColor(25, 25), kParent);

  // An undecodable file likewise.
  const auto broken = dir_.Write("broken.png", "\x89PNG\r\n\x1a\nnot a picture");
  // A file that exists but cannot be decoded is reported too, as a second line that names it.
  button_->SetPicture(QString::fromStdString(broken.string()));
  ASSERT_EQ(diagnostics.Lines().size(), 2u);
  EXPECT_NE(diagnostics.Lines()[1].find("broken.png"), std::string::npos);
}

}  // namespace
}  // namespace brevant

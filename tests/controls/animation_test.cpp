/*
 * Tests the animation helpers and the CTPicture widget, using GIFs built in memory by WriteGif and
 * saved to a temporary folder. FrameDelayMs and GifBackgroundColor are checked as pure functions.
 * DecodeAnimation is checked for frame delays, for disposal as ShownFrame composes it, and for
 * non-GIF files. The PictureTest fixture puts a CTPicture in a parent of a known window colour and
 * reads pixels back through Look, so any pixel the picture leaves uncovered shows that colour.
 */
#include "controls/animation.h"

#include <gtest/gtest.h>

#include <QTest>

#include "controls/gif_writer.h"
#include "controls/picture.h"
#include "support/gui_test.h"
#include "support/temp_dir.h"

namespace brevant {
namespace {

using testing::DiagnosticLines;
using testing::GifFrame;
using testing::TempDir;
using testing::WriteGif;

// WriteGif names colours by their index in kPalette: 0 white, 1 red, 2 green, 3 blue, 4 yellow.
// Reordering this list changes every expected colour below.
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kYellow = 0xFFFFFF00;
const std::vector<QRgb> kPalette = {kWhite, kRed, kGreen, kBlue, kYellow};

QString Write(const TempDir& dir, const std::string& name, const std::string& bytes) {
  return QString::fromStdString(dir.Write(name, bytes).string());
}

TEST(FrameDelay, LongDelaysAreKeptShortOnesBecome100Ms) {
  // Below 5 hundredths the delay becomes 100 ms; from 5 up it is multiplied by ten. For example, 4
  // gives 100, 5 gives 50 and 150 gives 1500.
  const std::pair<int, int> cases[] = {{0, 100}, {1, 100}, {3, 100},  {4, 100},
                                       {5, 50},  {8, 80},  {10, 100}, {150, 1500}};
  for (const auto& [hundredths, ms] : cases)
    EXPECT_EQ(FrameDelayMs(hundredths), ms) << hundredths;
}

TEST(GifBackground, TheColourTheGifNamesElseWhite) {
  // The arguments are width, height, palette, the background colour index (4, yellow) and frames
  // given as {x, y, w, h, colour index}.
  const std::string gif = WriteGif(4, 4, kPalette, 4, {{0, 0, 4, 4, 1}});
  EXPECT_EQ(GifBackgroundColor(QByteArray::fromStdString(gif)), QColor(kYellow));
  EXPECT_EQ(GifBackgroundColor("GIF89a"), QColor(Qt::white));  // cut short
  // An eight-byte PNG signature plus padding is not a GIF, so the result falls back to white.
  EXPECT_EQ(GifBackgroundColor("\x89PNG\r\n\x1a\n0000000000"), QColor(Qt::white));
  std::string noTable = gif;
  // Byte 10 is the packed field of the GIF logical screen descriptor. Zeroing it clears the global
  // colour table flag, so the background index has nothing to refer to.
  noTable[10] = 0;  // no global colour table
  EXPECT_EQ(GifBackgroundColor(QByteArray::fromStdString(noTable)), QColor(Qt::white));
}

TEST(DecodeAnimation, FramesKeepTheirDelaysByTheRule) {
  TempDir dir;
  const QString file = Write(
      dir, "delays.gif",
      WriteGif(8, 8, kPalette, 0, {{0, 0, 8, 8, 1, 3}, {0, 0, 8, 8, 2, 5}, {0, 0, 8, 8, 3, 0}}));
  const Animation animation = DecodeAnimation(file);
  ASSERT_EQ(animation.frames.size(), 3u);
  EXPECT_EQ(animation.frames[0].delayMs, 100);
  EXPECT_EQ(animation.frames[1].delayMs, 50);
  EXPECT_EQ(animation.frames[2].delayMs, 100);
}

TEST(DecodeAnimation, DisposalTwoLeavesTheBackgroundColourDisposalThreeWhatWasThere) {
  TempDir dir;
  // A green picture; a red square at the top left that is disposed of; then a
  // blue square at the bottom right. The background colour is yellow.
  for (int disposal : {2, 3}) {
    const QString file = Write(
        dir, "disposal" + std::to_string(disposal) + ".gif",
        WriteGif(
            16, 16, kPalette, 4,
            {{0, 0, 16, 16, 2, 10, 1}, {0, 0, 8, 8, 1, 10, disposal}, {8, 8, 8, 8, 3, 10, 1}}));
    const Animation animation = DecodeAnimation(file);
    ASSERT_EQ(animation.frames.size(), 3u) << disposal;
    EXPECT_EQ(animation.background, QColor(kYellow));
    const QImage second = ShownFrame(animation, 1);
    EXPECT_EQ(second.pixelColor(2, 2), QColor(kRed));
    const QImage third = ShownFrame(animation, 2);
    EXPECT_EQ(third.pixelColor(2, 2), QColor(disposal == 2 ? kYellow : kGreen)) << disposal;
    EXPECT_EQ(third.pixelColor(12, 12), QColor(kBlue));
    EXPECT_EQ(third.pixelColor(12, 2), QColor(kGreen));
  }
}

TEST(DecodeAnimation, APictureThatIsNotAGifIsOneStillFrame) {
  TempDir dir;
  QImage image(10, 6, QImage::Format_RGB32);
  image.fill(Qt::red);
  const QString file = QString::fromStdString((dir / "still.png").string());
  ASSERT_TRUE(image.save(file));
  // A PNG takes the non-GIF path: isGif stays false and the single frame keeps the saved 10x6
  // size.
  const Animation animation = DecodeAnimation(file);
  ASSERT_EQ(animation.frames.size(), 1u);
  EXPECT_FALSE(animation.isGif);
  EXPECT_EQ(animation.frames[0].image.size(), QSize(10, 6));
}

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_.resize(60, 60);
    parent_.setAutoFillBackground(true);
    QPalette p = parent_.palette();
    // The parent's window colour differs from every palette colour, so pixels the picture does not
    // paint are recognisable.
    p.setColor(QPalette::Window, QColor(10, 20, 30));
    parent_.setPalette(p);
    picture_ = new CTPicture(&parent_);
    picture_->setGeometry(0, 0, 40, 40);
  }

  TempDir dir_;
  QWidget parent_;
  CTPicture* picture_ = nullptr;
};

TEST_F(PictureTest, AStillIsDrawnAtItsNaturalSize) {
  QImage image(10, 6, QImage::Format_RGB32);
  image.fill(Qt::red);
  const QString file = QString::fromStdString((dir_ / "still.png").string());
  ASSERT_TRUE(image.save(file));
  ASSERT_TRUE(picture_->Load(file));
  EXPECT_FALSE(picture_->IsAnimated());
  const QImage look = testing::Look(&parent_);
  EXPECT_EQ(look.pixelColor(5, 3), QColor(Qt::red));
  // (20,20) lies inside the 40x40 picture but outside the 10x6 image. Seeing the parent colour
  // there shows the image was neither stretched nor filled.
  EXPECT_EQ(look.pixelColor(20, 20), QColor(10, 20, 30));  // not stretched
}

TEST_F(PictureTest, AnAnimationPlaysRestartsAfterTheLastFrameAndStopsAtOnce) {
  const QString file = Write(
      dir_, "run.gif",
      WriteGif(8, 8, kPalette, 0, {{0, 0, 8, 8, 1, 5}, {0, 0, 8, 8, 2, 5}, {0, 0, 8, 8, 3, 5}}));
  ASSERT_TRUE(picture_->Load(file));
  ASSERT_EQ(picture_->FrameCount(), 3);
  EXPECT_FALSE(picture_->IsPlaying());  // loading does not start it
  picture_->Start();
  // Reaching 2, then 0, then 1 shows that playback wraps from the last frame back to the first.
  EXPECT_TRUE(QTest::qWaitFor([&] { return picture_->CurrentFrame() == 2; }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return picture_->CurrentFrame() == 0; }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return picture_->CurrentFrame() == 1; }, 5000));
  // Stopped at once: the frame shown stays, and the timer that alone steps
  // frames is not running, so no later frame can come.
  const QImage shown = testing::Look(&parent_);
  // Frame 1 is drawn in palette index 2, green, which is what the snapshot taken before Stop must
  // show.
  EXPECT_EQ(shown.pixelColor(4, 4), QColor(kGreen));
  picture_->Stop();
  EXPECT_FALSE(picture_->IsPlaying());
  EXPECT_EQ(picture_->CurrentFrame(), 1);
  EXPECT_TRUE(testing::SameLook(testing::Look(&parent_), shown));
}

TEST_F(PictureTest, AGifThatDoesNotDecodeShowsNothingAndSaysWhich) {
  DiagnosticLines diagnostics;
  // A GIF header with a plausible size followed by junk has to fail decoding, not yield a partial
  // frame.
  const QString file = Write(dir_, "broken.gif", "GIF89a\x10\x00\x10\x00 not really");
  EXPECT_FALSE(picture_->Load(file));
  EXPECT_EQ(picture_->FrameCount(), 0);
  picture_->Start();
  EXPECT_FALSE(picture_->IsPlaying());
  ASSERT_EQ(diagnostics.Lines().size(), 1u);
  EXPECT_NE(diagnostics.Lines()[0].find("broken.gif"), std::string::npos);
  // Nothing is painted, so the parent's window colour shows through.
  EXPECT_EQ(testing::Look(&parent_).pixelColor(5, 5), QColor(10, 20, 30));
}

}  // namespace
}  // namespace brevant

/*
 * Checks the skinned label's text layout and painting: breaking a word that is wider than the
 * label, horizontal alignment, the distance between lines, state colours, very long text, and the
 * defaults. The fixture puts a label with black text on a white 300 x 200 window. The helpers
 * treat pixels with lightness under 160 as ink, scanning columns for the horizontal extent and
 * rows for the tops of the first two lines. Lines() returns the wrapped lines the label computed
 * for its current width.
 */
#include "controls/skin_label.h"

#include <gtest/gtest.h>

#include <QTest>
#include <tuple>

#include "support/gui_test.h"

namespace brevant {
namespace {

using testing::Look;

// The leftmost and rightmost columns with ink (dark pixels), or -1.
std::pair<int, int> InkColumns(const QImage& look) {
  int left = -1;
  int right = -1;
  // Columns are scanned from left to right, and the first ink pixel ends a column's scan, so right
  // ends up as the last column with any ink.
  for (int x = 0; x < look.width(); ++x) {
    for (int y = 0; y < look.height(); ++y) {
      if (look.pixelColor(x, y).lightness() < 160) {
        if (left < 0)
          left = x;
        right = x;
        break;
      }
    }
  }
  return {left, right};
}

bool RowHasInk(const QImage& look, int y) {
  for (int x = 0; x < look.width(); ++x) {
    if (look.pixelColor(x, y).lightness() < 160)
      return true;
  }
  return false;
}

// The first rows with ink of the first two lines of text.
std::pair<int, int> LineTops(const QImage& look) {
  // Skips the blank rows before the first line, then that line's inked rows, then the gap. y ends
  // at the second line's first inked row, or at the image height if there is no second line.
  int y = 0;
  while (y < look.height() && !RowHasInk(look, y))
    ++y;
  const int first = y;
  while (y < look.height() && RowHasInk(look, y))
    ++y;
  while (y < look.height() && !RowHasInk(look, y))
    ++y;
  return {first, y};
}

class LabelTest : public ::testing::Test {
 protected:
  // White paper and black text let the lightness threshold separate ink from background; the empty
  // family keeps the default face at size 17.
  void SetUp() override {
    window_.resize(300, 200);
    window_.setAutoFillBackground(true);
    QPalette p = window_.palette();
    p.setColor(QPalette::Window, Qt::white);
    window_.setPalette(p);
    label_ = new CTStaticGdiplus(&window_);
    label_->SetTextColor(Qt::black);
    label_->SetTextFont(QString(), 17);
  }

  QWidget window_;
  CTStaticGdiplus* label_ = nullptr;
};

TEST_F(LabelTest, ALabelNarrowerThanAWordBreaksItBetweenCharacters) {
  // At 40 pixels the label is narrower than the word at size 17, so the word has to be split
  // between characters.
  label_->setGeometry(0, 0, 40, 120);
  label_->setText(QStringLiteral("Configuration"));
  const auto& lines = label_->Lines();
  ASSERT_GT(lines.size(), 1u);
  QString joined;
  for (const QString& line : lines)
    joined += line;
  // Joined, the lines give back the text exactly, so no character is dropped, added or replaced by
  // a hyphen.
  EXPECT_EQ(joined, QStringLiteral("Configuration"));
  const QFontMetrics metrics(label_->font());
  // Each line fits the width, with one pixel of leeway.
  for (const QString& line : lines)
    EXPECT_LE(metrics.horizontalAdvance(line), 41) << line.toStdString();
}

TEST_F(LabelTest, LinesAreAlignedAsSet) {
  label_->setGeometry(0, 0, 200, 30);
  label_->setText(QStringLiteral("Ok"));
  label_->SetTextAlignment(Qt::AlignLeft);
  // In a 200-wide label, left-aligned ink starts within 6 pixels of the left edge and
  // right-aligned ink ends within 6 of the right. Centred ink has its midpoint within 3 pixels of
  // 100.
  EXPECT_LT(InkColumns(Look(label_)).first, 6);
  label_->SetTextAlignment(Qt::AlignRight);
  EXPECT_GT(InkColumns(Look(label_)).second, 193);
  label_->SetTextAlignment(Qt::AlignHCenter);
  const auto [left, right] = InkColumns(Look(label_));
  EXPECT_NEAR((left + right) / 2.0, 100, 3);
}

TEST_F(LabelTest, LinesAreTheFontHeightPlusTheSpacingApart) {
  label_->setGeometry(0, 0, 200, 100);
  // Both lines hold the same letter, so its ink starts at the same offset in each line and the
  // difference between the tops is exactly the line pitch.
  label_->setText(QStringLiteral("T\nT"));
  const int step = QFontMetrics(label_->font()).height();
  auto [first, second] = LineTops(Look(label_));
  EXPECT_EQ(second - first, step);
  label_->SetLineSpacing(10);
  std::tie(first, second) = LineTops(Look(label_));
  // Extra spacing adds to the font height, giving step + 10.
  EXPECT_EQ(second - first, step + 10);
}

TEST_F(LabelTest, TheColourFollowsTheState) {
  label_->setGeometry(10, 10, 200, 40);
  label_->setText(QStringLiteral("MMMM"));
  // Size 30 at weight 900 makes strokes thick enough to hold exact colour pixels.
  label_->SetTextFont(QString(), 30, 900);
  label_->SetTextColors(Qt::red, Qt::green, Qt::blue, Qt::yellow);
  auto has = [&](QColor color) {
    const QImage look = Look(label_);
    for (int y = 0; y < look.height(); ++y)
      for (int x = 0; x < look.width(); ++x)
        if (look.pixelColor(x, y) == color)
          return true;
    return false;
  };
  ASSERT_TRUE(testing::ShowAndWait(&window_));
  EXPECT_TRUE(has(Qt::red));
  QTest::mouseMove(&window_, QPoint(30, 20));
  ASSERT_TRUE(QTest::qWaitFor([&] { return label_->State() == ControlState::Hover; }, 5000));
  EXPECT_TRUE(has(Qt::green));
  QTest::mousePress(label_, Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(label_->State(), ControlState::Pressed);
  QTest::mouseRelease(label_, Qt::LeftButton, {}, QPoint(20, 10));
  // The pointer is still over the label after release, so the state goes back to Hover, not
  // Normal.
  EXPECT_EQ(label_->State(), ControlState::Hover);
  label_->setEnabled(false);
  EXPECT_TRUE(has(Qt::yellow));
}

TEST_F(LabelTest, TenThousandCharactersWrapAndPaint) {
  label_->setGeometry(0, 0, 120, 200);
  // Ten thousand characters with no spaces must all be broken between characters; the line lengths
  // add up to 10000, so nothing is lost.
  label_->setText(QString(10000, u'W'));
  const auto& lines = label_->Lines();
  qsizetype total = 0;
  for (const QString& line : lines)
    total += line.size();
  EXPECT_EQ(total, 10000);
  // Full lines from the top to past the bottom, from the left to the right edge.
  const QImage look = Look(label_);
  const auto [left, right] = InkColumns(look);
  EXPECT_LT(left, 4);
  EXPECT_GT(right, 100);
  EXPECT_LT(LineTops(look).first, 8);
  // Ink in the last 20 rows shows that lines are painted down to the bottom edge and do not stop
  // early.
  bool inkAtTheBottom = false;
  for (int y = look.height() - 20; y < look.height(); ++y)
    inkAtTheBottom = inkAtTheBottom || RowHasInk(look, y);
  EXPECT_TRUE(inkAtTheBottom);
}

// Nothing set: grey "Microsoft YaHei" 16 from the top left, no extra line
// spacing, the same grey in every state.
TEST_F(LabelTest, ALabelWithNothingSetDrawsGreyYaHeiSixteenFromItsTopLeftInEveryState) {
  const QString text = QStringLiteral("MMMM\nMMMM");
  // The first label keeps every default. The second gets the stated values explicitly, and the two
  // must render identically.
  auto* plain = new CTStaticGdiplus(text, &window_);
  plain->setGeometry(10, 10, 200, 60);
  auto* told = new CTStaticGdiplus(text, &window_);
  told->setGeometry(10, 100, 200, 60);
  told->SetTextFont(QStringLiteral("Microsoft YaHei"), 16);
  told->SetTextColor(QColor(112, 112, 112));
  told->SetTextAlignment(Qt::AlignLeft | Qt::AlignTop);
  told->SetLineSpacing(0);
  const QImage look = Look(plain);
  EXPECT_TRUE(testing::SameLook(look, Look(told)));
  // The darkest pixel lies in the body of a stroke, so it should be close to the default grey
  // (112, 112, 112).
  QColor darkest(255, 255, 255);
  for (int y = 0; y < look.height(); ++y) {
    for (int x = 0; x < look.width(); ++x) {
      if (look.pixelColor(x, y).lightness() < darkest.lightness())
        darkest = look.pixelColor(x, y);
    }
  }
  EXPECT_TRUE(testing::Near(darkest, QColor(112, 112, 112), 4)) << darkest.name().toStdString();
  EXPECT_LT(InkColumns(look).first, 3);
  EXPECT_LT(LineTops(look).first, 6);

  ASSERT_TRUE(testing::ShowAndWait(&window_));
  QTest::mouseMove(&window_, QPoint(30, 20));
  ASSERT_TRUE(QTest::qWaitFor([&] { return plain->State() == ControlState::Hover; }, 5000));
  // Hovered, pressed and disabled looks all match the normal one, so one colour serves every
  // state.
  EXPECT_TRUE(testing::SameLook(Look(plain), look));
  QTest::mousePress(plain, Qt::LeftButton, {}, QPoint(20, 10));
  ASSERT_EQ(plain->State(), ControlState::Pressed);
  EXPECT_TRUE(testing::SameLook(Look(plain), look));
  QTest::mouseRelease(plain, Qt::LeftButton, {}, QPoint(20, 10));
  plain->setEnabled(false);
  EXPECT_TRUE(testing::SameLook(Look(plain), look));
}

}  // namespace
}  // namespace brevant

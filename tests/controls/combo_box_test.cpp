/*
 * Tests CCustomComboBox. ItemTextIsCut is checked as a pure function, then a shown box is checked
 * through its drawn pixels, hover state, drop-list placement, mouse and keyboard choice, disabled
 * items and tooltips. The fixture fills the box with three items; the middle one looks like HTML
 * and is long enough to be cut, so it drives the tooltip test. Tests open the list through Open,
 * which asserts the drop window exists and is exposed before anything interacts with it.
 */
#include "controls/combo_box.h"
#include "controls/plain_text.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include "support/gui_test.h"

namespace brevant {
namespace {

using testing::Look;

TEST(ComboItems, TheTextIsCutWhenWiderThanItsPlace) {
  struct Case {
    qreal textWidth;
    int itemWidth;
    int pictureWidth;
    bool cut;
  };
  // The place is the item width less 16, or less the picture width and 22 more when there is a
  // picture. Both 116-16 and 138-16-22 give 100, so 100 fits and 101 is cut. A zero-width text is
  // not cut even though 10-16 is negative.
  const Case cases[] = {
      {100, 116, 0, false},                         // the width less 16
      {101, 116, 0, true},  {100, 138, 16, false},  // less the picture and 22
      {101, 138, 16, true}, {0, 10, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ItemTextIsCut(c.textWidth, QRect(0, 0, c.itemWidth, 20), c.pictureWidth), c.cut)
        << c.textWidth << " in " << c.itemWidth << " with " << c.pictureWidth;
  }
}

class ComboTest : public ::testing::Test {
 protected:
  // The window is moved onscreen and shown, because hover and the popup need a real exposed
  // window. The box's geometry is also what the window-relative pointer positions in the hover
  // test rely on.
  void SetUp() override {
    window_.resize(400, 300);
    window_.move(50, 50);
    window_.setAutoFillBackground(true);
    combo_ = new CCustomComboBox(&window_);
    combo_->setGeometry(53, 40, 218, 24);
    combo_->SetFieldHeight(18);
    combo_->SetItemHeight(20);
    combo_->AddItem(QStringLiteral("eth0"));
    // A name from outside that looks like HTML.
    combo_->AddItem(QStringLiteral(
        "<b>x</b> Intel Corporation 82574L Gigabit Network Connection <img src=x> (AA:BB)"));
    combo_->AddItem(QStringLiteral("eth2"));
    ASSERT_TRUE(testing::ShowAndWait(&window_));
  }

  // An ASSERT failure inside this void helper returns only from the helper, so the calling test
  // goes on running.
  void Open() {
    combo_->showPopup();
    ASSERT_NE(combo_->DropWindow(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(combo_->DropWindow()));
  }

  // The centre is in list viewport coordinates, which is what the mouse events sent to the
  // viewport expect.
  QPoint RowCentre(int row) {
    auto* list = combo_->DropWindow()->List();
    return list->visualRect(list->model()->index(row, 0)).center();
  }

  QWidget window_;
  CCustomComboBox* combo_ = nullptr;
};

// The darkest pixel of an area: the colour of the text drawn there.
QColor Darkest(const QImage& look, const QRect& area) {
  // The search starts from white, so an area with no text drawn in it reports white.
  QColor darkest(255, 255, 255);
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (look.pixelColor(x, y).lightness() < darkest.lightness())
        darkest = look.pixelColor(x, y);
    }
  }
  return darkest;
}

// A box with nothing changed draws its colours and its rounded corners.
TEST_F(ComboTest, TheColoursItStartsWithAreTheOnesDrawn) {
  QPalette palette = window_.palette();
  // The window colour differs from the box's white and grey, so the rounded corners show as window
  // colour.
  palette.setColor(QPalette::Window, QColor(10, 20, 30));
  window_.setPalette(palette);
  // Closed, nothing selected: the empty text in light grey in a white box with
  // a grey border, cut to a corner of radius 5.
  auto* fresh = new CCustomComboBox(&window_);
  fresh->setGeometry(53, 100, 218, 24);
  fresh->SetEmptyText(QStringLiteral("MMMM"));
  fresh->show();
  QImage look = Look(&window_);
  const QRect box = fresh->geometry();
  // The area keeps the left part of the box, where the short empty text is drawn, and drops the
  // right 120 pixels.
  EXPECT_TRUE(testing::Near(Darkest(look, box.adjusted(6, 4, -120, -4)), QColor(190, 190, 190), 8));
  EXPECT_EQ(look.pixelColor(box.left() + 150, box.center().y()), QColor(255, 255, 255));
  EXPECT_EQ(look.pixelColor(box.left() + 100, box.top()), QColor(200, 200, 200));
  EXPECT_EQ(look.pixelColor(box.left() + 100, box.bottom()), QColor(200, 200, 200));
  EXPECT_EQ(look.pixelColor(box.left(), box.center().y()), QColor(200, 200, 200));
  // With a corner radius of 5, the very corner pixel falls outside the curve and shows the window
  // colour.
  EXPECT_EQ(look.pixelColor(box.topLeft()), QColor(10, 20, 30));
  EXPECT_EQ(look.pixelColor(box.bottomRight()), QColor(10, 20, 30));
  // Seven pixels from the corner the edge is straight again, so the border colour shows there.
  EXPECT_EQ(look.pixelColor(box.left() + 7, box.top()), QColor(200, 200, 200));
  EXPECT_EQ(look.pixelColor(box.left(), box.top() + 7), QColor(200, 200, 200));

  // Open: the row under the pointer in blue on pale blue, the others dark
  // grey, a disabled one light grey, a light line between rows.
  combo_->SetItemEnabled(2, false);
  // With nothing selected, no row carries a selection highlight, and row colours come only from
  // hover and the enabled state.
  combo_->setCurrentIndex(-1);
  Open();
  auto* list = combo_->DropWindow()->List();
  QTest::mouseMove(list->viewport(), RowCentre(0));
  ASSERT_EQ(list->HoveredRow(), 0);
  look = Look(list->viewport());
  const auto row = [&](int r) {
    return list->visualRect(list->model()->index(r, 0)).adjusted(6, 3, -6, -3);
  };
  // Text colours as the darkest pixels of their rows, give or take the antialiasing.
  EXPECT_TRUE(testing::Near(Darkest(look, row(0)), QColor(20, 80, 200), 8));
  // The sample is taken near the row's right end, where no text is drawn, so it shows the hover
  // background.
  EXPECT_EQ(look.pixelColor(row(0).right() - 4, row(0).center().y()), QColor(235, 244, 255));
  EXPECT_TRUE(testing::Near(Darkest(look, row(1)), QColor(50, 50, 50), 8));
  EXPECT_TRUE(testing::Near(Darkest(look, row(2)), QColor(180, 180, 180), 8));
  EXPECT_EQ(look.pixelColor(row(1).right() - 4, row(1).center().y()), QColor(255, 255, 255));
  const QRect first = list->visualRect(list->model()->index(0, 0));
  // The bottom pixel row of the first item carries the light line between rows.
  EXPECT_EQ(look.pixelColor(first.center().x(), first.bottom()), QColor(235, 235, 235));
  combo_->hidePopup();
}

TEST_F(ComboTest, NothingSelectedShowsTheEmptyTextInItsColour) {
  combo_->setCurrentIndex(-1);
  combo_->SetEmptyText(QStringLiteral("MMMMMMMM"));
  ComboColors colors = combo_->Colors();
  colors.emptyText = QColor(0, 200, 0);
  combo_->SetColors(colors);
  const QImage look = Look(combo_);
  bool green = false;
  for (int x = 0; x < look.width() && !green; ++x)
    for (int y = 0; y < look.height() && !green; ++y)
      green = testing::Near(look.pixelColor(x, y), QColor(0, 200, 0), 20);
  EXPECT_TRUE(green);
  EXPECT_EQ(combo_->SelectedText(), QString());
}

TEST_F(ComboTest, TheBorderIsHotUnderThePointerAndWhileTheListIsOpen) {
  // The sample is on the top border row of the box, which is the pixel that changes colour when
  // the box is hot.
  auto top = [&] { return Look(combo_).pixelColor(100, 0); };
  EXPECT_EQ(top(), QColor(200, 200, 200));
  // Window point (100,50) lies inside the box, which spans x 53 to 271 and y 40 to 64.
  QTest::mouseMove(&window_, QPoint(100, 50));
  ASSERT_TRUE(QTest::qWaitFor([&] { return combo_->IsHot(); }, 5000));
  EXPECT_EQ(top(), QColor(255, 128, 31));
  // (380,280) lies well outside the box but still inside the window, so the pointer leaves the box
  // without leaving the window.
  QTest::mouseMove(&window_, QPoint(380, 280));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !combo_->IsHot(); }, 5000));
  Open();
  EXPECT_TRUE(combo_->IsHot());
  EXPECT_EQ(top(), QColor(255, 128, 31));
  combo_->hidePopup();
  EXPECT_FALSE(combo_->IsHot());
}

TEST_F(ComboTest, TheListOpensBelowTheBoxAndAClickSelects) {
  QSignalSpy activated(combo_, &QComboBox::activated);
  Open();
  CDropListWnd* drop = combo_->DropWindow();
  const QPoint boxBottom = combo_->mapToGlobal(QPoint(0, combo_->height()));
  EXPECT_GE(drop->geometry().top(), boxBottom.y());
  EXPECT_EQ(drop->geometry().left(), boxBottom.x());
  // The list is 2 pixels narrower than the box it drops from.
  EXPECT_EQ(drop->List()->width() + 2, combo_->width());

  auto* viewport = drop->List()->viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, RowCentre(2));
  EXPECT_FALSE(drop->isVisible());
  EXPECT_EQ(combo_->currentIndex(), 2);
  EXPECT_EQ(combo_->SelectedText(), QStringLiteral("eth2"));
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated[0][0].toInt(), 2);
}

TEST_F(ComboTest, ADisabledItemCannotBeChosen) {
  combo_->setCurrentIndex(0);
  combo_->SetItemEnabled(2, false);
  EXPECT_FALSE(combo_->IsItemEnabled(2));
  Open();
  // The click lands on the disabled row, so the earlier selection of row 0 must survive it.
  QTest::mouseClick(combo_->DropWindow()->List()->viewport(), Qt::LeftButton, {}, RowCentre(2));
  EXPECT_EQ(combo_->currentIndex(), 0);
  combo_->hidePopup();
}

TEST_F(ComboTest, ATooltipShowsOnlyForATextThatIsCut) {
  Open();
  auto* list = combo_->DropWindow()->List();
  // The rest on a row is over at once, as if the pointer had stayed; then the
  // tip is decided.
  const auto restIsOver = [&] {
    QTimer& rest = list->TipTimer();
    if (rest.isActive()) {
      QTimerEvent over(rest.timerId());
      QCoreApplication::sendEvent(&rest, &over);
    }
  };
  QTest::mouseMove(list->viewport(), RowCentre(0));
  ASSERT_EQ(list->HoveredRow(), 0);
  restIsOver();
  // "eth0" fits its row, so even after the rest no tip appears.
  EXPECT_FALSE(QToolTip::isVisible());

  QTest::mouseMove(list->viewport(), RowCentre(1));
  ASSERT_EQ(list->HoveredRow(), 1);
  restIsOver();
  ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
  // The tip shows the characters of the item, never its tags as HTML.
  EXPECT_EQ(QToolTip::text(), PlainTip(combo_->itemText(1)));
  EXPECT_EQ(ShownTipText(QToolTip::text()), combo_->itemText(1));
  combo_->hidePopup();
  EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(ComboTest, KeysMoveAndChooseInTheOpenList) {
  combo_->setCurrentIndex(0);
  Open();
  CDropListWnd* drop = combo_->DropWindow();
  // Starting from row 0, two Down keys hover row 2; Return then chooses the hovered row and closes
  // the list.
  QTest::keyClick(drop, Qt::Key_Down);
  QTest::keyClick(drop, Qt::Key_Down);
  EXPECT_EQ(drop->List()->HoveredRow(), 2);
  QTest::keyClick(drop, Qt::Key_Return);
  EXPECT_EQ(combo_->currentIndex(), 2);
  EXPECT_FALSE(drop->isVisible());
  Open();
  // Escape closes the list without changing the choice made before.
  QTest::keyClick(combo_->DropWindow(), Qt::Key_Escape);
  EXPECT_FALSE(combo_->IsListOpen());
  EXPECT_EQ(combo_->currentIndex(), 2);
}

}  // namespace
}  // namespace brevant

/*
 * Tests the note dialog CNoteDlg: where its controls sit and how it looks, where it opens, which
 * button gives which result, which keys leave it open, how its text wraps and which texts are
 * translated. Tests that need a result go through a NoteAnswerer, whose queued functions show the
 * note, click it and return note.result() as the answer; one test runs the real modal loop instead
 * and clicks from a timer. The other tests build the note directly and inspect it. Every test
 * starts with the note directory set to the test data and a shown owner, and ends with the
 * language reset.
 */
#include "screens/note_dlg.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "i18n/language.h"
#include "support/gui_test.h"
#include "support/test_paths.h"

namespace brevant {
namespace {

using testing::Child;
using testing::Look;
using testing::SourcePath;

class NoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CNoteDlg::SetDirectory(SourcePath("data"));
    // A fixed size and place keep the owner's global top-left known, which the opening-position
    // test compares against.
    owner_.resize(817, 540);
    owner_.move(120, 80);
    ASSERT_TRUE(testing::ShowAndWait(&owner_));
  }
  // Runs after each test, so the language loaded by the translation test does not carry into the
  // next test.
  void TearDown() override { InitLanguage("/nonexistent", 1033); }

  QWidget owner_;
};

TEST_F(NoteTest, ControlsSitWhereTheScreenPutsThem) {
  CNoteDlg note(&owner_, QStringLiteral("Note"), QStringLiteral("Please select the devices!"),
                true);
  EXPECT_EQ(note.size(), QSize(415, 162));
  // Each pair is a child's object name and its expected geometry in the note's own coordinates.
  const std::pair<const char*, QRect> places[] = {
      {"noteTitle", {16, 11, 105, 18}},   {"noteClose", {388, 12, 16, 16}},
      {"noteSeparator", {0, 35, 420, 1}}, {"noteText", {65, 49, 320, 60}},
      {"noteCancel", {252, 128, 71, 27}}, {"noteOk", {332, 128, 67, 27}},
  };
  for (const auto& [name, rect] : places) {
    auto* widget = note.findChild<QWidget*>(QString::fromLatin1(name));
    // ASSERT returns from the test here, so a missing child is never dereferenced below.
    ASSERT_NE(widget, nullptr) << name;
    EXPECT_EQ(widget->geometry(), rect) << name;
  }
  EXPECT_EQ(Child<CTStaticGdiplus>(&note, "noteTitle")->text(), QStringLiteral("Note"));
  EXPECT_EQ(Child<CTButtonPicture>(&note, "noteOk")->text(), QStringLiteral("Ok"));
  EXPECT_EQ(Child<CTButtonPicture>(&note, "noteCancel")->text(), QStringLiteral("Cancel"));
  EXPECT_FALSE(note.mask().contains(QPoint(0, 0)));  // rounded
  EXPECT_TRUE(note.Draggable());

  const QImage look = Look(&note);
  EXPECT_EQ(look.pixelColor(5, 100), QColor(248, 248, 248));
  // The separator is at y 35 with height 1, so row 35 shows its colour and row 34 just above it
  // shows the background.
  EXPECT_EQ(look.pixelColor(200, 35), QColor(235, 238, 237));
  EXPECT_EQ(look.pixelColor(200, 34), QColor(248, 248, 248));
  // The skin's pictures are on the buttons: red "Ok", white "Cancel".
  EXPECT_EQ(look.pixelColor(332 + 3, 128 + 13), QColor(216, 34, 40));
  // The offsets 3 and 13 land just inside each button's left edge at half of its 27-pixel height.
  EXPECT_EQ(look.pixelColor(252 + 3, 128 + 13), QColor(255, 255, 255));
}

TEST_F(NoteTest, OpensAtTheTopLeftOfTheOwnersWindow) {
  auto* page = new QWidget(&owner_);
  page->setGeometry(200, 100, 300, 200);
  CNoteDlg note(page, QStringLiteral("Note"), QStringLiteral("text"), false);
  // The page sits 200,100 inside the owner, yet the note takes the owner's global top-left, not
  // the page's.
  EXPECT_EQ(note.pos(), owner_.mapToGlobal(QPoint(0, 0)));
}

TEST_F(NoteTest, OkIsOneCancelAndCloseAreTwo) {
  NoteAnswerer answerer;
  answerer.Queue([](CNoteDlg& note) {
    note.show();
    QTest::mouseClick(Child<CTButtonPicture>(&note, "noteOk"), Qt::LeftButton);
    return note.result();
  });
  answerer.Queue([](CNoteDlg& note) {
    note.show();
    QTest::mouseClick(Child<CTButtonPicture>(&note, "noteCancel"), Qt::LeftButton);
    return note.result();
  });
  answerer.Queue([](CNoteDlg& note) {
    note.show();
    QTest::mouseClick(Child<CTButtonPicture>(&note, "noteClose"), Qt::LeftButton);
    return note.result();
  });
  // Each ShowNote takes the next queued function in order: Ok, then Cancel, then Close, which also
  // gives kCancel.
  EXPECT_EQ(CNoteDlg::ShowNote(&owner_, "Confirm Exit", "Sure?", true), CNoteDlg::kOk);
  EXPECT_EQ(CNoteDlg::ShowNote(&owner_, "Confirm Exit", "Sure?", true), CNoteDlg::kCancel);
  EXPECT_EQ(CNoteDlg::ShowNote(&owner_, "Note", "Gone", false), CNoteDlg::kCancel);
  ASSERT_EQ(answerer.Notes().size(), 3u);
  EXPECT_EQ(answerer.Notes()[0].title, QStringLiteral("Confirm Exit"));
  EXPECT_TRUE(answerer.Notes()[0].withCancel);
  EXPECT_FALSE(answerer.Notes()[2].withCancel);
  // Nothing queued: OK.
  EXPECT_EQ(CNoteDlg::ShowNote(&owner_, "Note", "Done", false), CNoteDlg::kOk);
  // The unanswered fourth note is still recorded, so the count reaches 4.
  EXPECT_EQ(answerer.Notes().size(), 4u);
}

TEST_F(NoteTest, WithoutCancelOnlyOkAndCloseAreThere) {
  CNoteDlg note(&owner_, QStringLiteral("Note"), QStringLiteral("text"), false);
  ASSERT_TRUE(testing::ShowAndWait(&note));
  EXPECT_FALSE(Child<CTButtonPicture>(&note, "noteCancel")->isVisible());
  EXPECT_TRUE(Child<CTButtonPicture>(&note, "noteOk")->isVisible());
  EXPECT_TRUE(Child<CTButtonPicture>(&note, "noteClose")->isVisible());
}

TEST_F(NoteTest, EnterAndEscapeLeaveItOpen) {
  NoteAnswerer answerer;
  answerer.Queue([](CNoteDlg& note) {
    note.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&note));
    note.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&note));
    Child<CTButtonPicture>(&note, "noteOk")->setFocus();
    // Each key goes both to the note and to the focused Ok button.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      QTest::keyClick(&note, key);
      QTest::keyClick(Child<CTButtonPicture>(&note, "noteOk"), key);
    }
    EXPECT_TRUE(note.isVisible());
    // A result of 0 means no button has ended the note yet.
    EXPECT_EQ(note.result(), 0);
    QTest::keyClick(Child<CTButtonPicture>(&note, "noteOk"),
                    Qt::Key_Space);  // a focused button still works
    return note.result();
  });
  EXPECT_EQ(CNoteDlg::ShowNote(&owner_, "Note", "text", true), CNoteDlg::kOk);
}

TEST_F(NoteTest, TheRealModalLoopReturnsTheButton) {
  // The timer only fires once ShowNote's modal loop is handling events, and qWaitFor then polls
  // for up to 5000 ms until the note is the active modal widget.
  QTimer::singleShot(0, [] {
    (void)QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
    auto* note = qobject_cast<CNoteDlg*>(QApplication::activeModalWidget());
    if (note != nullptr)
      QTest::mouseClick(Child<CTButtonPicture>(note, "noteCancel"), Qt::LeftButton);
  });
  EXPECT_EQ(CNoteDlg::ShowNote(&owner_, "Note", "Modal", true), CNoteDlg::kCancel);
}

TEST_F(NoteTest, LongTextsBreakAtTheWidthAndAtLineFeeds) {
  CNoteDlg note(&owner_, QStringLiteral("Note"),
                QStringLiteral("The input Lock Code cannot contain space characters and special "
                               "characters \" or \\ \nSecond"),
                false);
  const auto& lines = Child<CTStaticGdiplus>(&note, "noteText")->Lines();
  // The long sentence must wrap at least once, and the line feed adds the "Second" line, so there
  // are at least three lines.
  ASSERT_GE(lines.size(), 3u);
  const QFontMetrics metrics(Child<CTStaticGdiplus>(&note, "noteText")->font());
  for (const QString& line : lines)
    EXPECT_LE(metrics.horizontalAdvance(line), 321) << line.toStdString();
  EXPECT_EQ(lines.back(), QStringLiteral("Second"));
}

TEST_F(NoteTest, OkAndCancelSpeakTheLanguageTheCallersTextsAreLeftAlone) {
  InitLanguage(SourcePath("data"), 2052);
  // The title and text are the words "Ok" and "Cancel" on purpose, so a test would catch them
  // being translated along with the buttons.
  CNoteDlg note(&owner_, QStringLiteral("Ok"), QStringLiteral("Cancel"), true);
  EXPECT_EQ(Child<CTButtonPicture>(&note, "noteOk")->text(), QString::fromUtf8("确定"));
  EXPECT_EQ(Child<CTButtonPicture>(&note, "noteCancel")->text(), QString::fromUtf8("取消"));
  EXPECT_EQ(Child<CTStaticGdiplus>(&note, "noteTitle")->text(), QStringLiteral("Ok"));
  EXPECT_EQ(Child<CTStaticGdiplus>(&note, "noteText")->text(), QStringLiteral("Cancel"));
}

}  // namespace
}  // namespace brevant

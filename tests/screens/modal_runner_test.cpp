// RunModal and its answerers: which answerer takes a dialog, nested ones
// included, and what each kind of answer gives.
#include "screens/modal_runner.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QEvent>
#include <QWidget>
#include <functional>
#include <optional>

#include "screens/note_dlg.h"
#include "support/gui_test.h"
#include "support/test_paths.h"

namespace brevant {
namespace {

class ModalRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CNoteDlg::SetDirectory(testing::SourcePath("data"));
    owner_.resize(400, 300);
    ASSERT_TRUE(testing::ShowAndWait(&owner_));
  }

  // Runs a plain dialog of that object name.
  int RunDialog(const char* name) {
    QDialog dialog(&owner_);
    dialog.setObjectName(QString::fromLatin1(name));
    return RunModal(dialog);
  }
  int RunNote() { return CNoteDlg::ShowNote(&owner_, QStringLiteral("Note"), QStringLiteral("?")); }

  QWidget owner_;
};

TEST_F(ModalRunnerTest, NotesGoToTheNoteAnswererAndTheRestToTheNewestGeneralOne) {
  // Made in either order, the note answerer keeps the notes and the general
  // answerer everything else; a newer general answerer takes over until it goes.
  for (const bool notesFirst : {true, false}) {
    SCOPED_TRACE(notesFirst ? "notes first" : "notes last");
    std::optional<NoteAnswerer> notes;
    if (notesFirst)
      notes.emplace();
    ModalAnswerer outer;
    if (!notesFirst)
      notes.emplace();
    notes->Queue(CNoteDlg::kCancel);
    outer.Queue(QDialog::Accepted);
    EXPECT_EQ(RunDialog("first"), QDialog::Accepted);
    EXPECT_EQ(RunNote(), CNoteDlg::kCancel);
    {
      ModalAnswerer inner;
      outer.Queue(QDialog::Accepted);
      EXPECT_EQ(RunDialog("second"), QDialog::Rejected);  // inner, nothing queued
      EXPECT_EQ(RunNote(), CNoteDlg::kOk);                // still the note answerer's
      EXPECT_EQ(inner.Dialogs(), std::vector<QString>{QStringLiteral("second")});
    }
    EXPECT_EQ(RunDialog("third"), QDialog::Accepted);
    EXPECT_EQ(outer.Dialogs(), (std::vector<QString>{"first", "third"}));
    EXPECT_EQ(notes->Notes().size(), 2u);
  }
}

TEST_F(ModalRunnerTest, ADialogOpenedInsideAnAnswerGoesByTheSameRule) {
  NoteAnswerer notes;
  ModalAnswerer dialogs;
  notes.Queue(CNoteDlg::kCancel);
  int inner = -1;
  dialogs.Queue([&](QDialog& dialog) {
    EXPECT_TRUE(dialog.isVisible());
    inner = RunNote();
    dialog.accept();
  });
  EXPECT_EQ(RunDialog("outer"), QDialog::Accepted);
  EXPECT_EQ(inner, CNoteDlg::kCancel);
  EXPECT_EQ(notes.Notes().size(), 1u);
  EXPECT_EQ(notes.Dialogs(), std::vector<QString>{QStringLiteral("noteDialog")});
}

// Counts the times a widget is shown.
class Shows : public QObject {
 public:
  explicit Shows(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    count += event->type() == QEvent::Show ? 1 : 0;
    return false;
  }
  int count = 0;
};

TEST_F(ModalRunnerTest, AnswersByNumberByFunctionAndByDefault) {
  struct Case {
    const char* name;
    std::function<void(ModalAnswerer&)> queue;
    int result;
    int shows;
  };
  const Case cases[] = {
      {"a number, never shown", [](ModalAnswerer& a) { a.Queue(QDialog::Accepted); },
       QDialog::Accepted, 0},
      {"a function that accepts", [](ModalAnswerer& a) { a.Queue([](QDialog& d) { d.accept(); }); },
       QDialog::Accepted, 1},
      {"a function that leaves it open", [](ModalAnswerer& a) { a.Queue([](QDialog&) {}); },
       QDialog::Rejected, 1},
      {"nothing queued", [](ModalAnswerer&) {}, QDialog::Rejected, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModalAnswerer answerer;
    c.queue(answerer);
    QDialog dialog(&owner_);
    Shows shows(&dialog);
    EXPECT_EQ(RunModal(dialog), c.result);
    EXPECT_EQ(shows.count, c.shows);
    EXPECT_FALSE(dialog.isVisible());
  }

  // A note: a function gets it shown and its return value is the answer,
  // whatever it clicked; nothing queued is Ok.
  NoteAnswerer notes;
  notes.Queue([](CNoteDlg& note) {
    EXPECT_TRUE(note.isVisible());
    return CNoteDlg::kCancel;
  });
  EXPECT_EQ(RunNote(), CNoteDlg::kCancel);
  EXPECT_EQ(RunNote(), CNoteDlg::kOk);
}

}  // namespace
}  // namespace brevant

#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <vector>

#include "controls/color_line.h"
#include "controls/picture_button.h"
#include "controls/skin_dialog.h"
#include "controls/skin_label.h"
#include "screens/modal_runner.h"

namespace brevant {

// The program's own message box: a title, a text, "Ok" alone or "Ok" and
// "Cancel"; modal; 1 for "Ok", 2 for "Cancel" or the close button.
//
// 415 x 162 pixels, rounded corners (8 x 8 ellipse), background (248,248,248),
// dragged by its background, opened with its top-left corner at the top-left
// corner of the owner's window. Enter and Escape do nothing; only the mouse or
// a focused button (space bar) closes it. "Ok" and "Cancel" are retitled
// through the language pack; the caller translates the title and the text.
class CNoteDlg : public CTDialog {
  Q_OBJECT

 public:
  static constexpr int kOk = 1;
  static constexpr int kCancel = 2;
  // Every note's object name.
  static constexpr char kObjectName[] = "noteDialog";

  // The folder whose Skin/ the pictures come from: the executable's by default.
  static void SetDirectory(const std::filesystem::path& directory);

  CNoteDlg(QWidget* owner, const QString& title, const QString& text, bool withCancel);

  // Shows a note and waits for the operator: kOk or kCancel.
  static int ShowNote(QWidget* owner, const QString& title, const QString& text,
                      bool withCancel = false);

  bool WithCancel() const { return withCancel_; }

  void reject() override;

 private:
  CTStaticGdiplus* title_;
  CTButtonPicture* close_;
  CColorLine* separator_;
  CTStaticGdiplus* text_;
  CTButtonPicture* cancel_;
  CTButtonPicture* ok_;
  bool withCancel_;
};

// The modal answerer of notes: while one lives, every note is fully built
// (retitled and laid out), recorded, and answered with the next queued answer,
// a number (kOk, kCancel) or a function that gets the note, shown, and returns
// what it decided, for example after clicking one of its buttons. With nothing
// queued the answer is kOk. It takes notes from any ModalAnswerer, older or
// newer, and leaves every other dialog to them (see ModalAnswerer).
class NoteAnswerer : public ModalAnswerer {
 public:
  struct Note {
    QString title;
    QString text;
    bool withCancel = false;
  };

  NoteAnswerer();

  void Queue(int answer) { ModalAnswerer::Queue(answer); }
  void Queue(std::function<int(CNoteDlg&)> answer);
  const std::vector<Note>& Notes() const { return notes_; }

 protected:
  void Taken(QDialog& dialog) override;

 private:
  std::vector<Note> notes_;
};

}  // namespace brevant

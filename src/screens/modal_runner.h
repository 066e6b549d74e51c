#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

namespace brevant {

// Runs a dialog modally and returns its result: QDialog::Accepted, or
// QDialog::Rejected for anything else. Every modal dialog of the screens runs
// through here (notes, the crop dialog, the file dialogs, the template
// dialogs), so one ModalAnswerer answers any of them and a test never blocks.
int RunModal(QDialog& dialog);

// A test's stand-in for the operator of modal dialogs. While one lives, a
// dialog run through RunModal gets no modal loop: it is recorded by its object
// name and answered by the next queued answer. A function gets the dialog
// shown and activated, clicks or types into it, and the dialog's result counts
// once it returns (a dialog still open then is rejected). A number is the
// result itself, given without showing the dialog. With nothing queued the
// dialog gets the answerer's default at once: rejected, unless the answerer
// says otherwise (a note is answered "Ok").
//
// Which answerer takes a dialog, nested ones included (a note opened from
// inside the answer to a template dialog): the newest answerer made for that
// kind of dialog (a NoteAnswerer for notes), else the newest one made for
// every dialog. A newer answerer takes over from older ones of its kind until
// it is destroyed.
class ModalAnswerer {
 public:
  // Answers every dialog that no answerer made for its kind takes.
  ModalAnswerer();
  virtual ~ModalAnswerer();
  ModalAnswerer(const ModalAnswerer&) = delete;
  ModalAnswerer& operator=(const ModalAnswerer&) = delete;

  void Queue(std::function<void(QDialog&)> drive);
  void Queue(int result);
  // Dialogs run so far, by their object names.
  const std::vector<QString>& Dialogs() const { return dialogs_; }

 protected:
  // Answers only the dialogs of this object name; `unanswered` is the result
  // of one with nothing queued for it.
  ModalAnswerer(QString kind, int unanswered);
  // Each dialog this answerer takes, before it is answered.
  virtual void Taken(QDialog& /*dialog*/) {}

 private:
  friend int RunModal(QDialog& dialog);
  struct Answer {
    std::function<void(QDialog&)> drive;  // empty: `result` without showing the dialog
    int result = QDialog::Rejected;
  };
  int Run(QDialog& dialog);

  QString kind_;  // empty: every dialog
  int unanswered_ = QDialog::Rejected;
  std::vector<Answer> queue_;
  std::vector<QString> dialogs_;
};

}  // namespace brevant

/*
 * Keeps a process-wide registry of live ModalAnswerer objects, which add themselves on
 * construction and drop out on destruction. Each dialog given to RunModal is routed either to one
 * of these answerers or to a real exec loop.
 */
#include "screens/modal_runner.h"

#include <algorithm>

namespace brevant {

namespace {

// The answerers alive, oldest first.
std::vector<ModalAnswerer*>& Answerers() {
  static std::vector<ModalAnswerer*> answerers;
  return answerers;
}

}  // namespace

int RunModal(QDialog& dialog) {
  const auto& answerers = Answerers();
  ModalAnswerer* general = nullptr;
  // Walks from newest to oldest: the first answerer whose kind equals the dialog's object name
  // wins at once, while the newest general answerer is only remembered as the fallback.
  for (auto it = answerers.rbegin(); it != answerers.rend(); ++it) {
    ModalAnswerer* answerer = *it;
    if (answerer->kind_.isEmpty()) {
      if (general == nullptr)
        general = answerer;
    } else if (answerer->kind_ == dialog.objectName()) {
      return answerer->Run(dialog);
    }
  }
  if (general != nullptr)
    return general->Run(dialog);
  // Any result other than Accepted, such as a note's kCancel of 2, is folded into Rejected.
  return dialog.exec() == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected;
}

ModalAnswerer::ModalAnswerer() : ModalAnswerer(QString(), QDialog::Rejected) {}

ModalAnswerer::ModalAnswerer(QString kind, int unanswered)
    : kind_(std::move(kind)), unanswered_(unanswered) {
  Answerers().push_back(this);
}

ModalAnswerer::~ModalAnswerer() {
  auto& answerers = Answerers();
  answerers.erase(std::remove(answerers.begin(), answerers.end(), this), answerers.end());
}

void ModalAnswerer::Queue(std::function<void(QDialog&)> drive) {
  queue_.push_back({std::move(drive), QDialog::Rejected});
}

void ModalAnswerer::Queue(int result) {
  queue_.push_back({{}, result});
}

int ModalAnswerer::Run(QDialog& dialog) {
  dialogs_.push_back(dialog.objectName());
  Taken(dialog);
  dialog.setResult(unanswered_);
  if (!queue_.empty()) {
    Answer answer = std::move(queue_.front());
    queue_.erase(queue_.begin());
    if (answer.drive) {
      // Starts rejected, so a drive function that never sets a result counts as Rejected.
      dialog.setResult(QDialog::Rejected);
      dialog.show();
      dialog.activateWindow();
      answer.drive(dialog);
      if (dialog.isVisible())
        dialog.done(QDialog::Rejected);
    } else {
      dialog.setResult(answer.result);
    }
  }
  return dialog.result() == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected;
}

}  // namespace brevant

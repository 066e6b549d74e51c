/*
 * Builds the note dialog, shows it modally through RunModal, and lets a NoteAnswerer record and
 * answer notes in tests. The skin folder lives in a function-local static set by SetDirectory, and
 * Picture falls back to the application's directory while it is empty. Because kOk equals
 * Accepted, ShowNote can map RunModal's two-way result back to kOk or kCancel. A NoteAnswerer
 * registered for the notes' object name takes every note ahead of the other answerers.
 */
#include "screens/note_dlg.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "controls/placement.h"
#include "controls/skin_font.h"
#include "i18n/qt/retitle.h"
#include "screens/skin_colors.h"
#include "screens/skin_files.h"

namespace brevant {

namespace {

std::filesystem::path& Directory() {
  static std::filesystem::path directory;
  return directory;
}

QString Picture(const char* name) {
  const std::filesystem::path& directory = Directory();
  return SkinFile(directory.empty()
                      ? std::filesystem::path(QCoreApplication::applicationDirPath().toStdString())
                      : directory,
                  name);
}

}  // namespace

void CNoteDlg::SetDirectory(const std::filesystem::path& directory) {
  Directory() = directory;
}

CNoteDlg::CNoteDlg(QWidget* owner, const QString& title, const QString& text, bool withCancel)
    : CTDialog(owner != nullptr ? owner->window() : nullptr, Kind::Window),
      title_(new CTStaticGdiplus(this)),
      close_(new CTButtonPicture(this)),
      separator_(new CColorLine(QColor(235, 238, 237), this)),
      text_(new CTStaticGdiplus(this)),
      cancel_(new CTButtonPicture(QStringLiteral("Cancel"), this)),
      ok_(new CTButtonPicture(QStringLiteral("Ok"), this)),
      withCancel_(withCancel) {
  // RunModal and NoteAnswerer pick notes out by this object name, so every note must carry it.
  setObjectName(QString::fromLatin1(kObjectName));
  const Placement places[] = {
      {title_, "noteTitle", {}, {16, 11, 105, 18}},
      {close_, "noteClose", QStringLiteral("Close"), {388, 12, 16, 16}},
      {separator_, "noteSeparator", {}, {0, 35, 420, 1}},
      {text_, "noteText", {}, {65, 49, 320, 60}},
      {cancel_, "noteCancel", {}, {252, 128, 71, 27}},
      {ok_, "noteOk", {}, {332, 128, 67, 27}},
  };
  PlaceControls(places);

  // The fixed texts first; title and text are the caller's, already translated.
  TranslateWindow(this);

  setFixedSize(415, 162);
  SetBackgroundFill(true);
  SetBackgroundColor(QColor(248, 248, 248));
  // It opens over the main window's white corner: an outline keeps its edge.
  SetBorderColor(QColor(222, 224, 230));
  SetDraggable(true);

  title_->setText(title);
  title_->SetTextFont(QString::fromLatin1(kSkinFontFace), 17, 600);
  title_->SetTextColor(kInk);
  text_->setText(text);
  text_->SetTextFont(QString::fromLatin1(kSkinFontFace), 17, 400);
  text_->SetTextColor(kInk);
  setWindowTitle(title);
  setAccessibleName(title);

  close_->SetPicture(Picture("btn_child_close2.png"));
  cancel_->SetPictures(Picture("cancel_btn_normal.png"), Picture("cancel_btn_over.png"),
                       Picture("cancel_btn_down.png"));
  cancel_->SetCaptionFont(QString::fromLatin1(kSkinFontFace), 17, 400);
  cancel_->SetCaptionColors(kInk, kBrandRed, kBrandRed, kInk);
  ok_->SetPictures(Picture("apply_btn_normal.png"), Picture("apply_btn_over.png"),
                   Picture("apply_btn_down.png"), Picture("apply_btn_disable.png"));
  ok_->SetCaptionFont(QString::fromLatin1(kSkinFontFace), 17, 400);
  // Without a cancel button the note can still be closed through the close button, which also
  // gives kCancel.
  cancel_->setVisible(withCancel);

  connect(ok_, &QAbstractButton::clicked, this, [this] { done(kOk); });
  connect(cancel_, &QAbstractButton::clicked, this, [this] { done(kCancel); });
  connect(close_, &QAbstractButton::clicked, this, [this] { done(kCancel); });

  SetCornerRadius(4);
  // With an owner, the note's top-left corner goes to the top-left corner of the owner's window on
  // screen. Without one it is centred on the primary screen's available area, and with no screen
  // at all it keeps its default position.
  if (owner != nullptr) {
    move(owner->window()->mapToGlobal(QPoint(0, 0)));
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void CNoteDlg::reject() {
  // Closed by the window manager: the same as the close button.
  done(kCancel);
}

// RunModal tells "Ok" from the rest as Accepted.
static_assert(CNoteDlg::kOk == QDialog::Accepted);

int CNoteDlg::ShowNote(QWidget* owner, const QString& title, const QString& text, bool withCancel) {
  CNoteDlg note(owner, title, text, withCancel);
  // kOk comes back as Accepted, while kCancel, being 2, comes back as Rejected, so each button
  // maps to its own constant.
  return RunModal(note) == QDialog::Accepted ? kOk : kCancel;
}

NoteAnswerer::NoteAnswerer()
    : ModalAnswerer(QString::fromLatin1(CNoteDlg::kObjectName), CNoteDlg::kOk) {}

void NoteAnswerer::Queue(std::function<int(CNoteDlg&)> answer) {
  ModalAnswerer::Queue([answer = std::move(answer)](QDialog& dialog) {
    auto& note = static_cast<CNoteDlg&>(dialog);
    // The function's number becomes the note's result; any value other than kOk later reads as
    // Rejected, and so as kCancel from ShowNote.
    note.done(answer(note));
  });
}

void NoteAnswerer::Taken(QDialog& dialog) {
  const auto& note = static_cast<const CNoteDlg&>(dialog);
  const auto text = [&note](const char* name) {
    // The labels are found by the names noteTitle and noteText given in the constructor's
    // placement table, so those names must stay in step.
    return note.findChild<CTStaticGdiplus*>(QString::fromLatin1(name))->text();
  };
  notes_.push_back({text("noteTitle"), text("noteText"), note.WithCancel()});
}

}  // namespace brevant

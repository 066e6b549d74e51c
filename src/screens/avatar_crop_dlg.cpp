/*
 * Runs a modal dialog that crops a chosen picture and saves the result as a logo file. The
 * constructor lays out fixed geometry, loads the source into the preview canvas under a wait
 * cursor, and disables Apply if loading fails. Apply builds a file name from the source name and
 * the clock, makes sure the operator's private folder exists, renders the canvas there, keeps the
 * path and accepts. Cancel, the close button and a window-manager close all reject, so Crop
 * returns nullopt for each of them.
 */
#include "screens/avatar_crop_dlg.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include "controls/skin_font.h"
#include "controls/skin_image.h"
#include "i18n/qt/retitle.h"
#include "screens/modal_runner.h"
#include "screens/note_dlg.h"
#include "screens/skin_colors.h"
#include "workflow/customization.h"

namespace brevant {

namespace {

// The grey of the help text under the canvas.
const QColor kHint(181, 181, 190);

// The default clock passed to CroppedLogoName: local time now, filled in with the reentrant
// localtime_r.
std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// A note titled with the translated "Note" over owner.
void Tell(QWidget* owner, const QString& text) {
  CNoteDlg::ShowNote(owner, TranslateText(QStringLiteral("Note")), text, false);
}

}  // namespace

// The parent is the owner's top-level window, so the dialog centres over the whole main window
// rather than over the widget that asked. With no owner it has no parent and centres on the
// screen. Without places, Places::Bundle(directory) is used.
CAvatarCropDlg::CAvatarCropDlg(QWidget* owner, const QString& source,
                               const std::filesystem::path& directory, std::optional<Places> places)
    : CTDialog(owner != nullptr ? owner->window() : nullptr, Kind::Window),
      source_(source),
      directory_(directory),
      places_(places ? *places : Places::Bundle(directory)),
      clock_(LocalNow),
      title_(new CTStaticGdiplus(this)),
      close_(new CTButtonPicture(this)),
      topLine_(new CColorLine(kSeparator, this)),
      canvas_(new CImagePreviewCtrl(this)),
      help_(new CTStaticGdiplus(this)),
      bottomLine_(new CColorLine(kSeparator, this)),
      cancel_(new CTButtonPicture(QStringLiteral("Cancel"), this)),
      apply_(new CTButtonPicture(QStringLiteral("Apply"), this)) {
  setObjectName(QStringLiteral("avatarCropDialog"));
  title_->setObjectName(QStringLiteral("cropTitle"));
  close_->setObjectName(QStringLiteral("cropClose"));
  topLine_->setObjectName(QStringLiteral("cropTopSeparator"));
  canvas_->setObjectName(QStringLiteral("cropCanvas"));
  help_->setObjectName(QStringLiteral("cropHelp"));
  bottomLine_->setObjectName(QStringLiteral("cropBottomSeparator"));
  cancel_->setObjectName(QStringLiteral("cropCancel"));
  apply_->setObjectName(QStringLiteral("cropApply"));
  close_->setAccessibleName(QStringLiteral("Close"));
  canvas_->setAccessibleName(QStringLiteral("Crop area"));
  cancel_->setAccessibleName(QStringLiteral("Cancel"));
  apply_->setAccessibleName(QStringLiteral("Apply"));

  // The rows below fit this height: the buttons run from 242 to 269, leaving 7 pixels at the
  // bottom.
  setFixedSize(420, 276);
  SetBackgroundFill(true);
  SetBackgroundColor(QColor(255, 255, 255));
  // It opens over the main window's white page: an outline keeps its edge.
  SetBorderColor(QColor(222, 224, 230));
  SetCornerRadius(4);
  SetDraggable(true);

  title_->setGeometry(16, 18, 358, 48);
  close_->setGeometry(388, 18, 16, 16);
  topLine_->setGeometry(0, 64, 420, 1);
  canvas_->setGeometry(16, 70, 387, 118);
  // Two lines of help do not fit the 20 pixels of its box: it takes the room
  // down to the separator.
  help_->setGeometry(16, 194, 387, 36);
  bottomLine_->setGeometry(0, 232, 420, 1);
  cancel_->setGeometry(252, 242, 71, 27);
  apply_->setGeometry(332, 242, 67, 27);

  const QString face = QString::fromLatin1(kSkinFontFace);
  // Only the source's file name, not its folder, appears in the title.
  const QString name = QFileInfo(source).fileName();
  TranslateWindow(this);
  title_->setText(TranslateText(QStringLiteral("Image Cropping - [%1]")).arg(name));
  title_->SetTextFont(face, 17, 600);
  title_->SetTextColor(kInk);
  // The window title and the accessible name copy the translated title, so all three match.
  setWindowTitle(title_->text());
  setAccessibleName(title_->text());
  // The pack writes the help's line break as \n.
  help_->setText(
      TranslateText(QStringLiteral("Supports mouse dragging of the original image and the cropping "
                                   "area,\\nand supports zooming in/out display via the scroll "
                                   "wheel.")));
  help_->SetTextFont(face, 16, 400);
  help_->SetTextColor(kHint);

  close_->SetPicture(Skin("btn_child_close.png"));
  cancel_->SetPictures(Skin("cancel_btn_normal.png"), Skin("cancel_btn_over.png"),
                       Skin("cancel_btn_down.png"));
  cancel_->SetCaptionFont(face, 17, 400);
  cancel_->SetCaptionColors(QColor(146, 146, 157), kBrandRed, kBrandRed, QColor(146, 146, 157));
  apply_->SetPictures(Skin("apply_btn_normal.png"), Skin("apply_btn_over.png"),
                      Skin("apply_btn_down.png"), Skin("apply_btn_disable.png"));
  apply_->SetCaptionFont(face, 17, 400);

  connect(apply_, &QAbstractButton::clicked, this, &CAvatarCropDlg::Apply);
  connect(cancel_, &QAbstractButton::clicked, this, [this] { done(Rejected); });
  connect(close_, &QAbstractButton::clicked, this, [this] { done(Rejected); });

  if (QWidget* over = parentWidget()) {
    const QRect area(over->mapToGlobal(QPoint(0, 0)), over->size());
    move(area.center() - rect().center());
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }

  // The override cursor is restored before any note opens, so the note does not show a wait
  // cursor.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool loaded = canvas_->LoadPicture(source);
  QApplication::restoreOverrideCursor();
  // On failure the dialog still opens with Apply disabled, leaving only Cancel or Close. The note
  // goes over the parent because the dialog is not shown yet.
  apply_->setEnabled(loaded);
  if (!loaded) {
    Tell(parentWidget(),
         TranslateText(QStringLiteral("Image loading failed!Please confirm that the file format "
                                      "is correct (supports PNG / JPG / BMP).")));
  }
}

std::optional<std::filesystem::path> CAvatarCropDlg::Crop(QWidget* owner, const QString& source,
                                                          const std::filesystem::path& directory,
                                                          std::optional<Places> places) {
  // Runs modally to completion. The result path exists only after an accepted Apply.
  CAvatarCropDlg dialog(owner, source, directory, std::move(places));
  if (RunModal(dialog) != Accepted)
    return std::nullopt;
  return dialog.ResultPath();
}

void CAvatarCropDlg::reject() {
  // Closed by the window manager: the same as Cancel.
  done(Rejected);
}

QString CAvatarCropDlg::Skin(const char* name) const {
  return PathText(directory_ / "Skin" / name);
}

void CAvatarCropDlg::Apply() {
  // Guards direct calls as well; the button is already disabled when nothing is loaded.
  if (!canvas_->HasPicture())
    return;
  const std::string name = CroppedLogoName(QFileInfo(source_).fileName().toStdString(), clock_());
  // An empty name from CroppedLogoName means the source name is too long.
  if (name.empty()) {
    Tell(this, TranslateText(QStringLiteral("The file name of the picture is too long!")));
    return;
  }
  // The logo may be a customer's: it goes to the operator's own folder.
  const std::filesystem::path out = places_.personal / name;
  std::string why;
  QString error;
  // If the folder cannot be made, nothing is rendered. The message's detail prefers the folder's
  // reason, then the renderer's error, and otherwise the target path.
  if (!places_.PrivateFolder("ModifyPicture", &why) ||
      !canvas_->RenderToFile(PathText(out), &error)) {
    Tell(this, TranslateText(QStringLiteral("Failed to save the cropped picture!")) +
                   QStringLiteral("\n") +
                   (why.empty() ? (error.isEmpty() ? PathText(out) : error)
                                : QString::fromStdString(why)));
    return;
  }
  // result_ is set only after a successful render, just before the dialog is accepted.
  result_ = out;
  done(Accepted);
}

}  // namespace brevant

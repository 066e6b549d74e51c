/*
 * Gives a template dialog its fixed look and behaviour. The dialog becomes a 420×152 white,
 * rounded, draggable box with an outline. The title and label get the skin font and ink colour,
 * and the three buttons get skin pictures. The page is used only for its Directory(), where
 * SkinFile finds the pictures. Close and cancel are both wired to reject, and the dialog is then
 * centred on its parent widget.
 */
#include "screens/template_dialog_frame.h"

#include "controls/picture_button.h"
#include "controls/skin_dialog.h"
#include "controls/skin_font.h"
#include "controls/skin_label.h"
#include "screens/anti_theft_dlg.h"
#include "screens/skin_colors.h"
#include "screens/skin_files.h"

namespace brevant {

void DressTemplateDialog(CTDialog& dialog, const CAntiTheftProtectionDlg& page,
                         const TemplateDialogParts& parts) {
  const QString face = QString::fromLatin1(kSkinFontFace);
  dialog.setFixedSize(420, 152);
  dialog.SetBackgroundFill(true);
  dialog.SetBackgroundColor(QColor(255, 255, 255));
  // It opens over the main window's background: an outline keeps its edge.
  dialog.SetBorderColor(QColor(222, 224, 230));
  dialog.SetCornerRadius(4);
  dialog.SetDraggable(true);

  parts.title->SetTextFont(face, 17, 600);
  parts.title->SetTextColor(kInk);
  parts.label->SetTextFont(face, 17, 400);
  parts.label->SetTextColor(kInk);
  parts.close->SetPicture(SkinFile(page.Directory(), "btn_child_close.png"));
  parts.cancel->SetPictures(SkinFile(page.Directory(), "cancel_btn_normal.png"),
                            SkinFile(page.Directory(), "cancel_btn_over.png"),
                            SkinFile(page.Directory(), "cancel_btn_down.png"));
  parts.cancel->SetCaptionFont(face, 17, 400);
  parts.cancel->SetCaptionColors(kInk, kBrandRed, kBrandRed, kInk);
  // The accept button takes a fourth, disabled picture, which the cancel button is not given.
  parts.accept->SetPictures(SkinFile(page.Directory(), "apply_btn_normal.png"),
                            SkinFile(page.Directory(), "apply_btn_over.png"),
                            SkinFile(page.Directory(), "apply_btn_down.png"),
                            SkinFile(page.Directory(), "apply_btn_disable.png"));
  parts.accept->SetCaptionFont(face, 17, 400);

  // Cancel and close both only reject; accepting is left to whoever connects the accept button.
  QObject::connect(parts.cancel, &QAbstractButton::clicked, &dialog, &QDialog::reject);
  QObject::connect(parts.close, &QAbstractButton::clicked, &dialog, &QDialog::reject);

  // The parent's centre is mapped to global coordinates because the dialog is a window of its own.
  // Without a parent widget the position is left unchanged.
  if (QWidget* owner = dialog.parentWidget())
    dialog.move(owner->mapToGlobal(owner->rect().center()) - dialog.rect().center());
}

}  // namespace brevant

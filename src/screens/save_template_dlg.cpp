/*
 * Builds the modal Save Template dialog over the anti-theft page. The constructor lays out and
 * styles its controls and wires Save, the show handler puts the focus in the name field, and Save
 * passes the typed name to the workflow's SaveTemplate together with the page's template file,
 * fields and port.
 */
#include "screens/save_template_dlg.h"

#include "controls/placement.h"
#include "i18n/qt/retitle.h"
#include "screens/anti_theft_dlg.h"
#include "screens/skin_colors.h"
#include "screens/template_dialog_frame.h"
#include "workflow/antitheft_templates.h"

namespace brevant {

CSaveTemplateDlg::CSaveTemplateDlg(CAntiTheftProtectionDlg& page)
    : CTDialog(page.window(), Kind::Window),
      page_(page),
      title_(new CTStaticGdiplus(QStringLiteral("Save Template"), this)),
      close_(new CTButtonPicture(this)),
      topLine_(new CColorLine(kSeparator, this)),
      label_(new CTStaticGdiplus(QStringLiteral("Template Name:"), this)),
      name_(new CTEditGdiplus(this)),
      bottomLine_(new CColorLine(kSeparator, this)),
      cancel_(new CTButtonPicture(QStringLiteral("Cancel"), this)),
      save_(new CTButtonPicture(QStringLiteral("Save"), this)) {
  setObjectName(QStringLiteral("saveTemplateDialog"));
  setWindowTitle(QStringLiteral("Save Template"));
  TranslateWindow(this);
  setAccessibleName(windowTitle());

  // Each entry gives a control its object name, accessible name and geometry; the name edit takes
  // the label's text as its accessible name.
  const Placement places[] = {
      {title_, "saveTemplateTitle", title_->text(), {16, 11, 105, 18}},
      {close_, "saveTemplateClose", QStringLiteral("Close"), {388, 12, 16, 16}},
      {topLine_, "saveTemplateTopSeparator", {}, {0, 40, 420, 1}},
      {label_, "templateNameLabel", label_->text(), {59, 59, 102, 18}},
      {name_, "templateNameEdit", label_->text(), {163, 56, 180, 24}},
      {bottomLine_, "saveTemplateBottomSeparator", {}, {0, 96, 420, 1}},
      {cancel_, "saveTemplateCancel", cancel_->text(), {252, 112, 71, 27}},
      {save_, "saveTemplateSave", save_->text(), {332, 112, 67, 27}},
  };
  PlaceControls(places);

  DressTemplateDialog(*this, page, {title_, label_, close_, cancel_, save_});
  name_->SetTypingLimit(kNameLimit);

  connect(save_, &QAbstractButton::clicked, this, &CSaveTemplateDlg::Save);
}

void CSaveTemplateDlg::showEvent(QShowEvent* event) {
  CTDialog::showEvent(event);
  name_->setFocus(Qt::OtherFocusReason);
}

void CSaveTemplateDlg::Save() {
  bool clearName = false;
  // SaveTemplate returns whether the entries were saved and sets clearName when the typed name
  // should be wiped; only a save closes the dialog, as Accepted.
  if (SaveTemplate(page_.TemplateFile(), name_->text().toStdString(), page_.TemplateFields(),
                   page_.Port(), &clearName)) {
    accept();
    return;
  }
  if (clearName)
    name_->clear();
  // After any refusal the focus goes back to the name field, whether or not the text was cleared.
  name_->setFocus(Qt::OtherFocusReason);
}

}  // namespace brevant

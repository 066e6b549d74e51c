/*
 * Builds the anti-theft page: a lock code and, shown only while the protection switch is on, its
 * confirmation, an AC name and two optional DNS servers, all at fixed pixel places in the skin's
 * fonts and pictures. The constructor records each control's full-layout rectangle in full_, and
 * RunSwitchLayout rebuilds the page from those rectangles whenever the switch flips, hiding the
 * switch rows and lifting what lies below. Apply reads the fields, lets DecideAntiTheft judge
 * them, then either hands the command to staging or starts delivery to the targets set by
 * SetTargetList. Templates carry only the switch and the AC name and DNS fields, never lock codes.
 */
#include "screens/anti_theft_dlg.h"

#include <QFontMetrics>
#include <algorithm>

#include "controls/placement.h"
#include "controls/skin_font.h"
#include "controls/skin_image.h"
#include "i18n/language.h"
#include "i18n/qt/retitle.h"
#include "screens/delivery_pages.h"
#include "screens/load_template_dlg.h"
#include "screens/modal_runner.h"
#include "screens/save_template_dlg.h"
#include "screens/skin_colors.h"
#include "screens/skin_files.h"
#include "workflow/page_staging.h"

namespace brevant {

namespace {

const QColor kHint(153, 153, 160);
const QColor kTemplateRed(216, 34, 40);
const QColor kTemplateRedHot(180, 15, 0);
const QColor kPlaceholderGrey(128, 128, 128);
const QString kFace = QString::fromLatin1(kSkinFontFace);

// Typing limits set on the edits below: the lock code, its confirmation and the AC name share
// kCodeLimit, and both DNS fields take kDnsLimit.
constexpr int kCodeLimit = 32;
constexpr int kDnsLimit = 15;
// Switched off, these move up by this much, or end this far above where their
// full layout ends.
constexpr int kSwitchRise = 25;
// These two are measured from the bottom edge of the full rectangle: the bottom line at {0, 370,
// 420, 1} lands at 370 + 1 - 140 = 231, and Cancel at {252, 386, 71, 27} at 386 + 27 - 169 = 244.
constexpr int kSeparatorRise = 140;
constexpr int kButtonRise = 169;
// Between a required mark and its label's text.
constexpr int kMarkGap = 1;

// Q and S convert between std::string and QString as UTF-8, the encoding the field structs and
// templates carry.
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

std::string S(const QString& text) {
  return text.toStdString();
}

}  // namespace

// Every child is made with the page as its Qt parent, so each is deleted with the page; the
// keep-delivering box and caption start null and are filled in by MakeKeepDeliveringBox in the
// body.
CAntiTheftProtectionDlg::CAntiTheftProtectionDlg(QWidget* parent, const ScreenServices& services,
                                                 PageHost& host)
    : CTDialog(parent, Kind::Page),
      services_(services),
      host_(host),
      port_(this),
      title_(new CTStaticGdiplus(QStringLiteral("Anti-Theft Protection"), this)),
      close_(new CTButtonPicture(this)),
      topLine_(new CColorLine(kSeparator, this)),
      loadTemplate_(new CTButtonPicture(QStringLiteral("Load template"), this)),
      saveTemplate_(new CTButtonPicture(QStringLiteral("Save as template"), this)),
      lockMark_(new CTStaticGdiplus(QStringLiteral("*"), this)),
      lockLabel_(new CTStaticGdiplus(QStringLiteral("Lock Code "), this)),
      lockCode_(new CTEditGdiplus(this)),
      confirmMark_(new CTStaticGdiplus(QStringLiteral("*"), this)),
      confirmLabel_(new CTStaticGdiplus(QStringLiteral("Confirm Lock Code "), this)),
      confirmLockCode_(new CTEditGdiplus(this)),
      // Written with the language pack's line-break marker, which is how the
      // pack keys it; retitling turns the markers into line breaks.
      explanation_(new CTStaticGdiplus(QStringLiteral("Used to bind the device to the\\n"
                                                      "network. If the password is incorrect,\\n"
                                                      "the configuration will not take effect\\n"
                                                      "even if parameters are delivered."),
                                       this)),
      switchLabel_(new CTStaticGdiplus(QStringLiteral("Anti-Theft Protection:"), this)),
      switch_(new CTButtonPicture(this)),
      acNameLabel_(new CTStaticGdiplus(QStringLiteral("AC Name"), this)),
      acNameMark_(new CTStaticGdiplus(QStringLiteral("*"), this)),
      acName_(new CTEditGdiplus(this)),
      primaryLabel_(new CTStaticGdiplus(QStringLiteral("Primary DNS"), this)),
      primaryDns_(new CTEditGdiplus(this)),
      primaryNote_(new CTStaticGdiplus(QStringLiteral("(optional)"), this)),
      secondaryLabel_(new CTStaticGdiplus(QStringLiteral("Secondary DNS"), this)),
      secondaryDns_(new CTEditGdiplus(this)),
      secondaryNote_(new CTStaticGdiplus(QStringLiteral("(optional)"), this)),
      bottomLine_(new CColorLine(kSeparator, this)),
      cancel_(new CTButtonPicture(QStringLiteral("Cancel"), this)),
      apply_(new CTButtonPicture(QStringLiteral("Apply"), this)),
      keepBox_(nullptr),
      keepCaption_(nullptr) {
  setObjectName(QStringLiteral("antiTheftPage"));
  // Made before the placement table below, which needs the box and caption pointers.
  const KeepDeliveringBox keep = MakeKeepDeliveringBox(this, services_.directory);
  keepBox_ = keep.box;
  keepCaption_ = keep.caption;
  // Translation comes before the trimming, measuring and naming that follow, so each of them works
  // on the current language's text.
  TranslateWindow(this);
  // The title text read here has already been translated.
  setAccessibleName(title_->text());
  // The labels end where their fields begin: a trailing blank would push
  // "Lock Code " off the common right edge.
  for (CTStaticGdiplus* label : {lockLabel_, confirmLabel_})
    label->setText(label->text().trimmed());

  // Named by their (translated) texts; a field by its label, a mark as required.
  const QString required = QStringLiteral("required");
  // Each entry gives the control, its object name, its accessible name and its rectangle in the
  // full (switch on) layout.
  const Placement places[] = {
      {title_, "antiTheftTitle", title_->text(), {22, 11, 144, 18}},
      {close_, "antiTheftClose", QStringLiteral("Close"), {388, 12, 16, 16}},
      {topLine_, "antiTheftTopSeparator", {}, {0, 39, 420, 1}},
      {loadTemplate_, "loadTemplateButton", loadTemplate_->text(), {160, 48, 108, 24}},
      {saveTemplate_, "saveTemplateButton", saveTemplate_->text(), {280, 48, 124, 24}},
      {lockMark_, "lockCodeMark", required, {80, 93, 7, 7}},
      {lockLabel_, "lockCodeLabel", lockLabel_->text(), {87, 91, 64, 18}},
      {lockCode_, "lockCodeEdit", lockLabel_->text(), {163, 88, 180, 24}},
      {confirmMark_, "confirmLockCodeMark", required, {30, 129, 7, 7}},
      {confirmLabel_, "confirmLockCodeLabel", confirmLabel_->text(), {38, 127, 113, 18}},
      {confirmLockCode_, "confirmLockCodeEdit", confirmLabel_->text(), {163, 124, 180, 24}},
      {explanation_, "lockCodeExplanation", explanation_->text(), {163, 154, 180, 56}},
      // 4 pixels wider to the left than the original box: the text is a pixel
      // wider in the face drawn here.
      {switchLabel_, "protectionLabel", switchLabel_->text(), {23, 224, 128, 18}},
      {switch_, "protectionSwitch", switchLabel_->text(), {163, 226, 28, 16}},
      // The label's box was 84 high, reaching into the next row; one line is 18.
      {acNameLabel_, "acNameLabel", acNameLabel_->text(), {94, 261, 57, 18}},
      {acNameMark_, "acNameMark", required, {86, 263, 7, 7}},
      {acName_, "acNameEdit", acNameLabel_->text(), {163, 258, 180, 24}},
      {primaryLabel_, "primaryDnsLabel", primaryLabel_->text(), {76, 297, 75, 18}},
      {primaryDns_, "primaryDnsEdit", primaryLabel_->text(), {163, 294, 180, 24}},
      {primaryNote_, "primaryDnsOptional", primaryNote_->text(), {349, 297, 53, 18}},
      {secondaryLabel_, "secondaryDnsLabel", secondaryLabel_->text(), {60, 333, 91, 18}},
      {secondaryDns_, "secondaryDnsEdit", secondaryLabel_->text(), {163, 330, 180, 24}},
      {secondaryNote_, "secondaryDnsOptional", secondaryNote_->text(), {349, 333, 53, 18}},
      {bottomLine_, "antiTheftBottomSeparator", {}, {0, 370, 420, 1}},
      {cancel_, "cancelButton", cancel_->text(), {252, 386, 71, 27}},
      {apply_, "applyButton", apply_->text(), {332, 386, 67, 27}},
      // In the free room left of Cancel; it moves with the buttons.
      {keepBox_,
       "keepDeliveringBox",
       TranslateText("Keep delivering to devices as they are plugged in"),
       {16, 387, 24, 24}},
      {keepCaption_, "keepDeliveringCaption", {}, {44, 381, 200, 34}},
  };
  // The rectangles are kept in full_ as well, because RunSwitchLayout restores every control from
  // them before it moves anything for the collapsed layout.
  PlaceControls(places);
  for (const Placement& place : places)
    full_[place.widget] = place.rect;

  setFixedWidth(kWidth);
  resize(kWidth, kFullHeight);
  SetBackgroundFill(true);
  SetBackgroundColor(QColor(255, 255, 255));
  SetCornerRadius(4);

  title_->SetTextFont(kFace, 17, 600);
  title_->SetTextColor(kInk);
  for (CTStaticGdiplus* label :
       {lockLabel_, confirmLabel_, switchLabel_, acNameLabel_, primaryLabel_, secondaryLabel_}) {
    label->SetTextFont(kFace, 17, 400);
    label->SetTextColor(kInk);
    label->SetTextAlignment(Qt::AlignRight);
  }
  for (CTStaticGdiplus* mark : {lockMark_, confirmMark_, acNameMark_}) {
    mark->SetTextFont(kFace, 13, 400);
    mark->SetTextColor(kBrandRed);
  }
  // A required mark stands just before its label's text, whatever the
  // language makes that text's width (in English within a few pixels of the
  // original places).
  for (auto [mark, label] :
       {std::pair{lockMark_, lockLabel_}, std::pair{confirmMark_, confirmLabel_},
        std::pair{acNameMark_, acNameLabel_}}) {
    // Right-aligned label: its text ends at the box's right edge, so the mark goes one gap left of
    // where the text starts. For the lock code box {87, 91, 64, 18} and a 60-pixel text: 87 + 64 -
    // 60 - 1 - 7 = 83.
    const int text = QFontMetrics(label->font()).horizontalAdvance(label->text());
    const QRect box = full_[label];
    // A reference into full_, so the measured mark position replaces the table's and survives each
    // restore in RunSwitchLayout; std::max keeps a long translation from pushing a mark past the
    // left edge.
    QRect& place = full_[mark];
    place.moveLeft(std::max(0, box.left() + box.width() - text - kMarkGap - place.width()));
    mark->setGeometry(place);
  }
  explanation_->SetTextFont(kFace, 13, 400);
  explanation_->SetTextColor(kHint);
  for (CTStaticGdiplus* note : {primaryNote_, secondaryNote_}) {
    note->SetTextFont(kFace, 13, 400);
    note->SetTextColor(kHint);
    note->SetTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }

  close_->SetPicture(SkinFile(services_.directory, "btn_child_close.png"));
  for (CTButtonPicture* button : {loadTemplate_, saveTemplate_}) {
    button->SetPicture(SkinFile(services_.directory, "btn_template.png"));
    button->SetCaptionFont(kFace, 17, 400);
    button->SetCaptionColors(kTemplateRed, kTemplateRedHot, kTemplateRedHot, kTemplateRed);
  }
  cancel_->SetPictures(SkinFile(services_.directory, "cancel_btn_normal.png"),
                       SkinFile(services_.directory, "cancel_btn_over.png"),
                       SkinFile(services_.directory, "cancel_btn_down.png"),
                       SkinFile(services_.directory, "cancel_btn_normal.png"));
  cancel_->SetCaptionFont(kFace, 17, 400);
  cancel_->SetCaptionColors(kInk, kBrandRed, kBrandRed, kInk);
  apply_->SetPictures(SkinFile(services_.directory, "apply_btn_normal.png"),
                      SkinFile(services_.directory, "apply_btn_over.png"),
                      SkinFile(services_.directory, "apply_btn_down.png"),
                      SkinFile(services_.directory, "apply_btn_disable.png"));
  apply_->SetCaptionFont(kFace, 17, 400);

  for (CTEditGdiplus* code : {lockCode_, confirmLockCode_, acName_})
    code->SetTypingLimit(kCodeLimit);
  for (CTEditGdiplus* dns : {primaryDns_, secondaryDns_}) {
    dns->SetTypingLimit(kDnsLimit);
    // The same placeholder text in both DNS fields, drawn in grey.
    dns->SetPlaceholder(Q(std::string(kDnsPlaceholder)), kPlaceholderGrey);
  }
  // Tab goes through the fields in page order.
  setTabOrder(lockCode_, confirmLockCode_);
  setTabOrder(confirmLockCode_, acName_);
  setTabOrder(acName_, primaryDns_);
  setTabOrder(primaryDns_, secondaryDns_);

  // Hidden when the switch is off; the confirmation belongs here too, so a switched-off page asks
  // only for the lock code.
  switchRows_ = {confirmMark_, confirmLabel_, confirmLockCode_, acNameLabel_,    acNameMark_,
                 acName_,      primaryLabel_, primaryDns_,      secondaryLabel_, secondaryDns_};

  connect(close_, &QAbstractButton::clicked, this, &CAntiTheftProtectionDlg::Cancel);
  connect(cancel_, &QAbstractButton::clicked, this, &CAntiTheftProtectionDlg::Cancel);
  connect(apply_, &QAbstractButton::clicked, this, &CAntiTheftProtectionDlg::Apply);
  connect(switch_, &QAbstractButton::clicked, this, &CAntiTheftProtectionDlg::ToggleSwitch);
  connect(loadTemplate_, &QAbstractButton::clicked, this, &CAntiTheftProtectionDlg::LoadTemplate);
  connect(saveTemplate_, &QAbstractButton::clicked, this, &CAntiTheftProtectionDlg::SaveAsTemplate);

  // First layout for whatever switchOn_ starts as; it also puts focus on the lock code.
  RunSwitchLayout();
}

std::filesystem::path CAntiTheftProtectionDlg::TemplateFile() const {
  return services_.FilePlaces().TemplateFile();
}

// Kept as a copy; Apply reads it only when the keep-delivering box is not ticked.
void CAntiTheftProtectionDlg::SetTargetList(const std::vector<std::string>& targets) {
  targets_ = targets;
}

void CAntiTheftProtectionDlg::Entered() {
  lockCode_->setFocus(Qt::OtherFocusReason);
}

// Texts of all five edits, hidden ones included; switchOn tells DecideAntiTheft which of them
// matter.
AntiTheftFields CAntiTheftProtectionDlg::Fields() const {
  AntiTheftFields fields;
  fields.lockCode = S(lockCode_->text());
  fields.confirmLockCode = S(confirmLockCode_->text());
  fields.acName = S(acName_->text());
  fields.primaryDns = S(primaryDns_->text());
  fields.secondaryDns = S(secondaryDns_->text());
  fields.switchOn = switchOn_;
  return fields;
}

// With the switch off the three strings stay empty, and the lock codes are never written, so no
// template holds one.
TemplateValues CAntiTheftProtectionDlg::TemplateFields() const {
  TemplateValues values;
  values.switchOn = switchOn_;
  if (switchOn_) {
    values.acName = S(acName_->text());
    values.primaryDns = S(primaryDns_->text());
    values.secondaryDns = S(secondaryDns_->text());
  }
  return values;
}

// Lock codes are cleared because a template never carries them. Only switchOn_ changes here; the
// page's layout follows it when RunSwitchLayout runs, which LoadTemplate does after an accepted
// load.
void CAntiTheftProtectionDlg::ApplyTemplate(const TemplateValues& values) {
  switchOn_ = values.switchOn;
  lockCode_->clear();
  confirmLockCode_->clear();
  acName_->SetRealText(Q(values.acName));
  primaryDns_->SetRealText(Q(values.primaryDns));
  secondaryDns_->SetRealText(Q(values.secondaryDns));
}

// Maps a field named in a decision to its edit so Apply can focus it.
CTEditGdiplus* CAntiTheftProtectionDlg::Edit(AntiTheftField field) const {
  switch (field) {
    case AntiTheftField::LockCode:
      return lockCode_;
    case AntiTheftField::ConfirmLockCode:
      return confirmLockCode_;
    case AntiTheftField::ACName:
      return acName_;
    case AntiTheftField::PrimaryDns:
      return primaryDns_;
    case AntiTheftField::SecondaryDns:
      return secondaryDns_;
  }
  // Reached only for a value that is none of the enumerators.
  return lockCode_;
}

// const_cast only because full_ is keyed by non-const pointers; a control that is not in the table
// gives an empty QRect.
QRect CAntiTheftProtectionDlg::FullGeometry(const QWidget* control) const {
  const auto found = full_.find(const_cast<QWidget*>(control));
  return found != full_.end() ? found->second : QRect();
}

void CAntiTheftProtectionDlg::Apply() {
  // Reached with no device ticked (an empty list), only staging has devices to go to.
  if (!keepBox_->isChecked() && targets_.empty()) {
    port_.Note(Translate("Note"), Translate("Please select the devices!"), false);
    return;
  }
  // A refusal may name the field to fix; the port is passed in so the decision can show its own
  // messages.
  const AntiTheftDecision decision = DecideAntiTheft(Fields(), port_);
  if (!decision.proceed) {
    if (decision.focus)
      Edit(*decision.focus)->setFocus(Qt::OtherFocusReason);
    return;
  }
  // Staging path: targets_ is not used, and the page stops here.
  if (keepBox_->isChecked()) {
    host_.StartStaging(PageId::AntiTheft,
                       AntiTheftStaging(decision.command, services_.FilePlaces(),
                                        services_.settings.keepDeviceCopies),
                       port_);
    return;
  }
  // Direct delivery to the ticked devices, with the services bound to this page's identity.
  StartAntiTheft(decision.command, targets_, port_,
                 PageDeliveryServices(services_, host_, PageId::AntiTheft));
}

void CAntiTheftProtectionDlg::Cancel() {
  host_.ShowPage(PageId::DeviceList);
}

// Every flip reruns the whole layout from full_, so flipping twice returns each control to its
// full place.
void CAntiTheftProtectionDlg::ToggleSwitch() {
  switchOn_ = !switchOn_;
  RunSwitchLayout();
}

void CAntiTheftProtectionDlg::LoadTemplate() {
  // The page is hidden while the modal dialog runs and shown again afterwards, whatever the
  // result.
  hide();
  CLoadTemplateDlg dialog(*this);
  const int result = RunModal(dialog);
  show();
  // An accepted load may have changed switchOn_, so the layout is rebuilt; otherwise focus just
  // returns to the lock code.
  if (result == QDialog::Accepted)
    RunSwitchLayout();
  else
    lockCode_->setFocus(Qt::OtherFocusReason);
}

// The template result is not checked: the page is shown again either way and focus returns to the
// lock code.
void CAntiTheftProtectionDlg::SaveAsTemplate() {
  hide();
  CSaveTemplateDlg dialog(*this);
  RunModal(dialog);
  show();
  lockCode_->setFocus(Qt::OtherFocusReason);
}

void CAntiTheftProtectionDlg::RunSwitchLayout() {
  switch_->SetPicture(
      SkinFile(services_.directory, switchOn_ ? "btn_switch_on.png" : "btn_switch_off.png"));
  switch_->setAccessibleDescription(switchOn_ ? QStringLiteral("on") : QStringLiteral("off"));
  for (QWidget* row : switchRows_)
    row->setVisible(switchOn_);
  // Restoring every control first is what lets the collapsed branch move from known full
  // positions; without it a second collapse would lift controls already lifted.
  for (const auto& [control, rect] : full_)
    control->setGeometry(rect);
  if (switchOn_) {
    resize(kWidth, kFullHeight);
  } else {
    // The explanation takes the hidden confirmation field's place, at (163, 124).
    explanation_->move(full_[confirmLockCode_].topLeft());
    for (QWidget* control : {static_cast<QWidget*>(switchLabel_), static_cast<QWidget*>(switch_)})
      control->move(full_[control].topLeft() - QPoint(0, kSwitchRise));
    // Puts a control's top at its full bottom minus the rise, so its distance depends on its
    // height as well as on the rise.
    auto riseTo = [this](QWidget* control, int rise) {
      const QRect full = full_[control];
      control->move(full.left(), full.top() + full.height() - rise);
    };
    riseTo(bottomLine_, kSeparatorRise);
    riseTo(cancel_, kButtonRise);
    riseTo(apply_, kButtonRise);
    // The keep box and caption follow the buttons by the same offset: Apply goes from top 386 to
    // 244, a rise of (0, -142), so the box goes from 387 to 245 and the caption from 381 to 239.
    const QPoint rise = apply_->pos() - full_[apply_].topLeft();
    for (QWidget* control : {static_cast<QWidget*>(keepBox_), static_cast<QWidget*>(keepCaption_)})
      control->move(full_[control].topLeft() + rise);
    resize(kWidth, kCollapsedHeight);
  }
  SetCornerRadius(CornerRadius());
  Centre();
  // Every layout, the constructor's included, ends with focus on the lock code.
  lockCode_->setFocus(Qt::OtherFocusReason);
}

void CAntiTheftProtectionDlg::Centre() {
  const QWidget* host = parentWidget();
  // A page without a parent keeps its position.
  if (host == nullptr)
    return;
  // Integer halves of the difference: a 420 by 300 page in an 800 by 600 host goes to (190, 150).
  move((host->width() - width()) / 2, (host->height() - height()) / 2);
}

}  // namespace brevant

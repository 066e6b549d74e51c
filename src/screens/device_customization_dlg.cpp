/*
 * Builds and runs the customization page. The constructor places every control from three tables,
 * skins them and wires buttons, file lines and menus to the page's actions. Each action changes
 * the CustomizationState through the customization workflow's functions and then calls LayOut,
 * which shows or hides the two file lines and moves the controls below a hidden line up by its
 * room. Logo choices may pass through the crop dialog, run while the page is hidden; Apply either
 * starts staging through the host or applies to the target list.
 */
#include "screens/device_customization_dlg.h"

#include <QFileDialog>

#include "controls/placement.h"
#include "controls/plain_text.h"
#include "controls/skin_font.h"
#include "controls/skin_image.h"
#include "controls/skin_look.h"
#include "controls/text_layout.h"
#include "i18n/language.h"
#include "i18n/qt/retitle.h"
#include "screens/avatar_crop_dlg.h"
#include "screens/delayed_tooltip.h"
#include "screens/delivery_pages.h"
#include "screens/modal_runner.h"
#include "screens/skin_colors.h"
#include "screens/skin_files.h"
#include "tailoring/picture_size.h"
#include "workflow/page_staging.h"

namespace brevant {

namespace {

const QColor kHint(181, 181, 190);
const QColor kCancelInk(146, 146, 157);

// Pack keys of the two hints: the pack writes a line break as \n.
const char kLogoHint[] = "Supported formats: JPG, PNG, JPEG |\\nMaximum size: 10KB";
const char kConfigurationHint[] = "Import pre-configured file for batch\\ndeployment";
const char kSelect[] = "          Select";

std::filesystem::path ToPath(const QString& file) {
  return std::filesystem::path(file.toStdString());
}

}  // namespace

// Entries are separated by ";;"; the first one, covering all four picture kinds, comes first in
// the dialog's list.
QString CDeviceCustomizationDlg::PictureFilter() {
  // Only the names are translated; the patterns are the file system's.
  return TranslateText(QStringLiteral("Image Files")) +
         QStringLiteral(" (*.png *.jpg *.jpeg *.bmp);;") +
         TranslateText(QStringLiteral("PNG Files")) + QStringLiteral(" (*.png);;") +
         TranslateText(QStringLiteral("JPEG Files")) + QStringLiteral(" (*.jpg *.jpeg);;") +
         TranslateText(QStringLiteral("BMP Files")) + QStringLiteral(" (*.bmp)");
}

QString CDeviceCustomizationDlg::ConfigurationFilter() {
  return TranslateText(QStringLiteral("Files")) + QStringLiteral(" (*.xml *.json);;") +
         TranslateText(QStringLiteral("XML Files")) + QStringLiteral(" (*.xml);;") +
         TranslateText(QStringLiteral("JSON Files")) + QStringLiteral(" (*.json)");
}

CDeviceCustomizationDlg::CDeviceCustomizationDlg(QWidget* parent, const ScreenServices& services,
                                                 PageHost& host)
    : CTDialog(parent, Kind::Page),
      services_(services),
      host_(host),
      editor_(this),
      port_(this),
      title_(new CTStaticGdiplus(QStringLiteral("Device Customization"), this)),
      close_(new CTButtonPicture(this)),
      topLine_(new CColorLine(kSeparator, this)),
      logoLabel_(new CTStaticGdiplus(QStringLiteral("Logo Customization"), this)),
      logoChoose_(new CTButtonPicture(QString::fromLatin1(kSelect), this)),
      logoLine_(new CTButtonPicture(this)),
      logoHint_(new CTStaticGdiplus(TranslateText(QString::fromLatin1(kLogoHint)), this)),
      configLabel_(new CTStaticGdiplus(QStringLiteral("Default Configuration Modify"), this)),
      configChoose_(new CTButtonPicture(QString::fromLatin1(kSelect), this)),
      configLine_(new CTButtonPicture(this)),
      configHint_(
          new CTStaticGdiplus(TranslateText(QString::fromLatin1(kConfigurationHint)), this)),
      bottomLine_(new CColorLine(kSeparator, this)),
      cancel_(new CTButtonPicture(QStringLiteral("Cancel"), this)),
      apply_(new CTButtonPicture(QStringLiteral("Apply"), this)),
      keepBox_(nullptr),
      keepCaption_(nullptr),
      logoMenu_(new QMenu(this)),
      configMenu_(new QMenu(this)) {
  setObjectName(QStringLiteral("customizationPage"));
  setAccessibleName(QStringLiteral("Device Customization"));
  // The port hands sheet edits to the page's own editor; the lambda captures this, so it is valid
  // as long as the page lives.
  port_.SetSheetEditor([this](const std::filesystem::path& sheet) { return editor_.Edit(sheet); });

  SetBackgroundFill(true);
  SetBackgroundColor(QColor(255, 255, 255));
  SetCornerRadius(4);
  // Made before the tables because its box and caption are rows of the last table.
  const KeepDeliveringBox keep = MakeKeepDeliveringBox(this, services_.directory);
  keepBox_ = keep.box;
  keepCaption_ = keep.caption;

  // Above both file lines, below the logo line, below the configuration
  // line: an empty file line gives its room to what is below it (LayOut).
  const Placement above[] = {
      {title_, "customizationTitle", {}, {16, 11, 145, 18}},
      {close_, "customizationClose", QStringLiteral("Close"), {388, 12, 16, 16}},
      {topLine_, "customizationTopSeparator", {}, {0, 40, 420, 1}},
      {logoLabel_, "logoLabel", {}, {62, 59, 116, 18}},
      {logoChoose_, "logoChoose", QStringLiteral("Select logo"), {191, 56, 99, 28}},
      {logoLine_, "logoLine", QStringLiteral("Logo file"), {191, 86, 209, 28}},
  };
  const Placement belowLogo[] = {
      {logoHint_, "logoHint", QStringLiteral("Logo hint"), {191, 120, 213, 28}},
      {configLabel_, "configurationLabel", {}, {16, 163, 172, 18}},
      {configChoose_,
       "configurationChoose",
       QStringLiteral("Select configuration"),
       {191, 160, 99, 28}},
      {configLine_, "configurationLine", QStringLiteral("Configuration file"), {191, 190, 209, 28}},
  };
  const Placement belowConfiguration[] = {
      {configHint_, "configurationHint", QStringLiteral("Configuration hint"), {191, 224, 217, 28}},
      {bottomLine_, "customizationBottomSeparator", {}, {0, 268, 420, 1}},
      {cancel_, "customizationCancel", QStringLiteral("Cancel"), {252, 284, 71, 27}},
      {apply_, "customizationApply", QStringLiteral("Apply"), {332, 284, 67, 27}},
      // In the free room left of Cancel.
      {keepBox_,
       "keepDeliveringBox",
       QStringLiteral("Keep delivering to devices as they are plugged in"),
       {16, 285, 24, 24}},
      {keepCaption_, "keepDeliveringCaption", {}, {44, 279, 200, 34}},
  };
  // Each row is kept with its designed rect and the index of its table (0, 1 or 2), which LayOut
  // uses to pick how far to move it up.
  int below = 0;
  for (std::span<const Placement> table :
       {std::span<const Placement>(above), std::span<const Placement>(belowLogo),
        std::span<const Placement>(belowConfiguration)}) {
    PlaceControls(table);
    for (const Placement& row : table)
      placed_.push_back({row.widget, row.rect, below});
    ++below;
  }

  const QString face = QString::fromLatin1(kSkinFontFace);
  title_->SetTextFont(face, 17, 600);
  title_->SetTextColor(kInk);
  // Right-aligned, so a shorter translation still ends beside its button.
  for (CTStaticGdiplus* label : {logoLabel_, configLabel_}) {
    label->SetTextFont(face, 17, 400);
    label->SetTextColor(kInk);
    label->SetTextAlignment(Qt::AlignRight);
  }
  for (CTStaticGdiplus* hint : {logoHint_, configHint_}) {
    hint->SetTextFont(face, 16, 400);
    hint->SetTextColor(kHint);
  }
  close_->SetPicture(SkinFile(services_.directory, "btn_child_close.png"));
  const struct {
    CTButtonPicture* button;
    const char* picture;
  } skinned[] = {
      {logoChoose_, "choose_btn_normal.png"},
      {configChoose_, "choose_btn_normal.png"},
      {logoLine_, "btn_pic_file.png"},
      {configLine_, "btn_ini_file.png"},
  };
  for (const auto& [button, picture] : skinned) {
    button->SetPicture(SkinFile(services_.directory, picture));
    button->SetCaptionFont(face, 17, 400);
    button->SetCaptionColors(kInk, kBrandRed, kBrandRed, kInk);
  }
  for (CTButtonPicture* line : {logoLine_, configLine_}) {
    line->SetCaptionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Needed for customContextMenuRequested, which opens the line's menu below.
    line->setContextMenuPolicy(Qt::CustomContextMenu);
    // The full path, at the pointer.
    DelayedToolTip::Install(line, kTipDelayMs, QPoint(0, 0));
  }
  cancel_->SetPictures(SkinFile(services_.directory, "cancel_btn_normal.png"),
                       SkinFile(services_.directory, "cancel_btn_over.png"),
                       SkinFile(services_.directory, "cancel_btn_down.png"));
  cancel_->SetCaptionFont(face, 17, 400);
  cancel_->SetCaptionColors(kCancelInk, kBrandRed, kBrandRed, kCancelInk);
  apply_->SetPictures(SkinFile(services_.directory, "apply_btn_normal.png"),
                      SkinFile(services_.directory, "apply_btn_over.png"),
                      SkinFile(services_.directory, "apply_btn_down.png"),
                      SkinFile(services_.directory, "apply_btn_disable.png"));
  apply_->SetCaptionFont(face, 17, 400);

  // Member-function pointers let both menus be built by one loop; each Edit and Delete action
  // calls the page's own method.
  const struct {
    QMenu* menu;
    const char* name;
    void (CDeviceCustomizationDlg::*edit)();
    void (CDeviceCustomizationDlg::*remove)();
    CTButtonPicture* line;
  } menus[] = {
      {logoMenu_, "logoMenu", &CDeviceCustomizationDlg::EditLogo,
       &CDeviceCustomizationDlg::RemoveLogo, logoLine_},
      {configMenu_, "configurationMenu", &CDeviceCustomizationDlg::EditConfigurationFile,
       &CDeviceCustomizationDlg::RemoveConfiguration, configLine_},
  };
  for (const auto& m : menus) {
    m.menu->setObjectName(QString::fromLatin1(m.name));
    ApplyMenuLook(m.menu);
    QAction* edit = m.menu->addAction(QStringLiteral("Edit"));
    QAction* remove = m.menu->addAction(QStringLiteral("Delete"));
    edit->setObjectName(QString::fromLatin1(m.name) + QStringLiteral("Edit"));
    remove->setObjectName(QString::fromLatin1(m.name) + QStringLiteral("Delete"));
    connect(edit, &QAction::triggered, this, m.edit);
    connect(remove, &QAction::triggered, this, m.remove);
    // Copied out of the table so the lambda captures the pointers themselves; the table ends with
    // the constructor.
    QMenu* menu = m.menu;
    CTButtonPicture* line = m.line;
    // The signal gives a position inside the line, so it is mapped to the screen before popping
    // the menu up there.
    connect(line, &QWidget::customContextMenuRequested, this,
            [menu, line](const QPoint& at) { menu->popup(line->mapToGlobal(at)); });
  }

  connect(logoChoose_, &QAbstractButton::clicked, this, &CDeviceCustomizationDlg::ChooseLogo);
  // A click on a file line does the same as its menu's Edit.
  connect(logoLine_, &QAbstractButton::clicked, this, &CDeviceCustomizationDlg::EditLogo);
  connect(configChoose_, &QAbstractButton::clicked, this,
          &CDeviceCustomizationDlg::ChooseConfiguration);
  connect(configLine_, &QAbstractButton::clicked, this,
          &CDeviceCustomizationDlg::EditConfigurationFile);
  connect(apply_, &QAbstractButton::clicked, this, &CDeviceCustomizationDlg::Apply);
  connect(cancel_, &QAbstractButton::clicked, this, &CDeviceCustomizationDlg::BackToDeviceList);
  connect(close_, &QAbstractButton::clicked, this, &CDeviceCustomizationDlg::BackToDeviceList);

  // Lays out the initial state before the page is first shown.
  LayOut();
}

void CDeviceCustomizationDlg::SetTargetList(const std::vector<std::string>& targets) {
  brevant::SetTargetList(state_, targets);
}

CustomizationServices CDeviceCustomizationDlg::Services() {
  CustomizationServices services;
  services.delivery = PageDeliveryServices(services_, host_, PageId::Customization);
  services.places = services_.FilePlaces();
  services.keepDeviceCopies = services_.settings.keepDeviceCopies;
  return services;
}

// Only one existing file can be chosen; cancelling or an empty selection gives an empty string,
// which every caller takes as nothing chosen.
QString CDeviceCustomizationDlg::ChooseFile(const QString& filter) {
  QFileDialog dialog(this, TranslateText(QStringLiteral("Open")), QString(), filter);
  dialog.setObjectName(QStringLiteral("openFileDialog"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (RunModal(dialog) != QDialog::Accepted)
    return {};
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.front();
}

// Remembers visibility so a page that was hidden is not shown again after the crop dialog closes.
std::optional<std::filesystem::path> CDeviceCustomizationDlg::RunCropper(
    const std::filesystem::path& source) {
  // The page steps aside while the crop dialog is open.
  const bool shown = isVisible();
  hide();
  const auto cropped =
      CAvatarCropDlg::Crop(this, PathText(source), services_.directory, services_.FilePlaces());
  if (shown)
    show();
  return cropped;
}

void CDeviceCustomizationDlg::ChooseLogo() {
  const QString file = ChooseFile(PictureFilter());
  if (file.isEmpty())
    return;
  std::filesystem::path logo = ToPath(file);
  // The original picture is kept as chosen before any cropping, so a later EditLogo crops from it
  // again rather than from the cropped output.
  state_.chosenLogoPath = logo;
  // A file that is no picture counts as 0 x 0 and goes as it is.
  const auto size = ReadPictureSize(logo);
  // Only a readable picture that LogoNeedsCropping calls too large goes through the cropper; an
  // unreadable file has no size and is set unchanged.
  if (size && LogoNeedsCropping(size->width, size->height)) {
    const auto cropped = RunCropper(logo);
    // Cancelling the crop removes the logo altogether, including one set before, and collapses its
    // line.
    if (!cropped) {
      brevant::DeleteLogo(state_);
      LayOut();
      return;
    }
    logo = *cropped;
  }
  brevant::SetLogo(state_, logo);
  LayOut();
}

void CDeviceCustomizationDlg::EditLogo() {
  // Crops the original picture again; reached from the logo line or its menu. Cancelling removes
  // the logo, as in ChooseLogo.
  const auto cropped = RunCropper(state_.chosenLogoPath);
  if (cropped)
    brevant::SetLogo(state_, *cropped);
  else
    brevant::DeleteLogo(state_);
  LayOut();
}

void CDeviceCustomizationDlg::RemoveLogo() {
  brevant::DeleteLogo(state_);
  LayOut();
}

void CDeviceCustomizationDlg::ChooseConfiguration() {
  const QString file = ChooseFile(ConfigurationFilter());
  if (file.isEmpty())
    return;
  // The configuration file is never cropped or checked here; its line appears once the state holds
  // it.
  brevant::SetConfiguration(state_, ToPath(file));
  LayOut();
}

void CDeviceCustomizationDlg::EditConfigurationFile() {
  // Hands the state, the port and freshly built services to the workflow; no LayOut follows.
  brevant::EditConfiguration(state_, port_, Services());
}

void CDeviceCustomizationDlg::RemoveConfiguration() {
  brevant::DeleteConfiguration(state_);
  LayOut();
}

void CDeviceCustomizationDlg::Apply() {
  // Cleared first, so a refused staging, a note or a failed apply leaves an empty outcome rather
  // than the previous one.
  lastApply_ = {};
  if (keepBox_->isChecked()) {
    // Staging starts only when the workflow gives options; the host's answer is kept as started,
    // and the target list is not needed on this path.
    if (const auto options = CustomizationStaging(state_, port_, Services()))
      lastApply_.started = host_.StartStaging(PageId::Customization, *options, port_);
    return;
  }
  // Reached with no device ticked (an empty list), only staging has devices to go to.
  if (state_.targetList.empty()) {
    port_.Note(Translate("Note"), Translate("Please select the devices!"), false);
    return;
  }
  // Every other path returns before here, so only a real apply to the targets fills the whole
  // outcome.
  lastApply_ = brevant::ApplyCustomization(state_, port_, Services());
}

void CDeviceCustomizationDlg::BackToDeviceList() {
  host_.ShowPage(PageId::DeviceList);
}

// Line texts and visibility come from the state; shift[n] is how far rows of table n move up.
// Example: logo empty, configuration set gives shift {0, 34, 34}, so the configuration rows and
// everything below rise 34 and the page is 290 high; both empty gives {0, 34, 68} and 256.
void CDeviceCustomizationDlg::LayOut() {
  const bool logo = !state_.logoLine.empty();
  const bool config = !state_.configLine.empty();
  const struct {
    CTButtonPicture* line;
    const std::string& text;
    const std::filesystem::path& path;
  } lines[] = {
      {logoLine_, state_.logoLine, state_.chosenLogoPath},
      {configLine_, state_.configLine, state_.chosenConfigPath},
  };
  for (const auto& l : lines) {
    const QString text = QString::fromStdString(l.text);
    // Elided to the line's width less 6 pixels, measured with the caption's own font, so the width
    // must already be placed.
    l.line->setText(ElideText(text, l.line->width() - 6, QFontMetricsF(l.line->CaptionFont())));
    // The tool tip holds the full path of the chosen file, not the shortened line text, and is
    // cleared with the line.
    l.line->setToolTip(text.isEmpty() ? QString() : PlainTip(PathText(l.path)));
    l.line->setVisible(!text.isEmpty());
  }
  const int shift[3] = {0, logo ? 0 : kLineStep, (logo ? 0 : kLineStep) + (config ? 0 : kLineStep)};
  for (const Placed& p : placed_)
    p.widget->move(p.rect.x(), p.rect.y() - shift[p.below]);
  // The height drops by the whole shift of the last table, that is 34 pixels per hidden line.
  resize(kWidth, kHeight - shift[2]);
  // Re-centred each time, because the height just changed; with no parent the position is left as
  // it is.
  if (QWidget* parent = parentWidget()) {
    move((parent->width() - width()) / 2, (parent->height() - height()) / 2);
  }
}

void CDeviceCustomizationDlg::Retitle() {
  // Runs only on the first show; later shows only lay out again.
  if (retitled_)
    return;
  retitled_ = true;
  TranslateWindow(this);
  TranslateMenu(logoMenu_);
  TranslateMenu(configMenu_);
  // The hints' pack keys hold their line breaks as \n.
  logoHint_->setText(TranslateText(QString::fromLatin1(kLogoHint)));
  configHint_->setText(TranslateText(QString::fromLatin1(kConfigurationHint)));
}

void CDeviceCustomizationDlg::showEvent(QShowEvent* event) {
  // Retitled before LayOut, so the first layout and centring already see the translated texts.
  Retitle();
  LayOut();
  CTDialog::showEvent(event);
}

}  // namespace brevant

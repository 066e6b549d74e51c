/*
 * Runs the adapter page. The constructor lays out and skins the controls, then fills the adapter
 * list from the services' adapter source. FillList and StartScan both rebuild records_ in the
 * combo's item order and apply the chosen adapter to the link. A failure met before the page is
 * visible waits in pendingMessage_ until showEvent. StartScan clears idle_, starts the
 * ScanProcedure and the tick timer; Tick polls the scan, and once it reports done it restores the
 * button and emits ScanSettled.
 */
#include "screens/select_adapter_dlg.h"

#include <QTimer>

#include "controls/combo_box.h"
#include "controls/picture.h"
#include "controls/picture_button.h"
#include "controls/placement.h"
#include "controls/skin_font.h"
#include "controls/skin_image.h"
#include "controls/skin_label.h"
#include "i18n/qt/retitle.h"
#include "link/link_control.h"
#include "screens/note_dlg.h"
#include "screens/skin_colors.h"
#include "screens/skin_files.h"
#include "workflow/delivery_start.h"

#ifndef BREVANT_VERSION
#define BREVANT_VERSION "0.0.0"
#endif

namespace brevant {

namespace {

const QString kFace = QString::fromLatin1(kSkinFontFace);

// Without both a link and a store the page gets default-constructed ScanActions.
ScanActions ActionsFor(const ScreenServices& services) {
  if (services.link == nullptr || services.store == nullptr)
    return {};
  return ScanActionsFor(*services.link, *services.store);
}

}  // namespace

CSelectAdapterDlg::CSelectAdapterDlg(QWidget* parent, const ScreenServices& services)
    : CTDialog(parent, Kind::Page),
      services_(services),
      logo_(new CTPicture(this)),
      title_(new CTStaticGdiplus(QStringLiteral("Select Network Adapter"), this)),
      list_(new CCustomComboBox(this)),
      scanButton_(new CTButtonPicture(QStringLiteral("Start Scan"), this)),
      animation_(new CTPicture(this)),
      footer_(new CTStaticGdiplus(this)),
      scan_(ActionsFor(services)) {
  setObjectName(QStringLiteral("adapterPage"));
  setAccessibleName(QStringLiteral("Select Network Adapter"));
  const Placement places[] = {
      {logo_, "adapterLogo", QStringLiteral("Brevant"), {53, 16, 220, 48}},
      {title_, "adapterTitle", {}, {73, 64, 178, 32}},
      {list_, "adapterList", QStringLiteral("Network adapter"), {53, 120, 218, 24}},
      {scanButton_, "startScanButton", QStringLiteral("Start Scan"), {53, 182, 218, 24}},
      {animation_, "scanAnimation", QStringLiteral("Scanning"), {221, 186, 16, 16}},
      // Named by its text, once it has it.
      {footer_, "adapterFooter", {}, {8, 254, 309, 18}},
  };
  PlaceControls(places);

  TranslateWindow(this);
  // FooterText translates only the notice and appends "  V" and the version, e.g. "…  V0.0.0" when
  // the build defines none; the accessible name then follows that text.
  footer_->setText(FooterText());
  footer_->setAccessibleName(footer_->text());

  setFixedSize(324, 288);
  SetBackgroundFill(true);
  SetBackgroundColor(ToQColor(services_.settings.childBkColor));
  SetCornerRadius(4);  // an 8 x 8 corner ellipse

  logo_->Load(SkinFile(services_.directory, "ostrel_logo.bmp"));
  title_->SetTextFont(kFace, 20, 500);
  title_->SetTextColor(QColor(128, 128, 128));
  title_->SetTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

  list_->SetFieldHeight(18);
  list_->SetItemHeight(20);
  list_->SetArrowPictures(SkinFile(services_.directory, "combox_down.png"));
  ComboColors colors = list_->Colors();
  colors.hotBorder = kBrandRed;
  list_->SetColors(colors);

  scanButton_->SetPictures(SkinFile(services_.directory, "scan_btn_normal.png"),
                           SkinFile(services_.directory, "scan_btn_over.png"),
                           SkinFile(services_.directory, "scan_btn_down.png"),
                           SkinFile(services_.directory, "scan_btn_disable.png"));
  scanButton_->SetCaptionFont(kFace, 17, 400);
  scanButton_->SetCaptionColor(ControlState::Normal, Qt::white);

  animation_->Load(SkinFile(services_.directory, "wait_search.gif"));
  // The spinner is drawn on white: a round white badge on the button.
  CTDialog::ApplyRoundedShape(animation_, 8);
  animation_->hide();

  footer_->SetTextFont(kFace, 13, 400);
  footer_->SetTextColor(QColor(180, 180, 180));
  footer_->SetTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

  connect(scanButton_, &QAbstractButton::clicked, this, &CSelectAdapterDlg::StartScan);
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, &CSelectAdapterDlg::Tick);

  FillList();
}

QString CSelectAdapterDlg::FooterText() {
  return TranslateText("Copyright © Ostrel. All rights reserved.") + QStringLiteral("  V") +
         QStringLiteral(BREVANT_VERSION);
}

// An index of -1 (empty list) or one past records_ yields an empty name rather than an
// out-of-range read.
QString CSelectAdapterDlg::SelectedAdapterName() const {
  const int index = list_->currentIndex();
  if (index < 0 || index >= static_cast<int>(records_.size()))
    return {};
  return QString::fromStdString(records_[static_cast<std::size_t>(index)].description);
}

void CSelectAdapterDlg::Apply(const AdapterRecord& record) {
  if (services_.link == nullptr)
    return;
  std::string message;
  // A failed selection that gives no message stays silent; otherwise the translated message is
  // kept and shown now only if the page is on screen.
  if (!services_.link->SelectAdapter(record, &message) && !message.empty()) {
    pendingMessage_ = TranslateText(message);
    if (isVisible())
      ShowPendingMessage();
  }
}

void CSelectAdapterDlg::ShowPendingMessage() {
  if (pendingMessage_.isEmpty())
    return;
  // The message is cleared before the note opens, so a later call finds nothing left to show.
  const QString message = pendingMessage_;
  pendingMessage_.clear();
  CNoteDlg::ShowNote(this, TranslateText("Note"), message);
}

void CSelectAdapterDlg::showEvent(QShowEvent* event) {
  CTDialog::showEvent(event);
  // After the window is on screen: a note opens over it.
  if (!pendingMessage_.isEmpty())
    QTimer::singleShot(0, this, &CSelectAdapterDlg::ShowPendingMessage);
}

void CSelectAdapterDlg::FillList() {
  records_.clear();
  if (services_.adapters != nullptr)
    records_ = OfferedAdapters(*services_.adapters);
  list_->clear();
  for (const AdapterRecord& record : records_)
    list_->AddItem(QString::fromStdString(AdapterListText(record)));
  if (records_.empty()) {
    list_->setCurrentIndex(-1);
    return;
  }
  // Matching is by list text, so the remembered adapter is found even if its position moved; the
  // first match wins.
  if (!remembered_.empty()) {
    for (std::size_t i = 0; i < records_.size(); ++i) {
      if (AdapterListText(records_[i]) == remembered_) {
        list_->setCurrentIndex(static_cast<int>(i));
        Apply(records_[i]);
        return;
      }
    }
  }
  // With no match (first fill, or the remembered adapter is gone) the first adapter becomes the
  // remembered one and is applied.
  remembered_ = AdapterListText(records_.front());
  list_->setCurrentIndex(0);
  Apply(records_.front());
}

void CSelectAdapterDlg::StartScan() {
  if (!idle_)
    return;
  const int selected = list_->currentIndex();
  // -1 means the list was empty: the operator is told to enable the NIC and the list is refilled
  // in case adapters have appeared since.
  if (selected < 0) {
    CNoteDlg::ShowNote(this, TranslateText("Note"),
                       TranslateText("Ensure the computer's NIC is enabled!"));
    FillList();
    return;
  }
  timer_.stop();
  idle_ = false;
  animation_->show();
  animation_->raise();
  animation_->Start();
  scanButton_->setEnabled(false);
  scanButton_->setText(TranslateText("Scanning for devices   "));

  // The choice as it is now: the list may have changed since it was filled.
  records_.clear();
  if (services_.adapters != nullptr)
    records_ = OfferedAdapters(*services_.adapters);
  // The old index is reused on the fresh list; if that list has shrunk below it, no adapter is
  // brought up, yet the scan still starts.
  if (selected < static_cast<int>(records_.size()) && services_.link != nullptr) {
    const AdapterRecord& record = records_[static_cast<std::size_t>(selected)];
    remembered_ = AdapterListText(record);
    // A scan on an adapter that cannot listen finds nothing; the list shows that.
    const AdapterBringUp up = BringUpAdapter(*services_.link, record);
    if (!up.selected && !up.message.empty())
      CNoteDlg::ShowNote(this, TranslateText("Note"), TranslateText(up.message));
  }
  scan_.Start();
  timer_.start();
}

void CSelectAdapterDlg::Tick() {
  // The timer keeps firing while scan_.Tick() reports not done; ticks that arrive after settling
  // change nothing.
  if (idle_ || !scan_.Tick())
    return;
  timer_.stop();
  idle_ = true;
  animation_->Stop();
  animation_->hide();
  scanButton_->setEnabled(true);
  scanButton_->setText(TranslateText("Start Scan"));
  emit ScanSettled();
}

}  // namespace brevant

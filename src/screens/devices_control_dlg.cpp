/*
 * The device-list page shows a grid of devices with a tick box, a number, a MAC address and a
 * status icon on each row, plus success and failure counters. The page runs in one of four modes
 * held by model_: idle, scanning, watching, or staging. Each mode is driven by its own timers.
 * FollowStore is the path they share: it re-reads the store's codes, asks the model which rows
 * changed, and repaints only their icons and the counters. Every tick handler first checks the
 * model's state, so a timeout that arrives after its mode has ended does nothing. A failed icon
 * under the pointer shows advice in a balloon, and a right-click opens an export and tick menu
 * while the page is idle.
 */
#include "screens/devices_control_dlg.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>

#include "controls/grid_ctrl.h"
#include "controls/picture.h"
#include "controls/picture_button.h"
#include "controls/placement.h"
#include "controls/plain_text.h"
#include "controls/skin_font.h"
#include "controls/skin_image.h"
#include "controls/skin_label.h"
#include "controls/skin_look.h"
#include "i18n/language.h"
#include "i18n/qt/retitle.h"
#include "link/link_control.h"
#include "screens/delayed_tooltip.h"
#include "screens/error_tip_wnd.h"
#include "screens/modal_runner.h"
#include "screens/note_dlg.h"
#include "screens/skin_colors.h"
#include "screens/skin_files.h"
#include "screens/window_operator_port.h"
#include "workflow/delivery_results.h"

namespace brevant {

namespace {

// Built once at static initialisation and shared by every caption and label font set below.
const QString kFace = QString::fromLatin1(kSkinFontFace);

// The blanks after "Scanning" leave room for the spinner.
const char kScanText[] = "Scan Devices";
// Goes through TranslateText in SetControlsEnabled, the same way kScanText does.
const char kScanningText[] = "Scanning   ";

// Returns a default ScanActions when the link or the store is missing, so the constructor never
// dereferences a null service.
ScanActions ActionsFor(const ScreenServices& services) {
  if (services.link == nullptr || services.store == nullptr)
    return {};
  return ScanActionsFor(*services.link, *services.store);
}

}  // namespace

// A staging run's notes: through the page that started it while it
// prepares (the operator is looking at it), through the device list once it
// runs.
class CDevicesControlDlg::StagingPort : public OperatorPort {
 public:
  // The page is held by reference, so the caller's port must outlive the run. The list is wrapped
  // in a WindowOperatorPort built from the widget.
  StagingPort(OperatorPort& page, QWidget* list) : page_(page), list_(list) {}
  // There is no way back: nothing sets running_ to false, and each run gets a fresh StagingPort.
  void Running() { running_ = true; }
  bool Note(const std::string& title, const std::string& text, bool withCancel) override {
    return Current().Note(title, text, withCancel);
  }
  SheetEdit EditSheet(const std::filesystem::path& sheet) override {
    return Current().EditSheet(sheet);
  }

 private:
  // Before Running (during Prepare) notes go to the page; after it they go to the list.
  OperatorPort& Current() { return running_ ? static_cast<OperatorPort&>(list_) : page_; }
  OperatorPort& page_;
  WindowOperatorPort list_;
  bool running_ = false;
};

// Every control is parented to this dialog, so Qt deletes them with it. The scan actions are
// chosen once here from the services passed in.
CDevicesControlDlg::CDevicesControlDlg(QWidget* parent, const ScreenServices& services,
                                       PageHost& host)
    : CTDialog(parent, Kind::Page),
      services_(services),
      host_(host),
      customization_(new CTButtonPicture(QStringLiteral("Device Customization"), this)),
      antiTheft_(new CTButtonPicture(QStringLiteral("Anti-Theft Protection"), this)),
      scanButton_(new CTButtonPicture(QString::fromLatin1(kScanText), this)),
      wait_(new CTPicture(this)),
      adapterLabel_(new CTStaticGdiplus(this)),
      change_(new CTButtonPicture(QStringLiteral("Change"), this)),
      successText_(new CTStaticGdiplus(QStringLiteral("Configuration successful: "), this)),
      successCount_(new CTStaticGdiplus(QStringLiteral("0"), this)),
      failureText_(new CTStaticGdiplus(QStringLiteral("devices, Failed:"), this)),
      failureCount_(new CTStaticGdiplus(QStringLiteral("0"), this)),
      devicesText_(new CTStaticGdiplus(QStringLiteral("devices"), this)),
      grid_(new CGridCtrl(this)),
      balloon_(new CErrorTipWnd(this)),
      resultsMenu_(new QMenu(this)),
      exportAction_(resultsMenu_->addAction(QStringLiteral("Export results\u2026"))),
      tickFailedAction_(resultsMenu_->addAction(QStringLiteral("Tick failed devices"))),
      numbers_(new CTStaticGdiplus(this)),
      stopStaging_(new CTButtonPicture(QStringLiteral("Stop staging"), this)),
      scan_(ActionsFor(services)) {
  setObjectName(QStringLiteral("deviceList"));
  setAccessibleName(QStringLiteral("Device list"));
  // Buttons along the top, the adapter and the counters under them, the grid.
  // The buttons are named by their English captions.
  const Placement places[] = {
      {customization_, "customizationButton", customization_->text(), {24, 24, 140, 24}},
      {antiTheft_, "antiTheftButton", antiTheft_->text(), {180, 24, 142, 24}},
      {scanButton_, "scanDevicesButton", scanButton_->text(), {700, 24, 96, 24}},
      {wait_, "scanAnimation", QStringLiteral("Scanning"), {773, 28, 16, 16}},
      {adapterLabel_, "adapterLabel", {}, {561, 56, 194, 18}},
      {change_, "changeButton", change_->text(), {749, 56, 48, 18}},
      // One line, each part as wide as its text (LayoutCounters).
      {successText_, "successText", {}, {}},
      {successCount_, "successCount", {}, {}},
      {failureText_, "failureText", {}, {}},
      {failureCount_, "failureCount", {}, {}},
      {devicesText_, "devicesText", {}, {}},
      // In the free band between the page buttons and "Scan Devices"; named by its text.
      {numbers_, "numbersLine", {}, {338, 24, 352, 24}},
      // While staging: in the counters' line, before the adapter's name.
      {stopStaging_, "stopStagingButton", stopStaging_->text(), {449, 53, 104, 24}},
      {grid_, "deviceGrid", QStringLiteral("Devices"), {24, 84, 773, 392}},
  };
  // The counter labels get empty rectangles here. LayoutCounters places them once their texts and
  // fonts are final.
  PlaceControls(places);

  // Translation comes before the trimming loop, so it is the translated captions that lose their
  // outer blanks.
  TranslateWindow(this);
  // The counter line's parts are spaced by the layout, not by their blanks.
  for (auto* label : {successText_, failureText_, devicesText_})
    label->setText(label->text().trimmed());

  // The size matches the grid's rectangle. The grid ends at x 24+773=797 and y 84+392=476, which
  // leaves a 20 px right margin and a 16 px bottom margin.
  setFixedSize(817, 492);
  SetBackgroundFill(true);
  SetBackgroundColor(ToQColor(services_.settings.childBkColor));

  for (auto* button : {customization_, antiTheft_, scanButton_, stopStaging_}) {
    button->SetPictures(SkinFile(services_.directory, "protection_btn_normal.png"),
                        SkinFile(services_.directory, "protection_btn_over.png"),
                        SkinFile(services_.directory, "protection_btn_down.png"),
                        SkinFile(services_.directory, "protection_btn_disable.png"));
    button->SetCaptionFont(kFace, 15, 400);
  }
  // Stays hidden until StartStaging shows it; EndStaging hides it again.
  stopStaging_->hide();
  change_->SetPicture(SkinFile(services_.directory, "change_btn_normal.png"));
  change_->SetCaptionFont(kFace, 13, 400);
  // One picture for every state: a paler caption says it is disabled.
  change_->SetCaptionColor(ControlState::Disabled, QColor(246, 190, 192));
  // The label spans x 561 to 755 and the button starts at 749, so the two overlap by 6 px.
  change_->raise();  // over the adapter label's last pixels

  wait_->Load(SkinFile(services_.directory, "wait_search.gif"));
  // The spinner is drawn on white: a round white badge on the button.
  CTDialog::ApplyRoundedShape(wait_, 8);
  // Shown and started only while SetControlsEnabled(false) is in effect.
  wait_->hide();

  adapterLabel_->SetTextFont(kFace, 15, 400);
  adapterLabel_->SetTextColor(kSoftInk);
  adapterLabel_->SetTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Needed because the label shows a shortened name; the tooltip carries the full one.
  DelayedToolTip::Install(adapterLabel_, 500);
  // Before any adapter is known, the label shows the "NIC:" prefix alone.
  SetAdapterName(QString());

  for (auto* label : {successText_, failureText_, devicesText_}) {
    label->SetTextFont(kFace, 15, 400);
    label->SetTextColor(kSoftInk);
    label->SetTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  numbers_->SetTextFont(kFace, 14, 400);
  numbers_->SetTextColor(kSoftInk);
  numbers_->SetTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Called with an empty model, so the line first reads zero listed and zero ticked.
  ShowNumbers();
  successCount_->SetTextFont(kFace, 15, 700);
  successCount_->SetTextColor(kSuccessGreen);
  failureCount_->SetTextFont(kFace, 15, 700);
  failureCount_->SetTextColor(kBrandRed);
  for (auto* label : {successCount_, failureCount_})
    label->SetTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Must follow the font setup: the widths come from the labels' font metrics.
  LayoutCounters();

  // The grid: four columns, the header row, the skin's check marks and status
  // icons at fixed indices (a missing picture leaves its index empty).
  const AppSettings& s = services_.settings;
  // Row 0 is the fixed header. Data rows 1..N map to model index row-1 everywhere in this class.
  grid_->SetColumnCount(4);
  grid_->SetFixedRowCount(1);
  const int widths[] = {63, 232, 341, 127};
  for (int col = 0; col < 4; ++col)
    grid_->SetColumnWidth(col, widths[col]);
  grid_->SetRowHeight(0, 38);
  grid_->SetDefaultRowHeight(s.gridRowHeight);
  grid_->SetDefaultCellFont(true, SkinFont(QString::fromStdString(s.gridTitleFont.face),
                                           s.gridTitleFont.height, s.gridTitleFont.weight));
  grid_->SetDefaultCellFont(false, SkinFont(QString::fromStdString(s.gridFont.face),
                                            s.gridFont.height, s.gridFont.weight));
  grid_->SetDefaultCellColors(true, ToQColor(s.gridTitleTextColor), ToQColor(s.gridTitleBkColor));
  grid_->SetDefaultCellColors(false, ToQColor(s.gridTextColor), ToQColor(s.childBkColor));
  grid_->SetGridBkColor(ToQColor(s.childBkColor));
  grid_->SetGridLineColor(ToQColor(s.lineColor));
  const char* pictures[] = {"unselect.bmp", "select.bmp", "part_select.bmp",
                            "success.bmp",  "error.bmp",  "operating.bmp"};
  // The six pictures take image indices 0 to 5 in the order listed.
  for (int i = 0; i < 6; ++i)
    images_.SetImage(i, SkinFile(services_.directory, pictures[i]));
  grid_->SetImageList(&images_);
  grid_->SetItemImage(0, kCheckColumn, kImageClear);
  grid_->SetItemText(0, kNumberColumn, TranslateText("No."));
  grid_->SetItemText(0, kMacColumn, TranslateText("MAC Address"));
  grid_->SetItemText(0, kStatusColumn, TranslateText("Status"));
  grid_->SetSortColumn(kMacColumn);
  grid_->SetSortAscending(true);
  // Mouse tracking lets MouseMove reach eventFilter with no button held, which is what the hover
  // balloon needs.
  grid_->viewport()->setMouseTracking(true);
  // The viewport supplies context-menu and move events; the grid itself is filtered for Leave and
  // Hide.
  grid_->viewport()->installEventFilter(this);
  grid_->installEventFilter(this);

  resultsMenu_->setObjectName(QStringLiteral("resultsMenu"));
  exportAction_->setObjectName(QStringLiteral("exportResultsAction"));
  tickFailedAction_->setObjectName(QStringLiteral("tickFailedAction"));
  ApplyMenuLook(resultsMenu_);
  TranslateMenu(resultsMenu_);
  // The lambda discards ExportResults' bool result.
  connect(exportAction_, &QAction::triggered, this, [this] { ExportResults(); });
  connect(tickFailedAction_, &QAction::triggered, this, &CDevicesControlDlg::TickFailedDevices);

  connect(grid_, &CGridCtrl::CellClicked, this, &CDevicesControlDlg::OnCellClicked);
  connect(customization_, &QAbstractButton::clicked, this,
          [this] { HandToPage(PageId::Customization); });
  connect(antiTheft_, &QAbstractButton::clicked, this, [this] { HandToPage(PageId::AntiTheft); });
  connect(scanButton_, &QAbstractButton::clicked, this, &CDevicesControlDlg::Rescan);
  connect(change_, &QAbstractButton::clicked, this, &CDevicesControlDlg::Change);
  connect(stopStaging_, &QAbstractButton::clicked, this, &CDevicesControlDlg::StopStaging);

  // stagingTimer_ gets no interval here; StartStaging sets one for each run.
  scanTimer_.setInterval(kScanTickMs);
  progressTimer_.setInterval(kProgressTickMs);
  countersTimer_.setInterval(kCountersTickMs);
  watchTimer_.setInterval(kWatchTickMs);
  connect(&scanTimer_, &QTimer::timeout, this, &CDevicesControlDlg::ScanTick);
  connect(&progressTimer_, &QTimer::timeout, this, &CDevicesControlDlg::ProgressTick);
  connect(&countersTimer_, &QTimer::timeout, this, &CDevicesControlDlg::CountersTick);
  connect(&watchTimer_, &QTimer::timeout, this, &CDevicesControlDlg::WatchTick);
  connect(&stagingTimer_, &QTimer::timeout, this, &CDevicesControlDlg::StagingTick);
}

CDevicesControlDlg::~CDevicesControlDlg() {
  // The grid outlives this object's members while the dialog hides it: it
  // must not paint from the image list that goes first.
  grid_->SetImageList(nullptr);
}

// Slot 0 is the customization page and slot 1 is anti-theft. Any other page id is ignored.
// HandToPage reads the same slots.
void CDevicesControlDlg::SetDeliveryPage(PageId page, DeliveryPage* delivery) {
  if (page == PageId::Customization)
    pages_[0] = delivery;
  else if (page == PageId::AntiTheft)
    pages_[1] = delivery;
}

// The cut applies at kAdapterNameChars characters or more. A name exactly that long is kept whole
// but still gets "..." appended.
QString CDevicesControlDlg::AdapterLabelText(const QString& name) {
  QString shown = name;
  if (shown.size() >= kAdapterNameChars)
    shown = shown.left(kAdapterNameChars) + QStringLiteral("...");
  return TranslateText("NIC:") + shown;
}

void CDevicesControlDlg::SetAdapterName(const QString& name) {
  adapterLabel_->setText(AdapterLabelText(name));
  // The tooltip always carries the full, uncut name.
  adapterLabel_->setToolTip(PlainTip(name));
}

// Parts are laid out left to right from x 24, each as wide as its text plus 2, with a 4 px gap.
// For texts 100 and 8 px wide: the first sits at 24 with width 102, the second at 130 with width
// 10, and the next starts at 144.
void CDevicesControlDlg::LayoutCounters() {
  // One line along the top of the grid; each part as wide as its text.
  int x = 24;
  for (auto* label : {successText_, successCount_, failureText_, failureCount_, devicesText_}) {
    const QFontMetrics metrics(label->font());
    const int width = metrics.horizontalAdvance(label->text()) + 2;
    label->setGeometry(x, 56, width, 18);
    x += width + 4;
  }
}

// Any result other than these three, including unknown values, shows no icon.
int CDevicesControlDlg::StatusImage(DeviceResult result) {
  switch (result) {
    case RESULT_SUCCESS:
      return kImageSuccess;
    case RESULT_FAILED:
      return kImageFailed;
    case RESULT_BUSY:
      return kImageBusy;
    default:
      return kImageNone;
  }
}

// Maps the model's state onto the dialog's own enum. Idle falls through to the final return.
CDevicesControlDlg::State CDevicesControlDlg::CurrentState() const {
  switch (model_.CurrentState()) {
    case DeviceListModel::State::Scanning:
      return State::Scanning;
    case DeviceListModel::State::Watching:
      return State::Watching;
    case DeviceListModel::State::Staging:
      return State::Staging;
    case DeviceListModel::State::Idle:
      break;
  }
  return State::Idle;
}

// Row 0 reports the header's tri-state. Rows outside 1..RowCount report 0. Any other row reports 1
// when ticked.
int CDevicesControlDlg::CheckState(int row) const {
  if (row == 0)
    return model_.HeaderState();
  if (row < 1 || row > static_cast<int>(model_.RowCount()))
    return 0;
  return model_.At(static_cast<std::size_t>(row - 1)).ticked ? 1 : 0;
}

// Grid rows minus the header row.
int CDevicesControlDlg::RowCount() const {
  return grid_->RowCount() - 1;
}

// Converts the model's 0-based index to a grid row (+1). Returns -1 for a MAC that is not listed.
int CDevicesControlDlg::RowOfMac(const std::string& mac) const {
  const auto index = model_.RowOf(mac);
  return index ? static_cast<int>(*index) + 1 : -1;
}

// Also fixes the staging tick, overriding the per-run interval StartStaging would compute.
void CDevicesControlDlg::SetTimerIntervalsForTesting(int ms) {
  for (QTimer* timer : {&scanTimer_, &progressTimer_, &countersTimer_, &watchTimer_})
    timer->setInterval(ms);
  stagingTickForTesting_ = ms;
  stagingTimer_.setInterval(ms);
}

// countersTimer_ counts as watch activity only while it serves the watch itself, not the follow-up
// that runs after one ends.
bool CDevicesControlDlg::WatchTimersActive() const {
  return progressTimer_.isActive() || watchTimer_.isActive() ||
         (countersTimer_.isActive() && !following_);
}

// A status-column sort asks the store to order by result; every other column sorts by MAC.
void CDevicesControlDlg::RefreshList(bool rebuild, bool ascending, int sortColumn) {
  std::vector<ap_info_stu> rows;
  int count = 0;
  int successes = 0;
  int failures = 0;
  const SortKey key = sortColumn == kStatusColumn ? SORT_BY_RESULT : SORT_BY_MAC;
  // A store that fails gives an empty list and zero counts.
  if (services_.store == nullptr ||
      !services_.store->QueryDevices(ascending, key, "", rows, count, successes, failures)) {
    rows.clear();
    successes = failures = 0;
  }
  // Without a rebuild, the fetched rows are dropped and only the counters change.
  if (rebuild) {
    Rebuild(rows);
    // The mark follows the rows: a refresh without a rebuild leaves both as they are.
    grid_->SetSortColumn(sortColumn);
    grid_->SetSortAscending(ascending);
  }
  ShowCounters(successes, failures);
}

// The balloon is hidden first because the row it points at may no longer exist. Updates stay off
// during the bulk insert so the grid repaints once at the end.
void CDevicesControlDlg::Rebuild(const std::vector<ap_info_stu>& rows) {
  HideBalloon();
  model_.Load(rows);
  grid_->setUpdatesEnabled(false);
  grid_->DeleteNonFixedRows();
  for (std::size_t i = 0; i < model_.RowCount(); ++i) {
    const DeviceListModel::Row& record = model_.At(i);
    const int row = grid_->InsertRow();
    grid_->SetItemImage(row, kCheckColumn, kImageClear);
    // The number column shows the grid row, so numbering starts at 1.
    grid_->SetItemText(row, kNumberColumn, QString::number(row));
    grid_->SetItemText(row, kMacColumn, QString::fromStdString(record.mac));
    grid_->SetItemImage(row, kStatusColumn, StatusImage(record.verdict));
  }
  // Each rebuilt row, and the header, are painted unticked.
  grid_->SetItemImage(0, kCheckColumn, kImageClear);
  grid_->setUpdatesEnabled(true);
  grid_->Refresh();
  ShowNumbers();
}

// Skips the work when nothing changed. A count growing from 9 to 10 widens its label, which is why
// a change triggers a relayout.
void CDevicesControlDlg::ShowCounters(int successes, int failures) {
  if (successes == successes_ && failures == failures_ && !successCount_->text().isEmpty())
    return;
  successes_ = successes;
  failures_ = failures;
  successCount_->setText(QString::number(successes));
  failureCount_->setText(QString::number(failures));
  LayoutCounters();
}

// The default text is replaced by the watching text, and both are replaced by the staging text.
// Writing only on change avoids needless repaints and accessible-name updates.
void CDevicesControlDlg::ShowNumbers() {
  QString text = TranslateText("%1 devices listed, %2 ticked")
                     .arg(model_.RowCount())
                     .arg(model_.TickedCount());
  if (model_.CurrentState() == DeviceListModel::State::Watching) {
    text = TranslateText("%1 devices listed, %2 of %3 decided")
               .arg(model_.RowCount())
               .arg(model_.DecidedTargets())
               .arg(model_.Targets().size());
  }
  if (const auto counts = StagingCounts()) {
    text = TranslateText(staging_->Stopping() ? "Stopping: %1 staged, %2 failed, %3 waiting"
                                              : "Staging: %1 staged, %2 failed, %3 waiting")
               .arg(counts->succeeded)
               .arg(counts->failed)
               .arg(counts->waiting);
  }
  if (numbers_->text() != text) {
    numbers_->setText(text);
    numbers_->setAccessibleName(text);
  }
}

// A header click either sorts, when the model turns it into a sort, or toggles every tick in the
// check column. Clicks on any other cell are ignored.
void CDevicesControlDlg::OnCellClicked(int row, int col) {
  // Scanning or watching: the list is locked (it still shows the balloon).
  if (model_.CurrentState() != DeviceListModel::State::Idle)
    return;
  if (row == 0) {
    if (const auto sort = model_.HeaderClicked(col)) {
      RefreshList(true, sort->ascending, sort->column);
    } else if (col == kCheckColumn) {
      model_.ToggleAll();
      PaintTicks();
    }
    return;
  }
  // Row 0 has returned above, so the row here is at least 1 and its index row-1 is valid.
  if (col == kCheckColumn && row <= static_cast<int>(model_.RowCount())) {
    model_.Toggle(static_cast<std::size_t>(row - 1));
    PaintTick(row);
    PaintHeader();
  }
}

// The caller guarantees row lies in 1..RowCount.
void CDevicesControlDlg::PaintTick(int row) {
  const bool ticked = model_.At(static_cast<std::size_t>(row - 1)).ticked;
  grid_->SetItemImage(row, kCheckColumn, ticked ? kImageSet : kImageClear);
}

void CDevicesControlDlg::PaintTicks() {
  for (std::size_t i = 0; i < model_.RowCount(); ++i) {
    grid_->SetItemImage(static_cast<int>(i) + 1, kCheckColumn,
                        model_.At(i).ticked ? kImageSet : kImageClear);
  }
  grid_->viewport()->update();
  PaintHeader();
}

// Shows all ticked, partly ticked, or none. The line of numbers is refreshed because the ticked
// count may have changed.
void CDevicesControlDlg::PaintHeader() {
  const auto header = model_.HeaderState();
  grid_->SetItemImage(0, kCheckColumn,
                      header == DeviceListModel::kAllTicked    ? kImageSet
                      : header == DeviceListModel::kSomeTicked ? kImagePartly
                                                               : kImageClear);
  grid_->RedrawCell(0, kCheckColumn);
  ShowNumbers();
}

// targets_ keeps this snapshot of the ticked MACs; StartWatching later uses it as the watch's
// targets.
void CDevicesControlDlg::HandToPage(PageId page) {
  targets_ = model_.TickedMacs();
  // With no device listed the page opens all the same: staging from it
  // delivers to devices as they are plugged in.
  if (targets_.empty() && model_.RowCount() > 0) {
    CNoteDlg::ShowNote(this, TranslateText("Note"), TranslateText("Please select the devices!"));
    return;
  }
  DeliveryPage* delivery = page == PageId::Customization ? pages_[0] : pages_[1];
  HideBalloon();
  // The target list is handed over before the page is shown, and Entered is called only after
  // ShowPage.
  if (delivery != nullptr)
    delivery->SetTargetList(targets_);
  host_.ShowPage(page);
  if (delivery != nullptr)
    delivery->Entered();
}

// Used by scanning, watching and staging alike. Disabling also swaps the scan caption and starts
// the spinner; enabling reverses both.
void CDevicesControlDlg::SetControlsEnabled(bool enabled) {
  customization_->setEnabled(enabled);
  antiTheft_->setEnabled(enabled);
  change_->setEnabled(enabled);
  scanButton_->setEnabled(enabled);
  scanButton_->setText(TranslateText(enabled ? kScanText : kScanningText));
  if (enabled) {
    wait_->Stop();
    wait_->hide();
  } else {
    wait_->show();
    wait_->raise();
    wait_->Start();
  }
}

// The model decides whether a scan may start; a refusal leaves everything as it was. A running
// post-watch follow-up stops because the rebuild that ends the scan replaces the rows.
void CDevicesControlDlg::Rescan() {
  if (!model_.StartScan())
    return;
  scanTimer_.stop();
  following_ = false;
  countersTimer_.stop();
  SetControlsEnabled(false);
  scan_.Start();
  scanTimer_.start();
}

// A true result from scan_.Tick ends the scan. The list is then rebuilt sorted by MAC, in the
// direction the model picks next.
void CDevicesControlDlg::ScanTick() {
  if (model_.CurrentState() != DeviceListModel::State::Scanning)
    return;
  if (!scan_.Tick())
    return;
  scanTimer_.stop();
  model_.EndScan();
  SetControlsEnabled(true);
  RefreshList(true, model_.NextAscending(), kMacColumn);
}

// Only allowed while idle. Clearing the ticks comes before the signal, so whoever handles
// ChangeRequested sees an unticked list.
void CDevicesControlDlg::Change() {
  if (model_.CurrentState() != DeviceListModel::State::Idle)
    return;
  HideBalloon();
  model_.ClearTicks();
  PaintTicks();
  emit ChangeRequested();
}

// Only the two delivery pages start a watch, and only with a store. The targets are the ones
// HandToPage recorded.
void CDevicesControlDlg::StartWatching(PageId page) {
  if ((page != PageId::Customization && page != PageId::AntiTheft) || services_.store == nullptr)
    return;
  if (!model_.StartWatch(targets_))
    return;
  scanTimer_.stop();
  following_ = false;
  // The targets start afresh; every other row keeps its own last verdict.
  for (const std::string& mac : targets_) {
    const int row = RowOfMac(mac);
    if (row > 0)
      grid_->SetItemImage(row, kStatusColumn, kImageNone);
  }
  PaintTicks();
  grid_->viewport()->update();
  SetControlsEnabled(false);
  ShowNumbers();
  progressTimer_.start();
  countersTimer_.start();
  watchTimer_.start();
}

// A failed query returns without touching anything, so rows and counters keep their last values.
// model_.Update reports the 0-based indices that changed; the grid row is index+1.
void CDevicesControlDlg::FollowStore() {
  std::vector<ap_info_stu> rows;
  int successes = 0;
  int failures = 0;
  if (services_.store == nullptr || !services_.store->QueryCodes(rows, successes, failures))
    return;
  for (const std::size_t index : model_.Update(rows)) {
    grid_->SetItemImage(static_cast<int>(index) + 1, kStatusColumn,
                        StatusImage(model_.At(index).verdict));
  }
  ShowCounters(successes, failures);
  ShowNumbers();
}

// Re-reads the store on every progress tick. The balloon is re-placed with the pointer's current
// grid position.
void CDevicesControlDlg::ProgressTick() {
  if (model_.CurrentState() != DeviceListModel::State::Watching)
    return;
  FollowStore();
  // A balloon shown over a row that changed follows it.
  if (balloon_->IsShown())
    PointerAt(grid_->mapFromGlobal(QCursor::pos()));
}

// Serves two roles. While following_ (after a watch or run), it follows the store until no row is
// busy and then stops itself. Otherwise it follows the store only while watching.
void CDevicesControlDlg::CountersTick() {
  if (following_) {
    FollowStore();
    if (model_.BusyRows() == 0) {
      following_ = false;
      countersTimer_.stop();
    }
    return;
  }
  if (model_.CurrentState() != DeviceListModel::State::Watching)
    return;
  FollowStore();
}

// Without a link the running-job count is 0.
void CDevicesControlDlg::WatchTick() {
  if (model_.CurrentState() != DeviceListModel::State::Watching)
    return;
  const int running = services_.link != nullptr ? services_.link->RunningJobs() : 0;
  // Decided on what the store holds now, not on the rows' last tick.
  FollowStore();
  // The elapsed seconds use integer division: a kWatchTickMs of 1500 passes 1, and anything under
  // 1000 passes 0.
  if (model_.AdvanceWatch(kWatchTickMs / 1000, running))
    EndWatch();
}

// All three watch timers stop before the model leaves the watch state.
void CDevicesControlDlg::EndWatch() {
  progressTimer_.stop();
  countersTimer_.stop();
  watchTimer_.stop();
  // The watch tick has just read the store: what it holds shows already.
  model_.EndWatch();
  // Cleared, so the next HandToPage must supply fresh targets.
  targets_.clear();
  SetControlsEnabled(true);
  ShowNumbers();
  // A device that reports after the watch still shows its result.
  if (model_.BusyRows() > 0) {
    following_ = true;
    countersTimer_.start();
  }
}

// Empty unless a run exists, which is what ShowNumbers uses to choose its staging text.
std::optional<StagingEvent> CDevicesControlDlg::StagingCounts() const {
  if (!staging_)
    return std::nullopt;
  return staging_->Summary();
}

// Returns false with no change unless the store and link exist and the list is idle.
bool CDevicesControlDlg::StartStaging(const StagingOptions& options, OperatorPort& port) {
  if (services_.store == nullptr || services_.link == nullptr ||
      model_.CurrentState() != DeviceListModel::State::Idle)
    return false;
  // Rows a watch left busy are followed by the staging's own rounds.
  following_ = false;
  countersTimer_.stop();
  DeliveryServices delivery;
  delivery.store = services_.store;
  delivery.link = services_.link;
  delivery.history = services_.history;
  delivery.who = services_.who;
  // Answers from before the run (a scan, a watch) may be from devices
  // unplugged since: the run sees only who answers its own broadcasts.
  services_.link->TakeSeen();
  // The port exists before the run, which is given a reference to it.
  stagingPort_ = std::make_unique<StagingPort>(port, this);
  staging_ = std::make_unique<StagingRun>(options, delivery, *stagingPort_,
                                          [this](const StagingEvent& e) { TakeStagingEvent(e); });
  // When Prepare fails, the run and its port are dropped, and the model never leaves idle.
  if (!staging_->Prepare()) {
    staging_.reset();
    stagingPort_.reset();
    return false;
  }
  stagingPort_->Running();
  model_.StartStaging();
  HideBalloon();
  PaintTicks();
  SetControlsEnabled(false);
  stopStaging_->setEnabled(true);
  stopStaging_->show();
  stopStaging_->raise();
  ShowNumbers();
  stagingTicks_ = 0;
  // The tick is a quarter of the broadcast period, capped at kStagingTickMs. For example, a 2 s
  // period gives 500 ms unless the cap is lower.
  const auto step = std::min<std::chrono::milliseconds>(options.period / 4,
                                                        std::chrono::milliseconds(kStagingTickMs));
  stagingTimer_.setInterval(stagingTickForTesting_ > 0 ? stagingTickForTesting_
                                                       : static_cast<int>(step.count()));
  stagingTimer_.start();
  // The first broadcast at once.
  StagingTick();
  return true;
}

// Every event, of any kind, makes the next tick re-read the store. Only Seen events for MACs not
// yet listed add a row.
void CDevicesControlDlg::TakeStagingEvent(const StagingEvent& event) {
  stagingEvents_ = true;
  if (event.kind != StagingEvent::Kind::Seen || model_.RowOf(event.mac))
    return;
  // A new device: a row at the end; the rows above keep their places.
  const std::size_t index = model_.Append(event.mac);
  const int row = grid_->InsertRow();
  // The new grid row is filled only when it lines up with the model's new index plus one.
  if (row != static_cast<int>(index) + 1)
    return;
  grid_->SetItemImage(row, kCheckColumn, kImageClear);
  grid_->SetItemText(row, kNumberColumn, QString::number(row));
  grid_->SetItemText(row, kMacColumn, QString::fromStdString(event.mac));
  grid_->SetItemImage(row, kStatusColumn, kImageNone);
  grid_->Refresh();
}

// Ticks are dropped while no run exists or while one is already inside Tick.
void CDevicesControlDlg::StagingTick() {
  // A note the run shows runs the event loop: no tick inside a tick.
  if (!staging_ || inStagingTick_)
    return;
  inStagingTick_ = true;
  const bool going = staging_->Tick(StagingRun::Clock::now());
  inStagingTick_ = false;
  // The rows follow the store when the run told something, and about once
  // a second for the transfers' progress.
  if (stagingEvents_ || ++stagingTicks_ % 10 == 0 || !going) {
    stagingEvents_ = false;
    FollowStore();
  }
  if (!going)
    EndStaging();
  else
    ShowNumbers();
}

// A second press, or one made after the run ends, does nothing. The run actually ends on the tick
// whose Tick returns false.
void CDevicesControlDlg::StopStaging() {
  if (!staging_ || staging_->Stopping())
    return;
  staging_->Stop();
  stopStaging_->setEnabled(false);
  ShowNumbers();
}

void CDevicesControlDlg::EndStaging() {
  stagingTimer_.stop();
  // The run goes first: it holds a reference to the port.
  staging_.reset();
  stagingPort_.reset();
  model_.EndStaging();
  stopStaging_->hide();
  SetControlsEnabled(true);
  ShowNumbers();
  // A device that reports after the run still shows its result.
  if (model_.BusyRows() > 0) {
    following_ = true;
    countersTimer_.start();
  }
}

// Expects grid coordinates. The balloon shows only over the icon of a failed status cell on a
// listed row; every other position hides it.
void CDevicesControlDlg::PointerAt(const QPoint& gridPoint) {
  const CellId cell = grid_->CellAt(gridPoint);
  if (!cell.IsValid() || cell.row < 1 || cell.col != kStatusColumn ||
      grid_->ItemImage(cell.row, cell.col) != kImageFailed) {
    HideBalloon();
    return;
  }
  const QRect icon = LayoutCell(grid_->CellRect(cell.row, cell.col), images_.ImageSize(),
                                grid_->ItemFormat(cell.row, cell.col), grid_->CellMargin())
                         .image;
  if (!icon.contains(gridPoint)) {
    HideBalloon();
    return;
  }
  if (cell.row > static_cast<int>(model_.RowCount())) {
    HideBalloon();
    return;
  }
  // The advice comes from the row's three stored codes. Empty advice hides the balloon instead of
  // showing an empty tip.
  const DeviceListModel::Row& row = model_.At(static_cast<std::size_t>(cell.row - 1));
  const std::string& mac = row.mac;
  if (!balloon_->IsShown() || mac != balloonMac_) {
    balloonMac_ = mac;
    const QString advice = QString::fromStdString(
        TranslateLines(CSqlManagement::AdviceFor(row.codes[0], row.codes[1], row.codes[2])));
    if (advice.isEmpty()) {
      HideBalloon();
      return;
    }
    balloon_->ShowTip(advice, grid_->mapToGlobal(QPoint(icon.left() + 12, icon.top())));
    return;
  }
  // Same row as the one shown: the text is kept and only the position follows the icon.
  balloon_->ShowTip(balloon_->Text(), grid_->mapToGlobal(QPoint(icon.left() + 12, icon.top())));
}

// In model order, which is the grid's row order.
std::vector<std::string> CDevicesControlDlg::RowMacs() const {
  std::vector<std::string> macs;
  macs.reserve(model_.RowCount());
  for (std::size_t i = 0; i < model_.RowCount(); ++i)
    macs.push_back(model_.At(i).mac);
  return macs;
}

// While scanning, watching or staging the menu does not open. Both actions need at least one row
// and a store.
void CDevicesControlDlg::OpenResultsMenu(const QPoint& globalPos) {
  // Ticks and results are the scan's or the watch's until it ends.
  if (model_.CurrentState() != DeviceListModel::State::Idle)
    return;
  const bool rows = RowCount() > 0 && services_.store != nullptr;
  exportAction_->setEnabled(rows);
  tickFailedAction_->setEnabled(rows);
  HideBalloon();
  resultsMenu_->popup(globalPos);
}

// The first call starts in the home folder. Later calls start where the last successful export
// went. The proposed name is stamped with the current date and time.
QString CDevicesControlDlg::AskExportFile() {
  if (exportFolder_.isEmpty())
    exportFolder_ = QDir::homePath();
  QFileDialog dialog(this, TranslateText("Export results"));
  dialog.setObjectName(QStringLiteral("exportResultsDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  dialog.setNameFilters({TranslateText("CSV files (*.csv)"), TranslateText("All files (*)")});
  // The dialog's own captions come from the pack like every other text.
  const std::pair<QFileDialog::DialogLabel, const char*> labels[] = {
      {QFileDialog::LookIn, "Look in:"},         {QFileDialog::FileName, "File name:"},
      {QFileDialog::FileType, "Files of type:"}, {QFileDialog::Accept, "Save"},
      {QFileDialog::Reject, "Cancel"},
  };
  for (const auto& [label, text] : labels)
    dialog.setLabelText(label, TranslateText(text));
  dialog.setDirectory(exportFolder_);
  dialog.selectFile(QStringLiteral("device-results-") +
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                    QStringLiteral(".csv"));
  // Cancelling returns an empty string, which ExportResults treats as "no export".
  if (RunModal(dialog) != QDialog::Accepted)
    return {};
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.front();
}

// Exports the listed rows' MACs in grid order. A failure shows the store's error text in a note
// and returns false.
bool CDevicesControlDlg::ExportResults() {
  if (model_.CurrentState() != DeviceListModel::State::Idle || services_.store == nullptr ||
      RowCount() <= 0)
    return false;
  HideBalloon();
  const QString file = AskExportFile();
  if (file.isEmpty())
    return false;
  std::string error;
  if (!ExportResultsCsv(*services_.store, RowMacs(), std::filesystem::path(file.toStdString()),
                        &error)) {
    CNoteDlg::ShowNote(this, TranslateText("Note"),
                       TranslateText("The results could not be exported:") + QStringLiteral("\n") +
                           QString::fromStdString(error));
    return false;
  }
  // Only a successful export moves the folder that the next dialog opens in.
  exportFolder_ = QFileInfo(file).absolutePath();
  return true;
}

// Reads the store first, so the failed rows are judged on current codes rather than the last
// tick's.
void CDevicesControlDlg::TickFailedDevices() {
  if (model_.CurrentState() != DeviceListModel::State::Idle || services_.store == nullptr)
    return;
  // The store as it is now, judged as the list and the export judge it.
  FollowStore();
  model_.TickFailed();
  PaintTicks();
}

// The remembered MAC is cleared as well, so the next hover rebuilds the advice text.
void CDevicesControlDlg::HideBalloon() {
  balloonMac_.clear();
  balloon_->HideTip();
}

// The context-menu event is consumed, so the grid never handles it. Every other event still
// reaches the base filter. Mouse positions are mapped from the viewport to grid coordinates, which
// is what PointerAt expects.
bool CDevicesControlDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_->viewport() && event->type() == QEvent::ContextMenu) {
    OpenResultsMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }
  if (watched == grid_->viewport() && event->type() == QEvent::MouseMove) {
    const auto* move = static_cast<QMouseEvent*>(event);
    PointerAt(grid_->viewport()->mapTo(grid_, move->position().toPoint()));
  } else if ((watched == grid_->viewport() || watched == grid_) &&
             (event->type() == QEvent::Leave || event->type() == QEvent::Hide)) {
    HideBalloon();
  }
  return CTDialog::eventFilter(watched, event);
}

// Stops a balloon from staying on screen after the page hides.
void CDevicesControlDlg::hideEvent(QHideEvent* event) {
  HideBalloon();
  CTDialog::hideEvent(event);
}

}  // namespace brevant

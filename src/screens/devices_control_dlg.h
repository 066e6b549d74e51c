#pragma once

#include <QTimer>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "controls/image_list.h"
#include "controls/skin_dialog.h"
#include "link/scan_procedure.h"
#include "records/status_store.h"
#include "screens/page_host.h"
#include "screens/screen_services.h"
#include "workflow/device_list_model.h"
#include "workflow/staging.h"

class QMenu;
class QAction;

namespace brevant {

class CErrorTipWnd;
class CGridCtrl;
class CTButtonPicture;
class CTPicture;
class CTStaticGdiplus;

// The device list (page 161): the store's devices in a grid with check boxes
// and status icons, the success and failure counters, the buttons that hand
// the ticked devices to the delivery pages, a rescan, and the advice balloon
// over failure icons, and a right-click menu on the grid that exports the
// rows' results or ticks the failed devices for a retry. A line beside the
// buttons counts the devices listed and ticked, and during a delivery how
// many targets are decided. While a delivery runs it polls the store: the
// rows every second, the counters every two, the end of the watch every three
// (DeviceListModel::AdvanceWatch: no job runs any more, and every target is
// decided or 15 seconds went by since the last job ended). Rows still busy
// when the watch ends are followed every two seconds until the store decides
// them, so the list always ends up showing what the store knows.
//
// While staging (started from a delivery page) the list owns the run and
// ticks it: each device seen for the first time gets a row at the end, the
// rows follow the store, the line counts staged, failed and waiting devices,
// and "Stop staging" ends it once the deliveries under way are over; the page
// stays locked until then.
//
// What is listed, ticked and watched lives in a DeviceListModel; the page
// paints it. The handlers of its buttons, clicks and timers are public, so a
// test can drive it step by step; the timers call the same functions.
class CDevicesControlDlg : public CTDialog {
  Q_OBJECT

 public:
  // Grid columns.
  enum Column { kCheckColumn = 0, kNumberColumn = 1, kMacColumn = 2, kStatusColumn = 3 };
  // The grid's pictures, by index; kImageNone has no picture (an idle device).
  enum Image {
    kImageClear = 0,
    kImageSet = 1,
    kImagePartly = 2,
    kImageSuccess = 3,
    kImageFailed = 4,
    kImageBusy = 5,
    kImageNone = 6,
  };
  enum class State { Idle, Scanning, Watching, Staging };

  static constexpr int kScanTickMs = 1000;
  static constexpr int kProgressTickMs = 1000;
  static constexpr int kCountersTickMs = 2000;
  static constexpr int kWatchTickMs = 3000;
  static constexpr int kAdapterNameChars = 24;
  // The most between two ticks of a staging run.
  static constexpr int kStagingTickMs = 100;

  CDevicesControlDlg(QWidget* parent, const ScreenServices& services, PageHost& host);
  ~CDevicesControlDlg() override;

  // The page that the two hand-over buttons fill (PageId::Customization, PageId::AntiTheft).
  void SetDeliveryPage(PageId page, DeliveryPage* delivery);

  // "NIC:" and the adapter's name; a name of 24 characters or more is cut to
  // 24 and "...". The tooltip holds the whole name.
  void SetAdapterName(const QString& name);
  static QString AdapterLabelText(const QString& name);

  // Reads the store (sorted by MAC or by result), shows the counters and,
  // with rebuild, fills the grid anew: every row clear, the status icons from
  // each device's codes.
  void RefreshList(bool rebuild, bool ascending, int sortColumn);
  // The direction the next click on a sortable header sorts in.
  bool Ascending() const { return model_.NextAscending(); }

  // A delivery page started a delivery to the target list (the page's id;
  // anything else is ignored): lock the page and watch those devices.
  void StartWatching(PageId page);

  // Staging with these choices (a delivery page's Apply): the run prepares,
  // its notes through port (the page's); then the page locks and the run is
  // ticked. False when it could not start (or something else runs).
  bool StartStaging(const StagingOptions& options, OperatorPort& port);

  // -- the handlers --
  void OnCellClicked(int row, int col);
  // "Device Customization" (PageId::Customization) or "Anti-Theft Protection"
  // (PageId::AntiTheft): the ticked devices to that page, or a note that none
  // is ticked; with no device listed at all, the page with no target (for staging).
  void HandToPage(PageId page);
  void Rescan();
  // "Change": back to the adapter page.
  void Change();
  void ScanTick();      // every second while a rescan runs
  void ProgressTick();  // every second while watching: each target's row
  void CountersTick();  // every two seconds while watching, or following busy rows
  void WatchTick();     // every three seconds while watching: the end?
  // Every kStagingTickMs (at most) while staging: one step of the run, new
  // devices' rows, the rows' results when something happened.
  void StagingTick();
  // "Stop staging": no new delivery; the ticks go on until those under way end.
  void StopStaging();
  // The pointer is at this point of the grid: the balloon over a failure
  // icon, hidden anywhere else.
  void PointerAt(const QPoint& gridPoint);
  // A right click on the grid: the results menu at that point of the screen.
  // Not offered while a scan or a delivery watch locks the page; its items
  // are disabled while the grid has no rows.
  void OpenResultsMenu(const QPoint& globalPos);
  // "Export results…": asks for a .csv file (a save dialog, run through
  // RunModal) and writes every row's results to it as brevant-cli --csv does,
  // in grid order. A file that cannot be written gives a note naming it and
  // the reason; the store and the grid are untouched either way. False when
  // nothing was written (cancelled, locked, no rows, or the failure).
  bool ExportResults();
  // "Tick failed devices": ticks exactly the rows whose device the store
  // judges failed, unticks the others.
  void TickFailedDevices();

  // -- what a test looks at --
  State CurrentState() const;
  const DeviceListModel& Model() const { return model_; }
  // Row 0 is the header: 0 none ticked, 1 all, 2 some. Data rows 0 or 1.
  int CheckState(int row) const;
  int TickedCount() const { return static_cast<int>(model_.TickedCount()); }
  int RowCount() const;  // data rows
  // The first row of the MAC; -1 when it has none.
  int RowOfMac(const std::string& mac) const;
  const std::vector<std::string>& TargetList() const { return targets_; }
  int SuccessCount() const { return successes_; }
  int FailureCount() const { return failures_; }
  bool ScanTimerActive() const { return scanTimer_.isActive(); }
  bool WatchTimersActive() const;
  const ScanProcedure& Scan() const { return scan_; }
  // Whether rows left busy by the last watch are still followed.
  bool Following() const { return following_; }
  static int StatusImage(DeviceResult result);
  // The running staging's counts (its summary as of now); nothing when none runs.
  std::optional<StagingEvent> StagingCounts() const;
  // For tests that drive the ticks themselves: every timer's interval.
  void SetTimerIntervalsForTesting(int ms);

 signals:
  // "Change" was pressed: the window refills and shows the adapter page.
  void ChangeRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Rebuild(const std::vector<ap_info_stu>& rows);
  void ShowCounters(int successes, int failures);
  void LayoutCounters();
  void ShowNumbers();
  // The check boxes as the model has them: one row, or all of them.
  void PaintTick(int row);
  void PaintTicks();
  void PaintHeader();
  void SetControlsEnabled(bool enabled);
  // Reads every row's codes once: the icons that changed, and the counters.
  void FollowStore();
  void EndWatch();
  void TakeStagingEvent(const StagingEvent& event);
  void EndStaging();
  void HideBalloon();
  // The MAC of every data row, in grid order.
  std::vector<std::string> RowMacs() const;
  // The file the operator picks for an export; empty when cancelled.
  QString AskExportFile();

  ScreenServices services_;
  PageHost& host_;
  std::array<DeliveryPage*, 2> pages_{};

  CTButtonPicture* customization_;
  CTButtonPicture* antiTheft_;
  CTButtonPicture* scanButton_;
  CTPicture* wait_;
  CTStaticGdiplus* adapterLabel_;
  CTButtonPicture* change_;
  CTStaticGdiplus* successText_;
  CTStaticGdiplus* successCount_;
  CTStaticGdiplus* failureText_;
  CTStaticGdiplus* failureCount_;
  CTStaticGdiplus* devicesText_;
  CGridCtrl* grid_;
  CImageList images_;
  CErrorTipWnd* balloon_;
  QMenu* resultsMenu_;
  QAction* exportAction_;
  QAction* tickFailedAction_;
  // Where the last export went: the next one starts there.
  QString exportFolder_;

  CTStaticGdiplus* numbers_;
  CTButtonPicture* stopStaging_;
  DeviceListModel model_;
  int successes_ = 0;
  int failures_ = 0;
  // The devices last handed to a delivery page.
  std::vector<std::string> targets_;
  bool following_ = false;

  ScanProcedure scan_;
  QTimer scanTimer_;
  QTimer progressTimer_;
  QTimer countersTimer_;
  QTimer watchTimer_;

  class StagingPort;
  std::unique_ptr<StagingPort> stagingPort_;
  std::unique_ptr<StagingRun> staging_;
  QTimer stagingTimer_;
  int stagingTickForTesting_ = 0;
  int stagingTicks_ = 0;
  bool stagingEvents_ = false;  // the run told something since the rows last followed the store
  bool inStagingTick_ = false;

  std::string balloonMac_;
};

}  // namespace brevant

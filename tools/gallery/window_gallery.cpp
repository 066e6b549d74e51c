// brevant-window-gallery: the main window as an operator sees it, in a real X
// window, with the simulator's devices on an in-memory segment: the adapter
// page, the scan, the device list, a delivery with one failure, the advice
// balloon, the results menu with its export, staging from the customization page (the box ticked,
// devices plugged in one by one, stopping) and the about box. Writes what the screen shows to PNG
// files. scripts/screenshot runs it under Xvfb, once per language.
//
//   brevant-window-gallery --data DIR --out DIR
//
// DIR of --data holds Skin/, Languages/, Icons/, Setting.ini and samples/.
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "controls/grid_ctrl.h"
#include "controls/skin_label.h"
#include "device_plan.h"
#include "gallery_common.h"
#include "link/adapters.h"
#include "link/delivery.h"
#include "link/link_core.h"
#include "link/memory_segment.h"
#include "records/status_store.h"
#include "screens/application_dlg.h"
#include "screens/delivery_pages.h"
#include "screens/device_customization_dlg.h"
#include "screens/devices_control_dlg.h"
#include "screens/error_tip_wnd.h"
#include "screens/modal_runner.h"
#include "screens/note_dlg.h"
#include "screens/select_adapter_dlg.h"
#include "support/segment_devices.h"
#include "workflow/customization.h"

namespace brevant {
namespace {

// main sets gOut before Run. gWritten holds every path Save produced, and main prints them one per
// line once Run returns.
QString gOut;
std::vector<std::string> gWritten;

// Two wired adapters, as a workstation lists them; the devices are behind the first.
class GalleryAdapters : public AdapterSource {
 public:
  // Both records use kind 1. Their names match what CaptureDevices lists, and the station at the
  // segment is attached under "enp3s0".
  std::vector<AdapterRecord> Entries() override {
    return {Record("enp3s0", "enp3s0 (Intel I211 Gigabit)", {0x00, 0x1B, 0x21, 0x3A, 0x4C, 0x5E}),
            Record("enp4s0", "enp4s0 (Realtek RTL8111)", {0x00, 0xE0, 0x4C, 0x68, 0x01, 0x2F})};
  }
  // Always succeeds, so the error text is never filled.
  bool CaptureDevices(std::vector<std::string>& names, std::string&) override {
    names = {"enp3s0", "enp4s0"};
    return true;
  }
  // Every adapter name gets the same 1500.
  std::optional<int> Mtu(const std::string&) override { return 1500; }

 private:
  static AdapterRecord Record(const char* name, const char* description, MacAddress mac) {
    AdapterRecord record;
    record.kind = 1;
    record.name = name;
    record.description = description;
    record.mac = mac;
    return record;
  }
};

// Every question answered "Ok".
class YesPort : public OperatorPort {
 public:
  // Every note is answered true. Any sheet path gets NoEditor.
  bool Note(const std::string&, const std::string&, bool) override { return true; }
  SheetEdit EditSheet(const std::filesystem::path&) override { return SheetEdit::NoEditor; }
};

// QTest::qWait keeps handling events while it waits, so pending layouts, timers and repaints are
// done before the next grab.
void Settle(int ms = 150) {
  QTest::qWait(ms);
}

// Puts the pointer at one fixed screen point and lets 80 ms of events pass, so each later step
// starts with the pointer in the same place.
void Park() {
  QCursor::setPos(1270, 890);
  Settle(80);
}

// The name is a bare file name joined onto gOut.
void Save(const QImage& image, const char* name) {
  const QString file = QDir(gOut).filePath(QString::fromLatin1(name));
  image.save(file);
  gWritten.push_back(file.toStdString());
}

// Grabbing window 0 takes from the whole screen at global coordinates. Menus, balloons and dialogs
// that sit over the main window therefore appear in the image.
QImage ScreenShot(const QRect& global) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, global.x(), global.y(), global.width(), global.height())
      .toImage();
}

// mapToGlobal(0,0) and size() cover the widget itself, so the window frame is left out.
QImage WindowShot(QWidget* window) {
  return ScreenShot(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
}

// Builds a private work folder named after the process id, runs the whole sequence of screens
// against it, and removes it again.
int Run(const std::filesystem::path& data) {
  std::error_code error;
  const std::filesystem::path work = std::filesystem::temp_directory_path() /
                                     ("brevant-window-gallery-" + std::to_string(::getpid()));
  // Clears anything left from an earlier run with the same process id. Failures go into error and
  // are ignored, as they are for the symlinks below.
  std::filesystem::remove_all(work, error);
  for (const char* folder : {"ModifyXml", "ModifyJson", "ModifyExcel", "ModifyPicture", "Log"})
    std::filesystem::create_directories(work / folder);
  // Only folders that exist under data are linked. Absolute targets keep the links valid whatever
  // the current directory is.
  for (const char* link : {"Skin", "Icons", "Languages", "ExcelTemplate", "IniTemplate"}) {
    if (std::filesystem::exists(data / link))
      std::filesystem::create_directory_symlink(std::filesystem::absolute(data / link), work / link,
                                                error);
  }

  // One in-memory segment is shared by the station, attached as "enp3s0", and by the simulated
  // devices, so their traffic never leaves the process.
  auto segment = MemorySegment::Create();
  auto adapters = std::make_shared<GalleryAdapters>();
  LocalStation station(work / "data.db", work, adapters, segment->Station("enp3s0"));
  CSqlManagement& store = station.Store();
  std::vector<devsim::DevicePlan> plans;
  const char* devices[] = {
      "mac=02:62:00:1A:2B:01,ssid2=Lobby-2G,ssid5=Lobby-5G",
      "mac=02:62:00:1A:2B:02,ssid2=Office-2G,ssid5=Office-5G",
      "mac=02:62:00:1A:2B:03",
      "mac=02:62:00:1A:2B:04,ssid2=Store-12,ssid5=Store-12-5G",
      "mac=02:62:00:1A:2B:05,report=fail",
      "mac=02:62:00:1A:2B:06",
      "mac=02:62:00:1A:2B:07,ssid2=Cafe\\, terrace",
      "mac=02:62:00:1A:2B:08",
  };
  // A plan that fails to parse is reported with the parser's reason and dropped, so fewer than
  // eight devices may appear.
  for (const char* text : devices) {
    std::string why;
    if (auto plan = devsim::ParseDevicePlan(text, &why))
      plans.push_back(*plan);
    else
      std::fprintf(stderr, "brevant-window-gallery: %s: %s\n", text, why.c_str());
  }
  // Held by unique_ptr so these devices can be released before staging, leaving only the bench
  // devices on the segment.
  auto far = std::make_unique<testing::SegmentDevices>(segment, std::move(plans));
  if (!far->Running())
    std::fprintf(stderr, "brevant-window-gallery: %s\n", far->OpenError().c_str());

  ScreenServices services;
  services.store = &store;
  services.link = &station.Link();
  services.adapters = adapters;
  services.directory = work;
  services.settings = ReadAppSettings(data / "Setting.ini");
  CApplicationDlg window(services);
  window.move(100, 60);
  window.show();
  (void)QTest::qWaitForWindowExposed(&window);
  Park();
  Settle(300);
  Save(WindowShot(&window), "window_adapter_page.png");

  // The scan, caught while it runs, then settled.
  CSelectAdapterDlg& adapterPage = *Control<CSelectAdapterDlg>(&window, "adapterPage");
  // An hour-long interval keeps the page's own timer from advancing the scan. The scan is moved on
  // by the explicit Tick calls below, at most four of them, once eight devices are known or 10 s
  // have passed.
  adapterPage.SetTickIntervalForTesting(3600 * 1000);
  adapterPage.StartScan();
  Settle(400);
  Save(WindowShot(&window), "window_adapter_page_scanning.png");
  (void)QTest::qWaitFor([&] { return station.Manager().DeviceCount() >= 8; }, 10000);
  for (int tick = 0; tick < 4 && !adapterPage.Idle(); ++tick)
    adapterPage.Tick();
  CDevicesControlDlg& list = *Control<CDevicesControlDlg>(&window, "deviceList");
  CGridCtrl* grid = Control<CGridCtrl>(&list, "deviceGrid");
  Settle(300);
  Save(WindowShot(&window), "window_device_list.png");

  // Every device ticked, the sample configuration delivered to them all.
  list.OnCellClicked(0, CDevicesControlDlg::kCheckColumn);
  list.OnCellClicked(3, CDevicesControlDlg::kCheckColumn);
  Settle(200);
  Save(WindowShot(&window), "window_device_list_ticked.png");
  list.OnCellClicked(3, CDevicesControlDlg::kCheckColumn);
  list.HandToPage(PageId::Customization);
  // The customization state is filled directly from the list's targets and the sample file.
  // YesPort approves every question ApplyCustomization asks.
  CustomizationState state;
  SetTargetList(state, list.TargetList());
  SetConfiguration(state, data / "samples" / "gateway.xml");
  CustomizationServices customization;
  customization.delivery = PageDeliveryServices(services, window, PageId::Customization);
  customization.places = Places::Bundle(work);
  YesPort yes;
  ApplyCustomization(state, yes, customization);
  // Taken 600 ms in, while delivery is still running. The wait below allows up to 30 s to reach
  // Idle.
  Settle(600);
  Save(WindowShot(&window), "window_delivery_watching.png");
  (void)QTest::qWaitFor([&] { return list.CurrentState() == CDevicesControlDlg::State::Idle; },
                        30000);
  Settle(300);
  Save(WindowShot(&window), "window_delivery_results.png");

  // The advice over the failure icon.
  for (int row = 1; row <= list.RowCount(); ++row) {
    if (grid->ItemImage(row, CDevicesControlDlg::kStatusColumn) != CDevicesControlDlg::kImageFailed)
      continue;
    const QRect cell = grid->CellRect(row, CDevicesControlDlg::kStatusColumn);
    QCursor::setPos(grid->mapToGlobal(QPoint(cell.left() + 15, cell.center().y())));
    auto* balloon = Control<CErrorTipWnd>(&list, "errorTip");
    (void)QTest::qWaitFor([&] { return balloon->IsShown(); }, 3000);
    Settle(300);
    Save(WindowShot(&window), "window_balloon.png");
    QRect around =
        balloon->geometry().united(QRect(grid->mapToGlobal(cell.topLeft()), cell.size()));
    // The close-up is the union of the balloon and the cell, widened by 40 px each side and 16 px
    // above and below. A 200x60 union becomes 280x92.
    Save(ScreenShot(around.adjusted(-40, -16, 40, 16)), "window_balloon_close.png");
    break;
  }
  Park();

  // The results menu on the grid, the export's save dialog, and the note of
  // an export that cannot be written.
  {
    // Row 2's MAC cell gives a point inside the grid for the menu. The export action is
    // highlighted without being triggered.
    const QRect cell = grid->CellRect(2, CDevicesControlDlg::kMacColumn);
    const QPoint at = grid->mapToGlobal(cell.center());
    QCursor::setPos(at);
    list.OpenResultsMenu(at);
    auto* menu = Control<QMenu>(&list, "resultsMenu");
    menu->setActiveAction(Control<QAction>(&list, "exportResultsAction"));
    Settle(300);
    Save(WindowShot(&window), "window_results_menu.png");
    menu->hide();
    Park();
    // Both handlers are queued before ExportResults is called: the first for the save dialog, the
    // second for the note that follows it. The file name under /proc is one the export cannot
    // write, which brings up that note.
    ModalAnswerer modal;
    modal.Queue([](QDialog& dialog) {
      if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(QStringLiteral("/proc/results.csv"));
      Settle(800);
      Save(ScreenShot(dialog.frameGeometry()), "window_export_dialog.png");
      dialog.accept();
    });
    // The note comes next.
    modal.Queue([&window](QDialog& note) {
      Settle(500);
      Save(WindowShot(&window), "window_export_failed.png");
      note.done(CNoteDlg::kOk);
    });
    list.ExportResults();
  }
  Park();

  // Staging: the first devices are unplugged, the customization page's box
  // ticked, then new devices plugged in one by one: three staged, one
  // failed, one still waiting for its report.
  far.reset();
  std::vector<devsim::DevicePlan> bench;
  // Devices appear 400 ms apart, from 300 to 1900 ms. The fourth reports failure, and the fifth's
  // 120000 ms result delay keeps it waiting through the shots, which gives the 3/1/1 counts
  // awaited below.
  for (const char* text :
       {"mac=02:62:00:1A:2C:01,appear=300", "mac=02:62:00:1A:2C:02,appear=700",
        "mac=02:62:00:1A:2C:03,appear=1100", "mac=02:62:00:1A:2C:04,appear=1500,report=fail",
        "mac=02:62:00:1A:2C:05,appear=1900,result-delay=120000"}) {
    std::string why;
    if (auto plan = devsim::ParseDevicePlan(text, &why))
      bench.push_back(*plan);
    else
      std::fprintf(stderr, "brevant-window-gallery: %s: %s\n", text, why.c_str());
  }
  list.OnCellClicked(1, CDevicesControlDlg::kCheckColumn);
  list.HandToPage(PageId::Customization);
  auto* page = window.findChild<CDeviceCustomizationDlg*>();
  {
    // The answerer covers only ChooseConfiguration. Its file dialog is given the sample
    // configuration's full path.
    ModalAnswerer files;
    files.Queue([&data](QDialog& dialog) {
      if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(QString::fromStdString((data / "samples" / "gateway.xml").string()));
      dialog.accept();
    });
    page->ChooseConfiguration();
  }
  Control<CTButtonPicture>(page, "keepDeliveringBox")->click();
  Park();
  Settle(300);
  Save(WindowShot(&window), "window_customization_keep_delivering.png");
  // Created only after the keep-delivering shot, so its devices appear once the page is ready.
  testing::SegmentDevices plugged(segment, std::move(bench), {}, "dev1");
  {
    // The NoteAnswerer stays in scope for the whole Apply call, so the confirmation Apply raises
    // is answered.
    NoteAnswerer confirm;
    page->Apply();
  }
  (void)QTest::qWaitFor(
      [&] {
        const auto counts = list.StagingCounts();
        return counts && counts->succeeded == 3 && counts->failed == 1 && counts->waiting == 1;
      },
      20000);
  Settle(1200);
  Save(WindowShot(&window), "window_staging.png");
  // The new devices' rows, at the end of the list.
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
  Settle(300);
  Save(WindowShot(&window), "window_staging_new_rows.png");
  grid->verticalScrollBar()->setValue(0);
  list.StopStaging();
  Settle(300);
  Save(WindowShot(&window), "window_staging_stopping.png");
  (void)QTest::qWaitFor([&] { return list.CurrentState() == CDevicesControlDlg::State::Idle; },
                        30000);
  Park();

  // The about box and the exit confirmation, over the window.
  for (const auto& [name, open] : std::vector<std::pair<const char*, std::function<void()>>>{
           {"window_about.png", [&] { window.ShowAbout(); }},
           {"window_confirm_exit.png", [&] { window.AskToClose(); }}}) {
    ModalAnswerer modal;
    // A structured binding cannot be captured directly before C++20, hence the init-capture name =
    // name.
    modal.Queue([&window, name = name](QDialog& note) {
      Settle(500);
      Save(WindowShot(&window), name);
      note.done(CNoteDlg::kCancel);
    });
    open();
  }
  Park();

  // remove_all deletes the symlinks themselves and does not follow them, so the data folder's
  // Skin, Icons and other linked folders are left alone.
  std::filesystem::remove_all(work, error);
  return 0;
}

}  // namespace
}  // namespace brevant

// Exits with 2 when either folder flag is missing. Otherwise it sets gOut, runs with an absolute
// data path, and prints every saved file.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const auto folders = brevant::StartGallery(app, argc, argv, "brevant-window-gallery");
  if (!folders)
    return 2;
  brevant::gOut = folders->out;
  const std::filesystem::path dataDir = std::filesystem::absolute(folders->data.toStdString());
  const int status = brevant::Run(dataDir);
  for (const auto& file : brevant::gWritten)
    std::printf("%s\n", file.c_str());
  return status;
}

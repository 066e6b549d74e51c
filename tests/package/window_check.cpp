// brevant-window-check: the installed window's scan and delivery, run by
// scripts/package --test as an operator of the group on the test bed's tool
// end. It builds the main window as brevant's main does (the installed
// folder's language pack, settings and skin, a private store, the installed
// link engine started through RemoteLink) on the offscreen platform, and
// drives it as the operator would: "Start Scan" on the adapter page, ticks in
// the device list, the anti-theft page's entries and Apply, the confirmation
// answered. It then reads the devices' statuses in the store. brevant itself
// takes no arguments and has no automation mode, hence this program; it is
// built with the tests and never installed.
//
//   brevant-window-check --app /usr/lib/brevant --adapter IF --devices N
//                        --lock-code CODE --tick MAC [--tick MAC ...]
//
// One line per step on standard output; exit 0 when every check held, 1 when
// one failed (the line says which), 2 on a usage error.
#include <linux/capability.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/exe_dir.h"
#include "app/places.h"
#include "app/startup.h"
#include "controls/combo_box.h"
#include "controls/grid_ctrl.h"
#include "controls/skin_look.h"
#include "engine/remote_link.h"
#include "link/adapters.h"
#include "records/status_store.h"
#include "screens/anti_theft_dlg.h"
#include "screens/application_dlg.h"
#include "screens/devices_control_dlg.h"
#include "screens/note_dlg.h"
#include "screens/select_adapter_dlg.h"

namespace {

using namespace brevant;

// A control of the window by its object name, as every control is reached.
template <class T>
T* Control(const QObject* parent, const char* name) {
  return parent->findChild<T*>(QString::fromLatin1(name));
}

struct Options {
  std::filesystem::path app;
  std::string adapter;
  int devices = 0;
  std::string lockCode;
  std::vector<std::string> ticks;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc)
      return std::nullopt;
    const std::string value = argv[++i];
    if (name == "--app")
      options.app = value;
    else if (name == "--adapter")
      options.adapter = value;
    else if (name == "--devices")
      options.devices = std::atoi(value.c_str());
    else if (name == "--lock-code")
      options.lockCode = value;
    else if (name == "--tick")
      options.ticks.push_back(value);
    else
      return std::nullopt;
  }
  if (options.app.empty() || options.adapter.empty() || options.devices <= 0 ||
      options.lockCode.empty() || options.ticks.empty())
    return std::nullopt;
  return options;
}

void Say(const std::string& line) {
  std::printf("window-check: %s\n", line.c_str());
  std::fflush(stdout);
}

// The effective capabilities of a process, from its status file; nothing
// when it cannot be read.
std::optional<unsigned long long> EffectiveCapabilities(const std::string& process) {
  std::ifstream status("/proc/" + process + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) == 0)
      return std::strtoull(line.c_str() + 7, nullptr, 16);
  }
  return std::nullopt;
}

std::string Hex(unsigned long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%016llx", value);
  return text;
}

// The window and what it works with, in the order brevant's main makes them;
// destroyed the other way round.
class WindowCheck {
 public:
  WindowCheck(Options options, AppSettings settings)
      : options_(std::move(options)), settings_(std::move(settings)) {}

  // Every step; false at the first check that fails.
  bool Run() {
    return ProcessHoldsNothing() && StartEngine() && OpenWindow() && Scan() && Tick() &&
           ApplyAntiTheft() && Statuses();
  }

  ~WindowCheck() {
    if (link_) {
      // No job may outlive the window that watches it.
      link_->StopJobs();
      link_->WaitForJobs(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    }
    window_.reset();
    link_.reset();
    store_.reset();
  }

 private:
  bool Fail(const std::string& why) {
    Say("FAILED: " + why);
    return false;
  }

  bool ProcessHoldsNothing() {
    const auto caps = EffectiveCapabilities("self");
    if (!caps)
      return Fail("cannot read /proc/self/status");
    if (*caps != 0)
      return Fail("the window's process holds capabilities (CapEff " + Hex(*caps) +
                  "); run it as an operator without any");
    Say("window process " + std::to_string(::getpid()) + ", uid " + std::to_string(::getuid()) +
        ": CapEff " + Hex(*caps) + " (no capability)");
    return true;
  }

  bool StartEngine() {
    const std::filesystem::path& app = options_.app;
    std::string why;
    const auto scratch =
        ScratchDirectoryFor(app, ::access(app.c_str(), W_OK | X_OK) == 0,
                            std::getenv("XDG_RUNTIME_DIR"), ::geteuid(), "/tmp", &why);
    if (!scratch)
      return Fail("no private folder for data.db: " + why);
    store_ = std::make_unique<CSqlManagement>(*scratch / "data.db");
    if (!store_->IsOpen())
      return Fail("the store " + store_->DatabaseFile().string() + " did not open");
    link_ = engine::RemoteLink::Launch(app / "brevant-link", *store_);
    const std::string notice = engine::StartNotice(*link_);
    if (!notice.empty())
      return Fail("the window would say: " + notice);
    const pid_t engine = link_->EngineProcess();
    const auto caps = EffectiveCapabilities(std::to_string(engine));
    if (!caps)
      return Fail("cannot read the engine's /proc/" + std::to_string(engine) + "/status");
    const unsigned long long raw = 1ULL << CAP_NET_RAW;
    if (*caps != raw)
      return Fail("the engine (pid " + std::to_string(engine) + ") has CapEff " + Hex(*caps) +
                  ", not cap_net_raw alone (" + Hex(raw) + ")");
    Say("engine " + (app / "brevant-link").string() + " pid " + std::to_string(engine) +
        ": CapEff " + Hex(*caps) + " (cap_net_raw); store " + store_->DatabaseFile().string());
    return true;
  }

  bool OpenWindow() {
    services_.store = store_.get();
    services_.link = link_.get();
    services_.linkNotice = engine::StartNotice(*link_);
    services_.adapters = std::make_shared<SysfsAdapterSource>();
    services_.directory = options_.app;
    // The installed copy's places, as the installed window finds them.
    services_.places =
        PlacesFor(options_.app, std::getenv("XDG_STATE_HOME"), std::getenv("HOME"), ::geteuid());
    services_.settings = settings_;
    window_ = std::make_unique<CApplicationDlg>(services_);
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get()))
      return Fail("the main window was not shown");
    return true;
  }

  CDevicesControlDlg& List() { return *Control<CDevicesControlDlg>(window_.get(), "deviceList"); }

  bool Scan() {
    CSelectAdapterDlg& page = *Control<CSelectAdapterDlg>(window_.get(), "adapterPage");
    const auto& offered = page.Adapters();
    const auto it = std::find_if(offered.begin(), offered.end(), [&](const AdapterRecord& a) {
      return a.name == options_.adapter;
    });
    if (it == offered.end())
      return Fail("the adapter page does not offer " + options_.adapter);
    Control<CCustomComboBox>(&page, "adapterList")
        ->setCurrentIndex(static_cast<int>(it - offered.begin()));
    QTest::mouseClick(Control<CTButtonPicture>(&page, "startScanButton"), Qt::LeftButton);
    // The page's own one-second ticks run the scan until it settles.
    if (!QTest::qWaitFor(
            [&] { return page.Idle() && window_->CurrentPage() == PageId::DeviceList; }, 30000))
      return Fail("the scan did not settle on the device list within 30 s");
    if (!link_->IsUp())
      return Fail("the engine did not open " + options_.adapter + ": " + link_->LastOpenError());
    if (List().RowCount() != options_.devices)
      return Fail("the device list shows " + std::to_string(List().RowCount()) + " devices, not " +
                  std::to_string(options_.devices));
    Say("Start Scan on " +
        Control<CCustomComboBox>(&page, "adapterList")->SelectedText().toStdString() +
        ": the list shows " + std::to_string(List().RowCount()) + " devices");
    return true;
  }

  bool Tick() {
    CGridCtrl& grid = *Control<CGridCtrl>(&List(), "deviceGrid");
    for (const std::string& mac : options_.ticks) {
      const int row = List().RowOfMac(mac);
      if (row <= 0)
        return Fail(mac + " is not in the device list");
      const QRect cell = grid.CellRect(row, CDevicesControlDlg::kCheckColumn);
      QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                        grid.viewport()->mapFrom(&grid, cell.center()));
      if (List().CheckState(row) != 1)
        return Fail("clicking " + mac + "'s check box did not tick it");
    }
    Say("ticked " + std::to_string(options_.ticks.size()) + " devices");
    return true;
  }

  bool ApplyAntiTheft() {
    QTest::mouseClick(Control<CTButtonPicture>(&List(), "antiTheftButton"), Qt::LeftButton);
    auto* page = dynamic_cast<CAntiTheftProtectionDlg*>(window_->Page(PageId::AntiTheft));
    if (window_->CurrentPage() != PageId::AntiTheft || page == nullptr)
      return Fail("Anti-Theft did not open the anti-theft page");
    const std::pair<CTEditGdiplus*, std::string> entries[] = {
        {Control<CTEditGdiplus>(page, "lockCodeEdit"), options_.lockCode},
        {Control<CTEditGdiplus>(page, "confirmLockCodeEdit"), options_.lockCode},
        {Control<CTEditGdiplus>(page, "acNameEdit"), "ac-package"},
        {Control<CTEditGdiplus>(page, "primaryDnsEdit"), "10.0.0.1"},
    };
    for (const auto& [edit, text] : entries) {
      edit->setFocus(Qt::MouseFocusReason);
      QTest::keyClicks(edit, QString::fromStdString(text));
    }
    notes_.Queue(CNoteDlg::kOk);
    QTest::mouseClick(Control<CTButtonPicture>(page, "applyButton"), Qt::LeftButton);
    if (notes_.Notes().size() != 1u)
      return Fail(std::to_string(notes_.Notes().size()) + " notes after Apply, not the one asking");
    const std::string asked = notes_.Notes()[0].text.toStdString();
    if (asked != "Are you sure you want to apply configuration?")
      return Fail("Apply asked: " + asked);
    if (window_->CurrentPage() != PageId::DeviceList ||
        List().CurrentState() != CDevicesControlDlg::State::Watching)
      return Fail("Apply did not hand the devices to the device list's watch");
    Say("anti-theft page: Apply, \"" + asked + "\" answered Ok; the list watches " +
        std::to_string(List().TargetList().size()) + " devices");
    return true;
  }

  bool Statuses() {
    // The list's own timers run the watch until every target has its result.
    if (!QTest::qWaitFor([&] { return List().CurrentState() == CDevicesControlDlg::State::Idle; },
                         60000))
      return Fail("the device list still watches after 60 s");
    std::vector<ap_info_stu> rows;
    int count = 0, successes = 0, failures = 0;
    store_->QueryDevices(true, SORT_BY_MAC, "", rows, count, successes, failures);
    bool ok = true;
    for (const ap_info_stu& row : rows) {
      const bool ticked =
          std::find(options_.ticks.begin(), options_.ticks.end(), row.mac) != options_.ticks.end();
      const std::int32_t expected = ticked ? OPERATE_SUCCESS : WAIT_OPERATE;
      const int listRow = List().RowOfMac(row.mac);
      const int image = listRow > 0 ? Control<CGridCtrl>(&List(), "deviceGrid")
                                          ->ItemImage(listRow, CDevicesControlDlg::kStatusColumn)
                                    : -1;
      const int expectedImage =
          ticked ? CDevicesControlDlg::kImageSuccess : CDevicesControlDlg::kImageNone;
      const bool rowOk = row.antiTheftStatus == expected && image == expectedImage;
      Say((rowOk ? "" : "FAILED: ") + row.mac + ": anti-theft status " +
          std::to_string(row.antiTheftStatus) + (ticked ? " (ticked)" : " (not ticked)") +
          ", status icon " + std::to_string(image));
      ok = ok && rowOk;
    }
    const int ticked = static_cast<int>(options_.ticks.size());
    if (List().SuccessCount() != ticked || List().FailureCount() != 0) {
      ok = Fail("the list counts " + std::to_string(List().SuccessCount()) + " succeeded and " +
                std::to_string(List().FailureCount()) + " failed, not " + std::to_string(ticked) +
                " and 0");
    }
    if (ok)
      Say(std::to_string(ticked) + " succeeded, 0 failed, " +
          std::to_string(static_cast<int>(rows.size()) - ticked) + " untouched");
    return ok;
  }

  Options options_;
  AppSettings settings_;
  std::unique_ptr<CSqlManagement> store_;
  std::unique_ptr<engine::RemoteLink> link_;
  ScreenServices services_;
  NoteAnswerer notes_;
  std::unique_ptr<CApplicationDlg> window_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fputs(
        "usage: brevant-window-check --app DIR --adapter IF --devices N --lock-code CODE "
        "--tick MAC [--tick MAC ...]\n",
        stderr);
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The language pack and the skin of the installed folder, not of this
  // program's; no one-copy guard, which an operator's brevant may hold.
  const std::optional<AppCore> core = StartAppCore(options->app, false);
  int fakeArgc = 1;
  QApplication app(fakeArgc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  InstallSkinLook();
  CNoteDlg::SetDirectory(options->app);
  bool passed = false;
  {
    WindowCheck check(*options, core->settings);
    passed = check.Run();
  }
  Say(passed ? "passed" : "failed");
  return passed ? 0 : 1;
}

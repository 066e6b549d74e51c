/*
 * Runs one brevant-cli command. RunCli parses the arguments, answers usage errors and help itself,
 * and otherwise gives the options to a Run, whose Execute dispatches on the command name, closes
 * any frame capture and prints one JSON document when --json is set. Commands that reach devices
 * first go through BringUp (adapter, MTU, shared-folder lock, store, link, capture), most of them
 * then scan and pick targets. Deliveries and anti-theft start jobs that WatchAndReport polls in
 * the store until every target is decided or the watch ends. Errors go to standard error and into
 * the document's "error" field.
 */
#include "cli/cli_app.h"

#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/single_instance.h"
#include "cli/cli_options.h"
#include "files/files.h"
#include "i18n/language.h"
#include "link/adapters.h"
#include "link/delivery.h"
#include "link/frame_capture.h"
#include "link/link_control.h"
#include "link/scan_procedure.h"
#include "records/diag_log.h"
#include "records/station_history.h"
#include "records/status_store.h"
#include "tailoring/device_sheet.h"
#include "tailoring/json_config.h"
#include "tailoring/picture_size.h"
#include "tailoring/xml_config.h"
#include "text/text.h"
#include "workflow/antitheft.h"
#include "workflow/antitheft_templates.h"
#include "workflow/customization.h"
#include "workflow/delivery_results.h"
#include "workflow/delivery_start.h"
#include "workflow/delivery_watch.h"
#include "workflow/staging.h"

namespace brevant::cli {

namespace {

using Clock = std::chrono::steady_clock;

// The most a lock-code file may hold; the code is its first line.
constexpr std::uint64_t kMaxLockCodeFileBytes = 4096;
// The most a sheet copied for --out may hold.
constexpr std::uint64_t kMaxSheetBytes = 64u << 20;

// How often a watch looks at the store.
constexpr auto kWatchPoll = std::chrono::milliseconds(100);

// A period after the last tick was due or, when it ran late, after it ran: a
// stalled machine then gives the devices a whole period before the next count
// instead of firing the overdue ticks back to back.
Clock::time_point NextScanTick(Clock::time_point due, Clock::time_point ran,
                               std::chrono::milliseconds period) {
  // With a 1000 ms period and a tick due at 5000: if it ran at 5200, the next is due at 6200; if
  // it ran at 4990, the next is due at 6000.
  return std::max(due, ran) + period;
}

// Notes become messages on standard error; confirmations are given by
// running the command, so they are answered OK.
class CliPort : public OperatorPort {
 public:
  // The stream is held by reference and must outlive the port.
  explicit CliPort(std::ostream& err) : err_(err) {}
  // A note with a cancel choice is a confirmation, so it is answered true without being printed,
  // counted or kept as Last.
  bool Note(const std::string&, const std::string& text, bool withCancel) override {
    if (withCancel)
      return true;
    err_ << "brevant-cli: " << text << "\n";
    last_ = text;
    ++messages_;
    return true;
  }
  // No editor is opened. The operator gets the sheet's path, and the workflow is told there is no
  // editor.
  SheetEdit EditSheet(const std::filesystem::path& sheet) override {
    err_ << "brevant-cli: correct the sheet and run again: " << sheet.string() << "\n";
    return SheetEdit::NoEditor;
  }
  // After a TemplateList is read, a nonzero count is taken as a sign that the template file could
  // not be used.
  int Messages() const { return messages_; }
  const std::string& Last() const { return last_; }

 private:
  std::ostream& err_;
  int messages_ = 0;
  std::string last_;
};

// Where a file the run writes is to go: its folder must be there.
std::string CheckWritablePlace(const std::filesystem::path& file, const char* what) {
  // The error_code overloads make an unreadable or missing folder count as absent, with no
  // exception thrown.
  std::error_code error;
  // The path is made absolute first, so a bare name such as "out.csv" has the current folder as
  // its parent rather than an empty path.
  const auto folder = std::filesystem::absolute(file).parent_path();
  if (!std::filesystem::is_directory(folder, error))
    return std::string(what) + " " + file.string() + ": the folder " + folder.string() +
           " does not exist";
  // A file that does not exist yet is accepted; only an existing folder of that name is refused.
  if (std::filesystem::is_directory(file, error))
    return std::string(what) + " " + file.string() + " is a folder, not a file";
  return {};
}

// Each status code in the JSON output becomes an object holding the number, its name and its
// English text.
Json::Value StatusJson(std::int32_t code) {
  Json::Value status;
  status["code"] = code;
  status["name"] = std::string(CSqlManagement::StatusName(code));
  status["text"] = std::string(CSqlManagement::StatusEnglishText(code));
  return status;
}

class Run {
 public:
  Run(const CliOptions& options, std::ostream& out, std::ostream& err, const CliServices& services)
      : o_(options), out_(out), err_(err), services_(services), port_(err) {
    document_["schema"] = 1;
    // For template the subcommand is part of the name, for example "template save".
    document_["command"] = o_.command == "template" ? "template " + o_.subcommand : o_.command;
  }

  int Execute() {
    int status = Dispatch();
    // The capture is closed after every command, a failing one too, so its totals are always
    // reported; EndCapture never changes the status.
    if (capturing_)
      status = EndCapture(status);
    // When stage has streamed its events line by line, no closing document is printed, because the
    // capture line was the last one.
    if (o_.json && eventsWritten_)
      return status;
    if (o_.json) {
      document_["exit"] = status;
      out_ << document_.toStyledString();
    }
    return status;
  }

 private:
  // Any command not named above goes to AntiTheft.
  int Dispatch() {
    if (o_.command == "adapters")
      return Adapters();
    if (o_.command == "template")
      return Template();
    if (o_.command == "scan")
      return Scan();
    if (o_.command == "deliver")
      return Deliver();
    if (o_.command == "sheet")
      return Sheet();
    if (o_.command == "stage")
      return Stage();
    if (o_.command == "history")
      return History();
    return AntiTheft();
  }

  // A capture's place is checked before anything else; 0 or the exit status.
  int CheckCapture() {
    // Called before BringUp, so a bad --capture place stops the run before the adapter or the link
    // is touched.
    if (!o_.capture)
      return 0;
    if (const auto why = CheckWritablePlace(*o_.capture, "--capture"); !why.empty())
      return Fail(kExitBadInput, why);
    return 0;
  }
  // Starts the capture before the first frame; 0 or the exit status.
  int StartCapture() {
    if (!o_.capture)
      return 0;
    // Made absolute both here and in EndCapture, so the file reported is the one that was created.
    const std::filesystem::path file = std::filesystem::absolute(*o_.capture);
    std::string why;
    const int fd = CreateCaptureFile(file, &why);
    if (fd < 0)
      return Fail(kExitBadInput, why);
    CaptureSettings settings;
    settings.name = file.string();
    // The limit is widened to 64 bits before the multiplication, so even the largest allowed limit
    // of 65536 MiB does not overflow.
    settings.limitBytes = static_cast<std::uint64_t>(o_.captureLimitMiB) * kMiB;
    settings.showLockCode = o_.captureLockCode;
    // capturing_ is set only once the link has accepted the descriptor, so EndCapture runs only
    // for a capture that really started.
    if (!link_->StartCapture(fd, settings, &why))
      return Fail(kExitBadInput, why);
    capturing_ = true;
    return 0;
  }
  // Closes the capture and tells what it holds; the exit status stays.
  int EndCapture(int status) {
    const auto totals = link_->StopCapture();
    // Without totals there is nothing to report, and the run's status is returned unchanged.
    if (!totals)
      return status;
    const std::string file = std::filesystem::absolute(*o_.capture).string();
    Json::Value capture;
    capture["file"] = file;
    capture["frames"] = static_cast<Json::UInt64>(totals->frames);
    capture["bytes"] = static_cast<Json::UInt64>(totals->bytes);
    capture["lost"] = static_cast<Json::UInt64>(totals->lost);
    capture["cut"] = totals->cut;
    // The totals are also stored in the document; in event mode that document is never printed,
    // and the totals go out as the one-line event below instead.
    document_["capture"] = capture;
    if (eventsWritten_) {
      // Staging's events went out one per line: the capture's is the last.
      capture["schema"] = 1;
      capture["event"] = "capture";
      Json::StreamWriterBuilder writer;
      writer["indentation"] = "";
      out_ << Json::writeString(writer, capture) << "\n" << std::flush;
    }
    Progress("capture " + file + ": " + std::to_string(totals->frames) + " frames");
    // cut means the file reached its size limit. lost counts frames dropped because writing fell
    // behind. Both are warnings only.
    if (totals->cut) {
      err_ << "brevant-cli: the capture " << file << " reached its limit of " << o_.captureLimitMiB
           << " MiB: later frames are not in it\n";
    }
    if (totals->lost != 0) {
      err_ << "brevant-cli: the capture " << file << " misses " << totals->lost
           << " frames: they came faster than they could be written\n";
    }
    return status;
  }

  // Prints the message, records it as the run's error and returns the status, so callers can write
  // return Fail(...).
  int Fail(int status, const std::string& message) {
    err_ << "brevant-cli: " << message << "\n";
    document_["error"] = message;
    return status;
  }
  // A workflow told the operator already; its note is the run's error.
  int Failed(int status) {
    // Last holds only printed notes, never confirmations. When no note was printed, the document
    // gets no error field.
    if (!port_.Last().empty())
      document_["error"] = port_.Last();
    return status;
  }
  // --quiet hides progress lines only; errors and warnings still go to standard error.
  void Progress(const std::string& line) {
    if (!o_.quiet)
      err_ << line << "\n";
  }

  int Adapters();
  int Scan();
  int Deliver();
  int Sheet();
  int AntiTheft();
  int Template();
  int Stage();
  int History();

  // Opens the store and the link on the adapter; 0 or the exit status.
  int BringUp(bool delivering);
  // BringUp, then a scan; 0 or the exit status.
  int BringUpAndScan(bool delivering);
  // The anti-theft entries of the options, checked, and their command; 0 or
  // the exit status.
  int DecideCommand(std::string& command);
  int ReadLockCode(std::string& lockCode);
  // What every delivery of this run is given: the store, the link, the
  // station's history, and a dry run's plan.
  DeliveryServices Delivery();
  // A dry run's plan: one line (or JSON item) per device; the exit status.
  int ReportPlan();
  // The history's trouble, if it had any: a warning in the run's output.
  void WarnAboutHistory();
  void StagingEventOut(const StagingEvent& event);
  // The targets among the scanned devices; 0 or the exit status.
  int ChooseTargets(std::vector<std::string>& targets);
  // Watches while jobs run, ends them, prints the results; the exit status.
  int WatchAndReport(const std::vector<std::string>& targets, int jobs);
  void ReportChanges(const std::vector<DeviceResultRow>& rows);
  void PrintResults(const std::vector<DeviceResultRow>& rows);
  bool ReadTemplateFields(const std::filesystem::path& config, DeviceFieldRecord& fields);

  // Options, streams and services are held by reference: they must outlive the Run.
  const CliOptions& o_;
  std::ostream& out_;
  std::ostream& err_;
  const CliServices& services_;
  CliPort port_;
  Json::Value document_;
  // Held from BringUp to the end of the run, so the shared folder's lock is released only when the
  // Run is destroyed.
  std::optional<SingleInstanceGuard> folderLock_;
  // store_ and link_ stay null until BringUp sets them. Every method that dereferences them runs
  // only after a successful BringUp, and EndCapture only after a capture has started.
  CSqlManagement* store_ = nullptr;
  LinkControl* link_ = nullptr;
  // The last codes reported for each MAC, so ReportChanges prints only what has changed since.
  std::map<std::string, std::array<std::int32_t, 3>> shown_;
  // Filled during a dry run by the planned callback that Delivery installs, and read by
  // ReportPlan.
  std::vector<PlannedDelivery> planned_;
  // stage --json writes its events as they come, not one document.
  bool eventsWritten_ = false;
  bool capturing_ = false;
};

int Run::Adapters() {
  const auto adapters = OfferedAdapters(*services_.adapters);
  Json::Value list(Json::arrayValue);
  for (const auto& a : adapters) {
    Json::Value item;
    item["name"] = a.name;
    item["mac"] = DeviceMacText(a.mac);
    item["description"] = a.description;
    item["text"] = AdapterListText(a);
    list.append(item);
    // The text form puts the listing text and the adapter name, separated by a tab, on one line.
    // The JSON form has the MAC and description as well.
    if (!o_.json)
      out_ << AdapterListText(a) << "\t" << a.name << "\n";
  }
  document_["adapters"] = list;
  return kExitSuccess;
}

int Run::BringUp(bool delivering) {
  // The adapter is recorded even when it turns out not to exist, so an error document still names
  // it.
  document_["adapter"] = o_.adapter;
  std::optional<AdapterRecord> chosen;
  // If several adapters share the name, the last one offered is used.
  for (const auto& a : OfferedAdapters(*services_.adapters)) {
    if (a.name == o_.adapter)
      chosen = a;
  }
  if (!chosen) {
    return Fail(kExitBadInput, "no Ethernet adapter named \"" + o_.adapter +
                                   "\" is up here (brevant-cli adapters lists them)");
  }
  // The MTU is checked only for runs that send frames. An adapter whose MTU cannot be read passes.
  if (delivering) {
    const auto mtu = services_.adapters->Mtu(chosen->name);
    if (mtu && *mtu < kMinimumLinkMtu) {
      return Fail(kExitBadInput, "the MTU of " + chosen->name + " is " + std::to_string(*mtu) +
                                     "; the devices' 1286-byte frames need at least " +
                                     std::to_string(kMinimumLinkMtu));
    }
  }

  // The logs live in the shared folder: one run at a time per folder. An
  // installed copy's folder is root's, but its lock file is the operators'
  // to take.
  const std::filesystem::path& shared = services_.places.shared;
  const std::filesystem::path lock = shared / ".brevant.lock";
  // No problem text is asked for, so any failure to lock reads as "held elsewhere".
  folderLock_ = SingleInstanceGuard::AcquireFile(lock.string());
  // A failed lock counts as another program at work only when the operator could write the folder
  // or the lock file. Otherwise the run goes on without the folder lock.
  if (!folderLock_ && (::access(shared.c_str(), W_OK) == 0 || ::access(lock.c_str(), W_OK) == 0)) {
    return Fail(kExitFailed, "another Brevant program is working in " + shared.string() +
                                 "; wait for it to end");
  }
  // A store that did not open stops the run, with its database file named in the error.
  store_ = &services_.store();
  if (!store_->IsOpen()) {
    return Fail(kExitBadInput, Translate("Failed to open database, unable to get data.") + " (" +
                                   store_->DatabaseFile().string() + ")");
  }
  link_ = &services_.link();
  // The capture starts after the link exists and before the adapter is brought up, so the first
  // frames are in the file.
  if (const int status = StartCapture())
    return status;
  const AdapterBringUp up = BringUpAdapter(*link_, *chosen);
  // A missing selection and a link that is not listening are separate failures. An empty message
  // gets a default that names the adapter.
  if (!up.selected)
    return Fail(kExitFailed,
                up.message.empty() ? "no capture device for " + chosen->name : up.message);
  if (!up.listening)
    return Fail(kExitFailed, up.message);
  return 0;
}

int Run::BringUpAndScan(bool delivering) {
  if (const int status = BringUp(delivering))
    return status;
  Progress("scanning " + o_.adapter + " ...");
  const ScanActions actions = ScanActionsFor(*link_, *store_);
  ScanProcedure scan(actions);
  scan.Start();
  const auto period = std::chrono::milliseconds(o_.tickMs);
  // The services may supply their own wait for a tick. The default sleeps until the tick is due
  // and returns the time it woke.
  auto awaitTick = services_.awaitScanTick;
  if (!awaitTick) {
    awaitTick = [](Clock::time_point due) {
      std::this_thread::sleep_until(due);
      return Clock::now();
    };
  }
  auto due = Clock::now() + period;
  // A scan that keeps growing re-broadcasts; no segment grows for ever.
  for (int tick = 0; tick < 3600; ++tick) {
    const Clock::time_point ran = awaitTick(due);
    // Tick returns true once the scan has ended.
    if (scan.Tick())
      break;
    due = NextScanTick(due, ran, period);
  }
  Progress("scan over after " + std::to_string(scan.EndedOnTick()) +
           " ticks: " + std::to_string(actions.countDevices()) + " devices");
  return 0;
}

int Run::Scan() {
  if (const int status = CheckCapture())
    return status;
  if (const int status = BringUpAndScan(false))
    return status;
  std::vector<ap_info_stu> rows;
  int count = 0, ok = 0, failed = 0;
  // Reads every scanned device, sorted by MAC. The count, ok and failed totals are not used here.
  store_->QueryDevices(true, SORT_BY_MAC, "", rows, count, ok, failed);
  Json::Value list(Json::arrayValue);
  for (const auto& r : rows) {
    Json::Value item;
    item["mac"] = r.mac;
    item["time"] = r.date;
    item["ssid2"] = r.ssid2;
    item["ssid5"] = r.ssid5;
    list.append(item);
    if (!o_.json)
      out_ << r.mac << "\t" << r.date << "\t" << r.ssid2 << "\t" << r.ssid5 << "\n";
  }
  document_["devices"] = list;
  return kExitSuccess;
}

// Picks targets from the store rows. With --all, every scanned device is a target, and an empty
// scan is an error. Otherwise each named device must be among the rows, and the first one missing
// stops the run before anything is sent.
int Run::ChooseTargets(std::vector<std::string>& targets) {
  std::vector<ap_info_stu> rows;
  int count = 0, ok = 0, failed = 0;
  store_->QueryDevices(true, SORT_BY_MAC, "", rows, count, ok, failed);
  if (o_.all) {
    for (const auto& r : rows)
      targets.push_back(r.mac);
    if (targets.empty())
      return Fail(kExitFailed, "no device answered on " + o_.adapter + "; nothing was sent");
    return 0;
  }
  for (const std::string& mac : o_.devices) {
    const bool found =
        std::any_of(rows.begin(), rows.end(), [&](const ap_info_stu& r) { return r.mac == mac; });
    if (!found)
      return Fail(kExitFailed, "device " + mac + " did not answer the scan; nothing was sent");
  }
  // Named targets keep the order given on the command line.
  targets = o_.devices;
  return 0;
}

bool Run::ReadTemplateFields(const std::filesystem::path& config, DeviceFieldRecord& fields) {
  CustomizationState probe;
  // ConfigurationKind judges by the file name alone. ".xml" is read as an XML template; any other
  // kind is read as JSON.
  probe.configLine = config.filename().string();
  if (ConfigurationKind(probe) == ".xml") {
    if (ReadXmlTemplate(config, fields))
      return true;
    Fail(kExitBadInput, Translate("Failed to read the XML file.") + " (" + config.string() + ")");
    return false;
  }
  std::string error;
  if (ReadJsonTemplate(config, fields, error))
    return true;
  // The JSON reader's error text is translated before it is shown.
  Fail(kExitBadInput, Translate(error) + " (" + config.string() + ")");
  return false;
}

int Run::Deliver() {
  if (const int status = CheckCapture())
    return status;
  // Every input check below, the sheet's layout included, runs before BringUpAndScan, so bad input
  // never reaches the wire.
  CustomizationState state;
  if (o_.logo) {
    if (const auto why = CheckLogoFile(*o_.logo); !why.empty())
      return Fail(kExitBadInput, why);
    SetLogo(state, std::filesystem::absolute(*o_.logo));
  }
  if (o_.config) {
    if (const auto why = CheckConfigFile(*o_.config); !why.empty())
      return Fail(kExitBadInput, why);
    SetConfiguration(state, std::filesystem::absolute(*o_.config));
  }
  if (o_.csv) {
    if (const auto why = CheckWritablePlace(*o_.csv, "--csv"); !why.empty())
      return Fail(kExitBadInput, why);
  }
  if (o_.sheet) {
    if (const auto why = CheckReadableFile(*o_.sheet, "sheet"); !why.empty())
      return Fail(kExitBadInput, why);
    // Reads the template fields from state.chosenConfigPath, which SetConfiguration set above when
    // --config was given. The sheet's columns are judged against these fields.
    if (!ReadTemplateFields(state.chosenConfigPath, state.templateFields))
      return kExitBadInput;
    state.sheetPath = std::filesystem::absolute(*o_.sheet);
    // Read now, so a sheet that is no workbook of this layout stops the run
    // before anything goes on the wire.
    std::vector<DeviceFieldRecord> rows;
    std::string why;
    if (!ReadDeviceSheet(state.sheetPath, state.templateFields, rows, &why)) {
      return Fail(kExitBadInput, Translate("Obtaining excel format information is incorrect!") +
                                     " (" + (why.empty() ? state.sheetPath.string() : why) + ")");
    }
  }
  // true marks this as a delivering run, so the adapter's MTU is checked.
  if (const int status = BringUpAndScan(true))
    return status;
  std::vector<std::string> targets;
  if (const int status = ChooseTargets(targets))
    return status;
  SetTargetList(state, targets);

  CustomizationServices services;
  services.delivery = Delivery();
  services.places = services_.places;
  services.keepDeviceCopies = services_.keepDeviceCopies;
  // ApplyCustomization starts the jobs. When it does not, it has already told the operator through
  // port_, and that note becomes the run's error.
  const ApplyOutcome outcome = ApplyCustomization(state, port_, services);
  if (!outcome.started)
    return Failed(kExitBadInput);
  // In a dry run the planned deliveries were collected through Delivery's callback; they are
  // reported, and nothing is watched.
  if (o_.dryRun)
    return ReportPlan();
  Progress("delivering to " + std::to_string(targets.size()) + " devices (" +
           std::to_string(outcome.jobs) + " jobs)");
  const int status = WatchAndReport(targets, outcome.jobs);
  // The history warning is added after the results, so it lands in the same document.
  WarnAboutHistory();
  return status;
}

int Run::Sheet() {
  if (const int status = CheckCapture())
    return status;
  if (const auto why = CheckConfigFile(*o_.config); !why.empty())
    return Fail(kExitBadInput, why);
  if (o_.out) {
    if (const auto why = CheckWritablePlace(*o_.out, "--out"); !why.empty())
      return Fail(kExitBadInput, why);
  }
  CustomizationState state;
  SetConfiguration(state, std::filesystem::absolute(*o_.config));
  if (!ReadTemplateFields(state.chosenConfigPath, state.templateFields))
    return kExitBadInput;
  if (const int status = BringUpAndScan(false))
    return status;
  std::vector<std::string> targets;
  if (const int status = ChooseTargets(targets))
    return status;
  SetTargetList(state, targets);
  // Fills each target's row of the sheet from the store, by MAC.
  const DeviceLookup lookup = [&](const std::string& mac, ap_info_stu& row) {
    return store_->GetDevice(mac, row);
  };
  // The sheet holds every target's secrets: it is made in the operator's own
  // folder, and a copy for --out is theirs alone too (mode 0600).
  std::string note;
  const auto folder = services_.places.PrivateFolder("ModifyExcel", &note);
  if (!folder)
    return Fail(kExitBadInput, note);
  // The sheet is first made in the private ModifyExcel folder, whatever --out says.
  state.sheetPath = DeviceSheetPath(*folder);
  if (!CreateDeviceSheet(state.sheetPath, state.targetList, state.templateFields, lookup, &note))
    return Fail(kExitBadInput, note);
  std::filesystem::path sheet = state.sheetPath;
  if (o_.out) {
    const std::filesystem::path target = std::filesystem::absolute(*o_.out);
    std::string why;
    // Reads at most 64 MiB of the new sheet. The write is tried only when the read worked, and the
    // copy gets mode 0600.
    const auto bytes = ReadRegularFile(sheet, kMaxSheetBytes, &why);
    const bool written = bytes && WriteFileAtomically(target, *bytes, 0600, &why);
    // It was asked for elsewhere: none is left in the operator's folder.
    std::error_code error;
    // The private sheet is removed whether or not the copy was written.
    std::filesystem::remove(sheet, error);
    if (!written)
      return Fail(kExitBadInput, "cannot write " + target.string() + ": " + why);
    sheet = target;
  }
  // The path reported is the --out copy when one was asked for, otherwise the sheet in the private
  // folder.
  document_["sheet"] = sheet.string();
  if (!o_.json)
    out_ << sheet.string() << "\n";
  return kExitSuccess;
}

int Run::AntiTheft() {
  if (const int status = CheckCapture())
    return status;
  if (o_.csv) {
    if (const auto why = CheckWritablePlace(*o_.csv, "--csv"); !why.empty())
      return Fail(kExitBadInput, why);
  }
  std::string command;
  // The lock code and the template are resolved before any bring-up, so a bad code or template
  // name sends nothing.
  if (const int status = DecideCommand(command))
    return status;

  if (const int status = BringUpAndScan(true))
    return status;
  std::vector<std::string> targets;
  if (const int status = ChooseTargets(targets))
    return status;
  // Gives the number of jobs started, or nothing after telling the operator why not.
  const std::optional<int> started = StartAntiTheft(command, targets, port_, Delivery());
  if (!started)
    return Failed(kExitFailed);
  if (o_.dryRun)
    return ReportPlan();
  const int jobs = *started;
  Progress("sending the lock command to " + std::to_string(targets.size()) + " devices (" +
           std::to_string(jobs) + " jobs)");
  const int status = WatchAndReport(targets, jobs);
  WarnAboutHistory();
  return status;
}

// The lock code from --lock-code-file (a file, or standard input) or
// --lock-code; 0 or the exit status.
int Run::ReadLockCode(std::string& lockCode) {
  if (!o_.lockCodeFile) {
    // Without a file, the code is --lock-code, or empty when neither option was given.
    // DecideAntiTheft judges an empty code.
    lockCode = o_.lockCode.value_or(std::string());
    return 0;
  }
  const std::string& file = *o_.lockCodeFile;
  std::optional<std::string> text;
  std::string why;
  if (file == "-") {
    // "-" reads one line from the services' input. A null input or an input that has ended leaves
    // text empty, and the reason below is used.
    if (services_.input != nullptr) {
      std::string line;
      if (std::getline(*services_.input, line))
        text = line;
    }
    // The reason is set even after a successful read; it is used only when no text came.
    why = "nothing to read on standard input";
  } else {
    // A regular file only: a FIFO there would never end, a link could
    // point anywhere.
    text = ReadRegularFile(file, kMaxLockCodeFileBytes, &why);
  }
  if (!text)
    return Fail(kExitBadInput, "--lock-code-file: " + why);
  // Only the first line is the code, without a trailing CR. For example "1234\r\nmore" becomes
  // "1234\r" and then "1234".
  lockCode = text->substr(0, text->find('\n'));
  if (!lockCode.empty() && lockCode.back() == '\r')
    lockCode.pop_back();
  if (lockCode.empty())
    return Fail(kExitBadInput, "--lock-code-file: no lock code on the first line of " +
                                   (file == "-" ? std::string("standard input") : file));
  return 0;
}

int Run::DecideCommand(std::string& command) {
  std::string lockCode;
  if (const int status = ReadLockCode(lockCode))
    return status;
  AntiTheftFields fields;
  // A template's values are loaded first, and each option given on the command line then overrides
  // its field.
  if (o_.loadTemplate) {
    TemplateList list(services_.places.TemplateFile(), port_);
    if (port_.Messages() != 0)
      return Failed(kExitBadInput);
    const auto& names = list.Names();
    // The name must match exactly, with no trimming here.
    if (std::find(names.begin(), names.end(), *o_.loadTemplate) == names.end()) {
      return Fail(kExitBadInput, "no anti-theft template named \"" + *o_.loadTemplate + "\"");
    }
    const TemplateValues values = list.Load(*o_.loadTemplate);
    fields.switchOn = values.switchOn;
    fields.acName = values.acName;
    fields.primaryDns = values.primaryDns;
    fields.secondaryDns = values.secondaryDns;
  }
  // The command line has one entry for the lock code, so it also fills the confirmation field that
  // DecideAntiTheft compares against.
  fields.lockCode = fields.confirmLockCode = lockCode;
  if (o_.switchOn)
    fields.switchOn = *o_.switchOn;
  if (o_.acName)
    fields.acName = *o_.acName;
  if (o_.dns1)
    fields.primaryDns = *o_.dns1;
  if (o_.dns2)
    fields.secondaryDns = *o_.dns2;
  // No field here can show the placeholder again after a template left it
  // empty (as one saved with protection off does): an empty DNS entry is none.
  for (std::string* dns : {&fields.primaryDns, &fields.secondaryDns}) {
    if (dns->empty())
      *dns = std::string(kDnsPlaceholder);
  }
  // DecideAntiTheft checks the fields and builds the command. A refusal has already been told to
  // the operator.
  const AntiTheftDecision decision = DecideAntiTheft(fields, port_);
  if (!decision.proceed)
    return Failed(kExitBadInput);
  command = decision.command;
  return 0;
}

DeliveryServices Run::Delivery() {
  DeliveryServices delivery{store_, link_, {}};
  // The history is optional; a null pointer means deliveries keep no history.
  delivery.history = services_.history ? services_.history() : nullptr;
  delivery.who = CurrentHistoryContext("brevant-cli", BREVANT_VERSION);
  delivery.dryRun = o_.dryRun;
  // The callback captures this, so the Run must outlive every delivery that may call it.
  delivery.planned = [this](const PlannedDelivery& plan) { planned_.push_back(plan); };
  return delivery;
}

int Run::ReportPlan() {
  Json::Value list(Json::arrayValue);
  for (const PlannedDelivery& plan : planned_) {
    Json::Value item;
    item["mac"] = plan.mac;
    item["configuration"] = plan.config.string();
    item["logo"] = plan.logo.string();
    // sheetRow is added only when the device's values came from a sheet row, that is, when it is
    // positive.
    if (plan.sheetRow > 0)
      item["sheetRow"] = plan.sheetRow;
    list.append(item);
    if (!o_.json) {
      // In text output an empty path is shown as "-" so the columns stay aligned.
      out_ << plan.mac << "\t" << (plan.config.empty() ? "-" : plan.config.string()) << "\t"
           << (plan.logo.empty() ? "-" : plan.logo.string()) << "\n";
    }
  }
  document_["planned"] = list;
  document_["dryRun"] = true;
  Progress("dry run: " + std::to_string(planned_.size()) +
           " devices would be sent to; nothing was");
  return kExitSuccess;
}

void Run::WarnAboutHistory() {
  StationHistory* history = services_.history ? services_.history() : nullptr;
  // Nothing is added when there is no history or it reported no trouble.
  if (history == nullptr || history->Problem().empty())
    return;
  const std::string warning = "warning: the station history was not kept: " + history->Problem();
  err_ << "brevant-cli: " << warning << "\n";
  document_["warning"] = warning;
}

int Run::Stage() {
  if (const int status = CheckCapture())
    return status;
  StagingOptions staging;
  // A lock code, given directly or from a file, makes this stage run send the anti-theft command.
  // Otherwise it delivers a logo, a configuration or both.
  if (o_.lockCode || o_.lockCodeFile) {
    if (const int status = DecideCommand(staging.command))
      return status;
    staging.kind = KIND_COMMAND;
  } else {
    if (o_.logo) {
      if (const auto why = CheckLogoFile(*o_.logo); !why.empty())
        return Fail(kExitBadInput, why);
      staging.logo = std::filesystem::absolute(*o_.logo);
    }
    if (o_.config) {
      if (const auto why = CheckConfigFile(*o_.config); !why.empty())
        return Fail(kExitBadInput, why);
      staging.config = std::filesystem::absolute(*o_.config);
    }
    if (o_.sheet) {
      if (const auto why = CheckReadableFile(*o_.sheet, "sheet"); !why.empty())
        return Fail(kExitBadInput, why);
      staging.sheet = std::filesystem::absolute(*o_.sheet);
    }
    // Both files give KIND_LOGO_AND_CONFIG, a configuration alone gives KIND_CONFIG, and every
    // other case, including neither file, gives KIND_LOGO.
    staging.kind = o_.logo && o_.config ? KIND_LOGO_AND_CONFIG
                   : o_.config          ? KIND_CONFIG
                                        : KIND_LOGO;
  }
  if (o_.bindings) {
    if (const auto why = CheckWritablePlace(*o_.bindings, "--bindings"); !why.empty())
      return Fail(kExitBadInput, why);
  }
  staging.places = services_.places;
  staging.keepCopies = services_.keepDeviceCopies;
  staging.period = std::chrono::milliseconds(o_.periodMs);
  staging.maxJobs = o_.jobs;
  staging.attempts = o_.attempts;
  staging.again = o_.again;
  staging.count = o_.count;
  staging.idle = std::chrono::seconds(o_.idleSeconds);
  staging.dryRun = o_.dryRun;

  // Only BringUp, with no scan: staging finds devices as they are plugged in.
  if (const int status = BringUp(true))
    return status;
  // A run starts from an empty list: every device is new to it.
  link_->ClearDevices();
  store_->DeleteAllDevices();
  StagingRun run(staging, Delivery(), port_,
                 [this](const StagingEvent& event) { StagingEventOut(event); });
  // When Prepare fails, it has told the operator, and its note becomes the error.
  if (!run.Prepare())
    return Failed(kExitBadInput);
  Progress("staging on " + o_.adapter + ": every device plugged in gets its delivery once (" +
           "Ctrl-C stops)");
  // Set after Prepare, so from here on Execute prints no closing document.
  eventsWritten_ = o_.json;
  // A quarter of the period, but at most 100 ms. For example, a 200 ms period gives 50 ms and a
  // 2000 ms period gives 100 ms.
  const auto step = std::min<Clock::duration>(staging.period / 4, std::chrono::milliseconds(100));
  while (true) {
    // Stop is called once, on the first request. The loop then runs on until Tick reports that the
    // jobs under way have ended.
    if (services_.stopRequested && services_.stopRequested() && !run.Stopping()) {
      Progress("stopping: no new delivery; waiting for those under way");
      run.Stop();
    }
    if (!run.Tick(Clock::now()))
      break;
    std::this_thread::sleep_for(step);
  }
  const StagingEvent summary = run.Summary();
  if (o_.bindings) {
    std::string error;
    // The bindings CSV names the sheet by its file name, which is empty when no sheet was given. A
    // write failure makes the exit status bad input.
    if (!WriteCsvFile(BindingsCsv(run.Bindings(), staging.sheet.filename().string()),
                      std::filesystem::path(*o_.bindings), &error))
      return Fail(kExitBadInput, error);
  }
  WarnAboutHistory();
  // A dry run ends with success whatever its summary holds.
  if (o_.dryRun)
    return kExitSuccess;
  const int delivered = summary.succeeded + summary.failed;
  // Success needs at least one delivery that ended and none that failed. For example, 3 succeeded
  // and 0 failed gives success, while 0 and 0 gives failure.
  return delivered > 0 && summary.failed == 0 ? kExitSuccess : kExitFailed;
}

void Run::StagingEventOut(const StagingEvent& event) {
  const std::string name = StagingEventName(event.kind);
  // With --json each event is one line on standard output; unless --quiet, the same event is also
  // written as a text line on standard error.
  if (o_.json) {
    Json::Value item;
    item["schema"] = 1;
    item["event"] = name;
    item["time"] = event.time;
    if (!event.mac.empty())
      item["mac"] = event.mac;
    switch (event.kind) {
      case StagingEvent::Kind::Seen:
        break;
      case StagingEvent::Kind::Planned:
      case StagingEvent::Kind::Started:
        // Planned and Started share their fields; only Started has an attempt number.
        if (event.kind == StagingEvent::Kind::Started)
          item["attempt"] = event.attempt;
        if (event.sheetRow > 0)
          item["sheetRow"] = event.sheetRow;
        if (!event.config.empty())
          item["configuration"] = event.config.string();
        break;
      case StagingEvent::Kind::Result:
        item["attempt"] = event.attempt;
        // The codes are named by kResultKinds in order. AdviceFor reads the first three codes.
        for (std::size_t k = 0; k < event.codes.size(); ++k)
          item[std::string(kResultKinds[k])] = StatusJson(event.codes[k]);
        item["verdict"] = std::string(VerdictName(event.verdict));
        item["advice"] = CSqlManagement::AdviceFor(event.codes[0], event.codes[1], event.codes[2]);
        if (!event.reason.empty())
          item["reason"] = event.reason;
        break;
      case StagingEvent::Kind::Skipped:
        item["reason"] = event.reason;
        break;
      case StagingEvent::Kind::Summary:
        item["seen"] = event.seen;
        item["succeeded"] = event.succeeded;
        item["failed"] = event.failed;
        item["skipped"] = event.skipped;
        item["waiting"] = event.waiting;
        item["planned"] = event.planned;
        break;
    }
    Json::StreamWriterBuilder writer;
    // An empty indentation writes each event on a single line, so a reader can take one JSON
    // object per line.
    writer["indentation"] = "";
    out_ << Json::writeString(writer, item) << "\n" << std::flush;
  }
  if (o_.quiet)
    return;
  std::string line = event.time + " " + name;
  if (!event.mac.empty())
    line += " " + event.mac;
  switch (event.kind) {
    case StagingEvent::Kind::Started:
      line += " (attempt " + std::to_string(event.attempt) +
              (event.sheetRow > 0 ? ", sheet row " + std::to_string(event.sheetRow) : "") + ")";
      break;
    case StagingEvent::Kind::Planned:
      line += event.config.empty() ? "" : ": " + event.config.string();
      line += event.sheetRow > 0 ? " (sheet row " + std::to_string(event.sheetRow) + ")" : "";
      break;
    case StagingEvent::Kind::Result:
      line += ": " + std::string(VerdictName(event.verdict));
      line += event.reason.empty() ? "" : " (" + event.reason + ")";
      break;
    case StagingEvent::Kind::Skipped:
      line += ": " + event.reason;
      break;
    case StagingEvent::Kind::Summary:
      line += ": " + std::to_string(event.seen) + " seen, " + std::to_string(event.succeeded) +
              " succeeded, " + std::to_string(event.failed) + " failed, " +
              std::to_string(event.skipped) + " skipped, " + std::to_string(event.waiting) +
              " still waiting" +
              (o_.dryRun ? ", " + std::to_string(event.planned) + " planned" : "");
      break;
    case StagingEvent::Kind::Seen:
      break;
  }
  err_ << line << "\n";
}

int Run::History() {
  StationHistory* history = services_.history ? services_.history() : nullptr;
  // A missing history and one that did not open are both failures. The reason is the history's own
  // problem text, or "there is none".
  if (history == nullptr || !history->IsOpen()) {
    return Fail(kExitFailed, "the station history cannot be read: " +
                                 (history != nullptr ? history->Problem() : "there is none"));
  }
  HistoryFilter filter;
  filter.since = o_.since;
  filter.mac = o_.mac.value_or("");
  filter.failedOnly = o_.failedOnly;
  bool ok = true;
  // ok is false when the query itself failed, even if entries came back.
  const std::vector<HistoryEntry> entries = history->Query(filter, &ok);
  if (!ok)
    return Fail(kExitFailed, "the station history cannot be read: " + history->Problem());
  const auto status = [](std::int32_t code) {
    return std::string(CSqlManagement::StatusName(code));
  };
  if (o_.csvOut) {
    // The CSV has 14 columns and CRLF line ends. Each of the 13 fields below is followed by a
    // comma, and the adapter ends the line.
    std::string text =
        "started,ended,mac,kind,status,file,sha256,sheet,sheet_row,operator,program,version,"
        "station,adapter\r\n";
    for (const HistoryEntry& e : entries) {
      for (const std::string& field :
           {e.started, e.ended, e.mac, e.kind, status(e.status), e.file, e.sha256, e.sheet,
            e.sheetRow > 0 ? std::to_string(e.sheetRow) : std::string(), e.operatorName, e.program,
            e.version, e.station}) {
        text += CsvField(field) + ",";
      }
      text += CsvField(e.adapter) + "\r\n";
    }
    out_ << text;
    return kExitSuccess;
  }
  Json::Value list(Json::arrayValue);
  for (const HistoryEntry& e : entries) {
    Json::Value item;
    item["started"] = e.started;
    item["ended"] = e.ended;
    item["mac"] = e.mac;
    item["kind"] = e.kind;
    item["status"] = StatusJson(e.status);
    item["file"] = e.file;
    item["sha256"] = e.sha256;
    item["sheet"] = e.sheet;
    item["sheetRow"] = e.sheetRow;
    item["operator"] = e.operatorName;
    item["program"] = e.program;
    item["version"] = e.version;
    item["station"] = e.station;
    item["adapter"] = e.adapter;
    list.append(item);
    if (!o_.json) {
      // The text listing shows at most the first 12 characters of the SHA-256, "-" for an empty
      // end time or file, and sheet:row only for a positive row.
      out_ << e.started << "\t" << (e.ended.empty() ? "-" : e.ended) << "\t" << e.mac << "\t"
           << e.kind << "\t" << status(e.status) << "\t" << (e.file.empty() ? "-" : e.file) << "\t"
           << e.sha256.substr(0, 12) << "\t"
           << (e.sheetRow > 0 ? e.sheet + ":" + std::to_string(e.sheetRow) : "-") << "\t"
           << e.operatorName << "\t" << e.program << "\t" << e.station << "\t" << e.adapter << "\n";
    }
  }
  document_["deliveries"] = list;
  return kExitSuccess;
}

// For a device not shown before, every code other than WAIT_OPERATE is reported. For a known
// device, only codes that differ from the last ones shown are reported. Then the new codes are
// remembered.
void Run::ReportChanges(const std::vector<DeviceResultRow>& rows) {
  for (const DeviceResultRow& row : rows) {
    const auto before = shown_.find(row.mac);
    for (std::size_t k = 0; k < row.codes.size(); ++k) {
      const bool changed =
          before == shown_.end() ? row.codes[k] != WAIT_OPERATE : before->second[k] != row.codes[k];
      if (changed) {
        Progress(row.mac + " " + std::string(kResultKinds[k]) + ": " +
                 CSqlManagement::StatusText(row.codes[k]));
      }
    }
    shown_[row.mac] = row.codes;
  }
}

int Run::WatchAndReport(const std::vector<std::string>& targets, int jobs) {
  // The deadline is fixed before any waiting, so watching and waiting for jobs share one --watch
  // budget.
  const auto deadline = Clock::now() + std::chrono::seconds(o_.watchSeconds);
  // Nothing to wait for when no job started: the statuses are final.
  if (jobs > 0) {
    DeliveryWatch watch(*store_, targets, o_.watchSeconds);
    while (true) {
      // The verdicts go into the rows as the device list writes them.
      const std::vector<DeviceResult> verdicts = watch.UpdateTargets();
      ReportChanges(ReadDeviceResults(*store_, targets));
      // all_of on an empty list is true, so no verdicts ends the loop at once.
      const bool decided = std::all_of(verdicts.begin(), verdicts.end(), [](DeviceResult v) {
        return v == RESULT_SUCCESS || v == RESULT_FAILED;
      });
      if (decided || Clock::now() >= deadline)
        break;
      // Sleeps at most kWatchPoll and never past the deadline.
      std::this_thread::sleep_until(std::min(deadline, Clock::now() + kWatchPoll));
    }
  }
  // A decided device may still be sending (the configuration after a failed
  // logo): it has the rest of the watch. Jobs sending after that end now, so
  // none outlives the link.
  if (!link_->WaitForJobs(std::max(deadline, Clock::now()))) {
    link_->StopJobs();
    link_->WaitForJobs(Clock::now() + std::chrono::seconds(10));
  }

  // Codes and verdicts from one reading, after the last job has written.
  const std::vector<DeviceResultRow> rows = ReadDeviceResults(*store_, targets);
  ReportChanges(rows);
  PrintResults(rows);
  if (o_.csv) {
    std::string error;
    // A failed CSV export turns the exit status into bad input, even after the deliveries
    // themselves ended.
    if (!ExportResultsCsv(rows, *o_.csv, &error))
      return Fail(kExitBadInput, error);
    document_["csv"] = std::filesystem::absolute(*o_.csv).string();
  }
  // Every row must have succeeded. all_of on empty rows is true, so no rows gives success.
  const bool allSucceeded = std::all_of(rows.begin(), rows.end(), [](const DeviceResultRow& r) {
    return r.verdict == RESULT_SUCCESS;
  });
  return allSucceeded ? kExitSuccess : kExitFailed;
}

void Run::PrintResults(const std::vector<DeviceResultRow>& rows) {
  int successes = 0;
  int failures = 0;
  for (const auto& r : rows) {
    successes += r.verdict == RESULT_SUCCESS;
    failures += r.verdict == RESULT_FAILED;
  }
  // Rows that are neither succeeded nor failed count as undecided.
  const int undecided = static_cast<int>(rows.size()) - successes - failures;
  Json::Value devices(Json::arrayValue);
  for (const auto& r : rows) {
    Json::Value item;
    item["mac"] = r.mac;
    for (std::size_t k = 0; k < r.codes.size(); ++k)
      item[std::string(kResultKinds[k])] = StatusJson(r.codes[k]);
    item["verdict"] = std::string(VerdictName(r.verdict));
    item["advice"] = r.advice;
    item["time"] = r.time;
    devices.append(item);
  }
  document_["devices"] = devices;
  document_["succeeded"] = successes;
  document_["failed"] = failures;
  document_["undecided"] = undecided;
  if (o_.json)
    return;
  // Columns follow the order of each row's codes: configuration, logo, anti-theft, then the
  // verdict. An empty status text is shown as "-".
  out_ << "MAC\t\t\tconfiguration\tlogo\tanti-theft\tverdict\n";
  for (const auto& r : rows) {
    out_ << r.mac;
    for (const std::int32_t code : r.codes) {
      const std::string text = CSqlManagement::StatusText(code);
      out_ << "\t" << (text.empty() ? "-" : text);
    }
    out_ << "\t" << VerdictName(r.verdict) << "\n";
  }
  out_ << successes << " succeeded, " << failures << " failed, " << undecided << " not decided\n";
}

int Run::Template() {
  const std::filesystem::path file = services_.places.TemplateFile();
  if (o_.subcommand == "save") {
    TemplateValues values;
    // Unset options save protection on, an empty AC name and the DNS placeholder.
    values.switchOn = o_.switchOn.value_or(true);
    values.acName = o_.acName.value_or("");
    values.primaryDns = o_.dns1.value_or(std::string(kDnsPlaceholder));
    values.secondaryDns = o_.dns2.value_or(std::string(kDnsPlaceholder));
    document_["name"] = o_.templateName;
    return SaveTemplate(file, o_.templateName, values, port_) ? kExitSuccess
                                                              : Failed(kExitBadInput);
  }
  TemplateList list(file, port_);
  // Any note printed while the list was read is taken to mean the template file could not be used.
  if (port_.Messages() != 0)
    return Failed(kExitBadInput);
  if (o_.subcommand == "list") {
    Json::Value templates(Json::arrayValue);
    for (const auto& name : list.Names()) {
      const TemplateValues v = list.Load(name);
      Json::Value item;
      item["name"] = name;
      item["switchOn"] = v.switchOn;
      item["acName"] = v.acName;
      item["primaryDns"] = v.primaryDns;
      item["secondaryDns"] = v.secondaryDns;
      templates.append(item);
      if (!o_.json)
        out_ << name << "\n";
    }
    document_["templates"] = templates;
    return kExitSuccess;
  }
  // The name is trimmed before it is looked up, unlike the exact match that --load-template uses.
  const std::string name = TrimWhite(o_.templateName);
  document_["name"] = name;
  const auto& names = list.Names();
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    return Fail(kExitBadInput, "no anti-theft template named \"" + name + "\"");
  }
  // When Delete fails, its note to the operator becomes the error.
  return list.Delete(name) ? kExitSuccess : Failed(kExitBadInput);
}

}  // namespace

int RunCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
           const CliServices& services) {
  const ParseResult parsed = ParseCliArguments(arguments);
  if (!parsed.ok) {
    err << "brevant-cli: " << parsed.error << "\n";
    // A script that asked for JSON gets its object for a usage error too.
    if (std::find(arguments.begin(), arguments.end(), "--json") != arguments.end()) {
      const auto& names = CommandNames();
      std::string command;
      // The command is named only when the first argument is a known command, with the template
      // subcommand added for list, save and delete; otherwise it stays empty.
      if (std::find(names.begin(), names.end(), arguments[0]) != names.end()) {
        command = arguments[0];
        if (command == "template" && arguments.size() > 1 &&
            (arguments[1] == "list" || arguments[1] == "save" || arguments[1] == "delete"))
          command += " " + arguments[1];
      }
      Json::Value document;
      document["schema"] = 1;
      document["command"] = command;
      document["exit"] = kExitBadInput;
      document["error"] = parsed.error;
      out << document.toStyledString();
    }
    return kExitBadInput;
  }
  if (parsed.help) {
    out << parsed.helpText;
    return kExitSuccess;
  }
  // Only for this run: in-process callers run many.
  struct Echo {
    // Turns diagnostic echo on or off for this run and always turns it off when the run ends,
    // whether it returns or throws.
    explicit Echo(bool on) { EchoDiagnostics(on); }
    ~Echo() { EchoDiagnostics(false); }
  } echo(parsed.options.verbose);
  Run run(parsed.options, out, err, services);
  return run.Execute();
}

}  // namespace brevant::cli

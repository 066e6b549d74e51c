/*
 * Runs a staging session that delivers one fixed logo, configuration or command to each device as
 * it answers discovery, driven by repeated calls to Tick. Prepare must succeed first: it checks
 * the choices, hashes the logo, and reads the template and any per-device sheet. Each Tick
 * broadcasts discovery, records devices seen, reads results for devices in delivery, then decides
 * the waiting devices (sheet row, own copy, history check) and passes every start of that tick to
 * StartDelivery as one request. Each change goes to the sink as a StagingEvent, ending with one
 * summary once the run is stopping and nothing is delivering.
 */
#include "workflow/staging.h"

#include <algorithm>

#include "i18n/language.h"
#include "link/delivery_file.h"
#include "link/link_control.h"
#include "link/transmit_manage.h"
#include "records/diag_log.h"
#include "records/station_history.h"
#include "tailoring/device_sheet.h"
#include "tailoring/field_rules.h"
#include "tailoring/json_config.h"
#include "tailoring/xml_config.h"
#include "text/text.h"
#include "workflow/customization.h"
#include "workflow/operator_port.h"

namespace brevant {

namespace {

void Tell(OperatorPort& port, const std::string& text) {
  port.Note(Translate("Note"), text, false);
}

bool SendsConfig(std::int32_t kind) {
  return kind == KIND_CONFIG || kind == KIND_LOGO_AND_CONFIG;
}

bool SendsLogo(std::int32_t kind) {
  return kind == KIND_LOGO || kind == KIND_LOGO_AND_CONFIG;
}

// An unopenable file yields an empty hash; the file is read in 64 KiB pieces at growing offsets
// until a read returns nothing.
std::string HashOfFile(const std::filesystem::path& path) {
  std::string why;
  const auto file = DeliveryFile::Open(path.string(), &why);
  if (!file)
    return {};
  Sha256 hash;
  std::vector<std::uint8_t> buffer(64 * 1024);
  std::uint64_t offset = 0;
  for (;;) {
    const std::uint64_t got = file->ReadAt(iovec{buffer.data(), buffer.size()}, offset);
    if (got == 0)
      break;
    hash.Add(buffer.data(), static_cast<std::size_t>(got));
    offset += got;
  }
  return hash.Hex();
}

}  // namespace

// Summary falls out of the switch to the final return, so every kind yields a name.
const char* StagingEventName(StagingEvent::Kind kind) {
  switch (kind) {
    case StagingEvent::Kind::Seen:
      return "seen";
    case StagingEvent::Kind::Planned:
      return "planned";
    case StagingEvent::Kind::Started:
      return "started";
    case StagingEvent::Kind::Result:
      return "result";
    case StagingEvent::Kind::Skipped:
      return "skipped";
    case StagingEvent::Kind::Summary:
      break;
  }
  return "summary";
}

StagingRun::StagingRun(StagingOptions options, DeliveryServices services, OperatorPort& port,
                       EventSink sink)
    : options_(std::move(options)),
      services_(std::move(services)),
      port_(port),
      sink_(std::move(sink)) {
  // Staging has no page to show: the front end follows the events.
  services_.deliveryStarting = nullptr;
}

bool StagingRun::Prepare() {
  // Kinds outside KIND_LOGO..KIND_COMMAND mean nothing was chosen.
  if (options_.kind < KIND_LOGO || options_.kind > KIND_COMMAND) {
    Tell(port_, "Please select a logo image or a configuration file!");
    return false;
  }
  if (const std::string why = CheckDeliveryLink(services_); !why.empty()) {
    Tell(port_, Translate(why));
    return false;
  }
  if (SendsLogo(options_.kind)) {
    if (const std::string why = CheckLogoFile(options_.logo); !why.empty()) {
      Tell(port_, why);
      return false;
    }
    // The logo hash is taken once here and later compared with the history in AlreadyReceived.
    logoHash_ = HashOfFile(options_.logo);
  }
  if (!SendsConfig(options_.kind))
    return true;
  if (const std::string why = CheckConfigFile(options_.config); !why.empty()) {
    Tell(port_, why);
    return false;
  }
  // The lowercased extension picks the private copy folder here, the template reader below and the
  // writer in WriteCopy.
  configKind_ = AsciiLower(options_.config.extension().string());
  std::string folderWhy;
  const auto folder = options_.places.PrivateFolder(
      configKind_ == ".json" ? "ModifyJson" : "ModifyXml", &folderWhy);
  if (!folder) {
    Tell(port_, Translate("Failed to copy the configuration file!") + " " + folderWhy);
    return false;
  }
  copyFolder_ = *folder;
  if (configKind_ == ".xml") {
    if (!ReadXmlTemplate(options_.config, templateFields_)) {
      Tell(port_,
           Translate("Failed to read the XML file.") + " (" + options_.config.string() + ")");
      return false;
    }
  } else {
    std::string error;
    if (!ReadJsonTemplate(options_.config, templateFields_, error)) {
      Tell(port_, Translate(error) + " (" + options_.config.string() + ")");
      return false;
    }
  }
  if (options_.sheet.empty())
    return true;

  if (!ReadDeviceSheet(options_.sheet, templateFields_, rows_)) {
    Tell(port_, Translate("Obtaining excel format information is incorrect!") + " (" +
                    options_.sheet.string() + ")");
    return false;
  }
  // Every row is checked before the first device: a pool row speaks of its
  // row number where a bound row names its device.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // The first data row is sheet row 2: rows_[0] is row 2, rows_[3] is row 5; WriteCopy undoes
    // this with row - 2.
    const int sheetRow = static_cast<int>(i) + 2;
    DeviceFieldRecord row = rows_[i];
    const std::string cell = TrimWhite(row.mac);
    if (cell.empty()) {
      // The rule check gets a row label instead of an empty MAC so its message points at the row.
      row.mac = "row " + std::to_string(sheetRow);
      pool_.push_back(sheetRow);
    } else {
      const auto mac = ParseMacText(cell);
      if (!mac) {
        Tell(port_, "row " + std::to_string(sheetRow) + " of " + options_.sheet.string() + ": \"" +
                        cell + "\" is no MAC address");
        return false;
      }
      // Normalizing the MAC first makes two spellings of one address count as a duplicate.
      const std::string text = DeviceMacText(*mac);
      if (!ownRows_.emplace(text, sheetRow).second) {
        Tell(port_, "The sheet " + options_.sheet.string() + " has two rows for " + text +
                        " (rows " + std::to_string(ownRows_[text]) + " and " +
                        std::to_string(sheetRow) + ")");
        return false;
      }
    }
    if (const auto failure = FirstRuleFailure(row)) {
      Tell(port_, *failure);
      return false;
    }
  }
  // The history keys bindings by the sheet's content hash, so runs on the same sheet share their
  // row bindings.
  sheetHash_ = HashOfFile(options_.sheet);
  if (services_.history != nullptr) {
    // Rows bound by earlier runs on this sheet stay their devices'.
    for (const auto& [row, mac] : services_.history->Bindings(sheetHash_))
      bound_[row] = mac;
  }
  return true;
}

void StagingRun::Emit(StagingEvent event) {
  event.time = LocalTimeText();
  if (sink_)
    sink_(event);
}

bool StagingRun::Tick(Clock::time_point now) {
  if (over_)
    return false;
  // The first Tick fixes the start time, from which idle time counts until a new device appears.
  if (startedAt_ == Clock::time_point{})
    startedAt_ = now;
  if (!stopping_ && (!nextBroadcast_ || now >= *nextBroadcast_)) {
    services_.link->SendDiscover();
    // The next one a period after this one, however late it came: no burst.
    nextBroadcast_ = now + options_.period;
  }
  TakeSeen(now);
  ReadResults(now);
  if (!stopping_) {
    StartWaiting(now);
    const auto succeeded = std::count_if(devices_.begin(), devices_.end(), [](const Device& d) {
      return d.state == State::Succeeded;
    });
    // A count of 0 sets no success limit; an idle time of 0 sets no idle limit.
    if (options_.count > 0 && succeeded >= options_.count)
      Stop();
    const Clock::time_point quietSince = lastNewDevice_.value_or(startedAt_);
    if (options_.idle.count() > 0 && now - quietSince >= options_.idle)
      Stop();
  }
  // Stopping waits for every delivery to end; the summary is emitted once, because over_ makes
  // every later Tick return false at once.
  if (stopping_ && Delivering() == 0) {
    over_ = true;
    Emit(Summary());
    return false;
  }
  return true;
}

void StagingRun::Stop() {
  stopping_ = true;
}

void StagingRun::TakeSeen(Clock::time_point now) {
  for (const std::string& mac : services_.link->TakeSeen()) {
    const auto found = index_.find(mac);
    if (found == index_.end()) {
      Device device;
      device.mac = mac;
      device.firstSeen = device.lastSeen = now;
      index_.emplace(mac, devices_.size());
      devices_.push_back(device);
      lastNewDevice_ = now;
      StagingEvent event;
      event.kind = StagingEvent::Kind::Seen;
      event.mac = mac;
      Emit(event);
      continue;
    }
    Device& device = devices_[found->second];
    // Two periods without an answer: it was away (unplugged) and is back.
    if (now - device.lastSeen > 2 * options_.period)
      device.cameBack = true;
    device.lastSeen = now;
  }
}

int StagingRun::Delivering() const {
  return static_cast<int>(std::count_if(devices_.begin(), devices_.end(), [](const Device& d) {
    return d.state == State::Delivering;
  }));
}

void StagingRun::ReadResults(Clock::time_point now) {
  // The store is queried only while some delivery runs.
  if (Delivering() == 0)
    return;
  std::vector<ap_info_stu> rows;
  int successes = 0;
  int failures = 0;
  if (services_.store == nullptr || !services_.store->QueryCodes(rows, successes, failures))
    return;
  std::map<std::string, std::array<std::int32_t, 3>> codes;
  for (const ap_info_stu& row : rows)
    codes[row.mac] = {row.paraStatus, row.logoStatus, row.antiTheftStatus};
  for (Device& device : devices_) {
    if (device.state != State::Delivering)
      continue;
    const auto found = codes.find(device.mac);
    // A device with no row in the store is judged on all-zero codes.
    const std::array<std::int32_t, 3> c =
        found != codes.end() ? found->second : std::array<std::int32_t, 3>{};
    const DeviceResult verdict = CSqlManagement::EvaluateCodes(c[0], c[1], c[2]);
    StagingEvent event;
    event.kind = StagingEvent::Kind::Result;
    event.mac = device.mac;
    event.attempt = device.attempts;
    event.sheetRow = device.sheetRow;
    event.codes = c;
    event.verdict = verdict;
    if (verdict == RESULT_SUCCESS || verdict == RESULT_FAILED) {
      device.state = verdict == RESULT_SUCCESS ? State::Succeeded : State::Failed;
      device.cameBack = false;
      Emit(event);
      continue;
    }
    // Transferred, and no report after a while: a failure for this run.
    const bool sending = std::find(c.begin(), c.end(), OPERATING) != c.end();
    // The first tick with no code at OPERATING marks the transfer's end; it is cleared again only
    // when a new attempt starts in Carry.
    if (!sending && !device.transferEnded)
      device.transferEnded = now;
    const bool noReport = device.transferEnded && now - *device.transferEnded >= kReportWait;
    // A device with no report kReportWait after the transfer, or kDeliveryLimit after its start,
    // is failed for this attempt.
    if (noReport || now - device.started >= kDeliveryLimit) {
      device.state = State::Failed;
      device.cameBack = false;
      event.verdict = RESULT_FAILED;
      event.reason = noReport ? "the device did not report a result" : "the delivery took too long";
      Emit(event);
    }
  }
}

void StagingRun::StartWaiting(Clock::time_point now) {
  std::vector<Decision> decided;
  int starting = 0;
  {
    // The rows bound, the copies written and the history asked for every
    // device due, in one commit before anything is sent: one commit each
    // kept the last of many new devices waiting for the disk once for every
    // device before it.
    StationHistory::Batch batch(services_.history);
    for (Device& device : devices_) {
      // A failed device gets another try once it was away and is back.
      if (device.state == State::Failed && device.cameBack && device.attempts < options_.attempts) {
        device.cameBack = false;
        device.state = State::Waiting;
      }
      if (device.state != State::Waiting)
        continue;
      // Jobs already running plus those started in this pass are capped by maxJobs; break leaves
      // later devices for a later tick.
      if (options_.maxJobs > 0 && Delivering() + starting >= options_.maxJobs)
        break;
      decided.push_back(Decide(device));
      starting += decided.back().what == Decision::What::Start ? 1 : 0;
    }
  }
  // Starting happens only after the batch's scope has ended, so history written while deciding is
  // committed before anything is sent.
  Carry(decided, now);
}

// Returns Start unless a step fails (Skip, with reason) or the run is dry (Plan); the device
// becomes Skipped or Planned at once, while a Start leaves it Waiting until Carry.
StagingRun::Decision StagingRun::Decide(Device& device) {
  Decision decision;
  decision.device = &device;
  const auto skip = [&](std::string reason) {
    device.state = State::Skipped;
    decision.what = Decision::What::Skip;
    decision.reason = std::move(reason);
    return decision;
  };
  const bool tailored = SendsConfig(options_.kind) && !options_.sheet.empty();
  if (tailored && device.sheetRow == 0) {
    std::string why;
    device.sheetRow = RowFor(device.mac, &why);
    if (device.sheetRow == 0)
      return skip(why);
  }
  if (SendsConfig(options_.kind)) {
    std::string why;
    decision.copy = WriteCopy(device.mac, device.sheetRow, &why);
    if (!decision.copy)
      return skip(why);
  }
  // A dry run plans without the history check, so every device that gets a copy is planned.
  if (options_.dryRun) {
    device.state = State::Planned;
    decision.what = Decision::What::Plan;
    return decision;
  }
  // Unless again is set, a device whose history already shows success with these very files or
  // this command is skipped.
  if (!options_.again && AlreadyReceived(device.mac, decision.copy))
    return skip(
        "the history holds a success of this very delivery to it (--again sends it anyway)");
  return decision;
}

void StagingRun::Carry(std::vector<Decision>& decided, Clock::time_point now) {
  std::vector<const Decision*> starting;
  for (const Decision& decision : decided) {
    if (decision.what == Decision::What::Start)
      starting.push_back(&decision);
  }
  bool started = true;
  if (!starting.empty()) {
    DeliveryRequest request;
    request.kind = options_.kind;
    request.logo = options_.logo;
    request.command = options_.command;
    for (const Decision* decision : starting) {
      request.targets.push_back(decision->device->mac);
      request.sheetRows.push_back(decision->device->sheetRow);
    }
    // The copy of the index-th target is looked up; it is removed once its job has it open unless
    // keepCopies is set. The lambda refers to local vectors and is used only by the StartDelivery
    // call below.
    request.configFor = [&](std::size_t index,
                            const std::string&) -> std::optional<DeviceConfiguration> {
      if (!starting[index]->copy)
        return std::nullopt;
      return DeviceConfiguration{*starting[index]->copy, !options_.keepCopies};
    };
    if (SendsConfig(options_.kind) && !options_.sheet.empty())
      request.sheet = options_.sheet.filename().string();
    // The link can take no delivery now (it ended, say): nothing more starts.
    started = StartDelivery(request, port_, services_).has_value();
    if (!started)
      Stop();
  }
  for (const Decision& decision : decided) {
    Device& device = *decision.device;
    StagingEvent event;
    event.mac = device.mac;
    event.sheetRow = device.sheetRow;
    switch (decision.what) {
      case Decision::What::Skip:
        event.kind = StagingEvent::Kind::Skipped;
        event.reason = decision.reason;
        break;
      case Decision::What::Plan:
        event.kind = StagingEvent::Kind::Planned;
        event.config = decision.copy.value_or(std::filesystem::path());
        break;
      case Decision::What::Start:
        // When the request was refused, started devices get no event and stay Waiting, which the
        // summary counts as waiting.
        if (!started)
          continue;
        ++device.attempts;
        device.state = State::Delivering;
        device.started = now;
        device.transferEnded.reset();
        event.kind = StagingEvent::Kind::Started;
        event.attempt = device.attempts;
        event.config = decision.copy.value_or(std::filesystem::path());
        break;
    }
    Emit(event);
  }
}

// Order of choice: the row naming the MAC, then a row already bound to it by this or an earlier
// run, then the first free pool row; 0 with a reason when none is left.
int StagingRun::RowFor(const std::string& mac, std::string* why) {
  const std::string sheetName = options_.sheet.filename().string();
  // Written down before anything is sent; in a dry run nothing is.
  const auto bind = [&](int row) {
    if (options_.dryRun || services_.history == nullptr || !services_.history->IsOpen())
      return true;
    return services_.history->Bind(sheetHash_, sheetName, row, mac);
  };
  const auto take = [&](int row) {
    bound_[row] = mac;
    // boundOrder_ keeps the order in which devices were first bound, which Bindings reports in.
    boundOrder_.push_back(mac);
    return row;
  };
  // A row naming the device is its own whatever Bind reports.
  if (const auto own = ownRows_.find(mac); own != ownRows_.end()) {
    bind(own->second);
    return take(own->second);
  }
  for (const auto& [row, holder] : bound_) {
    if (holder == mac) {
      if (std::find(boundOrder_.begin(), boundOrder_.end(), mac) == boundOrder_.end())
        boundOrder_.push_back(mac);
      return row;
    }
  }
  for (const int row : pool_) {
    if (bound_.count(row) != 0)
      continue;
    // A refused Bind means another run holds the row: the holder is copied from the history so
    // later devices pass over it too.
    if (!bind(row)) {
      // Another run took it a moment ago: it is that device's.
      if (services_.history != nullptr) {
        const auto now = services_.history->Bindings(sheetHash_);
        if (const auto taken = now.find(row); taken != now.end())
          bound_[row] = taken->second;
      }
      continue;
    }
    return take(row);
  }
  if (why != nullptr)
    *why = "no row of the sheet names it, and no row is left in the pool";
  return 0;
}

std::optional<std::filesystem::path> StagingRun::WriteCopy(const std::string& mac, int row,
                                                           std::string* why) {
  // Row 0 means no sheet row: the template is written for the MAC alone with empty fields.
  const bool tailored = row > 0;
  const DeviceFileSource source{options_.config, tailored, templateFields_.dualBand};
  DeviceFieldRecord fields;
  if (tailored)
    fields = rows_[static_cast<std::size_t>(row - 2)];
  std::filesystem::path written;
  std::string note;
  const bool ok = configKind_ == ".json"
                      ? WriteDeviceJson(source, fields, mac, copyFolder_, &written, &note)
                      : WriteDeviceXml(source, fields, mac, copyFolder_, &written, &note);
  if (!ok) {
    if (why != nullptr)
      *why = note.empty() ? "its copy of the configuration could not be written" : note;
    return std::nullopt;
  }
  return written;
}

bool StagingRun::AlreadyReceived(const std::string& mac,
                                 const std::optional<std::filesystem::path>& copy) {
  if (services_.history == nullptr)
    return false;
  StationHistory& history = *services_.history;
  // A command is compared by the hash of its text.
  if (options_.kind == KIND_COMMAND)
    return history.HasSucceeded(mac, "antitheft", Sha256Hex(options_.command));
  // A skip needs every part sent to have succeeded already: logo by its hash, configuration by the
  // hash of this device's fresh copy.
  if (SendsLogo(options_.kind) && !history.HasSucceeded(mac, "logo", logoHash_))
    return false;
  if (SendsConfig(options_.kind) &&
      !(copy && history.HasSucceeded(mac, "configuration", HashOfFile(*copy))))
    return false;
  return true;
}

// Each device in first-bound order, with every row bound to it; used is true only when that device
// succeeded in this run.
std::vector<StagingRun::Binding> StagingRun::Bindings() const {
  std::vector<Binding> bindings;
  for (const std::string& mac : boundOrder_) {
    for (const auto& [row, holder] : bound_) {
      if (holder != mac)
        continue;
      Binding binding;
      binding.mac = mac;
      binding.sheetRow = row;
      const auto device = index_.find(mac);
      binding.used = device != index_.end() && devices_[device->second].state == State::Succeeded;
      bindings.push_back(binding);
    }
  }
  return bindings;
}

StagingEvent StagingRun::Summary() const {
  StagingEvent summary;
  summary.kind = StagingEvent::Kind::Summary;
  summary.time = LocalTimeText();
  summary.seen = static_cast<int>(devices_.size());
  for (const Device& device : devices_) {
    switch (device.state) {
      case State::Succeeded:
        ++summary.succeeded;
        break;
      case State::Failed:
        ++summary.failed;
        break;
      case State::Skipped:
        ++summary.skipped;
        break;
      case State::Planned:
        ++summary.planned;
        break;
      // Devices still waiting or delivering are both counted as waiting.
      case State::Waiting:
      case State::Delivering:
        ++summary.waiting;
        break;
    }
  }
  return summary;
}

std::string BindingsCsv(const std::vector<StagingRun::Binding>& bindings,
                        const std::string& sheetName) {
  // Lines end in CRLF; only the sheet name is quoted.
  std::string text = "mac,sheet,row,used\r\n";
  for (const auto& binding : bindings) {
    std::string sheet = sheetName;
    // A sheet name holding a comma, quote or line break is quoted with inner quotes doubled, e.g.
    // a"b,c becomes "a""b,c".
    if (sheet.find_first_of(",\"\r\n") != std::string::npos) {
      std::string quoted = "\"";
      for (const char c : sheet)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      sheet = quoted + "\"";
    }
    text += binding.mac + "," + sheet + "," + std::to_string(binding.sheetRow) + "," +
            (binding.used ? "yes" : "no") + "\r\n";
  }
  return text;
}

}  // namespace brevant

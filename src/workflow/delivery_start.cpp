/*
 * Checks and starts the delivery of a logo, a configuration file or a command to a set of devices
 * over the link. StartDelivery first checks the store and the link and opens the logo once. A dry
 * run then goes to PlanDelivery; otherwise it resets the targets' statuses and builds one job per
 * target, asking request.configFor for each device's file. Next it writes the history rows in one
 * batch, then hands each job to the link, marking in the store and the history every job that
 * could not start. The Check functions return an empty string when all is well and a readable
 * reason otherwise. BringUpAdapter selects an adapter, then listens on it.
 */
#include "workflow/delivery_start.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "i18n/language.h"
#include "link/delivery.h"
#include "link/delivery_file.h"
#include "link/link_control.h"
#include "records/diag_log.h"
#include "records/station_history.h"
#include "records/status_store.h"
#include "tailoring/picture_size.h"
#include "text/text.h"
#include "workflow/customization.h"
#include "workflow/operator_port.h"

namespace brevant {

namespace {

// Case is ignored: "Setup.XML" gives ".xml", while "a.txt" or a name with no extension gives an
// empty string.
std::string ConfigurationKindOf(const std::filesystem::path& file) {
  const std::string extension = AsciiLower(file.extension().string());
  return extension == ".xml" || extension == ".json" ? extension : std::string();
}

void Tell(OperatorPort& port, const std::string& text) {
  port.Note(Translate("Note"), text, false);
}

// The store and history categories a delivery kind touches. An unknown kind gives none, so it gets
// neither history rows nor failure statuses.
std::vector<int> CategoriesOf(std::int32_t kind) {
  switch (kind) {
    case KIND_LOGO:
      return {LOG_DATA};
    case KIND_CONFIG:
      return {PARA_DATA};
    case KIND_LOGO_AND_CONFIG:
      return {LOG_DATA, PARA_DATA};
    case KIND_COMMAND:
      return {JSON_CMD_DATA};
    default:
      return {};
  }
}

// The SHA-256 of what a file holds now.
std::string HashOf(const DeliveryFile& file) {
  // Reads 64 KiB at a time at growing offsets until ReadAt returns 0. A 150 KiB file takes reads
  // of 64, 64 and 22 KiB, then the empty read that ends the loop.
  Sha256 hash;
  std::vector<std::uint8_t> buffer(64 * 1024);
  std::uint64_t offset = 0;
  for (;;) {
    const std::uint64_t got = file.ReadAt(iovec{buffer.data(), buffer.size()}, offset);
    if (got == 0)
      break;
    hash.Add(buffer.data(), static_cast<std::size_t>(got));
    offset += got;
  }
  return hash.Hex();
}

// A history row for each kind the job carries, written before it starts.
void BeginHistory(const DeliveryServices& services, const DeliveryRequest& request,
                  const std::string& adapter, const std::string& mac, const DeliveryJob& job,
                  const std::string& logoHash, int sheetRow) {
  // One entry per category: KIND_LOGO_AND_CONFIG writes a logo entry, then a configuration entry.
  for (const int category : CategoriesOf(request.kind)) {
    HistoryEntry entry;
    entry.station = services.who.station;
    entry.operatorName = services.who.operatorName;
    entry.program = services.who.program;
    entry.version = services.who.version;
    entry.adapter = adapter;
    entry.mac = mac;
    entry.kind = std::string(HistoryKind(category));
    entry.status = OPERATING;
    if (category == LOG_DATA) {
      entry.file = request.logo.filename().string();
      entry.sha256 = logoHash;
    } else if (category == PARA_DATA) {
      entry.file = std::filesystem::path(job.configPath).filename().string();
      // A configuration that failed its check or could not be opened is recorded with an empty
      // hash.
      entry.sha256 = job.configFile ? HashOf(*job.configFile) : "";
      // A sheetRow of 0 means no sheet row, so only positive rows tie the entry to the sheet.
      if (sheetRow > 0) {
        entry.sheet = request.sheet;
        entry.sheetRow = sheetRow;
      }
    } else {
      entry.sha256 = Sha256Hex(request.command);
    }
    // Passing the job's delivery generation lets later results find this entry.
    services.history->Begin(entry, category, job.delivery);
  }
}

}  // namespace

// Goes through the targets as StartDelivery would, but touches neither the store nor the link and
// does not parse the MACs. It stops at the first target for which configFor gives nothing, so with
// three targets and no file for index 2 it returns 2.
std::optional<int> PlanDelivery(const DeliveryRequest& request, const DeliveryFile* logo,
                                const DeliveryServices& services) {
  const bool sendsConfig = request.kind == KIND_CONFIG || request.kind == KIND_LOGO_AND_CONFIG;
  int planned = 0;
  for (std::size_t i = 0; i < request.targets.size(); ++i) {
    PlannedDelivery plan;
    plan.mac = request.targets[i];
    plan.kind = request.kind;
    if (sendsConfig) {
      // Without a configFor callback a configuration delivery plans nothing.
      const auto config = request.configFor ? request.configFor(i, plan.mac) : std::nullopt;
      if (!config)
        break;
      plan.config = config->file;
    }
    if (logo != nullptr)
      plan.logo = request.logo;
    // When sheetRows is shorter than the target list, the remaining targets get 0, meaning no
    // sheet row.
    plan.sheetRow = i < request.sheetRows.size() ? request.sheetRows[i] : 0;
    if (services.planned)
      services.planned(plan);
    ++planned;
  }
  return planned;
}

// Runs from the cheapest check to the costliest and returns the first failure; an empty string
// means the file can be sent.
std::string CheckReadableFile(const std::filesystem::path& file, const char* what) {
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  // A folder on the way that the operator may not enter hides the file.
  if (error == std::errc::permission_denied) {
    return std::string(what) + " " + file.string() + " cannot be read (permission denied)";
  }
  // Any other status error is reported as the file not existing.
  if (error || !std::filesystem::exists(status)) {
    return std::string(what) + " " + file.string() + " does not exist";
  }
  if (std::filesystem::is_directory(status)) {
    return std::string(what) + " " + file.string() + " is a folder, not a file";
  }
  if (!std::filesystem::is_regular_file(status)) {
    return std::string(what) + " " + file.string() + " is not a plain file";
  }
  // A regular file can still deny reading; access() tests this before the open.
  if (::access(file.c_str(), R_OK) != 0) {
    return std::string(what) + " " + file.string() + " cannot be read (permission denied)";
  }
  const auto size = std::filesystem::file_size(file, error);
  if (error)
    return std::string(what) + " " + file.string() + ": " + error.message();
  if (size > kLargestTransfer) {
    return std::string(what) + " " + file.string() + " has " + std::to_string(size) +
           " bytes; one transfer carries at most " + std::to_string(kLargestTransfer) +
           " (65535 chunks of 1024 bytes)";
  }
  return {};
}

std::string CheckLogoFile(const std::filesystem::path& file) {
  if (auto why = CheckReadableFile(file, "logo"); !why.empty())
    return why;
  // An empty result means the header is not one of the four picture formats named.
  const auto size = ReadPictureSize(file);
  if (!size)
    return "logo " + file.string() + " is not a PNG, JPEG, BMP or GIF picture";
  // An oversized picture is rejected, not cropped here: cropping happens in the window.
  if (LogoNeedsCropping(size->width, size->height)) {
    return "logo " + file.string() + " is " + std::to_string(size->width) + " x " +
           std::to_string(size->height) + " pixels; a device shows at most " +
           std::to_string(kLogoWidth) + " x " + std::to_string(kLogoHeight) +
           " (crop it in the window first)";
  }
  return {};
}

std::string CheckConfigFile(const std::filesystem::path& file) {
  // The extension is checked before the file is touched at all.
  if (ConfigurationKindOf(file).empty())
    return "configuration file " + file.string() + " is neither .xml nor .json";
  return CheckReadableFile(file, "configuration file");
}

std::string CheckDeliveryLink(const DeliveryServices& services) {
  if (services.store == nullptr || !services.store->IsOpen())
    return "Failed to open database, unable to get data.";
  // Tested before IsUp, so a link that ended reports its own notice and not the generic "not
  // ready".
  if (services.link != nullptr && !services.link->Failure().empty())
    return kLinkEndedNotice;
  if (services.link == nullptr || !services.link->IsUp())
    return "The device link is not ready: choose an adapter and scan first.";
  // A 1286-byte frame does not fit a smaller link: every frame would be cut.
  if (const auto mtu = services.link->Mtu(); mtu && *mtu < kMinimumLinkMtu)
    return "The adapter's MTU is too small for the devices' frames (at least 1272 bytes).";
  return {};
}

std::optional<int> StartDelivery(const DeliveryRequest& request, OperatorPort& port,
                                 const DeliveryServices& services) {
  // On failure nothing has changed yet: no statuses reset, deliveryStarting not called.
  if (const std::string why = CheckDeliveryLink(services); !why.empty()) {
    Tell(port, Translate(why));
    return std::nullopt;
  }
  const bool sendsLogo = request.kind == KIND_LOGO || request.kind == KIND_LOGO_AND_CONFIG;
  const bool sendsConfig = request.kind == KIND_CONFIG || request.kind == KIND_LOGO_AND_CONFIG;
  // One picture for every device: opened once, so each device gets what was checked.
  std::shared_ptr<const DeliveryFile> logo;
  // Only readability is checked here, and before the dry-run branch, so a dry run also stops on an
  // unreadable logo.
  if (sendsLogo) {
    std::string why = CheckReadableFile(request.logo, "logo");
    if (why.empty())
      logo = DeliveryFile::Open(request.logo.string(), &why);
    if (!logo) {
      Tell(port, Translate("The logo cannot be sent:") + " " + why);
      return std::nullopt;
    }
  }

  // A dry run checks and prepares everything and sends nothing.
  if (services.dryRun)
    return PlanDelivery(request, logo.get(), services);
  // Called only on a real run, after every check above has passed.
  if (services.deliveryStarting)
    services.deliveryStarting();
  CSqlManagement& store = *services.store;
  LinkControl& link = *services.link;
  // Only the targets start afresh: every other device keeps the verdict of
  // its own last delivery (a retry of ten must not erase the round before).
  store.ResetStatuses(request.targets);
  // Hashed once for all devices, and only when a history is kept.
  const std::string logoHash = logo && services.history != nullptr ? HashOf(*logo) : "";
  struct Target {
    std::string mac;
    DeliveryJob job;
    std::string why;  // why it gets no job
    int sheetRow = 0;
  };
  std::vector<Target> prepared;
  prepared.reserve(request.targets.size());
  for (std::size_t i = 0; i < request.targets.size(); ++i) {
    const std::string& mac = request.targets[i];
    const auto device = ParseMacText(mac);
    // A bad MAC gets no job, no status change and no history row; later targets go on.
    if (!device) {
      WriteLog("StartDelivery", 1, __LINE__, "target %s is no MAC address; skipped", mac.c_str());
      continue;
    }
    Target target;
    target.mac = mac;
    DeliveryJob& job = target.job;
    job.destination = *device;
    job.kind = request.kind;
    if (sendsConfig) {
      // This device and the later ones get no job; those before it go on.
      const auto config = request.configFor ? request.configFor(i, mac) : std::nullopt;
      if (!config)
        break;
      job.configPath = config->file.string();
      // A failed check does not drop the target: the reason travels in target.why, and the start
      // loop marks the device failed.
      target.why = CheckConfigFile(job.configPath);
      if (target.why.empty())
        job.configFile = DeliveryFile::Open(job.configPath, &target.why);
      // The job sends from the open file: the device's secrets need no name
      // on the disk any more.
      if (config->removeOnceOpen && ::unlink(config->file.c_str()) != 0 && errno != ENOENT) {
        WriteLog("StartDelivery", 1, __LINE__, "%s could not be removed: %s", config->file.c_str(),
                 std::strerror(errno));
      }
    }
    if (sendsLogo) {
      job.logoPath = request.logo.string();
      job.logoFile = logo;
    }
    job.commandText = request.command;
    // Each category the job carries shows OPERATING until its result arrives.
    if (sendsLogo)
      store.SetLogoStatus(mac, OPERATING);
    if (sendsConfig)
      store.SetParaStatus(mac, OPERATING);
    if (request.kind == KIND_COMMAND)
      store.SetAntiTheftStatus(mac, OPERATING);
    // Results of an earlier delivery to the device then cannot count for this one.
    job.delivery = store.DeliveryGeneration(mac);
    target.sheetRow = i < request.sheetRows.size() ? request.sheetRows[i] : 0;
    prepared.push_back(std::move(target));
  }
  // Every history row is written before any job starts, in one commit: one
  // each would keep the last device waiting for the disk once per device.
  if (services.history != nullptr) {
    StationHistory::Batch batch(services.history);
    for (const Target& target : prepared)
      BeginHistory(services, request, link.AdapterName(), target.mac, target.job, logoHash,
                   target.sheetRow);
  }

  int started = 0;
  for (Target& target : prepared) {
    const std::string& mac = target.mac;
    // A reason found during preparation wins; otherwise the job's own field check decides.
    std::string why = std::move(target.why);
    if (why.empty())
      why = target.job.CheckFields();
    // Copied now because StartJob takes the job by move.
    const std::uint64_t delivery = target.job.delivery;
    if (why.empty() && link.StartJob(std::move(target.job), &why)) {
      ++started;
      continue;
    }
    // The list shows it failed instead of busy for ever.
    WriteLog("StartDelivery", 1, __LINE__, "no delivery job for %s: %s", mac.c_str(), why.c_str());
    for (const int category : CategoriesOf(request.kind)) {
      // Marked with this job's generation, so the failure counts for this delivery only.
      store.SetTransferStatus(category, mac, TRANSMIT_FAIL, delivery);
      if (services.history != nullptr)
        services.history->Record(category, mac, delivery, TRANSMIT_FAIL);
    }
  }
  // Counts only the jobs the link accepted: five targets with one bad MAC and one failed
  // configuration check give 3.
  return started;
}

// Listening is tried only once the adapter is selected. When selection fails, listening stays at
// its default and the message is the selection's reason.
AdapterBringUp BringUpAdapter(LinkControl& link, const AdapterRecord& adapter) {
  AdapterBringUp up;
  std::string why;
  up.selected = link.SelectAdapter(adapter, &why);
  if (!up.selected) {
    up.message = why;
    return up;
  }
  up.listening = link.Listen();
  if (!up.listening)
    up.message = "cannot listen on " + adapter.name + ": " + link.LastOpenError();
  return up;
}

}  // namespace brevant

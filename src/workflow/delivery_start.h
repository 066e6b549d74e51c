#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/adapters.h"
#include "records/station_history.h"

namespace brevant {

class CSqlManagement;
class DeliveryFile;
class LinkControl;
class OperatorPort;

// What a delivery reaches beyond the page that starts it.
struct PlannedDelivery;

struct DeliveryServices {
  CSqlManagement* store = nullptr;
  LinkControl* link = nullptr;
  // Called once a delivery is confirmed and checked, before anything is
  // changed: the window shows the device list and starts watching.
  std::function<void()> deliveryStarting;
  // The station's history (a row for each device and kind, with the hash of
  // what it is sent) and who delivers; no history when null.
  StationHistory* history = nullptr;
  HistoryContext who = {};
  // A dry run: every check, each device's own file written, and each
  // device's delivery handed to `planned` instead of sent.
  bool dryRun = false;
  std::function<void(const PlannedDelivery&)> planned = {};
};

// What a dry run would have sent to one device.
struct PlannedDelivery {
  std::string mac;
  std::int32_t kind = 0;
  std::filesystem::path config;  // kinds 2 and 3: the device's own copy
  std::filesystem::path logo;    // kinds 1 and 3
  int sheetRow = 0;              // the sheet row it was made from; 0: none
};

// A target's configuration file as a delivery is given it.
struct DeviceConfiguration {
  std::filesystem::path file;
  // A copy written for this device's job alone (it holds the device's
  // secrets): removed as soon as the job has it open, or could not start.
  // The job keeps its descriptor, so it still sends every byte.
  bool removeOnceOpen = false;
};

// One delivery as a front end asks for it.
struct DeliveryRequest {
  std::int32_t kind = 0;             // DeliveryKind
  std::vector<std::string> targets;  // MAC texts, in list order
  std::filesystem::path logo;        // kinds 1 and 3: one picture for every device
  // Kinds 2 and 3: writes target i's own copy of the configuration and gives
  // it; nothing stops the delivery at that device (the jobs started before
  // it go on).
  std::function<std::optional<DeviceConfiguration>(std::size_t index, const std::string& mac)>
      configFor;
  std::string command;  // kind 4: one text for every device
  // The per-device sheet the copies are made from (its name), and the row of
  // each target in it (0: none), for the history.
  std::string sheet;
  std::vector<int> sheetRows;
};

// The largest file one transfer carries: 65535 chunks of 1024 bytes.
inline constexpr std::uintmax_t kLargestTransfer = 65535ull * 1024ull;

// Why the file cannot be read whole for a transfer (untranslated, naming it
// as `what`): missing, a folder or no plain file, not readable, too large.
std::string CheckReadableFile(const std::filesystem::path& file, const char* what);
// Why a file cannot be delivered as a logo or a configuration (untranslated,
// naming the file); empty when it can.
std::string CheckLogoFile(const std::filesystem::path& file);
std::string CheckConfigFile(const std::filesystem::path& file);

// Why no delivery can start on the link now (an untranslated note text);
// empty when one can: the store is open, the link listens on an adapter whose
// interface carries the devices' 1286-byte frames.
std::string CheckDeliveryLink(const DeliveryServices& services);

// The one way a delivery starts, for every front end. The link and the logo
// (readable whole, one transfer's size at most) are checked first (a note,
// and nothing changed, when one fails); then the window is told, the targets'
// statuses are cleared (every other device keeps its own), each target in
// list order is marked busy for its kinds, with the device's delivery
// generation and its files opened here, the history rows of them all are
// written in one commit, and then each is given its job. A target whose job
// cannot start is marked TRANSMIT_FAIL, so the list never shows it busy for
// ever. A copy to be removed once open goes right after its job's start,
// whatever came of it. Returns the number of jobs started; nothing when the
// checks stopped it.
std::optional<int> StartDelivery(const DeliveryRequest& request, OperatorPort& port,
                                 const DeliveryServices& services);

// What bringing an adapter up came to.
struct AdapterBringUp {
  bool selected = false;   // its capture device was found
  bool listening = false;  // and the link listens on it
  // Untranslated: the capture library's words when the device could not be
  // looked for; otherwise why it is not listening. Empty when it listens.
  std::string message;
};

// A dry run's part of StartDelivery: each target's copy written and handed
// to services.planned; the number planned.
std::optional<int> PlanDelivery(const DeliveryRequest& request, const DeliveryFile* logo,
                                const DeliveryServices& services);

// Selects the adapter on the link and starts listening on it: how both front
// ends bring an adapter up.
AdapterBringUp BringUpAdapter(LinkControl& link, const AdapterRecord& adapter);

}  // namespace brevant

#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/places.h"
#include "records/status_store.h"
#include "tailoring/device_fields.h"
#include "workflow/delivery_start.h"

namespace brevant {

class OperatorPort;

// What a staging run delivers and how.
struct StagingOptions {
  std::int32_t kind = 0;         // DeliveryKind
  std::filesystem::path logo;    // kinds 1 and 3
  std::filesystem::path config;  // kinds 2 and 3: the operator's configuration file
  // Per-device values (kinds 2 and 3): rows bound to a device by their MAC
  // cell, and rows with an empty MAC cell, a pool a new device takes from.
  std::filesystem::path sheet;
  std::string command;  // kind 4
  // Each device's own copy of the configuration goes to ModifyXml/ or
  // ModifyJson/ of the places' personal folder (it holds the device's
  // secrets), and is removed once its job has it open unless keepCopies.
  Places places;
  bool keepCopies = false;
  std::chrono::milliseconds period{2000};  // between discovery broadcasts
  int maxJobs = 0;                         // devices sent to at once; 0: no limit
  int attempts = 3;                        // per device
  bool again = false;  // deliver also what the history says the device received with success
  int count = 0;       // stop after this many successes; 0: never
  std::chrono::seconds idle{0};  // stop when no new device came for this long; 0: never
  bool dryRun = false;           // plan and write, send nothing but discovery
};

// One decision of a staging run.
struct StagingEvent {
  enum class Kind { Seen, Planned, Started, Result, Skipped, Summary };
  Kind kind = Kind::Seen;
  std::string time;  // local time, "%Y-%m-%d %H:%M:%S"
  std::string mac;
  int attempt = 0;                      // Started, Result: 1 for the first
  int sheetRow = 0;                     // the sheet row it was given; 0: none
  std::filesystem::path config;         // Planned, Started: the device's own copy
  std::array<std::int32_t, 3> codes{};  // Result: configuration, logo, anti-theft
  DeviceResult verdict = RESULT_IDLE;   // Result
  std::string reason;                   // Skipped, a Result without a device's report
  // Summary.
  int seen = 0, succeeded = 0, failed = 0, skipped = 0, waiting = 0, planned = 0;
};

// "seen", "planned", "started", "result", "skipped", "summary".
const char* StagingEventName(StagingEvent::Kind kind);

// Continuous staging: the link stays open and a discovery request goes out
// every period; each device seen for the first time gets the delivery once,
// with its own values, through the one start path. A device that succeeded
// gets nothing more in this run, nor later when the station's history holds a
// success of the same kind and the same bytes (unless `again`). A device that
// failed is tried again when it comes back after an absence of at least two
// periods (it was replugged), up to `attempts` times. A sheet's rows go each to
// one device only: the binding is written to the history before anything is
// sent, so neither a crash nor a restart can hand a row to another device.
// Every decision is one event. The caller ticks it on its own clock.
class StagingRun {
 public:
  using Clock = std::chrono::steady_clock;
  using EventSink = std::function<void(const StagingEvent&)>;

  // services: the store, the link (listening), the history (it may be null:
  // then nothing is kept across runs), who delivers. Events go to sink.
  StagingRun(StagingOptions options, DeliveryServices services, OperatorPort& port, EventSink sink);

  // Checks everything before the first device: the files, the sheet read and
  // every row of it by the field rules, the link. False, with a note through
  // the port, when staging cannot start.
  bool Prepare();
  // One step at `now`: the broadcast when due, the devices seen, results
  // read, deliveries started as the limits allow. False once the run is over
  // (stopped and no delivery left under way); the summary event came then.
  bool Tick(Clock::time_point now);
  // No new delivery from now on; those under way end or time out.
  void Stop();
  bool Stopping() const { return stopping_; }

  // Which device got which sheet row, in the order they were bound.
  struct Binding {
    std::string mac;
    int sheetRow = 0;
    bool used = false;  // the device reported success
  };
  std::vector<Binding> Bindings() const;
  StagingEvent Summary() const;

  // How long a device whose transfer ended may take to report, and how long
  // a delivery may last at all, before it counts as failed.
  static constexpr std::chrono::seconds kReportWait{15};
  static constexpr std::chrono::seconds kDeliveryLimit{600};

 private:
  enum class State { Waiting, Delivering, Succeeded, Failed, Skipped, Planned };
  struct Device {
    std::string mac;
    State state = State::Waiting;
    Clock::time_point firstSeen;
    Clock::time_point lastSeen;
    bool cameBack = false;  // seen again after an absence
    int attempts = 0;
    int sheetRow = 0;  // 0: none
    Clock::time_point started;
    std::optional<Clock::time_point> transferEnded;
  };

  void Emit(StagingEvent event);
  void TakeSeen(Clock::time_point now);
  void ReadResults(Clock::time_point now);
  void StartWaiting(Clock::time_point now);
  // What becomes of a device due for a delivery: skipped (never to be sent
  // to, and why), planned (a dry run) or to be started, with its own copy.
  struct Decision {
    enum class What { Skip, Plan, Start };
    Device* device = nullptr;
    What what = What::Start;
    std::string reason;
    std::optional<std::filesystem::path> copy;
  };
  // Its sheet row, its copy, the history's word on it.
  Decision Decide(Device& device);
  // One delivery for every device to be started; then each decision's event, in list order.
  void Carry(std::vector<Decision>& decided, Clock::time_point now);
  // The device's sheet row: its own, the one bound to it before, or the next
  // free one of the pool (bound now). 0 and the reason when there is none.
  int RowFor(const std::string& mac, std::string* why);
  std::optional<std::filesystem::path> WriteCopy(const std::string& mac, int row, std::string* why);
  bool AlreadyReceived(const std::string& mac, const std::optional<std::filesystem::path>& copy);
  int Delivering() const;

  StagingOptions options_;
  DeliveryServices services_;
  OperatorPort& port_;
  EventSink sink_;

  std::vector<Device> devices_;  // in the order first seen
  std::map<std::string, std::size_t> index_;
  std::optional<Clock::time_point> nextBroadcast_;
  std::optional<Clock::time_point> lastNewDevice_;
  Clock::time_point startedAt_;
  bool stopping_ = false;
  bool over_ = false;

  // The configuration's template fields and the sheet.
  std::string configKind_;            // ".xml" or ".json"
  std::filesystem::path copyFolder_;  // where the devices' copies go
  DeviceFieldRecord templateFields_;
  std::vector<DeviceFieldRecord> rows_;  // in sheet order; row n of the sheet is rows_[n - 2]
  std::map<std::string, int> ownRows_;   // MAC (upper case) to sheet row
  std::vector<int> pool_;                // rows with no MAC, in sheet order
  std::map<int, std::string> bound_;     // sheet row to MAC, this run's and the history's
  std::vector<std::string> boundOrder_;  // MACs in the order their rows were bound
  std::string sheetHash_;
  std::string logoHash_;
};

// The bindings as CSV: mac,sheet,row,used; CR LF line ends.
std::string BindingsCsv(const std::vector<StagingRun::Binding>& bindings,
                        const std::string& sheetName);

}  // namespace brevant

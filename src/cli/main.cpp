#include <signal.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/exe_dir.h"
#include "app/places.h"
#include "app/startup.h"
#include "cli/cli_app.h"
#include "link/adapters.h"
#include "link/link_core.h"
#include "link/pcap_capture.h"
#include "records/diag_log.h"

namespace {

std::atomic<bool> gStop{false};

void RequestStop(int) {
  gStop = true;
}

}  // namespace

// The composition root: the system's adapters, the core assembled in this
// process (brevant-cli holds the capability itself), the station's history,
// and the program's places (beside it in a bundle; the shared state folder
// and the operator's own in an installed copy).
int main(int argc, char** argv) {
  using namespace brevant;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // --verbose also prints them on standard error.
  RouteDiagnostics(OperatorDiagnosticRoute("brevant-cli"));
  // Side by side with the window or other runs: no one-copy guard here.
  const auto core = StartAppCore(ExecutableDirectory(), false);
  cli::CliServices services;
  services.places = ProgramPlaces();
  services.keepDeviceCopies = core && core->settings.keepDeviceCopies;
  services.input = &std::cin;
  services.adapters = std::make_shared<SysfsAdapterSource>();
  // Made when a command first needs it, after the folder lock is held.
  std::optional<LocalStation> station;
  auto made = [&]() -> LocalStation& {
    if (!station)
      station.emplace(CSqlManagement::DefaultDatabaseFile(), services.places.shared,
                      services.adapters, std::make_shared<PcapCaptureFactory>(),
                      services.places.HistoryFile());
    return *station;
  };
  services.store = [&]() -> CSqlManagement& { return made().Store(); };
  services.link = [&]() -> LinkControl& { return made().Link(); };
  // Read without a store: history needs neither the lock nor the link.
  std::optional<StationHistory> history;
  services.history = [&]() -> StationHistory* {
    if (station)
      return station->History();
    if (!history)
      history.emplace(services.places.HistoryFile());
    return &*history;
  };
  // Staging ends cleanly on these: no new delivery, the summary. Every other
  // command ends at once, as any program.
  if (!arguments.empty() && arguments[0] == "stage") {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    services.stopRequested = [] { return gStop.load(); };
  }
  return cli::RunCli(arguments, std::cout, std::cerr, services);
}

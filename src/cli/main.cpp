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

// The composition root: the system's adapters, the core assembled in this
// process (brevant-cli holds the capability itself), and the program's places
// (beside it in a bundle; the shared state folder and the operator's own in
// an installed copy).
int main(int argc, char** argv) {
  using namespace brevant;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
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
                      services.adapters, std::make_shared<PcapCaptureFactory>());
    return *station;
  };
  services.store = [&]() -> CSqlManagement& { return made().Store(); };
  services.link = [&]() -> LinkControl& { return made().Link(); };
  return cli::RunCli(arguments, std::cout, std::cerr, services);
}

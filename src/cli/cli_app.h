#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/places.h"

namespace brevant {
class AdapterSource;
class CSqlManagement;
class LinkControl;
class StationHistory;
}  // namespace brevant

namespace brevant::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBadInput = 2;

// What brevant-cli works with. The program hands it the system's adapters,
// the process's store and link manager and the folder beside it; tests hand
// it an in-memory segment and a folder of their own.
struct CliServices {
  // Where the files are: the shared IniTemplate/ and the lock that keeps two
  // runs apart; the operator's own ModifyExcel/, ModifyXml/, ModifyJson/.
  Places places;
  // [Files] KeepDeviceCopies=1 of Setting.ini: per-device copies stay.
  bool keepDeviceCopies = false;
  // Standard input, for --lock-code-file -; none: refused.
  std::istream* input = nullptr;
  std::shared_ptr<AdapterSource> adapters;
  // Made on first use, after the folder lock is held: a store starts by
  // deleting its database file. The link reports to that store.
  std::function<CSqlManagement&()> store;
  std::function<LinkControl&()> link;
  // Waits until the scan's next tick is due and returns the time it runs at.
  // Empty: sleeps on the steady clock. In-process tests tick the scan
  // themselves once their devices are in.
  std::function<std::chrono::steady_clock::time_point(std::chrono::steady_clock::time_point due)>
      awaitScanTick;
  // The station's history; null (or empty) when there is none.
  std::function<StationHistory*()> history;
  // True once the run is to stop (SIGINT, SIGTERM): staging stops cleanly.
  std::function<bool()> stopRequested;
};

// Runs one command; the exit status (0 all succeeded, 1 some failed or were
// not decided, 2 bad input or unusable files). Results go to out, progress and
// messages to err.
int RunCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
           const CliServices& services);

}  // namespace brevant::cli

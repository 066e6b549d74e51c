/*
 * Assembles the link side. LinkCore builds the result log, a SeenDevices wrapper over the given
 * records, the link manager reporting to that wrapper, and a LocalLink whose TakeSeen drains the
 * wrapper. SeenDevices forwards every sighting and keeps a bounded, ordered set until it is taken.
 * LocalStation chooses which records the core writes to.
 */
#include "link/link_core.h"

#include <chrono>
#include <utility>

#include "link/delivery.h"
#include "records/diag_log.h"

namespace brevant {

LinkCore::LinkCore(LinkRecords& records, const std::filesystem::path& logFolder,
                   std::shared_ptr<AdapterSource> adapters,
                   std::shared_ptr<CaptureFactory> captures)
    : log_(logFolder),
      seen_(records),
      manager_(seen_, std::move(adapters), std::move(captures)),
      link_(manager_, seen_, [this] { return seen_.Take(); }) {
  // The handler reaches records by reference and log_ through this, so it must not run once they
  // are gone.
  manager_.SetResultHandler(
      [this, &records](const LinkFrame& frame) { HandleDeviceResult(frame, records, log_); });
}

LinkCore::~LinkCore() {
  // No job may outlive the link, the log and the records it writes to.
  link_.StopJobs();
  if (!link_.WaitForJobs(std::chrono::steady_clock::now() + std::chrono::seconds(10)))
    WriteLog("LinkCore", 1, __LINE__, "delivery jobs still running at exit");
  // Cleared only after jobs were stopped and waited for, so no result reaches a handler whose log
  // and records are being torn down.
  manager_.SetResultHandler({});
}

void SeenDevices::DeviceSeen(std::string_view mac) {
  inner_.DeviceSeen(mac);
  std::lock_guard lock(mutex_);
  // Past kMaxDevices a new device is not kept here, though the inner records above still saw it.
  if (seen_.size() >= kMaxDevices)
    return;
  // A MAC already held makes emplace report false, so each device enters order_ once, at its first
  // answer.
  if (seen_.emplace(mac).second)
    order_.emplace_back(mac);
}

std::vector<std::string> SeenDevices::Take() {
  std::lock_guard lock(mutex_);
  // Clearing the set lets a device taken before be reported again at its next answer.
  seen_.clear();
  return std::exchange(order_, {});
}

LocalStation::LocalStation(const std::filesystem::path& databaseFile,
                           const std::filesystem::path& folder,
                           std::shared_ptr<AdapterSource> adapters,
                           std::shared_ptr<CaptureFactory> captures,
                           const std::filesystem::path& historyFile)
    : store_(databaseFile),
      core_(Records(historyFile), folder, std::move(adapters), std::move(captures)) {}

LinkRecords& LocalStation::Records(const std::filesystem::path& historyFile) {
  // Runs inside core_'s initializer; history_ and recorded_ are declared before core_, so they
  // already exist (empty) when assigned here.
  if (historyFile.empty())
    return store_;
  history_ = std::make_unique<StationHistory>(historyFile);
  recorded_ = std::make_unique<HistoryRecords>(store_, *history_);
  return *recorded_;
}

}  // namespace brevant

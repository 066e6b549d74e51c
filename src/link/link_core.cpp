#include "link/link_core.h"

#include <chrono>

#include "link/delivery.h"
#include "records/diag_log.h"

namespace brevant {

LinkCore::LinkCore(LinkRecords& records, const std::filesystem::path& logFolder,
                   std::shared_ptr<AdapterSource> adapters,
                   std::shared_ptr<CaptureFactory> captures)
    : log_(logFolder),
      manager_(records, std::move(adapters), std::move(captures)),
      link_(manager_, records) {
  manager_.SetResultHandler(
      [this, &records](const LinkFrame& frame) { HandleDeviceResult(frame, records, log_); });
}

LinkCore::~LinkCore() {
  // No job may outlive the link, the log and the records it writes to.
  link_.StopJobs();
  if (!link_.WaitForJobs(std::chrono::steady_clock::now() + std::chrono::seconds(10)))
    WriteLog("LinkCore", 1, __LINE__, "delivery jobs still running at exit");
  manager_.SetResultHandler({});
}

LocalStation::LocalStation(const std::filesystem::path& databaseFile,
                           const std::filesystem::path& folder,
                           std::shared_ptr<AdapterSource> adapters,
                           std::shared_ptr<CaptureFactory> captures)
    : store_(databaseFile), core_(store_, folder, std::move(adapters), std::move(captures)) {}

}  // namespace brevant

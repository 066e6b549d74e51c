/*
 * Puts the in-process link manager behind LinkControl, forwarding most calls one to one. Jobs go
 * to the delivery module with a context of the manager, the records, and the wire timing and
 * thread starter that tests may set. A capture is opened here from the descriptor and then handed
 * to the manager, which may refuse it.
 */
#include "link/local_link.h"

namespace brevant {

LocalLink::LocalLink(AcTransmitManage& manager, LinkRecords& records,
                     std::function<std::vector<std::string>()> takeSeen)
    : manager_(manager), records_(records), takeSeen_(std::move(takeSeen)) {}

bool LocalLink::SelectAdapter(const AdapterRecord& adapter, std::string* message) {
  return manager_.ApplyAdapter(adapter, message);
}

// Init opens the handles; the answer is whether the manager is up afterwards, and LastOpenError
// says why when it is not.
bool LocalLink::Listen() {
  manager_.Init();
  return manager_.IsUp();
}

bool LocalLink::IsUp() const {
  return manager_.IsUp();
}

std::string LocalLink::LastOpenError() const {
  return manager_.LastOpenError();
}

MacAddress LocalLink::AdapterMac() const {
  return manager_.AdapterMac();
}

std::string LocalLink::AdapterName() const {
  return manager_.CaptureDeviceName();
}

std::optional<int> LocalLink::Mtu() const {
  return manager_.CaptureDeviceMtu();
}

void LocalLink::ClearDevices() {
  manager_.ClearDevices();
}

void LocalLink::SendDiscover() {
  manager_.SendDiscover();
}

std::vector<std::string> LocalLink::TakeSeen() {
  // Without a takeSeen function no device is ever reported.
  return takeSeen_ ? takeSeen_() : std::vector<std::string>{};
}

bool LocalLink::StartJob(DeliveryJob job, std::string* error) {
  // The job's files are opened before anything else, so a job whose files fail never starts.
  if (!OpenJobFiles(job, error))
    return false;
  // The source address is overwritten with the adapter's, whatever the job carried.
  job.source = manager_.AdapterMac();
  return StartDeliveryJob(std::move(job), DeliveryContext{&manager_, &records_, timing_, starter_},
                          error);
}

void LocalLink::StopJobs() {
  StopDeliveryJobs();
}

int LocalLink::RunningJobs() const {
  return RunningDeliveryJobs();
}

bool LocalLink::WaitForJobs(std::chrono::steady_clock::time_point deadline) {
  return WaitForDeliveryJobs(deadline);
}

bool LocalLink::StartCapture(int fd, const CaptureSettings& settings, std::string* error) {
  auto capture = FrameCapture::Open(fd, settings, error);
  if (!capture)
    return false;
  if (manager_.SetCapture(std::move(capture)))
    return true;
  // A refusal by SetCapture is reported as the run's captures being used up, naming kCapturesMax.
  if (error != nullptr)
    *error = "no more captures in this run (" + std::to_string(AcTransmitManage::kCapturesMax) +
             " were made)";
  return false;
}

std::optional<CaptureTotals> LocalLink::StopCapture() {
  return manager_.StopCapture();
}

}  // namespace brevant

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/link_control.h"
#include "link/transmit_manage.h"

namespace brevant {

class LinkRecords;

// The link manager of this process behind LinkControl: jobs run on threads of
// this process and report to the records.
class LocalLink : public LinkControl {
 public:
  // takeSeen gives the devices that answered since it was last called.
  LocalLink(AcTransmitManage& manager, LinkRecords& records,
            std::function<std::vector<std::string>()> takeSeen = {});

  bool SelectAdapter(const AdapterRecord& adapter, std::string* message) override;
  bool Listen() override;
  bool IsUp() const override;
  std::string LastOpenError() const override;
  MacAddress AdapterMac() const override;
  std::string AdapterName() const override;
  std::optional<int> Mtu() const override;
  void ClearDevices() override;
  void SendDiscover() override;
  std::vector<std::string> TakeSeen() override;
  bool StartJob(DeliveryJob job, std::string* error) override;
  void StopJobs() override;
  int RunningJobs() const override;
  bool WaitForJobs(std::chrono::steady_clock::time_point deadline) override;
  bool StartCapture(int fd, const CaptureSettings& settings, std::string* error) override;
  std::optional<CaptureTotals> StopCapture() override;

  // For tests and benchmarks: the jobs' wire timing and how their threads start.
  void SetTiming(const DeliveryTiming& timing) { timing_ = timing; }
  void SetThreadStarter(ThreadStarter starter) { starter_ = std::move(starter); }

  AcTransmitManage& Manager() { return manager_; }

 private:
  AcTransmitManage& manager_;
  LinkRecords& records_;
  std::function<std::vector<std::string>()> takeSeen_;
  DeliveryTiming timing_;
  ThreadStarter starter_;
};

}  // namespace brevant

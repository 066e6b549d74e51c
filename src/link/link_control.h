#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/adapters.h"
#include "link/delivery.h"
#include "link/frame.h"
#include "link/frame_capture.h"

namespace brevant {

// What the operator is told once the link can no longer be used (untranslated).
inline constexpr const char* kLinkEndedNotice =
    "The link engine has ended: Brevant cannot scan or deliver, and running deliveries failed. "
    "Please restart Brevant.";

// What the front ends and their workflows ask of the device link. Two kinds
// implement it: LocalLink, the link manager in this process (brevant-cli,
// tests, benchmarks), and RemoteLink, the link engine in a process of its own
// (the window, which holds no capability). Progress never comes back through
// here: devices, transfer statuses and results reach the store, which the
// front ends poll.
class LinkControl {
 public:
  virtual ~LinkControl() = default;

  // Selects the adapter's capture device. False when there is none; when the
  // capture library could not list its devices, *message says so
  // (untranslated).
  virtual bool SelectAdapter(const AdapterRecord& adapter, std::string* message) = 0;
  // Starts listening on the selected adapter; true when the receive handle is
  // open (see LastOpenError).
  virtual bool Listen() = 0;
  virtual bool IsUp() const = 0;
  // Why the last Listen could not open its handles; empty when it did.
  virtual std::string LastOpenError() const = 0;
  virtual MacAddress AdapterMac() const = 0;
  // The selected adapter's interface name; empty before one is selected.
  virtual std::string AdapterName() const = 0;
  // The MTU of the selected adapter's interface; nothing when unknown.
  virtual std::optional<int> Mtu() const = 0;

  // Empties the device table: the next answers are recorded afresh.
  virtual void ClearDevices() = 0;
  // Broadcasts one discovery request.
  virtual void SendDiscover() = 0;
  // The devices that answered a discovery request since the last call, each
  // once, in the order they first answered.
  virtual std::vector<std::string> TakeSeen() = 0;

  // Starts one delivery job. The job's files are open already (DeliveryFile);
  // its source address is the adapter's, whatever the job says. False when
  // it could not start, why in *error.
  virtual bool StartJob(DeliveryJob job, std::string* error) = 0;
  // Every job started so far ends at its next wait; later ones run normally.
  virtual void StopJobs() = 0;
  // Jobs that have not ended.
  virtual int RunningJobs() const = 0;
  // True when no job is left by the deadline.
  virtual bool WaitForJobs(std::chrono::steady_clock::time_point deadline) = 0;

  // Writes every frame sent and received from now on to the capture file,
  // given as a descriptor open for writing (CreateCaptureFile), which the
  // link takes over; an earlier capture is closed. False, with why, when it
  // cannot.
  virtual bool StartCapture(int fd, const CaptureSettings& settings, std::string* error);
  // Closes the capture: what it wrote; nothing when none ran here.
  virtual std::optional<CaptureTotals> StopCapture() { return std::nullopt; }

  // Why the link can no longer be used (the engine ended); empty while it
  // can. Once set, it stays.
  virtual std::string Failure() const { return {}; }
};

inline bool LinkControl::StartCapture(int fd, const CaptureSettings&, std::string* error) {
  ::close(fd);
  if (error != nullptr)
    *error = "this link writes no capture";
  return false;
}

}  // namespace brevant

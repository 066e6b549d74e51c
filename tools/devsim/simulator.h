#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "device_plan.h"
#include "link/frame.h"
#include "transfers.h"

namespace brevant::devsim {

struct SimulatorStats {
  std::uint64_t framesIn = 0;
  std::uint64_t discoveryRequests = 0;
  std::uint64_t answersSent = 0;
  std::uint64_t sendFailures = 0;
  std::uint64_t ignored = 0;         // frames no simulated device handles
  std::uint64_t transfers = 0;       // files and commands received whole
  std::uint64_t protocolErrors = 0;  // what a real device would have refused
  std::uint64_t toUnplugged = 0;     // frames addressed to a device while unplugged
  std::uint64_t cancelled = 0;       // answers a device had not sent when it was unplugged
};

// Many devices behind one handle. Every frame from the wire goes through
// OnFrame, which dispatches it to the device it is addressed to (every device
// for a broadcast) and, there, on (category, opcode). Answers due at once are
// sent at once; later ones wait in a queue that SendDue empties.
//
// Devices come and go as a bench's do: plugged in at their appear time,
// unplugged at their leave time or after their result, plugged back at their
// return time, or by Control. An unplugged device answers nothing,
// acknowledges nothing and reports nothing, and what it had not yet sent is
// lost; plugged back, it starts afresh. The time is always the caller's.
class Simulator {
 public:
  using Clock = std::chrono::steady_clock;
  using SendFunction = std::function<bool(const LinkFrame&)>;
  // A device plugged in (true) or unplugged, at that time, and by what:
  // "appear=500", "leave-after=result", "control" ...
  using PlugObserver =
      std::function<void(const MacAddress&, bool plugged, Clock::time_point, const std::string&)>;

  // Received files go below outputRoot (nowhere when it is empty); a device
  // without a lock code of its own takes defaultLockCode.
  Simulator(std::vector<DevicePlan> devices, SendFunction send,
            std::filesystem::path outputRoot = {}, std::string defaultLockCode = {});

  // Where the plans' times count from. Without it, from the first time
  // OnFrame or SendDue is given; later calls change nothing.
  void Start(Clock::time_point start);
  void OnPlugChange(PlugObserver observer) { observer_ = std::move(observer); }

  void OnFrame(const LinkFrame& frame, std::size_t wireLength, Clock::time_point now);
  // Sends what is due by now and plugs and unplugs as planned; when the next
  // frame or plan is due, if any is waiting.
  std::optional<Clock::time_point> SendDue(Clock::time_point now);

  // One line of the bench control (see ParseControlLine): the one line to
  // answer, "ok ..." or "error: ...", or nothing for a blank line or comment.
  std::optional<std::string> Control(std::string_view line, Clock::time_point now);
  // False when there is no such device or it was plugged in (unplugged) already.
  bool Plug(const MacAddress& mac, bool in, Clock::time_point now);
  bool Plugged(const MacAddress& mac) const;
  std::size_t PluggedCount() const;

  const SimulatorStats& Stats() const { return stats_; }
  std::size_t DeviceCount() const { return devices_.size(); }
  // Frames waiting for their time.
  std::size_t Pending() const { return pending_.size(); }

  // Results that devices keep until released (a test looks at what comes
  // before a device's result without racing its delay).
  std::size_t Held() const { return held_.size(); }
  // Every result held so far goes out at its own time or now, whichever is
  // later; results made afterwards are held again. How many were released.
  std::size_t ReleaseHeld(Clock::time_point now);

 private:
  // One simulated device and what it keeps between frames.
  struct SimDevice {
    DevicePlan plan;
    LinkFrame answer;  // the discovery response, its destination set per request
    LinkFrame again;
    unsigned requestsSeen = 0;
    std::unique_ptr<DeviceTransfers> transfers;
    unsigned completedBefore = 0;  // whole transfers of its earlier plugs
    bool plugged = true;
    // Counts plugs and unplugs: what was made in an earlier one is never sent.
    std::uint64_t session = 0;
  };
  struct Due {
    Clock::time_point at;
    std::uint64_t order;  // keeps frames due at one time in the order they were made
    LinkFrame frame;
    std::size_t device = 0;
    std::uint64_t session = 0;
    bool lastResult = false;  // the job's last result: it decides leave-after
    bool operator>(const Due& other) const {
      return at != other.at ? at > other.at : order > other.order;
    }
  };
  struct PlugEvent {
    Clock::time_point at;
    std::uint64_t order;
    std::size_t device = 0;
    bool in = true;
    std::optional<std::uint64_t> session;  // only while the device is still in it
    std::string why;
    bool operator>(const PlugEvent& other) const {
      return at != other.at ? at > other.at : order > other.order;
    }
  };

  void Advance(Clock::time_point now, bool sendFrames);
  void Dispatch(std::size_t index, const LinkFrame& frame, std::size_t wireLength,
                Clock::time_point now);
  void OnDiscover(std::size_t index, const LinkFrame& request, Clock::time_point now);
  void SendNow(const Due& due);
  void SendLater(const Due& due);
  Due Make(std::size_t index, Clock::time_point at, const LinkFrame& frame,
           bool lastResult = false);
  void AfterLastResult(std::size_t index, const LinkFrame& result, Clock::time_point at);
  bool SetPlugged(std::size_t index, bool in, Clock::time_point at, const std::string& why);
  void Schedule(std::size_t index, bool in, Clock::time_point at, std::string why,
                std::optional<std::uint64_t> session = std::nullopt);
  const SimDevice* Find(const MacAddress& mac) const;

  std::vector<SimDevice> devices_;
  std::unordered_map<std::uint64_t, std::size_t> byMac_;
  SendFunction send_;
  std::filesystem::path outputRoot_;
  std::string defaultLockCode_;
  std::optional<Clock::time_point> start_;
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> pending_;
  std::priority_queue<PlugEvent, std::vector<PlugEvent>, std::greater<PlugEvent>> events_;
  std::vector<Due> held_;
  std::uint64_t order_ = 0;
  SimulatorStats stats_;
  PlugObserver observer_;
  std::vector<Outgoing> answers_;  // of the frame in hand, kept for its room
};

}  // namespace brevant::devsim

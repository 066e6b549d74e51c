/*
 * Drives a set of simulated devices from frames and times that the caller supplies. OnFrame routes
 * each incoming frame to plugged devices: it answers discovery here and passes other categories to
 * each device's DeviceTransfers, whose outgoing frames are sent at once, queued in pending_, or
 * kept in held_. Plug changes come from a second queue, events_, which Start, the leave-after and
 * away rules, and Control fill; Advance merges both queues by time before a new frame is handled.
 * Each plug change bumps the device's session, and every queued frame or event carries the session
 * it was made in, so anything from an earlier session is dropped.
 */
#include "simulator.h"

#include <algorithm>

#include "control.h"

namespace brevant::devsim {

namespace {

// Shifts each address byte in after the previous one, so the first byte ends up most significant;
// the bytes 0x01, 0x02 give the key 0x0102.
std::uint64_t MacKey(const MacAddress& mac) {
  std::uint64_t key = 0;
  for (const std::uint8_t byte : mac)
    key = (key << 8) | byte;
  return key;
}

std::string Ms(std::chrono::milliseconds value) {
  return std::to_string(value.count());
}

// Only these three opcodes count as success for the leave-after rules; any other result opcode
// counts as failure.
bool IsSuccess(std::uint16_t opcode) {
  return opcode == OP_PARA_OK || opcode == OP_LOGO_OK || opcode == OP_CMD_OK;
}

}  // namespace

// A device starts plugged in only when its appear time is exactly zero; a plan without an appear
// time starts unplugged until a return time or Control plugs it in.
Simulator::Simulator(std::vector<DevicePlan> devices, SendFunction send,
                     std::filesystem::path outputRoot, std::string defaultLockCode)
    : send_(std::move(send)),
      outputRoot_(std::move(outputRoot)),
      defaultLockCode_(std::move(defaultLockCode)) {
  devices_.reserve(devices.size());
  for (auto& plan : devices) {
    SimDevice device;
    // The destination is left empty here and set per request by OnDiscover; the answer is the
    // first reply, and again is used for every repeat.
    device.answer = MakeDiscoveryResponse(MacAddress{}, plan.mac, plan.texts);
    device.answer.setOpcode(plan.answerOpcode);
    device.again = MakeDiscoveryResponse(MacAddress{}, plan.mac, plan.AgainTexts());
    device.again.setOpcode(plan.answerOpcode);
    device.transfers = std::make_unique<DeviceTransfers>(
        plan.mac, plan.lockCode.value_or(defaultLockCode_), plan.faults, outputRoot_);
    device.plugged = plan.presence.appear == std::chrono::milliseconds(0);
    device.plan = std::move(plan);
    // A MAC given twice is one device: the first plan wins.
    if (byMac_.emplace(MacKey(device.plan.mac), devices_.size()).second)
      devices_.push_back(std::move(device));
  }
}

// Only the first call counts; each device's appear, leave and return offsets become absolute
// events from this start.
void Simulator::Start(Clock::time_point start) {
  if (start_)
    return;
  start_ = start;
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const Presence& presence = devices_[i].plan.presence;
    // An appear time of zero is skipped because the constructor has already plugged the device in.
    if (presence.appear && presence.appear->count() > 0)
      Schedule(i, true, start + *presence.appear, "appear=" + Ms(*presence.appear));
    if (presence.leave)
      Schedule(i, false, start + *presence.leave, "leave=" + Ms(*presence.leave));
    if (presence.comeBack)
      Schedule(i, true, start + *presence.comeBack, "return=" + Ms(*presence.comeBack));
  }
}

// order_ is shared with Make, so events due at one time keep the order they were scheduled in.
// When a session is given, the event lapses once the device has plugged or unplugged again.
void Simulator::Schedule(std::size_t index, bool in, Clock::time_point at, std::string why,
                         std::optional<std::uint64_t> session) {
  events_.push(PlugEvent{at, order_++, index, in, session, std::move(why)});
}

void Simulator::Advance(Clock::time_point now, bool sendFrames) {
  // Frames and plans in the order of their times, a plan first at a tie: a
  // device unplugged at t sends nothing due at t. Without sendFrames, only the
  // frames due before a plan go.
  for (;;) {
    const bool eventDue = !events_.empty() && events_.top().at <= now;
    if (!pending_.empty() && pending_.top().at <= now &&
        (eventDue ? pending_.top().at < events_.top().at : sendFrames)) {
      const Due due = pending_.top();
      pending_.pop();
      SendNow(due);
      continue;
    }
    if (!eventDue)
      return;
    const PlugEvent event = events_.top();
    events_.pop();
    // An away return made for an earlier session is stale, because the device changed state again
    // in between.
    if (event.session && devices_[event.device].session != *event.session)
      continue;
    const bool changed = SetPlugged(event.device, event.in, event.at, event.why);
    const auto& away = devices_[event.device].plan.presence.away;
    // Only a real unplug starts the away timer, and the return is tied to the new session, so a
    // Control plug in between voids it.
    if (changed && !event.in && away) {
      Schedule(event.device, true, event.at + *away, "away=" + Ms(*away),
               devices_[event.device].session);
    }
  }
}

// Returns false with no effect when the device is already in that state, so repeated plans or
// commands neither bump the session nor notify the observer.
bool Simulator::SetPlugged(std::size_t index, bool in, Clock::time_point at,
                           const std::string& why) {
  SimDevice& device = devices_[index];
  if (device.plugged == in)
    return false;
  device.plugged = in;
  ++device.session;
  if (in) {
    // Plugged back, it starts afresh: no transfer half done, no request seen.
    // Only the failures it still owes (fail-first) are remembered.
    device.requestsSeen = 0;
    // Example: with failFirst 3 and two transfers completed in earlier plugs, completedBefore
    // becomes 2 and the new DeviceTransfers fails only its first transfer; min keeps the unsigned
    // subtraction from wrapping.
    device.completedBefore += device.transfers->CompletedTransfers();
    TransferFaults faults = device.plan.faults;
    faults.failFirst -= std::min(faults.failFirst, device.completedBefore);
    device.transfers = std::make_unique<DeviceTransfers>(
        device.plan.mac, device.plan.lockCode.value_or(defaultLockCode_), faults, outputRoot_);
  } else {
    // Held results are dropped and counted now; pending frames stay queued and are cancelled by
    // SendNow's session check when their time comes.
    stats_.cancelled +=
        std::erase_if(held_, [index](const Due& due) { return due.device == index; });
  }
  if (observer_)
    observer_(device.plan.mac, in, at, why);
  return true;
}

// Plans due by now are applied first, so a device unplugged at this time never sees the frame.
void Simulator::OnFrame(const LinkFrame& frame, std::size_t wireLength, Clock::time_point now) {
  Start(now);
  Advance(now, false);
  ++stats_.framesIn;
  if (frame.category() == DISCOVERY && frame.opcode() == OP_DISCOVER)
    ++stats_.discoveryRequests;
  // A broadcast reaches every plugged device; Dispatch counts a non-discovery broadcast as ignored
  // once per device, because its destination is not the device's own.
  if (frame.destination() == kBroadcastMac) {
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      if (devices_[i].plugged)
        Dispatch(i, frame, wireLength, now);
    }
    return;
  }
  const auto it = byMac_.find(MacKey(frame.destination()));
  if (it == byMac_.end()) {
    ++stats_.ignored;
    return;
  }
  if (!devices_[it->second].plugged) {
    ++stats_.toUnplugged;
    return;
  }
  Dispatch(it->second, frame, wireLength, now);
}

void Simulator::Dispatch(std::size_t index, const LinkFrame& frame, std::size_t wireLength,
                         Clock::time_point now) {
  SimDevice& device = devices_[index];
  switch (frame.category()) {
    case DISCOVERY:
      if (frame.opcode() == OP_DISCOVER) {
        OnDiscover(index, frame, now);
        return;
      }
      break;
    default: {
      // Chunk transfers and the command: only what is addressed to the device.
      if (frame.destination() != device.plan.mac)
        break;
      // Counts are taken before and after the call, so the stats gain only what this frame added.
      const std::size_t errors = device.transfers->Errors().size();
      const unsigned completed = device.transfers->CompletedTransfers();
      answers_.clear();
      device.transfers->OnFrame(frame, wireLength, answers_, now);
      // The logo goes before the configuration when a job has both.
      const bool last = frame.transferCount() < 2 || frame.category() != LOG_DATA;
      for (const Outgoing& out : answers_) {
        const Due due =
            Make(index, now + out.delay, out.frame, last && out.frame.opcode() != OP_ACK);
        // Zero-delay answers go out in the order the transfers produced them, so an
        // acknowledgement precedes its result.
        if (out.held)
          held_.push_back(due);
        else if (out.delay.count() == 0)
          SendNow(due);
        else
          SendLater(due);
      }
      stats_.protocolErrors += device.transfers->Errors().size() - errors;
      stats_.transfers += device.transfers->CompletedTransfers() - completed;
      return;
    }
  }
  ++stats_.ignored;
}

// The request count grows even when no answer is sent, so skipRequests 2 leaves the first two
// discoveries unanswered and answers the third.
void Simulator::OnDiscover(std::size_t index, const LinkFrame& request, Clock::time_point now) {
  SimDevice& device = devices_[index];
  ++device.requestsSeen;
  if (!device.plan.answers || device.requestsSeen <= device.plan.skipRequests)
    return;
  for (int k = 0; k < device.plan.repeat; ++k) {
    LinkFrame answer = k == 0 ? device.answer : device.again;
    answer.setDestination(request.source());
    // Example: with delay 0, repeatGap 100 and repeat 3, copies go out at now, now+100 and
    // now+200, and only the first is sent at once.
    const auto delay = device.plan.delay + device.plan.repeatGap * k;
    if (delay.count() == 0)
      SendNow(Make(index, now, answer));
    else
      SendLater(Make(index, now + delay, answer));
  }
}

// Stamps the device's current session, so a plug change before the send time cancels the frame.
Simulator::Due Simulator::Make(std::size_t index, Clock::time_point at, const LinkFrame& frame,
                               bool lastResult) {
  return Due{at, order_++, frame, index, devices_[index].session, lastResult};
}

// A frame made before the device's last plug change is counted as cancelled and never reaches
// send_.
void Simulator::SendNow(const Due& due) {
  if (due.session != devices_[due.device].session) {
    ++stats_.cancelled;
    return;
  }
  if (send_(due.frame))
    ++stats_.answersSent;
  else
    ++stats_.sendFailures;
  // Leave-after runs even when send_ failed, because the device has still produced its result.
  if (due.lastResult)
    AfterLastResult(due.device, due.frame, due.at);
}

void Simulator::SendLater(const Due& due) {
  pending_.push(due);
}

// Never returns at once; Result leaves after any last result; Success and Failure leave only on
// the matching outcome.
void Simulator::AfterLastResult(std::size_t index, const LinkFrame& result, Clock::time_point at) {
  SimDevice& device = devices_[index];
  const bool success = IsSuccess(result.opcode());
  const Presence& presence = device.plan.presence;
  const char* word = nullptr;
  switch (presence.leaveAfter) {
    case LeaveAfter::Never:
      return;
    case LeaveAfter::Result:
      word = "result";
      break;
    case LeaveAfter::Success:
      word = "success";
      if (!success)
        return;
      break;
    case LeaveAfter::Failure:
      word = "failure";
      if (success)
        return;
      break;
  }
  // The away return is bound to the session just begun, so a later plug change voids it.
  if (SetPlugged(index, false, at, std::string("leave-after=") + word) && presence.away)
    Schedule(index, true, at + *presence.away, "away=" + Ms(*presence.away), device.session);
}

// A held result whose own time has passed is restamped to now, so it goes out on the next SendDue
// instead of keeping its earlier place.
std::size_t Simulator::ReleaseHeld(Clock::time_point now) {
  const std::size_t released = held_.size();
  for (Due& due : held_) {
    due.at = std::max(due.at, now);
    pending_.push(due);
  }
  held_.clear();
  return released;
}

// Returns the earlier of the next frame and the next plan; a pending frame wins a tie.
std::optional<Simulator::Clock::time_point> Simulator::SendDue(Clock::time_point now) {
  Start(now);
  Advance(now, true);
  std::optional<Clock::time_point> next;
  if (!pending_.empty())
    next = pending_.top().at;
  if (!events_.empty() && (!next || events_.top().at < *next))
    next = events_.top().at;
  return next;
}

const Simulator::SimDevice* Simulator::Find(const MacAddress& mac) const {
  const auto it = byMac_.find(MacKey(mac));
  return it == byMac_.end() ? nullptr : &devices_[it->second];
}

// Due plans are applied first, so the command acts on the state the schedule has reached; an
// unknown MAC returns false.
bool Simulator::Plug(const MacAddress& mac, bool in, Clock::time_point now) {
  Start(now);
  Advance(now, false);
  const auto it = byMac_.find(MacKey(mac));
  return it != byMac_.end() && SetPlugged(it->second, in, now, "control");
}

bool Simulator::Plugged(const MacAddress& mac) const {
  const SimDevice* device = Find(mac);
  return device != nullptr && device->plugged;
}

std::size_t Simulator::PluggedCount() const {
  return static_cast<std::size_t>(std::count_if(devices_.begin(), devices_.end(),
                                                [](const SimDevice& d) { return d.plugged; }));
}

// A named MAC that matches no device is rejected before any command runs.
std::optional<std::string> Simulator::Control(std::string_view line, Clock::time_point now) {
  std::string error;
  const auto command = ParseControlLine(line, &error);
  if (!command)
    return "error: " + error;
  using Kind = ControlCommand::Kind;
  const auto count = [this] {
    return std::to_string(PluggedCount()) + " of " + std::to_string(devices_.size()) +
           " devices plugged in";
  };
  std::string mac;
  if (command->mac) {
    mac = DeviceMacText(*command->mac);
    if (Find(*command->mac) == nullptr)
      return "error: no simulated device " + mac;
  }
  switch (command->kind) {
    case Kind::Nothing:
      return std::nullopt;
    case Kind::Help:
      return std::string("ok the commands are ") + kControlCommands;
    case Kind::Plug:
      return Plug(*command->mac, true, now) ? "ok " + mac + " plugged in"
                                            : "ok " + mac + " was plugged in already";
    case Kind::Unplug:
      return Plug(*command->mac, false, now) ? "ok " + mac + " unplugged"
                                             : "ok " + mac + " was unplugged already";
    case Kind::PlugAll:
    case Kind::UnplugAll: {
      const bool in = command->kind == Kind::PlugAll;
      std::size_t changed = 0;
      // Only devices whose state actually changed are counted.
      for (const SimDevice& device : devices_)
        changed += Plug(device.plan.mac, in, now) ? 1 : 0;
      return "ok " + std::to_string(changed) + (in ? " plugged in, " : " unplugged, ") + count();
    }
    case Kind::Status:
      // Due plans are applied first, so the reported state matches the schedule at this time.
      Start(now);
      Advance(now, false);
      if (command->mac)
        return "ok " + mac + (Plugged(*command->mac) ? " plugged in" : " unplugged");
      return "ok " + count();
  }
  return std::nullopt;
}

}  // namespace brevant::devsim

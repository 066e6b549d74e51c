#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/channel.h"
#include "link/link_control.h"

namespace brevant {
class LinkRecords;
}

namespace brevant::engine {

// Why the link engine could not be started.
enum class LaunchProblem {
  None,
  Missing,     // no program at the path
  NotAllowed,  // the operator may not run it (not in its group)
  Other,       // anything else; the detail says what
};

// The link engine seen from the window: LinkControl over the channel. What
// the engine tells (devices found, transfer statuses, results awaited and
// received) is written into the store by a reader thread, in the order it was
// told, so the screens poll the store as they would in one process. Every
// question has a deadline; an engine that ends, or does not answer in time,
// leaves the link failed for good (Failure says why): the jobs it was running
// are marked TRANSMIT_FAIL, so no device stays busy, and the failure handler
// is called once.
class RemoteLink : public LinkControl {
 public:
  // Starts the program with one end of a new channel as its descriptor 3 and
  // nothing in its environment, and greets it. The link returned has failed
  // (Failure, Problem) when the program could not be started or answered
  // wrongly.
  static std::unique_ptr<RemoteLink> Launch(const std::filesystem::path& program,
                                            LinkRecords& store);
  // Over a channel whose other end an engine serves already (tests); greets it.
  RemoteLink(int channelFd, LinkRecords& store);
  // Ends the channel; the engine stops its jobs and ends, and is waited for.
  ~RemoteLink() override;
  RemoteLink(const RemoteLink&) = delete;
  RemoteLink& operator=(const RemoteLink&) = delete;

  // Whether the engine may capture frames (its capability), as it said.
  bool Capable() const { return capable_; }
  LaunchProblem Problem() const { return problem_; }
  // The engine's process; 0 when it is not a child of this one.
  pid_t EngineProcess() const { return pid_; }

  // Called once, on the reader thread, when the link fails after it was up.
  void SetFailureHandler(std::function<void(const std::string&)> handler);
  // How long a question may wait for its answer.
  void SetAnswerTimeout(std::chrono::milliseconds timeout) { answerTimeout_ = timeout; }

  // LinkControl.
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
  std::string Failure() const override;
  // The engine writes the capture into the file given; it closes with the engine.
  bool StartCapture(int fd, const CaptureSettings& settings, std::string* error) override;

 private:
  struct Job {
    std::string mac;
    std::int32_t kind = 0;
    std::uint64_t generation = 0;
  };
  struct Launched {};

  RemoteLink(Launched, LinkRecords& store);
  void Start(int channelFd);
  void Greet();
  // The engine's answer to a question; nothing when the link has failed (or
  // fails now, for want of an answer).
  std::optional<Reply> Ask(MessageType type, MessageBody body = {},
                           std::span<const int> files = {});
  void ReadLoop();
  void Apply(const Message& message);
  // endProcess: the engine is not to be trusted to end by itself.
  void Fail(const std::string& why, bool endProcess = false);
  void EndProcess();

  LinkRecords& store_;
  std::unique_ptr<Channel> channel_;
  std::thread reader_;
  pid_t pid_ = 0;
  bool capable_ = false;
  LaunchProblem problem_ = LaunchProblem::None;
  std::chrono::milliseconds answerTimeout_{10000};

  mutable std::mutex mutex_;
  // Apart, so that the end of every job does not wake a question waiting for
  // its answer.
  std::condition_variable answered_;   // an answer came, or the link failed
  std::condition_variable jobsEnded_;  // no job is left
  std::uint32_t nextId_ = 1;
  std::map<std::uint32_t, std::optional<Reply>> answers_;  // questions waiting
  std::map<std::uint32_t, Job> jobs_;                      // running jobs by number
  std::uint32_t nextJob_ = 1;
  std::string failure_;
  bool closing_ = false;
  std::function<void(const std::string&)> failureHandler_;
  // What the engine said of the adapter.
  MacAddress adapterMac_{};
  std::string adapterName_;
  std::optional<int> mtu_;
  bool up_ = false;
  std::string openError_;
  // Devices that answered since TakeSeen, in order, each once.
  std::vector<std::string> seenOrder_;
  std::unordered_set<std::string> seen_;
};

// What the window tells the operator about the link engine when it starts
// (untranslated note text): why it could not start, or that it may not
// capture frames. Empty when all is well.
std::string StartNotice(const RemoteLink& link);
// The same when the engine has ended while the window ran.
inline constexpr const char* kEngineEndedNotice = kLinkEndedNotice;

}  // namespace brevant::engine

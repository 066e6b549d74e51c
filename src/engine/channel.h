#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/messages.h"

namespace brevant::engine {

// A descriptor that is closed with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// One end of the window-engine socket pair (AF_UNIX, SOCK_SEQPACKET): one
// message per packet, files beside it (SCM_RIGHTS). Any thread may send;
// one thread receives.
class Channel {
 public:
  // Takes the descriptor over. A send that the peer does not take within
  // sendTimeout fails: a peer that stopped reading counts as gone.
  explicit Channel(int fd, std::chrono::milliseconds sendTimeout = std::chrono::seconds(30));
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Whether the descriptor is a socket of the pair's kind.
  static bool IsSeqPacketSocket(int fd);
  // A connected pair, both ends close-on-exec; false when the system refused.
  static bool MakePair(int fds[2]);

  // False when the message could not go out whole (the peer is gone).
  bool Send(const Message& message, std::span<const int> files = {});
  // Messages without files, one packet each, in order, in as few system calls
  // as the socket allows. False when not all went out.
  bool Send(std::span<const Message> messages);

  enum class Status { Message, Malformed, Closed };
  // The next message and the files that came with it (close-on-exec). A
  // packet that breaks the layout gives Malformed with the reason, and its
  // files are closed; Closed when the peer has ended or Shutdown was called.
  Status Receive(Message& message, std::vector<UniqueFd>& files, std::string* error);

  // Ends both directions; a Receive in another thread returns Closed.
  void Shutdown();
  int Fd() const { return fd_.Get(); }

 private:
  UniqueFd fd_;
  std::mutex sendMutex_;
};

// What the engine tells the window, from any of its threads, sent in order by
// a thread of the outbox, so the thread that posted (a job, the link's receive
// thread) does not wait on the socket. A message after a quiet spell goes at
// once; while messages come faster than they go one by one, a batch goes at
// most once per gather time, in one system call, and the window wakes once for
// the lot instead of once for each. A message sent with SendNow (an answer)
// goes at once, after every one posted before it. Posting waits while many
// messages are queued, as a send waits for room. Once a send has failed the
// channel is shut down and nothing more goes out.
class Outbox {
 public:
  Outbox(Channel& channel, std::chrono::microseconds gather);
  // Sends what is queued first.
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // False once a send has failed.
  bool Post(Message message);
  bool SendNow(const Message& message);
  // Sends what is queued now; false once a send has failed.
  bool Drain() { return Flush(nullptr); }
  bool Failed() const { return failed_; }

  // Messages queued before a batch goes out early.
  static constexpr std::size_t kBatch = 64;
  // Messages queued before Post waits.
  static constexpr std::size_t kMaxQueued = 256;

 private:
  void Run();
  // Sends the queue, and `last` after it when given; takes the send turn.
  // *taken: how many were queued.
  bool Flush(const Message* last, std::size_t* taken = nullptr);

  Channel& channel_;
  const std::chrono::microseconds gather_;
  std::mutex sendMutex_;  // the turn to take the queue and send it
  std::mutex mutex_;
  std::condition_variable posted_;
  std::condition_variable drained_;
  std::deque<Message> queue_;
  bool closing_ = false;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

}  // namespace brevant::engine

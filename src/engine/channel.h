#pragma once

#include <chrono>
#include <mutex>
#include <span>
#include <string>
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

}  // namespace brevant::engine

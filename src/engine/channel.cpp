#include "engine/channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brevant::engine {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0)
    ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

Channel::Channel(int fd, std::chrono::milliseconds sendTimeout) : fd_(fd) {
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(sendTimeout.count() / 1000);
  timeout.tv_usec = static_cast<suseconds_t>((sendTimeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

Channel::~Channel() = default;

bool Channel::IsSeqPacketSocket(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
    return false;
  int type = 0;
  int domain = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0)
    return false;
  length = sizeof domain;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0)
    return false;
  return type == SOCK_SEQPACKET && domain == AF_UNIX;
}

bool Channel::MakePair(int fds[2]) {
  return ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0;
}

bool Channel::Send(const Message& message, std::span<const int> files) {
  const std::vector<std::uint8_t> bytes = Encode(message);
  if (bytes.size() > kMaxMessageBytes || files.size() > kMaxMessageFiles)
    return false;
  iovec part{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxMessageFiles)] = {};
  if (!files.empty()) {
    header.msg_control = control;
    header.msg_controllen = CMSG_SPACE(sizeof(int) * files.size());
    cmsghdr* c = CMSG_FIRSTHDR(&header);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * files.size());
    std::memcpy(CMSG_DATA(c), files.data(), sizeof(int) * files.size());
  }
  // One packet is one message whatever the threads; the lock only keeps a
  // sender that waits for room from being overtaken.
  std::lock_guard lock(sendMutex_);
  for (;;) {
    const ssize_t sent = ::sendmsg(fd_.Get(), &header, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR)
      continue;
    return sent == static_cast<ssize_t>(bytes.size());
  }
}

Channel::Status Channel::Receive(Message& message, std::vector<UniqueFd>& files,
                                 std::string* error) {
  files.clear();
  std::uint8_t buffer[kMaxMessageBytes + 1];
  iovec part{buffer, sizeof buffer};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  // Room for more files than a message may carry: the surplus is seen and refused.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * (kMaxMessageFiles + 14))];
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t got = 0;
  do {
    got = ::recvmsg(fd_.Get(), &header, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0)
    return Status::Closed;
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
      continue;
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      files.emplace_back(fd);
    }
  }
  auto malformed = [&](std::string why) {
    files.clear();
    if (error != nullptr)
      *error = std::move(why);
    return Status::Malformed;
  };
  if ((header.msg_flags & MSG_TRUNC) != 0)
    return malformed("a message longer than " + std::to_string(kMaxMessageBytes) + " bytes");
  if ((header.msg_flags & MSG_CTRUNC) != 0 || files.size() > kMaxMessageFiles)
    return malformed("more files than a message carries");
  std::string why;
  auto decoded = Decode(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)), &why);
  if (!decoded)
    return malformed(why);
  message = std::move(*decoded);
  return Status::Message;
}

void Channel::Shutdown() {
  ::shutdown(fd_.Get(), SHUT_RDWR);
}

}  // namespace brevant::engine

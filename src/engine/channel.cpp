/*
 * Wraps one end of an AF_UNIX SOCK_SEQPACKET pair. Send puts one encoded message in each packet,
 * with any descriptors as SCM_RIGHTS. Receive takes one packet, adopts its descriptors into
 * UniqueFd owners and decodes it. Outbox sits on a Channel: Post queues under mutex_, and the Run
 * thread sends batches through Flush. SendNow and Drain also go through Flush, whose sendMutex_
 * turn keeps earlier posts ahead. After the first failed send, failed_ stays set and the channel
 * is shut down.
 */
#include "engine/channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstring>

namespace brevant::engine {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0)
    ::close(fd_);
}

// The held descriptor is closed before the other's is taken. The self check stops a self-move from
// closing the descriptor it keeps.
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
  // The timeout is split into seconds and microseconds: 2500 ms gives tv_sec 2 and tv_usec 500000.
  timeout.tv_sec = static_cast<time_t>(sendTimeout.count() / 1000);
  timeout.tv_usec = static_cast<suseconds_t>((sendTimeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

Channel::~Channel() = default;

// fstat comes first, so a descriptor that is not a socket is refused before any socket option is
// read. Type and domain must both match what MakePair creates.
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
  // Both limits are checked before anything goes out. Receive refuses packets past the same
  // limits.
  if (bytes.size() > kMaxMessageBytes || files.size() > kMaxMessageFiles)
    return false;
  // sendmsg only reads the bytes; the cast just fits iovec's non-const pointer.
  iovec part{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  // Sized for the most files a message may carry. msg_controllen below covers only files.size() of
  // them.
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
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE. A
    // send that passes SO_SNDTIMEO also returns -1. Only EINTR is retried.
    const ssize_t sent = ::sendmsg(fd_.Get(), &header, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR)
      continue;
    return sent == static_cast<ssize_t>(bytes.size());
  }
}

// Every message is encoded before the lock is taken, so one oversized message fails the call with
// nothing sent.
bool Channel::Send(std::span<const Message> messages) {
  std::vector<std::vector<std::uint8_t>> packets;
  packets.reserve(messages.size());
  for (const Message& message : messages) {
    packets.push_back(Encode(message));
    if (packets.back().size() > kMaxMessageBytes)
      return false;
  }
  // parts and headers are sized once and never grow, so the pointers stored into headers stay
  // valid.
  std::vector<iovec> parts(packets.size());
  std::vector<mmsghdr> headers(packets.size());
  for (std::size_t i = 0; i < packets.size(); ++i) {
    parts[i] = iovec{packets[i].data(), packets[i].size()};
    headers[i].msg_hdr.msg_iov = &parts[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  std::lock_guard lock(sendMutex_);
  std::size_t sent = 0;
  // sendmmsg may take only a prefix of the batch, and the loop resumes after it. If 3 of 5 go, the
  // next call starts at headers[3] with a count of 2.
  while (sent < headers.size()) {
    const int n = ::sendmmsg(fd_.Get(), headers.data() + sent,
                             static_cast<unsigned>(headers.size() - sent), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    // msg_len is what went out for each packet. A packet sent short makes the whole call return
    // false.
    for (std::size_t i = sent; i < sent + static_cast<std::size_t>(n); ++i) {
      if (headers[i].msg_len != packets[i].size())
        return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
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
    // MSG_CMSG_CLOEXEC makes each received descriptor close-on-exec as it arrives.
    got = ::recvmsg(fd_.Get(), &header, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  // Zero is the peer's orderly end or a local Shutdown. Any error other than EINTR is treated as
  // closed too.
  if (got <= 0)
    return Status::Closed;
  // Every passed descriptor goes into a UniqueFd before any check. The refusals below close them
  // all by clearing files.
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
      continue;
    // The count comes from the header's length: with 3 descriptors and 4-byte ints, cmsg_len is
    // CMSG_LEN(12) and count is 12 / 4 = 3.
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
  // MSG_CTRUNC means the control buffer was too small for what came, so the packet is refused.
  if ((header.msg_flags & MSG_CTRUNC) != 0 || files.size() > kMaxMessageFiles)
    return malformed("more files than a message carries");
  std::string why;
  auto decoded = Decode(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)), &why);
  if (!decoded)
    return malformed(why);
  message = std::move(*decoded);
  return Status::Message;
}

// shutdown rather than close: fd_ keeps owning the descriptor, while a blocked Receive in another
// thread wakes and returns Closed.
void Channel::Shutdown() {
  ::shutdown(fd_.Get(), SHUT_RDWR);
}

Outbox::Outbox(Channel& channel, std::chrono::microseconds gather)
    : channel_(channel), gather_(gather) {
  // The thread starts in the body, after every member is initialised, because Run reads them at
  // once.
  thread_ = std::thread([this] { Run(); });
  // The name shows in thread listings; Linux limits it to 15 characters.
  pthread_setname_np(thread_.native_handle(), "brv-tell");
}

Outbox::~Outbox() {
  {
    std::lock_guard lock(mutex_);
    // closing_ is set under mutex_, so Run cannot miss it between checking its predicate and
    // sleeping.
    closing_ = true;
  }
  posted_.notify_one();
  // Run returns only once closing_ is set and the queue is empty, so join waits for the last batch
  // to be sent.
  thread_.join();
}

bool Outbox::Post(Message message) {
  std::unique_lock lock(mutex_);
  // Once closing_ is set, Run may already have returned, so the message is sent directly instead
  // of being queued.
  if (closing_) {
    lock.unlock();
    return SendNow(message);
  }
  // Back-pressure: with kMaxQueued messages queued, Post waits until a Flush takes the queue or a
  // failure makes waiting pointless.
  drained_.wait(lock, [&] { return queue_.size() < kMaxQueued || failed_; });
  if (failed_)
    return false;
  queue_.push_back(std::move(message));
  // The sending thread waits for the first of a batch, then, while gathering,
  // for its time or a full batch: nothing in between needs to wake it.
  const bool wake = queue_.size() == 1 || queue_.size() == kBatch;
  lock.unlock();
  if (wake)
    posted_.notify_one();
  return true;
}

bool Outbox::SendNow(const Message& message) {
  return Flush(&message);
}

bool Outbox::Flush(const Message* last, std::size_t* taken) {
  // Holding sendMutex_ while taking the queue and sending it makes queue order the send order.
  // SendNow's message follows every earlier post and goes before any later one.
  std::lock_guard turn(sendMutex_);
  std::vector<Message> batch;
  {
    std::lock_guard lock(mutex_);
    batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
  }
  // Posters blocked on a full queue wake as soon as it is taken, before the send itself.
  drained_.notify_all();
  if (taken != nullptr)
    *taken = batch.size();
  if (last != nullptr)
    batch.push_back(*last);
  // With nothing to send, the result only reports whether an earlier send failed.
  if (batch.empty())
    return !failed_;
  if (failed_)
    return false;
  if (channel_.Send(batch))
    return true;
  // The window stopped reading: nobody is left to tell.
  if (!failed_.exchange(true))
    channel_.Shutdown();
  drained_.notify_all();
  return false;
}

void Outbox::Run() {
  std::unique_lock lock(mutex_);
  // Whether the last batch found more than one message waiting: messages come
  // faster than they go one by one.
  bool flowing = false;
  std::chrono::steady_clock::time_point lastSent;
  for (;;) {
    posted_.wait(lock, [&] { return !queue_.empty() || closing_; });
    if (queue_.empty())
      return;
    if (flowing) {
      posted_.wait_until(lock, lastSent + gather_,
                         [&] { return queue_.size() >= kBatch || closing_; });
    }
    lock.unlock();
    std::size_t taken = 0;
    Flush(nullptr, &taken);
    lastSent = std::chrono::steady_clock::now();
    lock.lock();
    // A batch of one means messages come no faster than they go, so the next one is not held back.
    flowing = taken > 1;
  }
}

}  // namespace brevant::engine

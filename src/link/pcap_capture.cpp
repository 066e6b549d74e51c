/*
 * Opens live capture endpoints on an Ethernet interface through libpcap. The factory creates a
 * handle, sets its snapshot length, promiscuous mode, time-out, immediate mode and buffer before
 * activating it, then applies the direction and filter, makes it non-blocking and pairs it with an
 * eventfd. PcapEndpoint sends and reads frames through that handle. A reader waits in WaitReadable
 * on both descriptors, and Interrupt from another thread writes the eventfd so that wait returns
 * early. The text of the last failure is kept under a mutex for LastError.
 */
#include "link/pcap_capture.h"

#include <linux/if_packet.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace brevant {

namespace {

class PcapEndpoint : public CaptureEndpoint {
 public:
  // The factory refused a handle without a selectable descriptor, so fd_ is valid here.
  PcapEndpoint(pcap_t* handle, int wakeFd)
      : handle_(handle), fd_(pcap_get_selectable_fd(handle)), wakeFd_(wakeFd) {}
  // The endpoint owns both the handle and the eventfd and closes both.
  ~PcapEndpoint() override {
    pcap_close(handle_);
    ::close(wakeFd_);
  }
  PcapEndpoint(const PcapEndpoint&) = delete;
  PcapEndpoint& operator=(const PcapEndpoint&) = delete;

  bool Send(const LinkFrame& frame) override {
    if (pcap_sendpacket(handle_, frame.data(), static_cast<int>(frame.size())) == 0)
      return true;
    SetError(pcap_geterr(handle_));
    return false;
  }

  ReadStatus Read(LinkFrame& frame, std::size_t* wireLength) override {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    const int rc = pcap_next_ex(handle_, &header, &data);
    if (rc == 1) {
      // The frame gets caplen bytes, which can be fewer than len when the snapshot length cut the
      // frame; len is the length on the wire.
      frame = LinkFrame::FromBytes(data, header->caplen);
      if (wireLength != nullptr)
        *wireLength = header->len;
      return ReadStatus::Frame;
    }
    // The handle is non-blocking, so 0 means nothing is waiting; a break is treated the same way.
    if (rc == 0 || rc == PCAP_ERROR_BREAK)
      return ReadStatus::Empty;
    SetError(pcap_geterr(handle_));
    return ReadStatus::Error;
  }

  bool WaitReadable(std::chrono::steady_clock::time_point deadline) override {
    for (;;) {
      // Rounded up so that a deadline 0.3 ms away still waits 1 ms instead of polling at 0. A
      // deadline already past gives a negative count, clamped to 0. One poll lasts at most 60 s,
      // and the loop goes on until the deadline.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const int timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 60000));
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      const int rc = ::poll(fds, 2, timeout);
      // A signal restarts the wait with the time left recomputed.
      if (rc < 0 && errno == EINTR)
        continue;
      if (rc < 0) {
        SetError(std::strerror(errno));
        return true;  // the read reports it
      }
      // The wake descriptor is checked first, so an Interrupt wins even when a frame is ready.
      // Reading the eventfd resets its counter, so several Interrupts before a wait wake it only
      // once.
      if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto ignored = ::read(wakeFd_, &count, sizeof count);
        return false;
      }
      // Any event, error or hang-up included, returns true so the following Read reports it.
      if (fds[0].revents != 0)
        return true;
      // A poll that timed out may have been cut to 60 s, so the clock decides whether the deadline
      // has really passed.
      if (timeout == 0 || std::chrono::steady_clock::now() >= deadline)
        return false;
    }
  }

  void Interrupt() override {
    const std::uint64_t one = 1;
    // The write adds 1 to the eventfd counter and cannot block on the non-blocking descriptor; a
    // failed write is ignored.
    [[maybe_unused]] const auto ignored = ::write(wakeFd_, &one, sizeof one);
  }

  int SelectableFd() const override { return fd_; }

  std::string LastError() const override {
    std::lock_guard lock(errorMutex_);
    return error_;
  }

 private:
  void SetError(const char* text) {
    std::lock_guard lock(errorMutex_);
    // A null text from libpcap is stored as empty.
    error_ = text != nullptr ? text : "";
  }

  pcap_t* handle_;
  int fd_;
  int wakeFd_;
  mutable std::mutex errorMutex_;
  std::string error_;
};

// Known activation failures get plain messages; others use libpcap's error text, or the status
// text when that text is empty.
std::string ActivationError(const std::string& device, int rc, pcap_t* handle) {
  switch (rc) {
    case PCAP_ERROR_PERM_DENIED:
      return device +
             ": capturing needs CAP_NET_RAW; run as root, or give the program that capability "
             "(scripts/setup and the package give it to brevant-link and brevant-cli)";
    case PCAP_ERROR_NO_SUCH_DEVICE:
      return device + ": no such interface";
    case PCAP_ERROR_IFACE_NOT_UP:
      return device + ": the interface is down";
    default:
      break;
  }
  const char* detail = pcap_geterr(handle);
  return device + ": " + (detail != nullptr && detail[0] != '\0' ? detail : pcap_statustostr(rc));
}

}  // namespace

std::unique_ptr<CaptureEndpoint> PcapCaptureFactory::Open(const std::string& device,
                                                          const CaptureOptions& options,
                                                          std::string* error) {
  // Sets *error only when one was given; closeWith also closes the handle and is used once
  // pcap_create has succeeded.
  auto fail = [&](std::string text) -> std::unique_ptr<CaptureEndpoint> {
    if (error != nullptr)
      *error = std::move(text);
    return nullptr;
  };
  if (device.empty())
    return fail("no capture device chosen");
  char errbuf[PCAP_ERRBUF_SIZE] = {};
  pcap_t* handle = pcap_create(device.c_str(), errbuf);
  if (handle == nullptr)
    return fail(device + ": " + errbuf);
  auto closeWith = [&](std::string text) {
    pcap_close(handle);
    return fail(std::move(text));
  };
  // These settings take effect only when made before pcap_activate.
  pcap_set_snaplen(handle, options.snaplen);
  pcap_set_promisc(handle, options.promiscuous ? 1 : 0);
  // A time-out of 0 or less is raised to 1 ms.
  pcap_set_timeout(handle, static_cast<int>(std::max<long long>(1, options.timeout.count())));
  // Without it a frame may wait in the kernel for the whole time-out.
  pcap_set_immediate_mode(handle, 1);
  // Without a positive size, libpcap keeps its own buffer size.
  if (options.bufferBytes > 0)
    pcap_set_buffer_size(handle, options.bufferBytes);
  const int activated = pcap_activate(handle);
  // Only a negative result fails; positive warnings are accepted.
  if (activated < 0)
    return closeWith(ActivationError(device, activated, handle));
  // Frames are handled as Ethernet frames, so any other link type is refused.
  if (pcap_datalink(handle) != DLT_EN10MB)
    return closeWith(device + ": not an Ethernet interface");
  if (options.inboundOnly) {
    if (pcap_setdirection(handle, PCAP_D_IN) != 0)
      return closeWith(device + ": " + pcap_geterr(handle));
    // libpcap drops what this host sends only after the kernel has copied it
    // into the handle's ring: every frame sent would cost each inbound handle
    // a copy. Kernels since 4.20 leave such frames out; on older ones the
    // library's own check still drops them.
    const int one = 1;
    ::setsockopt(pcap_fileno(handle), SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
  }
  if (!options.filter.empty()) {
    bpf_program program{};
    // Compiled with optimisation on and no netmask.
    if (pcap_compile(handle, &program, options.filter.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0)
      return closeWith("filter \"" + options.filter + "\": " + pcap_geterr(handle));
    const int set = pcap_setfilter(handle, &program);
    // The compiled program is freed whether or not setting it succeeded.
    pcap_freecode(&program);
    if (set != 0)
      return closeWith("filter \"" + options.filter + "\": " + pcap_geterr(handle));
  }
  // Non-blocking, so a Read after WaitReadable never stalls the reader.
  if (pcap_setnonblock(handle, 1, errbuf) != 0)
    return closeWith(device + ": " + errbuf);
  if (pcap_get_selectable_fd(handle) < 0)
    return closeWith(device + ": no selectable descriptor");
  // Counter starting at 0, non-blocking and closed on exec; the endpoint owns it from here.
  const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0)
    return closeWith(std::string("eventfd: ") + std::strerror(errno));
  return std::make_unique<PcapEndpoint>(handle, wakeFd);
}

}  // namespace brevant

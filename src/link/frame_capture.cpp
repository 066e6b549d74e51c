#include "link/frame_capture.h"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <system_error>
#include <vector>

#include "records/diag_log.h"

namespace brevant {

namespace {

constexpr const char* kFunction = "FrameCapture";
// How long the capture's thread sleeps when nobody wakes it.
constexpr auto kWriterTurn = std::chrono::milliseconds(10);
// The size of a pcap file's header and of each record's.
constexpr std::uint64_t kFileHeaderBytes = 24;
constexpr std::uint64_t kRecordHeaderBytes = 16;
// The writer's buffer: few write calls, even at a thousand devices.
constexpr std::size_t kFileBuffer = 1024 * 1024;
constexpr std::string_view kLockCodeKey = "\"Lockcode\":\"";

pcap_dumper_t* Dumper(void* p) {
  return static_cast<pcap_dumper_t*>(p);
}

std::string Fail(std::string* error, std::string why) {
  if (error != nullptr)
    *error = why;
  return why;
}

}  // namespace

// Left uninitialised: nothing but the frames ever writes a slot.
struct FrameCapture::Slot {
  timespec time;
  std::uint32_t captured;
  std::uint32_t wire;
  std::array<std::uint8_t, kFrameSize> bytes;
};

// A ring of slots for one producer at a time (threads that take turns under a
// lock of their own count as one) and one consumer.
class FrameCapture::Queue {
 public:
  explicit Queue(std::size_t slots) : size_(slots), slots_(new Slot[slots]) {}

  // The slot to fill next; nothing when the ring is full.
  Slot* Reserve() {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= size_)
      return nullptr;
    return &slots_[tail % size_];
  }
  // Hands the reserved slot over; the number of slots now filled.
  std::uint64_t Publish() {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed) + 1;
    tail_.store(tail, std::memory_order_release);
    return tail - head_.load(std::memory_order_relaxed);
  }
  // The oldest filled slot; nothing when the ring is empty.
  Slot* Front() {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire))
      return nullptr;
    return &slots_[head % size_];
  }
  void Pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  // Maps every slot's pages at once, so that a capture's first lap does not
  // take its page faults on the threads that send and read frames.
  void Populate() { Advise(MADV_POPULATE_WRITE); }
  // Gives the pages back once the capture is closed: a kept capture costs no
  // memory, and a late frame still lands in mapped memory.
  void Release() { Advise(MADV_DONTNEED); }

  std::atomic<std::uint64_t> lost{0};

 private:
  // The whole pages inside the slots only: a neighbour's memory is never touched.
  void Advise(int advice) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(slots_.get());
    const std::uintptr_t begin = (first + page - 1) & ~(page - 1);
    const std::uintptr_t end = (first + size_ * sizeof(Slot)) & ~(page - 1);
    // An older kernel without MADV_POPULATE_WRITE takes the faults as before.
    if (end > begin)
      ::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
  }

  std::size_t size_;
  std::unique_ptr<Slot[]> slots_;
  alignas(64) std::atomic<std::uint64_t> head_{0};
  alignas(64) std::atomic<std::uint64_t> tail_{0};
};

int CreateCaptureFile(const std::filesystem::path& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    Fail(error, "cannot write the capture " + path.string() + ": " + why);
    return -1;
  };
  if (path.empty())
    return fail("no file named");
  std::error_code status;
  const std::filesystem::path file = std::filesystem::absolute(path, status);
  if (status)
    return fail(status.message());
  if (!file.has_filename() || std::filesystem::is_directory(file, status))
    return fail("it is a folder");
  const std::filesystem::path folder = file.parent_path();
  if (!std::filesystem::is_directory(folder, status))
    return fail("the folder " + folder.string() + " does not exist");
  // Beside the file, so the rename cannot cross file systems; mkostemp makes
  // it anew (O_EXCL, never through a symlink) for its owner alone.
  std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0)
    return fail(std::strerror(errno));
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const int why = errno;
    ::unlink(temporary.c_str());
    ::close(fd);
    return fail(std::strerror(why));
  }
  return fd;
}

void MaskLockCode(std::span<std::uint8_t> frame) {
  if (frame.size() <= frame_offset::kData)
    return;
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>((frame[at] << 8) | frame[at + 1]);
  };
  if (u16(frame_offset::kCategory) != JSON_CMD_DATA || u16(frame_offset::kOpcode) != OP_CMD)
    return;
  // The whole data field, whatever its length says: a code is masked also in
  // a frame that misstates it.
  const std::size_t end = std::min(frame.size(), frame_offset::kData + kChunkDataSize);
  const std::string_view data(reinterpret_cast<const char*>(frame.data()) + frame_offset::kData,
                              end - frame_offset::kData);
  for (std::size_t at = data.find(kLockCodeKey); at != std::string_view::npos;
       at = data.find(kLockCodeKey, at)) {
    at += kLockCodeKey.size();
    for (; at < data.size() && data[at] != '"' && data[at] != '\0'; ++at)
      frame[frame_offset::kData + at] = '*';
  }
}

std::unique_ptr<FrameCapture> FrameCapture::Open(int fd, CaptureSettings settings,
                                                 std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<FrameCapture> {
    ::close(fd);
    Fail(error, "the capture " + settings.name + " cannot be written: " + why);
    return nullptr;
  };
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0)
    return fail("no open file");
  if (!S_ISREG(info.st_mode))
    return fail("not a plain file");
  if (info.st_size != 0)
    return fail("the file is not empty");
  const int mode = ::fcntl(fd, F_GETFL);
  if (mode < 0 || ((mode & O_ACCMODE) != O_WRONLY && (mode & O_ACCMODE) != O_RDWR))
    return fail("the file is not open for writing");
  if (settings.limitBytes < kMinCaptureLimit || settings.limitBytes > kMaxCaptureLimit)
    return fail("a limit of " + std::to_string(settings.limitBytes) + " bytes");
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr)
    return fail(std::strerror(errno));
  std::setvbuf(file, nullptr, _IOFBF, kFileBuffer);
  pcap_t* dead =
      pcap_open_dead_with_tstamp_precision(DLT_EN10MB, 65535, PCAP_TSTAMP_PRECISION_NANO);
  pcap_dumper_t* dumper = dead != nullptr ? pcap_dump_fopen(dead, file) : nullptr;
  if (dumper == nullptr) {
    const std::string why = dead != nullptr ? pcap_geterr(dead) : "no pcap handle";
    if (dead != nullptr)
      pcap_close(dead);
    std::fclose(file);
    Fail(error, "the capture " + settings.name + " cannot be written: " + why);
    return nullptr;
  }
  std::unique_ptr<FrameCapture> capture(new FrameCapture(dumper, dead, std::move(settings)));
  try {
    capture->writer_ = std::thread([raw = capture.get()] { raw->WriterLoop(); });
  } catch (const std::system_error& e) {
    Fail(error, "the capture " + capture->settings_.name + " has no writer: " + e.what());
    return nullptr;  // the destructor closes the file
  }
  return capture;
}

FrameCapture::FrameCapture(void* dumper, void* dead, CaptureSettings settings)
    : settings_(std::move(settings)),
      dumper_(dumper),
      dead_(dead),
      sent_(std::make_unique<Queue>(kQueueFrames)),
      received_(std::make_unique<Queue>(kQueueFrames)) {
  bytes_ = kFileHeaderBytes;
  sent_->Populate();
  received_->Populate();
}

FrameCapture::~FrameCapture() {
  Close();
}

timespec FrameCapture::Now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

void FrameCapture::Sent(const LinkFrame& frame, const timespec& at) {
  Push(*sent_, frame, at, kFrameSize, kFrameSize);
}

void FrameCapture::Received(const LinkFrame& frame, std::size_t wireLength) {
  if (wireLength == 0)
    wireLength = kFrameSize;
  Push(*received_, frame, Now(), std::min(wireLength, kFrameSize), wireLength);
}

void FrameCapture::Push(Queue& queue, const LinkFrame& frame, const timespec& at,
                        std::size_t capturedLength, std::size_t wireLength) {
  if (!accepting_.load(std::memory_order_relaxed))
    return;
  Slot* slot = queue.Reserve();
  if (slot == nullptr) {
    queue.lost.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  slot->time = at;
  slot->captured = static_cast<std::uint32_t>(capturedLength);
  slot->wire = static_cast<std::uint32_t>(std::min<std::size_t>(wireLength, UINT32_MAX));
  std::memcpy(slot->bytes.data(), frame.data(), capturedLength);
  // The writer wakes by itself every turn; a quarter full is worth a call.
  if (queue.Publish() == kQueueFrames / 4)
    wake_.notify_one();
}

void FrameCapture::WriterLoop() {
  for (;;) {
    {
      std::unique_lock lock(wakeMutex_);
      wake_.wait_for(lock, kWriterTurn, [&] { return stop_; });
      if (stop_)
        return;
    }
    if (Drain())
      pcap_dump_flush(Dumper(dumper_));
    std::FILE* file = pcap_dump_file(Dumper(dumper_));
    if (!failed_ && std::ferror(file) != 0) {
      failed_ = true;
      accepting_ = false;
      WriteLog(kFunction, 1, __LINE__, "the capture %s could not be written on: %s",
               settings_.name.c_str(), std::strerror(errno));
    }
    const std::uint64_t lost = sent_->lost.load() + received_->lost.load();
    if (lost != 0 && lostTold_ == 0) {
      WriteLog(kFunction, 1, __LINE__,
               "the capture %s fell behind the wire: frames are missing from it",
               settings_.name.c_str());
    }
    lostTold_ = lost;
  }
}

bool FrameCapture::Drain() {
  bool any = false;
  // Oldest first across both queues; each queue is in order already.
  for (;;) {
    Slot* out = sent_->Front();
    Slot* in = received_->Front();
    if (out == nullptr && in == nullptr)
      return any;
    any = true;
    const bool takeIn =
        out == nullptr ||
        (in != nullptr &&
         (in->time.tv_sec < out->time.tv_sec ||
          (in->time.tv_sec == out->time.tv_sec && in->time.tv_nsec <= out->time.tv_nsec)));
    if (takeIn) {
      Write(*in);
      received_->Pop();
    } else {
      Write(*out);
      sent_->Pop();
    }
  }
}

void FrameCapture::Write(Slot& slot) {
  if (cut_ || failed_)
    return;
  const std::uint64_t next = bytes_ + kRecordHeaderBytes + slot.captured;
  if (next > settings_.limitBytes) {
    cut_ = true;
    accepting_ = false;
    WriteLog(kFunction, 1, __LINE__,
             "the capture %s reached its limit of %llu bytes: later frames are not in it",
             settings_.name.c_str(), static_cast<unsigned long long>(settings_.limitBytes));
    return;
  }
  if (!settings_.showLockCode)
    MaskLockCode(std::span<std::uint8_t>(slot.bytes.data(), slot.captured));
  pcap_pkthdr header{};
  header.ts.tv_sec = slot.time.tv_sec;
  // In a file of nanosecond precision this field holds nanoseconds.
  header.ts.tv_usec = static_cast<suseconds_t>(slot.time.tv_nsec);
  header.caplen = slot.captured;
  header.len = slot.wire;
  pcap_dump(static_cast<u_char*>(dumper_), &header, slot.bytes.data());
  bytes_ = next;
  ++frames_;
}

CaptureTotals FrameCapture::Close() {
  std::lock_guard lock(closeMutex_);
  if (!closed_) {
    closed_ = true;
    accepting_ = false;
    {
      std::lock_guard wakeLock(wakeMutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (writer_.joinable())
      writer_.join();
    Drain();
    std::FILE* file = pcap_dump_file(Dumper(dumper_));
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    if (!flushed && !failed_) {
      failed_ = true;
      WriteLog(kFunction, 1, __LINE__, "the capture %s could not be written whole: %s",
               settings_.name.c_str(), std::strerror(errno));
    }
    pcap_dump_close(Dumper(dumper_));
    pcap_close(static_cast<pcap_t*>(dead_));
    sent_->Release();
    received_->Release();
  }
  return Totals();
}

CaptureTotals FrameCapture::Totals() const {
  CaptureTotals totals;
  totals.frames = frames_.load();
  totals.bytes = bytes_.load();
  totals.lost = sent_->lost.load() + received_->lost.load();
  totals.cut = cut_.load();
  return totals;
}

}  // namespace brevant

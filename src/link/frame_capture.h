#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "link/frame.h"

namespace brevant {

inline constexpr std::uint64_t kMiB = 1024 * 1024;
// How large a capture grows unless told otherwise, and the bounds of what may
// be told.
inline constexpr std::uint64_t kDefaultCaptureLimit = 256 * kMiB;
inline constexpr std::uint64_t kMinCaptureLimit = 1 * kMiB;
inline constexpr std::uint64_t kMaxCaptureLimit = 64 * 1024 * kMiB;

// How a capture is written.
struct CaptureSettings {
  std::string name;  // the file, for messages only
  std::uint64_t limitBytes = kDefaultCaptureLimit;
  // The anti-theft command's lock code as sent; otherwise each of its
  // characters is written as '*'.
  bool showLockCode = false;
};

// What a capture wrote.
struct CaptureTotals {
  std::uint64_t frames = 0;
  std::uint64_t bytes = 0;  // the file's size
  std::uint64_t lost = 0;   // frames that came faster than they could be written
  bool cut = false;         // the file reached its limit
};

// A new file for a capture at path, private to the operator (0600): made
// beside it under another name and renamed over it, so an older file of that
// name is replaced whole and a symlink there is replaced, never followed. The
// descriptor, open for writing; -1 with the reason.
int CreateCaptureFile(const std::filesystem::path& path, std::string* error);

// Writes each '*' over the lock code of an anti-theft command frame
// ("Lockcode":"..." in its data); other frames are left as they are.
void MaskLockCode(std::span<std::uint8_t> frame);

// Every frame the tool sends and receives, written to a capture file by
// libpcap's dump writer. The installed libpcap (1.10) writes no pcapng, so the
// file is a classic pcap file with nanosecond time stamps, link type Ethernet,
// which every packet analyser reads.
//
// The frames reach the file through two queues of fixed size, one for frames
// sent and one for frames received, each filled by one thread at a time and
// emptied by the capture's own thread: a sender or the receive thread only
// copies the frame, never waits for the disk and takes no lock. A frame that
// finds its queue full is counted as lost; at the limit the file stops
// growing. Each is said once in a diagnostic line.
class FrameCapture {
 public:
  // Takes the descriptor over. Nothing, with the reason, when it is not an
  // empty plain file open for writing, or the writer cannot start.
  static std::unique_ptr<FrameCapture> Open(int fd, CaptureSettings settings, std::string* error);
  // Writes what is queued and closes the file.
  ~FrameCapture();
  FrameCapture(const FrameCapture&) = delete;
  FrameCapture& operator=(const FrameCapture&) = delete;

  // The time a frame is stamped with: taken before it is sent, so that an
  // answer, stamped as it is read, comes after it.
  static timespec Now();
  // A frame that went out whole (1286 bytes) at that time. One thread at a time.
  void Sent(const LinkFrame& frame, const timespec& at);
  // A frame read from the wire: its first min(wireLength, 1286) bytes, and
  // the length it had there. One thread at a time.
  void Received(const LinkFrame& frame, std::size_t wireLength);

  // Writes what is queued, closes the file and takes no more frames.
  CaptureTotals Close();
  CaptureTotals Totals() const;
  const CaptureSettings& Settings() const { return settings_; }

  // Frames each queue holds.
  static constexpr std::size_t kQueueFrames = 4096;

 private:
  struct Slot;
  class Queue;

  FrameCapture(void* dumper, void* dead, CaptureSettings settings);
  void Push(Queue& queue, const LinkFrame& frame, const timespec& at, std::size_t capturedLength,
            std::size_t wireLength);
  void WriterLoop();
  // Writes what both queues hold, oldest first; false when nothing was there.
  bool Drain();
  void Write(Slot& slot);

  CaptureSettings settings_;
  void* dumper_;  // pcap_dumper_t
  void* dead_;    // pcap_t
  std::unique_ptr<Queue> sent_;
  std::unique_ptr<Queue> received_;
  std::atomic<bool> accepting_{true};

  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread writer_;

  std::mutex closeMutex_;
  bool closed_ = false;

  // Written by the capture's thread.
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<std::uint64_t> bytes_{0};
  std::atomic<bool> cut_{false};
  std::uint64_t lostTold_ = 0;
  bool failed_ = false;
};

}  // namespace brevant

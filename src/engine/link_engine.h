#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/channel.h"
#include "link/adapters.h"
#include "link/delivery.h"
#include "link/link_core.h"

namespace brevant {
class CaptureFactory;
}

namespace brevant::engine {

// The link engine: the only process of the desktop application that may
// capture and send raw frames. It serves the window over one channel: it
// selects the adapter, listens, discovers and runs the delivery jobs, and
// tells the window what happened (devices found, transfer statuses, results
// awaited and received, jobs ended), in the order it happened. It writes the
// day's result logs itself. It trusts nothing it is told: every message is
// checked, every frame is built here, files come open and are sent only if
// they are plain files, and a message it cannot take gets an error reply.
class LinkEngine {
 public:
  struct Parts {
    std::shared_ptr<AdapterSource> adapters;
    std::shared_ptr<CaptureFactory> captures;
    // Where Log/ is.
    std::filesystem::path logFolder;
    // Whether this process may capture frames (its capability); told to the
    // window, which says so to the operator.
    bool capable = true;
    // The protocol's wire timing; tests make it faster.
    DeliveryTiming timing;
  };

  // Takes the channel's descriptor over.
  LinkEngine(int channelFd, Parts parts);
  ~LinkEngine();
  LinkEngine(const LinkEngine&) = delete;
  LinkEngine& operator=(const LinkEngine&) = delete;

  // Serves until the window ends its side (or stops reading); then every job
  // is stopped and waited for. Returns 0, or 1 when the window went away
  // without a word.
  int Serve();

  // Ends Serve from another thread (a signal handler may call
  // ::shutdown(ChannelFd(), SHUT_RDWR) instead).
  void Stop();
  int ChannelFd() const { return channel_.Fd(); }

  // Hands a diagnostic line to the window, which keeps it where no journal
  // runs (a route's `elsewhere`); any thread.
  void ForwardDiagnostic(bool error, const std::string& line);

 private:
  class ChannelRecords;

  void Handle(Message& request, std::vector<UniqueFd>& files);
  Reply SelectAdapter(const SelectAdapterRequest& request);
  Reply Listen();
  Reply StartJob(const StartJobRequest& request, std::vector<UniqueFd>& files);
  Reply SetCapture(const SetCaptureRequest& request, std::vector<UniqueFd>& files);
  void Answer(std::uint32_t id, Reply reply);
  Reply Refuse(std::string why);

  Channel channel_;
  Parts parts_;
  std::unique_ptr<ChannelRecords> records_;
  std::unique_ptr<LinkCore> core_;
  bool greeted_ = false;
  std::optional<AdapterRecord> adapter_;
  bool listening_ = false;
};

}  // namespace brevant::engine

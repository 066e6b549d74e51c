/*
 * Runs the engine's side of the window link. Serve reads one request at a time, and Handle answers
 * each with a reply under the request's id. ChannelRecords turns the link's reports into events
 * posted through an Outbox. Everything is refused until a Hello with a matching protocol version
 * arrives. Jobs and discovery then need SelectAdapter, then a successful Listen. Files arrive as
 * descriptors the window opened, and paths are cleared. When the channel closes, jobs are stopped
 * and waited for, and Serve returns 1 if a send to the window failed.
 */
#include "engine/link_engine.h"

#include <atomic>
#include <cstdio>

#include "link/delivery.h"
#include "link/delivery_file.h"
#include "records/diag_log.h"

namespace brevant::engine {

// While the engine tells many things at once (a thousand deliveries, a scan),
// how long a batch waits for more: short beside the window's polls of the
// store, long beside the messages of a thousand deliveries.
constexpr std::chrono::microseconds kGather{1000};

// The records of the link, as messages to the window. The window's store
// decides what they change, so every report counts as taken.
class LinkEngine::ChannelRecords : public LinkRecords {
 public:
  // The outbox's thread starts here. Because the outbox is a member, its destructor sends what is
  // still queued and joins the thread when these records go.
  explicit ChannelRecords(Channel& channel) : outbox_(channel, kGather) {}

  bool InsertOrUpdateDevice(const DiscoveredDevice& device) override {
    // Post returns false only once a send has failed, so that is the only report counted as not
    // taken.
    return outbox_.Post(MakeEvent(MessageType::DeviceFound, DeviceFoundEvent{device}));
  }
  void AwaitDeviceResult(int category, std::string_view mac, std::uint64_t generation) override {
    outbox_.Post(
        MakeEvent(MessageType::AwaitResult,
                  AwaitResultEvent{static_cast<std::uint8_t>(category), Mac(mac), generation}));
  }
  bool SetTransferStatus(int category, std::string_view mac, std::int32_t code,
                         std::uint64_t generation) override {
    return outbox_.Post(MakeEvent(
        MessageType::TransferStatus,
        TransferStatusEvent{static_cast<std::uint8_t>(category), Mac(mac), code, generation}));
  }
  bool SetDeviceResult(int category, std::string_view mac, std::int32_t code) override {
    return outbox_.Post(
        MakeEvent(MessageType::DeviceResult,
                  DeviceResultEvent{static_cast<std::uint8_t>(category), Mac(mac), code}));
  }
  void DeviceSeen(std::string_view mac) override {
    Tell(MakeEvent(MessageType::DeviceSeen, DeviceSeenEvent{Mac(mac)}));
  }
  // After everything told so far.
  bool Tell(Message message) { return outbox_.Post(std::move(message)); }
  // An answer skips the wait for a batch, not the order: everything posted earlier goes out first.
  bool Answer(const Message& reply) { return outbox_.SendNow(reply); }
  // Whether the window was gone for something told, all of it sent first.
  bool Lost() { return !outbox_.Drain(); }

 private:
  // A MAC text that does not parse is sent as a default MacAddress.
  static MacAddress Mac(std::string_view text) { return ParseMacText(text).value_or(MacAddress{}); }

  Outbox outbox_;
};

LinkEngine::LinkEngine(int channelFd, Parts parts) : channel_(channelFd), parts_(std::move(parts)) {
  // records_ is made first because LinkCore is handed *records_ to report to.
  records_ = std::make_unique<ChannelRecords>(channel_);
  core_ = std::make_unique<LinkCore>(*records_, parts_.logFolder, parts_.adapters, parts_.captures);
}

LinkEngine::~LinkEngine() {
  // The jobs end before the records they report to.
  core_.reset();
}

void LinkEngine::Stop() {
  // Serve's blocked Receive then returns Closed, and Serve leaves its loop on its own thread.
  channel_.Shutdown();
}

int LinkEngine::Serve() {
  for (;;) {
    Message message;
    std::vector<UniqueFd> files;
    std::string why;
    const Channel::Status status = channel_.Receive(message, files, &why);
    if (status == Channel::Status::Closed)
      break;
    if (status == Channel::Status::Malformed) {
      WriteLog("LinkEngine", 1, __LINE__, "refused a message: %s", why.c_str());
      // A malformed packet has no decoded id, so the refusal goes under id 0. The loop goes on,
      // because one bad packet does not end the session.
      Answer(0, Refuse("malformed message: " + why));
      continue;
    }
    Handle(message, files);
  }
  // No job outlives the engine, and none reports to a window that is gone.
  core_->Link().StopJobs();
  // Waits at most 10 seconds for the stopped jobs to end.
  core_->Link().WaitForJobs(std::chrono::steady_clock::now() + std::chrono::seconds(10));
  // Lost drains the outbox first, so every event the ending jobs posted is sent, or found
  // unsendable, before the result is known.
  return records_->Lost() ? 1 : 0;
}

Reply LinkEngine::Refuse(std::string why) {
  Reply reply;
  reply.ok = false;
  reply.text = std::move(why);
  return reply;
}

void LinkEngine::Answer(std::uint32_t id, Reply reply) {
  // Replies go through SendNow, after every event already posted.
  records_->Answer(MakeReply(id, std::move(reply)));
}

void LinkEngine::Handle(Message& request, std::vector<UniqueFd>& files) {
  const std::uint32_t id = request.id;
  // This check comes before the greeting check. Unused descriptors close when Serve's files vector
  // is dropped at the end of the iteration.
  if (!TakesFiles(request.type) && !files.empty()) {
    Answer(id, Refuse("files with a message that takes none"));
    return;
  }
  // greeted_ is never cleared, so one accepted Hello covers the rest of the session.
  if (request.type != MessageType::Hello && !greeted_) {
    Answer(id, Refuse("the first message must be the greeting"));
    return;
  }
  Reply ok;
  ok.ok = true;
  switch (request.type) {
    case MessageType::Hello: {
      const auto& hello = std::get<HelloRequest>(request.body);
      // A mismatch leaves greeted_ unset, so the window can send another Hello.
      if (hello.version != kProtocolVersion) {
        Answer(id, Refuse("protocol version " + std::to_string(hello.version) +
                          " is not this engine's " + std::to_string(kProtocolVersion)));
        return;
      }
      greeted_ = true;
      ok.version = kProtocolVersion;
      ok.capable = parts_.capable;
      Answer(id, ok);
      return;
    }
    case MessageType::SelectAdapter:
      Answer(id, SelectAdapter(std::get<SelectAdapterRequest>(request.body)));
      return;
    case MessageType::Listen:
      Answer(id, Listen());
      return;
    case MessageType::ClearDevices:
      core_->Link().ClearDevices();
      Answer(id, ok);
      return;
    case MessageType::SendDiscover:
      // Discovery needs a successful Listen on the selected adapter.
      if (!listening_) {
        Answer(id, Refuse("not listening on an adapter"));
        return;
      }
      core_->Link().SendDiscover();
      Answer(id, ok);
      return;
    case MessageType::StartJob:
      Answer(id, StartJob(std::get<StartJobRequest>(request.body), files));
      return;
    case MessageType::StopJobs:
      core_->Link().StopJobs();
      Answer(id, ok);
      return;
    case MessageType::SetCapture:
      Answer(id, SetCapture(std::get<SetCaptureRequest>(request.body), files));
      return;
    // Event and reply types reach here, since they flow only from the engine to the window.
    default:
      Answer(id, Refuse("a message only the engine sends"));
      return;
  }
}

void LinkEngine::ForwardDiagnostic(bool error, const std::string& line) {
  std::string text = line;
  // The cut keeps a line ending. If kMaxDiagnosticText were 100, a 150-character line would keep
  // its first 98 characters plus \r\n, 100 in all.
  if (text.size() > kMaxDiagnosticText) {
    // Cut, still a line.
    text.resize(kMaxDiagnosticText - 2);
    text += "\r\n";
  }
  records_->Tell(MakeEvent(MessageType::Diagnostic, DiagnosticEvent{error, std::move(text)}));
}

Reply LinkEngine::SetCapture(const SetCaptureRequest& request, std::vector<UniqueFd>& files) {
  // A capture takes exactly one descriptor.
  if (files.size() != 1)
    return Refuse("a capture comes with 1 file, not " + std::to_string(files.size()));
  std::string why;
  // The window opened the file; the engine only writes to what it was given.
  auto capture = FrameCapture::Open(
      files[0].Release(), CaptureSettings{request.name, request.limitBytes, request.showLockCode},
      &why);
  if (!capture)
    return Refuse(why);
  // A false from SetCapture is reported as the run's capture limit being reached.
  if (!core_->Manager().SetCapture(std::move(capture))) {
    return Refuse("no more captures in this run (" +
                  std::to_string(AcTransmitManage::kCapturesMax) + " were made)");
  }
  Reply reply;
  reply.ok = true;
  return reply;
}

Reply LinkEngine::SelectAdapter(const SelectAdapterRequest& request) {
  // Only an adapter this engine offers itself, with the address it has here.
  std::optional<AdapterRecord> found;
  // Adapters are matched by name among those this engine offers. With duplicate names, the last
  // match wins.
  for (const AdapterRecord& record : OfferedAdapters(*parts_.adapters)) {
    if (record.name == request.name)
      found = record;
  }
  if (!found)
    return Refuse("no Ethernet adapter named \"" + request.name + "\" is up here");
  Reply reply;
  std::string message;
  // listening_ resets only on success, so a new adapter must be listened on again. A failed
  // selection keeps the earlier adapter and state.
  reply.ok = core_->Link().SelectAdapter(*found, &message);
  reply.text = message;
  if (reply.ok) {
    adapter_ = found;
    listening_ = false;
  }
  // The address and MTU come back even on failure, from whatever adapter the link holds then.
  reply.adapterMac = core_->Link().AdapterMac();
  // -1 stands for an unknown MTU.
  reply.mtu = core_->Link().Mtu().value_or(-1);
  return reply;
}

Reply LinkEngine::Listen() {
  if (!adapter_)
    return Refuse("no adapter is selected");
  Reply reply;
  reply.up = core_->Link().Listen();
  // listening_ follows Listen's result, and the link's last open error goes back as the text
  // either way.
  listening_ = reply.up;
  reply.ok = reply.up;
  reply.text = core_->Link().LastOpenError();
  reply.adapterMac = core_->Link().AdapterMac();
  reply.mtu = core_->Link().Mtu().value_or(-1);
  return reply;
}

Reply LinkEngine::StartJob(const StartJobRequest& request, std::vector<UniqueFd>& files) {
  if (!listening_)
    return Refuse("not listening on an adapter");
  // The number of descriptors must match what the job kind expects before any is adopted.
  if (files.size() != FilesOfKind(request.kind)) {
    return Refuse("a job of kind " + std::to_string(request.kind) + " comes with " +
                  std::to_string(FilesOfKind(request.kind)) + " files, not " +
                  std::to_string(files.size()));
  }
  // Frames of 1286 bytes do not fit a smaller link: refused before anything goes out.
  if (const auto mtu = core_->Link().Mtu(); mtu && *mtu < kMinimumLinkMtu) {
    return Refuse("the MTU of " + adapter_->name + " is " + std::to_string(*mtu) +
                  "; the devices' 1286-byte frames need at least " +
                  std::to_string(kMinimumLinkMtu));
  }
  DeliveryJob job;
  job.destination = request.destination;
  job.kind = request.kind;
  job.delivery = request.generation;
  job.configPath = request.configPath;
  job.logoPath = request.logoPath;
  job.commandText = request.commandText;
  std::size_t next = 0;
  // Takes descriptors in order, configuration before logo. For KIND_LOGO_AND_CONFIG, files[0] is
  // the configuration and files[1] the logo.
  auto adopt = [&](const char* what) -> std::shared_ptr<const DeliveryFile> {
    std::string why;
    auto file = DeliveryFile::Adopt(files[next++].Release(), &why);
    if (!file)
      WriteLog("LinkEngine", 1, __LINE__, "the %s of a job is refused: %s", what, why.c_str());
    return file;
  };
  if (request.kind == KIND_CONFIG || request.kind == KIND_LOGO_AND_CONFIG) {
    job.configFile = adopt("configuration");
    if (!job.configFile)
      return Refuse("the configuration is not a plain file");
  }
  if (request.kind == KIND_LOGO || request.kind == KIND_LOGO_AND_CONFIG) {
    job.logoFile = adopt("logo");
    if (!job.logoFile)
      return Refuse("the logo is not a plain file");
  }
  // The engine never opens a path it was given.
  job.configPath.clear();
  job.logoPath.clear();
  // Frames go out from the selected adapter's MAC.
  job.source = core_->Link().AdapterMac();

  const std::uint32_t number = request.job;
  ChannelRecords* records = records_.get();
  DeliveryContext context{&core_->Manager(), records_.get(), parts_.timing, {}};
  // Each job thread runs the delivery body, then posts JobEnded with the request's job number. It
  // goes through the same outbox, so it follows the job's status events.
  context.startThread = [records, number](std::function<void()> body) {
    return StartJobThread([records, number, body = std::move(body)] {
      body();
      // After the job's last status: the window then knows it has all of them.
      records->Tell(MakeEvent(MessageType::JobEnded, JobEndedEvent{number}));
    });
  };
  std::string why;
  if (!StartDeliveryJob(std::move(job), context, &why))
    return Refuse(why);
  Reply reply;
  reply.ok = true;
  return reply;
}

}  // namespace brevant::engine

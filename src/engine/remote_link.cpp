/*
 * Runs the link engine as a child process and speaks to it for the window. Launch makes a socket
 * pair, spawns the program with one end on descriptor 3 and an empty environment, then Start
 * starts the reader thread and greets the engine. Requests go through Ask, which numbers each one,
 * sends it and waits on answered_ until Apply, on the reader thread, fills that number's slot in
 * answers_. Events go straight into the LinkRecords store. mutex_ guards the shared state; Fail
 * records the first failure once, marks lost jobs failed and wakes every waiter, and after that
 * every Ask returns nothing.
 */
#include "engine/remote_link.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "link/delivery_file.h"
#include "link/result_log.h"
#include "records/diag_log.h"
#include "records/status_store.h"
#include "text/text.h"

namespace brevant::engine {

namespace {

// The descriptor the engine finds its channel on.
constexpr int kEngineChannelFd = 3;

std::string DescribeEnd(int status) {
  if (WIFSIGNALED(status))
    return "the link engine ended by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status))
    return "the link engine ended with status " + std::to_string(WEXITSTATUS(status));
  return "the link engine ended";
}

}  // namespace

// Builds a link with no channel; Launch then either starts it or leaves problem_ and failure_ set.
RemoteLink::RemoteLink(Launched, LinkRecords& store) : store_(store) {}

// Starts at once over a channel that is already open.
RemoteLink::RemoteLink(int channelFd, LinkRecords& store) : store_(store) {
  Start(channelFd);
}

// Never returns null. A failed launch is reported through Problem and Failure, with channel_ left
// empty so that every Ask returns nothing.
std::unique_ptr<RemoteLink> RemoteLink::Launch(const std::filesystem::path& program,
                                               LinkRecords& store) {
  std::unique_ptr<RemoteLink> link(new RemoteLink(Launched{}, store));
  int fds[2] = {-1, -1};
  if (!Channel::MakePair(fds)) {
    link->problem_ = LaunchProblem::Other;
    link->failure_ = std::string("no channel to the link engine: ") + std::strerror(errno);
    return link;
  }
  // Both ends close themselves on an early return. ours is released to Start only after a
  // successful spawn, and theirs closes in this process when Launch returns.
  UniqueFd ours(fds[0]);
  UniqueFd theirs(fds[1]);
  // dup2 onto 3 clears close-on-exec; the end must not already be 3.
  if (theirs.Get() == kEngineChannelFd)
    theirs = UniqueFd(::fcntl(theirs.Get(), F_DUPFD_CLOEXEC, kEngineChannelFd + 1));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.Get(), kEngineChannelFd);
  const std::string path = program.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  // The engine gets no environment at all.
  char* envp[] = {nullptr};
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno, so that number is what gets
  // classified below.
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // A missing program and a denied one each get their own notice; every other error is Other.
    link->problem_ = spawned == ENOENT                       ? LaunchProblem::Missing
                     : spawned == EACCES || spawned == EPERM ? LaunchProblem::NotAllowed
                                                             : LaunchProblem::Other;
    link->failure_ = "cannot start the link engine " + path + ": " + std::strerror(spawned);
    return link;
  }
  link->pid_ = pid;
  link->Start(ours.Release());
  return link;
}

// The reader thread must run before Greet, because only ReadLoop delivers the reply that Ask waits
// for.
void RemoteLink::Start(int channelFd) {
  channel_ = std::make_unique<Channel>(channelFd);
  reader_ = std::thread([this] { ReadLoop(); });
  Greet();
}

// When no reply comes, Ask has already recorded the failure. A refusal or a different protocol
// version ends the link through Fail. On success the engine's capability is kept.
void RemoteLink::Greet() {
  const auto reply = Ask(MessageType::Hello, HelloRequest{});
  if (!reply)
    return;
  if (!reply->ok || reply->version != kProtocolVersion) {
    problem_ = LaunchProblem::Other;
    Fail("the link engine refused the greeting: " + reply->text);
    return;
  }
  capable_ = reply->capable;
}

// closing_ is set first, so ReadLoop treats the channel's end as asked for and does not call Fail.
// Shutdown wakes the reader's Receive, and the thread is joined before the child is waited for.
RemoteLink::~RemoteLink() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  if (channel_)
    channel_->Shutdown();
  if (reader_.joinable())
    reader_.join();
  EndProcess();
}

// Polls every 20 ms for up to 15 s, then sends SIGKILL and waits without a limit, so the child is
// always reaped.
void RemoteLink::EndProcess() {
  if (pid_ <= 0)
    return;
  // The engine stops its jobs (at most a few seconds) once its channel ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = 0;
}

void RemoteLink::SetFailureHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(mutex_);
  failureHandler_ = std::move(handler);
}

// Numbers skip 0 when they wrap, because Decode refuses a request numbered 0. The answer slot is
// created before sending, so even an immediate reply finds it. The wait ends on a reply, on a
// failure, or after answerTimeout_. A reply that came is returned even if a failure came too. Only
// a timeout ends the child, through Fail with endProcess.
std::optional<Reply> RemoteLink::Ask(MessageType type, MessageBody body,
                                     std::span<const int> files) {
  std::uint32_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (!failure_.empty() || !channel_)
      return std::nullopt;
    id = nextId_++;
    if (nextId_ == 0)
      nextId_ = 1;
    answers_[id] = std::nullopt;
  }
  if (!channel_->Send(MakeRequest(type, id, std::move(body)), files)) {
    Fail("the link engine does not take messages any more");
    return std::nullopt;
  }
  std::unique_lock lock(mutex_);
  const bool answered = answered_.wait_for(
      lock, answerTimeout_, [&] { return !failure_.empty() || answers_[id].has_value(); });
  std::optional<Reply> reply = std::move(answers_[id]);
  answers_.erase(id);
  if (reply)
    return reply;
  lock.unlock();
  if (!answered)
    Fail("the link engine did not answer in time", true);
  return std::nullopt;
}

// Runs on the reader thread until the channel closes. A malformed message, or files sent with any
// message, fails the link, since the engine never sends either.
void RemoteLink::ReadLoop() {
  for (;;) {
    Message message;
    std::vector<UniqueFd> files;
    std::string why;
    const Channel::Status status = channel_->Receive(message, files, &why);
    if (status == Channel::Status::Closed)
      break;
    if (status == Channel::Status::Malformed || !files.empty()) {
      // The engine is ours: a message it should never send means it is broken.
      Fail("the link engine sent a malformed message: " +
           (why.empty() ? std::string("files with a message") : why));
      break;
    }
    Apply(message);
  }
  bool closing = false;
  {
    std::lock_guard lock(mutex_);
    closing = closing_;
  }
  if (closing)
    return;
  // Not asked to end: the engine went away.
  std::string why = "the link engine ended";
  // Polls up to 100 times, 10 ms apart (about a second), so that the engine's exit status can go
  // into the reason.
  if (pid_ > 0) {
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    why = DescribeEnd(status);
  }
  Fail(why);
}

// Replies are matched to their asker by number. A reply whose asker has already given up and
// erased its slot is only logged.
void RemoteLink::Apply(const Message& message) {
  switch (message.type) {
    case MessageType::Reply: {
      std::lock_guard lock(mutex_);
      const auto waiting = answers_.find(message.id);
      if (waiting != answers_.end()) {
        waiting->second = std::get<Reply>(message.body);
        answered_.notify_all();
      } else {
        WriteLog("RemoteLink", 1, __LINE__, "the link engine answered what was not asked: %s",
                 std::get<Reply>(message.body).text.c_str());
      }
      return;
    }
    case MessageType::DeviceFound:
      store_.InsertOrUpdateDevice(std::get<DeviceFoundEvent>(message.body).device);
      return;
    case MessageType::AwaitResult: {
      const auto& e = std::get<AwaitResultEvent>(message.body);
      store_.AwaitDeviceResult(e.category, DeviceMacText(e.device), e.generation);
      return;
    }
    case MessageType::TransferStatus: {
      const auto& e = std::get<TransferStatusEvent>(message.body);
      store_.SetTransferStatus(e.category, DeviceMacText(e.device), e.code, e.generation);
      return;
    }
    case MessageType::DeviceResult: {
      const auto& e = std::get<DeviceResultEvent>(message.body);
      const std::string mac = DeviceMacText(e.device);
      // A result is refused when no delivery of it awaits one; it is logged, not recorded.
      if (!store_.SetDeviceResult(e.category, mac, e.code)) {
        const std::string type(ResultTypeText(e.category));
        WriteLog("HandleDeviceResult", 1, __LINE__,
                 "%s %s of %s not recorded: no delivery of it waits for a result", type.c_str(),
                 e.code == OPERATE_SUCCESS ? "success" : "failure", mac.c_str());
      }
      return;
    }
    case MessageType::DeviceSeen: {
      const std::string mac = DeviceMacText(std::get<DeviceSeenEvent>(message.body).device);
      std::lock_guard lock(mutex_);
      // At most kMaxDevices addresses are kept. Repeats are dropped, and seenOrder_ keeps the
      // order of first answers until TakeSeen.
      if (seen_.size() < kMaxDevices && seen_.insert(mac).second)
        seenOrder_.push_back(mac);
      return;
    }
    case MessageType::JobEnded: {
      std::lock_guard lock(mutex_);
      // Waiters are woken only once no job is left.
      jobs_.erase(std::get<JobEndedEvent>(message.body).job);
      if (jobs_.empty())
        jobsEnded_.notify_all();
      return;
    }
    case MessageType::Diagnostic: {
      // The engine has no journal to write to: the line goes where the window's go.
      const auto& e = std::get<DiagnosticEvent>(message.body);
      DiagnosticLine line;
      line.level = e.error ? 1 : 0;
      line.text = e.text;
      PassDiagnosticLine(line);
      return;
    }
    default:
      WriteLog("RemoteLink", 1, __LINE__, "the link engine sent a request (%d); ignored",
               static_cast<int>(message.type));
      return;
  }
}

// Only the first call acts. Jobs and handler are copied under the lock, and the store is then
// written without holding it. A command job fails JSON_CMD_DATA; the combined kind fails both
// LOG_DATA and PARA_DATA, logo-only only LOG_DATA and configuration-only only PARA_DATA.
void RemoteLink::Fail(const std::string& why, bool endProcess) {
  std::map<std::uint32_t, Job> lost;
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mutex_);
    if (!failure_.empty())
      return;
    failure_ = why;
    lost = jobs_;
    handler = failureHandler_;
    up_ = false;
    // Questions waiting for an answer give up now.
    answered_.notify_all();
  }
  WriteLog("RemoteLink", 1, __LINE__, "%s", why.c_str());
  // A transfer the engine can no longer finish has failed; results a device
  // reported already are kept by the store.
  for (const auto& [number, job] : lost) {
    if (job.kind == KIND_COMMAND) {
      store_.SetTransferStatus(JSON_CMD_DATA, job.mac, TRANSMIT_FAIL, job.generation);
      continue;
    }
    if (job.kind != KIND_CONFIG)
      store_.SetTransferStatus(LOG_DATA, job.mac, TRANSMIT_FAIL, job.generation);
    if (job.kind != KIND_LOGO)
      store_.SetTransferStatus(PARA_DATA, job.mac, TRANSMIT_FAIL, job.generation);
  }
  // Only now do the jobs count as ended: whoever waits for them reads their
  // statuses after these.
  {
    std::lock_guard lock(mutex_);
    jobs_.clear();
    jobsEnded_.notify_all();
  }
  // A child that does not answer is ended, so nothing of it waits on.
  if (endProcess && pid_ > 0)
    ::kill(pid_, SIGKILL);
  if (channel_)
    channel_->Shutdown();
  if (handler)
    handler(why);
}

// On success the adapter's address, name and MTU are kept, with -1 read as unknown. up_ drops
// until Listen reports the adapter again.
bool RemoteLink::SelectAdapter(const AdapterRecord& adapter, std::string* message) {
  const auto reply = Ask(MessageType::SelectAdapter, SelectAdapterRequest{adapter.name});
  if (!reply) {
    if (message != nullptr)
      *message = Failure();
    return false;
  }
  std::lock_guard lock(mutex_);
  if (reply->ok) {
    adapterMac_ = reply->adapterMac;
    adapterName_ = adapter.name;
    mtu_ = reply->mtu >= 0 ? std::optional<int>(reply->mtu) : std::nullopt;
    up_ = false;
  }
  if (message != nullptr)
    *message = reply->text;
  return reply->ok;
}

// With no reply, the link's failure becomes the open error.
bool RemoteLink::Listen() {
  const auto reply = Ask(MessageType::Listen);
  std::lock_guard lock(mutex_);
  if (!reply) {
    up_ = false;
    openError_ = failure_;
    return false;
  }
  up_ = reply->up;
  openError_ = reply->text;
  return up_;
}

// Always false once the link has failed, whatever Listen last reported.
bool RemoteLink::IsUp() const {
  std::lock_guard lock(mutex_);
  return up_ && failure_.empty();
}

std::string RemoteLink::LastOpenError() const {
  std::lock_guard lock(mutex_);
  return openError_;
}

MacAddress RemoteLink::AdapterMac() const {
  std::lock_guard lock(mutex_);
  return adapterMac_;
}

std::string RemoteLink::AdapterName() const {
  std::lock_guard lock(mutex_);
  return adapterName_;
}

std::optional<int> RemoteLink::Mtu() const {
  std::lock_guard lock(mutex_);
  return mtu_;
}

void RemoteLink::ClearDevices() {
  Ask(MessageType::ClearDevices);
}

void RemoteLink::SendDiscover() {
  Ask(MessageType::SendDiscover);
}

// Returns the addresses in the order they first answered and starts a fresh set.
std::vector<std::string> RemoteLink::TakeSeen() {
  std::lock_guard lock(mutex_);
  seen_.clear();
  return std::exchange(seenOrder_, {});
}

// Files travel as the configuration first and then the logo, the order the engine expects. The job
// is counted before it is asked for and uncounted if it is refused, and waiters are woken when
// that leaves none.
bool RemoteLink::StartJob(DeliveryJob job, std::string* error) {
  auto fail = [&](std::string why) {
    if (error != nullptr)
      *error = std::move(why);
    return false;
  };
  // The engine opens no path: files go as descriptors, opened here through
  // the same checks as in one process.
  if (!OpenJobFiles(job, error))
    return false;
  std::vector<int> files;
  if (job.kind == KIND_CONFIG || job.kind == KIND_LOGO_AND_CONFIG)
    files.push_back(job.configFile->Descriptor());
  if (job.kind == KIND_LOGO || job.kind == KIND_LOGO_AND_CONFIG)
    files.push_back(job.logoFile->Descriptor());
  StartJobRequest request;
  request.destination = job.destination;
  request.kind = job.kind;
  request.generation = job.delivery;
  request.configPath = job.configPath;
  request.logoPath = job.logoPath;
  request.commandText = job.commandText;
  std::uint32_t number = 0;
  {
    std::lock_guard lock(mutex_);
    number = nextJob_++;
    // Counted before it is asked for: its end may come before the answer.
    jobs_[number] = Job{DeviceMacText(job.destination), job.kind, job.delivery};
  }
  request.job = number;
  const auto reply = Ask(MessageType::StartJob, std::move(request), files);
  if (reply && reply->ok)
    return true;
  {
    std::lock_guard lock(mutex_);
    jobs_.erase(number);
    if (jobs_.empty())
      jobsEnded_.notify_all();
  }
  return fail(reply ? reply->text : Failure());
}

// Owns fd from the start, so it is closed when the call returns, whatever the answer. The name is
// cut to kJobPathMax so that it passes the engine's bound.
bool RemoteLink::StartCapture(int fd, const CaptureSettings& settings, std::string* error) {
  UniqueFd file(fd);
  SetCaptureRequest request;
  request.name = CutUtf8(settings.name, kJobPathMax);
  request.limitBytes = settings.limitBytes;
  request.showLockCode = settings.showLockCode;
  const int files[] = {file.Get()};
  const auto reply = Ask(MessageType::SetCapture, std::move(request), files);
  if (reply && reply->ok)
    return true;
  if (error != nullptr)
    *error = reply ? reply->text : Failure();
  return false;
}

void RemoteLink::StopJobs() {
  Ask(MessageType::StopJobs);
}

int RemoteLink::RunningJobs() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(jobs_.size());
}

// True when every job ended before the deadline.
bool RemoteLink::WaitForJobs(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return jobsEnded_.wait_until(lock, deadline, [&] { return jobs_.empty(); });
}

std::string RemoteLink::Failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

// Launch problems come first, then a failure of the link, then the missing capability. The result
// is empty when all is well.
std::string StartNotice(const RemoteLink& link) {
  switch (link.Problem()) {
    case LaunchProblem::Missing:
      return "The link engine brevant-link is missing: Brevant cannot scan or deliver. Please "
             "reinstall Brevant.";
    case LaunchProblem::NotAllowed:
      return "You may not run the link engine: Brevant cannot scan or deliver. Ask to join the "
             "group brevant, then log in again.";
    case LaunchProblem::Other:
      return "The link engine could not be started: Brevant cannot scan or deliver.";
    case LaunchProblem::None:
      break;
  }
  if (!link.Failure().empty())
    return kEngineEndedNotice;
  if (!link.Capable()) {
    return "The link engine lacks the cap_net_raw capability: Brevant cannot scan or deliver. "
           "Please reinstall Brevant.";
  }
  return {};
}

}  // namespace brevant::engine

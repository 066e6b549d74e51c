// Delivery on a veth pair between network namespaces of our own, side by
// side in one run:
//   (a) one device, a 1 MiB file through the whole delivery path (job, shared
//       send handle, devsim, receive thread, mailbox), against a raw pcap
//       ping-pong of 1024 frames of 1286 bytes (the floor) and a TFTP fetch
//       of the same file with 1024-byte blocks (atftp against tftpd-hpa);
//   (b) 10, 100 and 1000 devices each receiving 64 KiB at once: wall time
//       until every job has ended, CPU time, peak memory, failures.
// Both once more with a capture of every frame (brevant-cli --capture) in
// the same runs, taking turns with the deliveries without one: a capture must
// not slow a delivery measurably.
// Each prints the context switches per chunk too: the wake-ups a chunk costs,
// the steadier figure on a busy machine.
//   (c) the one device and the 1000 devices again the window's way, taking
//       turns with (a) and (b) in every run: through StartDelivery and
//       RemoteLink to the bundle's brevant-link, started in the tool's
//       namespace, until the last job's end has reached the window; CPU of
//       both processes. Beside the in-process figures, with the ratio.
// Goals: one device within 1.3 x the floor of the same run; 1000 devices in
// <= 0.6 s wall and <= 0.8 s CPU in the tool, no failure, < 300 MB; through
// the engine within 1.1 x the in-process wall and CPU.
// Needs root (namespaces); without it, says so and exits 0.
//
//   build/bench/brevant_bench_delivery [--runs N] [--devices N | --one-device]
//                                      [--path both|local|engine]
//
// --one-device measures (a) alone. --devices N measures (b) alone for N
// devices and prints on standard error the CLOCK_MONOTONIC window of each run
// (for perf record -k CLOCK_MONOTONIC and perf report --time). --path leaves
// out the engine's path (local) or the in-process one (engine).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/single_instance.h"
#include "engine/remote_link.h"
#include "link/capture.h"
#include "link/delivery.h"
#include "link/frame_capture.h"
#include "link/pcap_capture.h"
#include "link/result_log.h"
#include "link/transmit_manage.h"
#include "records/status_store.h"
#include "testbed.h"
#include "workflow/delivery_start.h"
#include "workflow/operator_port.h"

extern char** environ;

namespace {

using brevant::testing::NamespaceEntry;
using brevant::testing::RunCommand;
using brevant::testing::TestBed;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::size_t kBigFile = 1024 * 1024;
constexpr std::size_t kSmallFile = 64 * 1024;
constexpr int kPingPongs = 1024;
constexpr const char* kToolIp = "10.62.0.1";
constexpr const char* kDeviceIp = "10.62.0.2";
constexpr const char* kTftpPort = "6969";
// One device: the delivery within this many times the floor of the same run.
constexpr double kFloorGoal = 1.3;

std::string SwitchesText(double perChunk) {
  if (perChunk < 0)
    return "?";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", perChunk);
  return text;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 10)) % 256);
  return bytes;
}

bool WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

brevant::MacAddress PatternDevice(int n) {
  return {0x02, 0x62, 0x00, 0x00, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

// A scratch folder, removed at the end.
struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/brevant-bench-XXXXXX";
    if (::mkdtemp(pattern) != nullptr)
      path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path.empty())
      std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

double CpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

long MaxRssKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Our child brevant-devsim (ip netns exec hands over to it): its pid.
std::optional<pid_t> DevsimPid() {
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
       it.increment(error)) {
    std::ifstream status(it->path() / "status");
    std::string line;
    std::string name;
    pid_t parent = -1;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0)
        name = line.substr(line.find_first_not_of(" \t", 5));
      else if (line.rfind("PPid:", 0) == 0)
        parent = std::stoi(line.substr(5));
    }
    if (name == "brevant-devsim" && parent == ::getpid())
      return std::stoi(it->path().filename().string());
  }
  return std::nullopt;
}

// utime + stime of a process from /proc/PID/stat, every thread included, in
// clock ticks.
double StatCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos)
    return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14)
      utime = std::stoul(field);
    if (i == 15) {
      stime = std::stoul(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// utime + stime of a process, in seconds: to the nanosecond from the
// scheduler's count of its main thread where the kernel keeps one (devsim has
// no other thread), else in clock ticks.
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  if (schedstat >> ns)
    return static_cast<double>(ns) / 1e9;
  return StatCpuSeconds(pid);
}

// The same for a process of many threads (the engine), those that have ended
// included: the utime + stime of /proc/PID/stat, to the nanosecond from the
// process's CPU clock; in clock ticks where that cannot be read.
double AllThreadsCpuSeconds(pid_t pid) {
  clockid_t clock{};
  timespec now{};
  if (::clock_getcpuclockid(pid, &clock) == 0 && ::clock_gettime(clock, &now) == 0)
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  return StatCpuSeconds(pid);
}

// Starts this process's peak resident size afresh from what is resident now,
// so a case's peak is its own, not that of whatever ran before; false where
// the kernel cannot.
bool ResetPeakResident() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// A line of a process's /proc/PID/status in KiB; 0 when unknown.
long StatusKiB(const std::string& pid, const std::string& field) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0)
      return std::atol(line.c_str() + field.size());
  }
  return 0;
}

// A process's peak resident size (VmHWM), and its resident size now.
long PeakResidentKiB(const std::string& pid) {
  return StatusKiB(pid, "VmHWM:");
}
long ResidentKiB(const std::string& pid) {
  return StatusKiB(pid, "VmRSS:");
}

// Context switches of this process, every thread so far included (a thread
// switches once per sleep and once per preemption): the wake-ups that a chunk
// costs, steadier than time on a busy machine.
long ContextSwitches() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

// The same for a single-threaded process.
long ProcessContextSwitches(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long total = 0;
  while (std::getline(in, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      total += std::atol(line.c_str() + line.find(':') + 1);
  }
  return total;
}

// The operator of the window's path: every note is answered OK and shown on
// standard error (a refused delivery says why); there is no sheet editor.
class QuietOperator : public brevant::OperatorPort {
 public:
  bool Note(const std::string&, const std::string& text, bool) override {
    std::fprintf(stderr, "note: %s\n", text.c_str());
    return true;
  }
  SheetEdit EditSheet(const std::filesystem::path&) override { return SheetEdit::NoEditor; }
};

// Who starts the jobs: the link manager of this process, or the window's
// way, StartDelivery through RemoteLink to the bundle's brevant-link.
enum class Path { InProcess, Engine };

// A bed with devsim on the far side; on ours the store and the link manager,
// or the store and the engine behind RemoteLink.
class Bench {
 public:
  explicit Bench(Path path = Path::InProcess) : path_(path) {}

  // The namespaces and the pair. In process, this thread stays in the tool's
  // namespace (the link manager and atftp open their sockets there); the
  // engine takes the namespace of the thread that starts it, and this thread
  // enters it only for that.
  bool Up(std::string* error) {
    if (scratch_.path.empty()) {
      *error = "no scratch folder";
      return false;
    }
    if (!bed_.Up(error))
      return false;
    if (path_ == Path::Engine)
      return true;
    inTool_ = bed_.EnterToolNamespace(error);
    return inTool_ != nullptr;
  }

  // devsim, then the store and the link manager, or the store and the engine.
  bool Start(const std::vector<std::string>& devsimOptions, std::string* error) {
    if (!bed_.StartDevsim(devsimOptions, error))
      return false;
    store_ = std::make_unique<brevant::CSqlManagement>(scratch_.path / "data.db");
    brevant::AdapterRecord record;
    record.kind = 1;
    record.name = bed_.ToolInterface();
    record.mac = TestBed::kToolMac;
    if (path_ == Path::Engine)
      return StartEngine(record, error);
    log_ = std::make_unique<brevant::ResultLog>(scratch_.path);
    link_ = std::make_unique<brevant::AcTransmitManage>(
        *store_, std::make_shared<brevant::SysfsAdapterSource>(),
        std::make_shared<brevant::PcapCaptureFactory>());
    link_->SetResultHandler([this](const brevant::LinkFrame& frame) {
      brevant::HandleDeviceResult(frame, *store_, *log_);
    });
    if (!link_->ApplyAdapter(record) || !link_->Init() || !link_->IsUp()) {
      *error = "the link did not come up: " + link_->LastOpenError();
      return false;
    }
    context_.link = link_.get();
    context_.store = store_.get();
    return true;
  }

  ~Bench() {
    if (remote_) {
      remote_->WaitForJobs(Clock::now() + seconds(30));
      remote_.reset();
    } else {
      brevant::WaitForDeliveryJobs(Clock::now() + seconds(30));
    }
    link_.reset();
    inTool_.reset();
    bed_.Down();
  }

  bool Discover(std::size_t count) {
    store_->DeleteAllDevices();
    if (remote_) {
      remote_->ClearDevices();
      remote_->SendDiscover();
    } else {
      link_->ClearDevices();
      link_->SendDiscover();
    }
    const auto deadline = Clock::now() + seconds(20);
    while (Found() < count && Clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(5));
    return Found() == count;
  }

  // In process: marks every device busy and fills its job, as the pages did;
  // then, timed, starts one configuration delivery per file and waits until
  // all have ended. Through the engine, all of it is timed, as the window
  // does it: StartDelivery marks and starts, and the delivery is over when
  // every job's end has reached this process.
  std::optional<Clock::duration> DeliverAll(const std::vector<std::string>& files) {
    if (path_ == Path::Engine)
      return DeliverThroughEngine(files);
    std::vector<brevant::DeliveryJob> jobs;
    for (std::size_t i = 0; i < files.size(); ++i) {
      brevant::DeliveryJob job;
      job.destination = PatternDevice(static_cast<int>(i) + 1);
      job.source = link_->AdapterMac();
      job.kind = brevant::KIND_CONFIG;
      job.configPath = files[i];
      store_->SetParaStatus(brevant::DeviceMacText(job.destination), brevant::OPERATING);
      jobs.push_back(std::move(job));
    }
    const auto start = Clock::now();
    for (auto& job : jobs) {
      if (!brevant::StartDeliveryJob(std::move(job), context_))
        return std::nullopt;
    }
    if (!brevant::WaitForDeliveryJobs(start + seconds(60)))
      return std::nullopt;
    return Clock::now() - start;
  }

  // Every frame from now on into a capture file in the scratch folder (in
  // process only).
  bool StartCapture(std::string* error) {
    const auto file = scratch_.path / "run.pcap";
    const int fd = brevant::CreateCaptureFile(file, error);
    if (fd < 0)
      return false;
    auto capture = brevant::FrameCapture::Open(fd, brevant::CaptureSettings{file.string()}, error);
    if (!capture)
      return false;
    link_->SetCapture(std::move(capture));
    return true;
  }
  // Closes it (what is queued is written) and removes the file.
  std::optional<brevant::CaptureTotals> StopCapture() {
    auto totals = link_->StopCapture();
    std::error_code ignored;
    std::filesystem::remove(scratch_.path / "run.pcap", ignored);
    return totals;
  }

  // Devices whose configuration status is neither 4 nor 2.
  int Failures(std::size_t count) {
    std::vector<brevant::ap_info_stu> rows;
    int rowCount = 0, success = 0, fail = 0;
    store_->QueryDevices(true, brevant::SORT_BY_MAC, "", rows, rowCount, success, fail);
    int failures = static_cast<int>(count) - static_cast<int>(rows.size());
    for (const auto& row : rows) {
      if (row.paraStatus != brevant::TRANSMIT_FINISH && row.paraStatus != brevant::OPERATE_SUCCESS)
        ++failures;
    }
    return failures;
  }

  // brevant-link's process; nothing in process.
  std::optional<pid_t> Engine() const {
    if (!remote_ || remote_->EngineProcess() <= 0)
      return std::nullopt;
    return remote_->EngineProcess();
  }

  TestBed& bed() { return bed_; }
  const std::filesystem::path& scratch() const { return scratch_.path; }

 private:
  bool StartEngine(const brevant::AdapterRecord& record, std::string* error) {
    {
      const auto inTool = bed_.EnterToolNamespace(error);
      if (!inTool)
        return false;
      remote_ =
          brevant::engine::RemoteLink::Launch(TestBed::BundleDirectory() / "brevant-link", *store_);
    }
    if (!remote_->Failure().empty()) {
      *error = remote_->Failure();
      return false;
    }
    if (!remote_->Capable()) {
      *error = "brevant-link may not capture frames";
      return false;
    }
    const brevant::AdapterBringUp up = brevant::BringUpAdapter(*remote_, record);
    if (!up.listening) {
      *error = "the engine did not come up: " + up.message;
      return false;
    }
    services_.store = store_.get();
    services_.link = remote_.get();
    return true;
  }

  std::optional<Clock::duration> DeliverThroughEngine(const std::vector<std::string>& files) {
    brevant::DeliveryRequest request;
    request.kind = brevant::KIND_CONFIG;
    for (std::size_t i = 0; i < files.size(); ++i)
      request.targets.push_back(brevant::DeviceMacText(PatternDevice(static_cast<int>(i) + 1)));
    request.configFor = [&files](std::size_t index, const std::string&) {
      return std::optional<brevant::DeviceConfiguration>(
          brevant::DeviceConfiguration{files[index]});
    };
    QuietOperator port;
    const auto start = Clock::now();
    const auto started = brevant::StartDelivery(request, port, services_);
    if (!started || *started != static_cast<int>(files.size()))
      return std::nullopt;
    if (!remote_->WaitForJobs(start + seconds(60)))
      return std::nullopt;
    return Clock::now() - start;
  }

  std::size_t Found() {
    if (!remote_)
      return link_->DeviceCount();
    std::vector<brevant::ap_info_stu> rows;
    int rowCount = 0, success = 0, fail = 0;
    store_->QueryDevices(true, brevant::SORT_BY_MAC, "", rows, rowCount, success, fail);
    return rows.size();
  }

  Path path_;
  Scratch scratch_;
  TestBed bed_;
  std::unique_ptr<NamespaceEntry> inTool_;
  std::unique_ptr<brevant::CSqlManagement> store_;
  std::unique_ptr<brevant::ResultLog> log_;
  std::unique_ptr<brevant::AcTransmitManage> link_;
  brevant::DeliveryContext context_;
  // The engine writes into the store: it goes first.
  std::unique_ptr<brevant::engine::RemoteLink> remote_;
  brevant::DeliveryServices services_;
};

// 1024 frames of 1286 bytes bounced between the namespaces through two pcap
// handles made as the link manager makes its own: the floor of any
// stop-and-wait over this wire.
std::optional<Clock::duration> PingPong(const TestBed& bed, std::string* error,
                                        double* cpu = nullptr) {
  brevant::PcapCaptureFactory factory;
  const brevant::MacAddress device = {0x02, 0x62, 0x00, 0x00, 0xFF, 0xFE};
  std::unique_ptr<brevant::CaptureEndpoint> far;
  {
    const auto inDevices = bed.EnterDeviceNamespace(error);
    if (!inDevices)
      return std::nullopt;
    brevant::CaptureOptions options;
    options.filter = brevant::DeviceFilterText(TestBed::kToolMac);
    options.inboundOnly = true;
    far = factory.Open(bed.DeviceInterface(), options, error);
  }
  std::unique_ptr<brevant::CaptureEndpoint> near;
  {
    const auto inTool = bed.EnterToolNamespace(error);
    if (!inTool)
      return std::nullopt;
    near =
        factory.Open(bed.ToolInterface(), brevant::ReceiveCaptureOptions(TestBed::kToolMac), error);
  }
  if (!far || !near)
    return std::nullopt;
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    brevant::LinkFrame frame;
    while (!stop) {
      if (!far->WaitReadable(Clock::now() + milliseconds(100)))
        continue;
      while (far->Read(frame) == brevant::ReadStatus::Frame) {
        frame.setDestination(TestBed::kToolMac);
        frame.setSource(device);
        far->Send(frame);
      }
    }
  });
  const std::string data = Pattern(brevant::kChunkDataSize, 1);
  const brevant::LinkFrame ping = brevant::MakeDataChunk(
      brevant::MakeTransferTemplate(device, TestBed::kToolMac, brevant::PARA_DATA,
                                    brevant::OP_PARA_CHUNK, 1),
      1, brevant::CHUNK_MIDDLE,
      std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  brevant::LinkFrame pong;
  int done = 0;
  const double cpuBefore = CpuSeconds(RUSAGE_SELF);
  const auto start = Clock::now();
  for (; done < kPingPongs; ++done) {
    near->Send(ping);
    bool got = false;
    while (!got && near->WaitReadable(Clock::now() + seconds(1)))
      got = near->Read(pong) == brevant::ReadStatus::Frame;
    if (!got)
      break;
  }
  const auto took = Clock::now() - start;
  if (cpu != nullptr)
    *cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
  stop = true;
  far->Interrupt();
  echo.join();
  if (done < kPingPongs) {
    *error = "ping-pong lost a frame after " + std::to_string(done);
    return std::nullopt;
  }
  return took;
}

// tftpd-hpa in the devices' namespace, in the foreground, serving one folder.
class TftpServer {
 public:
  TftpServer(TestBed& bed, const std::filesystem::path& folder, std::string* error) {
    const auto inDevices = bed.EnterDeviceNamespace(error);
    if (!inDevices)
      return;
    const std::string address = std::string(kDeviceIp) + ":" + kTftpPort;
    std::vector<std::string> args = {"in.tftpd", "-L", "-s", folder.string(), "-a", address};
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The child takes this thread's network namespace.
    const int rc = ::posix_spawnp(&pid_, "in.tftpd", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      pid_ = -1;
      *error =
          std::string("in.tftpd: ") + std::strerror(rc) + " (scripts/setup installs tftpd-hpa)";
    }
  }
  ~TftpServer() {
    if (pid_ <= 0)
      return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = Clock::now() + seconds(5);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
  bool ok() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// One atftp fetch from the tool's namespace (this thread is in it); the
// wall time of the client, start-up included.
std::optional<Clock::duration> TftpFetch(const std::string& name, const std::filesystem::path& to,
                                         std::string* error) {
  std::error_code ignored;
  std::filesystem::remove(to, ignored);
  const auto start = Clock::now();
  std::string output;
  const int status = RunCommand({"atftp", "--get", "-r", name, "-l", to.string(), "--option",
                                 "blksize 1024", kDeviceIp, kTftpPort},
                                milliseconds(10000), &output);
  const auto took = Clock::now() - start;
  if (status != 0) {
    *error = "atftp: " + output;
    return std::nullopt;
  }
  return took;
}

// One case through one path, medians of the runs: what (c) sets side by side.
struct PathFigures {
  bool measured = false;
  double wall = 0;       // s until every job has ended
  double best = 0;       // s, the fastest run
  double cpu = 0;        // s in the tool: this process, and the engine's
  double engineCpu = 0;  // s, of that the engine's
  // The same processes' peaks added, less what this process held before the
  // case; 0: not measured.
  long peakKiB = 0;
  int failures = 0;
  long resent = -1;  // chunks sent again; -1: unknown
};

struct OneDevice {
  double floor = 0;               // s for 1024 round trips
  double delivery = 0;            // s for 1 MiB
  double captured = 0;            // s for 1 MiB with a capture of every frame
  double tftpFull = 0;            // s for 1 MiB, client start-up included
  double tftpStart = 0;           // s for a one-block file: start-up and one round trip
  double capturedCpu = 0;         // s per chunk in the tool, capture included
  std::uint64_t captureLost = 0;  // frames the capture missed, every run
  int deliveryFailures = 0;
  double toolSwitches = 0;    // per chunk of the delivery
  double devsimSwitches = 0;  // per chunk; -1: unknown
  double toolCpu = 0;         // s per chunk
  double devsimCpu = 0;       // s per chunk
  double floorCpu = 0;        // s per round trip, both ends
  PathFigures local;          // the delivery above
  PathFigures engine;         // the same through the engine
};

bool RunOneDevice(int runs, bool throughEngine, OneDevice& result, std::string* error) {
  // The floor on a pair of its own, where nothing else listens; the delivery
  // and TFTP on the other, and the engine's delivery on a third. They take
  // turns in every run, so a machine that gets busier meanwhile weighs on all
  // of them alike.
  TestBed floorBed;
  if (!floorBed.Up(error))
    return false;
  Bench bench;
  if (!bench.Up(error) || !bench.Start({"--count", "1"}, error))
    return false;
  if (!bench.Discover(1)) {
    *error = "the device was not discovered";
    return false;
  }
  const std::string content = Pattern(kBigFile, 7);
  // A configuration's name, as StartDelivery checks it.
  const auto file = bench.scratch() / "config.json";
  if (!WriteFile(file, content)) {
    *error = "cannot write " + file.string();
    return false;
  }

  // TFTP over IPv4 between the same namespaces as the delivery.
  auto& bed = bench.bed();
  if (!bed.IpInTool({"addr", "add", std::string(kToolIp) + "/24", "dev", bed.ToolInterface()},
                    error) ||
      !bed.IpInDevices(
          {"addr", "add", std::string(kDeviceIp) + "/24", "dev", bed.DeviceInterface()}, error))
    return false;
  Scratch served;
  ::chmod(served.path.c_str(), 0755);  // the server reads as nobody
  if (!WriteFile(served.path / "big.bin", content) || !WriteFile(served.path / "one.bin", "x")) {
    *error = "cannot write the TFTP files";
    return false;
  }
  ::chmod((served.path / "big.bin").c_str(), 0644);
  ::chmod((served.path / "one.bin").c_str(), 0644);
  TftpServer server(bed, served.path, error);
  if (!server.ok())
    return false;
  Scratch fetched;
  // The server needs a moment to bind its socket.
  const auto ready = Clock::now() + seconds(5);
  while (!TftpFetch("one.bin", fetched.path / "one.bin", error)) {
    if (Clock::now() >= ready)
      return false;
    std::this_thread::sleep_for(milliseconds(50));
  }

  const auto devsim = DevsimPid();
  // The engine's bed once devsim's process is known: the next devsim is a
  // child of this process too.
  std::optional<Bench> engineBench;
  if (throughEngine) {
    engineBench.emplace(Path::Engine);
    if (!engineBench->Up(error) || !engineBench->Start({"--count", "1"}, error))
      return false;
    if (!engineBench->Discover(1)) {
      *error = "the device was not discovered through the engine";
      return false;
    }
  }
  std::vector<double> floors, deliveries, fulls, starts, toolSwitches, devsimSwitches, toolCpu,
      devsimCpu, floorCpu, engineWalls, engineCpus, engineOwnCpus, captures, captureCpu;
  int engineFailures = 0;
  for (int run = 0; run < runs; ++run) {
    double pingPongCpu = 0;
    const auto floor = PingPong(floorBed, error, &pingPongCpu);
    if (!floor)
      return false;
    floorCpu.push_back(pingPongCpu / kPingPongs);
    floors.push_back(Seconds(*floor));

    const long toolBefore = ContextSwitches();
    const long devsimBefore = devsim ? ProcessContextSwitches(*devsim) : 0;
    const double toolCpuBefore = CpuSeconds(RUSAGE_SELF);
    const double devsimCpuBefore = devsim ? ProcessCpuSeconds(*devsim) : 0;
    const auto delivery = bench.DeliverAll({file.string()});
    const double chunks = static_cast<double>(kBigFile / 1024);
    toolSwitches.push_back(static_cast<double>(ContextSwitches() - toolBefore) / chunks);
    devsimSwitches.push_back(
        devsim ? static_cast<double>(ProcessContextSwitches(*devsim) - devsimBefore) / chunks : -1);
    toolCpu.push_back((CpuSeconds(RUSAGE_SELF) - toolCpuBefore) / chunks);
    devsimCpu.push_back(devsim ? (ProcessCpuSeconds(*devsim) - devsimCpuBefore) / chunks : 0);
    if (!delivery || bench.Failures(1) != 0)
      ++result.deliveryFailures;
    else
      deliveries.push_back(Seconds(*delivery));

    // The same delivery with a capture of every frame.
    if (!bench.StartCapture(error))
      return false;
    const double capturedCpuBefore = CpuSeconds(RUSAGE_SELF);
    const auto captured = bench.DeliverAll({file.string()});
    const auto totals = bench.StopCapture();
    captureCpu.push_back((CpuSeconds(RUSAGE_SELF) - capturedCpuBefore) / chunks);
    result.captureLost += totals ? totals->lost : 0;
    if (!captured || bench.Failures(1) != 0 || !totals || totals->frames < 2 * 1024)
      ++result.deliveryFailures;
    else
      captures.push_back(Seconds(*captured));

    if (engineBench) {
      const pid_t engine = engineBench->Engine().value_or(0);
      const double windowBefore = CpuSeconds(RUSAGE_SELF);
      const double engineBefore = engine > 0 ? AllThreadsCpuSeconds(engine) : 0;
      const auto through = engineBench->DeliverAll({file.string()});
      const double window = CpuSeconds(RUSAGE_SELF) - windowBefore;
      const double own = engine > 0 ? AllThreadsCpuSeconds(engine) - engineBefore : 0;
      engineCpus.push_back(window + own);
      engineOwnCpus.push_back(own);
      if (!through || engineBench->Failures(1) != 0)
        ++engineFailures;
      else
        engineWalls.push_back(Seconds(*through));
    }

    const auto full = TftpFetch("big.bin", fetched.path / "big.bin", error);
    const auto one = TftpFetch("one.bin", fetched.path / "one.bin", error);
    if (!full || !one)
      return false;
    std::ifstream got(fetched.path / "big.bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(got)),
                            std::istreambuf_iterator<char>());
    if (bytes != content) {
      *error = "the TFTP copy differs from the file";
      return false;
    }
    fulls.push_back(Seconds(*full));
    starts.push_back(Seconds(*one));
  }
  result.floor = Median(floors);
  result.delivery = Median(deliveries);
  result.captured = Median(captures);
  result.capturedCpu = Median(captureCpu);
  result.tftpFull = Median(fulls);
  result.tftpStart = Median(starts);
  result.toolSwitches = Median(toolSwitches);
  result.devsimSwitches = Median(devsimSwitches);
  result.toolCpu = Median(toolCpu);
  result.devsimCpu = Median(devsimCpu);
  result.floorCpu = Median(floorCpu);
  result.local.measured = true;
  result.local.wall = result.delivery;
  result.local.best =
      deliveries.empty() ? 0 : *std::min_element(deliveries.begin(), deliveries.end());
  result.local.cpu = result.toolCpu * static_cast<double>(kBigFile / 1024);
  result.local.failures = result.deliveryFailures;
  if (engineBench) {
    result.engine.measured = true;
    result.engine.wall = Median(engineWalls);
    result.engine.best =
        engineWalls.empty() ? 0 : *std::min_element(engineWalls.begin(), engineWalls.end());
    result.engine.cpu = Median(engineCpus);
    result.engine.engineCpu = Median(engineOwnCpus);
    result.engine.failures = engineFailures;
  }
  return true;
}

struct ManyDevices {
  int devices = 0;
  double wall = 0;
  double cpu = 0;
  double devsimCpu = 0;
  double toolSwitches = 0;    // per chunk
  double devsimSwitches = 0;  // per chunk; -1: unknown
  double engineCpu = 0;       // s, of cpu, the engine's
  long maxRssKiB = 0;         // the peak of this case: this process's, and the engine's added
  long addedKiB = 0;          // the same less what this process held before; 0: unknown
  int failures = 0;
  long resent = -1;  // chunks sent again; -1: unknown
  std::uint64_t captureLost = 0;
  bool ended = false;
  Clock::time_point from, to;  // the measured window
};

bool RunManyDevices(int devices, Path path, bool capture, ManyDevices& result, std::string* error) {
  result.devices = devices;
  const bool peakOfItsOwn = ResetPeakResident();
  const long residentBefore = ResidentKiB("self");
  Bench bench(path);
  if (!bench.Up(error) || !bench.Start({"--count", std::to_string(devices)}, error))
    return false;
  if (!bench.Discover(static_cast<std::size_t>(devices))) {
    *error = "not every device was discovered";
    return false;
  }
  std::vector<std::string> files;
  for (int n = 1; n <= devices; ++n) {
    const auto file = bench.scratch() / ("config-" + std::to_string(n) + ".json");
    if (!WriteFile(file, Pattern(kSmallFile, static_cast<unsigned>(n)))) {
      *error = "cannot write " + file.string();
      return false;
    }
    files.push_back(file.string());
  }
  if (capture && !bench.StartCapture(error))
    return false;
  const auto devsim = DevsimPid();
  const pid_t engine = bench.Engine().value_or(0);
  const double devsimBefore = devsim ? ProcessCpuSeconds(*devsim) : 0;
  const double engineBefore = engine > 0 ? AllThreadsCpuSeconds(engine) : 0;
  const double cpuBefore = CpuSeconds(RUSAGE_SELF);
  const long switchesBefore = ContextSwitches();
  const long devsimSwitchesBefore = devsim ? ProcessContextSwitches(*devsim) : 0;
  result.from = Clock::now();
  const auto took = bench.DeliverAll(files);
  result.to = Clock::now();
  // The capture's last frames are written within its time.
  if (capture) {
    const auto totals = bench.StopCapture();
    result.captureLost = totals ? totals->lost : 0;
  }
  result.engineCpu = engine > 0 ? AllThreadsCpuSeconds(engine) - engineBefore : 0;
  result.cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore + result.engineCpu;
  result.devsimCpu = devsim ? ProcessCpuSeconds(*devsim) - devsimBefore : 0;
  const long chunks = static_cast<long>(devices) * static_cast<long>(kSmallFile / 1024);
  result.toolSwitches =
      static_cast<double>(ContextSwitches() - switchesBefore) / static_cast<double>(chunks);
  result.devsimSwitches =
      devsim ? static_cast<double>(ProcessContextSwitches(*devsim) - devsimSwitchesBefore) /
                   static_cast<double>(chunks)
             : -1;
  result.maxRssKiB = peakOfItsOwn ? PeakResidentKiB("self") : MaxRssKiB();
  // What this process held already (the stacks and heap an earlier case
  // left, its libraries) is not the case's; the engine's all is.
  if (peakOfItsOwn && residentBefore > 0)
    result.addedKiB = result.maxRssKiB - residentBefore;
  if (engine > 0) {
    const long enginePeak = PeakResidentKiB(std::to_string(engine));
    result.maxRssKiB += enginePeak;
    if (result.addedKiB > 0)
      result.addedKiB += enginePeak;
  }
  result.ended = took.has_value();
  result.wall = took ? Seconds(*took) : 0;
  result.failures = bench.Failures(static_cast<std::size_t>(devices));
  // Chunks sent more than once: devsim counts every frame it got.
  bench.bed().StopDevsim();
  const std::string said = bench.bed().DevsimOutput();
  const auto at = said.find("stopped; ");
  if (at != std::string::npos) {
    const long framesIn = std::atol(said.c_str() + at + 9);
    result.resent = framesIn - chunks - 1;  // and the one discovery request
  }
  return true;
}

// The runs of one case through one path.
struct Runs {
  std::vector<double> walls, cpus, engineCpus, devsimCpus, toolSwitches, devsimSwitches;
  long peakKiB = 0;
  long addedKiB = 0;
  int failures = 0;
  long resent = 0;
  std::uint64_t captureLost = 0;
  bool ended = true;

  void Add(const ManyDevices& many) {
    walls.push_back(many.wall);
    cpus.push_back(many.cpu);
    engineCpus.push_back(many.engineCpu);
    devsimCpus.push_back(many.devsimCpu);
    toolSwitches.push_back(many.toolSwitches);
    devsimSwitches.push_back(many.devsimSwitches);
    peakKiB = std::max(peakKiB, many.maxRssKiB);
    addedKiB = std::max(addedKiB, many.addedKiB);
    failures += many.failures;
    resent = many.resent < 0 || resent < 0 ? -1 : resent + many.resent;
    captureLost += many.captureLost;
    ended = ended && many.ended;
  }
  PathFigures Figures() const {
    PathFigures figures;
    figures.measured = !walls.empty();
    figures.wall = Median(walls);
    figures.best = walls.empty() ? 0 : *std::min_element(walls.begin(), walls.end());
    figures.cpu = Median(cpus);
    figures.engineCpu = Median(engineCpus);
    figures.peakKiB = addedKiB;
    figures.failures = failures + (ended ? 0 : 1);
    figures.resent = resent;
    return figures;
  }
};

// Through the engine within this many times the in-process wall and CPU.
constexpr double kEngineGoal = 1.1;

// (c): one case's two lines and their ratio; whether the goal was met.
bool PrintSideBySide(const char* name, const PathFigures& local, const PathFigures& engine) {
  auto line = [](const char* label, const char* path, const PathFigures& f, bool ofEngine) {
    char cpu[48];
    if (ofEngine)
      std::snprintf(cpu, sizeof cpu, "%9.1f (%.1f)", f.cpu * 1e3, f.engineCpu * 1e3);
    else
      std::snprintf(cpu, sizeof cpu, "%9.1f", f.cpu * 1e3);
    char peak[16] = "-";
    if (f.peakKiB > 0)
      std::snprintf(peak, sizeof peak, "%.1f", static_cast<double>(f.peakKiB) / 1024.0);
    char resent[24] = "-";
    if (f.resent >= 0)
      std::snprintf(resent, sizeof resent, "%ld", f.resent);
    std::printf("  %-14s %-17s %9.1f %8.1f %-22s %11s %9d %8s\n", label, path, f.wall * 1e3,
                f.best * 1e3, cpu, peak, f.failures, resent);
  };
  if (!local.measured && !engine.measured)
    return true;
  if (local.measured)
    line(name, "in-process", local, false);
  if (engine.measured)
    line(local.measured ? "" : name, "engine", engine, true);
  if (!local.measured || !engine.measured || local.wall <= 0 || local.cpu <= 0)
    return true;
  const double wall = engine.wall / local.wall;
  const double cpu = engine.cpu / local.cpu;
  char peak[16] = "-";
  if (local.peakKiB > 0 && engine.peakKiB > 0) {
    std::snprintf(peak, sizeof peak, "%.2f",
                  static_cast<double>(engine.peakKiB) / static_cast<double>(local.peakKiB));
  }
  const double best = local.best > 0 ? engine.best / local.best : 0;
  std::printf("  %-14s %-17s %9.2f %8.2f %9.2f%13s %11s\n", "", "engine/in-process", wall, best,
              cpu, "", peak);
  return engine.failures == 0 && wall <= kEngineGoal && cpu <= kEngineGoal;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  int only = 0;
  bool oneOnly = false;
  bool local = true;
  bool engine = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--devices") == 0 && i + 1 < argc) {
      only = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--one-device") == 0) {
      oneOnly = true;
    } else if (std::strcmp(argv[i], "--path") == 0 && i + 1 < argc &&
               (std::strcmp(argv[i + 1], "both") == 0 || std::strcmp(argv[i + 1], "local") == 0 ||
                std::strcmp(argv[i + 1], "engine") == 0)) {
      ++i;
      local = std::strcmp(argv[i], "engine") != 0;
      engine = std::strcmp(argv[i], "local") != 0;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--runs N] [--devices N | --one-device] [--path both|local|engine]\n",
                   argv[0]);
      return 2;
    }
  }
  if (!TestBed::IsRoot()) {
    std::puts(
        "brevant_bench_delivery: needs root (it creates network namespaces and a veth pair); "
        "nothing measured");
    return 0;
  }
  // As the tool does at start: 1000 jobs hold 1000 open files at once.
  brevant::RaiseOpenFileLimit();
  signal(SIGPIPE, SIG_IGN);

  double load[1] = {0};
  ::getloadavg(load, 1);
  std::printf(
      "Delivery on a veth pair between two namespaces, %ld cores, median of %d runs "
      "(load average %.2f at start)\n\n",
      ::sysconf(_SC_NPROCESSORS_ONLN), runs, load[0]);
  bool allMet = true;

  OneDevice one;
  std::string error;
  if (only != 0) {
    // Only (b), for one number of devices: for profiling.
  } else if (!RunOneDevice(runs, engine, one, &error)) {
    std::printf("(a) one device: not measured: %s\n\n", error.c_str());
    allMet = false;
  } else {
    const double tftp = one.tftpFull - one.tftpStart;
    const double toFloor = one.floor > 0 ? one.delivery / one.floor : 0;
    const double toTftp = tftp > 0 ? one.delivery / tftp : 0;
    const bool met = one.deliveryFailures == 0 && one.delivery > 0 && toFloor <= kFloorGoal;
    allMet = allMet && met;
    std::printf("(a) one device, 1 MiB = 1024 chunks of 1024 bytes\n");
    std::printf("  %-52s %9s %14s\n", "path", "time ms", "per second");
    std::printf("  %-52s %9.1f %10.0f rtt\n", "raw pcap ping-pong, 1024 frames of 1286 bytes",
                one.floor * 1e3, kPingPongs / one.floor);
    std::printf("  %-52s %9.1f %10.0f chunks\n", "Brevant delivery (StartDeliveryJob, devsim)",
                one.delivery * 1e3, 1024 / one.delivery);
    std::printf("  %-52s %9.1f %10.0f blocks\n", "TFTP atftp <- tftpd-hpa, blksize 1024",
                tftp * 1e3, 1025 / tftp);
    std::printf("  %-52s %9.1f\n", "  (atftp start-up + 1 block, taken off the above)",
                one.tftpStart * 1e3);
    std::printf("  %-52s %9.1f %10.0f chunks\n", "  the same with a capture of every frame",
                one.captured * 1e3, 1024 / one.captured);
    std::printf("  delivery / floor %.2f, delivery / TFTP %.2f\n", toFloor, toTftp);
    std::printf(
        "  capture: delivery %.2f x the time without, CPU per chunk %.1f us (without %.1f us), "
        "%llu frames lost\n",
        one.delivery > 0 ? one.captured / one.delivery : 0, one.capturedCpu * 1e6,
        one.toolCpu * 1e6, static_cast<unsigned long long>(one.captureLost));
    std::printf(
        "  CPU per round trip: floor %.1f us (both ends), delivery %.1f us tool + %.1f us "
        "devsim\n",
        one.floorCpu * 1e6, one.toolCpu * 1e6, one.devsimCpu * 1e6);
    std::printf("  context switches per chunk: tool %.2f, devsim %s\n", one.toolSwitches,
                SwitchesText(one.devsimSwitches).c_str());
    std::printf("  goal: delivery <= %.1f x the floor = %.1f ms: %s%s\n\n", kFloorGoal,
                kFloorGoal * one.floor * 1e3, met ? "met" : "MISSED",
                one.deliveryFailures != 0
                    ? (" (" + std::to_string(one.deliveryFailures) + " runs failed)").c_str()
                    : "");
  }

  if (oneOnly && !engine)
    return 0;
  const std::vector<int> counts = oneOnly     ? std::vector<int>{}
                                  : only != 0 ? std::vector<int>{only}
                                              : std::vector<int>{10, 100, 1000};
  if (!counts.empty() && local) {
    std::printf("(b) N devices, 64 KiB each, all jobs started at once; +cap: with a capture\n");
    std::printf("  %9s %9s %8s %12s %14s %11s %9s %8s %s\n", "devices", "wall s", "best s",
                "CPU s tool", "CPU s devsim", "max RSS MB", "failures", "re-sent", "goal");
  }
  std::string switchLine;
  PathFigures manyLocal, manyEngine;
  int compared = 0;
  for (const int devices : counts) {
    // The engine's path for the case (c) compares, or the one asked for.
    const bool viaEngine = engine && (only != 0 || devices == 1000);
    Runs inProcess, captured, throughEngine;
    bool measured = true;
    for (int run = 0; run < runs && measured; ++run) {
      // The two paths take turns, each going first every other run, so a
      // machine that gets busier, or what a case leaves behind, weighs on both.
      const Path first = run % 2 == 0 ? Path::InProcess : Path::Engine;
      const Path second = run % 2 == 0 ? Path::Engine : Path::InProcess;
      // In process, once more with a capture right after the one without.
      for (const Path path : {first, Path::InProcess, second}) {
        if ((path == Path::InProcess && !local) || (path == Path::Engine && !viaEngine))
          continue;
        const bool capture =
            path == Path::InProcess && inProcess.walls.size() > captured.walls.size();
        ManyDevices many;
        if (!RunManyDevices(devices, path, capture, many, &error)) {
          measured = false;
          if (path == Path::Engine)
            error = "through the engine: " + error;
          break;
        }
        (path == Path::Engine ? throughEngine : capture ? captured : inProcess).Add(many);
        if (only != 0) {
          // For perf record -k CLOCK_MONOTONIC ... and perf report --time FROM,TO.
          std::fprintf(stderr, "window %s %.6f,%.6f\n",
                       path == Path::Engine ? "engine"
                       : capture            ? "in-process+cap"
                                            : "in-process",
                       Seconds(many.from.time_since_epoch()), Seconds(many.to.time_since_epoch()));
        }
      }
    }
    if (!measured) {
      std::printf("  %9d not measured: %s\n", devices, error.c_str());
      allMet = false;
      continue;
    }
    if (viaEngine) {
      compared = devices;
      manyEngine = throughEngine.Figures();
      manyLocal = local ? inProcess.Figures() : PathFigures{};
    }
    if (!local)
      continue;
    for (const Runs* row : {&inProcess, &captured}) {
      const bool withCapture = row == &captured;
      const auto& walls = row->walls;
      if (walls.empty())
        continue;
      const double wall = Median(walls);
      std::string goal = "-";
      if (devices == 1000) {
        const bool met = row->ended && wall <= 0.6 && Median(row->cpus) <= 0.8 &&
                         row->failures == 0 && row->peakKiB < 300 * 1024;
        allMet = allMet && met;
        goal =
            std::string(met ? "met" : "MISSED") + " (<= 0.6 s, <= 0.8 s CPU, no failure, < 300 MB)";
      }
      if (withCapture && row->captureLost != 0)
        goal += " (" + std::to_string(row->captureLost) + " frames not captured)";
      char switches[112];
      std::snprintf(switches, sizeof switches, "%s%d devices%s: tool %.2f, devsim %s",
                    switchLine.empty() ? "" : "; ", devices, withCapture ? " +cap" : "",
                    Median(row->toolSwitches), SwitchesText(Median(row->devsimSwitches)).c_str());
      switchLine += switches;
      const std::string label = std::to_string(devices) + (withCapture ? " +cap" : "");
      std::printf("  %9s %9.3f %8.3f %12.2f %14.2f %11.1f %9d %8ld %s%s\n", label.c_str(), wall,
                  *std::min_element(walls.begin(), walls.end()), Median(row->cpus),
                  Median(row->devsimCpus), static_cast<double>(row->peakKiB) / 1024.0,
                  row->failures, row->resent, goal.c_str(),
                  row->ended ? "" : " (jobs still running after 60 s)");
    }
  }
  if (!switchLine.empty())
    std::printf("  context switches per chunk: %s\n", switchLine.c_str());
  if (!counts.empty() && local)
    std::printf("  max RSS: the peak of each case, the most of its runs\n");

  if (engine && (one.engine.measured || manyEngine.measured)) {
    std::printf(
        "\n(c) the window's path: StartDelivery through RemoteLink to the bundle's brevant-link,\n"
        "    taking turns with the in-process runs; timed until every job's end has reached the\n"
        "    window; CPU and peak memory of both processes (the engine's own CPU in brackets);\n"
        "    peak RSS: the most a case added, the engine's whole process included\n");
    std::printf("  %-14s %-17s %9s %8s %-22s %11s %9s %8s\n", "case", "path", "wall ms", "best ms",
                "CPU ms tool (engine)", "peak RSS MB", "failures", "re-sent");
    bool met = PrintSideBySide("1 x 1 MiB", one.local, one.engine);
    const std::string name = std::to_string(compared) + " x 64 KiB";
    met = PrintSideBySide(name.c_str(), manyLocal, manyEngine) && met;
    if (local) {
      allMet = allMet && met;
      std::printf(
          "  goal: through the engine within %.1f x the in-process wall and CPU, no "
          "failure: %s\n",
          kEngineGoal, met ? "met" : "MISSED");
    }
  }
  std::printf("\n%s\n", allMet ? "all goals met" : "a goal was missed");
  return 0;
}

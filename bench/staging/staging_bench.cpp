// Continuous staging on a veth pair between network namespaces of our own:
// brevant-devsim plugs devices in one by one (200 over 10 s: --count 200
// --appear-every-ms 50), and a real StagingRun over libpcap, ticked the way
// brevant-cli ticks it, gives each a 64 KiB configuration.
//
// For each device: the time from its first discovery answer (stamped as the
// link reports it to the records) to its job's start (stamped as the job goes
// to the link). Goal: median and max within one period plus 50 ms. Every
// device staged exactly once: one job, one success, one file received whole.
// The answer-to-seen part (the wait for the run's next step) is shown apart
// from the seen-to-start part (the run's own work), to tell which one is slow.
//
// A second line per run does the same through `brevant-cli stage --json`
// from a copy of the bundle of its own: its events carry whole seconds only,
// so the figure that counts is the first one.
// Needs root (namespaces); without it, says so and exits 0.
//
//   build/bench/brevant_bench_staging [--runs N] [--devices N] [--every-ms MS]
//                                     [--period-ms MS] [--no-cli]

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/single_instance.h"
#include "link/adapters.h"
#include "link/link_control.h"
#include "link/link_core.h"
#include "link/pcap_capture.h"
#include "records/link_records.h"
#include "records/station_history.h"
#include "records/status_store.h"
#include "testbed.h"
#include "workflow/operator_port.h"
#include "workflow/staging.h"

namespace {

using brevant::testing::NamespaceEntry;
using brevant::testing::RunCommand;
using brevant::testing::TestBed;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::size_t kFileSize = 64 * 1024;

struct Settings {
  int runs = 3;
  int devices = 200;
  int everyMs = 50;
  int periodMs = 2000;
  bool cli = true;
};

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Max(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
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

std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A plain configuration of exactly `size` bytes, in the shape the tool reads.
std::string ConfigurationText(std::size_t size) {
  std::string text =
      "<Config>\r\n<Dir Name=\"ATM_VC_TBL\">\r\n"
      "  <Value Name=\"WanName\" Value=\"INTERNET\"/>\r\n"
      "  <Value Name=\"vid\" Value=\"100\"/>\r\n"
      "  <Value Name=\"pppUser\" Value=\"bench\"/>\r\n"
      "  <Value Name=\"pppPasswd\" Value=\"bench\"/>\r\n"
      "  <Value Name=\"ChannelMode\" Value=\"2\"/>\r\n</Dir>\r\n"
      "<Value Name=\"SUSER_PASSWORD\" Value=\"admin\"/>\r\n";
  const std::string end = "</Config>\r\n";
  for (int n = 0; text.size() + end.size() < size; ++n) {
    char line[64];
    std::snprintf(line, sizeof line, "<Value Name=\"Filler%05d\" Value=\"%08x\"/>\r\n", n,
                  n * 2654435761u);
    text += line;
  }
  text.resize(size - end.size(), ' ');
  return text + end;
}

bool WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<std::string> DevsimOptions(const Settings& s, const std::filesystem::path& received) {
  return {"--count", std::to_string(s.devices), "--appear-every-ms", std::to_string(s.everyMs),
          "--out",   received.string()};
}

// What brevant-devsim received: devices holding one whole copy of the
// configuration, and its own count of transfers (from its last line).
struct Received {
  int devices = 0;
  int wrong = 0;        // a file that is not the configuration
  long transfers = -1;  // -1: unknown
  long protocolErrors = -1;
};

Received WhatDevsimReceived(TestBed& bed, const std::filesystem::path& folder,
                            const std::string& sent) {
  Received received;
  bed.StopDevsim();
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const auto file = it->path() / "PARA_DATA";
    if (!std::filesystem::exists(file))
      continue;
    ++received.devices;
    if (ReadBytes(file) != sent)
      ++received.wrong;
  }
  const std::string said = bed.DevsimOutput();
  const auto number = [&](const char* after) -> long {
    const auto at = said.rfind(after);
    if (at == std::string::npos)
      return -1;
    // "..., 200 transfers, 0 protocol errors": the number before the words.
    auto start = said.rfind(", ", at);
    start = start == std::string::npos ? 0 : start + 2;
    return std::atol(said.c_str() + start);
  };
  received.transfers = number(" transfers,");
  received.protocolErrors = number(" protocol errors,");
  return received;
}

// The records chain the link reports to, with each device's first discovery
// answer stamped (on the receive thread, as the answer is handled).
class FirstAnswers : public brevant::ForwardingRecords {
 public:
  using ForwardingRecords::ForwardingRecords;
  void DeviceSeen(std::string_view mac) override {
    const auto now = Clock::now();
    {
      std::lock_guard lock(mutex_);
      first_.try_emplace(std::string(mac), now);
    }
    inner_.DeviceSeen(mac);
  }
  std::map<std::string, Clock::time_point> First() const {
    std::lock_guard lock(mutex_);
    return first_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Clock::time_point> first_;
};

// The link as the run sees it, with each job's start stamped.
class TimedLink : public brevant::LinkControl {
 public:
  explicit TimedLink(brevant::LinkControl& inner) : inner_(inner) {}
  bool SelectAdapter(const brevant::AdapterRecord& adapter, std::string* message) override {
    return inner_.SelectAdapter(adapter, message);
  }
  bool Listen() override { return inner_.Listen(); }
  bool IsUp() const override { return inner_.IsUp(); }
  std::string LastOpenError() const override { return inner_.LastOpenError(); }
  brevant::MacAddress AdapterMac() const override { return inner_.AdapterMac(); }
  std::string AdapterName() const override { return inner_.AdapterName(); }
  std::optional<int> Mtu() const override { return inner_.Mtu(); }
  void ClearDevices() override { inner_.ClearDevices(); }
  void SendDiscover() override { inner_.SendDiscover(); }
  std::vector<std::string> TakeSeen() override { return inner_.TakeSeen(); }
  bool StartJob(brevant::DeliveryJob job, std::string* error) override {
    const std::string mac = brevant::DeviceMacText(job.destination);
    const auto at = Clock::now();
    if (!inner_.StartJob(std::move(job), error))
      return false;
    starts_[mac].push_back(at);
    return true;
  }
  void StopJobs() override { inner_.StopJobs(); }
  int RunningJobs() const override { return inner_.RunningJobs(); }
  bool WaitForJobs(Clock::time_point deadline) override { return inner_.WaitForJobs(deadline); }
  std::string Failure() const override { return inner_.Failure(); }

  // Only the run's thread starts jobs.
  const std::map<std::string, std::vector<Clock::time_point>>& Starts() const { return starts_; }

 private:
  brevant::LinkControl& inner_;
  std::map<std::string, std::vector<Clock::time_point>> starts_;
};

// Staging has no operator to ask: every note is a problem of the run.
class NotePort : public brevant::OperatorPort {
 public:
  bool Note(const std::string&, const std::string& text, bool) override {
    notes.push_back(text);
    return false;
  }
  SheetEdit EditSheet(const std::filesystem::path&) override { return SheetEdit::NoEditor; }
  std::vector<std::string> notes;
};

struct Figures {
  int started = 0;       // jobs started
  int twice = 0;         // devices given more than one job
  int succeeded = 0;     // devices whose result was a success
  int resultsTwice = 0;  // devices with more than one result
  int seen = 0;
  Received received;
  std::vector<double> toStart;  // ms (whole seconds through the CLI)
  std::vector<double> toSeen;   // ms, first answer to the seen event
  double wall = 0;              // s
  bool ended = true;            // the run ended on its own
  std::string problem;
};

// How a staged device is counted from the events of one run.
void CountEvents(const std::vector<brevant::StagingEvent>& events, Figures& f) {
  std::map<std::string, int> results, successes;
  for (const auto& event : events) {
    if (event.kind == brevant::StagingEvent::Kind::Seen)
      ++f.seen;
    if (event.kind == brevant::StagingEvent::Kind::Result) {
      ++results[event.mac];
      if (event.verdict == brevant::RESULT_SUCCESS)
        ++successes[event.mac];
    }
  }
  for (const auto& [mac, n] : results)
    f.resultsTwice += n > 1 ? 1 : 0;
  f.succeeded = static_cast<int>(successes.size());
}

bool StageInProcess(const Settings& s, Figures& f, std::string* error) {
  Scratch scratch;
  if (scratch.path.empty()) {
    *error = "no scratch folder";
    return false;
  }
  TestBed bed;
  if (!bed.Up(error))
    return false;
  const auto inTool = bed.EnterToolNamespace(error);
  if (!inTool)
    return false;
  const std::string content = ConfigurationText(kFileSize);
  const auto config = scratch.path / "bench.xml";
  const auto received = scratch.path / "received";
  for (const char* folder : {"ModifyXml", "ModifyJson", "Log", "received"})
    std::filesystem::create_directories(scratch.path / folder);
  if (!WriteFile(config, content)) {
    *error = "cannot write " + config.string();
    return false;
  }
  if (!bed.StartDevsim(DevsimOptions(s, received), error))
    return false;

  // The core as LocalStation assembles it, with our stamps in the chain.
  brevant::CSqlManagement store(scratch.path / "data.db");
  brevant::StationHistory history(scratch.path / "history.db");
  brevant::HistoryRecords recorded(store, history);
  FirstAnswers answers(recorded);
  const auto adapters = std::make_shared<brevant::KernelAdapterSource>();
  brevant::LinkCore core(answers, scratch.path, adapters,
                         std::make_shared<brevant::PcapCaptureFactory>());
  std::optional<brevant::AdapterRecord> adapter;
  for (const auto& a : brevant::OfferedAdapters(*adapters)) {
    if (a.name == bed.ToolInterface())
      adapter = a;
  }
  if (!adapter) {
    *error = "no adapter " + bed.ToolInterface() + " in the tool's namespace";
    return false;
  }
  TimedLink link(core.Link());
  const brevant::AdapterBringUp up = brevant::BringUpAdapter(link, *adapter);
  if (!up.listening) {
    *error = "the link did not come up: " + up.message;
    return false;
  }
  link.ClearDevices();
  store.DeleteAllDevices();

  brevant::DeliveryServices services{&store, &link, {}};
  services.history = &history;
  services.who = brevant::CurrentHistoryContext("brevant_bench_staging", "bench");
  brevant::StagingOptions options;
  options.kind = brevant::KIND_CONFIG;
  options.config = config;
  options.places = brevant::Places::Bundle(scratch.path);
  options.period = milliseconds(s.periodMs);
  options.count = s.devices;
  std::vector<brevant::StagingEvent> events;
  std::map<std::string, Clock::time_point> seenAt;
  NotePort port;
  brevant::StagingRun run(options, services, port, [&](const brevant::StagingEvent& event) {
    if (event.kind == brevant::StagingEvent::Kind::Seen)
      seenAt.try_emplace(event.mac, Clock::now());
    events.push_back(event);
  });
  if (!run.Prepare()) {
    *error = "the run did not start: " + (port.notes.empty() ? "?" : port.notes.back());
    return false;
  }

  // brevant-cli's loop (Run::Stage): a step of a quarter period, 100 ms at most.
  const auto step = std::min<Clock::duration>(options.period / 4, milliseconds(100));
  const auto start = Clock::now();
  const auto deadline = start + milliseconds(s.devices * s.everyMs) + seconds(60);
  while (run.Tick(Clock::now())) {
    if (Clock::now() >= deadline && !run.Stopping()) {
      f.ended = false;
      run.Stop();
    }
    std::this_thread::sleep_for(step);
  }
  f.wall = std::chrono::duration<double>(Clock::now() - start).count();
  link.WaitForJobs(Clock::now() + seconds(30));

  CountEvents(events, f);
  const auto first = answers.First();
  for (const auto& [mac, times] : link.Starts()) {
    f.started += static_cast<int>(times.size());
    f.twice += times.size() > 1 ? 1 : 0;
    const auto answered = first.find(mac);
    if (answered == first.end()) {
      f.problem = mac + " was started without an answer";
      continue;
    }
    f.toStart.push_back(Ms(times.front() - answered->second));
  }
  for (const auto& [mac, at] : seenAt) {
    if (const auto answered = first.find(mac); answered != first.end())
      f.toSeen.push_back(Ms(at - answered->second));
  }
  if (!port.notes.empty())
    f.problem = "note: " + port.notes.front();
  f.received = WhatDevsimReceived(bed, received, content);
  return true;
}

// "YYYY-MM-DD HH:MM:SS" in local time, as seconds.
std::optional<std::time_t> SecondsOf(const std::string& text) {
  std::tm tm{};
  if (::strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr)
    return std::nullopt;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The value of "name":"..." or "name":N in one JSON line (the CLI writes
// them compact, one object per line, texts without quotes in them here).
std::string Member(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const auto at = line.find(key);
  if (at == std::string::npos)
    return {};
  auto from = at + key.size();
  if (line[from] == '"') {
    const auto to = line.find('"', from + 1);
    return line.substr(from + 1, to - from - 1);
  }
  const auto to = line.find_first_of(",}", from);
  return line.substr(from, to - from);
}

bool StageThroughCli(const Settings& s, Figures& f, std::string* error) {
  Scratch scratch;
  if (scratch.path.empty()) {
    *error = "no scratch folder";
    return false;
  }
  // A bundle of its own: data.db, history.db, Log/ and the copies are the run's.
  const auto bundle = scratch.path / "bundle";
  const auto from = TestBed::BundleDirectory();
  std::error_code copyError;
  std::filesystem::create_directories(bundle, copyError);
  std::filesystem::copy_file(from / "brevant-cli", bundle / "brevant-cli", copyError);
  for (const char* item : {"Setting.ini", "Languages", "IniTemplate"}) {
    if (!copyError && std::filesystem::exists(from / item))
      std::filesystem::copy(from / item, bundle / item, std::filesystem::copy_options::recursive,
                            copyError);
  }
  for (const char* folder : {"Log", "ModifyXml", "ModifyJson", "ModifyExcel", "ModifyPicture"})
    std::filesystem::create_directories(bundle / folder);
  if (copyError) {
    *error = "cannot copy the bundle " + from.string() + ": " + copyError.message();
    return false;
  }
  const std::string content = ConfigurationText(kFileSize);
  const auto config = scratch.path / "bench.xml";
  const auto received = scratch.path / "received";
  std::filesystem::create_directories(received);
  if (!WriteFile(config, content)) {
    *error = "cannot write " + config.string();
    return false;
  }
  TestBed bed;
  if (!bed.Up(error) || !bed.StartDevsim(DevsimOptions(s, received), error))
    return false;
  char period[32];
  std::snprintf(period, sizeof period, "%.3f", s.periodMs / 1000.0);
  std::string output;
  const auto start = Clock::now();
  const int status =
      RunCommand({"ip", "netns", "exec", bed.ToolNamespace(), (bundle / "brevant-cli").string(),
                  "stage", "--adapter", bed.ToolInterface(), "--config", config.string(), "--count",
                  std::to_string(s.devices), "--period", period, "--json", "--quiet"},
                 milliseconds(s.devices * s.everyMs) + seconds(90), &output);
  f.wall = std::chrono::duration<double>(Clock::now() - start).count();
  f.ended = status == 0;
  if (status != 0)
    f.problem = "brevant-cli ended with " + std::to_string(status);

  std::map<std::string, std::time_t> seen;
  std::map<std::string, std::vector<std::time_t>> started;
  std::vector<brevant::StagingEvent> events;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] != '{')
      continue;
    const std::string name = Member(line, "event");
    const std::string mac = Member(line, "mac");
    const auto at = SecondsOf(Member(line, "time"));
    if (!at)
      continue;
    brevant::StagingEvent event;
    event.mac = mac;
    if (name == "seen") {
      event.kind = brevant::StagingEvent::Kind::Seen;
      seen.try_emplace(mac, *at);
    } else if (name == "started") {
      event.kind = brevant::StagingEvent::Kind::Started;
      started[mac].push_back(*at);
    } else if (name == "result") {
      event.kind = brevant::StagingEvent::Kind::Result;
      event.verdict =
          Member(line, "verdict") == "success" ? brevant::RESULT_SUCCESS : brevant::RESULT_FAILED;
    } else {
      continue;
    }
    events.push_back(event);
  }
  CountEvents(events, f);
  for (const auto& [mac, times] : started) {
    f.started += static_cast<int>(times.size());
    f.twice += times.size() > 1 ? 1 : 0;
    if (const auto s0 = seen.find(mac); s0 != seen.end())
      f.toStart.push_back(1000.0 * static_cast<double>(times.front() - s0->second));
  }
  f.received = WhatDevsimReceived(bed, received, content);
  return true;
}

std::string Verdict(const Settings& s, const Figures& f, bool timed) {
  const bool once = f.started == s.devices && f.twice == 0 && f.succeeded == s.devices &&
                    f.resultsTwice == 0 && f.received.devices == s.devices &&
                    f.received.wrong == 0 && f.received.transfers == s.devices;
  if (!timed)
    return once ? "each once" : "NOT each once";
  const double goal = s.periodMs + 50.0;
  const bool met = once && f.ended && !f.toStart.empty() && Max(f.toStart) <= goal;
  return met ? "met" : "MISSED";
}

void PrintRow(const char* how, int run, const Settings& s, const Figures& f, bool timed) {
  char toSeen[16] = "-";
  if (timed)
    std::snprintf(toSeen, sizeof toSeen, "%.0f", Median(f.toSeen));
  std::printf("  %-11s %3d %6d %7d %9d %6d %8d %9.0f %8.0f %9s %8.1f  %s%s%s\n", how, run, f.seen,
              f.started, f.succeeded, f.twice + f.resultsTwice, f.received.devices,
              Median(f.toStart), Max(f.toStart), toSeen, f.wall, Verdict(s, f, timed).c_str(),
              f.ended ? "" : " (did not end by itself)",
              f.problem.empty() ? "" : (" [" + f.problem + "]").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const auto number = [&](int& into, int least) {
      if (i + 1 >= argc)
        return false;
      into = std::max(least, std::atoi(argv[++i]));
      return true;
    };
    bool ok = true;
    if (std::strcmp(argv[i], "--runs") == 0)
      ok = number(s.runs, 1);
    else if (std::strcmp(argv[i], "--devices") == 0)
      ok = number(s.devices, 1);
    else if (std::strcmp(argv[i], "--every-ms") == 0)
      ok = number(s.everyMs, 0);
    else if (std::strcmp(argv[i], "--period-ms") == 0)
      ok = number(s.periodMs, 100);
    else if (std::strcmp(argv[i], "--no-cli") == 0)
      s.cli = false;
    else
      ok = false;
    if (!ok) {
      std::fprintf(stderr,
                   "usage: %s [--runs N] [--devices N] [--every-ms MS] [--period-ms MS] "
                   "[--no-cli]\n",
                   argv[0]);
      return 2;
    }
  }
  if (!TestBed::IsRoot()) {
    std::puts(
        "brevant_bench_staging: needs root (it creates network namespaces and a veth pair); "
        "nothing measured");
    return 0;
  }
  brevant::RaiseOpenFileLimit();
  signal(SIGPIPE, SIG_IGN);

  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  std::printf(
      "Continuous staging on a veth pair: %d devices plugged in %d ms apart, %zu KiB each, "
      "period %d ms; %ld cores, load average %.2f %.2f %.2f at start\n",
      s.devices, s.everyMs, kFileSize / 1024, s.periodMs, ::sysconf(_SC_NPROCESSORS_ONLN), load[0],
      load[1], load[2]);
  std::printf(
      "answer->start: from a device's first discovery answer to its job's start (ms; through\n"
      "brevant-cli from the seen to the started event, whole seconds); answer->seen: the part\n"
      "spent waiting for the run's next step. Goal: max answer->start <= period + 50 ms = %d ms,\n"
      "and every device staged once (one job, one success, one whole file received).\n\n",
      s.periodMs + 50);
  std::printf("  %-11s %3s %6s %7s %9s %6s %8s %9s %8s %9s %8s  %s\n", "", "run", "seen", "started",
              "succeeded", "twice", "received", "median", "max", "->seen", "wall s", "goal");
  std::vector<double> all;
  bool allMet = true;
  for (int run = 1; run <= s.runs; ++run) {
    std::string error;
    Figures f;
    if (!StageInProcess(s, f, &error)) {
      std::printf("  %-11s %3d not measured: %s\n", "in process", run, error.c_str());
      allMet = false;
    } else {
      PrintRow("in process", run, s, f, true);
      all.insert(all.end(), f.toStart.begin(), f.toStart.end());
      allMet = allMet && Verdict(s, f, true) == "met";
    }
    if (!s.cli)
      continue;
    Figures c;
    if (!StageThroughCli(s, c, &error)) {
      std::printf("  %-11s %3d not measured: %s\n", "brevant-cli", run, error.c_str());
    } else {
      PrintRow("brevant-cli", run, s, c, false);
    }
    std::fflush(stdout);
  }
  std::printf("\nin process, every device of %d runs: answer->start median %.0f ms, max %.0f ms\n",
              s.runs, Median(all), Max(all));
  std::printf("%s\n", allMet ? "all goals met" : "a goal was missed");
  return 0;
}

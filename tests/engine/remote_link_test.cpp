// The window's link through the engine, against the link in one process: the
// same scan and the same delivery must leave the same statuses in the store.
// The engine serves from a thread of this process over a real socket pair, on
// the in-memory segment with the simulator's devices on the far side.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "engine/link_engine.h"
#include "engine/remote_link.h"
#include "link/fake_adapters.h"
#include "link/link_core.h"
#include "link/memory_segment.h"
#include "records/diag_log.h"
#include "records/status_store.h"
#include "support/simulated_devices.h"
#include "support/temp_dir.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using engine::LinkEngine;
using engine::RemoteLink;
using testing::TempDir;

const MacAddress kAdapterMac = {0x02, 0x62, 0x62, 0x00, 0x00, 0xFE};
const std::string kA = "02:62:00:00:00:01";
const std::string kB = "02:62:00:00:00:02";
const std::string kC = "02:62:00:00:00:03";

template <class Predicate>
bool Eventually(Predicate predicate, std::chrono::milliseconds limit = 10s) {
  const auto deadline = Clock::now() + limit;
  while (!predicate()) {
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Fast enough for a test, slow enough for a loaded machine.
DeliveryTiming TestTiming() {
  DeliveryTiming timing;
  timing.resendAfter = 100ms;
  timing.linkRetryDelay = 10ms;
  return timing;
}

// The device's row with its codes (GetDevice reads only its texts).
ap_info_stu RowOf(CSqlManagement& store, const std::string& mac) {
  std::vector<ap_info_stu> rows;
  int count = 0, ok = 0, failed = 0;
  store.QueryDevices(true, SORT_BY_MAC, "", rows, count, ok, failed);
  for (const auto& row : rows) {
    if (row.mac == mac)
      return row;
  }
  return {};
}

// One side of the comparison: a link and the store it reports to.
class Station {
 public:
  virtual ~Station() = default;
  virtual LinkControl& Link() = 0;
  virtual CSqlManagement& Store() = 0;
};

std::shared_ptr<testing::FakeAdapterSource> Adapters(int mtu) {
  auto adapters = std::make_shared<testing::FakeAdapterSource>();
  adapters->entries = {testing::Adapter("eth0", kAdapterMac)};
  adapters->captureDevices = {"eth0"};
  adapters->mtus = {{"eth0", mtu}};
  return adapters;
}

class InProcess : public Station {
 public:
  InProcess(const TempDir& dir, const std::shared_ptr<MemorySegment>& segment, int mtu)
      : station_(dir / "data.db", dir.path(), Adapters(mtu), segment->Station("eth0")) {
    station_.Link().SetTiming(TestTiming());
  }
  LinkControl& Link() override { return station_.Link(); }
  CSqlManagement& Store() override { return station_.Store(); }

 private:
  LocalStation station_;
};

// The engine on a thread of its own, the window's end in this one.
class ThroughEngine : public Station {
 public:
  ThroughEngine(const TempDir& dir, const std::shared_ptr<MemorySegment>& segment, int mtu)
      : store_(dir / "data.db") {
    int fds[2];
    EXPECT_TRUE(engine::Channel::MakePair(fds));
    LinkEngine::Parts parts;
    parts.adapters = Adapters(mtu);
    parts.captures = segment->Station("eth0");
    parts.logFolder = dir.path();
    parts.timing = TestTiming();
    engine_ = std::make_unique<LinkEngine>(fds[0], parts);
    serving_ = std::thread([this] { engine_->Serve(); });
    link_ = std::make_unique<RemoteLink>(fds[1], store_);
  }
  ~ThroughEngine() override {
    link_.reset();
    serving_.join();
    engine_.reset();
  }
  LinkControl& Link() override { return *link_; }
  CSqlManagement& Store() override { return store_; }
  RemoteLink& Remote() { return *link_; }
  LinkEngine& Engine() { return *engine_; }

 private:
  CSqlManagement store_;
  std::unique_ptr<LinkEngine> engine_;
  std::thread serving_;
  std::unique_ptr<RemoteLink> link_;
};

enum class Path { InProcess, ThroughEngine };

class LinkPathTest : public ::testing::TestWithParam<Path> {
 protected:
  void SetUp() override { MakeStation(1500); }
  void TearDown() override {
    station_.reset();
    devices_.reset();
  }

  void MakeStation(int mtu) {
    station_.reset();
    if (GetParam() == Path::InProcess)
      station_ = std::make_unique<InProcess>(dir_, segment_, mtu);
    else
      station_ = std::make_unique<ThroughEngine>(dir_, segment_, mtu);
  }
  void Devices(const std::vector<std::string>& plans) {
    devices_ = std::make_unique<testing::SimulatedDevices>(
        segment_, testing::SimulatedDevices::Plans(plans), dir_ / "received");
  }
  LinkControl& Link() { return station_->Link(); }
  CSqlManagement& Store() { return station_->Store(); }

  int Rows() {
    std::vector<ap_info_stu> rows;
    int count = 0, ok = 0, failed = 0;
    Store().QueryDevices(true, SORT_BY_MAC, "", rows, count, ok, failed);
    return static_cast<int>(rows.size());
  }
  ap_info_stu Row(const std::string& mac) { return RowOf(Store(), mac); }
  // What a scan does, through the link.
  bool Scan(int devices) {
    std::string message;
    if (!Link().SelectAdapter(testing::Adapter("eth0", kAdapterMac), &message)) {
      ADD_FAILURE() << message;
      return false;
    }
    if (!Link().Listen()) {
      ADD_FAILURE() << Link().LastOpenError();
      return false;
    }
    Link().ClearDevices();
    Store().DeleteAllDevices();
    Link().SendDiscover();
    return Eventually([&] { return Rows() >= devices; });
  }
  // What a delivery page does for one device: mark it, then start its job.
  bool Deliver(const std::string& mac, const std::filesystem::path& config, std::string* error) {
    Store().SetParaStatus(mac, OPERATING);
    DeliveryJob job;
    job.destination = *ParseMacText(mac);
    job.kind = KIND_CONFIG;
    job.configPath = config.string();
    job.delivery = Store().DeliveryGeneration(mac);
    return Link().StartJob(std::move(job), error);
  }

  TempDir dir_;
  std::shared_ptr<MemorySegment> segment_ = MemorySegment::Create();
  std::unique_ptr<testing::SimulatedDevices> devices_;
  std::unique_ptr<Station> station_;
  std::vector<std::string> seen_;
};

TEST_P(LinkPathTest, AScanAndADeliveryLeaveTheSameStatusesEitherWay) {
  Devices(
      {"mac=" + kA + ",ssid2=Home-A", "mac=" + kB + ",report=fail", "mac=" + kC + ",ack=never"});
  ASSERT_TRUE(Scan(3));
  EXPECT_EQ(Rows(), 3);
  EXPECT_EQ(Row(kA).ssid2, "Home-A");
  const auto config = dir_.Write("gateway.xml", std::string(3000, 'x') + "<end/>");
  for (const auto& mac : {kA, kB, kC}) {
    std::string error;
    EXPECT_TRUE(Deliver(mac, config, &error)) << error;
  }
  EXPECT_TRUE(Link().WaitForJobs(Clock::now() + 20s));
  EXPECT_EQ(Link().RunningJobs(), 0);
  struct Expected {
    const std::string& mac;
    std::int32_t para;
  };
  for (const Expected& e :
       {Expected{kA, OPERATE_SUCCESS}, Expected{kB, OPERATE_FAIL}, Expected{kC, TRANSMIT_FAIL}}) {
    EXPECT_TRUE(Eventually([&] { return Row(e.mac).paraStatus == e.para; }))
        << e.mac << " has " << Row(e.mac).paraStatus << ", not " << e.para;
    EXPECT_EQ(Row(e.mac).logoStatus, WAIT_OPERATE) << e.mac;
  }
  EXPECT_EQ(testing::ReadBytes(dir_ / "received" / "026200000001" / "PARA_DATA"),
            testing::ReadBytes(config));
  // The result logs are written where the link runs, the same way.
  EXPECT_TRUE(Eventually([&] {
    for (const auto& day : std::filesystem::directory_iterator(dir_ / "Log")) {
      if (testing::ReadBytes(day.path() / "Success.txt").find(kA) != std::string::npos)
        return true;
    }
    return false;
  }));
}

// Who answered since the last look, each once: a station that stages devices
// tells a device that stayed from one that went away.
TEST_P(LinkPathTest, EveryAnswerIsSeenAndTakenOnce) {
  Devices({"mac=" + kA, "mac=" + kB + ",repeat=3"});
  ASSERT_TRUE(Scan(2));
  ASSERT_TRUE(Eventually([&] {
    seen_ = Link().TakeSeen();
    return !seen_.empty();
  }));
  // The answers of one request may come over two looks; each look names a
  // device once, however often it answered.
  std::this_thread::sleep_for(100ms);
  const std::vector<std::string> later = Link().TakeSeen();
  std::set<std::string> all;
  const std::vector<std::string>* looks[] = {&seen_, &later};
  for (const std::vector<std::string>* look : looks) {
    const std::set<std::string> once(look->begin(), look->end());
    EXPECT_EQ(once.size(), look->size());
    all.insert(once.begin(), once.end());
  }
  EXPECT_EQ(all, (std::set<std::string>{kA, kB}));
  EXPECT_TRUE(Link().TakeSeen().empty());
  // Known devices answering again are seen again, though the list has them.
  Link().SendDiscover();
  ASSERT_TRUE(Eventually([&] {
    for (const auto& mac : Link().TakeSeen())
      seen_.push_back(mac);
    return std::count(seen_.begin(), seen_.end(), kA) == 2;
  }));
  EXPECT_EQ(Rows(), 2);
}

TEST_P(LinkPathTest, AnInterfaceThatCannotCarryTheFramesTakesNoJob) {
  MakeStation(1200);
  Devices({"mac=" + kA});
  ASSERT_TRUE(Scan(1));
  const auto config = dir_.Write("gateway.xml", "<Config/>");
  std::string error;
  if (GetParam() == Path::ThroughEngine) {
    // The engine refuses it whatever the window asked.
    EXPECT_FALSE(Deliver(kA, config, &error));
    EXPECT_NE(error.find("MTU of eth0 is 1200"), std::string::npos) << error;
  }
  EXPECT_EQ(Link().Mtu(), 1200);
}

TEST_P(LinkPathTest, AFileThatIsNotAPlainFileIsRefusedBeforeAnythingIsSent) {
  Devices({"mac=" + kA});
  ASSERT_TRUE(Scan(1));
  const auto fifo = dir_ / "gateway.xml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir_ / "folder.xml");
  std::filesystem::create_symlink(dir_.Write("real.xml", "<Config/>"), dir_ / "link.xml");
  for (const auto& path : {fifo, dir_ / "folder.xml", dir_ / "link.xml"}) {
    SCOPED_TRACE(path.filename().string());
    std::string error;
    // Refused where the job is asked for: the engine is never asked.
    EXPECT_FALSE(Deliver(kA, path, &error));
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    EXPECT_EQ(Link().RunningJobs(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "received" / "026200000001" / "PARA_DATA"));
}

// The frames of a scan and a delivery, as a capture keeps them: sent and
// received in the order they went.
TEST_P(LinkPathTest, ACaptureHoldsTheScanAndTheDeliveryEitherWay) {
  Devices({"mac=" + kA});
  const auto file = dir_ / "run.pcap";
  std::string error;
  const int fd = CreateCaptureFile(file, &error);
  ASSERT_GE(fd, 0) << error;
  ASSERT_TRUE(
      Link().StartCapture(fd, CaptureSettings{file.string(), kMinCaptureLimit, false}, &error))
      << error;
  ASSERT_TRUE(Scan(1));
  const auto config = dir_.Write("gateway.xml", std::string(2000, 'x'));
  ASSERT_TRUE(Deliver(kA, config, &error)) << error;
  ASSERT_TRUE(Link().WaitForJobs(Clock::now() + 20s));
  ASSERT_TRUE(Eventually([&] { return Row(kA).paraStatus == OPERATE_SUCCESS; }));
  if (GetParam() == Path::InProcess)
    EXPECT_TRUE(Link().StopCapture());
  else
    station_.reset();  // the engine's capture ends with it

  const std::string bytes = testing::ReadBytes(file);
  std::vector<std::string> seen;
  for (std::size_t at = 24; at + 16 <= bytes.size();) {
    std::uint32_t captured = 0;
    std::memcpy(&captured, bytes.data() + at + 8, sizeof captured);
    const LinkFrame frame = LinkFrame::FromBytes(
        reinterpret_cast<const std::uint8_t*>(bytes.data()) + at + 16, captured);
    seen.push_back(std::to_string(frame.category()) + "/" + std::to_string(frame.opcode()) + "/" +
                   std::to_string(frame.sequence()));
    at += 16 + captured;
  }
  const std::vector<std::string> expected = {"0/1/0", "0/4/0", "1/2/1", "1/4/1",
                                             "1/2/2", "1/4/2", "1/6/0"};
  EXPECT_EQ(seen, expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, LinkPathTest,
                         ::testing::Values(Path::InProcess, Path::ThroughEngine),
                         [](const ::testing::TestParamInfo<Path>& param) {
                           return param.param == Path::InProcess ? "InProcess" : "ThroughEngine";
                         });

// Where no journal runs, the engine's lines reach the window's diagnostics.
TEST(RemoteLinkDiagnostics, TheEnginesLinesGoWhereTheWindowsGo) {
  TempDir dir;
  std::vector<std::string> lines;
  std::mutex linesMutex;
  SetDiagnosticSink([&](const std::string& line) {
    std::lock_guard lock(linesMutex);
    lines.push_back(line);
  });
  {
    auto segment = MemorySegment::Create();
    ThroughEngine station(dir, segment, 1500);
    station.Engine().ForwardDiagnostic(true, "[t][ERROR][ThreadID: 9][engine:1]lost\r\n");
    EXPECT_TRUE(Eventually([&] {
      std::lock_guard lock(linesMutex);
      return !lines.empty();
    }));
  }
  SetDiagnosticSink({});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "[t][ERROR][ThreadID: 9][engine:1]lost\r\n");
}

// The engine ends in the middle of a delivery: the window's link fails, its
// jobs count as failed transfers, nothing waits for them, and it says why.
TEST(RemoteLinkEnd, AnEngineThatEndsMidDeliveryFailsItsJobsAndSaysSo) {
  TempDir dir;
  auto segment = MemorySegment::Create();
  testing::SimulatedDevices devices(
      segment, testing::SimulatedDevices::Plans({"mac=" + kA + ",ack-delay=200"}));
  ThroughEngine station(dir, segment, 1500);
  std::string told;
  std::mutex toldMutex;
  station.Remote().SetFailureHandler([&](const std::string& why) {
    std::lock_guard lock(toldMutex);
    told = why;
  });
  ASSERT_TRUE(station.Link().SelectAdapter(testing::Adapter("eth0", kAdapterMac), nullptr));
  ASSERT_TRUE(station.Link().Listen());
  station.Store().DeleteAllDevices();
  station.Link().SendDiscover();
  ASSERT_TRUE(Eventually([&] { return RowOf(station.Store(), kA).mac == kA; }));
  station.Store().SetParaStatus(kA, OPERATING);
  DeliveryJob job;
  job.destination = *ParseMacText(kA);
  job.kind = KIND_CONFIG;
  job.configPath = dir.Write("big.xml", std::string(64 * 1024, 'x')).string();
  job.delivery = station.Store().DeliveryGeneration(kA);
  ASSERT_TRUE(station.Link().StartJob(std::move(job), nullptr));
  EXPECT_EQ(station.Link().RunningJobs(), 1);

  station.Engine().Stop();

  EXPECT_TRUE(station.Link().WaitForJobs(Clock::now() + 5s));
  EXPECT_EQ(station.Link().RunningJobs(), 0);
  EXPECT_FALSE(station.Link().Failure().empty());
  EXPECT_FALSE(station.Link().IsUp());
  EXPECT_EQ(RowOf(station.Store(), kA).paraStatus, TRANSMIT_FAIL);
  EXPECT_TRUE(Eventually([&] {
    std::lock_guard lock(toldMutex);
    return !told.empty();
  }));
  // Later questions fail at once instead of waiting.
  const auto before = Clock::now();
  std::string error;
  EXPECT_FALSE(station.Link().StartJob(DeliveryJob{}, &error));
  EXPECT_LT(Clock::now() - before, 1s);
}

}  // namespace
}  // namespace brevant

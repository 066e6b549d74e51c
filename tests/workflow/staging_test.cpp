// Continuous staging on the staging workflow's own clock: who answered each
// broadcast is set by the test, jobs run over a link whose device
// acknowledges every frame, and each device's report is written as the link's
// result handler would. What the run decides shows in its events.

#include "workflow/staging.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "fake_operator_port.h"
#include "ppp_template.h"
#include "records/station_history.h"
#include "records/status_store.h"
#include "sheet_files.h"
#include "support/fake_link.h"
#include "support/temp_dir.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;
using Clock = StagingRun::Clock;
using Kind = StagingEvent::Kind;
using testing::FakeOperatorPort;
using testing::TempDir;

const std::string kA = "C8:3A:35:00:00:0A";
const std::string kB = "C8:3A:35:00:00:0B";
const std::string kC = "C8:3A:35:00:00:0C";
const std::string kD = "C8:3A:35:00:00:0D";

using testing::ppp::kHeader;
using testing::ppp::kXml;
using testing::ppp::Row;

// A station whose devices and clock the test plays.
class Bench {
 public:
  explicit Bench(const std::filesystem::path& historyFile)
      : history_(historyFile), records_(store_, history_) {
    for (const char* folder : {"ModifyXml", "ModifyJson"})
      std::filesystem::create_directories(dir_ / folder);
  }
  ~Bench() { control_.WaitForJobs(Clock::now() + 10s); }

  // A run over this station; its events go to Events().
  std::unique_ptr<StagingRun> Run(StagingOptions options) {
    options.places = Places::Bundle(dir_.path());
    DeliveryServices services{&store_, &control_, {}};
    services.history = &history_;
    services.who = CurrentHistoryContext("brevant-cli", "0.1.0");
    auto run =
        std::make_unique<StagingRun>(std::move(options), services, port_,
                                     [this](const StagingEvent& e) { events_.push_back(e); });
    return run;
  }
  // These devices answer the broadcast of this period.
  void Answer(const std::vector<std::string>& macs) {
    for (const auto& mac : macs) {
      if (known_.insert(mac).second) {
        EXPECT_TRUE(store_.InsertOrUpdateDevice({mac, "t", "", "", "", ""}));
      }
    }
    control_.seen = macs;
  }
  // One period of the run: who answered, then the run's step, then the
  // transfers it started finished.
  bool Period(StagingRun& run, const std::vector<std::string>& answering) {
    Answer(answering);
    now_ += 2s;
    const bool going = run.Tick(now_);
    EXPECT_TRUE(control_.WaitForJobs(Clock::now() + 10s));
    return going;
  }
  // A device's report of the configuration, as the link's result handler writes it.
  void Report(const std::string& mac, std::int32_t code, int category = PARA_DATA) {
    ASSERT_TRUE(records_.SetDeviceResult(category, mac, code)) << mac;
  }

  std::vector<std::string> Macs(Kind kind) const {
    std::vector<std::string> macs;
    for (const auto& e : events_) {
      if (e.kind == kind)
        macs.push_back(e.mac);
    }
    return macs;
  }
  const StagingEvent* Last(Kind kind, const std::string& mac) const {
    for (auto e = events_.rbegin(); e != events_.rend(); ++e) {
      if (e->kind == kind && e->mac == mac)
        return &*e;
    }
    return nullptr;
  }
  const std::vector<StagingEvent>& Events() const { return events_; }
  TempDir& Dir() { return dir_; }
  CSqlManagement& Store() { return store_; }
  StationHistory& History() { return history_; }
  FakeOperatorPort& Port() { return port_; }
  testing::FakeLinkControl& Control() { return control_; }
  Clock::time_point Now() const { return now_; }
  std::size_t Sent() const { return link_.Sent().size(); }

 private:
  TempDir dir_;
  CSqlManagement store_{dir_ / "data.db"};
  StationHistory history_;
  HistoryRecords records_;
  testing::FakeLink link_{[](testing::FakeLink& l, const LinkFrame& f) {
    if (f.category() != DISCOVERY)
      l.Deliver(MakeAcknowledgement(f.source(), f.destination(), f.category(), f.sequence()));
  }};
  testing::FakeLinkControl control_{link_, records_};
  FakeOperatorPort port_;
  std::set<std::string> known_;
  std::vector<StagingEvent> events_;
  Clock::time_point now_ = Clock::time_point{} + 1h;
};

StagingOptions Configuration(const std::filesystem::path& config) {
  StagingOptions options;
  options.kind = KIND_CONFIG;
  options.config = config;
  return options;
}

TEST(Staging, DevicesComingOneByOneEachGetOneDeliveryAndNoMore) {
  TempDir dir;
  Bench bench(dir / "history.db");
  auto run = bench.Run(Configuration(dir.Write("gateway.xml", kXml)));
  ASSERT_TRUE(run->Prepare()) << bench.Port().LastText();
  bench.Period(*run, {});
  bench.Period(*run, {kA});
  bench.Period(*run, {kA, kB});
  bench.Report(kA, OPERATE_SUCCESS);
  bench.Period(*run, {kA, kB, kC});
  bench.Report(kB, OPERATE_SUCCESS);
  bench.Report(kC, OPERATE_SUCCESS);
  for (int i = 0; i < 5; ++i)
    bench.Period(*run, {kA, kB, kC});
  EXPECT_EQ(bench.Macs(Kind::Seen), (std::vector<std::string>{kA, kB, kC}));
  EXPECT_EQ(bench.Macs(Kind::Started), (std::vector<std::string>{kA, kB, kC}));
  EXPECT_EQ(bench.Macs(Kind::Result), (std::vector<std::string>{kA, kB, kC}));
  EXPECT_EQ(bench.Last(Kind::Result, kB)->verdict, RESULT_SUCCESS);
  // Each device's own copy, each delivery in the history with the copy's hash.
  const auto rows = bench.History().Query({});
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) {
    EXPECT_EQ(row.kind, "configuration");
    EXPECT_EQ(row.status, OPERATE_SUCCESS);
    EXPECT_EQ(row.program, "brevant-cli");
    EXPECT_EQ(row.file, DeviceFileStem(row.mac) + ".xml");
    EXPECT_EQ(row.sha256, Sha256Hex(kXml));
  }
  run->Stop();
  EXPECT_FALSE(run->Tick(bench.Now() + 2s));
  const StagingEvent& summary = bench.Events().back();
  EXPECT_EQ(summary.kind, Kind::Summary);
  EXPECT_EQ(summary.succeeded, 3);
  EXPECT_EQ(summary.failed, 0);
}

// What a device that comes back after being away gets, by how its last
// delivery ended; attempts are limited to three.
TEST(Staging, OnlyAFailedDeviceThatWasAwayIsTriedAgainUpToTheLimit) {
  struct Case {
    const char* name;
    std::int32_t report;  // what the device reports every time
    bool away;            // unplugged for three periods between tries
    int starts;
  };
  const Case cases[] = {
      {"succeeded, replugged", OPERATE_SUCCESS, true, 1},
      {"failed, stayed", OPERATE_FAIL, false, 1},
      {"failed, replugged", OPERATE_FAIL, true, 3},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Bench bench(dir / "history.db");
    auto run = bench.Run(Configuration(dir.Write("gateway.xml", kXml)));
    ASSERT_TRUE(run->Prepare());
    for (int round = 0; round < 5; ++round) {
      bench.Period(*run, {kA});
      if (bench.Store().EvaluateDevice(kA) == RESULT_BUSY)
        bench.Report(kA, c.report);
      bench.Period(*run, {kA});
      if (c.away) {
        for (int gone = 0; gone < 3; ++gone)
          bench.Period(*run, {});
      }
    }
    EXPECT_EQ(bench.Macs(Kind::Started).size(), static_cast<std::size_t>(c.starts)) << c.name;
    if (c.starts == 3) {
      EXPECT_EQ(bench.Last(Kind::Started, kA)->attempt, 3) << c.name;
    }
  }
}

TEST(Staging, ADeviceTheHistorySaysHasThisConfigurationGetsNothingUnlessAskedAgain) {
  TempDir dir;
  const auto config = dir.Write("gateway.xml", kXml);
  {
    Bench first(dir / "history.db");
    auto run = first.Run(Configuration(config));
    ASSERT_TRUE(run->Prepare());
    first.Period(*run, {kA});
    first.Report(kA, OPERATE_SUCCESS);
    first.Period(*run, {kA});
  }
  for (const bool again : {false, true}) {
    Bench later(dir / "history.db");
    StagingOptions options = Configuration(config);
    options.again = again;
    auto run = later.Run(options);
    ASSERT_TRUE(run->Prepare());
    later.Period(*run, {kA});
    EXPECT_EQ(later.Macs(Kind::Started).size(), again ? 1u : 0u);
    if (!again) {
      ASSERT_NE(later.Last(Kind::Skipped, kA), nullptr);
      EXPECT_NE(later.Last(Kind::Skipped, kA)->reason.find("history"), std::string::npos);
    }
  }
}

// A sheet with a row of A's own and two pool rows: every new device takes
// the next free row, a failed one keeps its row, and no row ever goes to two
// devices, also across a restart.
TEST(Staging, PoolRowsGoToOneDeviceEachAcrossARestart) {
  TempDir dir;
  const auto config = dir.Write("gateway.xml", kXml);
  const auto sheet = dir / "sheet.xlsx";
  testing::WriteInlineSheet(sheet,
                            {kHeader, Row(kA, "alice"), Row("", "pool-one"), Row("", "pool-two")});
  StagingOptions options = Configuration(config);
  options.sheet = sheet;
  options.keepCopies = true;  // to read what B was given
  {
    Bench bench(dir / "history.db");
    auto run = bench.Run(options);
    ASSERT_TRUE(run->Prepare()) << bench.Port().LastText();
    bench.Period(*run, {kB});
    bench.Report(kB, OPERATE_FAIL);
    bench.Period(*run, {kB, kA});
    bench.Period(*run, {kB, kA});
    EXPECT_EQ(bench.Last(Kind::Started, kB)->sheetRow, 3);
    EXPECT_EQ(bench.Last(Kind::Started, kA)->sheetRow, 2);  // its own row
    const std::string copy = testing::ReadBytes(bench.Last(Kind::Started, kB)->config);
    EXPECT_NE(copy.find("Value=\"pool-one\""), std::string::npos) << copy;
    // The run ends here (a crash would do as well): the bindings are in the history.
  }
  options.keepCopies = false;
  Bench bench(dir / "history.db");
  auto run = bench.Run(options);
  ASSERT_TRUE(run->Prepare());
  bench.Period(*run, {kC});
  bench.Period(*run, {kC, kD});
  // B failed and comes back: it keeps its row.
  bench.Period(*run, {kC, kD, kB});
  EXPECT_EQ(bench.Last(Kind::Started, kC)->sheetRow, 4);
  // Its copy, with its secrets, went once its job had it open.
  EXPECT_FALSE(std::filesystem::exists(bench.Last(Kind::Started, kC)->config));
  ASSERT_NE(bench.Last(Kind::Skipped, kD), nullptr);
  EXPECT_NE(bench.Last(Kind::Skipped, kD)->reason.find("no row is left in the pool"),
            std::string::npos);
  ASSERT_NE(bench.Last(Kind::Started, kB), nullptr);
  EXPECT_EQ(bench.Last(Kind::Started, kB)->sheetRow, 3);
  // Only a success makes a row used.
  bench.Report(kC, OPERATE_SUCCESS);
  bench.Period(*run, {kC, kD, kB});
  const auto bindings = run->Bindings();
  std::map<std::string, std::pair<int, bool>> byMac;
  for (const auto& b : bindings)
    byMac[b.mac] = {b.sheetRow, b.used};
  EXPECT_EQ(byMac[kC], std::make_pair(4, true));
  EXPECT_EQ(byMac[kB], std::make_pair(3, false));
  EXPECT_EQ(byMac.count(kD), 0u);
  EXPECT_EQ(BindingsCsv(bindings, "sheet.xlsx").substr(0, 20), "mac,sheet,row,used\r\n");
}

// Devices due in the same step share one commit of their bookkeeping: it
// must be in the file before the first of them is sent to, or a crash then
// could hand a bound row to another device.
TEST(Staging, DevicesDueTogetherAreBoundAndRecordedBeforeTheFirstIsSentTo) {
  TempDir dir;
  const auto config = dir.Write("gateway.xml", kXml);
  const auto sheet = dir / "sheet.xlsx";
  testing::WriteInlineSheet(sheet,
                            {kHeader, Row("", "pool-one"), Row("", "pool-two"), Row("", "pool-3")});
  StagingOptions options = Configuration(config);
  options.sheet = sheet;
  Bench bench(dir / "history.db");
  int jobs = 0;
  std::size_t bound = 0;
  std::size_t rows = 0;
  bench.Control().starter = [&](std::function<void()> body) {
    if (jobs++ == 0) {
      // Another program's view of the file.
      StationHistory reader(dir / "history.db");
      bound = reader.Bindings(Sha256Hex(testing::ReadBytes(sheet))).size();
      rows = reader.Query({}).size();
    }
    return StartJobThread(std::move(body));
  };
  auto run = bench.Run(options);
  ASSERT_TRUE(run->Prepare()) << bench.Port().LastText();
  bench.Period(*run, {kA, kB, kC});
  EXPECT_EQ(bench.Macs(Kind::Started), (std::vector<std::string>{kA, kB, kC}));
  EXPECT_EQ(jobs, 3);
  EXPECT_EQ(bound, 3u);
  EXPECT_EQ(rows, 3u);
}

TEST(Staging, ABadSheetRowStopsTheStartWithItsMessage) {
  TempDir dir;
  const auto config = dir.Write("gateway.xml", kXml);
  const auto sheet = dir / "sheet.xlsx";
  // A pool row whose VLAN is out of range.
  std::vector<std::string> bad = Row("", "pool");
  bad[2] = "5000";
  testing::WriteInlineSheet(sheet, {kHeader, Row(kA, "alice"), bad});
  Bench bench(dir / "history.db");
  StagingOptions options = Configuration(config);
  options.sheet = sheet;
  auto run = bench.Run(options);
  EXPECT_FALSE(run->Prepare());
  EXPECT_NE(bench.Port().LastText().find("row 3"), std::string::npos) << bench.Port().LastText();
  EXPECT_EQ(bench.Sent(), 0u);
}

TEST(Staging, AHistoryThatCannotBeWrittenDoesNotStopStaging) {
  TempDir dir;
  // A folder where the file should be: the history cannot be opened.
  std::filesystem::create_directories(dir / "history.db");
  Bench bench(dir / "history.db");
  EXPECT_FALSE(bench.History().IsOpen());
  EXPECT_FALSE(bench.History().Problem().empty());
  auto run = bench.Run(Configuration(dir.Write("gateway.xml", kXml)));
  ASSERT_TRUE(run->Prepare());
  bench.Period(*run, {kA});
  bench.Report(kA, OPERATE_SUCCESS);
  bench.Period(*run, {kA});
  EXPECT_EQ(bench.Macs(Kind::Started), std::vector<std::string>{kA});
  EXPECT_EQ(bench.Last(Kind::Result, kA)->verdict, RESULT_SUCCESS);
}

TEST(Staging, AtMostNDevicesAreSentToAtOnceAndADryRunSendsNothing) {
  TempDir dir;
  Bench bench(dir / "history.db");
  StagingOptions options = Configuration(dir.Write("gateway.xml", kXml));
  options.maxJobs = 1;
  auto run = bench.Run(options);
  ASSERT_TRUE(run->Prepare());
  bench.Period(*run, {kA, kB});
  EXPECT_EQ(bench.Macs(Kind::Started), std::vector<std::string>{kA});
  bench.Report(kA, OPERATE_SUCCESS);
  bench.Period(*run, {kA, kB});
  EXPECT_EQ(bench.Macs(Kind::Started), (std::vector<std::string>{kA, kB}));

  Bench dry(dir / "dry-history.db");
  options.maxJobs = 0;
  options.dryRun = true;
  auto plan = dry.Run(options);
  ASSERT_TRUE(plan->Prepare());
  dry.Period(*plan, {kA, kB});
  dry.Period(*plan, {kA, kB});
  EXPECT_EQ(dry.Macs(Kind::Planned), (std::vector<std::string>{kA, kB}));
  EXPECT_TRUE(dry.Macs(Kind::Started).empty());
  EXPECT_TRUE(std::filesystem::exists(dry.Last(Kind::Planned, kB)->config));
  EXPECT_TRUE(dry.History().Query({}).empty());
}

}  // namespace
}  // namespace brevant

// brevant-cli's continuous staging, its history command and its dry runs, in
// this process over the in-memory segment: devices plugged in one by one get
// one delivery each, every event is a JSON line of schema 1, the history
// holds a row per delivery, and a dry run puts nothing on the wire but
// discovery.

#include <json/json.h>

#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "cli_in_process.h"
#include "link/memory_segment.h"
#include "sheet_files.h"

namespace brevant {
namespace {

using testing::CliInProcess;
using testing::CliRun;

// kB is later looked up in lower case by history --mac, and the test expects its row to be found.
const std::string kA = "02:62:00:00:00:0A";
const std::string kB = "02:62:00:00:00:0B";
const std::string kC = "02:62:00:00:00:0C";

// The configuration uses CRLF line ends. Each device's received PARA_DATA is compared byte for
// byte with this text, so any rewriting on the way would fail the test.
const std::string kXml =
    "<Config>\r\n<Dir Name=\"ATM_VC_TBL\">\r\n"
    "  <Value Name=\"WanName\" Value=\"INTERNET\"/>\r\n"
    "  <Value Name=\"vid\" Value=\"100\"/>\r\n"
    "  <Value Name=\"pppUser\" Value=\"template\"/>\r\n"
    "  <Value Name=\"pppPasswd\" Value=\"template\"/>\r\n"
    "  <Value Name=\"ChannelMode\" Value=\"2\"/>\r\n</Dir>\r\n"
    "<Value Name=\"SUSER_PASSWORD\" Value=\"admin\"/>\r\n</Config>\r\n";

// Inserts "--adapter eth0" right after the subcommand, so arguments needs at least one element.
// For example, {"stage","--config",f} becomes {"stage","--adapter","eth0","--config",f}. History
// runs go without it because they need no link.
std::vector<std::string> On(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin() + 1, {"--adapter", "eth0"});
  return arguments;
}

// One JSON object per line.
std::vector<Json::Value> Lines(const std::string& text) {
  std::vector<Json::Value> objects;
  std::istringstream in(text);
  std::string line;
  // Each line is parsed on its own. A line that fails to parse adds a test failure but still
  // contributes a null value, so counts stay aligned; empty text gives an empty vector.
  while (std::getline(in, line)) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream one(line);
    EXPECT_TRUE(Json::parseFromStream(builder, one, &root, &errors)) << errors << line;
    objects.push_back(root);
  }
  return objects;
}

// Parses the whole output as one document. It is used for outputs that are a single JSON value
// rather than JSON lines.
Json::Value Parse(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors << text;
  return root;
}

// Frames from the tool's adapter, as a tap on the segment sees them.
class Tap {
 public:
  // The tap is a separate station on the same segment. Its filter keeps only frames of the tool's
  // protocol, so unrelated traffic never reaches Categories.
  explicit Tap(const std::shared_ptr<MemorySegment>& segment) {
    CaptureOptions options;
    options.filter = "ether proto 0x6262";
    std::string error;
    endpoint_ = segment->Station("tap")->Open("tap", options, &error);
    EXPECT_TRUE(endpoint_) << error;
  }
  // The categories of every frame the tool sent so far.
  std::set<std::uint16_t> Categories() {
    LinkFrame frame;
    // Drains every frame queued so far. Categories accumulate in categories_ across calls, so a
    // later call still reports what an earlier call saw.
    while (endpoint_->Read(frame) == ReadStatus::Frame) {
      // Frames from the simulated devices are ignored; only what the tool itself sent counts.
      if (frame.source() == CliInProcess::kAdapterMac)
        categories_.insert(frame.category());
    }
    return categories_;
  }

 private:
  std::unique_ptr<CaptureEndpoint> endpoint_;
  std::set<std::uint16_t> categories_;
};

// Each test gets its own CliInProcess, so devices, files and history never carry over between
// tests.
class CliStagingTest : public ::testing::Test {
 protected:
  CliInProcess cli_;
};

TEST_F(CliStagingTest, DevicesPluggedInOneByOneEachGetOneDeliveryAndEveryEventIsAJsonLine) {
  // Device A is present at once and B and C appear later, B before C. This is what lets the test
  // check the order of plug-in.
  cli_.Devices({"mac=" + kA, "mac=" + kB + ",appear=300", "mac=" + kC + ",appear=600"});
  const auto config = cli_.Scratch().Write("gateway.xml", kXml);
  const CliRun run = cli_.Run(
      On({"stage", "--config", config.string(), "--period", "0.1", "--count", "3", "--json"}));
  EXPECT_EQ(run.status, 0) << run.err;
  std::map<std::string, std::vector<std::string>> byEvent;
  const auto events = Lines(run.out);
  ASSERT_FALSE(events.empty()) << run.err;
  for (const Json::Value& event : events) {
    EXPECT_EQ(event["schema"].asInt(), 1);
    // Only the length of the time string is checked, not its value.
    EXPECT_EQ(event["time"].asString().size(), 19u);
    const std::string name = event["event"].asString();
    EXPECT_TRUE(name == "seen" || name == "started" || name == "result" || name == "summary")
        << name;
    // asString on a missing member yields an empty string, so summary events are collected under
    // an empty MAC without a special case.
    byEvent[name].push_back(event["mac"].asString());
    if (name == "result") {
      EXPECT_EQ(event["verdict"].asString(), "success");
      EXPECT_EQ(event["configuration"]["name"].asString(), "OPERATE_SUCCESS");
      EXPECT_EQ(event["attempt"].asInt(), 1);
    }
  }
  // In the order they were plugged in, one delivery each.
  EXPECT_EQ(byEvent["seen"], (std::vector<std::string>{kA, kB, kC}));
  EXPECT_EQ(byEvent["started"], (std::vector<std::string>{kA, kB, kC}));
  EXPECT_EQ(byEvent["result"].size(), 3u);
  ASSERT_EQ(events.back()["event"].asString(), "summary");
  EXPECT_EQ(events.back()["succeeded"].asInt(), 3);
  EXPECT_EQ(events.back()["failed"].asInt(), 0);
  for (const auto& mac : {kA, kB, kC}) {
    std::string hex = mac;
    std::erase(hex, ':');
    // The received folder is named by the MAC with its colons removed, e.g.
    // 0262000000000A/PARA_DATA.
    EXPECT_EQ(testing::ReadBytes(cli_.Received() / hex / "PARA_DATA"), kXml) << mac;
  }

  // The history holds each delivery; it is read without a link.
  const CliRun history = cli_.Run({"history", "--json"});
  EXPECT_EQ(history.status, 0) << history.err;
  const Json::Value document = Parse(history.out);
  ASSERT_EQ(document["deliveries"].size(), 3u);
  for (const Json::Value& row : document["deliveries"]) {
    EXPECT_EQ(row["program"].asString(), "brevant-cli");
    EXPECT_EQ(row["kind"].asString(), "configuration");
    EXPECT_EQ(row["status"]["name"].asString(), "OPERATE_SUCCESS");
    EXPECT_EQ(row["sha256"].asString().size(), 64u);
    EXPECT_FALSE(row["ended"].asString().empty());
  }
  // The lower-case MAC still selects B's row. A CSV answer is a header plus one line per matching
  // delivery, hence two newlines.
  const CliRun one = cli_.Run({"history", "--mac", "02:62:00:00:00:0b", "--csv"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 2);  // the header and B's row
  EXPECT_NE(one.out.find(kB), std::string::npos);
  const CliRun failed = cli_.Run({"history", "--failed"});
  // With no failed deliveries the plain listing prints nothing at all, not even a header.
  EXPECT_EQ(failed.out, "");

  // Staged again, the devices have what they had: nothing is sent twice.
  const CliRun again = cli_.Run(On({"stage", "--config", config.string(), "--period", "0.1",
                                    "--idle", "1", "--json", "--quiet"}));
  std::size_t skipped = 0;
  for (const Json::Value& event : Lines(again.out)) {
    EXPECT_NE(event["event"].asString(), "started");
    skipped += event["event"].asString() == "skipped" ? 1 : 0;
  }
  EXPECT_EQ(skipped, 3u);
  // Skipping every device still counts as nothing delivered, so the status is 1, not 0.
  EXPECT_EQ(again.status, 1);  // no device was delivered to
}

TEST_F(CliStagingTest, AStopRequestEndsTheRunCleanlyWithItsSummary) {
  cli_.Devices({"mac=" + kA});
  const auto config = cli_.Scratch().Write("gateway.xml", kXml);
  // The stop is already pending when staging starts. The run must still print its summary, on
  // stderr here because --json is absent.
  cli_.RequestStop();
  const CliRun run = cli_.Run(On({"stage", "--config", config.string(), "--period", "0.1"}));
  EXPECT_NE(run.err.find("summary"), std::string::npos) << run.err;
  EXPECT_EQ(run.status, 1);  // nothing staged
}

TEST_F(CliStagingTest, ADryRunWritesEachDevicesFileAndPutsNothingButDiscoveryOnTheWire) {
  // The tap is opened before devices exist and before the run, so it sees every frame the tool
  // sends.
  Tap tap(cli_.Segment());
  cli_.Devices({"mac=" + kA, "mac=" + kB});
  const auto config = cli_.Scratch().Write("gateway.xml", kXml);
  const CliRun deliver =
      cli_.Run(On({"deliver", "--all", "--config", config.string(), "--dry-run", "--json"}));
  EXPECT_EQ(deliver.status, 0) << deliver.err;
  const Json::Value document = Parse(deliver.out);
  ASSERT_EQ(document["planned"].size(), 2u);
  for (const Json::Value& plan : document["planned"])
    EXPECT_TRUE(std::filesystem::exists(plan["configuration"].asString()));

  const CliRun stage = cli_.Run(On({"stage", "--config", config.string(), "--period", "0.1",
                                    "--idle", "1", "--dry-run", "--json", "--quiet"}));
  EXPECT_EQ(stage.status, 0) << stage.err;
  std::set<std::string> planned;
  for (const Json::Value& event : Lines(stage.out)) {
    if (event["event"].asString() == "planned")
      planned.insert(event["mac"].asString());
  }
  EXPECT_EQ(planned, (std::set<std::string>{kA, kB}));
  // Only discovery frames reach the wire; no delivery category appears.
  EXPECT_EQ(tap.Categories(), std::set<std::uint16_t>{DISCOVERY});
  // The received folder is not even created, so no device got any file.
  EXPECT_FALSE(std::filesystem::exists(cli_.Received()));
  EXPECT_EQ(cli_.Run({"history"}).out, "");
}

TEST_F(CliStagingTest, AHistoryThatCannotBeWrittenDoesNotStopADeliveryAndIsWarnedOf) {
  // A directory at the history file's path makes writing the history fail while the delivery
  // itself can proceed.
  std::filesystem::create_directories(cli_.HistoryFile());  // a folder in its way
  cli_.Devices({"mac=" + kA});
  const auto config = cli_.Scratch().Write("gateway.xml", kXml);
  const CliRun run =
      cli_.Run(On({"stage", "--config", config.string(), "--period", "0.1", "--count", "1"}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("warning: the station history was not kept"), std::string::npos)
      << run.err;
  // Reading that history then fails with status 1.
  EXPECT_EQ(cli_.Run({"history"}).status, 1);
}

TEST_F(CliStagingTest, BadStagingInputIsRefusedBeforeTheWire) {
  Tap tap(cli_.Segment());
  const auto config = cli_.Scratch().Write("gateway.xml", kXml);
  const struct {
    std::vector<std::string> arguments;
    const char* says;
  } cases[] = {
      {On({"stage"}), "stage needs --logo FILE, --config FILE, both, or --lock-code-file FILE"},
      {On({"stage", "--config", config.string(), "--lock-code", "1"}), "not both"},
      {On({"stage", "--config", config.string(), "--period", "0"}), "--period"},
      {{"history", "--since", "yesterday"}, "is no date"},
      {{"history", "--mac", "nope"}, "is no MAC address"},
  };
  // Every case must exit with status 2 and name its problem on stderr. The history cases need no
  // adapter and are refused while their arguments are parsed.
  for (const auto& c : cases) {
    const CliRun run = cli_.Run(c.arguments);
    EXPECT_EQ(run.status, 2) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  // No case put a single frame on the wire, not even discovery.
  EXPECT_TRUE(tap.Categories().empty());
}

}  // namespace
}  // namespace brevant

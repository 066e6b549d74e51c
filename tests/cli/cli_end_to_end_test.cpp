// brevant-cli on the test bed: a copy of the bundle of its own per test, real
// frames over the veth pair, brevant-devsim on the far side.

#include <fcntl.h>
#include <json/json.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include "sheet_files.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "testbed_fixture.h"

// Runs the real brevant-cli binary from a copy of the bundle made for each test, inside the tool's
// network namespace through "ip netns exec", with brevant-devsim answering over the test bed's
// veth pair. SetUp copies the bundle without its databases, lock and logs, and sends diagnostics
// to the test's own folder. Spawn starts a process with its output going to work_/stdout and
// work_/stderr, and Run polls until it ends or is killed at a deadline. Tests then check the JSON,
// what the devices stored in out_, the result logs under Log/<date>, what an unprivileged operator
// can do, and how staging behaves across a kill. environ is declared so that posix_spawnp hands
// the child this process's environment, including the XDG_STATE_HOME set in SetUp.
extern char** environ;

namespace brevant {
namespace {

using testing::SourceDir;
using testing::TailoringFixtures;
using namespace std::chrono_literals;
using testing::ReadBytes;

const std::string kA = "02:62:00:00:00:0A";
const std::string kB = "02:62:00:00:00:0B";
const std::string kC = "02:62:00:00:00:0C";

std::string Hex(std::string mac) {
  std::erase(mac, ':');
  return mac;
}

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

class CliTest : public testing::TestBedTest {
 protected:
  void SetUp() override {
    TestBedTest::SetUp();
    // The test bed fixture may have skipped or failed the test, for example where the bed cannot
    // be set up. Nothing is copied then, and TearDown still restores the environment.
    if (IsSkipped() || HasFatalFailure())
      return;
    // A bundle of its own: data.db, Log/ and the per-device files are the run's.
    bundle_ = work_ / "bundle";
    const auto from = testing::TestBed::BundleDirectory();
    std::filesystem::create_directories(bundle_);
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
      const auto name = entry.path().filename().string();
      // rfind(prefix, 0) == 0 is a starts-with test, so files such as data.db-wal are also left
      // out. Each run starts with no database, history or lock left over from the installed
      // bundle.
      if (name == "Log" || name.rfind("data.db", 0) == 0 || name.rfind("history.db", 0) == 0 ||
          name == ".brevant.lock")
        continue;
      std::filesystem::copy(entry.path(), bundle_ / name, std::filesystem::copy_options::recursive);
    }
    // Log is recreated empty, so the result logs read later come only from this test's runs.
    std::filesystem::create_directories(bundle_ / "Log");
    out_ = work_ / "received";
    // Where no journal runs, the runs' diagnostic lines stay in the test's folder.
    if (const char* state = std::getenv("XDG_STATE_HOME"))
      savedState_ = state;
    ::setenv("XDG_STATE_HOME", (work_ / "state").c_str(), 1);
  }
  void TearDown() override {
    // Restores the outer value, or removes the variable when there was none, so later tests in the
    // process see the environment as it was.
    if (savedState_)
      ::setenv("XDG_STATE_HOME", savedState_->c_str(), 1);
    else
      ::unsetenv("XDG_STATE_HOME");
    TestBedTest::TearDown();
  }

  CliRun Cli(std::vector<std::string> arguments, std::chrono::seconds limit = 60s) {
    return Run({}, std::move(arguments), limit);
  }

  // As another user: the words before the program (setpriv and its options).
  CliRun Run(const std::vector<std::string>& as, std::vector<std::string> arguments,
             std::chrono::seconds limit = 60s) {
    CliRun run;
    const pid_t pid = Spawn(as, std::move(arguments));
    if (pid < 0)
      return run;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // Polls every 20 ms without blocking. At the deadline the process gets SIGKILL and is reaped,
    // so no zombie is left, and the test fails.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "brevant-cli did not end within its time";
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    // Status -1 stands for a process ended by a signal, including the kill above, and is also what
    // a failed start returns.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The output files are truncated at each start, so they hold only the latest run's output.
    run.out = ReadBytes(work_ / "stdout");
    run.err = ReadBytes(work_ / "stderr");
    return run;
  }

  // Starts the program in the tool's namespace, its output to work_/stdout and
  // work_/stderr; its process id (ip netns exec becomes it), -1 when it did not start.
  pid_t Spawn(const std::vector<std::string>& as, std::vector<std::string> arguments) {
    const std::string outFile = (work_ / "stdout").string();
    const std::string errFile = (work_ / "stderr").string();
    // ip netns exec also shows the namespace's own interfaces under /sys.
    arguments.insert(arguments.begin(), (bundle_ / "brevant-cli").string());
    arguments.insert(arguments.begin(), as.begin(), as.end());
    arguments.insert(arguments.begin(), {"ip", "netns", "exec", bed_.ToolNamespace()});
    // argv points into the strings of arguments, which stays alive until posix_spawnp has
    // returned.
    std::vector<char*> argv;
    for (auto& a : arguments)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so a program reading it sees end of input at once
    // instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
  }

  void Devices(const std::vector<std::string>& plans) {
    // Each plan becomes a --device option for brevant-devsim, and --out tells it where to store
    // what each device receives.
    std::vector<std::string> options = {"--out", out_.string()};
    for (const auto& plan : plans) {
      options.push_back("--device");
      options.push_back(plan);
    }
    StartDevsim(options);
  }

  std::vector<std::string> Common() {
    // A 100 ms tick keeps the scans short on the test bed.
    return {"--adapter", bed_.ToolInterface(), "--tick-ms", "100"};
  }

  static Json::Value Parse(const std::string& text) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors << text;
    return root;
  }

  // The result log of a run: the folder of the day it started, or of the
  // next day for a run across midnight. Take `started` before the run.
  static std::time_t Now() { return std::time(nullptr); }
  std::string ResultLog(std::time_t started, const char* file) const {
    std::tm day{};
    localtime_r(&started, &day);
    // Tries the start day and the day after. Adding one to tm_mday and calling mktime normalizes
    // the date, so 31 January becomes 1 February. tm_isdst = -1 lets mktime decide daylight saving
    // for the new date.
    for (int next = 0; next < 2; ++next) {
      std::tm date = day;
      date.tm_mday += next;
      date.tm_isdst = -1;
      std::mktime(&date);
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%d", &date);
      const auto path = bundle_ / "Log" / text / file;
      if (std::filesystem::exists(path))
        return ReadBytes(path);
    }
    ADD_FAILURE() << "no " << file << " of the run's day or the next";
    return {};
  }

  // Counts occurrences, not lines. The search restarts one character after each match, so
  // overlapping matches are counted too: "aa" occurs twice in "aaa".
  int Lines(const std::string& text, const std::string& needle) const {
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1))
      ++count;
    return count;
  }

  testing::TempDir work_;
  std::filesystem::path bundle_;
  std::filesystem::path out_;
  std::optional<std::string> savedState_;
};

std::string Configuration() {
  std::string xml = "<Config>\r\n";
  // Sixty entries, each with a value of 40 copies of one letter. The letters cycle through a to z,
  // so entries 0 and 26 both use 'a'.
  for (int i = 0; i < 60; ++i) {
    xml += "<Value Name=\"Entry" + std::to_string(i) + "\" Value=\"" +
           std::string(40, 'a' + i % 26) + "\"/>\r\n";
  }
  return xml + "<Value Name=\"SUSER_PASSWORD\" Value=\"admin\"/>\r\n</Config>\r\n";
}

TEST_F(CliTest, DeliversToThreeDevicesAndReportsTheOneThatFailed) {
  Devices({"mac=" + kA, "mac=" + kB + ",report=fail", "mac=" + kC});
  const auto config = work_.Write("gateway.xml", Configuration());
  const auto logo = SourceDir() / "data/samples/logo.png";
  auto args = Common();
  for (const char* a : {"--all", "--json", "--quiet", "--watch", "20"})
    args.push_back(a);
  args.insert(args.end(), {"--config", config.string(), "--logo", logo.string()});
  // The bare command must fail with status 2 before anything is sent, so this first run leaves the
  // devices untouched for the real one.
  const CliRun run = Cli({"deliver"});  // usage first: nothing sent
  EXPECT_EQ(run.status, 2);
  args.insert(args.begin(), "deliver");
  const std::time_t started = Now();
  const CliRun result = Cli(args);
  ASSERT_EQ(result.status, 1) << result.err << result.out;
  EXPECT_EQ(result.err, "");  // --quiet

  const Json::Value doc = Parse(result.out);
  ASSERT_EQ(doc["devices"].size(), 3u);
  std::map<std::string, Json::Value> byMac;
  for (const auto& d : doc["devices"])
    byMac[d["mac"].asString()] = d;
  EXPECT_EQ(doc["schema"].asInt(), 1);
  EXPECT_EQ(doc["exit"].asInt(), 1);
  EXPECT_EQ(byMac[kA]["verdict"].asString(), "success");
  // Code 2 means success. Both the configuration and the logo reached the devices that succeeded.
  EXPECT_EQ(byMac[kA]["configuration"]["code"].asInt(), 2);
  EXPECT_EQ(byMac[kA]["logo"]["code"].asInt(), 2);
  EXPECT_EQ(byMac[kB]["verdict"].asString(), "failed");
  EXPECT_EQ(byMac[kB]["configuration"]["code"].asInt(), 3);
  EXPECT_EQ(byMac[kB]["configuration"]["text"].asString(), "Operate fail");
  EXPECT_EQ(byMac[kC]["verdict"].asString(), "success");
  EXPECT_EQ(doc["succeeded"].asInt(), 2);
  EXPECT_EQ(doc["failed"].asInt(), 1);

  // What each device received is the file, byte for byte.
  for (const auto& mac : {kA, kB, kC}) {
    EXPECT_EQ(ReadBytes(out_ / Hex(mac) / "PARA_DATA"), Configuration()) << mac;
    // The logo is compared with the sample PNG byte for byte. The absence of errors.txt means the
    // simulator recorded no error for the device.
    EXPECT_EQ(ReadBytes(out_ / Hex(mac) / "LOG_DATA"), ReadBytes(logo)) << mac;
    EXPECT_FALSE(std::filesystem::exists(out_ / Hex(mac) / "errors.txt"))
        << ReadBytes(out_ / Hex(mac) / "errors.txt");
  }
  const std::string success = ResultLog(started, "Success.txt");
  const std::string fail = ResultLog(started, "Fail.txt");
  // The header line is checked byte for byte, including its mixed "\n\r\n" ending.
  EXPECT_EQ(success.rfind("MAC\t\t\tType\t\tDate\n\r\n", 0), 0u);
  // Two lines each for A and C, one per file they were sent. B has one PARA_DATA line and one
  // LOG_DATA line in Fail.txt.
  EXPECT_EQ(Lines(success, kA + "\t"), 2);
  EXPECT_EQ(Lines(success, kC + "\t"), 2);
  EXPECT_EQ(Lines(fail, kB + "\tPARA_DATA\t"), 1);
  EXPECT_EQ(Lines(fail, kB + "\tLOG_DATA\t"), 1);
  EXPECT_FALSE(std::filesystem::exists(bundle_ / "data.db"));  // deleted at exit
}

// A capture that reaches its limit: the file stops there, a diagnostic line
// says so once (in the operator's file where no journal runs, and with
// --verbose on standard error too), and the run's end says so.
TEST_F(CliTest, ACaptureAtItsLimitStopsAndSaysSoOnce) {
  Devices({"mac=" + kA});
  // About 700 chunks and as many acknowledgements: more than a mebibyte of frames.
  std::string xml = "<Config>\r\n";
  // Grows the configuration to at least 700 KiB, so its frames exceed the 1 MiB capture limit.
  while (xml.size() < 700 * 1024)
    xml += "<Value Name=\"Entry\" Value=\"" + std::string(60, 'v') + "\"/>\r\n";
  xml += "</Config>\r\n";
  const auto config = work_.Write("big.xml", xml);
  const auto capture = work_ / "run.pcap";
  auto args = Common();
  args.insert(args.begin(), "deliver");
  args.insert(args.end(), {"--all", "--config", config.string(), "--quiet", "--verbose",
                           "--capture", capture.string(), "--capture-limit", "1"});
  const CliRun run = Cli(args);
  // Reaching the capture limit does not fail the run: the exit is 0 and the whole file was
  // delivered.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(out_ / Hex(kA) / "PARA_DATA"), xml);
  // The capture stops at or below 1048576 bytes, and less than 1400 bytes short of it. Only the
  // frame that would cross the limit is left out.
  EXPECT_LE(std::filesystem::file_size(capture), 1024u * 1024u);
  EXPECT_GT(std::filesystem::file_size(capture), 1024u * 1024u - 1400u);
  const std::string said = "reached its limit of 1048576 bytes: later frames are not in it";
  EXPECT_EQ(Lines(run.err, said), 1) << run.err;
  // --verbose shows the diagnostic on standard error as a single [ERROR] line. The run's end adds
  // its own one-line summary that names the capture file.
  EXPECT_EQ(Lines(run.err, "[ERROR]"), 1) << run.err;
  EXPECT_EQ(Lines(run.err, "brevant-cli: the capture " + capture.string() +
                               " reached its limit of 1 MiB: later frames are not in it"),
            1)
      << run.err;
  if (std::filesystem::exists("/run/systemd/journal/socket"))
    return;  // the line went to the journal
  const auto diagnostics = work_ / "state" / "brevant" / "diagnostics.log";
  EXPECT_EQ(Lines(ReadBytes(diagnostics), said), 1);
  // The diagnostics file is readable and writable by its owner alone, mode 0600.
  EXPECT_EQ(std::filesystem::status(diagnostics).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(CliTest, TailorsEachDevicesConfigurationFromItsRowOfTheSheet) {
  // A's plan gives it a 2.4 GHz SSID, and the sheet below has columns for it.
  Devices({"mac=" + kA + ",ssid2=home-a", "mac=" + kB});
  const std::string xml =
      "<Config>\r\n<Dir Name=\"ATM_VC_TBL\">\r\n"
      "  <Value Name=\"WanName\" Value=\"INTERNET\"/>\r\n"
      "  <Value Name=\"vid\" Value=\"100\"/>\r\n"
      "  <Value Name=\"pppUser\" Value=\"template\"/>\r\n"
      "  <Value Name=\"pppPasswd\" Value=\"template\"/>\r\n"
      "  <Value Name=\"ChannelMode\" Value=\"2\"/>\r\n</Dir>\r\n"
      "<Value Name=\"SUSER_PASSWORD\" Value=\"admin\"/>\r\n</Config>\r\n";
  const auto config = work_.Write("gateway.xml", xml);

  // The sheet the tool makes, then the operator's filled-in copy, rows swapped.
  auto sheetArgs = Common();
  sheetArgs.insert(sheetArgs.begin(), "sheet");
  sheetArgs.insert(sheetArgs.end(), {"--all", "--config", config.string(), "--out",
                                     (work_ / "made.xlsx").string(), "--quiet"});
  const CliRun made = Cli(sheetArgs);
  ASSERT_EQ(made.status, 0) << made.err;
  // With --quiet, standard output holds only the path of the sheet made, followed by a newline.
  EXPECT_EQ(made.out, (work_ / "made.xlsx").string() + "\n");
  ASSERT_TRUE(std::filesystem::exists(work_ / "made.xlsx"));

  const std::vector<std::string> header = {"mac(*This column cannot be modified*)",
                                           "WanName1(*This column cannot be modified*)",
                                           "vid1",
                                           "pppUser1",
                                           "pppPassword1",
                                           "ssid_2.4g",
                                           "wlanPsk_2.4g",
                                           "loid",
                                           "loidPassword",
                                           "ploamPassword",
                                           "loginPassword"};
  // B's row comes before A's, so the values must be matched to devices by MAC, not by row order.
  testing::WriteInlineSheet(
      work_ / "filled.xlsx",
      {header,
       {kB, "INTERNET", "201", "bob", "pass-b", "net-b", "key-bbbbbbbb", "", "", "", "admin-b"},
       {kA, "INTERNET", "200", "alice", "pass-a", "net-a", "key-aaaaaaaa", "", "", "", "admin-a"}});
  auto args = Common();
  args.insert(args.begin(), "deliver");
  args.insert(args.end(), {"--all", "--config", config.string(), "--sheet",
                           (work_ / "filled.xlsx").string(), "--json", "--quiet", "--watch", "20"});
  const CliRun run = Cli(args);
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  const std::string a = ReadBytes(out_ / Hex(kA) / "PARA_DATA");
  const std::string b = ReadBytes(out_ / Hex(kB) / "PARA_DATA");
  EXPECT_NE(a.find("<Value Name=\"pppUser\" Value=\"alice\"/>"), std::string::npos) << a;
  EXPECT_NE(a.find("<Value Name=\"vid\" Value=\"200\"/>"), std::string::npos) << a;
  // The loginPassword column replaces SUSER_PASSWORD for that device.
  EXPECT_NE(a.find("<Value Name=\"SUSER_PASSWORD\" Value=\"admin-a\"/>"), std::string::npos) << a;
  // Each device's copy holds only its own row's values.
  EXPECT_EQ(a.find("bob"), std::string::npos);
  EXPECT_NE(b.find("<Value Name=\"pppUser\" Value=\"bob\"/>"), std::string::npos) << b;
  EXPECT_EQ(b.find("alice"), std::string::npos);
  // Each device's own copy held its secrets: gone once its job had it open.
  EXPECT_FALSE(std::filesystem::exists(bundle_ / "ModifyXml" / (Hex(kA) + ".xml")));
  EXPECT_FALSE(std::filesystem::exists(bundle_ / "ModifyXml" / (Hex(kB) + ".xml")));
}

TEST_F(CliTest, AntiTheftWithOneMismatchingLockCode) {
  // C's lock code differs from the one sent, so the run ends with status 1.
  Devices({"mac=" + kA + ",lock=abc", "mac=" + kB + ",lock=abc", "mac=" + kC + ",lock=other"});
  auto args = Common();
  args.insert(args.begin(), "antitheft");
  args.insert(args.end(), {"--all", "--lock-code", "abc", "--ac-name", "ac one", "--dns1",
                           "8.8.8.8", "--json", "--watch", "20"});
  const std::time_t started = Now();
  const CliRun run = Cli(args);
  ASSERT_EQ(run.status, 1) << run.err << run.out;
  const Json::Value doc = Parse(run.out);
  ASSERT_EQ(doc["devices"].size(), 3u);
  for (const auto& d : doc["devices"]) {
    const bool mismatch = d["mac"].asString() == kC;
    EXPECT_EQ(d["antitheft"]["code"].asInt(), mismatch ? 7 : 2) << d["mac"].asString();
    EXPECT_EQ(d["verdict"].asString(), mismatch ? "failed" : "success");
  }
  const std::string command =
      R"({"Lockcode":"abc","Enable":"1","ACName":"ac one","DNS1":"8.8.8.8","DNS2":"0.0.0.0"})";
  // All three devices, including C, received the same command. The mismatch is reported by C after
  // it received the command.
  for (const auto& mac : {kA, kB, kC})
    EXPECT_EQ(ReadBytes(out_ / Hex(mac) / "JSON_CMD_DATA"), command);
  const std::string fail = ResultLog(started, "Fail.txt");
  EXPECT_EQ(Lines(fail, kC + "\tJSON_CMD_DATA\t"), 1) << fail;
  // Progress went to standard error, a line per change.
  EXPECT_NE(run.err.find(kC + " antitheft: Lockcode mismatch"), std::string::npos) << run.err;
}

TEST_F(CliTest, BadInputAtTheFrontDoorSendsNothing) {
  Devices({"mac=" + kA});
  const auto good = work_.Write("good.xml", "<Config/>\r\n");
  const auto huge = work_ / "huge.xml";
  // Writing one byte and then resizing makes a 70 MiB file without writing 70 MiB of data, large
  // enough for the transfer size limit to refuse it.
  std::ofstream(huge).put('x');
  std::filesystem::resize_file(huge, 70ull * 1024 * 1024);
  const auto fake = work_.Write("fake.png", "no picture");
  const auto notSheet = work_.Write("sheet.xlsx", "no workbook");
  std::filesystem::create_directory(work_ / "folder.xml");
  // A picture from the fixtures that is too large for the logo, so the refusal tells the operator
  // to crop it.
  const std::string big = (TailoringFixtures() / "pictures/logo_230x51.jpg").string();
  const std::string adapter = bed_.ToolInterface();
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Each case is bad in one way only: a missing, folder-typed or oversized configuration, a
  // non-PNG or oversized logo, an unknown adapter, an address with only five octets, a file that
  // is not a workbook, a lock code containing a quote, or a DNS address with three parts.
  const Case cases[] = {
      {{"deliver", "--adapter", adapter, "--all", "--config", (work_ / "missing.xml").string()},
       "does not exist"},
      {{"deliver", "--adapter", adapter, "--all", "--config", (work_ / "folder.xml").string()},
       "is a folder, not a file"},
      {{"deliver", "--adapter", adapter, "--all", "--config", huge.string()},
       "one transfer carries at most"},
      {{"deliver", "--adapter", adapter, "--all", "--logo", fake.string()}, "is not a PNG"},
      {{"deliver", "--adapter", adapter, "--all", "--logo", big}, "crop it"},
      {{"deliver", "--adapter", "nope0", "--all", "--config", good.string()},
       "no Ethernet adapter named \"nope0\""},
      {{"deliver", "--adapter", adapter, "--devices", "02:62:00:00:00", "--config", good.string()},
       "is no MAC address"},
      {{"deliver", "--adapter", adapter, "--all", "--config", good.string(), "--sheet",
        notSheet.string()},
       "Obtaining excel format information is incorrect!"},
      {{"antitheft", "--adapter", adapter, "--all", "--lock-code", "a\"b"},
       "cannot contain space characters"},
      {{"antitheft", "--adapter", adapter, "--all", "--lock-code", "ab", "--ac-name", "x", "--dns1",
        "1.2.3"},
       "The Primary DNS is invalid!"},
  };
  for (const auto& c : cases) {
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, 2) << c.args[0] << " " << c.args.back() << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // Each refusal is one line, prefixed with the program name.
    EXPECT_EQ(run.err.rfind("brevant-cli: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // An MTU that would cut the frames is refused too.
  ASSERT_TRUE(bed_.IpInTool({"link", "set", adapter, "mtu", "1200"}));
  const CliRun mtu = Cli({"deliver", "--adapter", adapter, "--all", "--config", good.string()});
  EXPECT_EQ(mtu.status, 2);
  EXPECT_NE(mtu.err.find("the MTU of " + adapter + " is 1200"), std::string::npos) << mtu.err;

  ASSERT_TRUE(bed_.StopDevsim());
  // Zero frames in at the simulator: none of the refused runs put anything on the wire.
  EXPECT_NE(bed_.DevsimOutput().find("stopped; 0 frames in"), std::string::npos)
      << bed_.DevsimOutput();
}

TEST_F(CliTest, AnOperatorScansWithoutRootThroughTheCapabilityAlone) {
  Devices({"mac=" + kA, "mac=" + kB});
  // The bundle belongs to the operator (nobody here), who cannot capture
  // until the program carries cap_net_raw.
  std::filesystem::permissions(
      work_.path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
      std::filesystem::perm_options::add);
  ASSERT_EQ(testing::RunCommand({"chown", "-R", "65534:65534", bundle_.string()}, 10s), 0);
  // setpriv switches to uid and gid 65534, drops the supplementary groups, and clears the
  // inheritable capabilities, so the program has only what its file grants it.
  const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups", "--inh-caps=-all"};
  const std::vector<std::string> scan = {"scan", "--adapter", bed_.ToolInterface(), "--tick-ms",
                                         "100"};

  const CliRun without = Run(nobody, scan);
  // Without the capability, the scan fails as a device-side failure, status 1, and prints nothing
  // on standard output.
  EXPECT_EQ(without.status, 1) << without.err;
  EXPECT_NE(without.err.find("capturing needs CAP_NET_RAW"), std::string::npos) << without.err;
  EXPECT_EQ(without.out, "");

  // setcap runs after chown because, on Linux, changing a file's owner clears its file
  // capabilities.
  ASSERT_EQ(
      testing::RunCommand({"setcap", "cap_net_raw+ep", (bundle_ / "brevant-cli").string()}, 10s),
      0);
  const CliRun with = Run(nobody, scan);
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_NE(with.out.find(kA + "\t"), std::string::npos) << with.out;
  EXPECT_NE(with.out.find(kB + "\t"), std::string::npos) << with.out;
}

TEST_F(CliTest, ScanListsTheDevicesAndAdaptersListsTheToolEnd) {
  Devices({"mac=" + kA + ",ssid2=home,ssid5=home-5g", "mac=" + kB});
  const CliRun adapters = Cli({"adapters"});
  ASSERT_EQ(adapters.status, 0);
  // The adapter list gives the tool end's MAC in parentheses, then a tab and the interface name.
  EXPECT_NE(adapters.out.find("(02:62:62:00:00:FE)\t" + bed_.ToolInterface() + "\n"),
            std::string::npos)
      << adapters.out;
  const CliRun scan = Cli({"scan", "--adapter", bed_.ToolInterface(), "--tick-ms", "100"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  // Each scan line is the MAC, the time it was seen, and the 2.4 GHz and 5 GHz SSIDs, separated by
  // tabs.
  EXPECT_TRUE(std::regex_search(
      scan.out, std::regex(kA + "\t\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\thome\thome-5g\n")))
      << scan.out;
  EXPECT_NE(scan.out.find(kB + "\t"), std::string::npos);
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

// A file the operator names but may not read stops the run at the front door,
// before anything goes on the wire. Root reads every file, so the runs are
// made as the operator: nobody here.
TEST_F(CliTest, AFileTheOperatorMayNotReadStopsTheRunAtTheFrontDoor) {
  Devices({"mac=" + kA});
  std::filesystem::permissions(
      work_.path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
      std::filesystem::perm_options::add);
  ASSERT_EQ(testing::RunCommand({"chown", "-R", "65534:65534", bundle_.string()}, 10s), 0);
  const auto readable = work_.Write("gateway.xml", "<Config/>\r\n");
  // This configuration is readable by others, so the sheet case fails only because of the sheet.
  std::filesystem::permissions(readable, std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  // Root's own files, for root alone.
  const auto config = work_.Write("private.xml", "<Config/>\r\n");
  const auto logo = work_.Write("private.png", ReadBytes(SourceDir() / "data/samples/logo.png"));
  const auto sheet = work_.Write("private.xlsx", "no workbook either");
  const auto closed = work_.Write("closed/gateway.xml", "<Config/>\r\n");
  for (const auto& file : {config, logo, sheet, closed.parent_path()}) {
    // Replacing the permissions with owner_all alone leaves mode 0700, so user 65534 can neither
    // read these files nor enter the "closed" folder.
    std::filesystem::permissions(file, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
  }
  const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups", "--inh-caps=-all"};
  const std::string adapter = bed_.ToolInterface();
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"--config", config.string()}, "configuration file " + config.string()},
      {{"--logo", logo.string()}, "logo " + logo.string()},
      {{"--config", readable.string(), "--sheet", sheet.string()}, "sheet " + sheet.string()},
      {{"--config", closed.string()}, "configuration file " + closed.string()},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"deliver", "--adapter", adapter, "--all"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = Run(nobody, args);
    // Each unreadable file is refused with status 2, in one line saying which kind of file it is
    // and that permission was denied.
    EXPECT_EQ(run.status, 2) << c.says << ": " << run.err;
    EXPECT_NE(run.err.find(c.says + " cannot be read (permission denied)"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.rfind("brevant-cli: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  ASSERT_TRUE(bed_.StopDevsim());
  EXPECT_NE(bed_.DevsimOutput().find("stopped; 0 frames in"), std::string::npos)
      << bed_.DevsimOutput();
}

// Staging killed in the middle and started again: a pool row bound to a
// device before anything was sent stays that device's, and the next device
// takes the next row, never the same.
TEST_F(CliTest, AStagingRunKilledAndStartedAgainNeverGivesARowToTwoDevices) {
  // B and C carry appear=2000 in their plans. The first run's check below expects only A to have
  // started before the kill.
  Devices({"mac=" + kA, "mac=" + kB + ",appear=2000", "mac=" + kC + ",appear=2000"});
  const auto config =
      work_.Write("gateway.xml",
                  "<Config>\r\n<Dir Name=\"ATM_VC_TBL\">\r\n"
                  "  <Value Name=\"WanName\" Value=\"INTERNET\"/>\r\n"
                  "  <Value Name=\"vid\" Value=\"100\"/>\r\n"
                  "  <Value Name=\"pppUser\" Value=\"template\"/>\r\n"
                  "  <Value Name=\"pppPasswd\" Value=\"template\"/>\r\n"
                  "  <Value Name=\"ChannelMode\" Value=\"2\"/>\r\n</Dir>\r\n"
                  "<Value Name=\"LOID_OLD\" Value=\"\"/>\r\n"
                  "<Value Name=\"SUSER_PASSWORD\" Value=\"admin\"/>\r\n</Config>\r\n");
  const std::vector<std::string> header = {"mac(*This column cannot be modified*)",
                                           "WanName1(*This column cannot be modified*)",
                                           "vid1",
                                           "pppUser1",
                                           "pppPassword1",
                                           "loid",
                                           "loidPassword",
                                           "ploamPassword",
                                           "loginPassword"};
  const auto sheet = work_ / "pool.xlsx";
  // An empty MAC makes a row a pool row, not bound to any device. Counting the header as row 1,
  // the two pool rows are sheet rows 2 and 3.
  testing::WriteInlineSheet(sheet, {header,
                                    {"", "INTERNET", "201", "first", "p1", "", "", "", "a1"},
                                    {"", "INTERNET", "202", "second", "p2", "", "", "", "a2"}});
  const auto stage = [&](std::vector<std::string> more) {
    // --json makes staging print one JSON object per line, which rowsStarted parses line by line.
    std::vector<std::string> args = {"stage",        "--adapter",     bed_.ToolInterface(),
                                     "--config",     config.string(), "--sheet",
                                     sheet.string(), "--period",      "0.2",
                                     "--json",       "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // Maps each MAC to the sheet row given in its "started" event. A later event for the same MAC
  // replaces an earlier one.
  const auto rowsStarted = [&](const std::string& out) {
    std::map<std::string, int> rows;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      const Json::Value event = Parse(line);
      if (event["event"].asString() == "started")
        rows[event["mac"].asString()] = event["sheetRow"].asInt();
    }
    return rows;
  };

  // Runs until its output holds every text wanted (or 30 s), then kills it
  // as a crash would; what it wrote.
  const auto runUntilKilled = [&](const std::vector<std::string>& args,
                                  const std::vector<std::string>& wanted) {
    // Uses Spawn directly instead of Run, because the process must be killed while it is still
    // running, not waited on to its end.
    const pid_t pid = Spawn({}, args);
    EXPECT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string out;
    while (std::chrono::steady_clock::now() < deadline) {
      out = ReadBytes(work_ / "stdout");
      if (std::all_of(wanted.begin(), wanted.end(),
                      [&](const std::string& w) { return out.find(w) != std::string::npos; }))
        break;
      std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return ReadBytes(work_ / "stdout");
  };

  // The first run binds A to the first pool row and is killed at once.
  const std::string first = runUntilKilled(stage({}), {"\"started\""});
  // A was bound to row 2 before the kill.
  EXPECT_EQ(rowsStarted(first), (std::map<std::string, int>{{kA, 2}})) << first;

  // Started again: B or C takes the next row, the other finds none left; A
  // keeps its row (delivered again, or skipped when the first run had
  // recorded its success before it was killed).
  const std::string again =
      runUntilKilled(stage({}), {"no row is left in the pool", "\"sheetRow\":3"});
  const auto rows = rowsStarted(again);
  // A may be started again with its same row 2, or skipped because the history already records its
  // success. Both outcomes are accepted.
  if (rows.count(kA) != 0) {
    EXPECT_EQ(rows.at(kA), 2) << again;
  } else {
    EXPECT_NE(again.find("the history holds a success"), std::string::npos) << again;
  }
  // Exactly one of B and C got a row, and it is row 3. Row 2 is never given out a second time.
  ASSERT_EQ(rows.count(kB) + rows.count(kC), 1u) << again;
  EXPECT_EQ(rows.count(kB) ? rows.at(kB) : rows.at(kC), 3);
  EXPECT_NE(again.find("no row is left in the pool"), std::string::npos) << again;
  // What A received is its own row's.
  const std::string a = ReadBytes(out_ / Hex(kA) / "PARA_DATA");
  // Whichever run delivered to A last, the file holds row 2's values.
  EXPECT_NE(a.find("Value=\"first\""), std::string::npos) << a;
}

}  // namespace
}  // namespace brevant

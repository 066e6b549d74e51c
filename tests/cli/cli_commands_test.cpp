// brevant-cli's commands run in this process over the in-memory segment, with
// the simulator's devices answering: exit statuses, the JSON object, the help
// and what the devices receive.

#include <json/json.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <map>
#include <regex>

#include "cli/cli_options.h"
#include "cli_in_process.h"
#include "sheet_files.h"
#include "support/test_paths.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;
using testing::CliInProcess;
using testing::CliRun;
using testing::ReadBytes;

// Runs brevant-cli's commands in this process through CliInProcess, with simulated devices set up
// by plans such as "mac=...,report=fail" or "mac=...,lock=abc". Each test checks one or more of
// these: the exit status, the single JSON object printed on standard output, the CSV, the
// standard-error text, and the bytes each device stored under Received()/<hex MAC>. Each test gets
// a fresh fixture, and state carries only between runs within one test. Runs in one test can
// depend on each other: a saved template is listed and deleted later, and received files stay
// unless removed. The last tests check the help texts and the manual pages against each other.
const std::string kA = "02:62:00:00:00:0A";
const std::string kB = "02:62:00:00:00:0B";
const std::string kC = "02:62:00:00:00:0C";

// Strips the colons, so "02:62:00:00:00:0A" becomes "02620000000A". That is the folder name under
// Received() where the simulator keeps what that device got.
std::string Hex(std::string mac) {
  std::erase(mac, ':');
  return mac;
}

// A text that does not parse is recorded as a non-fatal failure, showing the parser's errors and
// the text. The root, possibly still null, is returned anyway, so later lookups on it give default
// values instead of stopping the test.
Json::Value Parse(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors << text;
  return root;
}

// The command's arguments with the adapter; the fixture ticks the scan.
std::vector<std::string> On(std::vector<std::string> arguments) {
  // Inserts the adapter at index 1, right after the command word, so {"deliver", "--all"} becomes
  // {"deliver", "--adapter", "eth0", "--all"}. The vector must hold at least the command word.
  arguments.insert(arguments.begin() + 1, {"--adapter", "eth0"});
  return arguments;
}

// Uses CRLF line endings throughout, and the received PARA_DATA is compared with it byte for byte,
// so any change to line endings in transit shows. The ATM_VC_TBL values and SUSER_PASSWORD are the
// fields the sheet-tailoring tests replace per device.
const std::string kXml =
    "<Config>\r\n<Dir Name=\"ATM_VC_TBL\">\r\n"
    "  <Value Name=\"WanName\" Value=\"INTERNET\"/>\r\n"
    "  <Value Name=\"vid\" Value=\"100\"/>\r\n"
    "  <Value Name=\"pppUser\" Value=\"template\"/>\r\n"
    "  <Value Name=\"pppPasswd\" Value=\"template\"/>\r\n"
    "  <Value Name=\"ChannelMode\" Value=\"2\"/>\r\n</Dir>\r\n"
    "<Value Name=\"SUSER_PASSWORD\" Value=\"admin\"/>\r\n</Config>\r\n";

// Gives each test its own CliInProcess. Its Scratch(), Directory() and Received() folders are
// therefore fresh and not shared with other tests.
class CliCommandsTest : public ::testing::Test {
 protected:
  // Writes the bytes to a file of that name in the scratch folder and returns the file's full
  // path, ready to pass as a command argument.
  std::filesystem::path Write(const std::string& name, const std::string& bytes) {
    return cli_.Scratch().Write(name, bytes);
  }
  CliInProcess cli_;
};

TEST_F(CliCommandsTest, DeliverReportsEveryDeviceInOneObjectWithUntranslatedCodes) {
  // B's plan makes it report failure. One failed device out of three is what turns the whole run's
  // exit status into 1 rather than 0.
  cli_.Devices({"mac=" + kA, "mac=" + kB + ",report=fail", "mac=" + kC});
  const auto config = Write("gateway.xml", kXml);
  const CliRun run =
      cli_.Run(On({"deliver", "--all", "--config", config.string(), "--json", "--watch", "20"}));
  // Uses ASSERT so that, when the status is wrong, the output is not parsed as JSON; both streams
  // are printed to help diagnose the failure.
  ASSERT_EQ(run.status, 1) << run.err << run.out;
  const Json::Value doc = Parse(run.out);
  EXPECT_EQ(doc["schema"].asInt(), 1);
  EXPECT_EQ(doc["command"].asString(), "deliver");
  EXPECT_EQ(doc["exit"].asInt(), 1);
  EXPECT_EQ(doc["adapter"].asString(), "eth0");
  EXPECT_EQ(doc["succeeded"].asInt(), 2);
  EXPECT_EQ(doc["failed"].asInt(), 1);
  EXPECT_EQ(doc["undecided"].asInt(), 0);
  ASSERT_EQ(doc["devices"].size(), 3u);
  // Indexes the devices by MAC, because the order of the "devices" array is not asserted here.
  std::map<std::string, Json::Value> byMac;
  for (const auto& d : doc["devices"])
    byMac[d["mac"].asString()] = d;
  EXPECT_EQ(byMac[kA]["verdict"].asString(), "success");
  EXPECT_EQ(byMac[kA]["configuration"]["name"].asString(), "OPERATE_SUCCESS");
  // No --logo was given, so the logo part stays at code 0, WAIT_OPERATE, even for a device that
  // succeeded.
  EXPECT_EQ(byMac[kA]["logo"]["code"].asInt(), 0);
  EXPECT_EQ(byMac[kA]["logo"]["name"].asString(), "WAIT_OPERATE");
  EXPECT_EQ(byMac[kA]["advice"].asString(), "");
  const Json::Value& failed = byMac[kB];
  EXPECT_EQ(failed["verdict"].asString(), "failed");
  EXPECT_EQ(failed["configuration"]["code"].asInt(), 3);
  EXPECT_EQ(failed["configuration"]["name"].asString(), "OPERATE_FAIL");
  EXPECT_EQ(failed["configuration"]["text"].asString(), "Operate fail");
  // A configuration the device refused: advice about the file, in English.
  EXPECT_EQ(failed["advice"].asString(),
            "The DUT refused the file.\r\n"
            "1. Make sure the file is meant for this DUT and is complete.\r\n"
            "2. Make sure the DUT is running a software version that accepts it.");
  EXPECT_EQ(byMac[kC]["verdict"].asString(), "success");
  // B refused the file only after receiving it, so all three devices hold an identical copy.
  for (const auto& mac : {kA, kB, kC})
    EXPECT_EQ(ReadBytes(cli_.Received() / Hex(mac) / "PARA_DATA"), kXml) << mac;
}

TEST_F(CliCommandsTest, CsvHoldsTheResultsAsPrintedAndABadPlaceSendsNothing) {
  // B's lock code "other" differs from the --lock-code given, so B fails and the run exits 1.
  cli_.Devices({"mac=" + kA + ",lock=abc", "mac=" + kB + ",lock=other"});
  const auto csv = cli_.Scratch() / "results.csv";
  const CliRun run = cli_.Run(On({"antitheft", "--all", "--lock-code", "abc", "--ac-name", "ac",
                                  "--json", "--csv", csv.string(), "--watch", "20"}));
  ASSERT_EQ(run.status, 1) << run.err;
  const Json::Value doc = Parse(run.out);
  EXPECT_EQ(doc["csv"].asString(), csv.string());
  const std::string text = ReadBytes(csv);
  std::vector<std::string> lines;
  // Splits on CRLF only. A final line without its CRLF makes find return npos and stops the test,
  // so every CSV line, the last included, must end in CRLF.
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << text;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_GE(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0],
            "mac,configuration_code,configuration_status,logo_code,logo_status,antitheft_code,"
            "antitheft_status,verdict,advice,time");
  // A's expected line takes its time text from devices[0]. The check therefore relies on A being
  // first in the JSON and on the CSV row writing the same time text as the JSON.
  const std::string time = doc["devices"][0]["time"].asString();
  // The CSV carries readable status texts where the JSON carries names. Antitheft sends neither
  // configuration nor logo, so those stay at 0, "Wait operate". Antitheft code 2 is "Operate
  // success", and the empty advice leaves two adjacent commas before the time.
  EXPECT_EQ(lines[1], kA + ",0,Wait operate,0,Wait operate,2,Operate success,success,," + time);
  // rfind(prefix, 0) == 0 is a starts-with test. Only the beginning of B's line is checked: its
  // multi-line advice is quoted, so the field opens with a quote followed by "1.".
  EXPECT_EQ(
      lines[2].rfind(kB + ",0,Wait operate,0,Wait operate,7,Lockcode mismatch,failed,\"1.", 0), 0u)
      << lines[2];

  // A place where the file cannot go is found before anything is sent.
  const CliRun bad = cli_.Run(On({"deliver", "--all", "--config", Write("g.xml", kXml).string(),
                                  "--csv", (cli_.Scratch() / "nowhere" / "r.csv").string()}));
  // Status 2 means bad input: the missing "nowhere" folder for the CSV is caught while the
  // arguments are checked.
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("does not exist"), std::string::npos) << bad.err;
  // Checks that nothing was delivered to the device. Only this run uses deliver here, so any
  // PARA_DATA could only have come from the refused run.
  EXPECT_FALSE(std::filesystem::exists(cli_.Received() / Hex(kA) / "PARA_DATA"));
}

TEST_F(CliCommandsTest, EveryCommandWritesOneObjectWithTheSchemaAndItsExitStatus) {
  cli_.Devices({"mac=" + kA + ",ssid2=home,lock=abc"});
  const auto config = Write("gateway.xml", kXml);
  // The cases run in order against one fixture. "template delete site" succeeds the first time,
  // because the save case created it, and fails with 2 the second time, because it is gone by
  // then.
  const struct {
    std::vector<std::string> arguments;
    const char* command;
    int status;
    // Each case checks for this member in addition to the schema, command and exit members that
    // every case checks.
    const char* member;  // one member the command's object has
  } cases[] = {
      {{"adapters", "--json"}, "adapters", 0, "adapters"},
      {On({"scan", "--json"}), "scan", 0, "devices"},
      {On({"sheet", "--all", "--config", config.string(), "--json"}), "sheet", 0, "sheet"},
      {{"template", "save", "site", "--ac-name", "ac", "--json"}, "template save", 0, "name"},
      {{"template", "list", "--json"}, "template list", 0, "templates"},
      {{"template", "delete", "site", "--json"}, "template delete", 0, "name"},
      {{"template", "delete", "site", "--json"}, "template delete", 2, "error"},
      {On({"antitheft", "--all", "--lock-code", "abc", "--ac-name", "ac", "--json", "--watch",
           "20"}),
       "antitheft", 0, "devices"},
      {On({"deliver", "--all", "--config", (cli_.Scratch() / "gone.xml").string(), "--json"}),
       "deliver", 2, "error"},
      // A usage error still gives the object.
      {{"deliver", "--adapter", "eth0", "--json", "--watch", "0"}, "deliver", 2, "error"},
      {{"template", "save", "--json"}, "template save", 2, "error"},
  };
  // The same checks apply to failures: an error run with status 2 must still print one object,
  // with "exit" equal to its real status and an "error" member.
  for (const auto& c : cases) {
    const CliRun run = cli_.Run(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.command << ": " << run.err;
    const Json::Value doc = Parse(run.out);
    // An ASSERT inside the loop stops at the first case whose output is not an object, so later
    // cases do not report misleading failures on null values.
    ASSERT_TRUE(doc.isObject()) << c.command;
    EXPECT_EQ(doc["schema"].asInt(), 1) << c.command;
    EXPECT_EQ(doc["command"].asString(), c.command);
    EXPECT_EQ(doc["exit"].asInt(), c.status) << c.command;
    EXPECT_TRUE(doc.isMember(c.member)) << c.command << " " << run.out;
  }
}

TEST_F(CliCommandsTest, ExitStatusesAreOneForFailuresAndTwoForBadInputOrUnusableFiles) {
  cli_.Devices({"mac=" + kA});
  const auto config = Write("gateway.xml", kXml);
  // Points at the template store inside the bundle. It is replaced by a folder below to make it
  // unreadable.
  const auto templates = cli_.Directory() / "IniTemplate" / "Config.ini";
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string says;
  } cases[] = {
      {{"deliver"}, 2, "--adapter is required"},
      {{"template", "frob"}, 2, "A subcommand is required"},
      {On({"sheet", "--all", "--config", config.string(), "--out",
           (cli_.Scratch() / "no-folder" / "s.xlsx").string()}),
       2, "does not exist"},
      {On({"deliver", "--devices", kB, "--config", config.string()}), 1,
       "device " + kB + " did not answer the scan; nothing was sent"},
      {{"deliver", "--adapter", "eth9", "--all", "--config", config.string()},
       2,
       "no Ethernet adapter named \"eth9\""},
  };
  for (const auto& c : cases) {
    const CliRun run = cli_.Run(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }

  // The same unreadable template file gives 2 for every template command.
  std::filesystem::remove(templates);
  // A folder now stands where the template file is expected, so opening it fails. Each template
  // command, whether reading, deleting or saving, must report that same file path and exit 2.
  std::filesystem::create_directory(templates);
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"template", "list"},
                                                    {"template", "delete", "x"},
                                                    {"template", "save", "x"}}) {
    const CliRun run = cli_.Run(arguments);
    EXPECT_EQ(run.status, 2) << arguments[1] << ": " << run.err;
    EXPECT_NE(run.err.find("Cannot open file: " + templates.string()), std::string::npos)
        << run.err;
  }
}

// --out and --csv name places of the operator's choosing: a link there (to a
// file of another's) is neither written through nor replaced.
TEST_F(CliCommandsTest, ALinkAtOutOrCsvIsNotWrittenThrough) {
  // The symbolic links are made before the runs. Both --out and --csv name a link to the same
  // victim file, so one content check at the end covers both commands.
  cli_.Devices({"mac=" + kA + ",lock=abc"});
  const auto config = Write("gateway.xml", kXml);
  const auto victim = Write("victim", "the victim's own\n");
  std::filesystem::create_symlink(victim, cli_.Scratch() / "sheet.xlsx");
  std::filesystem::create_symlink(victim, cli_.Scratch() / "results.csv");
  const CliRun sheet = cli_.Run(On({"sheet", "--all", "--config", config.string(), "--out",
                                    (cli_.Scratch() / "sheet.xlsx").string()}));
  EXPECT_EQ(sheet.status, 2) << sheet.err;
  EXPECT_NE(sheet.err.find("sheet.xlsx is a symbolic link"), std::string::npos) << sheet.err;
  // --off is given so that the antitheft run needs no AC name. The only thing that can stop it is
  // the link at the CSV path.
  const CliRun csv = cli_.Run(On({"antitheft", "--all", "--lock-code", "abc", "--off", "--csv",
                                  (cli_.Scratch() / "results.csv").string(), "--watch", "20"}));
  EXPECT_EQ(csv.status, 2) << csv.err;
  EXPECT_NE(csv.err.find("results.csv is a symbolic link"), std::string::npos) << csv.err;
  // Both runs were refused, and the link target still holds exactly what was written to it.
  EXPECT_EQ(ReadBytes(victim), "the victim's own\n");
  // The sheet of the refused --out is not left in the operator's folder either.
  EXPECT_TRUE(std::filesystem::is_empty(cli_.Directory() / "ModifyExcel"));
}

TEST_F(CliCommandsTest, AFailingSheetRowSaysWhatToCorrectAndNothingAboutOpeningIt) {
  cli_.Devices({"mac=" + kA, "mac=" + kB});
  const auto config = Write("gateway.xml", kXml);
  const auto sheet = cli_.Scratch() / "filled.xlsx";
  // Row A is valid and row B has vid1 5000. The run is expected to stop on B's row before anything
  // goes to A, so the whole sheet is checked before sending.
  testing::WriteInlineSheet(
      sheet, {{"mac(*This column cannot be modified*)",
               "WanName1(*This column cannot be modified*)", "vid1", "pppUser1", "pppPassword1",
               "loid", "loidPassword", "ploamPassword", "loginPassword"},
              {kA, "INTERNET", "200", "alice", "pass-a", "", "", "", "admin-a"},
              {kB, "INTERNET", "5000", "bob", "pass-b", "", "", "", "admin-b"}});
  const CliRun run =
      cli_.Run(On({"deliver", "--all", "--config", config.string(), "--sheet", sheet.string()}));
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("The MAC:" + kB + " vid1 value:5000 is invalid."), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("correct the sheet and run again: " + sheet.string()), std::string::npos)
      << run.err;
  // Only the message about the value should appear; the generic message about opening the sheet
  // must not.
  EXPECT_EQ(run.err.find("Unable to open excel file!"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(cli_.Received() / Hex(kA) / "PARA_DATA"));
}

TEST_F(CliCommandsTest, WhenNoJobCouldStartTheResultsComeAtOnce) {
  cli_.Devices({"mac=" + kA});
  const auto config = Write("gateway.xml", kXml);
  // No per-device file can be written: no device gets a job.
  std::filesystem::remove_all(cli_.Directory() / "ModifyXml");
  // A plain file now takes the ModifyXml folder's name, so writing a device's copy into it fails
  // for every device.
  std::ofstream(cli_.Directory() / "ModifyXml") << "a file where the folder belongs";
  // A day of watching, unless nothing is waited for.
  auto run = std::async(std::launch::async, [&] {
    return cli_.Run(On({"deliver", "--all", "--config", config.string(), "--watch", "86400"}));
  });
  ASSERT_EQ(run.wait_for(60s), std::future_status::ready) << "the run waited for nothing";
  const CliRun result = run.get();
  // Exit 1 with every device counted as not decided: the copy failure is reported per device, not
  // as bad input.
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("Failed to copy the configuration file!"), std::string::npos)
      << result.err;
  EXPECT_NE(result.out.find("0 succeeded, 0 failed, 1 not decided"), std::string::npos)
      << result.out;
}

TEST_F(CliCommandsTest, AfterAWatchRunsOutTheCodesAndTheVerdictsAgree) {
  // One device acknowledges and reports nothing, one never reports its result.
  cli_.Devices({"mac=" + kA + ",ack=never,report=never", "mac=" + kB + ",report=never"});
  const auto config = Write("gateway.xml", kXml);
  const CliRun run =
      cli_.Run(On({"deliver", "--all", "--config", config.string(), "--json", "--watch", "1"}));
  EXPECT_EQ(run.status, 1) << run.err;
  const Json::Value doc = Parse(run.out);
  ASSERT_EQ(doc["devices"].size(), 2u);
  // mac is a reference bound to the namespace-scope constants kA and kB, which outlive the array.
  const struct {
    const std::string& mac;
    int code;
    const char* name;
    const char* verdict;
  } expected[] = {
      // The job of the silent device was stopped: its transfer failed.
      {kA, 5, "TRANSMIT_FAIL", "failed"},
      // Sent whole, never answered: still busy.
      {kB, 4, "TRANSMIT_FINISH", "busy"},
  };
  for (const auto& e : expected) {
    // Finds the device by MAC with a linear scan. A null pointer afterwards means the device is
    // missing from the output, and the ASSERT stops before dereferencing it.
    const Json::Value* device = nullptr;
    for (const auto& d : doc["devices"]) {
      if (d["mac"].asString() == e.mac)
        device = &d;
    }
    ASSERT_NE(device, nullptr) << e.mac;
    const Json::Value& d = *device;
    EXPECT_EQ(d["configuration"]["code"].asInt(), e.code) << d.toStyledString();
    EXPECT_EQ(d["configuration"]["name"].asString(), e.name) << d.toStyledString();
    // Only the configuration was sent, so the logo and antitheft codes stay at 0 whatever happened
    // to the transfer.
    EXPECT_EQ(d["logo"]["code"].asInt(), 0) << d.toStyledString();
    EXPECT_EQ(d["antitheft"]["code"].asInt(), 0) << d.toStyledString();
    EXPECT_EQ(d["verdict"].asString(), e.verdict) << d.toStyledString();
  }
  // A's TRANSMIT_FAIL counts as failed and B's TRANSMIT_FINISH as undecided. Neither is counted as
  // a success.
  EXPECT_EQ(doc["failed"].asInt(), 1);
  EXPECT_EQ(doc["undecided"].asInt(), 1);
}

// A 1286-byte frame is 1272 bytes after its Ethernet header: a delivery over
// an adapter that carries less is refused before anything is sent; a scan
// sends only short frames and goes ahead.
TEST_F(CliCommandsTest, AnMtuThatWouldCutTheFramesRefusesADeliveryOnly) {
  cli_.Devices({"mac=" + kA});
  const auto config = Write("gateway.xml", kXml);
  const struct {
    int mtu;
    bool scan;
    int status;
  } cases[] = {
      {1271, false, 2},
      {1271, true, 0},
      {1272, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mtu) + (c.scan ? " scan" : " deliver"));
    // Sets the MTU the fixture reports for eth0, replacing the previous case's setting.
    cli_.Adapters().mtus = {{"eth0", c.mtu}};
    const CliRun run =
        c.scan ? cli_.Run(On({"scan"}))
               : cli_.Run(On({"deliver", "--all", "--config", config.string(), "--watch", "20"}));
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 2) {
      EXPECT_NE(run.err.find("the MTU of eth0 is 1271; the devices' 1286-byte frames need at "
                             "least 1272"),
                std::string::npos)
          << run.err;
    }
    // Only the delivery that went ahead sent the file.
    EXPECT_EQ(std::filesystem::exists(cli_.Received() / Hex(kA) / "PARA_DATA"), c.mtu == 1272);
  }
}

// After a stall the next tick comes a whole period after the late one ran,
// not at once: the devices always get a period between two counts.
TEST_F(CliCommandsTest, AScanTickThatRunsLateDelaysTheNextByAWholePeriod) {
  cli_.Devices({"mac=" + kA, "mac=" + kB});
  const auto period = std::chrono::milliseconds(250);
  // Makes the second scan tick run five periods, 1250 ms, after it was due.
  cli_.StallScanTick(2, 5 * period);
  const auto before = CliInProcess::Clock::now();
  const CliRun run = cli_.Run({"scan", "--adapter", "eth0", "--tick-ms", "250"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Two devices seen over four ticks; the stall does not add or lose a tick.
  EXPECT_NE(run.err.find("scan over after 4 ticks: 2 devices"), std::string::npos) << run.err;
  const auto& ticks = cli_.ScanTicks();
  ASSERT_EQ(ticks.size(), 4u);
  // The first tick is due no sooner than one period after the run starts.
  EXPECT_GE(ticks[0].due - before, period);
  // The times are compared with EXPECT_EQ, not a lower bound, so tick 2 must run exactly 1250 ms
  // after it was due.
  EXPECT_EQ(ticks[1].ran - ticks[1].due, 5 * period);
  // Each tick is due one period after the previous one actually ran. For example, tick 3 is due at
  // tick 2's run time plus 250 ms, not at tick 2's due time plus 250 ms, which would already be in
  // the past.
  for (std::size_t k = 1; k < ticks.size(); ++k)
    EXPECT_EQ(ticks[k].due - ticks[k - 1].ran, period) << "tick " << k + 1;
}

// A template saved with protection off keeps no DNS servers; on the command
// line, where no field can show the placeholder again, that means none.
TEST_F(CliCommandsTest, OnSwitchesProtectionOnOverATemplateSavedWithItOff) {
  cli_.Devices({"mac=" + kA + ",lock=abc"});
  // Saves template "site" with protection off and no DNS servers. The runs below load it by name.
  ASSERT_EQ(cli_.Run({"template", "save", "site", "--off"}).status, 0);
  const CliRun off = cli_.Run(On({"antitheft", "--all", "--lock-code", "abc", "--template", "site",
                                  "--ac-name", "ac one", "--watch", "20"}));
  ASSERT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(ReadBytes(cli_.Received() / Hex(kA) / "JSON_CMD_DATA"),
            R"({"Lockcode":"abc","Enable":"0","ACName":"","DNS1":"0.0.0.0","DNS2":"0.0.0.0"})");
  const CliRun on = cli_.Run(On({"antitheft", "--all", "--lock-code", "abc", "--template", "site",
                                 "--on", "--ac-name", "ac one", "--watch", "20"}));
  ASSERT_EQ(on.status, 0) << on.err;
  EXPECT_EQ(
      ReadBytes(cli_.Received() / Hex(kA) / "JSON_CMD_DATA"),
      R"({"Lockcode":"abc","Enable":"1","ACName":"ac one","DNS1":"0.0.0.0","DNS2":"0.0.0.0"})");
}

TEST_F(CliCommandsTest, EntriesThatWouldBreakTheCommandOrTheTemplateFileAreRefused) {
  cli_.Devices({"mac=" + kA});
  // Saves a first template so the store exists. Each refused entry below must leave its bytes
  // unchanged.
  ASSERT_EQ(cli_.Run({"template", "save", "kept"}).status, 0);
  const auto file = cli_.Directory() / "IniTemplate" / "Config.ini";
  const std::string before = ReadBytes(file);
  // Covers a name with a line break, a name in brackets, an AC name that carries a CRLF followed
  // by "SwitchOn=0", a DNS value with a trailing newline, and a tab or newline in antitheft
  // arguments. Each value could add a line to the .ini store or to the command sent.
  const std::vector<std::string> cases[] = {
      {"template", "save", "two\nlines"},
      {"template", "save", "[x]"},
      {"template", "save", "ok", "--ac-name", "ac\r\nSwitchOn=0"},
      {"template", "save", "ok", "--dns1", "8.8.8.8\n"},
      On({"antitheft", "--all", "--lock-code", "ab\tc"}),
      On({"antitheft", "--all", "--lock-code", "abc", "--ac-name", "a\nb"}),
  };
  for (const auto& arguments : cases) {
    const CliRun run = cli_.Run(arguments);
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(arguments) << run.err;
    // Exactly one newline on standard error: the refusal is a single line, and a line break inside
    // the bad value must not add another.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_EQ(ReadBytes(file), before);
  // No antitheft command reached the device, so both refused antitheft runs stopped before
  // sending.
  EXPECT_FALSE(std::filesystem::exists(cli_.Received() / Hex(kA) / "JSON_CMD_DATA"));
}

TEST_F(CliCommandsTest, ACaptureHoldsTheRunWithTheLockCodeMaskedUnlessAsked) {
  cli_.Devices({"mac=" + kA + ",lock=abc"});
  const auto file = cli_.Scratch() / "run.pcap";
  // Kept without --json so that the same arguments serve both the JSON run and the later
  // --capture-lock-code run.
  const std::vector<std::string> antitheft = {"antitheft", "--all",      "--lock-code", "abc",
                                              "--ac-name", "ac",         "--watch",     "20",
                                              "--capture", file.string()};
  std::vector<std::string> json = antitheft;
  json.push_back("--json");
  const CliRun run = cli_.Run(On(json));
  ASSERT_EQ(run.status, 0) << run.err;
  const Json::Value doc = Parse(run.out);
  EXPECT_EQ(doc["capture"]["file"].asString(), file.string());
  // The request, the answer, the command, its acknowledgement and the result.
  EXPECT_GE(doc["capture"]["frames"].asUInt64(), 5u);
  // The reported byte count must equal the file's real size after the run.
  EXPECT_EQ(doc["capture"]["bytes"].asUInt64(), std::filesystem::file_size(file));
  EXPECT_FALSE(doc["capture"]["cut"].asBool());
  EXPECT_EQ(doc["capture"]["lost"].asUInt64(), 0u);
  std::string bytes = ReadBytes(file);
  // In the default capture, the command's lock code is replaced by three asterisks, and the quoted
  // code "abc" appears nowhere in the file.
  EXPECT_NE(bytes.find(R"({"Lockcode":"***","Enable":"1","ACName":"ac")"), std::string::npos);
  EXPECT_EQ(bytes.find("\"abc\""), std::string::npos);

  std::vector<std::string> shown = antitheft;
  shown.push_back("--capture-lock-code");
  // The second run writes to the same capture path. Its bytes replace the first run's, and this
  // time the lock code is kept as given.
  const CliRun again = cli_.Run(On(shown));
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("capture " + file.string() + ": "), std::string::npos) << again.err;
  bytes = ReadBytes(file);
  EXPECT_NE(bytes.find(R"({"Lockcode":"abc","Enable":"1")"), std::string::npos);

  // A place where the capture cannot go is found before anything is sent.
  std::filesystem::remove_all(cli_.Received());
  const CliRun bad = cli_.Run(On({"deliver", "--all", "--config", Write("g.xml", kXml).string(),
                                  "--capture", (cli_.Scratch() / "nowhere" / "r.pcap").string()}));
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--capture"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("does not exist"), std::string::npos) << bad.err;
  EXPECT_FALSE(std::filesystem::exists(cli_.Received() / Hex(kA) / "PARA_DATA"));
}

// The lock code stays off the command line, where every local user can read
// it (ps): from a file's first line, or from standard input.
TEST_F(CliCommandsTest, TheLockCodeComesFromAFileOrStandardInput) {
  cli_.Devices({"mac=" + kA + ",lock=s3cret"});
  // The file's first line ends in CRLF and is followed by a second line. Only "s3cret" may be
  // used, without its CR and without the rest of the file.
  const auto file = Write("lock-code", "s3cret\r\nignored second line\n");
  // The file source has empty standard input. The "-" source reads the code from standard input,
  // given as "s3cret\n".
  const std::pair<std::string, std::string> sources[] = {{file.string(), ""}, {"-", "s3cret\n"}};
  for (const auto& [where, input] : sources) {
    // Clears the received files so each source's check reads only its own run's command.
    std::filesystem::remove_all(cli_.Received());
    cli_.Input(input);
    const CliRun run =
        cli_.Run(On({"antitheft", "--all", "--lock-code-file", where, "--off", "--watch", "20"}));
    EXPECT_EQ(run.status, 0) << where << ": " << run.err;
    EXPECT_EQ(ReadBytes(cli_.Received() / Hex(kA) / "JSON_CMD_DATA"),
              R"({"Lockcode":"s3cret","Enable":"0","ACName":"","DNS1":"0.0.0.0","DNS2":"0.0.0.0"})")
        << where;
  }
  // The help says who can see a code given on the command line.
  const CliRun help = cli_.Run({"antitheft", "--help"});
  EXPECT_NE(help.out.find("every local user can read"), std::string::npos) << help.out;
}

TEST_F(CliCommandsTest, ALockCodeFileThatIsNoPlainFileIsRefusedWithoutWaiting) {
  cli_.Devices({"mac=" + kA});
  const auto real = Write("real-code", "abc\n");
  std::filesystem::create_symlink(real, cli_.Scratch() / "link-code");
  // mkfifo must succeed. A FIFO with no writer would block an open or a read, which is the waiting
  // this test guards against.
  ASSERT_EQ(::mkfifo((cli_.Scratch() / "fifo-code").c_str(), 0600), 0);
  Write("empty-code", "\n");
  const std::pair<std::string, const char*> cases[] = {
      {(cli_.Scratch() / "link-code").string(), "is a symbolic link"},
      {(cli_.Scratch() / "fifo-code").string(), "is a FIFO"},
      {(cli_.Scratch() / "absent-code").string(), "does not exist"},
      {(cli_.Scratch() / "empty-code").string(), "no lock code on the first line"},
      {"-", "nothing to read on standard input"},
  };
  // Empty standard input, so "-" finds nothing to read rather than waiting for input.
  cli_.Input("");
  for (const auto& [where, says] : cases) {
    // Takes its own copy of the path, so the thread does not refer to the loop's binding.
    auto run = std::async(std::launch::async, [&, where = where] {
      return cli_.Run(On({"antitheft", "--all", "--lock-code-file", where}));
    });
    // Twenty seconds bounds each case. A run that blocked on the FIFO or on standard input fails
    // here instead of hanging the suite.
    ASSERT_EQ(run.wait_for(20s), std::future_status::ready) << where << " blocked the run";
    const CliRun result = run.get();
    EXPECT_EQ(result.status, 2) << where;
    EXPECT_NE(result.err.find("--lock-code-file: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(says), std::string::npos) << result.err;
  }
  EXPECT_FALSE(std::filesystem::exists(cli_.Received() / Hex(kA) / "JSON_CMD_DATA"));
}

TEST(CliHelp, EveryCommandsHelpCoversEveryFlagAndHelpCommandGivesTheSame) {
  // The expected flags for each command. "template" also lists its subcommand words, which its
  // help must name too.
  const std::map<std::string, std::vector<std::string>> flags = {
      {"adapters", {"--json", "--verbose"}},
      {"scan",
       {"--adapter", "--json", "--quiet", "--tick-ms", "--verbose", "--capture", "--capture-limit",
        "--capture-lock-code"}},
      {"deliver",
       {"--adapter", "--all", "--devices", "--logo", "--config", "--sheet", "--watch", "--csv",
        "--json", "--quiet", "--tick-ms", "--verbose", "--capture", "--capture-limit",
        "--capture-lock-code"}},
      {"sheet",
       {"--adapter", "--all", "--devices", "--config", "--out", "--json", "--quiet", "--tick-ms",
        "--verbose", "--capture", "--capture-limit", "--capture-lock-code"}},
      {"antitheft",
       {"--adapter",  "--all",     "--devices", "--lock-code-file", "--lock-code",
        "--on",       "--off",     "--ac-name", "--dns1",           "--dns2",
        "--template", "--watch",   "--csv",     "--json",           "--quiet",
        "--tick-ms",  "--verbose", "--capture", "--capture-limit",  "--capture-lock-code"}},
      {"template",
       {"list", "save", "delete", "--on", "--off", "--ac-name", "--dns1", "--dns2", "--json",
        "--verbose"}},
  };
  CliInProcess cli;
  for (const auto& [command, names] : flags) {
    const CliRun help = cli.Run({command, "--help"});
    ASSERT_EQ(help.status, 0) << command;
    // Each command's help must name the program and the command together.
    EXPECT_NE(help.out.find("brevant-cli " + command), std::string::npos) << help.out;
    for (const std::string& flag : names) {
      // The flag must be followed by a space or a newline. Without this, "--capture" would be
      // found inside "--capture-limit" even if "--capture" itself were missing.
      EXPECT_TRUE(help.out.find(flag + " ") != std::string::npos ||
                  help.out.find(flag + "\n") != std::string::npos)
          << command << " " << flag;
    }
    const CliRun viaHelp = cli.Run({"help", command});
    EXPECT_EQ(viaHelp.status, 0);
    // "help <command>" must print exactly the same text as "<command> --help".
    EXPECT_EQ(viaHelp.out, help.out) << command;
  }
  const CliRun general = cli.Run({"help"});
  EXPECT_EQ(general.out, cli.Run({"--help"}).out);
  for (const std::string& command : cli::CommandNames())
    EXPECT_NE(general.out.find("  " + command + " "), std::string::npos) << command;
  EXPECT_NE(general.out.find("Exit status"), std::string::npos);
  EXPECT_NE(general.out.find("\"schema\": 1"), std::string::npos);
  // Asking for help on an unknown command counts as bad input, status 2.
  EXPECT_EQ(cli.Run({"help", "frob"}).status, 2);
}

// Every option the programs' help lists is in their manual page (where a
// hyphen is written \-).
std::vector<std::string> OptionsIn(const std::string& help) {
  std::vector<std::string> options;
  // Takes an option only when it stands at the start of the text or after whitespace, a comma, "["
  // or "(". For example, "[--watch SECONDS]" yields "--watch", while the "--b" in "a--b" is
  // skipped. Without a multiline flag, ^ matches only at the start of the whole text; options at
  // the start of later lines are preceded by "\n", which \s matches.
  const std::regex option(R"((^|[\s,\[(])(--[a-z0-9][a-z0-9-]*))");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it)
    options.push_back((*it)[2].str());
  return options;
}

// Escapes every hyphen the way the manual source writes it, so "--dns1" becomes "\-\-dns1" before
// it is looked up in the page.
std::string ManualForm(std::string text) {
  std::string escaped;
  for (const char c : text)
    escaped += c == '-' ? std::string("\\-") : std::string(1, c);
  return escaped;
}

TEST(ManualPages, NameEveryCommandAndOptionTheHelpLists) {
  // Reads the page from the source tree, not from an installed copy. An empty result means the
  // file was not found.
  const std::string cliPage = ReadBytes(testing::SourceDir() / "packaging/man/brevant-cli.1");
  ASSERT_FALSE(cliPage.empty());
  std::vector<std::string> helps = {cli::UsageText()};
  for (const std::string& command : cli::CommandNames()) {
    helps.push_back(cli::UsageText(command));
    EXPECT_NE(cliPage.find(".B " + command), std::string::npos) << command;
  }
  // The template subcommands have usage texts of their own, and their options must be in the page
  // as well.
  for (const char* form : {"template list", "template save", "template delete"})
    helps.push_back(cli::UsageText(form));
  std::size_t seen = 0;
  for (const std::string& help : helps) {
    for (const std::string& option : OptionsIn(help)) {
      ++seen;
      EXPECT_NE(cliPage.find(ManualForm(option)), std::string::npos) << option;
    }
  }
  // Guards the check itself: a regular expression that matched almost nothing would otherwise let
  // every page pass.
  EXPECT_GT(seen, 20u);

  const std::string devsimPage = ReadBytes(testing::SourceDir() / "packaging/man/brevant-devsim.1");
  std::string devsimHelp;
  const std::string command = (testing::BundleDir() / "brevant-devsim").string() + " --help";
  // Runs the bundled simulator's --help and reads its output until fread returns 0. If popen
  // fails, the help stays empty and the count check below fails.
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      devsimHelp.append(buffer, n);
    ::pclose(pipe);
  }
  const auto devsimOptions = OptionsIn(devsimHelp);
  EXPECT_GT(devsimOptions.size(), 20u) << devsimHelp;
  for (const std::string& option : devsimOptions)
    EXPECT_NE(devsimPage.find(ManualForm(option)), std::string::npos) << option;
}

}  // namespace
}  // namespace brevant

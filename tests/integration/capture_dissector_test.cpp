// A capture of a real run on the test bed (discovery, a configuration in
// three chunks, its result, the anti-theft command and two malformed frames)
// read back by the packet analyser's command-line form with the protocol's
// dissector: every field as the protocol defines it.

#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "link/frame_capture.h"
#include "link/link_core.h"
#include "link/pcap_capture.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "testbed_fixture.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;
using testing::TestBed;
using Clock = std::chrono::steady_clock;

// Both tests skip unless this exact path is executable, and Dissect runs tshark by this path.
constexpr const char* kTshark = "/usr/bin/tshark";
// This is the one device devsim simulates under --count 1. Status finds its row by this address's
// text, and the expected key5 "key5-026200000001" ends in its six bytes in hex.
const MacAddress kDevice = {0x02, 0x62, 0x00, 0x00, 0x00, 0x01};
// Malformed frames come from an address no job listens to.
const MacAddress kStranger = {0x02, 0x62, 0x00, 0x00, 0x00, 0x99};
// Given to devsim and written into the anti-theft command. The dissector shows it as "****" unless
// its show_lock_code preference is on.
const std::string kLockCode = "2580";

// The fields asked for, in this order, one line per frame.
const std::vector<std::string> kFields = {
    "frame.len",          "brevant.message",        "brevant.category",   "brevant.sequence",
    "brevant.opcode",     "brevant.transfer_count", "brevant.chunk_flag", "brevant.data_length",
    "brevant.ssid2",      "brevant.key5",           "brevant.lock_code",  "brevant.text",
    "_ws.expert.message",
};

using Row = std::map<std::string, std::string>;

// tshark over the file with the dissector from the source tree.
std::vector<Row> Dissect(const std::filesystem::path& file,
                         const std::vector<std::string>& options = {}) {
  // -n turns off name resolution, -X loads the dissector script, and -T fields with a tab
  // separator prints one line per frame; occurrence=a keeps every occurrence of a field. Caller
  // options go before the -e list, so an -o preference applies to the same run.
  std::vector<std::string> argv = {
      kTshark, "-n",
      "-X",    "lua_script:" + testing::SourcePath("packaging/wireshark/brevant.lua"),
      "-r",    file.string(),
      "-T",    "fields",
      "-E",    "separator=/t",
      "-E",    "occurrence=a"};
  argv.insert(argv.end(), options.begin(), options.end());
  for (const std::string& field : kFields) {
    argv.push_back("-e");
    argv.push_back(field);
  }
  std::string output;
  // A non-zero status fails the test, but the output, printed with the failure, is still parsed
  // for rows.
  const int status = testing::RunCommand(argv, 60s, &output);
  EXPECT_EQ(status, 0) << output;
  std::vector<Row> rows;
  std::istringstream lines(output);
  // Only lines with exactly twelve tabs, one between each pair of the thirteen fields, are taken
  // as frames.
  for (std::string line; std::getline(lines, line);) {
    // tshark's word on running as root, and other notes, are no frames.
    if (std::count(line.begin(), line.end(), '\t') != static_cast<long>(kFields.size()) - 1)
      continue;
    Row row;
    std::istringstream cells(line);
    // Each field is read up to the next tab, and the last one to the line's end. Every key of
    // kFields is therefore present in the row, empty where the frame had no such field.
    for (const std::string& field : kFields)
      std::getline(cells, row[field], '\t');
    rows.push_back(row);
  }
  return rows;
}

// Builds a failure text: the message looked for, then every row's message in capture order, each
// followed by "; ".
std::string Listing(const std::vector<Row>& rows, const std::string& message) {
  std::string seen;
  for (const Row& row : rows)
    seen += row.at("brevant.message") + "; ";
  return message + " among " + seen;
}

class CaptureDissectorTest : public testing::TestBedTest {
 protected:
  // The base set-up runs first and may skip or fail, and then nothing more is started. The station
  // is built only after StartDevsim raised no fatal failure, with its database and files in dir_.
  void SetUp() override {
    TestBedTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    if (::access(kTshark, X_OK) != 0)
      GTEST_SKIP() << "tshark is not installed (scripts/setup installs it)";
    StartDevsim({"--count", "1", "--lock-code", kLockCode, "--out", (dir_ / "received").string()});
    if (HasFatalFailure())
      return;
    station_ = std::make_unique<LocalStation>(dir_ / "data.db", dir_.path(),
                                              std::make_shared<SysfsAdapterSource>(),
                                              std::make_shared<PcapCaptureFactory>());
  }
  // The station goes before the base fixture's teardown, the reverse of SetUp's order.
  void TearDown() override {
    station_.reset();
    TestBedTest::TearDown();
  }

  // Frames of the given bytes from the devices' end, as a broken device sends them.
  void SendFromDevices(const std::vector<std::string>& frames) {
    // inDevices holds the devices' namespace for the rest of this call and returns to the previous
    // one when destroyed. The device end of the veth pair lives only in that namespace, so the
    // handle must be opened inside it.
    std::string error;
    const auto inDevices = bed_.EnterDeviceNamespace(&error);
    ASSERT_TRUE(inDevices) << error;
    char message[PCAP_ERRBUF_SIZE] = {};
    // Snapshot length 2048, not promiscuous, 1 ms timeout. The handle only sends, each frame
    // exactly as given, whether 60 bytes or 1286.
    pcap_t* handle = pcap_open_live(bed_.DeviceInterface().c_str(), 2048, 0, 1, message);
    ASSERT_NE(handle, nullptr) << message;
    for (const std::string& frame : frames) {
      EXPECT_EQ(pcap_sendpacket(handle, reinterpret_cast<const u_char*>(frame.data()),
                                static_cast<int>(frame.size())),
                0)
          << pcap_geterr(handle);
    }
    pcap_close(handle);
  }

  // Lists every device sorted by MAC. For kDevice it returns the parameter status when category is
  // PARA_DATA and the anti-theft status for any other category, or -1 when the store has no row
  // for it.
  std::int32_t Status(int category) {
    std::vector<ap_info_stu> rows;
    int count = 0, ok = 0, failed = 0;
    station_->Store().QueryDevices(true, SORT_BY_MAC, "", rows, count, ok, failed);
    for (const auto& row : rows) {
      if (row.mac == DeviceMacText(kDevice))
        return category == PARA_DATA ? row.paraStatus : row.antiTheftStatus;
    }
    return -1;
  }
  // Polls every 10 ms for up to 20 s. The check after the loop means a code reached right at the
  // deadline still counts.
  bool Await(int category, std::int32_t code) {
    const auto deadline = Clock::now() + 20s;
    while (Status(category) != code && Clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    return Status(category) == code;
  }

  testing::TempDir dir_;
  std::unique_ptr<LocalStation> station_;
};

// Capture starts before the adapter is chosen, so the discovery exchange is in the file.
TEST_F(CaptureDissectorTest, EveryFrameOfARunIsDissectedFieldByField) {
  LocalLink& link = station_->Link();
  const auto capture = dir_ / "run.pcap";
  std::string error;
  const int fd = CreateCaptureFile(capture, &error);
  ASSERT_GE(fd, 0) << error;
  ASSERT_TRUE(link.StartCapture(fd, CaptureSettings{capture.string()}, &error)) << error;

  AdapterRecord adapter;
  adapter.kind = 1;
  adapter.name = bed_.ToolInterface();
  adapter.mac = TestBed::kToolMac;
  ASSERT_TRUE(link.SelectAdapter(adapter, &error)) << error;
  ASSERT_TRUE(link.Listen()) << link.LastOpenError();
  // Waits up to 10 s for the device's answer to be recorded before any job is sent to it.
  link.SendDiscover();
  const auto found = Clock::now() + 10s;
  while (station_->Manager().DeviceCount() == 0 && Clock::now() < found)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(station_->Manager().DeviceCount(), 1u);

  // 3000 bytes: chunks of 1024, 1024 and 952.
  const std::string config = "<Config>" + std::string(2982, 'x') + "</Config>\n";
  const auto file = dir_.Write("gateway.xml", config);
  // Marked OPERATING first, so Await sees OPERATE_SUCCESS only once this job's result has replaced
  // it.
  station_->Store().SetParaStatus(DeviceMacText(kDevice), OPERATING);
  DeliveryJob job;
  job.destination = kDevice;
  job.kind = KIND_CONFIG;
  job.configPath = file.string();
  job.delivery = station_->Store().DeliveryGeneration(DeviceMacText(kDevice));
  ASSERT_TRUE(link.StartJob(std::move(job), &error)) << error;
  ASSERT_TRUE(Await(PARA_DATA, OPERATE_SUCCESS));

  // A frame of 60 bytes, and a whole one whose data length runs past its field.
  LinkFrame past = MakeAcknowledgement(TestBed::kToolMac, kStranger, PARA_DATA, 7);
  // 2000 is past the 1024-byte data field. The whole frame cut to its first 60 bytes is sent
  // first, so broken[0] below is the short one.
  past.setDataLength(2000);
  const std::string whole(reinterpret_cast<const char*>(past.data()), kFrameSize);
  SendFromDevices({whole.substr(0, 60), whole});

  const std::string command = R"({"Lockcode":")" + kLockCode +
                              R"(","Enable":"1","ACName":"ac","DNS1":"0.0.0.0","DNS2":"0.0.0.0"})";
  station_->Store().SetAntiTheftStatus(DeviceMacText(kDevice), OPERATING);
  DeliveryJob lock;
  lock.destination = kDevice;
  lock.kind = KIND_COMMAND;
  lock.commandText = command;
  lock.delivery = station_->Store().DeliveryGeneration(DeviceMacText(kDevice));
  ASSERT_TRUE(link.StartJob(std::move(lock), &error)) << error;
  // The receive thread handled the malformed frames before this result.
  ASSERT_TRUE(Await(JSON_CMD_DATA, OPERATE_SUCCESS));
  ASSERT_TRUE(link.WaitForJobs(Clock::now() + 10s));
  // lost must be zero for the file to hold every frame the checks below look for.
  const auto totals = link.StopCapture();
  ASSERT_TRUE(totals);
  EXPECT_EQ(totals->lost, 0u);

  const std::vector<Row> rows = Dissect(capture);
  // Returns the nth matching row, counting from 0 in capture order; nth goes down only on rows
  // whose message matches. A missing row adds a failure listing every message seen and yields
  // nullptr.
  auto find = [&](const std::string& message, int nth = 0) -> const Row* {
    for (const Row& row : rows) {
      if (row.at("brevant.message") == message && nth-- == 0)
        return &row;
    }
    ADD_FAILURE() << Listing(rows, message);
    return nullptr;
  };
  // (message, category, sequence, opcode, transfer count, chunk flag, data length)
  const std::vector<std::array<std::string, 7>> expected = {
      {"Discovery request", "0", "0", "1", "0", "0", "0"},
      {"Discovery response", "0", "0", "4", "0", "0", "0"},
      {"Configuration chunk", "1", "1", "2", "1", "1", "1024"},
      {"Configuration chunk", "1", "2", "2", "1", "0", "1024"},
      {"Configuration chunk", "1", "3", "2", "1", "2", "952"},
      {"Acknowledgement", "1", "3", "4", "0", "0", "0"},
      {"Configuration applied", "1", "0", "6", "0", "0", "0"},
      {"Anti-theft command", "3", "1", "11", "1", "2", std::to_string(command.size())},
      {"Command applied", "3", "0", "10", "0", "0", "0"},
  };
  std::map<std::string, int> nth;
  for (const auto& e : expected) {
    const std::string& message = e[0];
    // Repeated messages take successive indices: the three chunks get 0, 1 and 2 in capture order.
    int index = nth[message]++;
    // The acknowledgements of the first two chunks come before the third's.
    if (message == "Acknowledgement")
      index = 2;
    const Row* row = find(message, index);
    if (row == nullptr)
      continue;
    const std::array<std::string, 7> got = {message,
                                            row->at("brevant.category"),
                                            row->at("brevant.sequence"),
                                            row->at("brevant.opcode"),
                                            row->at("brevant.transfer_count"),
                                            row->at("brevant.chunk_flag"),
                                            row->at("brevant.data_length")};
    EXPECT_EQ(got, e) << message;
    // Every well-formed message, request or answer, is 1286 bytes and carries no expert message.
    EXPECT_EQ(row->at("frame.len"), "1286") << message;
    EXPECT_EQ(row->at("_ws.expert.message"), "") << message;
  }
  if (const Row* answer = find("Discovery response")) {
    EXPECT_EQ(answer->at("brevant.ssid2"), "Brevant-1-2G");
    EXPECT_EQ(answer->at("brevant.key5"), "key5-026200000001");
  }
  if (const Row* first = find("Configuration chunk")) {
    EXPECT_EQ(first->at("brevant.text").substr(0, 12), "<Config>xxxx");
  }
  if (const Row* lockFrame = find("Anti-theft command")) {
    // The code is masked by default both in its own field and inside the command text, and the
    // rest of the text is unchanged.
    EXPECT_EQ(lockFrame->at("brevant.lock_code"), "****");
    EXPECT_EQ(
        lockFrame->at("brevant.text"),
        R"({"Lockcode":"****","Enable":"1","ACName":"ac","DNS1":"0.0.0.0","DNS2":"0.0.0.0"})");
  }
  // The broken frames, each with what is wrong with it.
  std::vector<const Row*> broken;
  // Rows with any expert message, in capture order.
  for (const Row& row : rows) {
    if (!row.at("_ws.expert.message").empty())
      broken.push_back(&row);
  }
  ASSERT_EQ(broken.size(), 2u) << Listing(rows, "two malformed frames");
  EXPECT_EQ(broken[0]->at("frame.len"), "60");
  EXPECT_NE(broken[0]->at("_ws.expert.message").find("Frame of 60 bytes; every message has 1286"),
            std::string::npos);
  EXPECT_EQ(broken[1]->at("brevant.data_length"), "2000");
  EXPECT_EQ(broken[1]->at("_ws.expert.message"),
            "Data length 2000 is past the 1024-byte data field");
}

// The lock code in a capture that kept it shows only when the analyser's
// preference says so.
TEST(CaptureDissector, TheLockCodeShowsOnlyWhenAskedFor) {
  // Needs no test bed: one command frame is written straight to a capture file, which is then
  // dissected twice, without and with the preference.
  if (::access(kTshark, X_OK) != 0)
    GTEST_SKIP() << "tshark is not installed (scripts/setup installs it)";
  testing::TempDir dir;
  const auto file = dir / "kept.pcap";
  std::string error;
  auto capture = FrameCapture::Open(CreateCaptureFile(file, &error),
                                    CaptureSettings{file.string(), kMinCaptureLimit, true}, &error);
  ASSERT_TRUE(capture) << error;
  capture->Sent(
      *MakeCommandFrame(MakeTransferTemplate(kDevice, TestBed::kToolMac, JSON_CMD_DATA, OP_CMD, 1),
                        R"({"Lockcode":"2580","Enable":"0"})"),
      FrameCapture::Now());
  capture->Close();
  const auto hidden = Dissect(file);
  // -o sets the dissector's show_lock_code preference for this run only.
  const auto shown = Dissect(file, {"-o", "brevant.show_lock_code:TRUE"});
  ASSERT_EQ(hidden.size(), 1u);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(hidden[0].at("brevant.lock_code"), "****");
  EXPECT_EQ(hidden[0].at("brevant.text"), R"({"Lockcode":"****","Enable":"0"})");
  EXPECT_EQ(shown[0].at("brevant.lock_code"), "2580");
  EXPECT_EQ(shown[0].at("brevant.text"), R"({"Lockcode":"2580","Enable":"0"})");
}

}  // namespace
}  // namespace brevant

// The messages between the window and the link engine, and the engine's
// answers to what it must not take.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "engine/channel.h"
#include "engine/link_engine.h"
#include "engine/messages.h"
#include "link/fake_adapters.h"
#include "link/memory_segment.h"
#include "support/temp_dir.h"

namespace brevant::engine {
namespace {

using brevant::testing::TempDir;

const MacAddress kDevice = {0x02, 0x62, 0x00, 0x00, 0x00, 0x01};
const MacAddress kAdapterMac = {0x02, 0x62, 0x62, 0x00, 0x00, 0xFE};

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> bytes;
  for (int v : values)
    bytes.push_back(static_cast<std::uint8_t>(v));
  return bytes;
}

// Each message is encoded, decoded and encoded again. Comparing only type and number, then
// re-encoding, checks every body field without a per-kind equality.
TEST(EngineMessages, EveryKindComesBackAsItWent) {
  StartJobRequest job;
  job.job = 7;
  job.destination = kDevice;
  job.kind = KIND_LOGO_AND_CONFIG;
  // A value that uses all eight bytes, so a field cut to fewer bytes would not come back the same.
  job.generation = 0x0102030405060708ull;
  job.configPath = "/var/lib/x/ModifyXml/026200000001.xml";
  job.logoPath = "/home/a/logo.png";
  Reply reply;
  reply.ok = true;
  reply.text = "needs CAP_NET_RAW";
  reply.version = kProtocolVersion;
  reply.capable = true;
  reply.adapterMac = kAdapterMac;
  reply.mtu = 1500;
  reply.up = true;
  DiscoveredDevice device{
      "02:62:00:00:00:01", "2025-03-05 14:07:09", "Home", "Home-5G", "key-2", "key-5"};
  // The list holds every request, a reply with and without fields, and every event. Requests carry
  // a non-zero number, the reply may carry 0, and events are made without one.
  const std::vector<Message> messages = {
      MakeRequest(MessageType::Hello, 1, HelloRequest{}),
      MakeRequest(MessageType::SelectAdapter, 2, SelectAdapterRequest{"eth1"}),
      MakeRequest(MessageType::Listen, 3),
      MakeRequest(MessageType::ClearDevices, 4),
      MakeRequest(MessageType::SendDiscover, 5),
      MakeRequest(MessageType::StartJob, 6, job),
      MakeRequest(MessageType::StopJobs, 0xFFFFFFFF),
      MakeReply(6, reply),
      MakeReply(0, Reply{}),
      MakeEvent(MessageType::DeviceFound, DeviceFoundEvent{device}),
      MakeEvent(MessageType::AwaitResult, AwaitResultEvent{PARA_DATA, kDevice, 9}),
      MakeEvent(MessageType::TransferStatus,
                TransferStatusEvent{LOG_DATA, kDevice, TRANSMIT_FINISH, 9}),
      MakeEvent(MessageType::DeviceResult,
                DeviceResultEvent{JSON_CMD_DATA, kDevice, LOCKCODE_MISMATCH}),
      MakeEvent(MessageType::JobEnded, JobEndedEvent{7}),
      MakeRequest(MessageType::SetCapture, 8,
                  SetCaptureRequest{"/home/a/run.pcap", kMinCaptureLimit, true}),
      MakeEvent(MessageType::Diagnostic,
                DiagnosticEvent{true, "[2025-03-05 14:07:09:0001][ERROR][ThreadID: 7][f:1]x\r\n"}),
  };
  for (const Message& message : messages) {
    // Failures inside the loop then name the message type that broke.
    SCOPED_TRACE(static_cast<int>(message.type));
    const auto bytes = Encode(message);
    std::string error;
    const auto back = Decode(bytes, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->type, message.type);
    EXPECT_EQ(back->id, message.id);
    // Encoding what came back gives the same bytes: nothing was lost or changed.
    EXPECT_EQ(Encode(*back), bytes);
  }
}

// Each case must make Decode fail and fill in the error text. No partly read message may come
// back.
TEST(EngineMessages, APacketThatBreaksTheLayoutIsRefusedWhole) {
  const auto good =
      Encode(MakeRequest(MessageType::SelectAdapter, 2, SelectAdapterRequest{"eth1"}));
  // One byte past a valid message and one byte short of it must both be refused, so the length
  // must match exactly.
  auto withTail = good;
  withTail.push_back(0);
  auto cut = good;
  cut.pop_back();
  StartJobRequest job;
  job.destination = kDevice;
  job.kind = KIND_COMMAND;
  job.commandText = "lock";
  // Encodes a StartJob with number 3, so each variant below differs from the valid command job in
  // one field only.
  auto jobBytes = [&](const StartJobRequest& j) {
    return Encode(MakeRequest(MessageType::StartJob, 3, j));
  };
  StartJobRequest badKind = job;
  badKind.kind = 5;
  StartJobRequest longCommand = job;
  longCommand.commandText = std::string(512, 'x');
  StartJobRequest nulCommand = job;
  nulCommand.commandText = std::string("lo\0ck", 5);
  StartJobRequest noCommand = job;
  noCommand.commandText.clear();
  StartJobRequest fileWithCommand = job;
  // Still carries the command text "lock", so a file job that also has a command is refused.
  fileWithCommand.kind = KIND_CONFIG;
  StartJobRequest broadcast = job;
  broadcast.destination = kBroadcastMac;
  StartJobRequest longPath = job;
  longPath.kind = KIND_CONFIG;
  longPath.commandText.clear();
  // A config job with no command and a 260-character path, so only the path length is wrong.
  longPath.configPath = std::string(260, 'p');
  // Index 5 is taken as the reply's ok byte, after the type and four bytes of number that the
  // unknown-type case also shows. Setting it to 2 leaves the length valid but the flag invalid.
  auto badFlag = Encode(MakeReply(4, Reply{}));
  badFlag[5] = 2;  // ok is neither 0 nor 1
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"only a type", Bytes({2})},
      {"unknown type", Bytes({99, 0, 0, 0, 1})},
      {"bytes after the message", withTail},
      {"cut inside a text", cut},
      {"request without a number", Encode(MakeRequest(MessageType::Listen, 0))},
      {"event with a number", Encode(Message{MessageType::JobEnded, 5, JobEndedEvent{1}})},
      {"empty adapter name",
       Encode(MakeRequest(MessageType::SelectAdapter, 2, SelectAdapterRequest{""}))},
      {"adapter name too long", Encode(MakeRequest(MessageType::SelectAdapter, 2,
                                                   SelectAdapterRequest{std::string(260, 'e')}))},
      {"kind out of range", jobBytes(badKind)},
      {"command too long", jobBytes(longCommand)},
      {"command with a NUL", jobBytes(nulCommand)},
      {"command job without a command", jobBytes(noCommand)},
      {"file job with a command", jobBytes(fileWithCommand)},
      {"group destination", jobBytes(broadcast)},
      {"path too long", jobBytes(longPath)},
      {"category out of range",
       Encode(MakeEvent(MessageType::AwaitResult, AwaitResultEvent{4, kDevice, 1}))},
      {"status code out of range",
       Encode(MakeEvent(MessageType::DeviceResult, DeviceResultEvent{1, kDevice, 8}))},
      {"flag neither 0 nor 1", badFlag},
      {"longer than any message", std::vector<std::uint8_t>(kMaxMessageBytes + 1, 1)},
      {"capture limit too small",
       Encode(MakeRequest(MessageType::SetCapture, 2,
                          SetCaptureRequest{"run.pcap", kMinCaptureLimit - 1, false}))},
      {"capture limit too large",
       Encode(MakeRequest(MessageType::SetCapture, 2,
                          SetCaptureRequest{"run.pcap", kMaxCaptureLimit + 1, false}))},
      {"capture name too long",
       Encode(MakeRequest(MessageType::SetCapture, 2, SetCaptureRequest{std::string(260, 'c')}))},
      {"diagnostic line too long",
       Encode(MakeEvent(MessageType::Diagnostic,
                        DiagnosticEvent{false, std::string(kMaxDiagnosticText + 1, 'd')}))},
      {"diagnostic line with a NUL",
       Encode(MakeEvent(MessageType::Diagnostic, DiagnosticEvent{false, std::string("a\0b", 3)}))},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Decode(c.bytes, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

// The engine on a thread, and a client that writes raw packets to it.
class EngineProtocolTest : public ::testing::Test {
 protected:
  // The engine owns fds[0] and the client owns fds[1]. The fake source lists only eth0, with
  // kAdapterMac and an MTU of 1500, so any other adapter name is refused.
  void SetUp() override {
    int fds[2];
    ASSERT_TRUE(Channel::MakePair(fds));
    auto adapters = std::make_shared<brevant::testing::FakeAdapterSource>();
    adapters->entries = {brevant::testing::Adapter("eth0", kAdapterMac)};
    adapters->captureDevices = {"eth0"};
    adapters->mtus = {{"eth0", 1500}};
    LinkEngine::Parts parts;
    parts.adapters = adapters;
    parts.captures = segment_->Station("eth0");
    parts.logFolder = dir_.path();
    engine_ = std::make_unique<LinkEngine>(fds[0], parts);
    // Serve runs until the client's end closes. Its return value is stored for the test that
    // checks it after join.
    serving_ = std::thread([this] { status_ = engine_->Serve(); });
    client_ = std::make_unique<Channel>(fds[1]);
  }
  // The client end must close first so Serve returns. Joining first would wait forever.
  void TearDown() override {
    client_.reset();
    serving_.join();
    engine_.reset();
  }

  // Sends any descriptors in files together with the request, then waits for the reply to this
  // number.
  Reply Ask(MessageType type, std::uint32_t id, MessageBody body = {},
            std::vector<int> files = {}) {
    EXPECT_TRUE(client_->Send(MakeRequest(type, id, std::move(body)), files));
    return Answer(id);
  }
  // Events that arrive first are skipped until a Reply comes. A broken channel records a failure
  // and returns a default Reply, whose ok is false.
  Reply Answer(std::uint32_t id) {
    for (;;) {
      Message message;
      std::vector<UniqueFd> files;
      std::string error;
      const auto status = client_->Receive(message, files, &error);
      if (status != Channel::Status::Message) {
        ADD_FAILURE() << "no answer: " << error;
        return {};
      }
      if (message.type == MessageType::Reply) {
        EXPECT_EQ(message.id, id);
        return std::get<Reply>(message.body);
      }
    }
  }
  // Writes bytes straight to the socket without Channel's encoding, so malformed or oversized
  // packets reach the engine. The whole packet must go in one call.
  void SendRaw(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(::send(client_->Fd(), bytes.data(), bytes.size(), 0),
              static_cast<ssize_t>(bytes.size()));
  }
  // Uses numbers 1 to 3. The tests that call it start their own numbers at 20.
  void GreetAndListen() {
    ASSERT_TRUE(Ask(MessageType::Hello, 1, HelloRequest{}).ok);
    ASSERT_TRUE(Ask(MessageType::SelectAdapter, 2, SelectAdapterRequest{"eth0"}).ok);
    ASSERT_TRUE(Ask(MessageType::Listen, 3).ok);
  }
  StartJobRequest ConfigJob() {
    StartJobRequest job;
    job.job = 1;
    job.destination = kDevice;
    job.kind = KIND_CONFIG;
    job.configPath = "gateway.xml";
    return job;
  }

  TempDir dir_;
  std::shared_ptr<MemorySegment> segment_ = MemorySegment::Create();
  std::unique_ptr<LinkEngine> engine_;
  std::thread serving_;
  int status_ = -1;
  std::unique_ptr<Channel> client_;
};

TEST_F(EngineProtocolTest, WhatItCannotTakeGetsAnErrorReplyAndItServesOn) {
  // Before the greeting, nothing is done.
  Reply reply = Ask(MessageType::Listen, 5);
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.text.find("greeting"), std::string::npos) << reply.text;

  // A version one above kProtocolVersion is refused. The later plain Hello still succeeds, so the
  // engine serves on.
  reply = Ask(MessageType::Hello, 6, HelloRequest{kProtocolVersion + 1});
  EXPECT_FALSE(reply.ok);

  // An unknown type cannot be matched to a request, so the error reply carries number 0.
  SendRaw(Bytes({99, 0, 0, 0, 7}));
  reply = Answer(0);
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.text.find("malformed"), std::string::npos) << reply.text;

  // A packet over kMaxMessageBytes also gets a not-ok reply numbered 0 instead of ending the
  // engine.
  SendRaw(std::vector<std::uint8_t>(kMaxMessageBytes + 100, 6));
  EXPECT_FALSE(Answer(0).ok);

  ASSERT_TRUE(Ask(MessageType::Hello, 8, HelloRequest{}).ok);
  // Only what the engine lists itself.
  reply = Ask(MessageType::SelectAdapter, 9, SelectAdapterRequest{"eth9"});
  EXPECT_FALSE(reply.ok);
  // A message only the engine sends.
  EXPECT_FALSE(Ask(MessageType::Reply, 10, Reply{}).ok);
  // Jobs before the link listens.
  EXPECT_FALSE(Ask(MessageType::StartJob, 11, ConfigJob()).ok);
  EXPECT_FALSE(Ask(MessageType::SendDiscover, 12).ok);

  // Once the adapter is chosen, Listen reports the link up with the MAC and MTU from the fake
  // source.
  ASSERT_TRUE(Ask(MessageType::SelectAdapter, 13, SelectAdapterRequest{"eth0"}).ok);
  reply = Ask(MessageType::Listen, 14);
  EXPECT_TRUE(reply.ok);
  EXPECT_TRUE(reply.up);
  EXPECT_EQ(reply.adapterMac, kAdapterMac);
  EXPECT_EQ(reply.mtu, 1500);
}

TEST_F(EngineProtocolTest, AJobTakesExactlyItsFilesAndOnlyPlainOnes) {
  GreetAndListen();
  const auto file = dir_.Write("gateway.xml", "<Config/>");
  const int plain = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const int folder = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const auto fifoPath = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifoPath.c_str(), 0600), 0);
  // Opened non-blocking because a blocking read-only open of a FIFO waits for a writer, which this
  // test never opens.
  const int fifo = ::open(fifoPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int writeOnly = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(plain, 0);
  ASSERT_GE(folder, 0);
  ASSERT_GE(fifo, 0);
  ASSERT_GE(writeOnly, 0);

  struct Case {
    const char* name;
    std::vector<int> files;
    const char* says;
  };
  // A config job must come with exactly one descriptor, open for reading, on a plain file. Folder,
  // FIFO and write-only descriptors share the "not a plain file" text.
  const std::vector<Case> cases = {
      {"no file", {}, "comes with 1 files, not 0"},
      {"two files", {plain, plain}, "comes with 1 files, not 2"},
      {"a folder", {folder}, "not a plain file"},
      {"a FIFO", {fifo}, "not a plain file"},
      {"not open for reading", {writeOnly}, "not a plain file"},
  };
  // Each request gets a new number, so Answer can check that each reply belongs to its case.
  std::uint32_t id = 20;
  for (const Case& c : cases) {
    const Reply reply = Ask(MessageType::StartJob, id++, ConfigJob(), c.files);
    EXPECT_FALSE(reply.ok) << c.name;
    EXPECT_NE(reply.text.find(c.says), std::string::npos) << c.name << ": " << reply.text;
  }
  // A command job takes none.
  StartJobRequest command = ConfigJob();
  command.kind = KIND_COMMAND;
  command.configPath.clear();
  command.commandText = "{\"lock\":\"1\"}";
  // The same descriptor that a config job needs is refused with a command job.
  EXPECT_FALSE(Ask(MessageType::StartJob, id++, command, {plain}).ok);
  // Files with a message that takes none.
  EXPECT_FALSE(Ask(MessageType::StopJobs, id++, {}, {plain}).ok);
  for (int fd : {plain, folder, fifo, writeOnly})
    ::close(fd);
}

TEST_F(EngineProtocolTest, ACaptureTakesOneEmptyFileOpenForWritingAndWritesTheFrames) {
  GreetAndListen();
  // This file already holds bytes, so it fails the "not empty" rule. run.pcap is made empty and
  // opened twice, read-only and write-only.
  const auto full = dir_.Write("full.pcap", "older");
  const auto capture = dir_.Write("run.pcap", "");
  const int written = ::open(full.c_str(), O_WRONLY | O_CLOEXEC);
  const int readOnly = ::open(capture.c_str(), O_RDONLY | O_CLOEXEC);
  const int good = ::open(capture.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(written, 0);
  ASSERT_GE(readOnly, 0);
  ASSERT_GE(good, 0);
  struct Case {
    const char* name;
    std::vector<int> files;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"no file", {}, "comes with 1 file, not 0"},
      {"two files", {good, good}, "comes with 1 file, not 2"},
      {"a file with bytes", {written}, "not empty"},
      {"not open for writing", {readOnly}, "not open for writing"},
  };
  std::uint32_t id = 20;
  const SetCaptureRequest request{"run.pcap", kMinCaptureLimit, false};
  for (const Case& c : cases) {
    const Reply reply = Ask(MessageType::SetCapture, id++, request, c.files);
    EXPECT_FALSE(reply.ok) << c.name;
    EXPECT_NE(reply.text.find(c.says), std::string::npos) << c.name << ": " << reply.text;
  }
  // Only the single empty, write-only descriptor is accepted. The discovery sent after it is the
  // one frame that should be captured.
  EXPECT_TRUE(Ask(MessageType::SetCapture, id++, request, {good}).ok);
  EXPECT_TRUE(Ask(MessageType::SendDiscover, id++).ok);
  for (int fd : {written, readOnly, good})
    ::close(fd);
  // The capture is closed with the engine.
  client_->Shutdown();
  serving_.join();
  // An empty thread replaces the joined one, so TearDown's join has a joinable thread instead of
  // throwing.
  serving_ = std::thread([] {});
  engine_.reset();
  const std::string bytes = brevant::testing::ReadBytes(capture);
  // A 24-byte pcap file header, one 16-byte record header and one frame: exactly the single
  // discovery request.
  ASSERT_EQ(bytes.size(), 24u + 16u + kFrameSize);
  const LinkFrame request0 = MakeDiscoveryRequest(kAdapterMac);
  EXPECT_EQ(bytes.substr(40),
            std::string(reinterpret_cast<const char*>(request0.data()), kFrameSize));
}

// ForwardDiagnostic works before any greeting. Each line arrives as a Diagnostic event, and any
// other type fails the test.
TEST_F(EngineProtocolTest, DiagnosticLinesGoToTheWindowCutToTheirBound) {
  engine_->ForwardDiagnostic(true, "[t][ERROR][ThreadID: 1][f:2]short\r\n");
  engine_->ForwardDiagnostic(false, std::string(3000, 'l') + "\r\n");
  std::vector<DiagnosticEvent> lines;
  while (lines.size() < 2) {
    Message message;
    std::vector<UniqueFd> files;
    std::string error;
    ASSERT_EQ(client_->Receive(message, files, &error), Channel::Status::Message) << error;
    ASSERT_EQ(message.type, MessageType::Diagnostic);
    lines.push_back(std::get<DiagnosticEvent>(message.body));
  }
  EXPECT_TRUE(lines[0].error);
  EXPECT_EQ(lines[0].text, "[t][ERROR][ThreadID: 1][f:2]short\r\n");
  EXPECT_FALSE(lines[1].error);
  // A line of 3000 letters plus "\r\n" is cut to kMaxDiagnosticText in all. The letters are cut
  // and the line ending is kept, leaving kMaxDiagnosticText minus 2 letters.
  EXPECT_EQ(lines[1].text, std::string(kMaxDiagnosticText - 2, 'l') + "\r\n");
}

TEST_F(EngineProtocolTest, TheEngineEndsWhenTheWindowClosesItsEnd) {
  GreetAndListen();
  // Closing the window's end after a normal greeting makes Serve end with status 0.
  client_->Shutdown();
  serving_.join();
  EXPECT_EQ(status_, 0);
  // Gives TearDown a joinable thread, since this one was already joined.
  serving_ = std::thread([] {});
}

}  // namespace
}  // namespace brevant::engine

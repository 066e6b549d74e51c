// brevant-devsim as a bench over a veth pair: devices plugged in late,
// unplugged after their result and back after their away, and by lines on its
// standard input, as the tool's adapter sees them.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "link/capture.h"
#include "link/pcap_capture.h"
#include "testbed_fixture.h"

namespace brevant {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using testing::TestBed;

// These match the two --device arguments given to the simulator: kAtOnce answers from the start
// and kLate only after appear=1500.
const MacAddress kAtOnce = {0x02, 0x62, 0x00, 0x00, 0x05, 0x01};
const MacAddress kLate = {0x02, 0x62, 0x00, 0x00, 0x05, 0x02};

class BenchOnVeth : public testing::TestBedTest {
 protected:
  // The capture endpoints are closed before the base class tears down the bed.
  void TearDown() override {
    receive_.reset();
    send_.reset();
    TestBedTest::TearDown();
  }

  // Opens two endpoints on the tool's interface: one that receives with ReceiveCaptureOptions for
  // the tool's MAC, and one only for sending.
  void Open() {
    std::string error;
    receive_ = PcapCaptureFactory().Open(bed_.ToolInterface(),
                                         ReceiveCaptureOptions(TestBed::kToolMac), &error);
    ASSERT_TRUE(receive_) << error;
    send_ = PcapCaptureFactory().Open(bed_.ToolInterface(), SendCaptureOptions(), &error);
    ASSERT_TRUE(send_) << error;
  }

  // Frames for the tool until `wait` has passed without one.
  std::vector<LinkFrame> Collect(milliseconds wait) {
    std::vector<LinkFrame> frames;
    LinkFrame frame;
    // Drains every frame that is ready, then waits. It returns only after a whole wait with
    // nothing readable, so a zero wait just drains.
    for (;;) {
      while (receive_->Read(frame, nullptr) == ReadStatus::Frame)
        frames.push_back(frame);
      if (!receive_->WaitReadable(Clock::now() + wait))
        return frames;
    }
  }

  // The devices answering one discovery request.
  std::set<MacAddress> Answering() {
    // Leftover frames are drained first so that earlier replies are not counted as answers to this
    // request.
    Collect(milliseconds(0));
    EXPECT_TRUE(send_->Send(MakeDiscoveryRequest(TestBed::kToolMac)));
    std::set<MacAddress> from;
    for (const auto& frame : Collect(milliseconds(300))) {
      if (frame.category() == DISCOVERY)
        from.insert(frame.source());
    }
    return from;
  }

  // Asks every 100 ms until the answering devices are these; false after 10 s.
  bool AnsweringBecomes(const std::set<MacAddress>& devices) {
    // Each round also spends the 300 ms quiet window in Answering, so the 10 s deadline covers
    // fewer than 100 rounds.
    const auto deadline = Clock::now() + milliseconds(10000);
    while (Clock::now() < deadline) {
      if (Answering() == devices)
        return true;
      std::this_thread::sleep_for(milliseconds(100));
    }
    return false;
  }

  std::unique_ptr<CaptureEndpoint> receive_;
  std::unique_ptr<CaptureEndpoint> send_;
};

TEST_F(BenchOnVeth, ADeviceAppearsLateAndTheControlUnplugsAndReplugsAnother) {
  StartDevsim({"--control-stdin", "--device", "mac=02:62:00:00:05:01", "--device",
               "mac=02:62:00:00:05:02,appear=1500"});
  Open();
  // Right after the start only kAtOnce answers; kLate must join within the polling deadline.
  EXPECT_EQ(Answering(), std::set<MacAddress>{kAtOnce});
  EXPECT_TRUE(AnsweringBecomes({kAtOnce, kLate}));

  EXPECT_EQ(bed_.DevsimControl("unplug 02:62:00:00:05:01"), "ok 02:62:00:00:05:01 unplugged");
  EXPECT_EQ(Answering(), std::set<MacAddress>{kLate});
  EXPECT_EQ(bed_.DevsimControl("status"), "ok 1 of 2 devices plugged in");
  // DevsimControl returns an optional reply. "replug" is not a command, so the reply starts with
  // an error and the plug state stays as it was.
  const auto refused = bed_.DevsimControl("replug 02:62:00:00:05:01");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->rfind("error: unknown command \"replug\"", 0), 0u) << *refused;
  EXPECT_EQ(Answering(), std::set<MacAddress>{kLate}) << "a refused line changes nothing";
  EXPECT_EQ(bed_.DevsimControl("plug 02:62:00:00:05:01"), "ok 02:62:00:00:05:01 plugged in");
  EXPECT_EQ(Answering(), (std::set<MacAddress>{kAtOnce, kLate}));

  // The simulator's output names each plug change together with its cause.
  const std::string said = bed_.DevsimOutput();
  EXPECT_NE(said.find("02:62:00:00:05:02 plugged in (appear=1500)"), std::string::npos) << said;
  EXPECT_NE(said.find("02:62:00:00:05:01 unplugged (control)"), std::string::npos) << said;
}

TEST_F(BenchOnVeth, ADeviceUnpluggedAfterItsResultComesBackAfterItsAway) {
  // report=fail makes the device answer the chunk with a failure, leave-after=result unplugs it
  // after that result, and away=1500 plugs it back 1500 ms later.
  StartDevsim({"--device", "mac=02:62:00:00:05:01,report=fail,leave-after=result,away=1500"});
  Open();
  const std::uint8_t data[] = {'<', 'x', '/', '>'};
  // A single chunk, numbered 1 and marked last, so the device treats the transfer as complete.
  const LinkFrame chunk =
      MakeDataChunk(MakeTransferTemplate(kAtOnce, TestBed::kToolMac, PARA_DATA, OP_PARA_CHUNK, 1),
                    1, CHUNK_LAST, data);
  const auto sent = Clock::now();
  ASSERT_TRUE(send_->Send(chunk));
  std::vector<std::uint16_t> opcodes;
  for (const auto& frame : Collect(milliseconds(300)))
    opcodes.push_back(frame.opcode());
  // The device acknowledges the chunk and then reports the failure, in that order.
  EXPECT_EQ(opcodes, (std::vector<std::uint16_t>{OP_ACK, OP_PARA_FAIL}));

  EXPECT_TRUE(Answering().empty());
  ASSERT_TRUE(send_->Send(chunk));
  EXPECT_TRUE(Collect(milliseconds(300)).empty()) << "an unplugged device acknowledges nothing";
  EXPECT_TRUE(AnsweringBecomes({kAtOnce}));
  // Measured from the first send, the return must not come before the 1500 ms away has passed.
  EXPECT_GE(Clock::now() - sent, milliseconds(1500)) << "back before its away was over";
}

}  // namespace
}  // namespace brevant

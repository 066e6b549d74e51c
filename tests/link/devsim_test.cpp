// The device simulator's parts that need no wire.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "device_plan.h"
#include "simulator.h"

namespace brevant::devsim {
namespace {

using std::chrono::milliseconds;
using Clock = Simulator::Clock;

// Every request in this file comes from this address, and every answer is addressed back to it.
const MacAddress kAdapter = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// In plan text a backslash before a comma keeps the comma inside the value, two backslashes give
// one, and backslash-x with two hex digits gives that byte. So \x41\x00B yields the three bytes A,
// NUL, B. Keys prefixed again- set the texts of repeated answers.
TEST(DevicePlan, ParsesKeysEscapesAndRepeatedNames) {
  std::string error;
  const auto plan = ParseDevicePlan(
      "mac=02:62:00:00:00:09,ssid2=Home\\, sweet \\\\ home,key2=\\x41\\x00B,delay=300,repeat=2,"
      "again-ssid2=Other,skip=1,opcode=5,answer=no,result-delay=40,hold=yes,fail-first=2",
      &error);
  ASSERT_TRUE(plan) << error;
  EXPECT_EQ(plan->mac, (MacAddress{0x02, 0x62, 0, 0, 0, 0x09}));
  EXPECT_EQ(plan->texts.ssid2, "Home, sweet \\ home");
  EXPECT_EQ(plan->texts.key2, std::string("A\0B", 3));
  EXPECT_EQ(plan->delay, milliseconds(300));
  EXPECT_EQ(plan->repeat, 2);
  EXPECT_EQ(plan->AgainTexts().ssid2, "Other");
  // AgainTexts changes only what an again- key names, so ssid2 differs while key2 keeps the A,
  // NUL, B bytes.
  EXPECT_EQ(plan->AgainTexts().key2, plan->texts.key2) << "fields not given again repeat";
  EXPECT_EQ(plan->skipRequests, 1u);
  EXPECT_EQ(plan->answerOpcode, 5);
  EXPECT_FALSE(plan->answers);
  EXPECT_EQ(plan->faults.resultDelay, milliseconds(40));
  EXPECT_TRUE(plan->faults.holdResult);
  EXPECT_EQ(plan->faults.failFirst, 2u);
}

// Each plan must fail with an error that contains the phrase. The cases cover a missing mac,
// malformed values, unknown keys and escapes, a pair without '=', and presence times out of order.
TEST(DevicePlan, RefusesWhatItCannotMean) {
  const std::pair<const char*, const char*> cases[] = {
      {"ssid2=x", "a device needs mac="},
      {"mac=02:62:00:00:00", "bad value for mac"},
      {"mac=02:62:00:00:00:01,colour=red", "unknown key \"colour\""},
      {"mac=02:62:00:00:00:01,delay=-1", "bad value for delay"},
      {"mac=02:62:00:00:00:01,repeat=0", "bad value for repeat"},
      {"mac=02:62:00:00:00:01,ssid2", "is not key=value"},
      {"mac=02:62:00:00:00:01,ssid2=a\\q", "unknown escape"},
      {"mac=02:62:00:00:00:01,fill=some", "bad value for fill"},
      {"mac=02:62:00:00:00:01,hold=maybe", "bad value for hold"},
      {"mac=02:62:00:00:00:01,fail-first=-1", "bad value for fail-first"},
      {"mac=02:62:00:00:00:01,appear=soon", "bad value for appear"},
      {"mac=02:62:00:00:00:01,leave-after=lunch", "bad value for leave-after"},
      {"mac=02:62:00:00:00:01,appear=500,leave=500", "leave= must come after appear="},
      {"mac=02:62:00:00:00:01,return=900", "return= needs leave="},
      {"mac=02:62:00:00:00:01,leave=900,return=800", "return= must come after leave="},
      {"mac=02:62:00:00:00:01,leave=9,return=90,away=5", "give one"},
      {"mac=02:62:00:00:00:01,away=5000", "away= needs leave= or leave-after="},
  };
  for (const auto& [text, why] : cases) {
    std::string error;
    EXPECT_FALSE(ParseDevicePlan(text, &error)) << text;
    EXPECT_NE(error.find(why), std::string::npos) << text << ": " << error;
  }
  std::vector<DevicePlan> devices;
  std::string error;
  EXPECT_FALSE(
      ParseDeviceFile("# two devices\nmac=02:00:00:00:00:01\n\n  nonsense\n", devices, &error));
  EXPECT_EQ(error.rfind("line 4: ", 0), 0u) << error;
}

TEST(DevicePlan, BenchKeysSayWhenTheDeviceIsPluggedIn) {
  // delay= is no presence key, and appear=0 means present from the start, so both render empty.
  const std::pair<const char*, const char*> cases[] = {
      {"delay=5", ""},
      {"appear=0", ""},
      {"appear=never,leave=3000,return=5000", "appear=never leave=3000 return=5000"},
      {"appear=200,leave-after=failure,away=4000", "appear=200 leave-after=failure away=4000"},
      {"leave-after=success", "leave-after=success"},
  };
  for (const auto& [keys, text] : cases) {
    std::string error;
    const auto plan = ParseDevicePlan(std::string("mac=02:62:00:00:00:01,") + keys, &error);
    ASSERT_TRUE(plan) << keys << ": " << error;
    EXPECT_EQ(PresenceText(plan->presence), text) << keys;
    // Plain holds exactly when the rendered text is empty.
    EXPECT_EQ(plan->presence.Plain(), *text == '\0') << keys;
  }
}

TEST(DevicePlan, PopulationsCountMacsUpAndFillTheirFields) {
  Population population;
  population.count = 3;
  population.macBase = {0x02, 0x62, 0x00, 0x00, 0x00, 0xFF};
  population.delay = milliseconds(10);
  population.spread = milliseconds(100);
  population.fill = Fill::Nul;
  const auto devices = MakePopulation(population);
  ASSERT_EQ(devices.size(), 3u);
  // The base ends in FF, so adding one carries: the last three bytes 00:00:FF become 00:01:00.
  EXPECT_EQ(devices[1].mac, (MacAddress{0x02, 0x62, 0x00, 0x00, 0x01, 0x00}));
  // The third device's ssid2 carries its 1-based number, padded with 21 '#' to 33 characters.
  EXPECT_EQ(devices[2].texts.ssid2, "Brevant-3-2G" + std::string(21, '#'));
  EXPECT_EQ(devices[2].texts.key5.size(), 65u);
  // key5 starts with the hex of that device's MAC, base plus 2, and is 65 bytes long.
  EXPECT_EQ(devices[2].texts.key5.substr(0, 17), "key5-026200000101");
  EXPECT_EQ(devices[0].delay, milliseconds(10));
  // The first device gets the delay of 10 ms, and the last gets 10 plus the full 100 ms spread.
  EXPECT_EQ(devices[2].delay, milliseconds(110));
  EXPECT_TRUE(devices[2].presence.Plain());

  // appear steps by appearEvery per device: device 2 appears at 100 + 2 × 50 = 200 ms. leave-after
  // and away are copied unchanged.
  population.appear = milliseconds(100);
  population.appearEvery = milliseconds(50);
  population.leaveAfter = LeaveAfter::Result;
  population.away = milliseconds(4000);
  const auto bench = MakePopulation(population);
  EXPECT_EQ(PresenceText(bench[0].presence), "appear=100 leave-after=result away=4000");
  EXPECT_EQ(PresenceText(bench[2].presence), "appear=200 leave-after=result away=4000");
  population.appear.reset();
  EXPECT_EQ(PresenceText(MakePopulation(population)[2].presence),
            "appear=never leave-after=result away=4000");
  // The all-FF address plus one wraps around to the all-zero address.
  EXPECT_EQ(MacPlus({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1), MacAddress{});
}

class SimulatorTest : public ::testing::Test {
 protected:
  // The send callback records each frame in sent_ and reports success, so tests read what went
  // out, in order.
  std::unique_ptr<Simulator> Make(std::vector<DevicePlan> devices) {
    return std::make_unique<Simulator>(std::move(devices), [this](const LinkFrame& frame) {
      sent_.push_back(frame);
      return true;
    });
  }
  static DevicePlan Device(std::uint8_t last) {
    DevicePlan plan;
    plan.mac = {0x02, 0x62, 0, 0, 0, last};
    plan.texts = {"s2-" + std::to_string(last), "s5", "k2", "k5"};
    return plan;
  }
  std::vector<LinkFrame> sent_;
};

// With no delays, all three answers go out inside OnFrame, in plan order. SendDue then returns an
// empty result because nothing is pending.
TEST_F(SimulatorTest, EveryDeviceAnswersABroadcastToItsSender) {
  auto sim = Make({Device(1), Device(2), Device(3)});
  const auto now = Clock::now();
  sim->OnFrame(MakeDiscoveryRequest(kAdapter), kFrameSize, now);
  ASSERT_EQ(sent_.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sent_[i],
              MakeDiscoveryResponse(kAdapter, Device(static_cast<std::uint8_t>(i + 1)).mac,
                                    Device(static_cast<std::uint8_t>(i + 1)).texts));
  }
  EXPECT_EQ(sim->Stats().discoveryRequests, 1u);
  EXPECT_EQ(sim->Stats().answersSent, 3u);
  EXPECT_FALSE(sim->SendDue(now));
}

// Timeline after a request at 0: twice answers at 0 and again at 20 ms, late answers at 500 ms,
// skipper ignores this first request and silent never answers. SendDue sends what is due and
// returns the time of the next send.
TEST_F(SimulatorTest, DelaysRepeatsSkipsAndSilenceShapeTheAnswers) {
  DevicePlan late = Device(1);
  late.delay = milliseconds(500);
  DevicePlan twice = Device(2);
  twice.repeat = 2;
  twice.repeatGap = milliseconds(20);
  DevicePlan skipper = Device(3);
  skipper.skipRequests = 1;
  DevicePlan silent = Device(4);
  silent.answers = false;
  auto sim = Make({late, twice, skipper, silent});

  const auto start = Clock::now();
  sim->OnFrame(MakeDiscoveryRequest(kAdapter), kFrameSize, start);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(ReadDiscoveryTexts(sent_[0]).ssid2, "s2-2");
  EXPECT_EQ(sim->SendDue(start), start + milliseconds(20));
  EXPECT_EQ(sim->SendDue(start + milliseconds(20)), start + milliseconds(500));
  ASSERT_EQ(sent_.size(), 2u);
  // The repeat carries the again texts, here ssid2 with -again appended.
  EXPECT_EQ(ReadDiscoveryTexts(sent_[1]).ssid2, "s2-2-again");
  EXPECT_FALSE(sim->SendDue(start + milliseconds(500)));
  ASSERT_EQ(sent_.size(), 3u);
  EXPECT_EQ(sent_[2].source(), late.mac);

  sent_.clear();
  // At 600 ms skipper has used its one skip. Everything due by 5 s goes out in time order: twice
  // and skipper at 600, twice's repeat at 620, late at 1100.
  sim->OnFrame(MakeDiscoveryRequest(kAdapter), kFrameSize, start + milliseconds(600));
  sim->SendDue(start + std::chrono::seconds(5));
  std::vector<MacAddress> from;
  for (const auto& frame : sent_)
    from.push_back(frame.source());
  EXPECT_EQ(from, (std::vector<MacAddress>{twice.mac, skipper.mac, twice.mac, late.mac}));
}

// The last chunk is acknowledged at once. The result waits among the held until ReleaseHeld frees
// it, and even then it is not sent before resultDelay after the chunk.
TEST_F(SimulatorTest, AHeldResultWaitsForTheReleaseAndStillKeepsItsDelay) {
  DevicePlan holder = Device(1);
  holder.faults.holdResult = true;
  holder.faults.resultDelay = milliseconds(300);
  auto sim = Make({holder});
  const auto chunk = [&](std::uint8_t byte) {
    const std::uint8_t data[] = {byte};
    return MakeDataChunk(MakeTransferTemplate(holder.mac, kAdapter, PARA_DATA, OP_PARA_CHUNK, 1), 1,
                         CHUNK_LAST, data);
  };
  const auto start = Clock::now();
  sim->OnFrame(chunk('x'), kFrameSize, start);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].opcode(), OP_ACK);
  EXPECT_EQ(sim->Held(), 1u);
  EXPECT_FALSE(sim->SendDue(start + std::chrono::hours(1))) << "time alone releases nothing";

  // Released before its delay is over: it goes out when the delay is.
  EXPECT_EQ(sim->ReleaseHeld(start + milliseconds(100)), 1u);
  EXPECT_EQ(sim->Held(), 0u);
  // Released at 100 ms, the result becomes due at the later of the release and 0 + 300 ms.
  EXPECT_EQ(sim->SendDue(start + milliseconds(100)), start + milliseconds(300));
  EXPECT_FALSE(sim->SendDue(start + milliseconds(300)));
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1].opcode(), OP_PARA_OK);

  // The next result is held again; released after its delay, it goes out at once.
  sim->OnFrame(chunk('y'), kFrameSize, start + std::chrono::seconds(10));
  EXPECT_EQ(sent_.size(), 3u);
  EXPECT_EQ(sim->Held(), 1u);
  EXPECT_EQ(sim->ReleaseHeld(start + std::chrono::seconds(11)), 1u);
  // ReleaseHeld only frees the result, and SendDue is what sends it. Here the delay ended at 10.3
  // s, so the result goes out at 11 s.
  EXPECT_FALSE(sim->SendDue(start + std::chrono::seconds(11)));
  ASSERT_EQ(sent_.size(), 4u);
  EXPECT_EQ(sent_[3].opcode(), OP_PARA_OK);
  // ReleaseHeld returns how many results it freed.
  EXPECT_EQ(sim->ReleaseHeld(start + std::chrono::seconds(12)), 0u);
}

TEST_F(SimulatorTest, AChunkSentAgainIsARepeatOnlyWithinSixSecondsOfTheSimulatorsClock) {
  auto sim = Make({Device(1)});
  const std::uint8_t data[kChunkDataSize] = {};
  const auto chunk = [&](std::uint32_t number, std::uint16_t flag) {
    return MakeDataChunk(MakeTransferTemplate(Device(1).mac, kAdapter, PARA_DATA, OP_PARA_CHUNK, 1),
                         number, flag, data);
  };
  // Starting an hour ahead shows that the window is measured only by the times passed to OnFrame.
  // Chunk 2 again 10 ms later is a repeat and is acknowledged; again at 10 s it is out of order
  // and counts one protocol error.
  const auto start = Clock::now() + std::chrono::hours(1);
  sim->OnFrame(chunk(1, CHUNK_FIRST), kFrameSize, start);
  sim->OnFrame(chunk(2, CHUNK_MIDDLE), kFrameSize, start + milliseconds(10));
  sim->OnFrame(chunk(2, CHUNK_MIDDLE), kFrameSize, start + milliseconds(20));
  EXPECT_EQ(sent_.size(), 3u) << "a repeat is acknowledged again";
  EXPECT_EQ(sim->Stats().protocolErrors, 0u);
  sim->OnFrame(chunk(2, CHUNK_MIDDLE), kFrameSize, start + std::chrono::seconds(10));
  EXPECT_EQ(sent_.size(), 3u) << "ten seconds later it is out of order";
  EXPECT_EQ(sim->Stats().protocolErrors, 1u);
}

// A chunk for a MAC no plan has, and a broadcast whose opcode is not a discovery request, are both
// ignored and counted.
TEST_F(SimulatorTest, FramesForNoSimulatedDeviceAreCountedAndIgnored) {
  auto sim = Make({Device(1)});
  LinkFrame toOther =
      MakeTransferTemplate({0x02, 0x62, 0, 0, 0, 9}, kAdapter, PARA_DATA, OP_PARA_CHUNK, 1);
  LinkFrame wrongOpcode = MakeDiscoveryRequest(kAdapter);
  wrongOpcode.setOpcode(OP_ACK);
  sim->OnFrame(toOther, kFrameSize, Clock::now());
  sim->OnFrame(wrongOpcode, kFrameSize, Clock::now());
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(sim->Stats().ignored, 2u);
}

}  // namespace
}  // namespace brevant::devsim

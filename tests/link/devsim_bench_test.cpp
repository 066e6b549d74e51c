// The simulator as a bench: devices plugged in late, unplugged and plugged
// back, by their plans or by control lines, on the simulator's own clock.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "control.h"
#include "device_plan.h"
#include "simulator.h"

namespace brevant::devsim {
namespace {

using std::chrono::milliseconds;
using Clock = Simulator::Clock;

// The tool adapter's MAC, used as the sender of every request and chunk. kFirst and kSecond match
// the plans' mac=02:62:00:00:00:01 and 02 keys.
const MacAddress kAdapter = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const MacAddress kFirst = {0x02, 0x62, 0, 0, 0, 0x01};
const MacAddress kSecond = {0x02, 0x62, 0, 0, 0, 0x02};
// Every time is an offset from kStart, which Make passes to Start, so a plan's appear=500 happens
// at At(500).
const Clock::time_point kStart = Clock::time_point() + std::chrono::hours(1);

Clock::time_point At(int ms) {
  return kStart + milliseconds(ms);
}

// A plan that does not parse fails the test with the parser's reason, but an empty plan is still
// returned so the test goes on.
DevicePlan Plan(const std::string& text) {
  std::string error;
  auto plan = ParseDevicePlan(text, &error);
  EXPECT_TRUE(plan) << text << ": " << error;
  return plan.value_or(DevicePlan{});
}

// Records one OnPlugChange callback. The defaulted == and PrintTo let EXPECT_EQ compare whole
// lists and show each change as a MAC going in or out at so many ms after kStart.
struct PlugChange {
  MacAddress mac;
  bool plugged;
  Clock::time_point at;
  std::string why;
  bool operator==(const PlugChange&) const = default;
};

void PrintTo(const PlugChange& change, std::ostream* os) {
  *os << DeviceMacText(change.mac) << (change.plugged ? " in" : " out") << " at "
      << std::chrono::duration_cast<milliseconds>(change.at - kStart).count() << " (" << change.why
      << ")";
}

class BenchTest : public ::testing::Test {
 protected:
  // Builds the simulator with a sender that records each frame and reports success, records each
  // plug change, and starts it at kStart. Every helper below needs Make to have run.
  Simulator& Make(std::vector<DevicePlan> plans) {
    sim_ = std::make_unique<Simulator>(std::move(plans), [this](const LinkFrame& frame) {
      sent_.push_back(frame);
      return true;
    });
    sim_->OnPlugChange(
        [this](const MacAddress& mac, bool plugged, Clock::time_point at, const std::string& why) {
          changes_.push_back({mac, plugged, at, why});
        });
    sim_->Start(kStart);
    return *sim_;
  }

  // Whether the device answers a discovery request broadcast at that time.
  bool Answers(const MacAddress& mac, int ms) {
    // sent_ is cleared first so only this request's frames count. SendDue at the same time flushes
    // answers scheduled for that moment, and any discovery frame from that MAC counts as an
    // answer.
    sent_.clear();
    sim_->OnFrame(MakeDiscoveryRequest(kAdapter), kFrameSize, At(ms));
    sim_->SendDue(At(ms));
    for (const auto& frame : sent_) {
      if (frame.source() == mac && frame.category() == DISCOVERY)
        return true;
    }
    return false;
  }

  // Opcodes the device sent back for a chunk of a configuration at that time.
  std::vector<std::uint16_t> SendChunk(const MacAddress& mac, int ms, std::uint32_t number,
                                       std::uint16_t flag, std::uint16_t category = PARA_DATA,
                                       std::uint16_t transfers = 1) {
    // The payload is zeros: 10 bytes for a last chunk, a full chunk otherwise. Only frames sent
    // within OnFrame are returned, so delayed acknowledgements show up only in a later SendDue.
    sent_.clear();
    const std::uint8_t data[kChunkDataSize] = {};
    const auto length = flag == CHUNK_LAST ? 10u : kChunkDataSize;
    const LinkFrame chunk = MakeDataChunk(
        MakeTransferTemplate(mac, kAdapter, category,
                             category == PARA_DATA ? OP_PARA_CHUNK : OP_LOGO_CHUNK, transfers),
        number, flag, std::span<const std::uint8_t>(data, length));
    sim_->OnFrame(chunk, kFrameSize, At(ms));
    return SentOpcodes();
  }

  std::vector<std::uint16_t> SendDue(int ms) {
    sent_.clear();
    sim_->SendDue(At(ms));
    return SentOpcodes();
  }

  std::vector<std::uint16_t> SentOpcodes() const {
    std::vector<std::uint16_t> opcodes;
    for (const auto& frame : sent_)
      opcodes.push_back(frame.opcode());
    return opcodes;
  }

  std::unique_ptr<Simulator> sim_;
  std::vector<LinkFrame> sent_;
  std::vector<PlugChange> changes_;
};

using Opcodes = std::vector<std::uint16_t>;

struct TimelineCase {
  const char* name;
  const char* keys;                           // after mac=
  std::vector<std::pair<int, bool>> answers;  // a request at ms: answered or not
};

class TimelineTest : public BenchTest, public ::testing::WithParamInterface<TimelineCase> {};

// The cases pin the edges. appear and return are inclusive, so a request at 500 is answered and
// one at 499 is not. leave takes effect at its own time, 300, and away=400 after leave=300 brings
// the device back at 700.
TEST_P(TimelineTest, TheDeviceAnswersOnlyWhilePluggedIn) {
  const auto& c = GetParam();
  Make({Plan(std::string("mac=02:62:00:00:00:01") + c.keys)});
  for (const auto& [ms, answered] : c.answers)
    EXPECT_EQ(Answers(kFirst, ms), answered) << "a request at " << ms << " ms";
}

INSTANTIATE_TEST_SUITE_P(
    Plans, TimelineTest,
    ::testing::Values(
        TimelineCase{"AlwaysThereWithoutBenchKeys", "", {{0, true}, {100000, true}}},
        TimelineCase{"PluggedInAtItsAppearTime",
                     ",appear=500",
                     {{0, false}, {499, false}, {500, true}, {10000, true}}},
        TimelineCase{"NeverWithoutTheControl", ",appear=never", {{0, false}, {100000, false}}},
        TimelineCase{
            "GoneFromItsLeaveTime", ",leave=300", {{299, true}, {300, false}, {9000, false}}},
        TimelineCase{"BackAtItsReturnTime",
                     ",appear=100,leave=300,return=700",
                     {{0, false}, {100, true}, {300, false}, {699, false}, {700, true}}},
        TimelineCase{"BackAfterItsAway",
                     ",leave=300,away=400",
                     {{299, true}, {300, false}, {699, false}, {700, true}}}),
    [](const auto& test) { return std::string(test.param.name); });

// SendDue returns the next time it must be called: the appear at 500, then the leave at 800, then
// nothing. Plugging and unplugging happen inside SendDue without any frame, and each change
// records its plan key as the reason.
TEST_F(BenchTest, SendDueWakesForTheNextPlugAndPlugsOnItsOwn) {
  Make({Plan("mac=02:62:00:00:00:01,appear=500,leave=800")});
  EXPECT_EQ(sim_->SendDue(At(0)), At(500));
  EXPECT_FALSE(sim_->Plugged(kFirst));
  EXPECT_EQ(sim_->SendDue(At(600)), At(800));
  EXPECT_TRUE(sim_->Plugged(kFirst));
  EXPECT_FALSE(sim_->SendDue(At(900)));
  EXPECT_EQ(changes_, (std::vector<PlugChange>{{kFirst, true, At(500), "appear=500"},
                                               {kFirst, false, At(800), "leave=800"}}));
}

// Device i appears at 50 + 50·i ms, so ms/50 devices are plugged by time ms: 20 at 1000, and the
// 200th at exactly 10000. A discovery request then gets all 200 answers from OnFrame itself,
// without SendDue.
TEST_F(BenchTest, PatternDevicesAppearOneByOne) {
  Population population;
  population.count = 200;
  population.appear = milliseconds(50);
  population.appearEvery = milliseconds(50);
  Make(MakePopulation(population));
  EXPECT_EQ(sim_->PluggedCount(), 0u);
  for (int ms = 0; ms <= 10000; ms += 1000) {
    sim_->SendDue(At(ms));
    EXPECT_EQ(sim_->PluggedCount(), static_cast<std::size_t>(ms / 50)) << ms << " ms";
  }
  sent_.clear();
  sim_->OnFrame(MakeDiscoveryRequest(kAdapter), kFrameSize, At(10000));
  EXPECT_EQ(sent_.size(), 200u);
}

// The stats add up the losses: one cancelled acknowledgement, one chunk that reached the unplugged
// device at 1100, and no completed transfer. With hold=yes the second device acknowledges its last
// chunk at once but keeps the result. Unplugging drops that result, so a later release sends
// nothing.
TEST_F(BenchTest, AnUnpluggedDeviceAcknowledgesNothingAndWhatItHadNotSentIsLost) {
  Make({Plan("mac=02:62:00:00:00:01,ack-delay=100,leave=150"),
        Plan("mac=02:62:00:00:00:02,hold=yes")});
  // The first chunk's acknowledgement is due at 100, the second's at 160: after the leave.
  EXPECT_EQ(SendChunk(kFirst, 0, 1, CHUNK_FIRST), Opcodes{});
  EXPECT_EQ(SendChunk(kFirst, 60, 2, CHUNK_MIDDLE), Opcodes{});
  // Called late, SendDue still sends what was due before the leave, and only that.
  EXPECT_EQ(SendDue(1000), Opcodes{OP_ACK});
  EXPECT_EQ(SendChunk(kFirst, 1100, 3, CHUNK_LAST), Opcodes{});
  EXPECT_EQ(SendDue(5000), Opcodes{});
  EXPECT_EQ(sim_->Stats().cancelled, 1u);
  EXPECT_EQ(sim_->Stats().toUnplugged, 1u);
  EXPECT_EQ(sim_->Stats().transfers, 0u);

  // A held result is lost with its device too.
  EXPECT_EQ(SendChunk(kSecond, 0, 1, CHUNK_LAST), Opcodes{OP_ACK});
  EXPECT_EQ(sim_->Held(), 1u);
  EXPECT_EQ(sim_->Control("unplug 02:62:00:00:00:02", At(10)), "ok 02:62:00:00:00:02 unplugged");
  EXPECT_EQ(sim_->Held(), 0u);
  EXPECT_EQ(sim_->ReleaseHeld(At(20)), 0u);
  EXPECT_EQ(SendDue(20), Opcodes{});
}

// skip=1 ignores the first discovery request after each plug. The replug also forgets the half
// transfer, so chunk 1 flagged first is accepted again without a protocol error. Only the finished
// second transfer is counted.
TEST_F(BenchTest, APluggedBackDeviceStartsAfresh) {
  Make({Plan("mac=02:62:00:00:00:01,skip=1,leave=100,return=200")});
  EXPECT_FALSE(Answers(kFirst, 0)) << "skip=1";
  EXPECT_TRUE(Answers(kFirst, 10));
  EXPECT_EQ(SendChunk(kFirst, 20, 1, CHUNK_FIRST), Opcodes{OP_ACK});
  // Half a transfer in it, the device leaves; back, a new transfer is no error.
  EXPECT_FALSE(Answers(kFirst, 200)) << "skip=1 again after the replug";
  EXPECT_TRUE(Answers(kFirst, 210));
  EXPECT_EQ(SendChunk(kFirst, 220, 1, CHUNK_FIRST), Opcodes{OP_ACK});
  EXPECT_EQ(SendChunk(kFirst, 230, 2, CHUNK_LAST), (Opcodes{OP_ACK, OP_PARA_OK}));
  EXPECT_EQ(sim_->Stats().protocolErrors, 0u);
  EXPECT_EQ(sim_->Stats().transfers, 1u);
}

struct LeaveAfterCase {
  const char* name;
  const char* keys;
  std::uint16_t transfers;  // 2: a logo, then the configuration
  bool leaves;
};

class LeaveAfterTest : public BenchTest, public ::testing::WithParamInterface<LeaveAfterCase> {};

// Each accepted last chunk returns two opcodes, the acknowledgement and the result. With two
// transfers the logo's result never triggers the leave; only the configuration's, the job's last,
// is matched against leave-after. result always leaves, while success or failure leave only when
// the report agrees.
TEST_P(LeaveAfterTest, TheJobsLastResultDecides) {
  const auto& c = GetParam();
  Make({Plan(std::string("mac=02:62:00:00:00:01,") + c.keys)});
  if (c.transfers == 2) {
    EXPECT_EQ(SendChunk(kFirst, 0, 1, CHUNK_LAST, LOG_DATA, 2).size(), 2u);
    EXPECT_TRUE(sim_->Plugged(kFirst)) << "the configuration is still to come";
  }
  EXPECT_EQ(SendChunk(kFirst, 10, 1, CHUNK_LAST, PARA_DATA, c.transfers).size(), 2u)
      << "its acknowledgement and result go before it leaves";
  EXPECT_EQ(sim_->Plugged(kFirst), !c.leaves);
  EXPECT_EQ(Answers(kFirst, 20), !c.leaves);
}

INSTANTIATE_TEST_SUITE_P(
    Results, LeaveAfterTest,
    ::testing::Values(
        LeaveAfterCase{"ResultOnSuccess", "leave-after=result", 1, true},
        LeaveAfterCase{"ResultOnFailure", "leave-after=result,report=fail", 1, true},
        LeaveAfterCase{"SuccessOnSuccess", "leave-after=success", 1, true},
        LeaveAfterCase{"SuccessOnFailure", "leave-after=success,report=fail", 1, false},
        LeaveAfterCase{"FailureOnFailure", "leave-after=failure,report=fail", 1, true},
        LeaveAfterCase{"FailureOnSuccess", "leave-after=failure", 1, false},
        LeaveAfterCase{"LogoThenConfiguration", "leave-after=result", 2, true},
        LeaveAfterCase{"LogoThenConfigurationBothFailing", "leave-after=failure,report=fail", 2,
                       true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(BenchTest, ADeviceLeavingAfterEachResultComesBackAfterItsAwayEachTime) {
  // result-delay=50 splits the answer: the acknowledgement goes at once, and the failure goes at
  // 50 with the device leaving alongside it, back 4000 ms later at 4050. In the second round
  // SendDue runs late at 9000, yet the leave is dated 5050, when the result was due, so the return
  // is at 9050.
  Make({Plan("mac=02:62:00:00:00:01,report=fail,result-delay=50,leave-after=result,away=4000")});
  EXPECT_EQ(SendChunk(kFirst, 0, 1, CHUNK_LAST), Opcodes{OP_ACK});
  EXPECT_TRUE(sim_->Plugged(kFirst)) << "it leaves with its result, not before";
  EXPECT_EQ(SendDue(50), Opcodes{OP_PARA_FAIL});
  EXPECT_FALSE(Answers(kFirst, 4049));
  EXPECT_TRUE(Answers(kFirst, 4050));
  EXPECT_EQ(SendChunk(kFirst, 5000, 1, CHUNK_LAST), Opcodes{OP_ACK});
  EXPECT_EQ(SendDue(9000), Opcodes{OP_PARA_FAIL});
  EXPECT_FALSE(Answers(kFirst, 9049));
  EXPECT_TRUE(Answers(kFirst, 9050));
  EXPECT_EQ(changes_, (std::vector<PlugChange>{{kFirst, false, At(50), "leave-after=result"},
                                               {kFirst, true, At(4050), "away=4000"},
                                               {kFirst, false, At(5050), "leave-after=result"},
                                               {kFirst, true, At(9050), "away=4000"}}));
}

// An operator's device that fails its first delivery, is replugged, and
// takes the next: the failures it owes are counted across plugs.
TEST_F(BenchTest, ADeviceFailingItsFirstTransferOnlyFailsItOnceAcrossAReplug) {
  // The first device fails once, leaves at once since there is no result delay, returns at 4000,
  // then succeeds and stays. For the second device, the failures still owed survive the manual
  // unplug and plug. So the configuration at 300 fails, and only the one at 7000 succeeds, unlike
  // skip, which starts over on a replug.
  Make({Plan("mac=02:62:00:00:00:01,fail-first=1,leave-after=failure,away=4000"),
        Plan("mac=02:62:00:00:00:02,fail-first=2")});
  EXPECT_EQ(SendChunk(kFirst, 0, 1, CHUNK_LAST), (Opcodes{OP_ACK, OP_PARA_FAIL}));
  EXPECT_FALSE(sim_->Plugged(kFirst));
  EXPECT_TRUE(Answers(kFirst, 4000));
  EXPECT_EQ(SendChunk(kFirst, 5000, 1, CHUNK_LAST), (Opcodes{OP_ACK, OP_PARA_OK}));
  EXPECT_TRUE(sim_->Plugged(kFirst)) << "it leaves after a failure only";

  // Two owed, one by plug; a logo counts as a transfer too.
  EXPECT_EQ(SendChunk(kSecond, 0, 1, CHUNK_LAST, LOG_DATA), (Opcodes{OP_ACK, OP_LOGO_FAIL}));
  EXPECT_EQ(sim_->Control("unplug 02:62:00:00:00:02", At(100)), "ok 02:62:00:00:00:02 unplugged");
  EXPECT_EQ(sim_->Control("plug 02:62:00:00:00:02", At(200)), "ok 02:62:00:00:00:02 plugged in");
  EXPECT_EQ(SendChunk(kSecond, 300, 1, CHUNK_LAST), (Opcodes{OP_ACK, OP_PARA_FAIL}));
  EXPECT_EQ(SendChunk(kSecond, 7000, 1, CHUNK_LAST), (Opcodes{OP_ACK, OP_PARA_OK}));
}

// Replies name what changed. Plugging a plugged device says so, and an unknown MAC is an error.
// unplug-all and plug-all count only the devices they changed, then give the totals. Empty and
// comment lines get no reply at all. The last unplug leaves only the second device answering.
TEST_F(BenchTest, ControlLinesPlugAndUnplugAndAreAnsweredOnce) {
  Make({Plan("mac=02:62:00:00:00:01"), Plan("mac=02:62:00:00:00:02,appear=never")});
  const std::pair<const char*, std::optional<std::string>> lines[] = {
      {"status", "ok 1 of 2 devices plugged in"},
      {"plug 02:62:00:00:00:02", "ok 02:62:00:00:00:02 plugged in"},
      {"plug 02:62:00:00:00:02", "ok 02:62:00:00:00:02 was plugged in already"},
      {"unplug 02:62:00:00:00:01", "ok 02:62:00:00:00:01 unplugged"},
      {"status 02:62:00:00:00:01", "ok 02:62:00:00:00:01 unplugged"},
      {"unplug 02:62:00:00:00:09", "error: no simulated device 02:62:00:00:00:09"},
      {"unplug-all", "ok 1 unplugged, 0 of 2 devices plugged in"},
      {"plug-all", "ok 2 plugged in, 2 of 2 devices plugged in"},
      {"unplug 02:62:00:00:00:01", "ok 02:62:00:00:00:01 unplugged"},
      {"", std::nullopt},
      {"# a comment", std::nullopt},
  };
  for (const auto& [line, reply] : lines)
    EXPECT_EQ(sim_->Control(line, At(10)), reply) << line;
  EXPECT_FALSE(Answers(kFirst, 20));
  EXPECT_TRUE(Answers(kSecond, 20));
}

TEST_F(BenchTest, ADeviceUnpluggedByTheControlWaitsForThePersonNotItsAway) {
  // A return scheduled by away is cancelled once the device is plugged by hand. After the manual
  // unplug at 200, only another Plug brings it back, and Plug returns true for each of these
  // changes.
  Make({Plan("mac=02:62:00:00:00:01,leave-after=result,away=1000")});
  SendChunk(kFirst, 0, 1, CHUNK_LAST);
  ASSERT_FALSE(sim_->Plugged(kFirst));
  // Plugged and unplugged by hand before its away is over: that return is off.
  EXPECT_TRUE(sim_->Plug(kFirst, true, At(100)));
  EXPECT_TRUE(sim_->Plug(kFirst, false, At(200)));
  EXPECT_FALSE(Answers(kFirst, 5000));
  EXPECT_TRUE(sim_->Plug(kFirst, true, At(6000)));
  EXPECT_TRUE(Answers(kFirst, 6000));
}

struct ParseCase {
  const char* line;
  ControlCommand::Kind kind;
  std::optional<MacAddress> mac;
};

// Surrounding spaces, tabs and a carriage return are ignored, status takes an optional MAC, and
// blank or # lines parse as Nothing rather than failing.
TEST(ControlLine, ParsesEveryCommand) {
  using Kind = ControlCommand::Kind;
  const ParseCase cases[] = {
      {"plug 02:62:00:00:00:01", Kind::Plug, kFirst},
      {"  unplug\t02:62:00:00:00:02 \r", Kind::Unplug, kSecond},
      {"plug-all", Kind::PlugAll, std::nullopt},
      {"unplug-all", Kind::UnplugAll, std::nullopt},
      {"status", Kind::Status, std::nullopt},
      {"status 02:62:00:00:00:01", Kind::Status, kFirst},
      {"help", Kind::Help, std::nullopt},
      {"   ", Kind::Nothing, std::nullopt},
      {"# plug 02:62:00:00:00:01", Kind::Nothing, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto command = ParseControlLine(c.line, &error);
    ASSERT_TRUE(command) << c.line << ": " << error;
    EXPECT_EQ(command->kind, c.kind) << c.line;
    EXPECT_EQ(command->mac, c.mac) << c.line;
  }
}

// Each error names its cause. Commands are case-sensitive, and the wrong count of MACs or a short
// address is refused, as are extra words after plug-all. A control character is echoed back
// escaped.
TEST(ControlLine, RefusesWhatItCannotMeanSayingWhy) {
  const std::pair<const char*, const char*> cases[] = {
      {"jump 02:62:00:00:00:01",
       "unknown command \"jump\"; the commands are plug MAC, unplug MAC, plug-all"},
      {"PLUG 02:62:00:00:00:01", "unknown command \"PLUG\""},
      {"plug", "plug needs one MAC address, like 02:62:00:00:00:01"},
      {"unplug 02:62:00:00:00:01 02:62:00:00:00:02", "unplug needs one MAC address"},
      {"plug 02:62:00:00:00", "\"02:62:00:00:00\" is not a MAC address"},
      {"plug-all now", "plug-all takes nothing after it"},
      {"\x1b[2J", "unknown command \"\\x1B[2J\""},
  };
  for (const auto& [line, why] : cases) {
    std::string error;
    EXPECT_FALSE(ParseControlLine(line, &error)) << line;
    EXPECT_NE(error.find(why), std::string::npos) << line << ": " << error;
  }
}

// Input is split at newlines whatever the read boundaries, and a partial line is held between Feed
// calls. The 400-byte line spanning two feeds comes back once, at its newline, marked tooLong with
// its text dropped, while the help line after it is kept. Finish hands over an unterminated last
// line once.
TEST(ControlLine, LinesAreCutWhateverTheReadsAndOverlongOnesRefusedWhole) {
  ControlLines lines;
  EXPECT_TRUE(lines.Feed("plu").empty());
  auto got = lines.Feed("g 02:62:00:00:00:01\nstat");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "plug 02:62:00:00:00:01");
  got = lines.Feed("us\n" + std::string(200, 'x'));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "status");
  got = lines.Feed(std::string(200, 'x') + "\nhelp\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].tooLong);
  EXPECT_TRUE(got[0].text.empty());
  EXPECT_FALSE(got[1].tooLong);
  EXPECT_EQ(got[1].text, "help");
  EXPECT_TRUE(lines.Feed("unplug-all").empty());
  const auto last = lines.Finish();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->text, "unplug-all");
  EXPECT_FALSE(lines.Finish());
}

}  // namespace
}  // namespace brevant::devsim

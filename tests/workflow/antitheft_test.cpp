/*
 * Tests the anti-theft workflow at four levels: ValidateAntiTheft's field rules, the JSON text
 * AntiTheftCommandText builds, DecideAntiTheft's exchange with the operator port, and
 * StartAntiTheft's delivery jobs. Every validation case starts from Valid() and changes one thing
 * through With, so each case reaches exactly one rule. The delivery tests use a real status store
 * in a temporary folder and a fake link that acknowledges every frame, so the jobs can be run by
 * hand in order or awaited.
 */
#include "workflow/antitheft.h"

#include <gtest/gtest.h>

#include "fake_operator_port.h"
#include "records/status_store.h"
#include "support/fake_link.h"
#include "support/temp_dir.h"

namespace brevant {
namespace {

using F = AntiTheftField;
using testing::FakeOperatorPort;

AntiTheftFields Valid() {
  AntiTheftFields f;
  f.lockCode = "Lock123";
  f.confirmLockCode = "Lock123";
  f.acName = "ac one";
  return f;
}

// One parameterized case; its name becomes the test's suffix, and when message is null the case
// must pass and field is not compared.
struct ValidationCase {
  const char* name;
  AntiTheftFields fields;
  const char* message;  // nullptr: passes
  F field;
};

// Copies Valid() and applies one change; the cases pass captureless lambdas, which convert to this
// function pointer.
AntiTheftFields With(void (*change)(AntiTheftFields&)) {
  AntiTheftFields f = Valid();
  change(f);
  return f;
}

class AntiTheftValidation : public ::testing::TestWithParam<ValidationCase> {};

// Several cases break more than one rule or make a later rule fail only through an earlier field,
// so the expected message and field are those of the first rule checked.
TEST_P(AntiTheftValidation, FirstFailingRuleDecides) {
  const AntiTheftCheck check = ValidateAntiTheft(GetParam().fields);
  if (GetParam().message == nullptr) {
    EXPECT_TRUE(check.ok) << check.message;
    return;
  }
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.message, GetParam().message);
  EXPECT_EQ(check.field, GetParam().field);
}

// The lock code and confirm messages differ only in the field name; the trailing space is part of
// the expected text.
const char* kLockSpecial =
    "The input Lock Code cannot contain space characters and special characters \" or \\ ";
const char* kConfirmSpecial =
    "The input Confirm Lock Code cannot contain space characters and special characters \" or \\ ";

INSTANTIATE_TEST_SUITE_P(
    Rules, AntiTheftValidation,
    ::testing::Values(
        ValidationCase{"AllGood", Valid(), nullptr, F::LockCode},
        ValidationCase{"EmptyLock", With([](auto& f) { f.lockCode = ""; }),
                       "Please input the Lock Code information!", F::LockCode},
        ValidationCase{"LockWithSpace", With([](auto& f) { f.lockCode = "a b"; }), kLockSpecial,
                       F::LockCode},
        ValidationCase{"LockWithQuote", With([](auto& f) { f.lockCode = "a\"b"; }), kLockSpecial,
                       F::LockCode},
        ValidationCase{"LockWithBackslash", With([](auto& f) { f.lockCode = "a\\b"; }),
                       kLockSpecial, F::LockCode},
        ValidationCase{"SpaceRefusedEvenWhenOff", With([](auto& f) {
                         // The lock code's character rule applies whether or not the switch is on.
                         f.lockCode = "a b";
                         f.switchOn = false;
                       }),
                       kLockSpecial, F::LockCode},
        ValidationCase{"OffChecksOnlyTheLockCode", With([](auto& f) {
                         // With the switch off, an empty confirm code, an empty AC name and an
                         // unparsable DNS all pass.
                         f.switchOn = false;
                         f.confirmLockCode = "";
                         f.acName = "";
                         f.primaryDns = "nonsense";
                       }),
                       nullptr, F::LockCode},
        ValidationCase{"EmptyConfirm", With([](auto& f) { f.confirmLockCode = ""; }),
                       "Please input the Confirm Lock Code information!", F::ConfirmLockCode},
        ValidationCase{"ConfirmWithSpace", With([](auto& f) { f.confirmLockCode = "Lock 123"; }),
                       kConfirmSpecial, F::ConfirmLockCode},
        ValidationCase{"CaseMatters", With([](auto& f) { f.confirmLockCode = "lock123"; }),
                       "The input information of the two is inconsistent!", F::ConfirmLockCode},
        ValidationCase{"EmptyAcName", With([](auto& f) { f.acName = ""; }),
                       "Please input the AC Name information!", F::ACName},
        ValidationCase{"AcNameWithBackslash", With([](auto& f) { f.acName = "a\\c"; }),
                       "The input AC Name cannot contain special characters \" or \\ ", F::ACName},
        // A tab, CR or LF would make the command invalid JSON on the device.
        ValidationCase{"LockWithTab", With([](auto& f) { f.lockCode = "Lock\t123"; }), kLockSpecial,
                       F::LockCode},
        ValidationCase{"ConfirmWithLineFeed", With([](auto& f) {
                         // Both fields get the line feed, then the lock code is restored, so only
                         // the confirm code carries it; its character rule fires before the two
                         // codes are compared.
                         f.lockCode = f.confirmLockCode = "Lock123\n";
                         f.lockCode = "Lock123";
                       }),
                       kConfirmSpecial, F::ConfirmLockCode},
        ValidationCase{"AcNameWithCarriageReturn", With([](auto& f) { f.acName = "ac\rone"; }),
                       "The input AC Name cannot contain special characters \" or \\ ", F::ACName},
        ValidationCase{"AcNameWithDelete", With([](auto& f) { f.acName = "ac\x7F"; }),
                       "The input AC Name cannot contain special characters \" or \\ ", F::ACName},
        ValidationCase{"PrimaryWithTrailingLineFeed",
                       With([](auto& f) { f.primaryDns = "8.8.8.8\n"; }),
                       "The Primary DNS is invalid!", F::PrimaryDns},
        ValidationCase{"SecondaryWithLeadingTab",
                       With([](auto& f) { f.secondaryDns = "\t8.8.4.4"; }),
                       "The Secondary DNS is invalid!", F::SecondaryDns},
        ValidationCase{"BadPrimary", With([](auto& f) { f.primaryDns = "256.1.1.1"; }),
                       "The Primary DNS is invalid!", F::PrimaryDns},
        ValidationCase{"ShortPrimary", With([](auto& f) { f.primaryDns = "1.2.3"; }),
                       "The Primary DNS is invalid!", F::PrimaryDns},
        ValidationCase{"EmptyPrimaryIsNoPlaceholder", With([](auto& f) { f.primaryDns = ""; }),
                       "The Primary DNS is invalid!", F::PrimaryDns},
        ValidationCase{"BadSecondary", With([](auto& f) { f.secondaryDns = "x"; }),
                       "The Secondary DNS is invalid!", F::SecondaryDns},
        ValidationCase{"Ipv6AndBlanks", With([](auto& f) {
                         // An IPv6 address passes, and blanks around an address do not fail the
                         // DNS check.
                         f.primaryDns = "::1";
                         f.secondaryDns = " 8.8.4.4 ";
                       }),
                       nullptr, F::LockCode}),
    [](const auto& param) { return std::string(param.param.name); });

// Five members in a fixed order, no blanks between them.
TEST(AntiTheftCommand, TextHasFiveMembersInOrderWithoutWhiteSpace) {
  AntiTheftFields f = Valid();
  EXPECT_EQ(
      AntiTheftCommandText(f),
      R"({"Lockcode":"Lock123","Enable":"1","ACName":"ac one","DNS1":"0.0.0.0","DNS2":"0.0.0.0"})");
  // Validation tolerates the blanks, but the command carries the field unchanged.
  f.primaryDns = " 8.8.8.8";  // sent as it stands
  f.secondaryDns = "::1";
  EXPECT_EQ(
      AntiTheftCommandText(f),
      R"({"Lockcode":"Lock123","Enable":"1","ACName":"ac one","DNS1":" 8.8.8.8","DNS2":"::1"})");
  f.switchOn = false;  // whatever the hidden fields hold
  EXPECT_EQ(AntiTheftCommandText(f),
            R"({"Lockcode":"Lock123","Enable":"0","ACName":"","DNS1":"0.0.0.0","DNS2":"0.0.0.0"})");
}

// A failed rule gives one note without Cancel and the field to focus; a valid set asks for
// confirmation with Cancel, and the queued false answer stops it.
TEST(AntiTheftDecision, NotesTheFailureConfirmsAndRefusesOversizedCommands) {
  FakeOperatorPort port;
  AntiTheftFields bad = Valid();
  bad.acName = "";
  auto decision = DecideAntiTheft(bad, port);
  EXPECT_FALSE(decision.proceed);
  EXPECT_EQ(decision.focus, F::ACName);
  ASSERT_EQ(port.notes.size(), 1u);
  EXPECT_EQ(port.notes[0].title, "Note");
  EXPECT_EQ(port.notes[0].text, "Please input the AC Name information!");
  EXPECT_FALSE(port.notes[0].withCancel);

  port.notes.clear();
  port.answers = {false};
  decision = DecideAntiTheft(Valid(), port);
  EXPECT_FALSE(decision.proceed);
  ASSERT_EQ(port.notes.size(), 1u);
  EXPECT_EQ(port.notes[0].text, "Are you sure you want to apply configuration?");
  EXPECT_TRUE(port.notes[0].withCancel);

  port.notes.clear();
  // No answer is queued, and in this fake the confirmation goes through, giving the command text.
  decision = DecideAntiTheft(Valid(), port);
  EXPECT_TRUE(decision.proceed);
  EXPECT_EQ(decision.command, AntiTheftCommandText(Valid()));

  // A hand-edited template can carry an AC name no page could type.
  port.notes.clear();
  // 460 characters pass the AC name rules, but the command is refused before any confirmation,
  // with one note without Cancel and the focus on the AC name.
  AntiTheftFields huge = Valid();
  huge.acName = std::string(460, 'a');
  decision = DecideAntiTheft(huge, port);
  EXPECT_FALSE(decision.proceed);
  EXPECT_EQ(decision.focus, F::ACName);
  ASSERT_EQ(port.notes.size(), 1u);
  EXPECT_FALSE(port.notes[0].withCancel);
}

// Four devices are stored and three are targets; the fourth gets a delivery verdict first so the
// test can see that it is not reset.
TEST(AntiTheftApply, ResetsTheTargetsOnlyAndStartsOneJobPerTargetInOrder) {
  testing::TempDir dir;
  CSqlManagement store(dir / "data.db");
  const std::vector<std::string> macs = {"AA:00:00:00:00:01", "AA:00:00:00:00:02",
                                         "AA:00:00:00:00:03", "AA:00:00:00:00:04"};
  for (const auto& mac : macs)
    ASSERT_TRUE(store.InsertOrUpdateDevice({mac, "t", "", "", "", ""}));
  ASSERT_TRUE(store.SetParaStatus(macs[3], OPERATE_SUCCESS));

  // Each frame sent is acknowledged at once, so every job finds its device answering.
  testing::FakeLink link([](testing::FakeLink& l, const LinkFrame& f) {
    l.Deliver(MakeAcknowledgement(f.source(), f.destination(), JSON_CMD_DATA, 1));
  });
  // The starter keeps the jobs in the order they were started, to run them later.
  std::vector<std::function<void()>> started;
  testing::FakeLinkControl control(link, store);
  // Jobs are queued instead of run, so the store can be checked after StartAntiTheft returns and
  // before anything is sent.
  control.starter = [&](std::function<void()> job) {
    started.push_back(std::move(job));
    return true;
  };
  const std::string command = AntiTheftCommandText(Valid());
  const std::vector<std::string> targets = {macs[2], macs[0], macs[1]};  // not sorted
  FakeOperatorPort port;
  // The return value counts the jobs started, one for each target.
  EXPECT_EQ(StartAntiTheft(command, targets, port, DeliveryServices{&store, &control, {}}), 3);
  ASSERT_EQ(started.size(), 3u);

  std::vector<ap_info_stu> rows;
  int count = 0, ok = 0, failed = 0;
  // Sorted by MAC, rows 0 to 2 are the three targets and row 3 is the device left out.
  ASSERT_TRUE(store.QueryDevices(true, SORT_BY_MAC, "", rows, count, ok, failed));
  ASSERT_EQ(rows.size(), 4u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(rows[static_cast<std::size_t>(i)].antiTheftStatus, OPERATING);
  // A device that is not a target keeps the verdict of its own last delivery.
  EXPECT_EQ(rows[3].paraStatus, OPERATE_SUCCESS);
  // The device left out keeps WAIT_OPERATE for anti-theft.
  EXPECT_EQ(rows[3].antiTheftStatus, WAIT_OPERATE);

  // One after the other, the jobs address the targets in the list's order.
  for (auto& job : started)
    job();
  const auto sent = link.Sent();
  ASSERT_EQ(sent.size(), targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i)
    EXPECT_EQ(DeviceMacText(sent[i].destination()), targets[i]) << "job " << i + 1;
}

// Here the control's own starter runs the jobs, and the test waits up to five seconds for them to
// finish.
TEST(AntiTheftApply, EveryTargetReceivesTheSameCommandFrame) {
  testing::TempDir dir;
  CSqlManagement store(dir / "data.db");
  const std::vector<std::string> macs = {"AA:00:00:00:00:01", "AA:00:00:00:00:02"};
  for (const auto& mac : macs)
    ASSERT_TRUE(store.InsertOrUpdateDevice({mac, "t", "", "", "", ""}));
  testing::FakeLink link([](testing::FakeLink& l, const LinkFrame& f) {
    l.Deliver(MakeAcknowledgement(f.source(), f.destination(), JSON_CMD_DATA, 1));
  });
  testing::FakeLinkControl control(link, store);
  const std::string command = AntiTheftCommandText(Valid());
  FakeOperatorPort port;
  ASSERT_EQ(StartAntiTheft(command, macs, port, DeliveryServices{&store, &control, {}}), 2);
  ASSERT_TRUE(WaitForDeliveryJobs(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
  const auto sent = link.Sent();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& f : sent) {
    EXPECT_EQ(std::string(f.payload().begin(), f.payload().end()), command);
    // Each frame is sent from the adapter's MAC.
    EXPECT_EQ(f.source(), link.AdapterMac());
  }
  // Only an acknowledgement came back, so the device is still busy.
  EXPECT_EQ(store.EvaluateDevice(macs[0]), RESULT_BUSY);  // transmitted, no result yet
}

}  // namespace
}  // namespace brevant

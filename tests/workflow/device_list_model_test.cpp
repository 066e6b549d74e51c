// The device list without a widget: ticks and the header, the targets, the
// sort a header click asks for, and when a delivery watch is over.

#include "workflow/device_list_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevant {
namespace {

// Three MACs in sorted order, so row indices 0, 1 and 2 follow kA, kB and kC.
const std::string kA = "02:62:00:00:00:01";
const std::string kB = "02:62:00:00:00:02";
const std::string kC = "02:62:00:00:00:03";

// Configuration, logo and anti-theft statuses default to WAIT_OPERATE, which leaves the row idle.
// Codes are kept in that order, so codes[0] is the configuration.
ap_info_stu Record(const std::string& mac, std::int32_t para = WAIT_OPERATE,
                   std::int32_t logo = WAIT_OPERATE, std::int32_t antiTheft = WAIT_OPERATE) {
  ap_info_stu record;
  record.mac = mac;
  record.paraStatus = para;
  record.logoStatus = logo;
  record.antiTheftStatus = antiTheft;
  return record;
}

DeviceListModel Loaded(const std::vector<ap_info_stu>& records) {
  DeviceListModel model;
  model.Load(records);
  return model;
}

// Ticked MACs come out in list order whatever the click order, so clicks {2, 0} give kA then kC.
// The header's box ticks all from none and clears from some or all.
TEST(DeviceListModel, TicksDecideTheHeaderAndTheTargetsInListOrder) {
  struct Case {
    const char* name;
    std::vector<int> clicks;  // row indices; -1 is the header's box
    DeviceListModel::Header header;
    std::vector<std::string> targets;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, DeviceListModel::kNoneTicked, {}},
      {"two of three, clicked out of order", {2, 0}, DeviceListModel::kSomeTicked, {kA, kC}},
      {"all three one by one", {1, 2, 0}, DeviceListModel::kAllTicked, {kA, kB, kC}},
      {"a row ticked and unticked", {1, 1}, DeviceListModel::kNoneTicked, {}},
      {"the header from none", {-1}, DeviceListModel::kAllTicked, {kA, kB, kC}},
      {"the header from some clears", {1, -1}, DeviceListModel::kNoneTicked, {}},
      {"the header from all clears", {-1, -1}, DeviceListModel::kNoneTicked, {}},
      {"the header, then one off", {-1, 1}, DeviceListModel::kSomeTicked, {kA, kC}},
  };
  for (const Case& c : cases) {
    DeviceListModel model = Loaded({Record(kA), Record(kB), Record(kC)});
    for (int click : c.clicks) {
      if (click < 0)
        model.ToggleAll();
      else
        model.Toggle(static_cast<std::size_t>(click));
    }
    EXPECT_EQ(model.HeaderState(), c.header) << c.name;
    EXPECT_EQ(model.TickedMacs(), c.targets) << c.name;
    EXPECT_EQ(model.TickedCount(), c.targets.size()) << c.name;
  }
  // No rows: the header's box ticks nothing.
  DeviceListModel empty;
  empty.ToggleAll();
  EXPECT_EQ(empty.HeaderState(), DeviceListModel::kNoneTicked);
}

// TickFailed ticks only failed rows, a configuration TRANSMIT_FAIL for kB and a logo OPERATE_FAIL
// for kC. It also drops kA's earlier manual tick, while the OPERATING device is not counted as
// failed.
TEST(DeviceListModel, TickFailedTicksExactlyTheFailedRowsAndARebuildClearsTicks) {
  DeviceListModel model =
      Loaded({Record(kA, OPERATE_SUCCESS), Record(kB, TRANSMIT_FAIL),
              Record(kC, WAIT_OPERATE, OPERATE_FAIL), Record("02:62:00:00:00:04", OPERATING)});
  model.Toggle(0);
  model.TickFailed();
  EXPECT_EQ(model.TickedMacs(), (std::vector<std::string>{kB, kC}));
  EXPECT_EQ(model.HeaderState(), DeviceListModel::kSomeTicked);
  // A new Load rebuilds the rows and clears every tick.
  model.Load({Record(kA), Record(kB)});
  EXPECT_EQ(model.TickedCount(), 0u);
  EXPECT_EQ(model.RowCount(), 2u);
}

// The records arrive out of order, but the changed rows are reported by index in list order. kB's
// code moves from OPERATING to TRANSMIT_FINISH while its verdict stays busy, so it is not
// reported.
TEST(DeviceListModel, AnUpdateNamesTheRowsWhoseVerdictChanged) {
  DeviceListModel model = Loaded({Record(kA, OPERATING), Record(kB, OPERATING), Record(kC)});
  // kB's codes change without changing its verdict; a device not listed waits for a rebuild.
  const auto changed = model.Update({Record(kC, OPERATE_FAIL), Record(kB, TRANSMIT_FINISH),
                                     Record(kA, OPERATE_SUCCESS), Record("02:62:00:00:00:09")});
  EXPECT_EQ(changed, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(model.At(0).verdict, RESULT_SUCCESS);
  EXPECT_EQ(model.At(1).codes[0], TRANSMIT_FINISH);
  EXPECT_EQ(model.At(1).verdict, RESULT_BUSY);
  EXPECT_EQ(model.At(2).verdict, RESULT_FAILED);
  EXPECT_FALSE(model.RowOf("02:62:00:00:00:09"));
  EXPECT_EQ(model.RowOf("02:62:00:00:00:03"), 2u);  // letter case does not matter
  // Only kB is still busy after the update.
  EXPECT_EQ(model.BusyRows(), 1u);
}

// Columns 0 and 1 cannot be sorted. A column's first click sorts ascending, a repeat reverses it,
// and another column starts ascending again. NextAscending then reports that the next click on
// column 3 would sort descending.
TEST(DeviceListModel, HeaderClicksSortTheSortableColumnsAscendingThenDescending) {
  DeviceListModel model;
  EXPECT_FALSE(model.HeaderClicked(0));
  EXPECT_FALSE(model.HeaderClicked(1));
  const auto first = model.HeaderClicked(2);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->column, 2);
  EXPECT_TRUE(first->ascending);
  const auto second = model.HeaderClicked(2);
  EXPECT_FALSE(second->ascending);
  const auto status = model.HeaderClicked(3);
  EXPECT_EQ(status->column, 3);
  EXPECT_TRUE(status->ascending);
  EXPECT_FALSE(model.NextAscending());
}

// When a watch is over, tick by tick (three seconds each): the jobs running
// at each tick and the tick on which both targets are decided in the store.
TEST(DeviceListModel, AWatchLastsWhileJobsRunAndThenUntilDecidedOrFifteenQuietSeconds) {
  // A watch ends on the first tick with no job running when both targets are decided, or after
  // five quiet ticks (15 seconds) after the last tick that had a job. For example, "a job that
  // ends late" has a job on tick 3, then quiet ticks 4 to 8, and ends on 8.
  struct Case {
    const char* name;
    std::vector<int> running;  // jobs at each tick; 0 after the list
    int decidedOnTick;         // 0: never
    int endsOnTick;
  };
  const std::vector<Case> cases = {
      {"decided, no job", {}, 1, 1},
      {"never decided, no job", {}, 0, 5},
      {"decided while a job still runs", {1, 1, 1}, 1, 4},
      // 24 seconds of transfer, longer than the old fixed 15: the result still shows.
      {"a long transfer, then the result", {2, 2, 2, 2, 2, 2, 1, 1}, 10, 10},
      {"a long transfer and no result", {2, 2, 2, 2, 2, 2, 1, 1}, 0, 13},
      {"a job that ends late resets the quiet time", {0, 0, 1}, 0, 8},
  };
  for (const Case& c : cases) {
    DeviceListModel model = Loaded({Record(kA), Record(kB), Record(kC)});
    ASSERT_TRUE(model.StartWatch({kA, kB})) << c.name;
    // Both targets start as operating, so they stay undecided until decidedOnTick.
    model.Update({Record(kA, OPERATING), Record(kB, OPERATING)});
    int tick = 0;
    bool over = false;
    // The 30-tick cap stops the loop should the watch never end.
    while (!over && tick < 30) {
      ++tick;
      if (tick == c.decidedOnTick)
        model.Update({Record(kA, OPERATE_SUCCESS), Record(kB, OPERATE_FAIL)});
      const int running = tick <= static_cast<int>(c.running.size())
                              ? c.running[static_cast<std::size_t>(tick - 1)]
                              : 0;
      over = model.AdvanceWatch(3, running);
    }
    EXPECT_EQ(tick, c.endsOnTick) << c.name;
    EXPECT_EQ(model.DecidedTargets(), c.decidedOnTick > 0 ? 2u : 0u) << c.name;
  }
}

// Scanning and watching exclude each other, and each refuses to start while the other runs.
TEST(DeviceListModel, ScanningAndWatchingExcludeEachOther) {
  DeviceListModel model = Loaded({Record(kA)});
  model.Toggle(0);
  ASSERT_TRUE(model.StartScan());
  EXPECT_FALSE(model.StartScan());
  EXPECT_FALSE(model.StartWatch({kA}));
  model.EndScan();
  ASSERT_TRUE(model.StartWatch({kA}));
  // Starting a watch clears the ticks, and ending it returns the model to idle with no targets.
  EXPECT_EQ(model.TickedCount(), 0u);  // a delivery takes the ticks with it
  EXPECT_FALSE(model.StartScan());
  EXPECT_EQ(model.CurrentState(), DeviceListModel::State::Watching);
  model.EndWatch();
  EXPECT_EQ(model.CurrentState(), DeviceListModel::State::Idle);
  EXPECT_TRUE(model.Targets().empty());
}

// Staging refuses while it already runs and blocks scanning and watching. Starting it clears the
// ticks.
TEST(DeviceListModel, StagingExcludesScanAndWatchAndAppendsNewDevicesKeepingTheRows) {
  DeviceListModel model = Loaded({Record(kB, OPERATE_SUCCESS), Record(kC, OPERATE_FAIL)});
  model.Toggle(1);
  ASSERT_TRUE(model.StartStaging());
  EXPECT_EQ(model.TickedCount(), 0u);
  EXPECT_FALSE(model.StartStaging());
  EXPECT_FALSE(model.StartScan());
  EXPECT_FALSE(model.StartWatch({kB}));
  EXPECT_EQ(model.CurrentState(), DeviceListModel::State::Staging);

  // kA sorts first but comes last; a listed device keeps its row and result.
  EXPECT_EQ(model.Append(kA), 2u);
  EXPECT_EQ(model.Append(kC), 1u);
  EXPECT_EQ(model.Append(kA), 2u);
  ASSERT_EQ(model.RowCount(), 3u);
  EXPECT_EQ(model.At(0).verdict, RESULT_SUCCESS);
  EXPECT_EQ(model.At(1).verdict, RESULT_FAILED);
  EXPECT_EQ(model.At(2).verdict, RESULT_IDLE);
  EXPECT_EQ(model.Update({Record(kA, OPERATING)}), (std::vector<std::size_t>{2}));
  EXPECT_EQ(model.At(2).verdict, RESULT_BUSY);

  model.EndStaging();
  EXPECT_EQ(model.CurrentState(), DeviceListModel::State::Idle);
  EXPECT_TRUE(model.StartScan());
}

}  // namespace
}  // namespace brevant

/*
 * Drives a device scan. ScanActionsFor binds the four actions to a link and the status store.
 * ScanProcedure clears and broadcasts on Start, then counts devices on each Tick to decide when to
 * broadcast again and when to stop.
 */
#include "link/scan_procedure.h"

#include <string_view>
#include <vector>

#include "link/link_control.h"
#include "records/status_store.h"

namespace brevant {

ScanActions ScanActionsFor(LinkControl& link, CSqlManagement& store) {
  ScanActions actions;
  actions.clearDevices = [&link] { link.ClearDevices(); };
  actions.deleteAllDevices = [&store] { store.DeleteAllDevices(); };
  actions.sendDiscover = [&link] { link.SendDiscover(); };
  actions.countDevices = [&store] {
    std::vector<ap_info_stu> rows;
    int rowCount = 0;
    int successCount = 0;
    int failCount = 0;
    // Only the number of rows is used; the other counts are ignored.
    store.QueryDevices(true, SORT_BY_MAC, std::string_view(), rows, rowCount, successCount,
                       failCount);
    return static_cast<int>(rows.size());
  };
  return actions;
}

ScanProcedure::ScanProcedure(ScanActions actions) : actions_(std::move(actions)) {}

void ScanProcedure::Start() {
  if (actions_.clearDevices)
    actions_.clearDevices();
  if (actions_.deleteAllDevices)
    actions_.deleteAllDevices();
  if (actions_.sendDiscover)
    actions_.sendDiscover();
  // Each action is optional; the counters restart, and the first broadcast counts.
  running_ = true;
  tick_ = 0;
  remembered_ = 0;
  broadcasts_ = 1;
  endedOn_ = 0;
}

bool ScanProcedure::Tick() {
  if (!running_)
    return true;
  const int count = actions_.countDevices ? actions_.countDevices() : 0;
  ++tick_;
  // The first tick sets the baseline for the check at tick 4.
  if (tick_ == 1)
    remembered_ = count;
  // Counts 2, 3, 3, 3 over ticks 1 to 4 remember 2, then 3 at tick 4 because it grew, and end at
  // tick 8 if the count stays 3. A new broadcast goes out at ticks 12, 24, and so on, only when
  // the count grew at that check.
  if (tick_ % 4 == 0) {
    if (count == remembered_) {
      End();
      return true;
    }
    if (tick_ % 12 == 0) {
      if (actions_.sendDiscover)
        actions_.sendDiscover();
      ++broadcasts_;
    }
    remembered_ = count;
  }
  return false;
}

void ScanProcedure::End() {
  endedOn_ = tick_;
  running_ = false;
  tick_ = 0;
  remembered_ = 0;
}

}  // namespace brevant

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/status_store.h"

namespace brevant {

// The device list as the page keeps it, apart from any widget: the rows read
// from the store in list order with their codes and verdicts, one tick per
// row, the header's three states, the target list, and what the page is
// doing (idle, scanning, watching a delivery, staging). The page paints it;
// the model decides.
class DeviceListModel {
 public:
  enum class State { Idle, Scanning, Watching, Staging };
  // The header's check box.
  enum Header : int { kNoneTicked = 0, kAllTicked = 1, kSomeTicked = 2 };

  struct Row {
    std::string mac;
    std::array<std::int32_t, 3> codes{};  // configuration, logo, anti-theft
    DeviceResult verdict = RESULT_IDLE;
    bool ticked = false;
  };

  // How long a watch waits for results once no job runs any more.
  static constexpr int kQuietSeconds = 15;

  // -- rows --
  // A rebuild: these rows in this order, none ticked.
  void Load(const std::vector<ap_info_stu>& records);
  // The codes of listed rows read again (rows the list does not hold are
  // left for the next rebuild): the rows whose verdict changed, in order.
  std::vector<std::size_t> Update(const std::vector<ap_info_stu>& records);
  std::size_t RowCount() const { return rows_.size(); }
  const Row& At(std::size_t index) const { return rows_[index]; }
  std::optional<std::size_t> RowOf(std::string_view mac) const;
  // A device not listed yet gets a row at the end, with no codes; the rows
  // before it keep their places. Its index either way.
  std::size_t Append(const std::string& mac);
  // Rows whose verdict is still open (a delivery is under way for them).
  std::size_t BusyRows() const;

  // -- ticks --
  void Toggle(std::size_t index);
  // The header's box: every row when none is ticked, otherwise none.
  void ToggleAll();
  void ClearTicks();
  // Exactly the rows judged failed: ready for a retry.
  void TickFailed();
  Header HeaderState() const;
  std::size_t TickedCount() const { return ticked_; }
  // The ticked rows' MACs in list order: what a delivery page is handed.
  std::vector<std::string> TickedMacs() const;

  // -- what the page is doing --
  State CurrentState() const { return state_; }
  // False (nothing changes) unless idle.
  bool StartScan();
  void EndScan();
  // Watching a delivery to these devices: their rows start afresh (no
  // codes, no verdict) and the ticks are cleared.
  bool StartWatch(std::vector<std::string> targets);
  // Time passes while watching; runningJobs is the link's count now. True when
  // the watch is over: no job runs any more, and every target is decided or
  // kQuietSeconds went by since the last job ended. A long transfer keeps the
  // watch (and the lock) for as long as it runs.
  bool AdvanceWatch(int seconds, int runningJobs);
  void EndWatch();
  const std::vector<std::string>& Targets() const { return targets_; }
  // Staging: devices get their deliveries as they appear, with no targets
  // and no ticks. False (nothing changes) unless idle.
  bool StartStaging();
  void EndStaging();
  // Targets whose verdict is success or failure.
  std::size_t DecidedTargets() const;

  // -- sorting --
  // The column the list is sorted by (2 MAC, 3 status) and the direction
  // the next click on a sortable header sorts in.
  int SortColumn() const { return sortColumn_; }
  bool NextAscending() const { return nextAscending_; }
  // A click on a header cell: the sort to read the store with, or nothing
  // for a column that does not sort.
  struct Sort {
    int column;
    bool ascending;
  };
  std::optional<Sort> HeaderClicked(int column);

 private:
  std::vector<Row> rows_;
  std::unordered_map<std::string, std::size_t> rowOf_;
  std::size_t ticked_ = 0;
  State state_ = State::Idle;
  std::vector<std::string> targets_;
  int quiet_ = 0;
  int sortColumn_ = 2;
  bool nextAscending_ = true;
};

}  // namespace brevant

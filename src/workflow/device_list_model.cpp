/*
 * Keeps the device list's rows, ticks and page state apart from any widget. Rows are indexed by
 * MAC text in rowOf_, so store reads, ticks and watch targets all find the same row. The count
 * ticked_ is kept in step by every tick method, so the header state needs no scan. The page state
 * leaves Idle for Scanning, Watching or Staging and comes back; while watching, AdvanceWatch is
 * called again and again with the seconds that passed until it reports the watch over.
 */
#include "workflow/device_list_model.h"

#include <algorithm>

#include "text/text.h"

namespace brevant {

namespace {

// Codes are kept in the order configuration, logo, anti-theft, and the verdict is derived from all
// three together by the store's rule.
DeviceListModel::Row RowFrom(const ap_info_stu& record) {
  DeviceListModel::Row row;
  row.mac = record.mac;
  row.codes = {record.paraStatus, record.logoStatus, record.antiTheftStatus};
  row.verdict = CSqlManagement::EvaluateCodes(row.codes[0], row.codes[1], row.codes[2]);
  return row;
}

// Only success and failure close a target; idle, busy or any other verdict keeps a watch waiting.
bool Decided(DeviceResult verdict) {
  return verdict == RESULT_SUCCESS || verdict == RESULT_FAILED;
}

}  // namespace

// Each MAC's index is recorded before its row is pushed, so it equals the row's position; a MAC
// repeated in records keeps its first index, since emplace does not overwrite.
void DeviceListModel::Load(const std::vector<ap_info_stu>& records) {
  rows_.clear();
  rows_.reserve(records.size());
  rowOf_.clear();
  rowOf_.reserve(records.size());
  for (const ap_info_stu& record : records) {
    rowOf_.emplace(record.mac, rows_.size());
    rows_.push_back(RowFrom(record));
  }
  ticked_ = 0;
}

// Codes are refreshed for every listed row, but an index is returned only when the verdict moved;
// the sort puts indices in list order whatever order the store gave the records in.
std::vector<std::size_t> DeviceListModel::Update(const std::vector<ap_info_stu>& records) {
  std::vector<std::size_t> changed;
  for (const ap_info_stu& record : records) {
    const auto index = RowOf(record.mac);
    if (!index)
      continue;
    Row& row = rows_[*index];
    const Row fresh = RowFrom(record);
    row.codes = fresh.codes;
    if (row.verdict != fresh.verdict) {
      row.verdict = fresh.verdict;
      changed.push_back(*index);
    }
  }
  std::sort(changed.begin(), changed.end());
  return changed;
}

std::optional<std::size_t> DeviceListModel::RowOf(std::string_view mac) const {
  // The store's texts as they are first; a MAC in other letters is the same device.
  auto found = rowOf_.find(std::string(mac));
  if (found == rowOf_.end())
    found = rowOf_.find(AsciiUpper(mac));
  if (found == rowOf_.end())
    return std::nullopt;
  return found->second;
}

// A MAC already listed, as given or in upper-case letters, returns its existing index and adds
// nothing.
std::size_t DeviceListModel::Append(const std::string& mac) {
  if (const auto index = RowOf(mac))
    return *index;
  Row row;
  row.mac = mac;
  rowOf_.emplace(mac, rows_.size());
  rows_.push_back(std::move(row));
  return rows_.size() - 1;
}

std::size_t DeviceListModel::BusyRows() const {
  std::size_t busy = 0;
  for (const Row& row : rows_)
    busy += row.verdict == RESULT_BUSY ? 1 : 0;
  return busy;
}

void DeviceListModel::Toggle(std::size_t index) {
  if (index >= rows_.size())
    return;
  Row& row = rows_[index];
  row.ticked = !row.ticked;
  ticked_ = row.ticked ? ticked_ + 1 : ticked_ - 1;
}

void DeviceListModel::ToggleAll() {
  // Some ticked is not none, so a partly ticked header clears every row rather than filling the
  // rest.
  const bool tick = HeaderState() == kNoneTicked;
  for (Row& row : rows_)
    row.ticked = tick;
  ticked_ = tick ? rows_.size() : 0;
}

void DeviceListModel::ClearTicks() {
  for (Row& row : rows_)
    row.ticked = false;
  ticked_ = 0;
}

void DeviceListModel::TickFailed() {
  // The count is rebuilt from scratch because every row's tick may change here.
  ticked_ = 0;
  for (Row& row : rows_) {
    row.ticked = row.verdict == RESULT_FAILED;
    ticked_ += row.ticked ? 1 : 0;
  }
}

DeviceListModel::Header DeviceListModel::HeaderState() const {
  if (ticked_ == 0)
    return kNoneTicked;
  // A count at or above the row count reads as all ticked.
  return ticked_ >= rows_.size() ? kAllTicked : kSomeTicked;
}

std::vector<std::string> DeviceListModel::TickedMacs() const {
  std::vector<std::string> macs;
  macs.reserve(ticked_);
  for (const Row& row : rows_) {
    if (row.ticked)
      macs.push_back(row.mac);
  }
  return macs;
}

bool DeviceListModel::StartScan() {
  if (state_ != State::Idle)
    return false;
  state_ = State::Scanning;
  return true;
}

void DeviceListModel::EndScan() {
  if (state_ == State::Scanning)
    state_ = State::Idle;
}

// Refused only while scanning or staging, so a new delivery can replace a watch already running;
// its quiet time and the ticks restart.
bool DeviceListModel::StartWatch(std::vector<std::string> targets) {
  if (state_ == State::Scanning || state_ == State::Staging)
    return false;
  targets_ = std::move(targets);
  // The targets start afresh, as the store has them now.
  for (const std::string& mac : targets_) {
    if (const auto index = RowOf(mac)) {
      rows_[*index].codes = {};
      rows_[*index].verdict = RESULT_IDLE;
    }
  }
  quiet_ = 0;
  state_ = State::Watching;
  ClearTicks();
  return true;
}

// Example with seconds=5 and no job running: quiet_ goes 5, 10, 15 and the third call ends the
// watch unless every target was decided sooner; a call that sees a running job puts quiet_ back to
// 0. Outside a watch it always reports over.
bool DeviceListModel::AdvanceWatch(int seconds, int runningJobs) {
  if (state_ != State::Watching)
    return true;
  if (runningJobs > 0) {
    quiet_ = 0;
    return false;
  }
  quiet_ += seconds;
  return DecidedTargets() == targets_.size() || quiet_ >= kQuietSeconds;
}

void DeviceListModel::EndWatch() {
  if (state_ != State::Watching)
    return;
  state_ = State::Idle;
  targets_.clear();
  quiet_ = 0;
}

bool DeviceListModel::StartStaging() {
  if (state_ != State::Idle)
    return false;
  state_ = State::Staging;
  ClearTicks();
  return true;
}

void DeviceListModel::EndStaging() {
  if (state_ == State::Staging)
    state_ = State::Idle;
}

std::size_t DeviceListModel::DecidedTargets() const {
  std::size_t decided = 0;
  for (const std::string& mac : targets_) {
    const auto index = RowOf(mac);
    // A target no longer in the list counts as undecided.
    decided += index && Decided(rows_[*index].verdict) ? 1 : 0;
  }
  return decided;
}

// The direction flips on every sortable click, whatever the column: ascending on column 2, then a
// click on column 3 sorts descending.
std::optional<DeviceListModel::Sort> DeviceListModel::HeaderClicked(int column) {
  if (column != 2 && column != 3)
    return std::nullopt;
  const Sort sort{column, nextAscending_};
  sortColumn_ = column;
  nextAscending_ = !nextAscending_;
  return sort;
}

}  // namespace brevant

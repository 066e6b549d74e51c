#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "link/local_link.h"
#include "link/result_log.h"
#include "link/transmit_manage.h"
#include "records/link_records.h"
#include "records/station_history.h"
#include "records/status_store.h"

namespace brevant {

class AdapterSource;
class CaptureFactory;
// The link side of the core, assembled the same way by every program, fixture
// and benchmark: the day's result logs, the link manager reporting to the
// records, its result handler (a log line, then the result), and LocalLink
// over them. Torn down in one order: jobs stopped and waited for, the result
// handler cleared, the link manager's threads, the log.
// Passes everything on to the records and keeps the devices that answered
// since they were last taken (bounded by the device limit).
class SeenDevices : public ForwardingRecords {
 public:
  using ForwardingRecords::ForwardingRecords;
  void DeviceSeen(std::string_view mac) override;
  std::vector<std::string> Take();

 private:
  std::mutex mutex_;
  std::vector<std::string> order_;
  std::unordered_set<std::string> seen_;
};

class LinkCore {
 public:
  LinkCore(LinkRecords& records, const std::filesystem::path& logFolder,
           std::shared_ptr<AdapterSource> adapters, std::shared_ptr<CaptureFactory> captures);
  ~LinkCore();
  LinkCore(const LinkCore&) = delete;
  LinkCore& operator=(const LinkCore&) = delete;

  AcTransmitManage& Manager() { return manager_; }
  LocalLink& Link() { return link_; }
  ResultLog& Log() { return log_; }

 private:
  ResultLog log_;
  SeenDevices seen_;
  AcTransmitManage manager_;
  LocalLink link_;
};

// The whole core in one process (brevant-cli, tests, benchmarks): the device
// status store, and the link reporting to it. The store goes last, deleting
// its file.
class LocalStation {
 public:
  // The store on databaseFile; logs under folder/Log; the station's history
  // in historyFile (none when empty).
  LocalStation(const std::filesystem::path& databaseFile, const std::filesystem::path& folder,
               std::shared_ptr<AdapterSource> adapters, std::shared_ptr<CaptureFactory> captures,
               const std::filesystem::path& historyFile = {});

  CSqlManagement& Store() { return store_; }
  // Null without a history file.
  StationHistory* History() { return history_.get(); }
  LinkCore& Core() { return core_; }
  LocalLink& Link() { return core_.Link(); }
  AcTransmitManage& Manager() { return core_.Manager(); }

 private:
  LinkRecords& Records(const std::filesystem::path& historyFile);

  CSqlManagement store_;
  std::unique_ptr<StationHistory> history_;
  std::unique_ptr<HistoryRecords> recorded_;
  LinkCore core_;
};

}  // namespace brevant

#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/link_records.h"

struct sqlite3;

namespace brevant {

// SHA-256 of bytes, as 64 lower-case hex digits; fed in parts.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Add(const void* data, std::size_t size);
  std::string Hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
std::string Sha256Hex(std::string_view bytes);

// Who delivers, for every row a delivery writes.
struct HistoryContext {
  std::string station;       // the host name
  std::string operatorName;  // the login name
  std::string program;       // "brevant", "brevant-cli"
  std::string version;
};
// This machine and this user, for `program` at `version`.
HistoryContext CurrentHistoryContext(std::string program, std::string version);

// One device and one kind of one delivery.
struct HistoryEntry {
  std::int64_t id = 0;
  std::string started;  // "%Y-%m-%d %H:%M:%S", local time
  std::string ended;    // when its last status came; empty while none
  std::string station;
  std::string operatorName;
  std::string program;
  std::string version;
  std::string adapter;
  std::string mac;
  std::string kind;         // "configuration", "logo", "antitheft"
  std::string file;         // the file's name (no folder); empty for the command
  std::string sha256;       // of the bytes sent (the command: of its text)
  std::string sheet;        // the per-device sheet's name, when a row of it was used
  int sheetRow = 0;         // that row's number in the sheet; 0: none
  std::int32_t status = 0;  // the last OperationStatus code
};

struct HistoryFilter {
  std::string since;  // "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS"; empty: all
  std::string mac;    // one device; empty: all
  bool failedOnly = false;
};

// The station's history of what each device received, kept across runs in a
// SQLite file shared by every program and operator of the station (its own
// locking lets several write at once). It holds no secret: names, hashes,
// codes and times. It never stands in a delivery's way: a history that cannot
// be opened or written says so once in the diagnostic log and in Problem(),
// and every call then does nothing.
class StationHistory {
 public:
  // Opened without following a symlink at the file; made when missing.
  explicit StationHistory(const std::filesystem::path& file);
  ~StationHistory();
  StationHistory(const StationHistory&) = delete;
  StationHistory& operator=(const StationHistory&) = delete;

  bool IsOpen() const;
  // Why the history could not be used; empty while it could.
  std::string Problem() const;

  // A row for one kind of a device's delivery (category 1-3) of that store
  // generation; its id, 0 when it could not be written.
  std::int64_t Begin(const HistoryEntry& entry, int category, std::uint64_t generation);
  // A status of that delivery (generation 0: the device's latest of the
  // kind): the row's status and end time.
  void Record(int category, std::string_view mac, std::uint64_t generation, std::int32_t code);

  std::vector<HistoryEntry> Query(const HistoryFilter& filter, bool* ok = nullptr);
  // Whether the device has received these very bytes (hash) of this kind
  // with success before.
  bool HasSucceeded(std::string_view mac, std::string_view kind, std::string_view sha256);

  // Sheet rows bound to devices. A binding is kept from before anything is
  // sent, so no other device gets the row, even after a crash or a restart.
  // False when the row is bound to another device (or cannot be written).
  bool Bind(std::string_view sheetSha256, std::string_view sheetName, int row,
            std::string_view mac);
  // The rows of that sheet bound so far, and their devices.
  std::map<int, std::string> Bindings(std::string_view sheetSha256);

  // The writes made while it lives are one transaction: one commit, and one
  // wait for the disk, instead of one for each. Writes of other threads
  // meanwhile join it. Committed when it goes; inside another, the outer one
  // commits. With a null history, or one another program keeps busy, each
  // write commits by itself as ever.
  class Batch {
   public:
    explicit Batch(StationHistory* history);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    StationHistory* history_;
    bool began_ = false;
  };

 private:
  void Fail(const std::string& why);
  bool Execute(const char* sql);

  mutable std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::string problem_;
  // Rows of this process's deliveries: (MAC, category, generation) to row id,
  // and each (MAC, category)'s latest generation.
  std::map<std::tuple<std::string, int, std::uint64_t>, std::int64_t> rows_;
  std::map<std::pair<std::string, int>, std::uint64_t> latest_;
};

// The store's records, with each transfer status and device result also
// written into the history's row of that delivery.
class HistoryRecords : public ForwardingRecords {
 public:
  HistoryRecords(LinkRecords& inner, StationHistory& history)
      : ForwardingRecords(inner), history_(history) {}
  bool SetTransferStatus(int category, std::string_view mac, std::int32_t code,
                         std::uint64_t generation = 0) override;
  bool SetDeviceResult(int category, std::string_view mac, std::int32_t code) override;

 private:
  StationHistory& history_;
};

// "configuration", "logo", "antitheft" for categories 1, 2, 3.
std::string_view HistoryKind(int category);

}  // namespace brevant

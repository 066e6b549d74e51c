/*
 * Keeps the station's delivery history in a shared SQLite file and provides the SHA-256 helper and
 * host/user context that fill its rows. Begin inserts a deliveries row and remembers its id in
 * process memory, keyed by upper-case MAC, category and generation. Record later looks that id up
 * to set the row's status and end time. HistoryRecords forwards each status report to the inner
 * records and, only when they accept it, calls Record. Every public method takes the one mutex,
 * and a history whose open or schema failed keeps db_ null, so each call returns 0, false or
 * nothing. Batch groups the writes made while it lives into one BEGIN IMMEDIATE transaction.
 */
#include "records/station_history.h"

#include <openssl/evp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>

#include "records/diag_log.h"
#include "records/status_store.h"
#include "text/text.h"

namespace brevant {

// Holds the EVP context out of the header, so users of Sha256 need no OpenSSL include.
struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr);
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(state_->context);
}

void Sha256::Add(const void* data, std::size_t size) {
  EVP_DigestUpdate(state_->context, data, size);
}

// Finalizes the context, so it belongs at the end of the feeding. Each byte becomes two digits,
// high nibble first: 0xA5 gives "a5". The 32 bytes of SHA-256 give 64 digits.
std::string Sha256::Hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest, &length);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0F];
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.Add(bytes.data(), bytes.size());
  return hash.Hex();
}

HistoryContext CurrentHistoryContext(std::string program, std::string version) {
  HistoryContext context;
  // The buffer is zero-filled and gethostname gets one byte less than its size, so the name stays
  // terminated even when it is truncated.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0)
    context.station = host;
  // A user with no passwd entry is recorded by numeric uid instead, for example "1001".
  if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr && user->pw_name != nullptr)
    context.operatorName = user->pw_name;
  else
    context.operatorName = std::to_string(::geteuid());
  context.program = std::move(program);
  context.version = std::move(version);
  return context;
}

std::string_view HistoryKind(int category) {
  switch (category) {
    case 1:
      return "configuration";
    case 2:
      return "logo";
    case 3:
      return "antitheft";
    default:
      return {};
  }
}

namespace {

// These are the codes a device reports about itself. Record's guarded update keeps exactly these,
// written there as 2, 3 and 7.
bool IsDeviceResult(std::int32_t code) {
  return code == OPERATE_SUCCESS || code == OPERATE_FAIL || code == LOCKCODE_MISMATCH;
}

// A prepared statement, finalized with its owner.
class Statement {
 public:
  // When db is null or prepare fails, statement_ stays null: Ok() reports false and Step() returns
  // SQLITE_MISUSE without touching SQLite.
  Statement(sqlite3* db, const char* sql) {
    if (db != nullptr)
      sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Ok() const { return statement_ != nullptr; }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as AsciiUpper's result can
  // be bound.
  void Text(int index, std::string_view text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  void Integer(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
  int Step() { return statement_ != nullptr ? sqlite3_step(statement_) : SQLITE_MISUSE; }
  std::string ColumnText(int column) const {
    const auto* text = sqlite3_column_text(statement_, column);
    // A NULL column reads as an empty string.
    return text != nullptr ? reinterpret_cast<const char*>(text) : std::string();
  }
  std::int64_t ColumnInteger(int column) const { return sqlite3_column_int64(statement_, column); }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// The primary key of bindings, (sheet_sha256, sheet_row), lets each row of a given sheet be bound
// only once. Bind's INSERT OR IGNORE relies on that.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS deliveries ("
    " id INTEGER PRIMARY KEY, started TEXT NOT NULL, ended TEXT NOT NULL DEFAULT '',"
    " station TEXT NOT NULL, operator TEXT NOT NULL, program TEXT NOT NULL,"
    " version TEXT NOT NULL, adapter TEXT NOT NULL, mac TEXT NOT NULL, kind TEXT NOT NULL,"
    " file TEXT NOT NULL, sha256 TEXT NOT NULL, sheet TEXT NOT NULL, sheet_row INTEGER NOT NULL,"
    " status INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS deliveries_mac ON deliveries(mac);"
    "CREATE TABLE IF NOT EXISTS bindings ("
    " sheet_sha256 TEXT NOT NULL, sheet TEXT NOT NULL, sheet_row INTEGER NOT NULL,"
    " mac TEXT NOT NULL, bound TEXT NOT NULL, PRIMARY KEY (sheet_sha256, sheet_row));";

}  // namespace

StationHistory::StationHistory(const std::filesystem::path& file) {
  // NOFOLLOW refuses a symlink at the path. FULLMUTEX lets SQLite serialize use of the connection
  // as well.
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
  // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed and nulled. Every
  // later method then sees a closed history.
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    Fail("cannot open the history " + file.string() + ": " +
         (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory"));
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  // Several programs write at once: each waits its turn for a while. The
  // journal stays in place between transactions (a file made once, at
  // install, in the shared folder), so no program ever creates one there.
  sqlite3_busy_timeout(db_, 5000);
  // Execute has already recorded why the step failed. Closing here makes the history inert rather
  // than half-made.
  if (!Execute("PRAGMA journal_mode=PERSIST") || !Execute(kSchema)) {
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

StationHistory::~StationHistory() {
  sqlite3_close(db_);
}

bool StationHistory::IsOpen() const {
  std::lock_guard lock(mutex_);
  return db_ != nullptr;
}

std::string StationHistory::Problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

// Only the first reason is kept and logged at level 1, the error level, so a broken history logs
// once and later failures stay silent.
void StationHistory::Fail(const std::string& why) {
  if (!problem_.empty())
    return;
  problem_ = why;
  WriteLog("StationHistory", 1, __LINE__, "%s", why.c_str());
}

// sqlite3_exec runs every statement in the text in order, which is how the whole of kSchema is
// applied in one call.
bool StationHistory::Execute(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) == SQLITE_OK)
    return true;
  Fail(std::string("the history cannot be written: ") + (error != nullptr ? error : "?"));
  sqlite3_free(error);
  return false;
}

// The MAC is upper-cased as the key so Record matches it whatever its case. For example,
// "c8:3a:35:a1:b2:c3" with category 2 and generation 5 stores rows_[("C8:3A:35:A1:B2:C3",2,5)] =
// id and latest_[("C8:3A:35:A1:B2:C3",2)] = 5. Beginning the same key again replaces the id.
std::int64_t StationHistory::Begin(const HistoryEntry& entry, int category,
                                   std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (db_ == nullptr)
    return 0;
  Statement insert(db_,
                   "INSERT INTO deliveries (started, station, operator, program, version, adapter,"
                   " mac, kind, file, sha256, sheet, sheet_row, status)"
                   " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
  if (!insert.Ok()) {
    Fail(std::string("the history cannot be written: ") + sqlite3_errmsg(db_));
    return 0;
  }
  insert.Text(1, entry.started.empty() ? LocalTimeText() : entry.started);
  insert.Text(2, entry.station);
  insert.Text(3, entry.operatorName);
  insert.Text(4, entry.program);
  insert.Text(5, entry.version);
  insert.Text(6, entry.adapter);
  insert.Text(7, entry.mac);
  insert.Text(8, entry.kind);
  insert.Text(9, entry.file);
  insert.Text(10, entry.sha256);
  insert.Text(11, entry.sheet);
  insert.Integer(12, entry.sheetRow);
  insert.Integer(13, entry.status);
  if (insert.Step() != SQLITE_DONE) {
    Fail(std::string("the history cannot be written: ") + sqlite3_errmsg(db_));
    return 0;
  }
  const std::int64_t id = sqlite3_last_insert_rowid(db_);
  const std::string mac = AsciiUpper(entry.mac);
  rows_[{mac, category, generation}] = id;
  latest_[{mac, category}] = generation;
  return id;
}

// Only rows begun in this process can be updated, since a key missing from rows_ makes this return
// quietly. Generation 0 resolves to the latest generation Begin saw for the MAC and kind.
void StationHistory::Record(int category, std::string_view mac, std::uint64_t generation,
                            std::int32_t code) {
  std::lock_guard lock(mutex_);
  if (db_ == nullptr)
    return;
  const std::string key = AsciiUpper(mac);
  if (generation == 0) {
    const auto latest = latest_.find({key, category});
    if (latest == latest_.end())
      return;
    generation = latest->second;
  }
  const auto row = rows_.find({key, category, generation});
  if (row == rows_.end())
    return;
  // A device's own result is final: a transfer status that comes after it
  // (a device that answered fast) does not hide it.
  Statement update(db_, IsDeviceResult(code)
                            ? "UPDATE deliveries SET status = ?, ended = ? WHERE id = ?"
                            : "UPDATE deliveries SET status = ?, ended = ? WHERE id = ?"
                              " AND status NOT IN (2, 3, 7)");
  // Suppose a device reports OPERATE_SUCCESS (2) and then TRANSMIT_FINISH (4) arrives. The second,
  // guarded update matches no row, so status stays 2 and ended keeps the time of the result.
  update.Integer(1, code);
  update.Text(2, LocalTimeText());
  update.Integer(3, row->second);
  if (update.Step() != SQLITE_DONE)
    Fail(std::string("the history cannot be written: ") + sqlite3_errmsg(db_));
}

// started is stored as "%Y-%m-%d %H:%M:%S" text, so >= compares correctly as text. A bare
// "YYYY-MM-DD" is a prefix and sorts before every time of that day.
std::vector<HistoryEntry> StationHistory::Query(const HistoryFilter& filter, bool* ok) {
  std::vector<HistoryEntry> entries;
  std::lock_guard lock(mutex_);
  if (ok != nullptr)
    *ok = db_ != nullptr;
  if (db_ == nullptr)
    return entries;
  std::string sql =
      "SELECT id, started, ended, station, operator, program, version, adapter, mac, kind, file,"
      " sha256, sheet, sheet_row, status FROM deliveries WHERE started >= ?";
  if (!filter.mac.empty())
    sql += " AND upper(mac) = upper(?)";
  // Failed: the last status a failure, or a delivery that never came to a result.
  if (filter.failedOnly)
    sql += " AND status <> 2";
  sql += " ORDER BY id";
  Statement query(db_, sql.c_str());
  if (!query.Ok()) {
    if (ok != nullptr)
      *ok = false;
    return entries;
  }
  query.Text(1, filter.since);
  if (!filter.mac.empty())
    query.Text(2, filter.mac);
  // A step that ends in an error instead of SQLITE_DONE sets *ok to false, but the rows read
  // before the error are still returned.
  int step = SQLITE_ROW;
  while ((step = query.Step()) == SQLITE_ROW) {
    HistoryEntry e;
    e.id = query.ColumnInteger(0);
    e.started = query.ColumnText(1);
    e.ended = query.ColumnText(2);
    e.station = query.ColumnText(3);
    e.operatorName = query.ColumnText(4);
    e.program = query.ColumnText(5);
    e.version = query.ColumnText(6);
    e.adapter = query.ColumnText(7);
    e.mac = query.ColumnText(8);
    e.kind = query.ColumnText(9);
    e.file = query.ColumnText(10);
    e.sha256 = query.ColumnText(11);
    e.sheet = query.ColumnText(12);
    e.sheetRow = static_cast<int>(query.ColumnInteger(13));
    e.status = static_cast<std::int32_t>(query.ColumnInteger(14));
    entries.push_back(std::move(e));
  }
  if (step != SQLITE_DONE && ok != nullptr)
    *ok = false;
  return entries;
}

// Any earlier row with status 2 counts as a success, and MACs match without regard to case. If the
// statement cannot be prepared, the result is false.
bool StationHistory::HasSucceeded(std::string_view mac, std::string_view kind,
                                  std::string_view sha256) {
  std::lock_guard lock(mutex_);
  if (db_ == nullptr)
    return false;
  Statement query(db_,
                  "SELECT 1 FROM deliveries WHERE upper(mac) = upper(?) AND kind = ?"
                  " AND sha256 = ? AND status = 2 LIMIT 1");
  query.Text(1, mac);
  query.Text(2, kind);
  query.Text(3, sha256);
  return query.Step() == SQLITE_ROW;
}

// Reading the row back shows who won. Suppose row 7 is bound to device A and device B asks for it:
// the insert is ignored, the read returns A, which is not B, so the answer is false. A asking
// again gets true. Both sides are compared in upper case.
bool StationHistory::Bind(std::string_view sheetSha256, std::string_view sheetName, int row,
                          std::string_view mac) {
  std::lock_guard lock(mutex_);
  if (db_ == nullptr)
    return false;
  // The first binding of a row wins, whoever writes at the same moment.
  Statement insert(db_,
                   "INSERT OR IGNORE INTO bindings (sheet_sha256, sheet, sheet_row, mac, bound)"
                   " VALUES (?,?,?,?,?)");
  insert.Text(1, sheetSha256);
  insert.Text(2, sheetName);
  insert.Integer(3, row);
  insert.Text(4, AsciiUpper(mac));
  insert.Text(5, LocalTimeText());
  if (insert.Step() != SQLITE_DONE) {
    Fail(std::string("the history cannot be written: ") + sqlite3_errmsg(db_));
    return false;
  }
  Statement query(db_, "SELECT mac FROM bindings WHERE sheet_sha256 = ? AND sheet_row = ?");
  query.Text(1, sheetSha256);
  query.Integer(2, row);
  return query.Step() == SQLITE_ROW && query.ColumnText(0) == AsciiUpper(mac);
}

// The MACs come back in upper case, as Bind stored them.
std::map<int, std::string> StationHistory::Bindings(std::string_view sheetSha256) {
  std::map<int, std::string> bound;
  std::lock_guard lock(mutex_);
  if (db_ == nullptr)
    return bound;
  Statement query(db_, "SELECT sheet_row, mac FROM bindings WHERE sheet_sha256 = ?");
  query.Text(1, sheetSha256);
  while (query.Step() == SQLITE_ROW)
    bound[static_cast<int>(query.ColumnInteger(0))] = query.ColumnText(1);
  return bound;
}

// A transaction begins only while the connection is in autocommit. A Batch inside another Batch
// therefore leaves began_ false, and only the outer one commits. BEGIN IMMEDIATE takes the write
// lock at once; if it cannot get it within the busy timeout, began_ stays false and each write
// commits alone.
StationHistory::Batch::Batch(StationHistory* history) : history_(history) {
  if (history_ == nullptr)
    return;
  std::lock_guard lock(history_->mutex_);
  if (history_->db_ == nullptr || sqlite3_get_autocommit(history_->db_) == 0)
    return;
  began_ = sqlite3_exec(history_->db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// If the commit fails, the reason is logged and the transaction is rolled back, so every write of
// the batch is lost from the history.
StationHistory::Batch::~Batch() {
  if (!began_)
    return;
  std::lock_guard lock(history_->mutex_);
  if (sqlite3_exec(history_->db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
    return;
  history_->Fail(std::string("the history cannot be written: ") + sqlite3_errmsg(history_->db_));
  sqlite3_exec(history_->db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// The history hears only of reports the inner store accepted. A status the store refuses, such as
// one for a stale generation, leaves the history row as it was.
bool HistoryRecords::SetTransferStatus(int category, std::string_view mac, std::int32_t code,
                                       std::uint64_t generation) {
  const bool written = inner_.SetTransferStatus(category, mac, code, generation);
  if (written)
    history_.Record(category, mac, generation, code);
  return written;
}

// Device results carry no generation, so 0 makes Record update the latest delivery of that kind.
bool HistoryRecords::SetDeviceResult(int category, std::string_view mac, std::int32_t code) {
  const bool written = inner_.SetDeviceResult(category, mac, code);
  if (written)
    history_.Record(category, mac, 0, code);
  return written;
}

}  // namespace brevant

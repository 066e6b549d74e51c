/*
 * Wraps SQLite in two objects with an ADO-like interface. CADODatabase creates or opens the file,
 * prepares statements through a per-connection cache keyed by statement text, binds SqlValue
 * parameters and records each failure as a code plus a formatted report. CADORecordset runs one
 * select through its database and copies every row into memory at once. It also asks the database
 * for the row shape: the column names, the table column each comes from, the single source table
 * and the rowid column. Rows change only in memory between AddNew or Edit and Update, which writes
 * the written columns back as one INSERT or one UPDATE by rowid; cached shapes stay valid only
 * until Execute bumps the schema counter.
 */
#include "records/ado_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace brevant {

namespace {

// Statements kept prepared per connection; past this many the cache starts over
// (the store uses a handful, only free-form ExecuteSql texts could pile up).
constexpr std::size_t kMaxCachedStatements = 64;

// Named in every report as the source of the error.
constexpr const char* kSource = "SQLite";

// "<title> Error\n\tCode = %08lx\n\tCode meaning = %s\n\tSource = %s\n\tDescription = %s\n"
std::string Report(const char* title, std::uint32_t code, const std::string& description) {
  // A 32-bit code prints as eight hex digits, which fits the buffer easily; SQLITE_CANTOPEN (14),
  // for example, prints as 0000000e.
  char hex[32];
  std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(code));
  return std::string(title) + " Error\n\tCode = " + hex +
         "\n\tCode meaning = " + sqlite3_errstr(static_cast<int>(code)) +
         "\n\tSource = " + kSource + "\n\tDescription = " + description + "\n";
}

// Folds only A-Z and leaves every other byte, UTF-8 bytes included, as it is, so no locale is
// consulted.
char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// SQL names ignore letter case in ASCII only.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Folding maps one byte to one byte, so strings of different lengths can never match.
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i]))
      return false;
  }
  return true;
}

// Wraps the name in double quotes and doubles each quote inside it, so a"b becomes "a""b" and
// cannot end the identifier early.
std::string QuoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    quoted += c;
    if (c == '"')
      quoted += '"';
  }
  quoted += '"';
  return quoted;
}

// Binds by the type the variant holds; anything else becomes NULL. Text is bound with
// SQLITE_TRANSIENT, so SQLite copies it and the SqlValue need not outlive the binding.
int Bind(sqlite3_stmt* statement, int index, const SqlValue& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value))
    return sqlite3_bind_int64(statement, index, *integer);
  if (const auto* real = std::get_if<double>(&value))
    return sqlite3_bind_double(statement, index, *real);
  if (const auto* text = std::get_if<std::string>(&value))
    return sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
  return sqlite3_bind_null(statement, index);
}

// Blobs land in a std::string just as text does, so a reader cannot tell them apart. The length
// comes from sqlite3_column_bytes, so embedded zero bytes are kept.
SqlValue ColumnValue(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return std::string(text != nullptr ? text : "",
                         static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
      // A zero-length blob comes back as a null pointer; the empty literal keeps the constructor
      // off null, and the length is then 0.
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
      return std::string(bytes != nullptr ? bytes : "",
                         static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    default:
      return std::monostate{};
  }
}

}  // namespace

// ---------------------------------------------------------------- connection

CADODatabase::~CADODatabase() {
  Close();
}

// The code and description are kept twice: failure_ lets CADORecordset rebuild its own report, and
// error_ holds the full text with the connection string. If building the strings throws, the code
// is still kept and the text is left empty, so recording an error never throws.
void CADODatabase::RecordError(std::uint32_t code, const std::string& description) {
  try {
    failure_ = Failure{code, description};
    error_.code = code;
    error_.text =
        "Connection String = " + connection_ + "\n" + Report("CADODataBase", code, description);
  } catch (...) {
    error_.code = code;
    error_.text.clear();
  }
}

// Without a handle it records SQLITE_MISUSE instead of passing null to SQLite.
void CADODatabase::RecordSqliteError() {
  if (db_ == nullptr) {
    RecordError(SQLITE_MISUSE, "the connection is not open");
    return;
  }
  RecordError(static_cast<std::uint32_t>(sqlite3_extended_errcode(db_)), sqlite3_errmsg(db_));
}

// Makes a new database file and leaves the object closed. The file is created with open(2) so its
// mode is fixed before SQLite touches it, then SQLite opens and closes it once. Open must follow
// before the database is used.
bool CADODatabase::Create(const std::string& connection) {
  try {
    Close();
    connection_ = connection;
    // Made here, for its owner alone (the devices' Wi-Fi keys go in), and
    // never through a link: SQLite gives its journals the same mode.
    const int fd = ::open(connection.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    // O_EXCL makes an existing path fail with EEXIST instead of reusing the file, and O_NOFOLLOW
    // refuses a symbolic link as the last path component.
    if (fd < 0) {
      RecordError(SQLITE_CANTOPEN, errno == EEXIST ? std::string("the database file exists already")
                                                   : std::strerror(errno));
      return false;
    }
    // The mode given to open is reduced by the process umask, so fchmod sets 0600 exactly. If that
    // fails, the file just made is removed, so a retry can create it again.
    const bool mode = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!mode) {
      RecordError(SQLITE_CANTOPEN, std::strerror(errno));
      ::unlink(connection.c_str());
      return false;
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(connection.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // sqlite3_open_v2 may return a handle even when it fails. Its extended code and message are
    // preferred over the bare return code, and the handle is closed either way.
    if (rc != SQLITE_OK) {
      RecordError(static_cast<std::uint32_t>(db != nullptr ? sqlite3_extended_errcode(db) : rc),
                  db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
      sqlite3_close_v2(db);
      return false;
    }
    sqlite3_close_v2(db);
    return true;
  } catch (...) {
    RecordError(SQLITE_NOMEM, "out of memory");
    return false;
  }
}

// Opens an existing file for reading and writing without creating it. SQLITE_OPEN_NOMUTEX drops
// SQLite's per-connection locking, so the connection and its record sets must be used from one
// thread at a time.
bool CADODatabase::Open(const std::string& connection) {
  try {
    Close();
    connection_ = connection;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(connection.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_extended_result_codes(db, 1);
      // SQLite reads the file lazily; a file that is no database fails here,
      // not at the first query.
      rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
      RecordError(static_cast<std::uint32_t>(db != nullptr ? sqlite3_extended_errcode(db) : rc),
                  db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
      sqlite3_close_v2(db);
      return false;
    }
    // db_ is set only after the probe succeeds, so a failed Open leaves the object closed.
    db_ = db;
    return true;
  } catch (...) {
    RecordError(SQLITE_NOMEM, "out of memory");
    return false;
  }
}

// Every sqlite3_stmt pointer handed out earlier dangles after this, so code that may reach here
// has to look its statement up again.
void CADODatabase::ForgetStatements() {
  for (auto& [text, cached] : statements_)
    sqlite3_finalize(cached.statement);
  statements_.clear();
  rowidColumns_.clear();
}

// Does nothing when already closed, so Create, Open and the destructor can all call it first.
void CADODatabase::Close() {
  if (db_ == nullptr)
    return;
  ForgetStatements();
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Returns a cached or newly prepared statement with params bound from index 1, or null with the
// error recorded. The cache keeps ownership: the caller steps the statement and hands it to
// Release, never to sqlite3_finalize.
sqlite3_stmt* CADODatabase::Prepare(const std::string& text, const SqlParams& params) {
  if (db_ == nullptr) {
    RecordSqliteError();
    return nullptr;
  }
  sqlite3_stmt* statement = nullptr;
  if (const auto found = statements_.find(text); found != statements_.end()) {
    statement = found->second.statement;
  } else {
    // The whole cache is emptied instead of one entry being evicted: with 64 entries cached, the
    // 65th distinct text finalizes all 64 first.
    if (statements_.size() >= kMaxCachedStatements)
      ForgetStatements();
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db_, text.c_str(), static_cast<int>(text.size()),
                           SQLITE_PREPARE_PERSISTENT, &statement, &tail) != SQLITE_OK) {
      RecordSqliteError();
      sqlite3_finalize(statement);
      return nullptr;
    }
    // Empty text, or text holding only a comment, prepares to no statement and still returns
    // SQLITE_OK.
    if (statement == nullptr) {
      RecordError(SQLITE_MISUSE, "the statement text holds no statement");
      return nullptr;
    }
    // One statement per call: a second one after a semicolon is refused, not
    // silently dropped.
    if (tail != nullptr && *tail != '\0') {
      sqlite3_stmt* next = nullptr;
      // The rest is prepared only to see whether it holds a statement. A prepare error counts as
      // more as well, so text like "SELECT 1; junk" is refused.
      const bool more = sqlite3_prepare_v2(db_, tail, -1, &next, nullptr) != SQLITE_OK ||
                        next != nullptr;  // null: only blanks and comments follow
      sqlite3_finalize(next);
      if (more) {
        sqlite3_finalize(statement);
        RecordError(SQLITE_MISUSE, "the statement text holds more than one statement");
        return nullptr;
      }
    }
    // Cached with no shape yet; Shape fills in the shape and its schema count the first time a set
    // of rows opens from this text.
    statements_.emplace(text, Cached{statement, nullptr, 0});
  }
  // The count is checked on every call, cached or not, before any binding. "WHERE a=? AND b=?"
  // given one value reports that it takes 2 parameters and 1 was given.
  if (sqlite3_bind_parameter_count(statement) != static_cast<int>(params.size())) {
    RecordError(SQLITE_RANGE, "the statement takes " +
                                  std::to_string(sqlite3_bind_parameter_count(statement)) +
                                  " parameters, " + std::to_string(params.size()) + " were given");
    return nullptr;
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    // Release clears the bindings made so far, so no half-bound statement stays in the cache.
    if (Bind(statement, static_cast<int>(i) + 1, params[i]) != SQLITE_OK) {
      RecordSqliteError();
      Release(statement);
      return nullptr;
    }
  }
  return statement;
}

// Resets the statement to its start and drops its bindings for the next caller; the statement
// stays prepared and cached.
void CADODatabase::Release(sqlite3_stmt* statement) {
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
}

// Bumping schema_ makes every cached shape stale on its next use: if a shape was learnt at count 3
// and an ALTER TABLE here makes the count 4, that shape is learnt again.
bool CADODatabase::Execute(const std::string& statement, const SqlParams& params) {
  // The statement may change the schema: column facts learnt so far may no
  // longer hold.
  rowidColumns_.clear();
  ++schema_;
  return Run(statement, params);
}

// Takes the first word after leading blanks, letters only: "  UPDATE t SET ..." gives UPDATE,
// while text starting with WITH or with a comment is refused. Statements run this way leave
// schema_ and the rowid facts as they are.
bool CADODatabase::ExecuteRowChange(const std::string& statement, const SqlParams& params) {
  std::size_t start = 0;
  while (start < statement.size() && std::isspace(static_cast<unsigned char>(statement[start])))
    ++start;
  std::size_t end = start;
  while (end < statement.size() && std::isalpha(static_cast<unsigned char>(statement[end])))
    ++end;
  const std::string_view word = std::string_view(statement).substr(start, end - start);
  // A trigger cannot change the schema either.
  if (!EqualsNoCase(word, "insert") && !EqualsNoCase(word, "update") &&
      !EqualsNoCase(word, "delete") && !EqualsNoCase(word, "replace")) {
    RecordError(SQLITE_MISUSE, "only a statement that changes rows runs here");
    return false;
  }
  return Run(statement, params);
}

// Steps until SQLite stops returning rows, so a statement that yields rows still runs to the end.
// affected_ is updated only on success, from sqlite3_changes64 narrowed to long.
bool CADODatabase::Run(const std::string& statement, const SqlParams& params) {
  try {
    sqlite3_stmt* prepared = Prepare(statement, params);
    if (prepared == nullptr)
      return false;
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
      rc = sqlite3_step(prepared);
    if (rc != SQLITE_DONE) {
      RecordSqliteError();
      Release(prepared);
      return false;
    }
    affected_ = static_cast<long>(sqlite3_changes64(db_));
    Release(prepared);
    return true;
  } catch (...) {
    RecordError(SQLITE_NOMEM, "out of memory");
    return false;
  }
}

// Reuses the cached shape only while schema_ is unchanged since that shape was learnt. Otherwise
// it records the names shown, the table column behind each name, the one main-database table they
// all come from, and where the rowid shows.
std::shared_ptr<const RowShape> CADODatabase::Shape(const std::string& text,
                                                    sqlite3_stmt* statement) {
  const auto found = statements_.find(text);
  if (found != statements_.end() && found->second.shape && found->second.schema == schema_)
    return found->second.shape;
  auto shape = std::make_shared<RowShape>();
  const int columns = sqlite3_column_count(statement);
  bool oneTable = columns > 0;
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(statement, i);
    const char* origin = sqlite3_column_origin_name(statement, i);
    const char* table = sqlite3_column_table_name(statement, i);
    const char* database = sqlite3_column_database_name(statement, i);
    shape->names.emplace_back(name != nullptr ? name : "");
    shape->origins.emplace_back(origin != nullptr ? origin : "");
    // "SELECT a, b FROM t" keeps table t; "SELECT a, 1 FROM t" loses it at column 1, because a
    // constant has no table; a join loses it at the first column of the second table.
    if (table == nullptr || database == nullptr || std::string_view(database) != "main" ||
        (i > 0 && shape->table != table)) {
      oneTable = false;
    } else if (i == 0) {
      shape->table = table;
    }
  }
  // With zero columns there is no table either, since oneTable starts false.
  if (!oneTable)
    shape->table.clear();
  std::string rowid;
  if (!shape->table.empty() && RowidColumn(shape->table, rowid) && !rowid.empty()) {
    for (std::size_t i = 0; i < shape->origins.size(); ++i) {
      if (EqualsNoCase(shape->origins[i], rowid)) {
        shape->rowidIndex = static_cast<std::ptrdiff_t>(i);
        break;
      }
    }
  }
  // RowidColumn may have started the cache over: look the statement up again.
  if (const auto again = statements_.find(text);
      again != statements_.end() && again->second.statement == statement) {
    again->second.shape = shape;
    again->second.schema = schema_;
  }
  return shape;
}

bool CADODatabase::RowidColumn(const std::string& table, std::string& column) {
  column.clear();
  if (const auto found = rowidColumns_.find(table); found != rowidColumns_.end()) {
    column = found->second;
    return true;
  }
  // Only a table with rowids can be written back row by row; its rowid shows
  // in "select *" only through a column declared INTEGER PRIMARY KEY.
  const char* type = nullptr;
  // Looking up the column rowid succeeds only for a table that has rowids, so a WITHOUT ROWID
  // table caches an empty name at once.
  if (sqlite3_table_column_metadata(db_, "main", table.c_str(), "rowid", &type, nullptr, nullptr,
                                    nullptr, nullptr) == SQLITE_OK) {
    // The table name goes in as a bound parameter, not spliced into the text.
    sqlite3_stmt* info =
        Prepare("SELECT name, type, pk FROM pragma_table_info(?) WHERE pk > 0", {table});
    if (info == nullptr)
      return false;
    int keys = 0;
    std::string name;
    bool integer = false;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(info)) == SQLITE_ROW) {
      ++keys;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(info, 0));
      const auto* declared = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
      name = text != nullptr ? text : "";
      // Only the last row's name and type are kept, which is enough because they are used only
      // when exactly one key column was seen.
      integer = declared != nullptr && EqualsNoCase(declared, "INTEGER");
    }
    if (rc != SQLITE_DONE) {
      RecordSqliteError();
      Release(info);
      return false;
    }
    Release(info);
    // "id INTEGER PRIMARY KEY" gives id. "id INT PRIMARY KEY", or a key of two columns, gives no
    // column, because only the type name INTEGER makes the column the rowid itself.
    if (keys == 1 && integer)
      column = name;
  }
  // Cached even when empty, so the next shape for this table does not ask SQLite again.
  rowidColumns_.emplace(table, column);
  return true;
}

// -------------------------------------------------------------- set of rows

CADORecordset::~CADORecordset() {
  Close();
}

// Always returns false, so callers can return Fail(...) directly. The report names this set's
// query instead of the connection string.
bool CADORecordset::Fail(std::uint32_t code, const std::string& description) {
  try {
    error_.code = code;
    error_.text = "Query = " + query_ + "\n" + Report("CADORecordset", code, description);
  } catch (...) {
    error_.code = code;
    error_.text.clear();
  }
  return false;
}

bool CADORecordset::FailFromDatabase() {
  return Fail(db_.failure_.code, db_.failure_.description);
}

// Trims leading blanks, refuses text that does not start with "select " (case ignored; a tab after
// SELECT is refused too), then reads every row before returning. The statement is released at once
// and may serve the next caller, while the rows stay here.
bool CADORecordset::Open(const std::string& query, const SqlParams& params) {
  try {
    Close();
    std::size_t start = 0;
    while (start < query.size() && std::isspace(static_cast<unsigned char>(query[start])))
      ++start;
    query_ = query.substr(start);
    // A query shorter than seven characters fails on the length check alone.
    if (!EqualsNoCase(std::string_view(query_).substr(0, 7), "select "))
      return Fail(SQLITE_MISUSE, "only a select statement opens a set of rows");
    sqlite3_stmt* statement = db_.Prepare(query_, params);
    if (statement == nullptr)
      return FailFromDatabase();

    const int columns = sqlite3_column_count(statement);
    rows_.clear();
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      Row row;
      row.reserve(static_cast<std::size_t>(columns));
      for (int i = 0; i < columns; ++i)
        row.push_back(ColumnValue(statement, i));
      rows_.push_back(std::move(row));
    }
    // After a step error no partial rows are kept and the set stays closed.
    if (rc != SQLITE_DONE) {
      db_.RecordSqliteError();
      db_.Release(statement);
      rows_.clear();
      return FailFromDatabase();
    }
    db_.Release(statement);
    // Last use of the statement: learning the shape may start the cache over.
    shape_ = db_.Shape(query_, statement);
    // With no rows, current_ equals rows_.size(), which Field and Edit treat as no current row.
    current_ = 0;
    state_ = EditState::kNone;
    open_ = true;
    return true;
  } catch (...) {
    rows_.clear();
    return Fail(SQLITE_NOMEM, "out of memory");
  }
}

// Drops the appended row and goes back to the row that was current before AddNew, or restores the
// saved copy of an edited row. Only rows_ is touched, never the database.
void CADORecordset::CancelUpdate() {
  if (state_ == EditState::kAdding && !rows_.empty()) {
    rows_.pop_back();
    current_ = addedFrom_;
  } else if (state_ == EditState::kEditing && current_ < rows_.size()) {
    rows_[current_] = std::move(saved_);
  }
  saved_.clear();
  written_.clear();
  state_ = EditState::kNone;
}

void CADORecordset::Close() {
  if (!open_)
    return;
  CancelUpdate();
  rows_.clear();
  shape_.reset();
  current_ = 0;
  open_ = false;
}

// current_ stops at rows_.size(), one past the last row, which marks the end of the set.
void CADORecordset::MoveNext() {
  // Only Update writes a row: leaving it discards what was not written.
  if (state_ != EditState::kNone)
    CancelUpdate();
  if (current_ < rows_.size())
    ++current_;
}

// Appends a row of default-constructed values, one per column, and makes it current; the row
// exists only in memory until Update inserts it.
bool CADORecordset::AddNew() {
  try {
    if (!open_)
      return Fail(SQLITE_MISUSE, "the set of rows is not open");
    if (shape_->table.empty())
      return Fail(SQLITE_MISUSE, "the set of rows does not come from one table; it takes no rows");
    if (state_ != EditState::kNone)
      CancelUpdate();
    addedFrom_ = current_;
    rows_.emplace_back(shape_->names.size());
    current_ = rows_.size() - 1;
    written_.assign(shape_->names.size(), false);
    state_ = EditState::kAdding;
    return true;
  } catch (...) {
    return Fail(SQLITE_NOMEM, "out of memory");
  }
}

// The saved copy lets CancelUpdate restore the row, and lets Update find the row by its original
// rowid even after the rowid column was overwritten.
void CADORecordset::Edit() {
  try {
    if (!open_ || current_ >= rows_.size()) {
      Fail(SQLITE_MISUSE, "there is no current row to edit");
      return;
    }
    if (state_ != EditState::kNone)
      CancelUpdate();
    saved_ = rows_[current_];
    written_.assign(shape_->names.size(), false);
    state_ = EditState::kEditing;
  } catch (...) {
    state_ = EditState::kNone;
    Fail(SQLITE_NOMEM, "out of memory");
  }
}

std::ptrdiff_t CADORecordset::ColumnIndex(std::string_view column) {
  const auto& names = shape_->names;
  // Rows are read column by column with the same names: an exact match comes
  // first and costs no case folding.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == column)
      return static_cast<std::ptrdiff_t>(i);
  }
  // A second pass ignores case, so the column MAC finds the name mac only here.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (EqualsNoCase(names[i], column))
      return static_cast<std::ptrdiff_t>(i);
  }
  // A name neither pass matches records SQLITE_ERROR and returns -1, which every caller checks
  // before indexing.
  Fail(SQLITE_ERROR, "no such column: " + std::string(column));
  return -1;
}

// The pointer leads into rows_ and stays valid only until rows_ changes, for example when AddNew
// appends a row or Close runs.
const SqlValue* CADORecordset::Field(std::string_view column) {
  if (!open_ || current_ >= rows_.size()) {
    Fail(SQLITE_MISUSE, "there is no current row");
    return nullptr;
  }
  const auto index = ColumnIndex(column);
  if (index < 0)
    return nullptr;
  return &rows_[current_][static_cast<std::size_t>(index)];
}

bool CADORecordset::ReadField(std::string_view column, std::int32_t& value) {
  try {
    // Zeroed first, so every failure leaves 0; a NULL field, or text of blanks only, reads as 0
    // and returns true.
    value = 0;
    const SqlValue* field = Field(column);
    if (field == nullptr)
      return false;
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    std::int64_t whole = 0;
    if (const auto* integer = std::get_if<std::int64_t>(field)) {
      whole = *integer;
    } else if (const auto* real = std::get_if<double>(field)) {
      // The negated test also sends NaN to the error. A double in range is cut toward zero, so 2.9
      // reads as 2.
      if (!(*real >= kMin && *real <= kMax))
        return Fail(SQLITE_RANGE, "field " + std::string(column) + " holds no 32-bit integer");
      whole = static_cast<std::int64_t>(*real);
    } else if (const auto* text = std::get_if<std::string>(field)) {
      std::size_t first = 0;
      std::size_t last = text->size();
      while (first < last && std::isspace(static_cast<unsigned char>((*text)[first])))
        ++first;
      while (last > first && std::isspace(static_cast<unsigned char>((*text)[last - 1])))
        --last;
      if (first == last)
        return true;
      const char* begin = text->data() + first;
      const char* end = text->data() + last;
      // from_chars accepts a leading minus but no plus, and must use up the whole trimmed text: "
      // 42 " reads as 42, while "42x" and "+42" fail.
      const auto parsed = std::from_chars(begin, end, whole);
      if (parsed.ec != std::errc() || parsed.ptr != end)
        return Fail(SQLITE_MISMATCH, "field " + std::string(column) + " holds no integer");
    }
    // 3000000000 parses as a 64-bit integer but is above 2147483647, so it fails here.
    if (whole < kMin || whole > kMax)
      return Fail(SQLITE_RANGE, "field " + std::string(column) + " holds no 32-bit integer");
    value = static_cast<std::int32_t>(whole);
    return true;
  } catch (...) {
    return Fail(SQLITE_NOMEM, "out of memory");
  }
}

// Any stored type becomes text, and NULL gives an empty string with true. %.15g keeps at most 15
// significant digits, so 0.1 reads as "0.1".
bool CADORecordset::ReadField(std::string_view column, std::string& value) {
  try {
    value.clear();
    const SqlValue* field = Field(column);
    if (field == nullptr)
      return false;
    if (const auto* integer = std::get_if<std::int64_t>(field)) {
      value = std::to_string(*integer);
    } else if (const auto* real = std::get_if<double>(field)) {
      char text[32];
      std::snprintf(text, sizeof text, "%.15g", *real);
      value = text;
    } else if (const auto* stored = std::get_if<std::string>(field)) {
      value = *stored;
    }
    return true;
  } catch (...) {
    return Fail(SQLITE_NOMEM, "out of memory");
  }
}

// Changes only the in-memory row and marks the column as written. A column with no table column
// behind it, such as an expression, is refused, because Update would have no name to write it
// under.
bool CADORecordset::Write(std::string_view column, SqlValue value) {
  try {
    if (state_ == EditState::kNone)
      return Fail(SQLITE_MISUSE, "no row is being added or edited");
    const auto index = ColumnIndex(column);
    if (index < 0)
      return false;
    const auto i = static_cast<std::size_t>(index);
    if (shape_->origins[i].empty())
      return Fail(SQLITE_MISUSE, "column " + std::string(column) + " is no table column");
    rows_[current_][i] = std::move(value);
    written_[i] = true;
    return true;
  } catch (...) {
    return Fail(SQLITE_NOMEM, "out of memory");
  }
}

bool CADORecordset::WriteField(std::string_view column, std::int64_t value) {
  return Write(column, value);
}

// The string copy is made before Write is called and may throw, so it needs its own try.
bool CADORecordset::WriteField(std::string_view column, std::string_view value) {
  try {
    return Write(column, std::string(value));
  } catch (...) {
    return Fail(SQLITE_NOMEM, "out of memory");
  }
}

// Every failure below cancels the pending change, so the in-memory row goes back to what was read,
// or the added row is dropped.
bool CADORecordset::Update() {
  if (state_ == EditState::kNone)
    return true;
  try {
    std::string columns;
    SqlParams values;
    for (std::size_t i = 0; i < written_.size(); ++i) {
      if (!written_[i])
        continue;
      if (!columns.empty())
        columns += ',';
      // Origins are the table's own column names, not the select's aliases, so "SELECT mac AS m"
      // writes back to mac.
      columns += QuoteIdentifier(shape_->origins[i]);
      values.push_back(rows_[current_][i]);
    }
    std::string statement;
    if (state_ == EditState::kAdding) {
      if (values.empty()) {
        // An added row with no column written still inserts a row, filled with the table's
        // defaults.
        statement = "INSERT INTO " + QuoteIdentifier(shape_->table) + " DEFAULT VALUES";
      } else {
        std::string marks;
        for (std::size_t i = 0; i < values.size(); ++i)
          marks += i == 0 ? "?" : ",?";
        statement = "INSERT INTO " + QuoteIdentifier(shape_->table) + " (" + columns +
                    ") VALUES (" + marks + ")";
      }
    } else {
      // An edit that wrote nothing succeeds without touching the database.
      if (values.empty()) {
        CancelUpdate();
        return true;
      }
      if (shape_->rowidIndex < 0) {
        CancelUpdate();
        return Fail(SQLITE_MISUSE, "the set of rows shows no rowid; its rows cannot be written");
      }
      // Taken from saved_, the row as read, so a write to the rowid column itself still targets
      // the original row.
      const SqlValue& rowid = saved_[static_cast<std::size_t>(shape_->rowidIndex)];
      if (!std::holds_alternative<std::int64_t>(rowid)) {
        CancelUpdate();
        return Fail(SQLITE_MISUSE, "the row has no rowid; it cannot be written");
      }
      std::string assignments;
      for (std::size_t i = 0; i < written_.size(); ++i) {
        if (!written_[i])
          continue;
        if (!assignments.empty())
          assignments += ',';
        assignments += QuoteIdentifier(shape_->origins[i]) + "=?";
      }
      statement =
          "UPDATE " + QuoteIdentifier(shape_->table) + " SET " + assignments + " WHERE rowid=?";
      // The rowid goes last, matching the final ? after the assignments.
      values.push_back(rowid);
    }

    sqlite3_stmt* prepared = db_.Prepare(statement, values);
    if (prepared == nullptr) {
      CancelUpdate();
      return FailFromDatabase();
    }
    // Stepped once: INSERT and UPDATE yield no rows, so SQLITE_DONE is the only success.
    const int rc = sqlite3_step(prepared);
    if (rc != SQLITE_DONE) {
      db_.RecordSqliteError();
      db_.Release(prepared);
      CancelUpdate();
      return FailFromDatabase();
    }
    db_.Release(prepared);
    // A new row gets its rowid from SQLite only when the set shows a rowid column.
    if (state_ == EditState::kAdding) {
      if (shape_->rowidIndex >= 0)
        rows_[current_][static_cast<std::size_t>(shape_->rowidIndex)] =
            static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_.db_));
    } else if (sqlite3_changes(db_.db_) == 0) {
      // An UPDATE that changed zero rows found no row with that rowid.
      CancelUpdate();
      return Fail(SQLITE_NOTFOUND, "the row cannot be found to be written; it was deleted");
    }
    saved_.clear();
    written_.clear();
    state_ = EditState::kNone;
    return true;
  } catch (...) {
    CancelUpdate();
    return Fail(SQLITE_NOMEM, "out of memory");
  }
}

}  // namespace brevant

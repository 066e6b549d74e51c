/*
 * Exercises CADODatabase and CADORecordset against a SQLite file in a temporary folder. The cases
 * cover creating, opening and closing a database, running single bound statements, and reading and
 * writing rows through a recordset. The AdoTest fixture builds a table t of three rows and a
 * writes table that its triggers feed on every insert or update of t. It then empties writes, so a
 * test can count writes to prove that a cancelled or empty edit touched nothing. Failures are
 * checked through LastError, whose text is a fixed report naming the connection or query, the code
 * as eight hex digits, its meaning, the source and the description.
 */
#include "records/ado_database.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace brevant {
namespace {

using testing::TempDir;

// Builds the report a CADODatabase failure is expected to leave in LastError().text. The code is
// passed in already as eight hex digits, so code 14 appears as "0000000e".
std::string DatabaseReport(const std::string& connection, const std::string& code,
                           const std::string& meaning, const std::string& description) {
  return "Connection String = " + connection + "\nCADODataBase Error\n\tCode = " + code +
         "\n\tCode meaning = " + meaning + "\n\tSource = SQLite\n\tDescription = " + description +
         "\n";
}

TEST(AdoConnection, CreateOpenAndCloseReportEveryFailure) {
  TempDir dir;
  const std::string file = (dir / "t.db").string();
  CADODatabase db;
  // Create only makes the file and leaves the database closed; Open is a separate step, as the
  // next two checks show.
  ASSERT_TRUE(db.Create(file)) << db.LastError().text;
  EXPECT_FALSE(db.IsOpen());
  EXPECT_TRUE(db.Open(file)) << db.LastError().text;
  EXPECT_TRUE(db.IsOpen());
  db.Close();
  EXPECT_FALSE(db.IsOpen());

  // Create refuses an existing file with code 14 and a description of its own, while the meaning
  // is still SQLite's text for that code.
  EXPECT_FALSE(db.Create(file));  // exists already
  EXPECT_EQ(db.LastError().code, 14u);
  EXPECT_EQ(db.LastError().text, DatabaseReport(file, "0000000e", "unable to open database file",
                                                "the database file exists already"));

  const std::string missing = (dir / "missing.db").string();
  // Open does not create a missing file; here the description is SQLite's own message, unlike the
  // Create case above.
  EXPECT_FALSE(db.Open(missing));
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(db.LastError().text, DatabaseReport(missing, "0000000e", "unable to open database file",
                                                "unable to open database file"));

  // 4096 bytes of 'x' carry no SQLite header, so Open fails with code 26 instead of treating the
  // file as an empty database.
  const std::string junk = dir.Write("junk.db", std::string(4096, 'x')).string();
  EXPECT_FALSE(db.Open(junk));
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(db.LastError().code, 26u) << db.LastError().text;  // not a database

  // A parent folder that does not exist makes Create fail; after the failed opens above db is
  // closed, so Execute fails as well.
  EXPECT_FALSE(db.Create((dir / "no" / "folder.db").string()));
  EXPECT_FALSE(db.Execute("CREATE TABLE t(a)"));  // closed
}

class AdoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = (dir_ / "t.db").string();
    ASSERT_TRUE(db_.Create(file_));
    ASSERT_TRUE(db_.Open(file_));
    // Turning synchronous off lets SQLite skip waiting for the disk on each write, which only
    // speeds up the setup below.
    ASSERT_TRUE(db_.Execute("PRAGMA synchronous=OFF"));
    ASSERT_TRUE(db_.Execute("CREATE TABLE t(ID INTEGER PRIMARY KEY, n int, s char(10))"));
    // Counts every row write, so a test can see that nothing was written.
    ASSERT_TRUE(db_.Execute("CREATE TABLE writes(what)"));
    ASSERT_TRUE(db_.Execute(
        "CREATE TRIGGER t_updated AFTER UPDATE ON t BEGIN INSERT INTO writes VALUES('u'); END"));
    ASSERT_TRUE(db_.Execute(
        "CREATE TRIGGER t_inserted AFTER INSERT ON t BEGIN INSERT INTO writes VALUES('i'); END"));
    // In the empty table the INTEGER PRIMARY KEY hands out IDs 1, 2 and 3 in this order, which
    // TextOf(1) == "one" relies on.
    const std::pair<int, const char*> rows[] = {{1, "one"}, {2, "two"}, {3, "three"}};
    for (const auto& [n, s] : rows)
      ASSERT_TRUE(db_.Execute("INSERT INTO t(n, s) VALUES(?, ?)", {std::int64_t{n}, s}));
    // The three inserts fired t_inserted three times, so writes is emptied to give every test a
    // starting count of 0.
    ASSERT_TRUE(db_.Execute("DELETE FROM writes"));
  }

  // Reads count(*) through a recordset; the -1 start makes a failed read show as -1 instead of a
  // plausible count.
  long Count(const std::string& table) {
    CADORecordset rs(db_);
    std::int32_t count = -1;
    EXPECT_TRUE(rs.Open("select count(*) AS c from " + table));
    EXPECT_TRUE(rs.ReadField("c", count));
    return count;
  }
  // When no row has this ID, ReadField fails, the EXPECT reports it, and the text comes back
  // empty.
  std::string TextOf(std::int64_t id) {
    CADORecordset rs(db_);
    std::string text;
    EXPECT_TRUE(rs.Open("select * from t where ID=?", {id}));
    EXPECT_TRUE(rs.ReadField("s", text));
    return text;
  }

  TempDir dir_;
  std::string file_;
  CADODatabase db_;
};

TEST_F(AdoTest, ExecuteBindsValuesAndCountsAffectedRows) {
  // The quotes in the text survive because the value is bound, not spliced into the SQL; n >= 2
  // matches the rows with n 2 and 3, hence 2 affected rows.
  ASSERT_TRUE(db_.Execute("UPDATE t SET s=? WHERE n >= ?", {std::string("it's \"x\""), 2}));
  EXPECT_EQ(db_.AffectedRows(), 2);
  EXPECT_EQ(TextOf(2), "it's \"x\"");
  EXPECT_EQ(TextOf(1), "one");

  // One value for two placeholders fails before anything runs, with a message naming both counts.
  EXPECT_FALSE(db_.Execute("UPDATE t SET s=? WHERE n=?", {std::string("too few")}));
  EXPECT_NE(db_.LastError().text.find("takes 2 parameters, 1 were given"), std::string::npos);
  // One statement per call: whatever follows a semicolon never runs.
  EXPECT_FALSE(db_.Execute("DELETE FROM writes; DROP TABLE t"));
  EXPECT_EQ(Count("t"), 3);
  // A trailing semicolon followed only by a comment still counts as one statement, and it touches
  // all 3 rows.
  EXPECT_TRUE(db_.Execute("UPDATE t SET n=n; -- the whole table\n")) << db_.LastError().text;
  EXPECT_EQ(db_.AffectedRows(), 3);
}

// Row changes keep what was learnt of the columns; so nothing that changes the
// schema may run that way.
TEST_F(AdoTest, ExecuteRowChangeRunsOnlyStatementsThatChangeRows) {
  for (const char* schemaChange :
       {"ALTER TABLE t ADD COLUMN extra int", "drop table writes", "CREATE TABLE u(a)",
        "PRAGMA user_version=3", "select * from t", "WITH x AS (SELECT 1) DELETE FROM t",
        "  -- a comment first\nDELETE FROM t"}) {
    EXPECT_FALSE(db_.ExecuteRowChange(schemaChange)) << schemaChange;
    EXPECT_NE(db_.LastError().text.find("only a statement that changes rows"), std::string::npos)
        << schemaChange;
  }
  EXPECT_EQ(Count("t"), 3);
  EXPECT_EQ(Count("writes"), 0);
  // Makes the recordset learn the shape of select * before the row changes below, so the later
  // rename checks that this shape is learnt again.
  ASSERT_EQ(TextOf(1), "one");  // the shape of select * is learnt

  // ?1 takes 2 and ?2 takes "x", so the rows with n 2 and 3 get s = "x"; leading blanks and lower
  // case are accepted.
  ASSERT_TRUE(db_.ExecuteRowChange("\n  update t SET s=?2 WHERE n>=?1", {std::int64_t{2}, "x"}));
  EXPECT_EQ(db_.AffectedRows(), 2);
  EXPECT_EQ(TextOf(3), "x");
  ASSERT_TRUE(db_.ExecuteRowChange("Insert INTO t(n, s) VALUES(4, 'four')"));
  // REPLACE with ID 4 overwrites the row just inserted, as TextOf(4) then shows.
  ASSERT_TRUE(db_.ExecuteRowChange("REPLACE INTO t(ID, n, s) VALUES(4, 4, 'vier')"));
  EXPECT_EQ(TextOf(4), "vier");
  ASSERT_TRUE(db_.ExecuteRowChange("DELETE FROM t WHERE n=?", {std::int64_t{9}}));
  EXPECT_EQ(db_.AffectedRows(), 0);
  // A change of the schema afterwards is still seen.
  ASSERT_TRUE(db_.Execute("ALTER TABLE t RENAME COLUMN s TO text"));
  CADORecordset rs(db_);
  std::string text;
  ASSERT_TRUE(rs.Open("select * from t where ID=4"));
  EXPECT_TRUE(rs.ReadField("text", text));
  EXPECT_EQ(text, "vier");
}

TEST_F(AdoTest, UpdateWithoutPendingEditIsTrueAndWritesNothing) {
  CADORecordset rs(db_);
  ASSERT_TRUE(rs.Open("select * from t order by ID"));
  // RowCount is the number of rows the select returned; Update with nothing pending, or after an
  // Edit with no WriteField, returns true and runs nothing, so writes stays 0.
  EXPECT_EQ(rs.RowCount(), 3);
  EXPECT_TRUE(rs.Update());
  rs.Edit();
  EXPECT_TRUE(rs.Update());  // an edit that changed no field
  rs.Close();
  EXPECT_EQ(Count("writes"), 0);
}

TEST_F(AdoTest, EditWritesTheCurrentRowBackAndAddNewInserts) {
  CADORecordset rs(db_);
  ASSERT_TRUE(rs.Open("select * from t order by ID"));
  // Moves to ID 2 so the Edit changes only that row, leaving rows 1 and 3 as the checks below
  // expect.
  rs.MoveNext();
  rs.Edit();
  ASSERT_TRUE(rs.WriteField("S", "second"));  // names ignore letter case
  ASSERT_TRUE(rs.WriteField("n", 20));
  ASSERT_TRUE(rs.Update()) << rs.LastError().text;
  std::string text;
  EXPECT_TRUE(rs.ReadField("s", text));
  EXPECT_EQ(text, "second");

  // Only s is written, so the table's rowid supplies the ID, which reads back after Update; one
  // update plus one insert make writes count 2.
  ASSERT_TRUE(rs.AddNew());
  ASSERT_TRUE(rs.WriteField("s", "four"));
  ASSERT_TRUE(rs.Update()) << rs.LastError().text;
  std::int32_t id = 0;
  EXPECT_TRUE(rs.ReadField("ID", id));
  EXPECT_EQ(rs.RowCount(), 4);
  rs.Close();

  EXPECT_EQ(TextOf(1), "one");
  EXPECT_EQ(TextOf(2), "second");
  EXPECT_EQ(TextOf(3), "three");
  EXPECT_EQ(TextOf(id), "four");
  EXPECT_EQ(Count("writes"), 2);
}

// Close drops a pending AddNew, and MoveNext drops a pending Edit, so the later Update has nothing
// left to write.
TEST_F(AdoTest, CloseAndMoveNextDiscardWhatUpdateDidNotWrite) {
  CADORecordset rs(db_);
  ASSERT_TRUE(rs.Open("select * from t"));
  ASSERT_TRUE(rs.AddNew());
  ASSERT_TRUE(rs.WriteField("s", "never"));
  rs.Close();
  EXPECT_EQ(Count("t"), 3);

  ASSERT_TRUE(rs.Open("select * from t order by ID"));
  rs.Edit();
  ASSERT_TRUE(rs.WriteField("s", "never"));
  rs.MoveNext();
  EXPECT_TRUE(rs.Update());
  rs.Close();
  EXPECT_EQ(TextOf(1), "one");
  EXPECT_EQ(Count("writes"), 0);
}

TEST_F(AdoTest, IntegersReadWhole) {
  struct Case {
    SqlValue stored;
    bool ok;
    std::int32_t value;
  };
  // Each case: the value stored in n, whether ReadField should succeed, and the int32 it should
  // yield. NULL and "" read as 0, surrounding spaces are allowed, and trailing letters or 2^40
  // (beyond 32 bits) fail.
  const Case cases[] = {
      {std::int64_t{70000}, true, 70000},   {std::int64_t{7}, true, 7},
      {std::int64_t{-70000}, true, -70000}, {std::int64_t{2147483647}, true, 2147483647},
      {std::monostate{}, true, 0},          {std::string(""), true, 0},
      {std::string(" 12 "), true, 12},      {std::string("12abc"), false, 0},
      {std::int64_t{1} << 40, false, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(db_.Execute("UPDATE t SET n=? WHERE ID=1", {c.stored}));
    CADORecordset rs(db_);
    ASSERT_TRUE(rs.Open("select * from t where ID=1"));
    // The -1 start shows that ReadField sets the output to 0 even when it fails.
    std::int32_t value = -1;
    EXPECT_EQ(rs.ReadField("n", value), c.ok) << rs.LastError().text;
    EXPECT_EQ(value, c.value);
  }
}

TEST_F(AdoTest, TextsReadAsStoredAndNullReadsEmpty) {
  ASSERT_TRUE(db_.Execute("UPDATE t SET s=NULL WHERE ID=1"));
  ASSERT_TRUE(db_.Execute("UPDATE t SET s='  padded  ' WHERE ID=2"));
  CADORecordset rs(db_);
  ASSERT_TRUE(rs.Open("select * from t order by ID"));
  // The "stale" start shows that NULL overwrites it with an empty string; an integer column reads
  // as its decimal text, and padding is kept as stored.
  std::string text = "stale";
  EXPECT_TRUE(rs.ReadField("s", text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(rs.ReadField("n", text));
  EXPECT_EQ(text, "1");
  rs.MoveNext();
  EXPECT_TRUE(rs.ReadField("s", text));
  EXPECT_EQ(text, "  padded  ");

  // An unknown column fails with a SQLite-style message, and so does any read once MoveNext has
  // gone past the last row.
  EXPECT_FALSE(rs.ReadField("nothing", text));
  EXPECT_NE(rs.LastError().text.find("no such column: nothing"), std::string::npos);
  rs.MoveNext();
  rs.MoveNext();  // past the last row
  EXPECT_FALSE(rs.ReadField("s", text));
}

TEST_F(AdoTest, SyntaxErrorLeavesQueryAndReportInLastError) {
  CADORecordset rs(db_);
  // The report shows the query with its leading blanks trimmed and without the bound value; code 1
  // prints as 00000001.
  EXPECT_FALSE(rs.Open("  \tselect * form t where n=?", {std::int64_t{1}}));
  EXPECT_FALSE(rs.IsOpen());
  EXPECT_EQ(rs.LastError().code, 1u);
  EXPECT_EQ(rs.LastError().text,
            "Query = select * form t where n=?\n"
            "CADORecordset Error\n\tCode = 00000001\n\tCode meaning = SQL logic error\n"
            "\tSource = SQLite\n\tDescription = near \"form\": syntax error\n");

  // Open refuses a delete, and the 3 rows that remain show it was never run.
  EXPECT_FALSE(rs.Open("delete from t"));  // only a select opens rows
  EXPECT_EQ(Count("t"), 3);
}

TEST_F(AdoTest, FailedRowWriteCancelsThePendingChange) {
  // These two triggers abort every update and every insert on t, so each Update below must fail.
  ASSERT_TRUE(db_.Execute(
      "CREATE TRIGGER t_refused BEFORE UPDATE ON t BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  ASSERT_TRUE(
      db_.Execute("CREATE TRIGGER t_full BEFORE INSERT ON t BEGIN "
                  "SELECT RAISE(ABORT, 'full'); END"));
  CADORecordset rs(db_);
  ASSERT_TRUE(rs.Open("select * from t order by ID"));
  rs.Edit();
  ASSERT_TRUE(rs.WriteField("s", "changed"));
  EXPECT_FALSE(rs.Update());
  EXPECT_EQ(rs.LastError().code, 0x713u);  // constraint failed by a trigger
  EXPECT_NE(rs.LastError().text.find("\tDescription = refused\n"), std::string::npos);
  std::string text;
  // After the failed Update the row reads its stored value again: the pending edit was dropped,
  // not kept for a retry.
  EXPECT_TRUE(rs.ReadField("s", text));
  EXPECT_EQ(text, "one");
  EXPECT_TRUE(rs.Update());  // nothing pending any more

  ASSERT_TRUE(rs.AddNew());
  ASSERT_TRUE(rs.WriteField("s", "four"));
  EXPECT_FALSE(rs.Update());
  // The failed insert leaves RowCount at 3, and WriteField fails because no Edit or AddNew is
  // pending.
  EXPECT_EQ(rs.RowCount(), 3);
  EXPECT_FALSE(rs.WriteField("s", "no edit"));
  rs.Close();
  EXPECT_EQ(TextOf(1), "one");
  EXPECT_EQ(Count("t"), 3);
}

TEST_F(AdoTest, RowsWithoutATableBehindThemCannotBeWritten) {
  CADORecordset rs(db_);
  // The computed column m belongs to no table, so AddNew is refused at once.
  ASSERT_TRUE(rs.Open("select n + 1 AS m, s from t"));
  EXPECT_FALSE(rs.AddNew());
  // A table without an INTEGER PRIMARY KEY shows no rowid in its rows.
  ASSERT_TRUE(db_.Execute("CREATE TABLE plain(a int)"));
  ASSERT_TRUE(db_.Execute("INSERT INTO plain VALUES(1)"));
  // Reopening the recordset without Close replaces the previous select; on plain, Update fails and
  // a keeps its stored value 1.
  ASSERT_TRUE(rs.Open("select * from plain"));
  rs.Edit();
  ASSERT_TRUE(rs.WriteField("a", 2));
  EXPECT_FALSE(rs.Update());
  std::int32_t a = 0;
  EXPECT_TRUE(rs.ReadField("a", a));
  EXPECT_EQ(a, 1);
}

}  // namespace
}  // namespace brevant

/*
 * Tests the device status store, which keeps one ap_info row per discovered MAC in a database
 * file: the file's life, its codes and texts, its queries, and its locking under threads. Each
 * test builds rows with Device and Mac, changes them through the store's setters, and checks them
 * two ways. One is the store's own queries, through QueryAll and Macs. The other is a copy of the
 * file read column by column as text, through RawRow. TraceTest also sends diagnostic lines to a
 * sink it sets, and clears that sink in TearDown so later tests see no trace.
 */
#include "records/status_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <map>
#include <thread>

#include "app/exe_dir.h"
#include "i18n/language.h"
#include "records/diag_log.h"
#include "support/temp_dir.h"

namespace brevant {
namespace {

using testing::TempDir;

// Builds a device whose date, SSIDs and keys all end in the tag. A second discovery with a new tag
// can then be told apart column by column, e.g. "ssid2-a" becoming "ssid2-b".
DiscoveredDevice Device(const std::string& mac, const std::string& tag = "a") {
  return {mac,          "2025-03-05 10:11:" + tag, "ssid2-" + tag, "ssid5-" + tag, "key2-" + tag,
          "key5-" + tag};
}

// Puts the high and low bytes of i into the last two octets. Mac(529) gives "C8:3A:35:00:02:11",
// so each i up to 0xFFFF gives its own MAC and upper-case hex text.
std::string Mac(int i) {
  char text[18];
  std::snprintf(text, sizeof text, "C8:3A:35:00:%02X:%02X", (i >> 8) & 0xff, i & 0xff);
  return text;
}

// Reads a row the way a person would look at the file while the tool runs: a
// copy of it (the store keeps the file locked), every column as text.
std::map<std::string, std::string> RawRow(const std::filesystem::path& file,
                                          const std::string& mac) {
  // The copy is overwritten on each call, so every read sees the file as it is now.
  const auto copy = file.string() + ".copy";
  std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
  CADODatabase db;
  EXPECT_TRUE(db.Open(copy)) << db.LastError().text;
  CADORecordset rs(db);
  EXPECT_TRUE(rs.Open("select * from ap_info where mac=?", {mac})) << rs.LastError().text;
  std::map<std::string, std::string> row;
  // Zero rows, or a MAC matched twice, gives an empty map, so a comparison with an expected row
  // fails.
  if (rs.RowCount() != 1)
    return row;
  // Every column is read as text, so a column with no value (a cleared result, for one) comes back
  // as "".
  for (const char* column :
       {"result", "mac", "ap_para_status", "ap_para_status_str", "ap_logo_status",
        "ap_logo_status_str", "ap_antitheft_status", "ap_antitheft_status_str", "ap_date",
        "ap_ssid2", "ap_ssid5", "ap_wpakey2", "ap_wpakey5"})
    EXPECT_TRUE(rs.ReadField(column, row[column]));
  return row;
}

// The query's outputs in one value; count starts at -1 so a test can tell a count that was set to
// 0 from one left untouched.
struct Query {
  bool ok = false;
  std::vector<ap_info_stu> rows;
  int count = -1, success = 0, fail = 0;
};

// Sorts by MAC, ascending, with no filter unless told otherwise; success and fail start at 0, so
// they hold just this query's tallies.
Query QueryAll(CSqlManagement& store, bool ascending = true, SortKey key = SORT_BY_MAC,
               std::string_view filter = {}) {
  Query q;
  q.ok = store.QueryDevices(ascending, key, filter, q.rows, q.count, q.success, q.fail);
  return q;
}

std::vector<std::string> Macs(const Query& q) {
  std::vector<std::string> macs;
  for (const auto& row : q.rows)
    macs.push_back(row.mac);
  return macs;
}

// Gives each test a new store on data.db in its own temporary directory.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { store_ = std::make_unique<CSqlManagement>(dir_ / "data.db"); }
  std::map<std::string, std::string> Raw(const std::string& mac) {
    return RawRow(store_->DatabaseFile(), mac);
  }

  TempDir dir_;
  std::unique_ptr<CSqlManagement> store_;
};

// The store removes its file on destruction and clears whatever it finds when created.
TEST(StoreLifecycle, FileIsDeletedAtCreationAndAtDestruction) {
  TempDir dir;
  const auto file = dir / "data.db";
  {
    CSqlManagement first(file);
    ASSERT_TRUE(first.IsOpen());
    ASSERT_TRUE(first.InsertOrUpdateDevice(Device(Mac(1))));
  }
  EXPECT_FALSE(std::filesystem::exists(file));

  // Whatever an earlier run left (here a broken file and a stale journal), a
  // new store starts with an empty table.
  dir.Write("data.db", "not a database");
  // A journal next to a file that is not a database: the new store must still open, and must
  // delete the journal.
  dir.Write("data.db-journal", std::string(512, '\x7f'));
  CSqlManagement second(file);
  ASSERT_TRUE(second.IsOpen());
  const Query q = QueryAll(second);
  EXPECT_TRUE(q.ok);
  EXPECT_EQ(q.count, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "data.db-journal"));

  // With no path given, the store's file lies beside the executable.
  EXPECT_EQ(CSqlManagement::DefaultDatabaseFile(), ExecutableDirectory() / "data.db");
}

// data.db holds the Wi-Fi keys devices report: its owner's alone, and never
// written through a link someone put in its place.
TEST(StoreLifecycle, TheDatabaseIsItsOwnersAloneAndNoLinkIsFollowed) {
  // data.db is made a link to a file in another directory before the store opens it.
  TempDir dir, elsewhere;
  const auto victim = elsewhere.Write("victim.db", "the victim's own");
  const auto file = dir / "data.db";
  std::filesystem::create_symlink(victim, file);
  // With umask 022 a plain create would give 0644, so the 0600 checked below comes from the store
  // itself. The old mask is restored at once so later tests are not affected.
  const mode_t mask = ::umask(022);
  {
    CSqlManagement store(file);
    ::umask(mask);
    ASSERT_TRUE(store.IsOpen());
    ASSERT_TRUE(store.InsertOrUpdateDevice(Device(Mac(1))));
    // The link has been replaced by a real file rather than written through.
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  // The linked file still holds its first text after the store has written and been destroyed.
  EXPECT_EQ(testing::ReadBytes(victim), "the victim's own");
}

// The parent directory does not exist, so opening fails and each call must report failure without
// touching its outputs.
TEST(StoreLifecycle, StoreThatCannotOpenFailsEveryOperation) {
  TempDir dir;
  CSqlManagement store(dir / "missing" / "data.db");
  EXPECT_FALSE(store.IsOpen());
  EXPECT_FALSE(store.InsertOrUpdateDevice(Device(Mac(1))));
  EXPECT_FALSE(store.SetParaStatus(Mac(1), OPERATING));
  EXPECT_FALSE(store.SetLogoStatus(Mac(1), OPERATING));
  EXPECT_FALSE(store.SetAntiTheftStatus(Mac(1), OPERATING));
  EXPECT_FALSE(store.SetResult(Mac(1), 1));
  // An unopened store judges every device idle instead of failing.
  EXPECT_EQ(store.EvaluateDevice(Mac(1)), RESULT_IDLE);
  EXPECT_FALSE(store.ResetStatuses());
  EXPECT_FALSE(store.DeleteAllDevices());
  EXPECT_FALSE(store.ExecuteSql("DELETE FROM ap_info"));
  std::vector<ap_info_stu> rows;
  // The counters start at values a failed query must not change. Rows must be left empty.
  int count = 4, success = 5, fail = 6;
  EXPECT_FALSE(store.QueryDevices(true, SORT_BY_MAC, "", rows, count, success, fail));
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(success, 5);
  EXPECT_EQ(fail, 6);
  ap_info_stu row;
  row.mac = "stale";
  // GetDevice clears the row even when it fails, so stale fields never look like a result.
  EXPECT_FALSE(store.GetDevice("", row));
  EXPECT_EQ(row.mac, "");
}

// Checks the verdict for every listed set of three codes. Codes outside the known range count as
// no code at all: 9,1,9 is busy because of the 1 alone, and -1,0,70000 is idle. One failing code
// outweighs a success, as 2,3,0 shows.
TEST(StoreCodes, EvaluateCodesClassifiesEveryCombination) {
  struct Case {
    std::int32_t para, logo, anti;
    DeviceResult result;
  };
  // Each row reads para, logo, anti-theft code, then the verdict expected.
  const Case cases[] = {
      {2, 0, 0, RESULT_SUCCESS}, {2, 3, 0, RESULT_FAILED},    {4, 1, 0, RESULT_BUSY},
      {0, 0, 0, RESULT_IDLE},    {0, 0, 2, RESULT_SUCCESS},   {0, 0, 7, RESULT_FAILED},
      {0, 2, 0, RESULT_SUCCESS}, {2, 2, 0, RESULT_SUCCESS},   {2, 1, 0, RESULT_BUSY},
      {3, 2, 0, RESULT_FAILED},  {5, 0, 2, RESULT_SUCCESS},   {6, 4, 0, RESULT_FAILED},
      {9, 0, 0, RESULT_IDLE},    {2, 9, 0, RESULT_SUCCESS},   {9, 9, 9, RESULT_IDLE},
      {9, 1, 9, RESULT_BUSY},    {-1, 0, 70000, RESULT_IDLE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CSqlManagement::EvaluateCodes(c.para, c.logo, c.anti), c.result)
        << c.para << "," << c.logo << "," << c.anti;
  }
}

// StatusText indexes the texts by code 0 to 7; both the code after the last (9) and a negative
// code give "".
TEST(StoreCodes, StatusTexts) {
  const char* texts[] = {"Wait operate",           "Operating",        "Operate success",
                         "Operate fail",           "Transmit finish",  "Transmit fail",
                         "Device respond timeout", "Lockcode mismatch"};
  for (int code = 0; code < 8; ++code)
    EXPECT_EQ(CSqlManagement::StatusText(code), texts[code]);
  // 9 and -1 fall outside the table, so they get an empty text rather than an error.
  EXPECT_EQ(CSqlManagement::StatusText(9), "");
  EXPECT_EQ(CSqlManagement::StatusText(-1), "");
}

// The advice points at what failed: the transfer, the device's silence, a
// file it refused, or the lock code.
TEST(StoreCodes, AdviceFitsTheFailure) {
  // The expected texts use CRLF line ends because the advice is compared whole, byte for byte.
  const std::string transfer =
      "The transfer did not complete.\r\n"
      "1. Check that the Ethernet cable is properly connected between the DUT and PC.\r\n"
      "2. Make sure the network adapter is enabled and the DUT is powered on.";
  const std::string silent =
      "The DUT did not answer.\r\n"
      "1. Make sure the DUT is powered on and has finished starting.\r\n"
      "2. Check that the Ethernet cable is properly connected between the DUT and PC.";
  const std::string refused =
      "The DUT refused the file.\r\n"
      "1. Make sure the file is meant for this DUT and is complete.\r\n"
      "2. Make sure the DUT is running a software version that accepts it.";
  const std::string lockCode =
      "1. Make sure the Lock Code is correct.\r\n"
      "2. Make sure the DUT is running a software version that supports Anti-Theft "
      "Protection.\r\n"
      "3. Check that the Ethernet cable is properly connected between the DUT and PC.";
  const struct {
    std::int32_t para, logo, anti;
    const std::string& advice;
  } cases[] = {
      {TRANSMIT_FAIL, WAIT_OPERATE, WAIT_OPERATE, transfer},
      {WAIT_OPERATE, TRANSMIT_FAIL, WAIT_OPERATE, transfer},
      {WAIT_OPERATE, WAIT_OPERATE, TRANSMIT_FAIL, transfer},
      // The transfer first: nothing else can be judged without it.
      {OPERATE_FAIL, TRANSMIT_FAIL, WAIT_OPERATE, transfer},
      {DEVICE_RESPOND_TIMEOUT, WAIT_OPERATE, WAIT_OPERATE, silent},
      {OPERATE_FAIL, WAIT_OPERATE, WAIT_OPERATE, refused},
      {WAIT_OPERATE, OPERATE_FAIL, WAIT_OPERATE, refused},
      {OPERATE_SUCCESS, OPERATE_FAIL, WAIT_OPERATE, refused},
      {WAIT_OPERATE, WAIT_OPERATE, LOCKCODE_MISMATCH, lockCode},
      {WAIT_OPERATE, WAIT_OPERATE, OPERATE_FAIL, lockCode},
  };
  // The first failure found decides the advice. In the 3,5,0 case a transfer failure in logo takes
  // precedence over the para failure.
  for (const auto& c : cases) {
    EXPECT_EQ(CSqlManagement::AdviceFor(c.para, c.logo, c.anti), c.advice)
        << c.para << "," << c.logo << "," << c.anti;
  }
  // No advice for a device that did not fail.
  for (const auto& codes : {std::array<std::int32_t, 3>{OPERATE_SUCCESS, 0, 0},
                            std::array<std::int32_t, 3>{OPERATING, 0, 0},
                            std::array<std::int32_t, 3>{TRANSMIT_FINISH, OPERATE_SUCCESS, 0},
                            std::array<std::int32_t, 3>{0, 0, 0}})
    EXPECT_EQ(CSqlManagement::AdviceFor(codes[0], codes[1], codes[2]), "");
}

// Turns tracing off and drops the sink after each test, because both are static and would leak
// into later tests.
class TraceTest : public StoreTest {
 protected:
  void TearDown() override {
    CSqlManagement::SetTraceEnabled(false);
    SetDiagnosticSink({});
  }
};

TEST_F(TraceTest, TraceLinesAreOffByDefaultAndGoToTheLogWhenOn) {
  std::vector<std::string> lines;
  SetDiagnosticSink([&](const std::string& line) { lines.push_back(line); });
  // Tracing is off by default, so this call must log nothing.
  CSqlManagement::EvaluateCodes(2, 3, 9);
  EXPECT_TRUE(lines.empty());

  CSqlManagement::SetTraceEnabled(true);
  CSqlManagement::EvaluateCodes(2, 3, 9);
  // Each traced evaluation writes two lines, each tagged [INFO] and with the method's name.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[INFO]"), std::string::npos);
  EXPECT_NE(lines[0].find("[CSqlManagement::EvaluateCodes:"), std::string::npos);
  EXPECT_NE(lines[0].find("]\r\n--------------------para:2,logo:3,anti:9\r\n\r\n"),
            std::string::npos)
      << lines[0];
  // The second line's field names are matched exactly as the store writes them.
  EXPECT_NE(lines[1].find("]\r\n--------------------rea:0,reogo:1,reanti:3\r\n\r\n"),
            std::string::npos)
      << lines[1];
}

// Checks that QueryDevices emits its trace lines while no store lock is held.
TEST_F(TraceTest, QueryTracesOutsideTheStoreLock) {
  ASSERT_TRUE(store_->InsertOrUpdateDevice(Device(Mac(1))));
  ASSERT_TRUE(store_->SetParaStatus(Mac(1), OPERATE_SUCCESS));
  std::vector<std::string> lines;
  bool storeFree = true;
  // A sink that needs the store (from another thread, as a front end's would)
  // must not find it locked.
  SetDiagnosticSink([&](const std::string& line) {
    lines.push_back(line);
    // GetDevice runs on a second thread, so it must wait if the query still holds the store lock
    // while it calls the sink. Waiting up to five seconds for it shows whether the lock was free.
    auto other = std::async(std::launch::async, [&] {
      ap_info_stu row;
      return store_->GetDevice(Mac(1), row);
    });
    // Once one wait times out, storeFree stays false for the rest of the query.
    storeFree = storeFree && other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  });
  CSqlManagement::SetTraceEnabled(true);
  const Query q = QueryAll(*store_);
  SetDiagnosticSink({});
  EXPECT_TRUE(q.ok);
  EXPECT_TRUE(storeFree);
  // One row gives one evaluation, and so two trace lines. The first holds the row's codes, with
  // para 2 from the OPERATE_SUCCESS set above.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("para:2,logo:0,anti:0"), std::string::npos);
}

// Shows that a repeated InsertOrUpdateDevice for a known MAC resets the codes and rewrites the
// device's fields. The waiting text is recomputed in the current language; the result already
// written is kept.
TEST_F(StoreTest, DiscoveringAgainResetsCodesAndRefreshesTextsButKeepsResult) {
  TempDir packs;
  // A language pack mapping 2052 to a Chinese file, whose waiting text is the byte string checked
  // below.
  packs.Write("Languages/Language.ini", "[LCID]\r\n2052=Chinese\r\n");
  packs.Write("Languages/Chinese.lng",
              "[ProgramOutStr]\r\nWait operate=\xE7\xAD\x89\xE5\xBE\x85\r\n");
  // Switches the store's texts to that pack before any row is written, so new texts must come out
  // in it.
  InitLanguage(packs.path(), 2052);
  // Restores language 1033 when the test ends, even after a failed assertion, because the language
  // setting outlives this test.
  struct English {
    const TempDir& packs;
    ~English() { InitLanguage(packs.path(), 1033); }
  } english{packs};
  const std::string waiting = "\xE7\xAD\x89\xE5\xBE\x85";
  EXPECT_EQ(CSqlManagement::StatusText(WAIT_OPERATE), waiting);

  ASSERT_TRUE(store_->InsertOrUpdateDevice(Device(Mac(1), "a")));
  // A newly inserted row has no result yet, so the column reads "".
  EXPECT_EQ(Raw(Mac(1))["result"], "");
  ASSERT_TRUE(store_->SetParaStatus(Mac(1), OPERATE_SUCCESS));
  ASSERT_TRUE(store_->SetLogoStatus(Mac(1), OPERATE_FAIL));
  ASSERT_TRUE(store_->SetAntiTheftStatus(Mac(1), OPERATING));
  ASSERT_TRUE(store_->SetResult(Mac(1), RESULT_FAILED));
  // Rediscovery with tag "b" after every code and the result were set.
  ASSERT_TRUE(store_->InsertOrUpdateDevice(Device(Mac(1), "b")));

  const Query q = QueryAll(*store_);
  ASSERT_EQ(q.count, 1);
  auto raw = Raw(Mac(1));
  // result stays "1" from the RESULT_FAILED write; all three codes are back to 0 with the waiting
  // text, and every device field carries tag "b".
  const std::map<std::string, std::string> expected = {
      {"result", "1"},
      {"mac", Mac(1)},
      {"ap_para_status", "0"},
      {"ap_para_status_str", waiting},
      {"ap_logo_status", "0"},
      {"ap_logo_status_str", waiting},
      {"ap_antitheft_status", "0"},
      {"ap_antitheft_status_str", waiting},
      {"ap_date", "2025-03-05 10:11:b"},
      {"ap_ssid2", "ssid2-b"},
      {"ap_ssid5", "ssid5-b"},
      {"ap_wpakey2", "key2-b"},
      {"ap_wpakey5", "key5-b"},
  };
  EXPECT_EQ(raw, expected);
}

// Each setter updates only its own code and _str columns, only in its own row, and reports whether
// a row matched.
TEST_F(StoreTest, StatusWritesFindTheirRowAndOnlyTheirColumns) {
  ASSERT_TRUE(store_->InsertOrUpdateDevice(Device(Mac(1))));
  ASSERT_TRUE(store_->InsertOrUpdateDevice(Device(Mac(2))));
  struct Case {
    std::function<bool(std::string_view, std::int32_t)> set;
    std::string column;
  };
  const Case cases[] = {
      {[&](std::string_view m, std::int32_t c) { return store_->SetParaStatus(m, c); },
       "ap_para_status"},
      {[&](std::string_view m, std::int32_t c) { return store_->SetLogoStatus(m, c); },
       "ap_logo_status"},
      {[&](std::string_view m, std::int32_t c) { return store_->SetAntiTheftStatus(m, c); },
       "ap_antitheft_status"},
  };
  for (const auto& c : cases) {
    // TRANSMIT_FINISH is stored as 4 with its text.
    ASSERT_TRUE(c.set(Mac(1), TRANSMIT_FINISH));
    auto raw = Raw(Mac(1));
    EXPECT_EQ(raw[c.column], "4");
    EXPECT_EQ(raw[c.column + "_str"], "Transmit finish");
    EXPECT_EQ(Raw(Mac(2))[c.column], "0");
    // A MAC without a row: false, and nothing is inserted.
    EXPECT_FALSE(c.set(Mac(3), OPERATE_SUCCESS));
    // The first engine compared MAC texts without letter case.
    std::string lower = Mac(2);
    for (char& ch : lower)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // A lower-case MAC still matches the row. Code 9 is stored, but its text is "" because 9 has
    // no text.
    EXPECT_TRUE(c.set(lower, 9));
    EXPECT_EQ(Raw(Mac(2))[c.column + "_str"], "");
  }
  // SetResult also needs an existing row; the count of 2 afterwards shows no row was added by any
  // failed write.
  EXPECT_FALSE(store_->SetResult(Mac(3), RESULT_SUCCESS));
  EXPECT_EQ(QueryAll(*store_).count, 2);
  // MAC 1 now holds 4 in every code column, and the evaluation counts that as busy.
  EXPECT_EQ(store_->EvaluateDevice(Mac(1)), RESULT_BUSY);
  EXPECT_EQ(store_->EvaluateDevice(Mac(3)), RESULT_IDLE);
}

// Shows that a code outside the text table is stored and read back as a full 32-bit value.
TEST_F(StoreTest, CodesReadBackWhole) {
  ASSERT_TRUE(store_->InsertOrUpdateDevice(Device(Mac(1))));
  ASSERT_TRUE(store_->SetParaStatus(Mac(1), 70000));
  ASSERT_TRUE(store_->SetLogoStatus(Mac(1), OPERATE_SUCCESS));
  const Query q = QueryAll(*store_);
  ASSERT_EQ(q.rows.size(), 1u);
  EXPECT_EQ(q.rows[0].paraStatus, 70000);  // not its low 16 bits, 4464
  EXPECT_EQ(q.rows[0].logoStatus, OPERATE_SUCCESS);
  // 70000 is no code (idle) and the logo succeeded.
  EXPECT_EQ(store_->EvaluateDevice(Mac(1)), RESULT_SUCCESS);
}

// ResetStatuses clears all rows at once: codes back to 0, texts and results emptied, device fields
// left alone.
TEST_F(StoreTest, ResetStatusesEmptiesTextsAndResults) {
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(store_->InsertOrUpdateDevice(Device(Mac(i))));
    ASSERT_TRUE(store_->SetParaStatus(Mac(i), OPERATE_SUCCESS));
    ASSERT_TRUE(store_->SetLogoStatus(Mac(i), TRANSMIT_FAIL));
    ASSERT_TRUE(store_->SetAntiTheftStatus(Mac(i), OPERATING));
    ASSERT_TRUE(store_->SetResult(Mac(i), RESULT_FAILED));
  }
  ASSERT_TRUE(store_->ResetStatuses());
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(store_->EvaluateDevice(Mac(i)), RESULT_IDLE);
    auto raw = Raw(Mac(i));
    // After a reset the result column has no value at all, unlike the "1" kept on rediscovery.
    EXPECT_EQ(raw["result"], "");
    for (const char* kind : {"ap_para_status", "ap_logo_status", "ap_antitheft_status"}) {
      EXPECT_EQ(raw[kind], "0");
      // A reset leaves the texts empty, while rediscovery writes the waiting text.
      EXPECT_EQ(raw[std::string(kind) + "_str"], "");
    }
    EXPECT_EQ(raw["ap_ssid2"], "ssid2-a");
  }
}

// An empty table is a successful query: count becomes 0, while success and fail are added to, not
// set, so they keep 5 and 7.
TEST_F(StoreTest, EmptyTableQueriesTrueAndLeavesCountersAlone) {
  ASSERT_TRUE(store_->InsertOrUpdateDevice(Device(Mac(1))));
  ASSERT_TRUE(store_->DeleteAllDevices());
  std::vector<ap_info_stu> rows;
  // Count starts at -1 so that its change to 0 is visible.
  int count = -1, success = 5, fail = 7;
  EXPECT_TRUE(store_->QueryDevices(false, SORT_BY_RESULT, "", rows, count, success, fail));
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(success, 5);
  EXPECT_EQ(fail, 7);
}

// Covers the two sort keys, both directions, and how the query adds to the caller's tallies.
TEST_F(StoreTest, QuerySortsByMacOrResultAndIncrementsCounters) {
  // Discovered out of order; verdicts idle, success, failure, success, idle.
  const int order[] = {4, 1, 3, 2, 5};
  for (const int i : order)
    ASSERT_TRUE(store_->InsertOrUpdateDevice(Device(Mac(i))));
  ASSERT_TRUE(store_->SetParaStatus(Mac(2), OPERATE_SUCCESS));
  ASSERT_TRUE(store_->SetParaStatus(Mac(3), OPERATE_FAIL));
  ASSERT_TRUE(store_->SetAntiTheftStatus(Mac(4), OPERATE_SUCCESS));
  // A result written earlier that the codes no longer bear out (a watch that
  // ended before the device reported) does not decide the sort.
  ASSERT_TRUE(store_->SetResult(Mac(1), RESULT_SUCCESS));
  ASSERT_TRUE(store_->SetResult(Mac(2), RESULT_SUCCESS));
  ASSERT_TRUE(store_->SetResult(Mac(3), RESULT_FAILED));
  ASSERT_TRUE(store_->SetResult(Mac(4), RESULT_SUCCESS));

  std::vector<ap_info_stu> rows;
  // The tallies start at 10 and 20 to show that the query adds to them.
  int count = 0, success = 10, fail = 20;
  ASSERT_TRUE(store_->QueryDevices(true, SORT_BY_MAC, "", rows, count, success, fail));
  EXPECT_EQ(count, 5);
  // MACs 2 and 4 succeed and MAC 3 fails, judged by their codes. MAC 1's stored success is not
  // counted, so 10 + 2 = 12 and 20 + 1 = 21.
  EXPECT_EQ(success, 12);
  EXPECT_EQ(fail, 21);
  EXPECT_EQ(rows[1].mac, Mac(2));
  EXPECT_EQ(rows[1].date, "2025-03-05 10:11:a");
  EXPECT_EQ(rows[1].paraStatus, OPERATE_SUCCESS);
  EXPECT_EQ(rows[1].key5, "key5-a");

  EXPECT_EQ(Macs(QueryAll(*store_, true, SORT_BY_MAC)),
            (std::vector{Mac(1), Mac(2), Mac(3), Mac(4), Mac(5)}));
  EXPECT_EQ(Macs(QueryAll(*store_, false, SORT_BY_MAC)),
            (std::vector{Mac(5), Mac(4), Mac(3), Mac(2), Mac(1)}));
  // By the verdict of each row's codes, as the icons show it; equal verdicts
  // keep the order of discovery (4 before 2, 1 before 5).
  EXPECT_EQ(Macs(QueryAll(*store_, true, SORT_BY_RESULT)),
            (std::vector{Mac(4), Mac(2), Mac(3), Mac(1), Mac(5)}));
  // Descending reverses the order of verdicts (idle, then failed, then success) but not the order
  // within one: 1 stays before 5 and 4 before 2.
  EXPECT_EQ(Macs(QueryAll(*store_, false, SORT_BY_RESULT)),
            (std::vector{Mac(1), Mac(5), Mac(3), Mac(4), Mac(2)}));
  // A sort key with no meaning fails the whole query.
  EXPECT_FALSE(QueryAll(*store_, true, static_cast<SortKey>(7)).ok);
}

// The filter is a case-insensitive, literal substring of the MAC. SQL wildcards, quotes and
// statements in it match nothing and run nothing.
TEST_F(StoreTest, FilterIsASubstringOfTheMacAndNeverSql) {
  for (const char* mac :
       {"AB:CD:00:00:00:01", "00:AB:CD:00:00:02", "00:00:00:00:AB:CD", "AB:CE:00:00:00:03"})
    ASSERT_TRUE(store_->InsertOrUpdateDevice(Device(mac)));
  struct Case {
    std::string filter;
    std::vector<std::string> macs;
  };
  const std::vector<std::string> abcd = {"00:00:00:00:AB:CD", "00:AB:CD:00:00:02",
                                         "AB:CD:00:00:00:01"};
  // "AB:CE" shares a prefix but not the substring "AB:CD", so it is left out. "" keeps all four
  // rows, and "_" and "%" are taken as plain characters.
  const Case cases[] = {
      {"AB:CD", abcd},
      {"ab:cd", abcd},
      {"", {"00:00:00:00:AB:CD", "00:AB:CD:00:00:02", "AB:CD:00:00:00:01", "AB:CE:00:00:00:03"}},
      {"AB:C_", {}},
      {"%", {}},
      {"\\", {}},
      {"%' OR '1'='1", {}},
      {"'; DELETE FROM ap_info; --", {}},
  };
  for (const auto& c : cases) {
    const Query q = QueryAll(*store_, true, SORT_BY_MAC, c.filter);
    EXPECT_TRUE(q.ok) << c.filter;
    EXPECT_EQ(Macs(q), c.macs) << c.filter;
    EXPECT_EQ(q.count, static_cast<int>(c.macs.size()));
  }
  EXPECT_EQ(QueryAll(*store_).count, 4);
}

// Shows that QueryDevices trims the MAC it returns but sorts on the stored text, while GetDevice
// returns the MAC exactly as stored.
TEST_F(StoreTest, QueryTrimsTheMacAndGetDeviceReturnsTextsAsStored) {
  ASSERT_TRUE(store_->InsertOrUpdateDevice(Device(" " + Mac(2) + "  ", "x")));
  ASSERT_TRUE(store_->InsertOrUpdateDevice(Device(Mac(1), "y")));
  // The blank sorts first; the MAC comes back trimmed.
  EXPECT_EQ(Macs(QueryAll(*store_)), (std::vector{Mac(2), Mac(1)}));

  ap_info_stu row;
  // An empty MAC selects the first row; the leading blank puts the padded MAC there.
  ASSERT_TRUE(store_->GetDevice("", row));  // the first row
  EXPECT_EQ(row.mac, " " + Mac(2) + "  ");
  EXPECT_EQ(row.ssid2, "ssid2-x");
  EXPECT_EQ(row.ssid5, "ssid5-x");
  EXPECT_EQ(row.key2, "key2-x");
  EXPECT_EQ(row.key5, "key5-x");
  // GetDevice fills the MAC, SSIDs and keys but leaves the date empty and the codes at 0.
  EXPECT_EQ(row.date, "");
  EXPECT_EQ(row.paraStatus, 0);

  ASSERT_TRUE(store_->GetDevice(Mac(1), row));
  EXPECT_EQ(row.mac, Mac(1));
  EXPECT_EQ(row.ssid5, "ssid5-y");
  // An unknown MAC still returns true, with an empty row.
  ASSERT_TRUE(store_->GetDevice(Mac(3), row));
  EXPECT_EQ(row.mac, "");
}

// Triggers that abort every insert and update make each write method return false and leave the
// row as it was.
TEST_F(StoreTest, FailedRowWriteIsAFailure) {
  ASSERT_TRUE(store_->InsertOrUpdateDevice(Device(Mac(1))));
  // ExecuteSql runs any statement given; here it installs the triggers.
  ASSERT_TRUE(store_->ExecuteSql(
      "CREATE TRIGGER refuse_update BEFORE UPDATE ON ap_info BEGIN SELECT RAISE(ABORT, 'no'); "
      "END"));
  ASSERT_TRUE(store_->ExecuteSql(
      "CREATE TRIGGER refuse_insert BEFORE INSERT ON ap_info BEGIN SELECT RAISE(ABORT, 'no'); "
      "END"));
  EXPECT_FALSE(store_->SetParaStatus(Mac(1), OPERATING));
  EXPECT_FALSE(store_->SetLogoStatus(Mac(1), OPERATING));
  EXPECT_FALSE(store_->SetAntiTheftStatus(Mac(1), OPERATING));
  EXPECT_FALSE(store_->SetResult(Mac(1), RESULT_BUSY));
  EXPECT_FALSE(store_->InsertOrUpdateDevice(Device(Mac(1), "b")));
  EXPECT_FALSE(store_->InsertOrUpdateDevice(Device(Mac(2))));
  EXPECT_FALSE(store_->ResetStatuses());
  const Query q = QueryAll(*store_);
  // The refused insert of MAC 2 left one row, whose code and date are still from the first
  // discovery.
  ASSERT_EQ(q.count, 1);
  EXPECT_EQ(q.rows[0].paraStatus, WAIT_OPERATE);
  EXPECT_EQ(q.rows[0].date, "2025-03-05 10:11:a");
}

// Six writers and one reader share the store. Each query must be self-consistent, and the final
// table must hold every write.
TEST_F(StoreTest, ManyThreadsWriteWhileAnotherQueries) {
  constexpr int kWriters = 6;
  constexpr int kDevices = 30;
  std::atomic<bool> done{false};
  std::atomic<int> badQueries{0};
  std::atomic<int> writing{0};  // writers between their first and last write
  std::atomic<long> amidst{0};  // queries that ran while writers were writing
  // Released after the reader's first query, so no writer starts before queries are running.
  std::latch querying(1);
  std::thread reader([&] {
    for (bool first = true; !done.load(); first = false) {
      // A query counts as amid the writes if writers were busy when it began or when it ended.
      const bool before = writing > 0;
      const Query q = QueryAll(*store_, false, SORT_BY_RESULT);
      if (before || writing > 0)
        ++amidst;
      // A query is bad if it fails, if its count differs from its rows, or if more rows were
      // judged than returned.
      if (!q.ok || q.count != static_cast<int>(q.rows.size()) || q.success + q.fail > q.count)
        badQueries.fetch_add(1);
      for (const auto& row : q.rows)
        store_->EvaluateDevice(row.mac);
      if (first)
        querying.count_down();
    }
  });
  // The writers start once the reader queries, and each waits after every
  // device for a query to come between, so the two always meet.
  std::vector<std::thread> writers;
  // Writer w uses MACs from w*100, so the writers never share a row; w=5 and d=29 gives Mac(529).
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      querying.wait();
      ++writing;
      for (int d = 0; d < kDevices; ++d) {
        const long seen = amidst;
        const std::string mac = Mac(w * 100 + d);
        store_->InsertOrUpdateDevice(Device(mac));
        store_->SetParaStatus(mac, OPERATING);
        store_->SetParaStatus(mac, TRANSMIT_FINISH);
        store_->SetLogoStatus(mac, OPERATE_SUCCESS);
        store_->SetParaStatus(mac, d % 2 == 0 ? OPERATE_SUCCESS : OPERATE_FAIL);
        // Even d ends with para and logo both succeeding; odd d ends with para failing. That gives
        // 90 successes and 90 failures over the 180 devices.
        store_->SetResult(mac, store_->EvaluateDevice(mac));
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits for the reader to finish a query before the next device, but no more than ten
        // seconds, so a stuck reader cannot hang the test.
        while (amidst <= seen && std::chrono::steady_clock::now() < limit)
          std::this_thread::yield();
      }
      --writing;
    });
  }
  for (auto& writer : writers)
    writer.join();
  done = true;
  reader.join();

  // Each writer waited for a query after each of its 30 devices, so at least 30 queries must have
  // run amid the writes.
  EXPECT_GE(amidst.load(), kDevices) << "the reader never queried amid the writes";
  EXPECT_EQ(badQueries.load(), 0);
  const Query q = QueryAll(*store_);
  EXPECT_EQ(q.count, kWriters * kDevices);
  // The success and fail tallies come from the query's own evaluation of the codes, not from the
  // results written.
  EXPECT_EQ(q.success, kWriters * kDevices / 2);
  EXPECT_EQ(q.fail, kWriters * kDevices / 2);
  for (const auto& row : q.rows)
    EXPECT_EQ(row.logoStatus, OPERATE_SUCCESS) << row.mac;
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

// SetTransferStatus writes a transfer's end into one code column, chosen by category 1 to 3 (para,
// logo, anti-theft). It does not overwrite a device result already stored there.
TEST_F(StoreTest, TransferEndKeepsADeviceResultThatCameFirst) {
  ASSERT_TRUE(store_->InsertOrUpdateDevice(Device(Mac(1))));
  struct Case {
    std::int32_t before;
    std::int32_t written;
    std::int32_t after;
  };
  // Operating and waiting give way to the transfer code; success, failure and a lock code mismatch
  // stay.
  const Case cases[] = {{OPERATING, TRANSMIT_FINISH, TRANSMIT_FINISH},
                        {OPERATING, TRANSMIT_FAIL, TRANSMIT_FAIL},
                        {OPERATE_SUCCESS, TRANSMIT_FINISH, OPERATE_SUCCESS},
                        {OPERATE_FAIL, TRANSMIT_FINISH, OPERATE_FAIL},
                        {LOCKCODE_MISMATCH, TRANSMIT_FAIL, LOCKCODE_MISMATCH},
                        {WAIT_OPERATE, TRANSMIT_FINISH, TRANSMIT_FINISH}};
  for (const auto& c : cases) {
    for (int category = 1; category <= 3; ++category) {
      ASSERT_TRUE(store_->ResetStatuses());
      // Each case starts from a reset row and sets only the column of the category under test.
      const bool set = category == 1   ? store_->SetParaStatus(Mac(1), c.before)
                       : category == 2 ? store_->SetLogoStatus(Mac(1), c.before)
                                       : store_->SetAntiTheftStatus(Mac(1), c.before);
      ASSERT_TRUE(set);
      // The write reports true even when the earlier result is kept and nothing changes.
      EXPECT_TRUE(store_->SetTransferStatus(category, Mac(1), c.written));
      const ap_info_stu row = QueryAll(*store_).rows.at(0);
      const std::int32_t now = category == 1   ? row.paraStatus
                               : category == 2 ? row.logoStatus
                                               : row.antiTheftStatus;
      EXPECT_EQ(now, c.after) << "category " << category << " before " << c.before;
    }
  }
  // A missing row and a category outside 1 to 3 both give false.
  EXPECT_FALSE(store_->SetTransferStatus(1, Mac(2), TRANSMIT_FINISH));  // no such row
  EXPECT_FALSE(store_->SetTransferStatus(4, Mac(1), TRANSMIT_FINISH));
}

}  // namespace
}  // namespace brevant

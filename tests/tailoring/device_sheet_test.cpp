/*
 * Tests how a device sheet is made, read back and matched to its targets. CreateDeviceSheet writes
 * one xlsx row per target MAC, filled from a template DeviceFieldRecord and a store lookup. It
 * also sets a process-wide Wi-Fi columns flag from the first target's stored names.
 * ReadDeviceSheet parses a sheet against a template into DeviceFieldRecords, going by the header
 * texts, and MatchSheetRows orders those rows by the target list. The fixture's state_ carries the
 * path and template from Create to Read, so a test either calls Create first or sets both fields
 * itself.
 */
#include "tailoring/device_sheet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "sheet_files.h"
#include "support/temp_dir.h"
#include "tailoring/field_rules.h"
#include "tailoring/xlsx_reader.h"

namespace brevant {
namespace {

using testing::Fixture;
using testing::ReadZipPart;
using testing::TempDir;
using testing::WriteInlineSheet;

// Upper case with colons; the matching tests give the same MACs in lower case or with blanks
// around them, and these still match.
const std::string kMac1 = "C8:3A:35:00:00:01";
const std::string kMac2 = "C8:3A:35:00:00:02";
const std::string kMac3 = "C8:3A:35:00:00:03";
// The MAC header as the sheet writes it; a reader also takes plain "mac" but refuses "MAC" (see
// HeaderVariants).
const std::string kMacHeader = "mac(*This column cannot be modified*)";

// Header of the 1-based WAN group w: w = 2 gives "WanName2(*This column cannot be modified*)".
std::string WanNameHeader(int w) {
  return "WanName" + std::to_string(w) + "(*This column cannot be modified*)";
}

// One WAN entry with VLAN 100 and a PPP account, dual band.
DeviceFieldRecord OneWanTemplate() {
  // VID 100 with ChannelMode "2" gives this group all of vid1, pppUser1 and pppPassword1. The
  // round-trip test shows VID "0" drops the vid column and mode "1" drops both PPP columns.
  DeviceFieldRecord t;
  t.wanCount = 1;
  t.WanName[0] = "1_INTERNET_R_VID_100";
  t.vid[0] = "100";
  t.ChannelMode[0] = "2";
  t.pppUser[0] = "tuser";
  t.pppPassword[0] = "tpass";
  // Dual band puts the 5 GHz pair ahead of the 2.4 GHz pair; a single-band template gets only the
  // 2.4 GHz pair.
  t.dualBand = true;
  t.loid = "tloid";
  t.loidPassword = "tlp";
  t.ploamPassword = "tpl";
  t.loginPassword = "tadmin";
  return t;
}

// A store row with only the MAC and the two Wi-Fi name and key pairs set, all else defaulted.
ap_info_stu Stored(const std::string& mac, const std::string& ssid2, const std::string& key2,
                   const std::string& ssid5, const std::string& key5) {
  ap_info_stu row;
  row.mac = mac;
  row.ssid2 = ssid2;
  row.key2 = key2;
  row.ssid5 = ssid5;
  row.key5 = key5;
  return row;
}

// The lookup finds by exact key, so a MAC in other case or with blanks is unknown; then it returns
// false and leaves row as it was.
DeviceLookup LookupIn(std::map<std::string, ap_info_stu> store) {
  return [store = std::move(store)](const std::string& mac, ap_info_stu& row) {
    const auto found = store.find(mac);
    if (found == store.end())
      return false;
    row = found->second;
    return true;
  };
}

// Year and month are shifted to std::tm's base (years from 1900, months from 0); tm_isdst -1 lets
// mktime choose daylight saving, so the result is that wall-clock time in the local zone.
std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute,
                                                int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// One entry per column of the sheet; row 0 is the header.
std::vector<std::string> RowOf(const XlsxReader& sheet, int row) {
  std::vector<std::string> cells;
  for (int c = 0; c < sheet.columnCount(); ++c)
    cells.push_back(sheet.cell(row, c));
  return cells;
}

class DeviceSheetTest : public ::testing::Test {
 protected:
  // CreateDeviceSheet sets the flag for the whole process, so clearing it at both ends keeps each
  // test from starting with another's value.
  void SetUp() override { SetWifiColumnsFlag(false); }
  void TearDown() override { SetWifiColumnsFlag(false); }

  // Creates the sheet in the temp folder and reads it back.
  XlsxReader Create(const DeviceFieldRecord& templateFields, const DeviceLookup& lookup) {
    // Kept so that a later Read() parses this same file against this same template;
    // DeviceSheetPath names the file inside the folder by the time.
    state_.templateFields = templateFields;
    state_.sheetPath = DeviceSheetPath(dir_.path());
    // EXPECT rather than ASSERT, so a failed save still goes on to the open below, and note_ holds
    // the reason.
    EXPECT_TRUE(
        CreateDeviceSheet(state_.sheetPath, state_.targetList, templateFields, lookup, &note_));
    XlsxReader sheet;
    EXPECT_TRUE(sheet.Open(state_.sheetPath)) << sheet.error();
    return sheet;
  }

  // Replaces sheetRows with what the sheet at sheetPath holds; tests that write their own sheet
  // set sheetPath and templateFields first.
  bool Read() { return ReadDeviceSheet(state_.sheetPath, state_.templateFields, state_.sheetRows); }

  // What the customization page keeps of a sheet.
  struct {
    // Target MACs in order; the first decides whether Wi-Fi columns appear.
    std::vector<std::string> targetList;
    std::filesystem::path sheetPath;
    DeviceFieldRecord templateFields;
    std::vector<DeviceFieldRecord> sheetRows;
  } state_;
  TempDir dir_;
  std::string note_;
};

TEST_F(DeviceSheetTest, SheetHasOneRowPerTargetPrefilledFromTemplateAndStore) {
  state_.targetList = {kMac1, kMac2};
  // kMac1's names carry blanks and a tab that the sheet no longer has. kMac2 has no 5 GHz name, so
  // its 5 GHz cells are empty but the columns stay, since kMac1 had names.
  const auto lookup =
      LookupIn({{kMac1, Stored(kMac1, " Net24-1 ", "key24-0001\t", "Net5-1", "key5-0001")},
                {kMac2, Stored(kMac2, "Net24-2", "key24-0002", "", "")}});
  const XlsxReader sheet = Create(OneWanTemplate(), lookup);
  EXPECT_TRUE(WifiColumnsFlag());
  EXPECT_EQ(state_.sheetPath.parent_path(), dir_.path());
  EXPECT_TRUE(note_.empty());

  // Thirteen columns: MAC, the four of the one WAN group, the 5 GHz then 2.4 GHz pair, then the
  // four account columns.
  EXPECT_EQ(RowOf(sheet, 0), (std::vector<std::string>{
                                 kMacHeader, WanNameHeader(1), "vid1", "pppUser1", "pppPassword1",
                                 "ssid_5g", "wlanPsk_5g", "ssid_2.4g", "wlanPsk_2.4g", "loid",
                                 "loidPassword", "ploamPassword", "loginPassword"}));
  EXPECT_EQ(RowOf(sheet, 1),
            (std::vector<std::string>{kMac1, "1_INTERNET_R_VID_100", "100", "tuser", "tpass",
                                      "Net5-1", "key5-0001", "Net24-1", "key24-0001", "tloid",
                                      "tlp", "tpl", "tadmin"}));
  EXPECT_EQ(RowOf(sheet, 2), (std::vector<std::string>{
                                 kMac2, "1_INTERNET_R_VID_100", "100", "tuser", "tpass", "", "",
                                 "Net24-2", "key24-0002", "tloid", "tlp", "tpl", "tadmin"}));
  EXPECT_EQ(sheet.rowCount(), 3);
}

TEST_F(DeviceSheetTest, SheetIsNamedByTheLocalTime) {
  state_.targetList = {kMac1};
  // The time passed in fixes the name: fields are zero-padded and separated by dashes, to the
  // second.
  state_.sheetPath = DeviceSheetPath(dir_.path(), LocalTime(2025, 3, 5, 14, 7, 9));
  ASSERT_TRUE(
      CreateDeviceSheet(state_.sheetPath, state_.targetList, OneWanTemplate(), LookupIn({})));
  EXPECT_EQ(state_.sheetPath, dir_.path() / "ExcelFiels2025-03-05-14-07-09.xlsx");
  EXPECT_TRUE(std::filesystem::exists(state_.sheetPath));
}

TEST_F(DeviceSheetTest, ColumnsAreTextWithABoldFrozenHeader) {
  state_.targetList = {kMac1};
  Create(OneWanTemplate(), LookupIn({}));
  const std::string sheet = ReadZipPart(state_.sheetPath, "xl/worksheets/sheet1.xml");
  const std::string styles = ReadZipPart(state_.sheetPath, "xl/styles.xml");
  // A one-row frozen split keeps the header in view while the rows scroll.
  EXPECT_NE(sheet.find("ySplit=\"1\""), std::string::npos);
  EXPECT_NE(sheet.find("state=\"frozen\""), std::string::npos);
  // The first column is wide enough for its header.
  const std::string firstColumn = "<col min=\"1\" max=\"1\" width=\"";
  const auto width = sheet.find(firstColumn);
  ASSERT_NE(width, std::string::npos) << sheet;
  // 37 is the length of kMacHeader.
  EXPECT_GE(std::stod(sheet.substr(width + firstColumn.size())), 37.0);
  // Text is the built-in number format 49 ("@").
  EXPECT_NE(styles.find("numFmtId=\"49\""), std::string::npos);
  EXPECT_NE(styles.find("<b/>"), std::string::npos);
}

TEST_F(DeviceSheetTest, WifiColumnsFollowTheFirstTargetsStoredNamesOnly) {
  // The first device reported no names (blanks only); a later one did.
  state_.targetList = {kMac1, kMac2};
  const XlsxReader without = Create(
      OneWanTemplate(), LookupIn({{kMac1, Stored(kMac1, "  ", "", "", "")},
                                  {kMac2, Stored(kMac2, "Net24-2", "key24-0002", "n5", "k5")}}));
  // kMac1 holds only blanks, so there are no Wi-Fi columns even though kMac2 has names. Nine
  // columns remain: MAC, four of the WAN group, four accounts, with loid moved up to index 5.
  EXPECT_FALSE(WifiColumnsFlag());
  EXPECT_EQ(without.cell(0, 5), "loid");
  EXPECT_EQ(without.columnCount(), 9);

  // A 5 GHz name alone is enough.
  const XlsxReader with =
      Create(OneWanTemplate(), LookupIn({{kMac1, Stored(kMac1, "", "", "Net5", "k")}}));
  EXPECT_TRUE(WifiColumnsFlag());
  EXPECT_EQ(with.cell(0, 5), "ssid_5g");

  // A device the store does not know counts as one without names.
  Create(OneWanTemplate(), LookupIn({}));
  // With an empty store the lookup fails for kMac1, and the flag is cleared again after the
  // previous Create set it.
  EXPECT_FALSE(WifiColumnsFlag());
}

TEST_F(DeviceSheetTest, HeaderFollowsTheTemplateEntries) {
  DeviceFieldRecord t = OneWanTemplate();
  t.wanCount = 2;
  t.WanName[1] = "2_TR069";
  t.vid[1] = "0";
  t.ChannelMode[1] = "1";
  // The second group has VID "0" and mode "1", so it adds only its WanName2 column.
  EXPECT_EQ(SheetHeaderTexts(t, false),
            (std::vector<std::string>{kMacHeader, WanNameHeader(1), "vid1", "pppUser1",
                                      "pppPassword1", WanNameHeader(2), "loid", "loidPassword",
                                      "ploamPassword", "loginPassword"}));
  DeviceFieldRecord none;
  none.dualBand = true;
  // Without WAN groups, index 1 is loid when there are no Wi-Fi columns; with them it is ssid_5g
  // for dual band and ssid_2.4g for single band.
  EXPECT_EQ(SheetHeaderTexts(none, false)[1], "loid");
  EXPECT_EQ(SheetHeaderTexts(none, true)[1], "ssid_5g");
  none.dualBand = false;
  EXPECT_EQ(SheetHeaderTexts(none, true)[1], "ssid_2.4g");
  // Never more than ten WAN groups, whatever the template claims.
  DeviceFieldRecord many;
  many.wanCount = 12;
  // Defaulted entries add only a WanName column each: 1 MAC + 10 WAN names + 4 accounts = 15, the
  // two extra claimed groups dropped.
  EXPECT_EQ(SheetHeaderTexts(many, false).size(), 1u + 10 + 4);
}

TEST_F(DeviceSheetTest, ASheetThatCannotBeSavedGivesANote) {
  state_.targetList = {kMac1};
  const auto folder = dir_.path() / "missing";
  // The folder does not exist, so the save must fail.
  state_.sheetPath = DeviceSheetPath(folder);
  EXPECT_FALSE(CreateDeviceSheet(state_.sheetPath, state_.targetList, OneWanTemplate(),
                                 LookupIn({}), &note_));
  EXPECT_EQ(state_.sheetPath.parent_path(), folder);
  EXPECT_TRUE(note_.starts_with("Failed to save the excel file!")) << note_;
  // A failed save leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(state_.sheetPath));
}

// A link planted at the sheet's name (its name is predictable to the second):
// the workbook is never written through it, and the note says why.
TEST_F(DeviceSheetTest, ALinkAtTheSheetsNameIsNeitherFollowedNorReplaced) {
  state_.targetList = {kMac1};
  state_.sheetPath = DeviceSheetPath(dir_.path());
  const auto victim = dir_.Write("home/.bashrc", "the victim's own\n");
  // The sheet's path is now a symbolic link to a file elsewhere; that file must keep its contents
  // and the link must stay a link.
  std::filesystem::create_symlink(victim, state_.sheetPath);
  EXPECT_FALSE(CreateDeviceSheet(state_.sheetPath, state_.targetList, OneWanTemplate(),
                                 LookupIn({}), &note_));
  EXPECT_EQ(note_, "Failed to save the excel file!\n" + state_.sheetPath.string() +
                       " is a symbolic link, not a file; Brevant leaves it as it is and does not "
                       "write there");
  EXPECT_EQ(testing::ReadBytes(victim), "the victim's own\n");
  EXPECT_TRUE(std::filesystem::is_symlink(state_.sheetPath));
  // A sheet written is its owner's alone.
  const auto made = dir_.path() / "made.xlsx";
  ASSERT_TRUE(CreateDeviceSheet(made, state_.targetList, OneWanTemplate(), LookupIn({}), &note_))
      << note_;
  // Mode 0600 exactly: owner read and write, nothing for group or others.
  EXPECT_EQ(std::filesystem::status(made).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Reading one through a link, or a FIFO in its place, is refused at once.
  ASSERT_EQ(::mkfifo((dir_.path() / "fifo.xlsx").c_str(), 0666), 0);
  std::vector<DeviceFieldRecord> rows;
  std::string why;
  EXPECT_FALSE(ReadDeviceSheet(dir_.path() / "fifo.xlsx", OneWanTemplate(), rows, &why));
  EXPECT_NE(why.find("is a FIFO"), std::string::npos) << why;
  // sheetPath is still the symbolic link planted above.
  EXPECT_FALSE(ReadDeviceSheet(state_.sheetPath, OneWanTemplate(), rows, &why));
  EXPECT_NE(why.find("is a symbolic link"), std::string::npos) << why;
}

TEST_F(DeviceSheetTest, AllTenWanGroupsRoundTrip) {
  DeviceFieldRecord t;
  t.wanCount = 10;
  for (int w = 0; w < 10; ++w) {
    t.WanName[w] = "wan" + std::to_string(w + 1);
    // Groups 1, 4, 7 and 10 (w = 0, 3, 6, 9) get VID "0" and so no vid column; even w get mode "2"
    // and the PPP columns.
    t.vid[w] = w % 3 == 0 ? "0" : std::to_string(100 + w);
    t.ChannelMode[w] = w % 2 == 0 ? "2" : "1";
    t.pppUser[w] = "user" + std::to_string(w + 1);
    t.pppPassword[w] = "pass" + std::to_string(w + 1);
  }
  t.loginPassword = "admin";
  state_.targetList = {kMac1, kMac2};
  // Only kMac1 is in the store, so the Wi-Fi columns appear and its 2.4 GHz name comes back, while
  // kMac2's cell is empty.
  Create(t, LookupIn({{kMac1, Stored(kMac1, "n24", "key24key24", "", "")}}));
  ASSERT_TRUE(Read());
  ASSERT_EQ(state_.sheetRows.size(), 2u);
  for (const DeviceFieldRecord& row : state_.sheetRows) {
    EXPECT_EQ(row.wanCount, 10);
    for (int w = 0; w < 10; ++w) {
      EXPECT_EQ(row.WanName[w], t.WanName[w]);
      EXPECT_EQ(row.columns.vid[w], w % 3 != 0) << w;
      EXPECT_EQ(row.vid[w], w % 3 != 0 ? t.vid[w] : "") << w;
      EXPECT_EQ(row.columns.ppp[w], w % 2 == 0) << w;
      EXPECT_EQ(row.pppUser[w], w % 2 == 0 ? t.pppUser[w] : "") << w;
      EXPECT_EQ(row.pppPassword[w], w % 2 == 0 ? t.pppPassword[w] : "") << w;
    }
    EXPECT_FALSE(row.columns.wifi5g);  // single band template
    EXPECT_TRUE(row.columns.wifi24g);
    EXPECT_TRUE(row.columns.accounts);
    EXPECT_EQ(row.loginPassword, "admin");
  }
  EXPECT_EQ(state_.sheetRows[0].mac, kMac1);
  EXPECT_EQ(state_.sheetRows[0].ssid_24g, "n24");
  EXPECT_EQ(state_.sheetRows[1].mac, kMac2);
  EXPECT_EQ(state_.sheetRows[1].ssid_24g, "");
}

TEST_F(DeviceSheetTest, TextsSurviveTheSheetUnchanged) {
  DeviceFieldRecord t = OneWanTemplate();
  // A literal escape-like text, markup characters, blanks and a long value.
  t.pppUser[0] = "a_x0041_b";
  t.pppPassword[0] = "<&\"'>";
  // Blanks in template texts survive; only the stored Wi-Fi names were trimmed at creation.
  t.loid = "  padded  ";
  t.loginPassword = std::string(300, 'x');
  state_.targetList = {kMac1};
  Create(t, LookupIn({}));
  ASSERT_TRUE(Read());
  ASSERT_EQ(state_.sheetRows.size(), 1u);
  const DeviceFieldRecord& row = state_.sheetRows[0];
  EXPECT_EQ(row.pppUser[0], "a_x0041_b");
  EXPECT_EQ(row.pppPassword[0], "<&\"'>");
  EXPECT_EQ(row.loid, "  padded  ");
  EXPECT_EQ(row.loginPassword, std::string(300, 'x'));
}

TEST_F(DeviceSheetTest, WifiColumnsAreKnownByTheirHeaderNotByTheFlag) {
  state_.targetList = {kMac1};
  Create(OneWanTemplate(),
         LookupIn({{kMac1, Stored(kMac1, "n24", "key24key24", "n5", "key5key5")}}));
  // A sheet made in an earlier run: the flag is clear now.
  SetWifiColumnsFlag(false);
  ASSERT_TRUE(Read());
  ASSERT_EQ(state_.sheetRows.size(), 1u);
  const DeviceFieldRecord& row = state_.sheetRows[0];
  EXPECT_TRUE(row.columns.wifi5g);
  EXPECT_TRUE(row.columns.wifi24g);
  EXPECT_EQ(row.ssid_5g, "n5");
  EXPECT_EQ(row.wlanPsk_24g, "key24key24");
  EXPECT_EQ(row.loid, "tloid");
  EXPECT_EQ(row.loginPassword, "tadmin");

  // And a sheet without them, read while the flag is set, has none.
  Create(OneWanTemplate(), LookupIn({}));
  // The flag is set, but this sheet has no Wi-Fi headers, so the rows must show none.
  SetWifiColumnsFlag(true);
  ASSERT_TRUE(Read());
  EXPECT_FALSE(state_.sheetRows[0].columns.wifi5g);
  EXPECT_FALSE(state_.sheetRows[0].columns.wifi24g);
  EXPECT_EQ(state_.sheetRows[0].loid, "tloid");
}

// One header to try: its label, the header row, whether Read succeeds, and the WAN count expected
// when it does.
struct HeaderCase {
  const char* what;
  std::vector<std::string> header;
  bool readable;
  int wanCount;
};

TEST_F(DeviceSheetTest, HeaderVariants) {
  DeviceFieldRecord t = OneWanTemplate();
  t.wanCount = 2;
  // The template's second group has VID "0" and mode "1", so in the sheet it is the WanName2
  // column alone.
  t.vid[1] = "0";
  t.ChannelMode[1] = "1";
  const std::vector<std::string> accounts = {"loid", "loidPassword", "ploamPassword",
                                             "loginPassword"};
  const auto with = [&](std::vector<std::string> head) {
    head.insert(head.end(), accounts.begin(), accounts.end());
    return head;
  };
  // A header may stop early at a whole group boundary and the count follows it; a wrong or missing
  // column within a group, an account column or a Wi-Fi pair makes the sheet unreadable.
  const HeaderCase cases[] = {
      {"both groups",
       with({kMacHeader, WanNameHeader(1), "vid1", "pppUser1", "pppPassword1", WanNameHeader(2)}),
       true, 2},
      {"second group missing",
       with({kMacHeader, WanNameHeader(1), "vid1", "pppUser1", "pppPassword1"}), true, 1},
      {"no groups", with({kMacHeader}), true, 0},
      {"WanName prefix only", with({"mac", "WanName1", "vid1", "pppUser1", "pppPassword1"}), true,
       1},
      {"MAC in capitals", with({"MAC", WanNameHeader(1), "vid1", "pppUser1", "pppPassword1"}),
       false, 0},
      // The count would stop at 0 and every later cell be read off by columns.
      {"vid1 with a trailing blank",
       with({kMacHeader, WanNameHeader(1), "vid1 ", "pppUser1", "pppPassword1"}), false, 0},
      {"pppPassword1 missing", with({kMacHeader, WanNameHeader(1), "vid1", "pppUser1"}), false, 0},
      {"account column missing", {kMacHeader, "loid", "loidPassword", "ploamPassword"}, false, 0},
      {"half a Wi-Fi pair", with({kMacHeader, "ssid_2.4g"}), false, 0},
  };
  for (const auto& c : cases) {
    const auto file = dir_.path() / "variant.xlsx";
    // One data row: the MAC and empty cells, as wide as the header.
    std::vector<std::string> data(c.header.size(), "");
    data[0] = kMac1;
    WriteInlineSheet(file, {c.header, data});
    state_.sheetPath = file;
    state_.templateFields = t;
    // Seeded with one record, so a size of one after a good read shows that Read replaces rows
    // rather than adding to them.
    state_.sheetRows = {DeviceFieldRecord{}};
    const bool readable = Read();
    EXPECT_EQ(readable, c.readable) << c.what;
    if (readable) {
      ASSERT_EQ(state_.sheetRows.size(), 1u) << c.what;
      EXPECT_EQ(state_.sheetRows[0].wanCount, c.wanCount) << c.what;
      EXPECT_TRUE(state_.sheetRows[0].columns.accounts) << c.what;
    }
  }
}

TEST_F(DeviceSheetTest, MoreWanGroupsThanTheRecordHoldsAreRefused) {
  DeviceFieldRecord t;
  t.wanCount = 10;
  std::vector<std::string> header = {kMacHeader};
  // Eleven WanName columns, one more than a record's ten groups; the sheet is refused even though
  // the template claims ten.
  for (int w = 1; w <= 11; ++w)
    header.push_back(WanNameHeader(w));
  for (const char* name : {"loid", "loidPassword", "ploamPassword", "loginPassword"})
    header.push_back(name);
  WriteInlineSheet(dir_.path() / "wide.xlsx", {header, {kMac1}});
  state_.sheetPath = dir_.path() / "wide.xlsx";
  state_.templateFields = t;
  EXPECT_FALSE(Read());
}

TEST_F(DeviceSheetTest, EveryRowUpToTheFirstEmptyOneIsRead) {
  DeviceFieldRecord t;  // no WAN entries
  const std::vector<std::string> header = {kMacHeader, "loid", "loidPassword", "ploamPassword",
                                           "loginPassword"};
  // A row with only a password still counts; the all-empty row ends reading, so the stray kMac2
  // row after it is never read, leaving four rows.
  WriteInlineSheet(dir_.path() / "rows.xlsx", {header,
                                               {kMac3, "", "", "", "p3"},
                                               {kMac1, "", "", "", "p1"},
                                               {"", "", "", "", "only a password"},
                                               {kMac2, "", "", "", "p2"},
                                               {"", "", "", "", ""},
                                               {kMac2, "stray", "", "", ""}});
  state_.sheetPath = dir_.path() / "rows.xlsx";
  state_.templateFields = t;
  ASSERT_TRUE(Read());
  ASSERT_EQ(state_.sheetRows.size(), 4u);
  EXPECT_EQ(state_.sheetRows[0].mac, kMac3);
  EXPECT_EQ(state_.sheetRows[2].loginPassword, "only a password");
  EXPECT_EQ(state_.sheetRows[3].mac, kMac2);
  EXPECT_EQ(state_.sheetRows[3].loginPassword, "p2");

  state_.sheetPath = dir_.path() / "absent.xlsx";
  // A missing file reads as false.
  EXPECT_FALSE(Read());
}

TEST_F(DeviceSheetTest, SheetsSavedBySpreadsheetApplicationsAreRead) {
  DeviceFieldRecord t = OneWanTemplate();
  t.wanCount = 2;
  t.vid[1] = "0";
  t.ChannelMode[1] = "1";
  for (const char* fixture : {"openpyxl_sheet.xlsx", "libreoffice_sheet.xlsx"}) {
    SCOPED_TRACE(fixture);
    state_.sheetPath = Fixture(fixture);
    state_.templateFields = t;
    state_.targetList = {kMac1, kMac2};
    ASSERT_TRUE(Read());
    // The stray row after the empty one is not read, so kMac2 has one row.
    ASSERT_EQ(state_.sheetRows.size(), 2u);
    // Matching reorders the rows into target order and passes, though the first row's MAC is lower
    // case with blanks.
    SheetRowMatch match = MatchSheetRows(state_.targetList, state_.sheetRows);
    ASSERT_EQ(match.outcome, SheetRowMatch::Matched);
    state_.sheetRows = std::move(match.rows);
    const DeviceFieldRecord& first = state_.sheetRows[0];
    const DeviceFieldRecord& second = state_.sheetRows[1];
    // The row keeps the MAC text as the sheet had it; only matching ignores case and blanks.
    EXPECT_EQ(first.mac, " c8:3a:35:00:00:01 ");
    EXPECT_EQ(first.vid[0], "100");
    EXPECT_EQ(first.pppUser[0], "user1@isp");
    EXPECT_EQ(first.pppPassword[0], "pw 1");
    EXPECT_EQ(first.ssid_24g, "net24-1");
    EXPECT_EQ(second.mac, kMac2);
    EXPECT_EQ(second.vid[0], "200");  // typed as a number
    EXPECT_EQ(second.ssid_5g, "Caf\xC3\xA9-5G-2");
    EXPECT_EQ(second.loginPassword, "12345678");  // typed as a number
    EXPECT_EQ(second.ploamPassword, "");
    EXPECT_EQ(second.wanCount, 2);
    EXPECT_FALSE(second.columns.vid[1]);
    EXPECT_TRUE(second.columns.wifi5g);
    for (const DeviceFieldRecord& row : state_.sheetRows)
      EXPECT_EQ(FirstRuleFailure(row), std::nullopt);
  }
}

DeviceFieldRecord RowFor(const std::string& mac, const std::string& login) {
  DeviceFieldRecord row;
  row.mac = mac;
  row.loginPassword = login;
  return row;
}

TEST(SheetRowMatch, RowsAreMatchedToTargetsByMac) {
  const std::vector<DeviceFieldRecord> rows = {RowFor("c8:3a:35:00:00:02", "second"),
                                               RowFor("11:22:33:44:55:66", "not a target"),
                                               RowFor(" C8:3A:35:00:00:01\t", "first")};
  // Rows come back in target order, not sheet order; the row of a non-target MAC is dropped.
  SheetRowMatch match = MatchSheetRows({kMac1, kMac2}, rows);
  EXPECT_EQ(match.outcome, SheetRowMatch::Matched);
  ASSERT_EQ(match.rows.size(), 2u);
  EXPECT_EQ(match.rows[0].loginPassword, "first");
  EXPECT_EQ(match.rows[1].loginPassword, "second");

  // Three targets, two rows: the third has none.
  match = MatchSheetRows({kMac1, kMac3, kMac2}, rows);
  // The first target without a row is reported, and no rows are given.
  EXPECT_EQ(match.outcome, SheetRowMatch::Missing);
  EXPECT_EQ(match.mac, kMac3);
  EXPECT_TRUE(match.rows.empty());

  std::vector<DeviceFieldRecord> twice = rows;
  // The same MAC in other case still counts as a second row for kMac2.
  twice.push_back(RowFor("C8:3A:35:00:00:02", "again"));
  match = MatchSheetRows({kMac1, kMac2}, twice);
  EXPECT_EQ(match.outcome, SheetRowMatch::Duplicate);
  EXPECT_EQ(match.mac, kMac2);

  // Two rows of a device that is not a target do not matter.
  twice.push_back(RowFor("11:22:33:44:55:66", "again"));
  EXPECT_EQ(MatchSheetRows({kMac1}, twice).outcome, SheetRowMatch::Matched);
}

}  // namespace
}  // namespace brevant

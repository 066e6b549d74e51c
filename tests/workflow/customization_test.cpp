/*
 * Tests the customization workflow from the operator's choices through to what each device
 * receives. The fixture builds a temporary bundle with the per-device folders, a store holding
 * three devices, a fake link that acknowledges every frame, and a fake operator port that records
 * notes, answers and sheet edits. Most tests set targets and a logo or configuration, optionally
 * run EditConfiguration and overwrite the sheet it makes, then call ApplyCustomization and wait
 * for the delivery jobs. They then check the frames per destination, the store's statuses, the
 * files left in ModifyXml or ModifyJson, and the operator's notes. The later free tests call the
 * sheet steps, OpenDeviceSheet and the logo helpers directly.
 */
#include "workflow/customization.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "fake_operator_port.h"
#include "ppp_template.h"
#include "records/diag_log.h"
#include "records/status_store.h"
#include "sheet_files.h"
#include "support/fake_link.h"
#include "support/temp_dir.h"

namespace brevant {
namespace {

using testing::FakeLink;
using testing::FakeOperatorPort;
using testing::ReadBytes;
using testing::TempDir;
using namespace std::chrono_literals;

// Three stored devices, of which SetUp targets only kA and kB, so kC shows that a device outside
// the target list is left alone.
const std::string kA = "C8:3A:35:00:00:0A";
const std::string kB = "C8:3A:35:00:00:0B";
const std::string kC = "C8:3A:35:00:00:0C";

using testing::ppp::kHeader;
using testing::ppp::kXml;
using testing::ppp::Row;

class CustomizationTest : public ::testing::Test {
 protected:
  // The Modify folders must exist because per-device copies are written into ModifyXml or
  // ModifyJson under the bundle. Every device is inserted with empty fields and, as kC's checks
  // show, starts at WAIT_OPERATE.
  void SetUp() override {
    for (const char* folder : {"ModifyExcel", "ModifyXml", "ModifyJson"}) {
      std::filesystem::create_directory(dir_ / folder);
    }
    store_ = std::make_unique<CSqlManagement>(dir_ / "data.db");
    for (const auto& mac : {kA, kB, kC}) {
      ASSERT_TRUE(store_->InsertOrUpdateDevice({mac, "2025-03-05 10:00:00", "", "", "", ""}));
    }
    // control_ joins the fake link to the store, and the delivery callback counts each start in
    // started_, so a test can tell whether delivery began at all.
    control_ = std::make_unique<testing::FakeLinkControl>(link_, *store_);
    services_.delivery = DeliveryServices{store_.get(), control_.get(), [this] { ++started_; }};
    // The bundle is rooted at the temporary folder; the long-path test swaps in a deeper root.
    services_.places = Places::Bundle(dir_.path());
    SetTargetList(state_, {kA, kB});
  }

  // Edit with the XML above, then the operator's sheet replaces the made one.
  void EditWithSheet(const std::vector<std::vector<std::string>>& rows) {
    // EditConfiguration makes the sheet at state_.sheetPath from the XML. The helper then replaces
    // that sheet with the header plus the given rows. The notes are cleared so that later counts
    // see only what Apply adds.
    SetConfiguration(state_, dir_.Write("gateway.xml", kXml));
    ASSERT_TRUE(EditConfiguration(state_, port_, services_)) << port_.LastText();
    ASSERT_TRUE(std::filesystem::exists(state_.sheetPath));
    std::vector<std::vector<std::string>> sheet = {kHeader};
    sheet.insert(sheet.end(), rows.begin(), rows.end());
    testing::WriteInlineSheet(state_.sheetPath, sheet);
    port_.notes.clear();
  }

  // The wait, up to ten seconds, lets every job finish, so the sent frames and store statuses are
  // final before the checks; EXPECT rather than ASSERT keeps the outcome returned even on a
  // timeout.
  ApplyOutcome ApplyAndWait() {
    const ApplyOutcome outcome = ApplyCustomization(state_, port_, services_);
    EXPECT_TRUE(WaitForDeliveryJobs(std::chrono::steady_clock::now() + 10s));
    return outcome;
  }

  // Queries the store filtered by this MAC and returns a default-constructed record when no row
  // matched.
  ap_info_stu Device(const std::string& mac) {
    ap_info_stu row;
    std::vector<ap_info_stu> rows;
    int count = 0, ok = 0, failed = 0;
    EXPECT_TRUE(store_->QueryDevices(true, SORT_BY_MAC, mac, rows, count, ok, failed));
    return rows.empty() ? row : rows[0];
  }

  // The file stem is the MAC with its colons removed, so kA reads "C83A3500000A". ".xml" looks in
  // ModifyXml and any other extension in ModifyJson.
  std::string DeviceFile(const std::string& mac, const char* extension) {
    std::string stem = mac;
    std::erase(stem, ':');
    return ReadBytes(dir_ / (std::string(extension) == ".xml" ? "ModifyXml" : "ModifyJson") /
                     (stem + extension));
  }

  TempDir dir_;
  std::unique_ptr<CSqlManagement> store_;
  // Each frame sent is answered at once with an acknowledgement built from its addresses, category
  // and sequence, so every transfer can complete without a device.
  FakeLink link_{[](FakeLink& l, const LinkFrame& f) {
    l.Deliver(MakeAcknowledgement(f.source(), f.destination(), f.category(), f.sequence()));
  }};
  std::unique_ptr<testing::FakeLinkControl> control_;
  FakeOperatorPort port_;
  CustomizationServices services_;
  CustomizationState state_;
  int started_ = 0;
};

// The sheet lists kB first and writes kA in lower case with spaces around it. Apply must still
// match rows to targets by MAC, ignore kC's row because kC is not a target, and start one delivery
// of two jobs.
TEST_F(CustomizationTest, AReorderedSheetStillGivesEachDeviceItsOwnRow) {
  EditWithSheet({Row(kB, "bob"), Row(" c8:3a:35:00:00:0a ", "alice"), Row(kC, "carol")});
  const ApplyOutcome outcome = ApplyAndWait();
  ASSERT_TRUE(outcome.started) << port_.LastText();
  EXPECT_EQ(outcome.jobs, 2);
  EXPECT_EQ(started_, 1);
  // What each device received is its own file.
  std::map<MacAddress, std::string> received;
  // Payloads are joined per destination to rebuild the file each device received.
  for (const auto& f : link_.Sent())
    received[f.destination()].append(f.payload().begin(), f.payload().end());
  const std::string a = received[*ParseMacText(kA)];
  const std::string b = received[*ParseMacText(kB)];
  EXPECT_NE(a.find("<Value Name=\"pppUser\" Value=\"alice\"/>"), std::string::npos) << a;
  EXPECT_NE(a.find("<Value Name=\"SUSER_PASSWORD\" Value=\"admin-alice\"/>"), std::string::npos);
  // No device's file may carry another device's user.
  EXPECT_EQ(a.find("bob"), std::string::npos);
  EXPECT_NE(b.find("<Value Name=\"pppUser\" Value=\"bob\"/>"), std::string::npos) << b;
  EXPECT_EQ(b.find("alice"), std::string::npos);
  EXPECT_EQ(Device(kA).paraStatus, TRANSMIT_FINISH);
  EXPECT_EQ(Device(kC).paraStatus, WAIT_OPERATE);  // not a target
}

// A device's own copy holds its secrets: it goes as soon as its job has it
// open (the job sends it all the same), unless the setting keeps copies.
TEST_F(CustomizationTest, PerDeviceCopiesGoOnceTheirJobsHaveThemUnlessKept) {
  // Both settings run in one test; ClearSent keeps each pass's frames apart.
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "removed");
    services_.keepDeviceCopies = keep;
    link_.ClearSent();
    EditWithSheet({Row(kA, "alice"), Row(kB, "bob")});
    ASSERT_TRUE(ApplyAndWait().started) << port_.LastText();
    std::map<MacAddress, std::string> received;
    for (const auto& f : link_.Sent())
      received[f.destination()].append(f.payload().begin(), f.payload().end());
    for (const auto& [mac, user] : {std::pair{kA, "alice"}, std::pair{kB, "bob"}}) {
      const std::string sent = received[*ParseMacText(mac)];
      EXPECT_NE(sent.find(std::string("pass-") + user), std::string::npos) << sent;
      // The copy exists after the jobs only when copies are kept, and when kept it must match byte
      // for byte what the device was sent.
      const auto copy = dir_ / "ModifyXml" / (DeviceFileStem(mac) + ".xml");
      EXPECT_EQ(std::filesystem::exists(copy), keep) << copy;
      if (keep) {
        EXPECT_EQ(ReadBytes(copy), sent);
      }
    }
  }
  // A copy is its owner's alone, in a folder only they may enter.
  struct stat info {};
  // The loop's last pass kept copies, so kA's copy is still there to be stat'ed: the file is 0600
  // and the folder 0700.
  ASSERT_EQ(::stat((dir_ / "ModifyXml" / "C83A3500000A.xml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_ / "ModifyXml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// All three devices are targets, and only the third row breaks a rule. kA is set to
// OPERATE_SUCCESS first to show that a refused apply resets no status.
TEST_F(CustomizationTest, AFailingThirdRowDeliversNothingAndOpensTheSheetAgain) {
  SetTargetList(state_, {kA, kB, kC});
  auto bad = Row(kC, "carol");
  // Column 3 holds pppUser1, as the note below names it.
  bad[3] = "car(ol";
  EditWithSheet({Row(kA, "alice"), Row(kB, "bob"), bad});
  ASSERT_TRUE(store_->SetParaStatus(kA, OPERATE_SUCCESS));
  const ApplyOutcome outcome = ApplyAndWait();
  EXPECT_FALSE(outcome.started);
  EXPECT_EQ(started_, 0);
  EXPECT_TRUE(link_.Sent().empty());
  ASSERT_EQ(port_.notes.size(), 2u);  // the confirmation, then the rule
  EXPECT_EQ(port_.notes[1].text.rfind("The MAC:" + kC + " pppUser1 is invalid.", 0), 0u)
      << port_.notes[1].text;
  // The last sheet edited is this sheet, reopened for the operator to mend.
  EXPECT_EQ(port_.edited.back(), state_.sheetPath);
  EXPECT_EQ(Device(kA).paraStatus, OPERATE_SUCCESS);  // nothing was reset either
  // Even the valid rows got no per-device copy, because validation runs before any file is made.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ModifyXml" / "C83A3500000A.xml"));
}

// Each case hides one escape in a different field, and the expected text names that field with a
// space on each side.
TEST_F(CustomizationTest, ACellWithAControlCharacterStopsTheApplyWithItsFieldsMessage) {
  // Spreadsheets carry characters XML cannot hold as _xHHHH_: a NUL or a tab
  // typed that way must never reach a device's file.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{kA, "INTERNET", "100", "ali_x0000_ce", "pass", "", "", "", "admin"}, " pppUser1 "},
      {{kA, "INTERNET", "100", "alice", "pass", "", "", "", "adm_x0009_in"}, " loginPassword "},
      {{kA, "INTERNET", "10_x000A_0", "alice", "pass", "", "", "", "admin"}, " vid1 "},
  };
  for (const auto& [row, field] : cases) {
    // Every case re-runs the edit, so each apply reads a fresh sheet whose only fault is kA's row,
    // while kB's row is valid.
    EditWithSheet({row, Row(kB, "bob")});
    EXPECT_FALSE(ApplyAndWait().started) << field;
    EXPECT_NE(port_.LastText().find("The MAC:" + kA + field), std::string::npos)
        << port_.LastText();
    EXPECT_EQ(link_.Sent().size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "ModifyXml" / "C83A3500000A.xml"));
  }
}

TEST_F(CustomizationTest, ATargetWithoutARowOrWithTwoStopsBeforeAnythingIsSent) {
  // kB, a target, has no row, while kC's row belongs to no target. The edits are cleared so that
  // the check below sees only the reopening.
  EditWithSheet({Row(kA, "alice"), Row(kC, "carol")});
  port_.edited.clear();
  EXPECT_FALSE(ApplyAndWait().started);
  EXPECT_EQ(port_.LastText(), "The MAC:" + kB + " has no row in the excel file.");
  // The sheet opens again, as after a broken rule, for the operator to mend.
  EXPECT_EQ(port_.edited, std::vector<std::filesystem::path>{state_.sheetPath});
  // Now kA has two rows; the same stop and reopening follow.
  EditWithSheet({Row(kA, "alice"), Row(kB, "bob"), Row(kA, "again")});
  port_.edited.clear();
  EXPECT_FALSE(ApplyAndWait().started);
  EXPECT_EQ(port_.LastText(), "The MAC:" + kA + " has more than one row in the excel file.");
  EXPECT_EQ(port_.edited, std::vector<std::filesystem::path>{state_.sheetPath});
  EXPECT_TRUE(link_.Sent().empty());
}

TEST_F(CustomizationTest, AnUnreadableSheetStopsTheApply) {
  EditWithSheet({Row(kA, "alice"), Row(kB, "bob")});
  // The sheet's path is made relative because Write takes a name inside the temporary folder; the
  // file is then overwritten with bytes that are not a workbook.
  dir_.Write(state_.sheetPath.lexically_relative(dir_.path()).string(), "not a workbook");
  EXPECT_FALSE(ApplyAndWait().started);
  // The reason names the sheet.
  EXPECT_EQ(port_.LastText(), "Obtaining excel format information is incorrect!\n" +
                                  state_.sheetPath.string() +
                                  ": not an .xlsx workbook (no zip archive)");
}

// A logo and a configuration give mode 3, a configuration alone 2, and a logo alone 1. The port
// answers no, so each apply stops at its single confirmation, which offers cancel.
TEST_F(CustomizationTest, ModeFollowsTheFileLinesAndAsksItsOwnQuestion) {
  const auto logo = dir_.Write("logo.png", "PNG-bytes");
  const auto config = dir_.Write("plain.xml", kXml);
  struct Case {
    bool logo, config;
    int mode;
    const char* question;
  };
  const Case cases[] = {
      {true, true, 3, "Are you sure you want to submit logo and configration?"},
      {false, true, 2, "Are you sure you want to submit configration?"},
      {true, false, 1, "Are you sure you want to submit logo?"},
  };
  for (const auto& c : cases) {
    // The state is reset each time so that a logo or configuration from the previous case does not
    // carry over.
    state_ = CustomizationState{};
    SetTargetList(state_, {kA});
    if (c.logo)
      SetLogo(state_, logo);
    if (c.config)
      SetConfiguration(state_, config);
    port_.notes.clear();
    port_.answer = false;
    EXPECT_FALSE(ApplyCustomization(state_, port_, services_).started);
    EXPECT_EQ(state_.deliveryMode, c.mode);  // kept even when cancelled
    ASSERT_EQ(port_.notes.size(), 1u);
    EXPECT_EQ(port_.notes[0].text, c.question);
    EXPECT_TRUE(port_.notes[0].withCancel);
  }
  EXPECT_TRUE(link_.Sent().empty());

  // With nothing chosen, the note asks for a selection and the mode reads 1.
  state_ = CustomizationState{};
  port_.notes.clear();
  EXPECT_FALSE(ApplyCustomization(state_, port_, services_).started);
  EXPECT_EQ(port_.LastText(), "Please select a logo image or a configuration file!");
  EXPECT_EQ(state_.deliveryMode, 1);
}

// No sheet was made, so each target gets the chosen XML unchanged as its own copy. Copies are kept
// here so they can be read afterwards.
TEST_F(CustomizationTest, WithoutASheetEveryDeviceGetsAnUnchangedCopyNamedByItsMac) {
  services_.keepDeviceCopies = true;
  SetLogo(state_, dir_.Write("logo.png", std::string(3000, 'L')));
  SetConfiguration(state_, dir_.Write("plain.xml", kXml));
  // The configuration line shows the file name after six spaces.
  ASSERT_EQ(state_.configLine, "      plain.xml");
  const ApplyOutcome outcome = ApplyAndWait();
  ASSERT_TRUE(outcome.started);
  EXPECT_EQ(outcome.jobs, 2);
  EXPECT_EQ(DeviceFile(kA, ".xml"), kXml);
  EXPECT_EQ(DeviceFile(kB, ".xml"), kXml);
  for (const auto& mac : {kA, kB}) {
    EXPECT_EQ(Device(mac).logoStatus, TRANSMIT_FINISH);
    EXPECT_EQ(Device(mac).paraStatus, TRANSMIT_FINISH);
  }
  // Each device gets its logo first, then the configuration, both counted as
  // two transfers.
  for (const auto& mac : {kA, kB}) {
    // A category is recorded only when it differs from the previous frame's. A result of exactly
    // LOG_DATA then PARA_DATA therefore means every logo frame went before any configuration
    // frame.
    std::vector<std::uint16_t> categories;
    for (const auto& frame : link_.Sent()) {
      if (DeviceMacText(frame.destination()) != mac)
        continue;
      EXPECT_EQ(frame.transferCount(), 2);
      if (categories.empty() || categories.back() != frame.category())
        categories.push_back(frame.category());
    }
    EXPECT_EQ(categories, (std::vector<std::uint16_t>{LOG_DATA, PARA_DATA})) << mac;
  }
}

TEST_F(CustomizationTest, APathTooLongForTheJobFailsItsDevicesInsteadOfLeavingThemBusy) {
  // A folder so deep that ModifyXml/<MAC>.xml, or a logo in it, is longer than
  // a job carries.
  const auto deep = dir_ / std::string(100, 'd') / std::string(100, 'e') / std::string(40, 'f');
  std::filesystem::create_directories(deep / "ModifyXml");
  ASSERT_GT((deep / "ModifyXml" / "C83A3500000A.xml").string().size(), kJobPathMax);
  std::vector<std::string> lines;
  // The sink collects diagnostic lines into a local vector for the count below.
  SetDiagnosticSink([&](const std::string& line) { lines.push_back(line); });

  // The per-device files are made in a deep folder of the operator's.
  SetConfiguration(state_, dir_.Write("plain.xml", kXml));
  // With the bundle in the deep folder, every copy's path is too long. Apply still reports a
  // start, but with no jobs, each configuration status is TRANSMIT_FAIL, and the logo, never
  // chosen, stays at WAIT_OPERATE.
  services_.places = Places::Bundle(deep);
  ApplyOutcome outcome = ApplyAndWait();
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(outcome.jobs, 0);
  for (const auto& mac : {kA, kB}) {
    EXPECT_EQ(Device(mac).paraStatus, TRANSMIT_FAIL) << mac;
    EXPECT_EQ(Device(mac).logoStatus, WAIT_OPERATE) << mac;
  }
  // A copy whose job could not start goes all the same.
  EXPECT_FALSE(std::filesystem::exists(deep / "ModifyXml" / "C83A3500000A.xml"));

  // A logo from a deep folder fails both kinds of the job that would carry it.
  state_ = CustomizationState{};
  SetTargetList(state_, {kA, kB});
  std::ofstream(deep / "logo.png", std::ios::binary) << std::string(3000, 'L');
  SetLogo(state_, deep / "logo.png");
  SetConfiguration(state_, dir_.Write("plain.xml", kXml));
  services_.places = Places::Bundle(dir_.path());
  outcome = ApplyAndWait();
  // The sink is cleared before `lines` goes out of scope, since its lambda holds a reference to
  // it.
  SetDiagnosticSink({});
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(outcome.jobs, 0);
  for (const auto& mac : {kA, kB}) {
    EXPECT_EQ(Device(mac).paraStatus, TRANSMIT_FAIL) << mac;
    EXPECT_EQ(Device(mac).logoStatus, TRANSMIT_FAIL) << mac;
  }
  EXPECT_TRUE(link_.Sent().empty());
  // Each device without its job leaves a diagnostic line.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("no delivery job for " + kA), std::string::npos) << lines[0];
  EXPECT_NE(lines[3].find("no delivery job for " + kB), std::string::npos) << lines[3];
}

TEST_F(CustomizationTest, AFileThatCannotBeWrittenStopsThePreparationThere) {
  SetTargetList(state_, {kA, kB, kC});
  SetConfiguration(state_, dir_.Write("plain.xml", kXml));
  // A folder sits where kB's copy must be written, so writing it fails. kC is given OPERATE_FAIL
  // beforehand.
  std::filesystem::create_directory(dir_ / "ModifyXml" / "C83A3500000B.xml");
  ASSERT_TRUE(store_->SetParaStatus(kC, OPERATE_FAIL));
  const ApplyOutcome outcome = ApplyAndWait();
  EXPECT_TRUE(outcome.started);
  // Only kA's job started. Preparation stopped at kB, so neither kB nor kC got a job, and kC's
  // earlier failure was still cleared to WAIT_OPERATE.
  EXPECT_EQ(outcome.jobs, 1);
  EXPECT_EQ(Device(kA).paraStatus, TRANSMIT_FINISH);
  EXPECT_EQ(Device(kB).paraStatus, WAIT_OPERATE);
  EXPECT_EQ(Device(kC).paraStatus, WAIT_OPERATE);  // cleared, no job
  EXPECT_FALSE(port_.notes.back().withCancel);     // the note of the failed copy
}

// Each case breaks one prerequisite: no store, a store that failed to open, no link, a link that
// is down, or an MTU one byte short of the stated minimum. Each must yield exactly one note
// without cancel, before any confirmation.
TEST_F(CustomizationTest,
       WithoutAStoreOrALinkThatCanCarryTheFramesApplyTellsSoBeforeAskingAnything) {
  SetConfiguration(state_, dir_.Write("plain.xml", kXml));
  CSqlManagement closed(dir_ / "no-such-folder" / "data.db");
  ASSERT_FALSE(closed.IsOpen());
  testing::FakeLinkControl down(link_, *store_);
  down.up = false;
  testing::FakeLinkControl narrow(link_, *store_);
  narrow.mtu = 1271;
  const struct {
    CSqlManagement* store;
    LinkControl* link;
    const char* says;
  } cases[] = {
      {nullptr, control_.get(), "Failed to open database, unable to get data."},
      {&closed, control_.get(), "Failed to open database, unable to get data."},
      {store_.get(), nullptr, "The device link is not ready: choose an adapter and scan first."},
      {store_.get(), &down, "The device link is not ready: choose an adapter and scan first."},
      // 1286-byte frames do not fit: refused before anything is asked or sent.
      {store_.get(), &narrow,
       "The adapter's MTU is too small for the devices' frames (at least 1272 bytes)."},
  };
  for (const auto& c : cases) {
    // A copy of the services is altered so the fixture's own stay intact for the next case.
    CustomizationServices services = services_;
    services.delivery.store = c.store;
    services.delivery.link = c.link;
    port_.notes.clear();
    EXPECT_FALSE(ApplyCustomization(state_, port_, services).started) << c.says;
    ASSERT_EQ(port_.notes.size(), 1u) << c.says;
    EXPECT_EQ(port_.notes[0].text, c.says);
    EXPECT_FALSE(port_.notes[0].withCancel);
  }
  EXPECT_EQ(started_, 0);
  EXPECT_TRUE(link_.Sent().empty());
}

// "a.xml.json" counts as JSON because its last extension decides. The kept copy goes to
// ModifyJson, and nothing is written to ModifyXml.
TEST_F(CustomizationTest, TheExtensionDecidesForEditAndApplyAlike) {
  const std::string json =
      "{\"REMOTEMGT_LOID_REG_ATTR_TAB\":[{\"aucLoidName\":\"x\"}],"
      "\"REMOTEMGT_PASSWORD_REG_ATTR_TAB\":[{}],\"SYSMNG_ACCOUNT_ATTR_TAB\":[{}],"
      "\"WLAN_SSID_ATTR_CFG_TAB\":[{}]}";
  SetConfiguration(state_, dir_.Write("a.xml.json", json));
  EXPECT_EQ(ConfigurationKind(state_), ".json");
  services_.keepDeviceCopies = true;
  ASSERT_TRUE(ApplyAndWait().started);
  EXPECT_EQ(DeviceFile(kA, ".json"), json);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ModifyXml" / "C83A3500000A.xml"));

  // Any other extension is refused at apply as well as at edit.
  SetConfiguration(state_, dir_.Write("notes.txt", "x"));
  port_.notes.clear();
  EXPECT_FALSE(ApplyCustomization(state_, port_, services_).started);
  EXPECT_EQ(port_.LastText(), "Modify file is not .xml or .json file!");
}

// Edit checks, in this order: a configuration is chosen, its extension (".TXT" refused, ".XML"
// accepted), the operator's confirmation, then whether the file can be read and parsed. A refusal
// before parsing leaves sheetPath empty.
TEST_F(CustomizationTest, EditChecksTheLineAndTheFileBeforeMakingTheSheet) {
  EXPECT_FALSE(EditConfiguration(state_, port_, services_));
  EXPECT_EQ(port_.LastText(), "Please select the xml or json file");

  SetConfiguration(state_, dir_.Write("notes.TXT", "x"));
  EXPECT_FALSE(EditConfiguration(state_, port_, services_));
  EXPECT_EQ(port_.LastText(), "Modify file is not .xml or .json file!");

  SetConfiguration(state_, dir_.Write("UPPER.XML", kXml));
  port_.answer = false;
  EXPECT_FALSE(EditConfiguration(state_, port_, services_));
  EXPECT_EQ(port_.LastText(), "Are you sure you want to modify configration?");
  EXPECT_TRUE(state_.sheetPath.empty());
  // From here on, confirmations are answered yes.
  port_.answer = true;

  SetConfiguration(state_, dir_ / "missing.xml");
  EXPECT_FALSE(EditConfiguration(state_, port_, services_));
  EXPECT_EQ(port_.LastText(), "Failed to read the XML file.");

  SetConfiguration(state_, dir_.Write("broken.json", "{ nope"));
  EXPECT_FALSE(EditConfiguration(state_, port_, services_));
  EXPECT_EQ(port_.LastText(), "Failed to load the JSON file.");
  EXPECT_TRUE(state_.sheetPath.empty());

  SetConfiguration(state_, dir_.Write("gateway.xml", kXml));
  // The editor fails to start, so three notes follow: the confirmation and two failures. The sheet
  // was already made and the template fields were read from the XML.
  port_.edit = OperatorPort::SheetEdit::StartFailed;
  port_.notes.clear();
  EXPECT_FALSE(EditConfiguration(state_, port_, services_));
  ASSERT_EQ(port_.notes.size(), 3u);
  EXPECT_EQ(port_.notes[1].text, "Open excel fail!");
  EXPECT_EQ(port_.notes[2].text, "Unable to open excel file!");
  EXPECT_TRUE(std::filesystem::exists(state_.sheetPath));
  EXPECT_EQ(state_.templateFields.pppUser[0], "template-user");
}

// Deleting the configuration drops the sheet too. A later apply of another plain XML sends it
// unchanged instead of the rows edited for the old one.
TEST_F(CustomizationTest, DeletingTheConfigurationForgetsTheSheet) {
  EditWithSheet({Row(kA, "alice"), Row(kB, "bob")});
  DeleteConfiguration(state_);
  EXPECT_TRUE(state_.configLine.empty());
  EXPECT_TRUE(state_.sheetPath.empty());
  SetConfiguration(state_, dir_.Write("other.xml", kXml));
  ASSERT_TRUE(ApplyAndWait().started);
  std::string received;
  for (const auto& f : link_.Sent()) {
    if (DeviceMacText(f.destination()) == kA)
      received.append(f.payload().begin(), f.payload().end());
  }
  EXPECT_EQ(received, kXml);
}

// A record with only the MAC and login password set; every other field keeps its default.
DeviceFieldRecord RowFor(const std::string& mac, const std::string& login) {
  DeviceFieldRecord row;
  row.mac = mac;
  row.loginPassword = login;
  return row;
}

// kB and kC both lack a login password, but only kB, the first failing row, is noted.
TEST(SheetSteps, ValidationNotesTheFirstFailingRowOnly) {
  FakeOperatorPort port;
  EXPECT_TRUE(ValidateSheetRows({RowFor(kA, "admin"), RowFor(kB, "admin")}, port));
  EXPECT_TRUE(port.notes.empty());
  EXPECT_FALSE(ValidateSheetRows({RowFor(kA, "admin"), RowFor(kB, ""), RowFor(kC, "")}, port));
  ASSERT_EQ(port.notes.size(), 1u);
  EXPECT_EQ(port.notes[0].title, "Note");
  EXPECT_FALSE(port.notes[0].withCancel);
  EXPECT_TRUE(port.notes[0].text.starts_with("The MAC:" + kB + " loginPassword"));
}

// A target without a row fails and leaves the rows untouched. A MAC with two rows fails with its
// own note, and the port, never cleared, then holds both notes.
TEST(SheetSteps, OrderingNotesTheTargetWithoutARow) {
  CustomizationState state;
  state.targetList = {kA, kB};
  state.sheetRows = {RowFor(kA, "a")};
  FakeOperatorPort port;
  EXPECT_FALSE(OrderSheetRowsByTarget(state, port));
  EXPECT_EQ(port.LastText(), "The MAC:" + kB + " has no row in the excel file.");
  EXPECT_EQ(state.sheetRows.size(), 1u);

  state.sheetRows = {RowFor(kA, "a"), RowFor(kB, "b"), RowFor(kA, "c")};
  EXPECT_FALSE(OrderSheetRowsByTarget(state, port));
  EXPECT_EQ(port.LastText(), "The MAC:" + kA + " has more than one row in the excel file.");
  EXPECT_EQ(port.notes.size(), 2u);
}

// The result is true when the edit finished or no editor was found, and false when the editor
// failed to start or was not waited for. Each case offers the sheet once, and only a failed start
// adds a note.
TEST(OpenDeviceSheet, ReportsHowTheEditEnded) {
  CustomizationState state;
  state.sheetPath = "/tmp/sheet.xlsx";
  const std::pair<OperatorPort::SheetEdit, bool> cases[] = {
      {OperatorPort::SheetEdit::Edited, true},
      {OperatorPort::SheetEdit::StartFailed, false},
      {OperatorPort::SheetEdit::NotWaited, false},
      {OperatorPort::SheetEdit::NoEditor, true},
  };
  for (const auto& [edit, result] : cases) {
    FakeOperatorPort port;
    port.edit = edit;
    EXPECT_EQ(OpenDeviceSheet(state, port), result);
    ASSERT_EQ(port.edited.size(), 1u);
    EXPECT_EQ(port.edited[0], state.sheetPath);
    if (edit == OperatorPort::SheetEdit::StartFailed) {
      ASSERT_EQ(port.notes.size(), 1u);
      EXPECT_EQ(port.notes[0].text, "Open excel fail!");
    } else {
      EXPECT_TRUE(port.notes.empty());
    }
  }
}

// Cropping happens only when the first size is above 229 or the second above 51; zero sizes, as
// for a file that is no picture, are left alone.
TEST(Logo, OnlyPicturesLargerThanTheLogoAreCropped) {
  EXPECT_FALSE(LogoNeedsCropping(229, 51));
  EXPECT_TRUE(LogoNeedsCropping(230, 51));
  EXPECT_TRUE(LogoNeedsCropping(229, 52));
  EXPECT_FALSE(LogoNeedsCropping(0, 0));  // a file that is no picture
}

TEST(Logo, CroppedLogosAreNamedByTheSourceAndTheTime) {
  std::tm at{};
  at.tm_hour = 14;
  at.tm_min = 5;
  at.tm_sec = 9;
  // The time is inserted before the first dot of the source name, or at the front when there is no
  // dot or the dot comes first, and the result goes under ModifyPicture/.
  const std::pair<std::string, std::string> cases[] = {
      {"logo.final.png", "ModifyPicture/logo-14-05-09.final.png"},
      {"logo.png", "ModifyPicture/logo-14-05-09.png"},
      {"logo", "ModifyPicture/-14-05-09logo"},
      {".hidden.jpg", "ModifyPicture/-14-05-09.hidden.jpg"},
      {"\u6807\u5fd7.bmp", "ModifyPicture/\u6807\u5fd7-14-05-09.bmp"},
  };
  for (const auto& [source, name] : cases)
    EXPECT_EQ(CroppedLogoName(source, at), name) << source;

  // "ModifyPicture/" and "-HH-MM-SS" take 23 of the 255 units a name may have.
  const std::string longest = std::string(228, 'a') + ".png";
  EXPECT_EQ(CroppedLogoName(longest, at).size(), 255u);
  EXPECT_EQ(CroppedLogoName("b" + longest, at), "");
  // Counted in UTF-16 units, not bytes: 232 Chinese characters fit.
  std::string chinese;
  for (int i = 0; i < 232; ++i)
    chinese += "\u6807";
  EXPECT_NE(CroppedLogoName(chinese, at), "");
  EXPECT_EQ(CroppedLogoName(chinese + "x", at), "");
}

}  // namespace
}  // namespace brevant

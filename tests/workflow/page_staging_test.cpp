// What a delivery page hands a staging run: the choices Apply would send,
// after the checks and the question Apply makes, and nothing when Apply would
// have stopped.

#include "workflow/page_staging.h"

#include <gtest/gtest.h>

#include "fake_operator_port.h"
#include "records/status_store.h"
#include "support/fake_link.h"
#include "support/temp_dir.h"

namespace brevant {
namespace {

using testing::FakeOperatorPort;
using testing::TempDir;

// Each test gets a fresh temporary folder and a status store inside it. Its link handler ignores
// every frame, so anything sent shows up in link_.Sent() without a device answering.
class PageStagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Delivery goes through this fixture's store and link control, and places are bundled under
    // the temp folder. keepDeviceCopies is set so the options can be checked for keepCopies being
    // true.
    services_.delivery = DeliveryServices{&store_, &control_, {}};
    services_.places = Places::Bundle(dir_.path());
    services_.keepDeviceCopies = true;
  }

  TempDir dir_;
  // Members are built in declaration order: dir_ comes before store_, whose path it gives, and
  // link_ and store_ come before control_, which takes both.
  CSqlManagement store_{dir_ / "data.db"};
  testing::FakeLink link_{[](testing::FakeLink&, const LinkFrame&) {}};
  testing::FakeLinkControl control_{link_, store_};
  FakeOperatorPort port_;
  CustomizationServices services_;
};

TEST_F(PageStagingTest, TheRunGetsWhatApplyWouldSendAndTheSheetOnlyWithAConfiguration) {
  const auto logo = dir_.Write("logo.png", "PNG");
  const auto config = dir_.Write("gateway.xml", "<Config/>");
  const auto sheet = dir_ / "ModifyExcel" / "devices.xlsx";
  struct Case {
    const char* name;
    bool logo, config, sheet;
    std::int32_t kind;
    bool sendsLogo, sendsSheet;
  };
  // The logo is sent only where one was set. The sheet is sent only in the rows that also carry a
  // configuration.
  const Case cases[] = {
      {"logo", true, false, false, KIND_LOGO, true, false},
      {"configuration", false, true, false, KIND_CONFIG, false, false},
      {"tailored configuration", false, true, true, KIND_CONFIG, false, true},
      {"both, tailored", true, true, true, KIND_LOGO_AND_CONFIG, true, true},
  };
  for (const Case& c : cases) {
    CustomizationState state;
    if (c.logo)
      SetLogo(state, logo);
    if (c.config)
      SetConfiguration(state, config);
    if (c.sheet)
      state.sheetPath = sheet;
    // Notes are cleared for each case, so the single-note check below counts only this case's
    // confirmation question.
    port_.notes.clear();
    const auto options = CustomizationStaging(state, port_, services_);
    // On failure, the last note is printed, since it holds the message that made staging return
    // nothing.
    ASSERT_TRUE(options) << c.name << ": " << port_.LastText();
    EXPECT_EQ(options->kind, c.kind) << c.name;
    EXPECT_EQ(options->logo, c.sendsLogo ? logo : std::filesystem::path()) << c.name;
    EXPECT_EQ(options->config, c.config ? config : std::filesystem::path()) << c.name;
    EXPECT_EQ(options->sheet, c.sendsSheet ? sheet : std::filesystem::path()) << c.name;
    // The window's pace, the operator's folders and the copies setting.
    EXPECT_EQ(options->period, std::chrono::milliseconds(2000)) << c.name;
    // The page leaves the job limit, the device count and the idle time at zero, and dry run off.
    EXPECT_EQ(options->maxJobs, 0) << c.name;
    EXPECT_EQ(options->count, 0) << c.name;
    EXPECT_EQ(options->idle.count(), 0) << c.name;
    EXPECT_FALSE(options->dryRun) << c.name;
    EXPECT_EQ(options->places.personal, services_.places.personal) << c.name;
    EXPECT_TRUE(options->keepCopies) << c.name;
    // Apply's own question was asked, and only it.
    ASSERT_EQ(port_.notes.size(), 1u) << c.name;
    EXPECT_TRUE(port_.notes[0].withCancel) << c.name;
  }

  // Anti-theft staging takes the command text, the places and a copies flag but no port, so no
  // question is asked. It carries only the command and no files.
  const auto command = AntiTheftStaging("{\"Lockcode\":\"x\"}", services_.places, false);
  EXPECT_EQ(command.kind, KIND_COMMAND);
  EXPECT_EQ(command.command, "{\"Lockcode\":\"x\"}");
  EXPECT_TRUE(command.logo.empty() && command.config.empty() && command.sheet.empty());
}

TEST_F(PageStagingTest, NothingStartsWhereApplyWouldHaveStopped) {
  const auto config = dir_.Write("gateway.xml", "<Config/>");
  const auto text = dir_.Write("notes.txt", "x");
  struct Case {
    const char* name;
    std::filesystem::path file;  // the configuration line; empty: no file
    bool confirmed;
    bool linkUp;
    const char* note;
  };
  // Each case stops at a different check: no file, wrong extension, link not ready, or the
  // operator answering No to the confirmation. Each leaves exactly one note.
  const Case cases[] = {
      {"no file", {}, true, true, "Please select a logo image or a configuration file!"},
      {"not xml or json", text, true, true, "Modify file is not .xml or .json file!"},
      {"link down", config, true, false,
       "The device link is not ready: choose an adapter and scan first."},
      {"cancelled", config, false, true, "Are you sure you want to submit configration?"},
  };
  for (const Case& c : cases) {
    CustomizationState state;
    if (!c.file.empty())
      SetConfiguration(state, c.file);
    // control_.up decides whether the link counts as ready, and port_.answer is what the
    // confirmation returns.
    control_.up = c.linkUp;
    port_.notes.clear();
    port_.answer = c.confirmed;
    EXPECT_FALSE(CustomizationStaging(state, port_, services_)) << c.name;
    ASSERT_EQ(port_.notes.size(), 1u) << c.name;
    EXPECT_EQ(port_.LastText(), c.note) << c.name;
  }
  // No frame reached the link in any of the four cases, so a refused page never starts sending.
  EXPECT_TRUE(link_.Sent().empty());
}

}  // namespace
}  // namespace brevant

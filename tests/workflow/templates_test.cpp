/*
 * Tests how named templates are saved, listed, loaded and deleted as sections of an INI file, each
 * holding an AC name, two DNS texts and an on/off switch. SaveTemplate writes the file and reports
 * each refusal as a note on a fake operator port. TemplateList reads the file once, then lists the
 * section names and loads or deletes templates by name. The tests check the exact bytes written,
 * the note for every refused name, value or unwritable path, and that a refused save leaves the
 * file unchanged. The last cases cover a link or FIFO at the path, a full disk, and two processes
 * saving at once.
 */
#include "workflow/antitheft_templates.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "fake_operator_port.h"
#include "support/own_file_system.h"
#include "support/temp_dir.h"

namespace brevant {
namespace {

using testing::FakeOperatorPort;
using testing::ReadBytes;
using testing::TempDir;

// SetUp writes an empty Config.ini under IniTemplate in a fresh folder, so each test starts from a
// readable file that holds no templates.
class TemplatesTest : public ::testing::Test {
 protected:
  void SetUp() override { file_ = dir_.Write("IniTemplate/Config.ini", ""); }
  TempDir dir_;
  std::filesystem::path file_;
  FakeOperatorPort port_;
};

TEST_F(TemplatesTest, SaveWritesTheFourKeysInByteOrderAndOffClearsTheTexts) {
  ASSERT_TRUE(SaveTemplate(file_, "site A", {true, "ac", "e.g. 8.8.8.8", "1.1.1.1"}, port_));
  ASSERT_TRUE(SaveTemplate(file_, "off", {false, "hidden", "9.9.9.9", "8.8.8.8"}, port_));
  EXPECT_TRUE(port_.notes.empty());
  // Sections come out in byte order, so "off" is written before "site A". Keys are in alphabetical
  // order, lines end in CRLF, and each section is followed by a blank line. With the switch off,
  // all three texts are written empty.
  EXPECT_EQ(ReadBytes(file_),
            "[off]\r\nACName=\r\nPrimaryDns=\r\nSecondaryDns=\r\nSwitchOn=0\r\n\r\n"
            "[site A]\r\nACName=ac\r\nPrimaryDns=e.g. "
            "8.8.8.8\r\nSecondaryDns=1.1.1.1\r\nSwitchOn=1\r\n\r\n");
}

TEST_F(TemplatesTest, SaveRefusesEmptyAndExistingNamesAndUnreadableFiles) {
  ASSERT_TRUE(SaveTemplate(file_, "x", {true, "a", "", ""}, port_));
  bool clear = false;
  // clear is an out-flag: an empty name leaves it false, while a duplicate name sets it true.
  EXPECT_FALSE(SaveTemplate(file_, "", {}, port_, &clear));
  EXPECT_FALSE(clear);
  EXPECT_FALSE(SaveTemplate(file_, "x", {}, port_, &clear));
  EXPECT_TRUE(clear);
  // Because the two refusals above each left one note and this save adds none, exactly two notes
  // are expected.
  EXPECT_TRUE(SaveTemplate(file_, "X", {}, port_));  // letter case makes another name
  ASSERT_EQ(port_.notes.size(), 2u);
  EXPECT_EQ(port_.notes[0].text, "Please enter the Template Name!");
  EXPECT_EQ(port_.notes[1].text, "The name x has already exists.Please re-enter!");

  port_.notes.clear();
  const auto missing = dir_ / "nowhere" / "Config.ini";
  // When the parent folder is missing, it is not created. The note gives the file path, then the
  // folder and the reason on a second line.
  EXPECT_FALSE(SaveTemplate(missing, "y", {}, port_));
  ASSERT_EQ(port_.notes.size(), 1u);
  EXPECT_EQ(port_.notes[0].text, "The template file could not be written: " + missing.string() +
                                     "\n" + missing.parent_path().string() +
                                     ": the folder does not exist");
  EXPECT_FALSE(std::filesystem::exists(missing));
  port_.notes.clear();
  std::filesystem::remove(file_);
  // When the file itself has been removed, a save does not create it, and the note gives the open
  // error.
  EXPECT_FALSE(SaveTemplate(file_, "y", {}, port_));
  EXPECT_EQ(port_.LastText(), "Cannot open file: " + file_.string() + " does not exist");
  EXPECT_FALSE(std::filesystem::exists(file_));

  // A duplicate section empties the document: nothing is saved over the file.
  const std::string broken = "[a]\nk=1\n[a]\n";
  dir_.Write("IniTemplate/Config.ini", broken);
  port_.notes.clear();
  EXPECT_FALSE(SaveTemplate(file_, "z", {}, port_));
  EXPECT_EQ(port_.notes.at(0).text, "Duplicate section \"a\" found at line 3");
  EXPECT_EQ(ReadBytes(file_), broken);
}

TEST_F(TemplatesTest, NamesAndValuesThatWouldBreakTheFileAreRefusedAndTheFileKept) {
  ASSERT_TRUE(SaveTemplate(file_, "kept", {true, "ac", "1.1.1.1", ""}, port_));
  const std::string before = ReadBytes(file_);
  using namespace std::string_literals;
  // Each case is matched by a substring of its note. The "s" literals keep the embedded NUL, which
  // a plain char pointer would cut off.
  const struct {
    std::string name;
    TemplateValues values;
    const char* says;
  } cases[] = {
      {"two\nlines", {}, "The Template Name cannot contain control characters"},
      {"cr\r", {}, "The Template Name cannot contain control characters"},
      {"nul\0x"s, {}, "The Template Name cannot contain control characters"},
      {"tab\there", {}, "The Template Name cannot contain control characters"},
      {"[kept", {}, "or the characters [ and ]!"},
      {"a]b", {}, "or the characters [ and ]!"},
      {"ok", {true, "ac\r\nSwitchOn=0", "", ""}, "The AC Name of a template cannot contain"},
      {"ok", {true, "ac", "8.8.8.8\n", ""}, "The Primary DNS of a template cannot contain"},
      {"ok", {true, "ac", "", "1.1.1.1\0"s}, "The Secondary DNS of a template cannot contain"},
  };
  for (const auto& c : cases) {
    port_.notes.clear();
    // Every refusal gives exactly one note and leaves the file byte for byte as it was before.
    EXPECT_FALSE(SaveTemplate(file_, c.name, c.values, port_)) << c.says;
    ASSERT_EQ(port_.notes.size(), 1u) << c.says;
    EXPECT_NE(port_.notes[0].text.find(c.says), std::string::npos) << port_.notes[0].text;
    EXPECT_EQ(ReadBytes(file_), before) << c.says;
  }
  // With the switch off the values are not saved, so they do not matter.
  EXPECT_TRUE(SaveTemplate(file_, "off", {false, "x\ny", "", ""}, port_));
  // Only "kept" and "off" are listed, so none of the refused names reached the file.
  EXPECT_EQ(TemplateList(file_, port_).Names(), (std::vector<std::string>{"kept", "off"}));
}

TEST_F(TemplatesTest, LoadListsInByteOrderAndGivesEmptyValuesForNoSelection) {
  // "B" sorts before "a" and "b" in byte order. "[a]" has no keys, and "[B]" sets SwitchOn to a
  // value other than "1".
  dir_.Write("IniTemplate/Config.ini",
             "[b]\nSwitchOn=1\nACName=bee\nPrimaryDns=e.g. 8.8.8.8\n[B]\nSwitchOn=yes\n[a]\n");
  TemplateList list(file_, port_);
  EXPECT_TRUE(port_.notes.empty());
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"B", "a", "b"}));
  const TemplateValues b = list.Load("b");
  EXPECT_TRUE(b.switchOn);
  EXPECT_EQ(b.acName, "bee");
  EXPECT_EQ(b.primaryDns, "e.g. 8.8.8.8");
  EXPECT_EQ(b.secondaryDns, "");
  EXPECT_FALSE(list.Load("B").switchOn);  // only "1" switches on
  // An empty name selects nothing, so every value comes back as its default.
  const TemplateValues none = list.Load("");
  EXPECT_FALSE(none.switchOn);
  EXPECT_EQ(none.acName, "");
}

TEST_F(TemplatesTest, UnreadableFileOpensAnEmptyListWithItsReason) {
  // A missing file gives an empty list and one note with the reason, without failing the
  // construction.
  TemplateList list(dir_ / "missing.ini", port_);
  EXPECT_TRUE(list.Names().empty());
  ASSERT_EQ(port_.notes.size(), 1u);
  EXPECT_EQ(port_.notes[0].text,
            "Cannot open file: " + (dir_ / "missing.ini").string() + " does not exist");
}

TEST_F(TemplatesTest, DeleteLooksTheTemplateUpByItsTrimmedName) {
  dir_.Write("IniTemplate/Config.ini", "[ padded ]\nSwitchOn=1\n[keep]\nSwitchOn=0\n[gone]\n");
  {
    TemplateList list(file_, port_);
    ASSERT_EQ(list.Names().size(), 3u);
    EXPECT_TRUE(list.Delete("gone"));
    // The padded name is found by its trimmed form, and the call reports success. It still leaves
    // the list held here.
    EXPECT_TRUE(list.Delete(" padded "));
    EXPECT_EQ(list.Names(), (std::vector<std::string>{"keep"}));
  }
  // The padded one left the list but stays in the file.
  TemplateList again(file_, port_);
  EXPECT_EQ(again.Names(), (std::vector<std::string>{" padded ", "keep"}));
}

TEST_F(TemplatesTest, DeleteReportsAFileThatCannotBeWritten) {
  dir_.Write("IniTemplate/Config.ini", "[x]\nSwitchOn=1\n[y]\n");
  TemplateList list(file_, port_);
  // The file turns into a folder behind the dialog's back: nothing can be written.
  std::filesystem::remove(file_);
  std::filesystem::create_directory(file_);
  EXPECT_FALSE(list.Delete("x"));
  ASSERT_EQ(port_.notes.size(), 1u);
  EXPECT_EQ(port_.notes[0].text, "The template file could not be written: " + file_.string() +
                                     "\nCannot open file: " + file_.string() +
                                     " is a folder, not a file");
  // Even though the write failed, "x" is gone from the list in memory and "y" remains.
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"y"}));
}

// A dialog's list may be old: a delete works on the file as it is now, so a
// template another operator saved since stays.
TEST_F(TemplatesTest, DeleteKeepsWhatAnotherOperatorSavedSinceTheListWasRead) {
  dir_.Write("IniTemplate/Config.ini", "[x]\nSwitchOn=1\n");
  TemplateList list(file_, port_);
  // This save lands after the list was read, so the list held here knows only "x".
  ASSERT_TRUE(SaveTemplate(file_, "theirs", {true, "ac", "", ""}, port_));
  EXPECT_TRUE(list.Delete("x"));
  EXPECT_EQ(TemplateList(file_, port_).Names(), std::vector<std::string>{"theirs"});
  EXPECT_TRUE(port_.notes.empty());
}

// Another member's link or FIFO where Config.ini belongs (in a folder the
// operators share): nothing is written through the link or waits on the
// FIFO, and the note says why.
TEST_F(TemplatesTest, APlantedLinkOrFifoAtTheFileIsRefusedWithANote) {
  const auto victim = dir_.Write("home/.bashrc", "the victim's own\n");
  // Each case replaces Config.ini, first with a symbolic link to another file and then with a
  // FIFO.
  const std::pair<const char*, std::function<void()>> planted[] = {
      {"a link", [&] { std::filesystem::create_symlink(victim, file_); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file_.c_str(), 0666), 0); }},
  };
  for (const auto& [what, plant] : planted) {
    SCOPED_TRACE(what);
    std::filesystem::remove(file_);
    plant();
    port_.notes.clear();
    EXPECT_FALSE(SaveTemplate(file_, "site", {true, "ac", "", ""}, port_));
    EXPECT_TRUE(TemplateList(file_, port_).Names().empty());
    // Both the save and the later list leave one note, so there are two notes, each naming the
    // path with the kind of file found.
    ASSERT_EQ(port_.notes.size(), 2u);
    for (const auto& note : port_.notes)
      EXPECT_NE(note.text.find(file_.string() + " is a"), std::string::npos) << note.text;
    EXPECT_EQ(ReadBytes(victim), "the victim's own\n");
  }
}

// A full disk while saving: the templates that were there stay, and the note
// says the template could not be saved. The disk is a small tmpfs of the
// test's own.
TEST(TemplateSaves, AFullDiskKeepsThePreviousTemplates) {
  testing::TinyFileSystem disk;
  // When the tmpfs cannot be mounted, Mount returns a reason and the test is skipped with it.
  if (const std::string why = disk.Mount(); !why.empty())
    GTEST_SKIP() << why;
  std::filesystem::create_directory(disk.Path() / "IniTemplate");
  const auto file = disk.Path() / "IniTemplate/Config.ini";
  FakeOperatorPort port;
  std::ofstream(file) << "";
  for (const char* name : {"site A", "site B"})
    ASSERT_TRUE(SaveTemplate(file, name, {true, std::string(3000, 'a'), "1.1.1.1", ""}, port));
  const std::string before = ReadBytes(file);
  ASSERT_TRUE(disk.Fill());
  EXPECT_FALSE(SaveTemplate(file, "site C", {true, std::string(3000, 'c'), "", ""}, port));
  ASSERT_EQ(port.notes.size(), 1u);
  // rfind with a start position of 0 returns 0 only when the note begins with this text, which
  // makes it a prefix check.
  EXPECT_EQ(port.notes[0].text.rfind("The template file could not be written: " + file.string(), 0),
            0u)
      << port.notes[0].text;
  EXPECT_NE(port.notes[0].text.find("No space left on device"), std::string::npos);
  EXPECT_EQ(ReadBytes(file), before);
  EXPECT_EQ(TemplateList(file, port).Names(), (std::vector<std::string>{"site A", "site B"}));
  // Nothing half-written is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.Path() / "IniTemplate"),
                          std::filesystem::directory_iterator()),
            1);
}

// Two operators (the window of one, brevant-cli of another: two processes)
// saving at the same moment both keep every template they saved.
TEST(TemplateSaves, TwoConcurrentSaversBothKeepTheirTemplates) {
  TempDir dir;
  const auto file = dir.Write("IniTemplate/Config.ini", "");
  constexpr int kEach = 25;
  std::vector<pid_t> savers;
  for (const char* who : {"window", "cli"}) {
    // Each child saves 25 templates under its own prefix. _exit ends the child without running the
    // test framework's teardown, and the exit status reports whether every save succeeded.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FakeOperatorPort port;
      int saved = 0;
      for (int i = 0; i < kEach; ++i)
        saved += SaveTemplate(file, std::string(who) + "-" + std::to_string(i),
                              {true, "ac", "", ""}, port);
      ::_exit(saved == kEach ? 0 : 1);
    }
    savers.push_back(pid);
  }
  for (const pid_t pid : savers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save was refused";
  }
  FakeOperatorPort port;
  // Two savers with 25 saves each give 50 names, so neither process overwrote a section the other
  // had saved.
  EXPECT_EQ(TemplateList(file, port).Names().size(), 2u * kEach);
}

}  // namespace
}  // namespace brevant

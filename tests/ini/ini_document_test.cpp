/*
 * Checks how CIniDocument loads and saves through real files in a temporary folder. Each load case
 * writes its text, loads it, saves it again and compares the saved bytes. Those bytes show the
 * saved form: sections and keys in byte order, CRLF line ends and a blank line after each section.
 * Other tests cover error texts and which failures keep or clear the content. The last tests show
 * that Save refuses names or keys that would read back differently, and that neither Load nor Save
 * goes through a symbolic link, a FIFO or a device.
 */
#include "ini/ini_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <functional>

#include "support/temp_dir.h"

namespace brevant {
namespace {

using testing::ReadBytes;
using testing::TempDir;

// One load case; `name` becomes the test's suffix through the lambda at the end of the
// instantiation, and `text` is written to the file byte for byte.
struct LoadCase {
  const char* name;
  std::string text;
  // Expected content written as the saved form, "" for no sections.
  std::string saved;
};

class IniLoadTest : public ::testing::TestWithParam<LoadCase> {};

// Comparing the saved bytes checks parsing and Save's layout in one step, so every `saved` string
// also fixes the CRLF line ends and the blank line after each section.
TEST_P(IniLoadTest, ParsesToExpectedContent) {
  TempDir dir;
  const auto path = dir.Write("t.ini", GetParam().text).string();
  CIniDocument doc;
  ASSERT_TRUE(doc.Load(path)) << doc.LastErrorText();
  // A load that succeeds leaves the error text empty.
  EXPECT_EQ(doc.LastErrorText(), "");
  ASSERT_TRUE(doc.Save((dir / "out.ini").string()));
  EXPECT_EQ(ReadBytes(dir / "out.ini"), GetParam().saved);
}

// Example of "ByteOrder": "[b]\n[a]\n[B]\n" saves as B, a, b, because 'B' is 0x42 and 'a' is 0x61,
// so sorting is by byte and not by letter. In "ByteOrderMarkBreaksFirstHeader", "[s]" is not taken
// as a header, so k=v falls before any header and is dropped. In "UnsignedByteOrder", the 0xC3
// byte sorts after 'z' (0x7A) only because bytes compare as unsigned.
INSTANTIATE_TEST_SUITE_P(
    Lines, IniLoadTest,
    ::testing::Values(
        LoadCase{"Empty", "", ""}, LoadCase{"OnlyComments", "; one\n# two\n\n", ""},
        LoadCase{"TrimmedKeyAndValue", "[s]\n  name = a b  \n", "[s]\r\nname=a b\r\n\r\n"},
        LoadCase{"TabsTrimmed", "[s]\n\tk\t=\tv\t\n", "[s]\r\nk=v\r\n\r\n"},
        LoadCase{"SplitAtFirstEquals", "[s]\na=b=c\n", "[s]\r\na=b=c\r\n\r\n"},
        LoadCase{"EmptyKeyIgnored", "[s]\n=x\n", "[s]\r\n\r\n"},
        LoadCase{"EmptyValueKept", "[s]\nkey=\n", "[s]\r\nkey=\r\n\r\n"},
        LoadCase{"SpacesInsideBrackets", "[ x ]\nk=v\n", "[ x ]\r\nk=v\r\n\r\n"},
        LoadCase{"UnclosedHeaderIgnored", "[s]\n[x\nk=v\n", "[s]\r\nk=v\r\n\r\n"},
        LoadCase{"UnclosedHeaderWithEqualsIsKey", "[s]\n[x=1\n", "[s]\r\n[x=1\r\n\r\n"},
        LoadCase{"CaseMakesSectionsDiffer", "[X]\n[x]\n", "[X]\r\n\r\n[x]\r\n\r\n"},
        LoadCase{"KeysBeforeHeaderDropped", "a=1\n[s]\nb=2\n", "[s]\r\nb=2\r\n\r\n"},
        LoadCase{"KeysUnderEmptyNameDropped", "[]\na=1\n", "[]\r\n\r\n"},
        LoadCase{"ByteOrder", "[b]\n[a]\n[B]\n", "[B]\r\n\r\n[a]\r\n\r\n[b]\r\n\r\n"},
        LoadCase{"NoInlineComments", "[s]\nk=v ; not a comment\n",
                 "[s]\r\nk=v ; not a comment\r\n\r\n"},
        LoadCase{"CrLfInput", "[s]\r\nk=v\r\n", "[s]\r\nk=v\r\n\r\n"},
        LoadCase{"LastLineWithoutEnd", "[s]\nk=v", "[s]\r\nk=v\r\n\r\n"},
        LoadCase{"LaterKeyReplaces", "[s]\nk=1\nk=2\n", "[s]\r\nk=2\r\n\r\n"},
        LoadCase{"ByteOrderMarkBreaksFirstHeader", "\xEF\xBB\xBF[s]\nk=v\n[t]\nq=1\n",
                 "[t]\r\nq=1\r\n\r\n"},
        LoadCase{"UnsignedByteOrder", "[\xC3\xA9]\n[z]\n", "[z]\r\n\r\n[\xC3\xA9]\r\n\r\n"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(IniDocument, DuplicateSectionFailsWithPhysicalLineNumberAndEmptiesContent) {
  TempDir dir;
  const auto path = dir.Write("dup.ini", "[x]\na=1\n; c\n\n[y]\nb=2\n[x]\nc=3\n").string();
  CIniDocument doc;
  doc.SetValue("keep", "k", "v");
  EXPECT_FALSE(doc.Load(path));
  EXPECT_EQ(doc.LastErrorText(), "Duplicate section \"x\" found at line 7");
  EXPECT_TRUE(doc.GetSectionNames().empty());
}

// Unlike the duplicate-section failure, a file that cannot be opened leaves the earlier content in
// place.
TEST(IniDocument, MissingFileKeepsContentAndNamesThePath) {
  TempDir dir;
  CIniDocument doc;
  ASSERT_TRUE(doc.Load(dir.Write("a.ini", "[a]\nk=v\n").string()));
  const std::string missing = (dir / "nope.ini").string();
  EXPECT_FALSE(doc.Load(missing));
  EXPECT_EQ(doc.LastErrorText(), "Cannot open file: " + missing + " does not exist");
  EXPECT_EQ(doc.GetValue("a", "k", "-"), "v");
  // A folder or an endless device is no file either.
  EXPECT_FALSE(doc.Load(dir.path().string()));
  EXPECT_FALSE(doc.Load("/dev/zero"));
  EXPECT_EQ(doc.GetValue("a", "k", "-"), "v");
}

TEST(IniDocument, LookupsEditsAndRemoval) {
  CIniDocument doc;
  EXPECT_EQ(doc.GetValue("s", "k", "dflt"), "dflt");
  doc.SetValue("s", "k", "1");
  doc.SetValue("s", "k", "2");
  EXPECT_EQ(doc.GetValue("s", "k", "dflt"), "2");
  EXPECT_EQ(doc.GetValue("s", "K", "dflt"), "dflt");  // keys are case-sensitive
  EXPECT_EQ(doc.GetValue("S", "k", "dflt"), "dflt");
  EXPECT_TRUE(doc.FindSection("s"));
  // RemoveSection returns how many sections it removed: 1 while "s" exists, then 0.
  EXPECT_EQ(doc.RemoveSection("s"), 1);
  EXPECT_EQ(doc.RemoveSection("s"), 0);
  EXPECT_FALSE(doc.FindSection("s"));
}

TEST(IniDocument, LoadThenSaveDropsCommentsAndSortsKeys) {
  TempDir dir;
  const auto path =
      dir.Write("t.ini",
                "; header comment\n[tpl]\nSwitchOn=1\nACName=ac one\n\n# x\nPrimaryDns=8.8.8.8\n")
          .string();
  CIniDocument doc;
  ASSERT_TRUE(doc.Load(path));
  ASSERT_TRUE(doc.Save(path));
  // ACName, PrimaryDns and SwitchOn come back in byte order, and the comment lines and blank lines
  // are gone.
  EXPECT_EQ(ReadBytes(path), "[tpl]\r\nACName=ac one\r\nPrimaryDns=8.8.8.8\r\nSwitchOn=1\r\n\r\n");
}

TEST(IniDocument, SaveToUnwritablePlaceFailsAndKeepsContent) {
  TempDir dir;
  CIniDocument doc;
  doc.SetValue("s", "k", "v");
  EXPECT_FALSE(doc.Save((dir / "missing-folder" / "c.ini").string()));
  EXPECT_EQ(doc.GetValue("s", "k", ""), "v");
  // A failed Save does not set LastErrorText.
  EXPECT_EQ(doc.LastErrorText(), "");
}

TEST(IniDocument, SaveRefusesWhatWouldNotReadBackAndKeepsTheFile) {
  TempDir dir;
  const auto file = dir.Write("t.ini", "[a]\r\nk=v\r\n\r\n");
  using namespace std::string_literals;
  // Each case would split differently on reload. A newline in the section or key starts a new
  // line, an '=' in the key moves the split to the first '=', and "\n[a]" in the value would open
  // a second [a] that fails as a duplicate. Save must return false and leave the file's bytes
  // untouched.
  const std::array<std::array<std::string, 3>, 4> cases = {{
      {"b\nc", "k", "v"},
      {"b", "k\n", "v"},
      {"b", "k=x", "v"},
      {"b", "k", "v\n[a]"},
  }};
  for (const auto& [section, key, value] : cases) {
    CIniDocument document;
    ASSERT_TRUE(document.Load(file.string()));
    document.SetValue(section, key, value);
    EXPECT_FALSE(document.Save(file.string())) << section << "/" << key << "/" << value;
    EXPECT_EQ(ReadBytes(file), "[a]\r\nk=v\r\n\r\n");
  }
  // A CR or a NUL inside reads back as it was written.
  CIniDocument document;
  // The std::string literal keeps the embedded NUL, which a plain char literal would end at.
  document.SetValue("c\rd", "k", "v\r\0w"s);
  ASSERT_TRUE(document.Save(file.string()));
  CIniDocument reloaded;
  ASSERT_TRUE(reloaded.Load(file.string()));
  EXPECT_EQ(reloaded.GetValue("c\rd", "k", ""), "v\r\0w"s);
}

// What another operator may have put at Config.ini in a shared folder: the
// save neither writes through it nor blocks, and says why; a load reads
// nothing from it and keeps the document.
TEST(IniDocument, NeitherSaveNorLoadGoesThroughALinkOrAFifo) {
  TempDir dir;
  const auto victim = dir.Write("victim/.bashrc", "the victim's own\n");
  const auto file = dir / "Config.ini";
  // Each entry plants one kind of object at Config.ini; the loop removes it afterwards so that the
  // next entry can create the same name.
  const std::pair<const char*, std::function<void()>> planted[] = {
      {"a symbolic link", [&] { std::filesystem::create_symlink(victim, file); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0); }},
  };
  for (const auto& [what, plant] : planted) {
    SCOPED_TRACE(what);
    plant();
    CIniDocument doc;
    doc.SetValue("s", "k", "v");
    EXPECT_FALSE(doc.Load(file.string()));
    // rfind with position 0 tests only the prefix, since the words after "is " depend on what kind
    // of object is found.
    EXPECT_EQ(doc.LastErrorText().rfind("Cannot open file: " + file.string() + " is ", 0), 0u)
        << doc.LastErrorText();
    EXPECT_EQ(doc.GetValue("s", "k", ""), "v");
    std::string error;
    // Save reports through the optional error string, which must name the path, and the link's
    // target must keep its bytes.
    EXPECT_FALSE(doc.Save(file.string(), &error));
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(victim), "the victim's own\n");
    std::filesystem::remove(file);
  }
  // A device is no file either: /dev/full is never opened for writing.
  CIniDocument doc;
  // Save must return false for a device path rather than open it for writing.
  EXPECT_FALSE(doc.Save("/dev/full"));
}

}  // namespace
}  // namespace brevant

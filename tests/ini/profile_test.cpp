/*
 * Checks ProfileFile, a read-only settings lookup built by Parse from text or by Load from a path.
 * GetString takes a section, a key, a default and a limit, and looks up sections and keys without
 * regard to case; the first occurrence of a key wins. It strips one pair of enclosing quotes and
 * cuts both values and defaults to the limit in UTF-16 units. CutToUtf16Units is tested directly
 * to show how characters are counted.
 */
#include "ini/profile.h"
#include "text/text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace brevant {
namespace {

TEST(ProfileFile, LooksUpWithoutRegardToCaseAndFirstOccurrenceWins) {
  // Unlike CIniDocument, the leading marker does not hide the first header. Keys and values are
  // trimmed, the later lowercase key is ignored, and keys under a second header that differs only
  // in case are still found.
  const auto p = ProfileFile::Parse(
      "\xEF\xBB\xBF[Color]\r\n ChildBkColor = 1,2,3 "
      "\r\nchildbkcolor=9,9,9\r\n[color]\nLineColor=4\n");
  EXPECT_EQ(p.GetString("COLOR", "childBKcolor", "d", 63), "1,2,3");
  EXPECT_EQ(p.GetString("color", "LineColor", "d", 63), "4");
  EXPECT_EQ(p.GetString("Color", "Missing", "dflt", 63), "dflt");
  EXPECT_EQ(p.GetString("Nope", "LineColor", "dflt", 63), "dflt");
}

TEST(ProfileFile, StripsOnePairOfEnclosingQuotesAndKeepsEmptyValues) {
  // c has only an opening quote, so it is kept whole; d is empty and the empty value is returned
  // instead of the default.
  const auto p = ProfileFile::Parse("[s]\na=\"x, y\"\nb='z'\nc=\"open\nd=\n");
  EXPECT_EQ(p.GetString("s", "a", "", 63), "x, y");
  EXPECT_EQ(p.GetString("s", "b", "", 63), "z");
  EXPECT_EQ(p.GetString("s", "c", "", 63), "\"open");
  EXPECT_EQ(p.GetString("s", "d", "dflt", 63), "");
}

TEST(ProfileFile, CutsValuesAndDefaultsToTheBufferWithoutSplittingCharacters) {
  const std::string hundred(100, 'v');
  const auto p = ProfileFile::Parse("[s]\nk=" + hundred + "\n");
  // With a limit of 63, both a long value and a long default come back as 63 bytes of ASCII.
  EXPECT_EQ(p.GetString("s", "k", "", 63), hundred.substr(0, 63));
  EXPECT_EQ(p.GetString("s", "missing", hundred, 63).size(), 63u);
  // Three-byte characters count one each; a four-byte one counts two.
  EXPECT_EQ(CutToUtf16Units("\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD", 2), "\xE4\xB8\xAD\xE4\xB8\xAD");
  EXPECT_EQ(CutToUtf16Units("a\xF0\x9F\x98\x80", 2), "a");
  EXPECT_EQ(CutToUtf16Units("a\xF0\x9F\x98\x80", 3), "a\xF0\x9F\x98\x80");
}

TEST(ProfileFile, MissingFileGivesDefaults) {
  const auto p = ProfileFile::Load("/nonexistent/brevant/Setting.ini");
  EXPECT_TRUE(p.empty());
  // A missing file gives an empty profile, so every lookup returns its default.
  EXPECT_EQ(p.GetString("Font", "FontName", "Microsoft YaHei", 63), "Microsoft YaHei");
}

// A FIFO in the settings' place, or at the end of a link, reads as no file,
// at once; a link to a plain file (the installation's Setting.ini in /etc)
// is read.
TEST(ProfileFile, AFifoGivesDefaultsWithoutBlockingAndALinkToAFileIsRead) {
  testing::TempDir dir;
  const auto real = dir.Write("real.ini", "[Font]\nFontName=Linked\n");
  std::filesystem::create_symlink(real, dir / "Setting.ini");
  ASSERT_EQ(::mkfifo((dir / "Language.ini").c_str(), 0666), 0);
  std::filesystem::create_symlink(dir / "Language.ini", dir / "pack.lng");
  // The link to a plain file is followed. The FIFO and the link to it must both read as empty
  // without blocking on open.
  EXPECT_EQ(ProfileFile::Load(dir / "Setting.ini").GetString("Font", "FontName", "", 63), "Linked");
  for (const char* name : {"Language.ini", "pack.lng"})
    EXPECT_TRUE(ProfileFile::Load(dir / name).empty()) << name;
}

}  // namespace
}  // namespace brevant

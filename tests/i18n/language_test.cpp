/*
 * Checks the language layer: how locale names and the LC_ALL, LC_MESSAGES and LANG variables map
 * to numeric identifiers, how a pack is chosen through Languages/Language.ini, how Translate and
 * TranslateLines look texts up in the chosen .lng file, and how pack markers expand. The fixture
 * writes a small Language.ini and Chinese.lng into a temporary folder. InitLanguage sets the pack
 * for the whole process, so every fixture test ends by going back to 1033, and the threaded test
 * checks that lookups see either the old pack or the new one while another thread switches them.
 * The last test reads the packs kept in the source tree's data folder.
 */
#include "i18n/language.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace brevant {
namespace {

using testing::SourceDir;
using testing::TempDir;

TEST(Lcid, PosixLocalesMapToWindowsIdentifiers) {
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"en_US.UTF-8", 1033}, {"zh_CN.UTF-8", 2052}, {"zh_CN.GB18030@pinyin", 2052},
      {"zh_TW", 1028},       {"de_DE", 1031},       {"de_LU.UTF-8", 1031},
      {"C", 1033},           {"POSIX", 1033},       {"C.UTF-8", 1033},
      {"en-GB", 2057},       {"xx_YY", 0},          {"", 1033},
  };
  // Encoding suffixes and @modifiers are ignored (zh_CN.GB18030@pinyin gives 2052, as zh_CN.UTF-8
  // does). C, POSIX, C.UTF-8 and the empty name all give 1033, a hyphenated en-GB is accepted, and
  // the unknown xx_YY gives 0.
  for (const auto& [locale, lcid] : cases)
    EXPECT_EQ(LcidFromLocaleName(locale), lcid) << locale;
}

TEST(Lcid, EnvironmentOrderIsLcAllThenLcMessagesThenLang) {
  // setenv may invalidate the pointers getenv returned, so the values are copied into strings
  // before anything is changed.
  const char* saved[3] = {std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")};
  const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "",
                               saved[2] ? saved[2] : ""};
  ::setenv("LANG", "de_DE.UTF-8", 1);
  ::setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
  ::unsetenv("LC_ALL");
  // With LC_ALL unset, LC_MESSAGES (zh_CN) wins over LANG (de_DE).
  EXPECT_EQ(SystemLcid(), 2052);
  ::setenv("LC_ALL", "fr_FR", 1);
  EXPECT_EQ(SystemLcid(), 1036);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  // With only LANG left, the German identifier comes back.
  EXPECT_EQ(SystemLcid(), 1031);
  const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (int i = 0; i < 3; ++i) {
    // A variable that was unset at the start is unset again, not set to an empty string.
    if (saved[i]) {
      ::setenv(names[i], keep[i].c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
}

class LanguagePackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Language.ini maps identifiers to pack names. The pack's lines end in CR LF, as the shipped
    // packs' do.
    dir_.Write("Languages/Language.ini",
               "[LCID]\r\n1033=English\r\n2052=Chinese\r\n1031=German\r\n");
    dir_.Write("Languages/Chinese.lng",
               "[ProgramOutStr]\r\n"
               "note=\xE6\x8F\x90\xE7\xA4\xBA\r\n"  // key in other letter case
               "Two Lines=first\\nsecond\r\n"
               "Crlf=a\\r\\nb\r\n"
               "Gone=[~NullInfoChrys~]\r\n"
               "Blank=[~Null~]\r\n"
               "Untranslated=\r\n"
               "Long=" +
                   std::string(1100, 'x') + "\r\n");
  }
  // Restores English after each test, because the current pack is shared by the whole process.
  void TearDown() override { InitLanguage(dir_.path(), 1033); }
  TempDir dir_;
};

TEST_F(LanguagePackTest, DetectLanguageFallsBackToEnglish) {
  std::uint16_t id = 0;
  EXPECT_EQ(DetectLanguage(dir_.path(), 2052, &id), "Chinese");
  EXPECT_EQ(id, 2052);
  // 1041 is not listed in Language.ini, so English is chosen and the returned id becomes 1033.
  EXPECT_EQ(DetectLanguage(dir_.path(), 1041, &id), "English");
  EXPECT_EQ(id, 1033);
  TempDir empty;
  // A folder with no Language.ini also gives English.
  EXPECT_EQ(DetectLanguage(empty.path(), 2052, &id), "English");
}

TEST_F(LanguagePackTest, TranslateLooksUpWithoutCaseAndExpandsMarkers) {
  InitLanguage(dir_.path(), 2052);
  EXPECT_TRUE(CurrentPackUsable());
  EXPECT_EQ(CurrentPackPath(), dir_.path() / "Languages" / "Chinese.lng");
  const std::pair<const char*, std::string> cases[] = {
      {"Note", "\xE6\x8F\x90\xE7\xA4\xBA"},
      {"NOTE", "\xE6\x8F\x90\xE7\xA4\xBA"},
      {"Two Lines", "first\nsecond"},
      {"Crlf", "a\r\nb"},
      {"Gone", ""},
      {"Blank", " "},
      {"Untranslated", "Untranslated"},
      {"Missing Text", "Missing Text"},
      // Markers apply to texts without a translation too.
      {"x\\ny[~Null~]z", "x\ny z"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(Translate(text), expected) << text;
  // The stored value has 1100 characters, and only the first 1023 are returned.
  EXPECT_EQ(Translate(std::string("Long")), std::string(1023, 'x'));
  // A null pointer gives an empty string rather than a lookup.
  EXPECT_EQ(Translate(static_cast<const char*>(nullptr)), "");
}

TEST_F(LanguagePackTest, TranslateLinesLooksUpEachLineAndKeepsItsEnd) {
  InitLanguage(dir_.path(), 2052);
  const std::string note = "\xE6\x8F\x90\xE7\xA4\xBA";
  const std::pair<const char*, std::string> cases[] = {
      {"Note", note},
      {"Note\nMissing", note + "\nMissing"},
      {"Missing\r\nNote\r\n", "Missing\r\n" + note + "\r\n"},
      {"Note\r\nnote\n", note + "\r\n" + note + "\n"},
      // A line whose translation breaks in two.
      {"Two Lines\nNote", "first\nsecond\n" + note},
      {"", ""},
      {"\n\n", "\n\n"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(TranslateLines(text), expected) << text;
}

TEST_F(LanguagePackTest, MissingOrEmptyPackKeepsEnglish) {
  // German is listed but its file is missing: the name is still reported, the pack is unusable and
  // texts stay in English.
  InitLanguage(dir_.path(), 1031);  // German listed, no German.lng
  EXPECT_EQ(CurrentLanguageName(), "German");
  EXPECT_FALSE(CurrentPackUsable());
  EXPECT_EQ(Translate("Note"), "Note");
  // An empty German.lng is still unusable.
  dir_.Write("Languages/German.lng", "");
  InitLanguage(dir_.path(), 1031);
  EXPECT_FALSE(CurrentPackUsable());
  EXPECT_EQ(Translate("Note"), "Note");
}

TEST_F(LanguagePackTest, MarkersAreReplacedInOrder) {
  // The CR LF form goes first, so its backslash-n is not read as a lone LF.
  EXPECT_EQ(ExpandPackMarkers("a\\r\\nb\\nc"), "a\r\nb\nc");
  // Trace: removing [~NullInfoChrys~] first leaves "[~Null~]", which then becomes one space.
  EXPECT_EQ(ExpandPackMarkers("[~Null[~NullInfoChrys~]~]"), " ");
}

TEST_F(LanguagePackTest, TranslateIsSafeWhileThePackIsReplaced) {
  InitLanguage(dir_.path(), 2052);
  constexpr int kReaders = 4;
  constexpr long kMeetings = 200;
  std::atomic<bool> stop{false};
  std::atomic<bool> replacing{false};
  std::atomic<int> wrong{0};
  // A lookup counts as meeting a replacement when the flag was set before it started or after it
  // returned.
  std::atomic<long> met{0};  // lookups that a replacement was under way for
  std::latch running(kReaders);
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&] {
      running.count_down();
      while (!stop) {
        const bool before = replacing;
        const std::string text = Translate("Note");
        if (before || replacing)
          ++met;
        // A lookup may return either the English key or the Chinese text, depending on which pack
        // it met, but never anything else.
        if (text != "Note" && text != "\xE6\x8F\x90\xE7\xA4\xBA")
          ++wrong;
      }
    });
  }
  // Every reader is looking texts up before the first replacement, and the
  // replacements go on until the lookups have met them often enough.
  running.wait();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Runs at least 200 switches between English and Chinese, and more until 200 lookups have met a
  // switch, but stops after 60 seconds.
  for (int i = 0; (i < 200 || met < kMeetings) && std::chrono::steady_clock::now() < limit; ++i) {
    replacing = true;
    InitLanguage(dir_.path(), i % 2 == 0 ? 1033 : 2052);
    replacing = false;
  }
  stop = true;
  for (auto& r : readers)
    r.join();
  EXPECT_GE(met, kMeetings) << "the lookups never met a replacement";
  EXPECT_EQ(wrong, 0);
}

TEST(ShippedPacks, MapEnglishAndSimplifiedChinese) {
  const std::filesystem::path data = SourceDir() / "data";
  EXPECT_EQ(DetectLanguage(data, 1033), "English");
  EXPECT_EQ(DetectLanguage(data, 2052), "Chinese");
  InitLanguage(data, 2052);
  EXPECT_TRUE(CurrentPackUsable());
  // Under the Chinese pack this text is translated; under 1033 it comes back unchanged.
  EXPECT_NE(Translate("Operate success"), "Operate success");
  InitLanguage(data, 1033);
  EXPECT_EQ(Translate("Operate success"), "Operate success");
}

}  // namespace
}  // namespace brevant

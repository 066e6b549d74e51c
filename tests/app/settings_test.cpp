/*
 * Tests the reading of the colour and font settings file. ParseColor takes exactly three
 * comma-separated parts, each in byte range, and packs the first into the lowest byte.
 * ReadAppSettings falls back to fixed defaults when the file is missing, matches section and key
 * names regardless of case, reads numbers leniently and cuts value lines to 63 characters and font
 * faces to 31. The diagnostics keys, CapturePathFor's home expansion and the keep-copies flag are
 * checked case by case.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include "support/temp_dir.h"

namespace brevant {
namespace {

using testing::TempDir;

struct ColorCase {
  const char* text;
  // nullopt means the text is rejected as a colour.
  std::optional<PackedColor> expected;
};

class ColorParseTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorParseTest, ThreePartsOfByteRange) {
  EXPECT_EQ(ParseColor(GetParam().text), GetParam().expected) << GetParam().text;
}

// Worked example: "10,20,30" packs 30 (0x1E) high, 20 (0x14) middle and 10 (0x0A) low, giving
// 0x1E140A. Spaces and trailing junk such as "9x" are tolerated, and letters read as 0. A trailing
// comma adds a fourth part and is rejected, as is 300, which is out of byte range.
INSTANTIATE_TEST_SUITE_P(
    Texts, ColorParseTest,
    ::testing::Values(ColorCase{"10,20,30", 0x1E140A}, ColorCase{"0,0,0", 0},
                      ColorCase{"255,255,255", 0xFFFFFF}, ColorCase{" 7, 8 ,9x", 0x090807},
                      ColorCase{"10,20", std::nullopt}, ColorCase{"10,20,30,40", std::nullopt},
                      ColorCase{"10,20,300", std::nullopt}, ColorCase{"-1,20,30", std::nullopt},
                      ColorCase{"10,,30", 0x1E000A},  // an empty part is a part, read as 0
                      ColorCase{"10,20,30,", std::nullopt}, ColorCase{"", std::nullopt},
                      ColorCase{"'1,2',3,4", 0x040301},  // a quoted run is one part
                      ColorCase{"\"1,2,3\"", std::nullopt}, ColorCase{"a,b,c", 0}));

// With no file every field takes its built-in default, including a zero weight for the grid font
// and a bold weight of 700 for the grid title.
TEST(AppSettings, DefaultsWhenTheFileIsMissing) {
  TempDir dir;
  const AppSettings s = ReadAppSettings(dir / "Setting.ini");
  EXPECT_EQ(s.childBkColor, PackColor(255, 255, 255));
  EXPECT_EQ(s.lineColor, PackColor(215, 215, 215));
  EXPECT_EQ(s.fontName, "Microsoft YaHei");
  EXPECT_EQ(s.gridTitleFont.weight, 700);
  EXPECT_EQ(s.gridTitleFont.height, 15);
  EXPECT_EQ(s.gridFont.weight, 0);
  EXPECT_EQ(s.gridFont.height, 15);
  EXPECT_EQ(s.gridFont.face, "Microsoft YaHei");
  EXPECT_EQ(s.gridTextColor, PackColor(0, 0, 0));
  EXPECT_EQ(s.gridTitleTextColor, PackColor(237, 112, 32));
  EXPECT_EQ(s.gridTitleBkColor, PackColor(186, 199, 231));
  EXPECT_EQ(s.gridRowHeight, 48);
}

TEST(AppSettings, ReadsValuesWithProfileRules) {
  TempDir dir;
  // face40 is longer than a font face may be but shorter than the 63-character value limit, so the
  // two cuts can be told apart; long100 overflows both the value limit and int.
  const std::string face40(40, 'F');
  const std::string long100 = std::string(60, '1') + std::string(40, '9');
  // "childbkcolor" and "[font]" in other cases still match, and CR LF line ends are accepted.
  dir.Write("Setting.ini",
            "[COLOR]\r\nchildbkcolor=10,20,30\r\nLineColor=10,20\r\nGridTextColor=1,2,3,4\r\n"
            "GridTitleBkColor=10,20,300\r\n[font]\r\nFontName=" +
                face40 +
                "\r\nGridTitleFontWeight=abc\r\nGridTitleFontHeight= 21px\r\nGridFontWeight=" +
                long100 + "\r\n");
  const AppSettings s = ReadAppSettings(dir / "Setting.ini");
  EXPECT_EQ(RedOf(s.childBkColor), 10);
  EXPECT_EQ(GreenOf(s.childBkColor), 20);
  EXPECT_EQ(BlueOf(s.childBkColor), 30);
  // Colours that do not parse are black, not their defaults.
  EXPECT_EQ(s.lineColor, 0u);
  EXPECT_EQ(s.gridTextColor, 0u);
  EXPECT_EQ(s.gridTitleBkColor, 0u);
  EXPECT_EQ(s.gridTitleTextColor, PackColor(237, 112, 32));
  // "abc" reads as 0, and " 21px" reads as 21 after the leading space is skipped and the trailing
  // "px" is ignored.
  EXPECT_EQ(s.gridTitleFont.weight, 0);
  EXPECT_EQ(s.gridTitleFont.height, 21);
  EXPECT_EQ(s.fontName, face40);
  EXPECT_EQ(s.gridTitleFont.face, face40.substr(0, 31));
  EXPECT_EQ(s.gridFont.face, face40.substr(0, 31));
  // 63 characters survive the buffer: 60 ones and three nines, far past int.
  EXPECT_EQ(s.gridFontWeight, std::numeric_limits<int>::max());
}

TEST(AppSettings, AValueLineOf100CharactersKeepsItsFirst63) {
  TempDir dir;
  // Only the 63 'a's fit, so no 'b' may appear in the result.
  const std::string face100 = std::string(63, 'a') + std::string(37, 'b');
  dir.Write("Setting.ini", "[Font]\nFontName=" + face100 + "\n");
  EXPECT_EQ(ReadAppSettings(dir / "Setting.ini").fontName, std::string(63, 'a'));
}

TEST(AppSettings, DiagnosticsAskForACaptureOnlyWhenNamed) {
  TempDir dir;
  AppSettings s = ReadAppSettings(dir / "Setting.ini");
  EXPECT_EQ(s.captureFile, "");
  EXPECT_EQ(s.captureLimitMiB, 256);
  EXPECT_FALSE(s.captureLockCode);

  // At about 210 characters, this path shows that CaptureFile is exempt from the 63-character cut.
  const std::string longPath = "/" + std::string(200, 'p') + "/run.pcap";
  dir.Write("Setting.ini",
            "[Diagnostics]\nCaptureFile=" + longPath + "\nCaptureLimitMiB=32\nCaptureLockCode=1\n");
  s = ReadAppSettings(dir / "Setting.ini");
  EXPECT_EQ(s.captureFile, longPath);  // a path is not cut at 63 characters
  EXPECT_EQ(s.captureLimitMiB, 32);
  EXPECT_TRUE(s.captureLockCode);

  // Each of these limits falls back to 256, and "yes" is not read as true for the lock-code flag.
  for (const char* limit : {"0", "-5", "65537", "many"}) {
    dir.Write("Setting.ini",
              std::string("[Diagnostics]\nCaptureLimitMiB=") + limit + "\nCaptureLockCode=yes\n");
    s = ReadAppSettings(dir / "Setting.ini");
    EXPECT_EQ(s.captureLimitMiB, 256) << limit;
    EXPECT_FALSE(s.captureLockCode) << limit;
  }
}

TEST(CapturePathFor, AnAbsolutePathOrOneInTheHome) {
  // The tilde is expanded only in the form "~/…" and only with an absolute home; a relative path,
  // a bare "~", an empty setting or a missing or relative home give an empty path.
  const std::vector<std::tuple<std::string, const char*, std::filesystem::path>> cases = {
      {"/var/tmp/run.pcap", "/home/al", "/var/tmp/run.pcap"},
      {"~/captures/run.pcap", "/home/al", "/home/al/captures/run.pcap"},
      {"~/run.pcap", nullptr, ""},
      {"~/run.pcap", "relative", ""},
      {"run.pcap", "/home/al", ""},
      {"~", "/home/al", ""},
      {"", "/home/al", ""},
  };
  for (const auto& [setting, home, expected] : cases)
    EXPECT_EQ(CapturePathFor(setting, home), expected) << setting;
}

TEST(AppSettings, PerDeviceCopiesAreKeptOnlyWhenTheSettingSaysSo) {
  TempDir dir;
  // The section and key names match regardless of case and with spaces around "=", and of these
  // values only "1" turns keeping on.
  const std::pair<const char*, bool> cases[] = {
      {"", false},
      {"[Files]\nKeepDeviceCopies=1\n", true},
      {"[files]\nkeepdevicecopies = 1\n", true},
      {"[Files]\nKeepDeviceCopies=0\n", false},
      {"[Files]\nKeepDeviceCopies=yes\n", false},
  };
  for (const auto& [text, keep] : cases) {
    dir.Write("Setting.ini", text);
    EXPECT_EQ(ReadAppSettings(dir / "Setting.ini").keepDeviceCopies, keep) << text;
  }
}

}  // namespace
}  // namespace brevant

/*
 * Reads a settings profile into AppSettings, with a built-in default for every key. These cover
 * colours written as "r,g,b", the grid fonts, diagnostic capture options and whether per-device
 * copies are kept. SplitColorParts and ParseColor turn colour text into a PackedColor.
 * CapturePathFor later turns the CaptureFile text into a path.
 */
#include "app/settings.h"

#include "ini/profile.h"
#include "text/text.h"

namespace brevant {

// Commas inside single or double quotes do not split, and the quotes themselves are dropped, so
// "'1,2',3" gives {"1,2","3"}. An unclosed quote runs to the end, and empty text gives one empty
// part.
std::vector<std::string> SplitColorParts(std::string_view text) {
  std::vector<std::string> parts(1);
  char quote = 0;
  for (const char c : text) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        parts.back() += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

std::optional<PackedColor> ParseColor(std::string_view text) {
  const auto parts = SplitColorParts(text);
  // Anything but three parts is refused, so "255,255" and "1,2,3,4" give nothing.
  if (parts.size() != 3)
    return std::nullopt;
  int channel[3];
  for (int i = 0; i < 3; ++i) {
    channel[i] = AtoiLike(parts[static_cast<std::size_t>(i)]);
    // Each channel must land in 0..255, so "256,0,0" or "-1,0,0" is refused as a whole.
    if (channel[i] < 0 || channel[i] > 255)
      return std::nullopt;
  }
  return PackColor(channel[0], channel[1], channel[2]);
}

AppSettings ReadAppSettings(const std::filesystem::path& settingFile) {
  const ProfileFile profile = ProfileFile::Load(settingFile);
  auto text = [&](std::string_view section, std::string_view key, std::string_view fallback) {
    return profile.GetString(section, key, fallback, kSettingValueChars);
  };
  // Called with the field itself, so a failed parse leaves that field untouched.
  auto color = [&](PackedColor& field, std::string_view key, std::string_view fallback) {
    // A colour that does not parse keeps its previous value (black).
    if (const auto parsed = ParseColor(text("Color", key, fallback)))
      field = *parsed;
  };

  AppSettings s;
  color(s.childBkColor, "ChildBkColor", "255,255,255");
  color(s.lineColor, "LineColor", "215,215,215");
  s.fontName = text("Font", "FontName", "Microsoft YaHei");
  s.gridTitleFontWeight = AtoiLike(text("Font", "GridTitleFontWeight", "700"));
  s.gridTitleFontHeight = AtoiLike(text("Font", "GridTitleFontHeight", "15"));
  s.gridFontWeight = AtoiLike(text("Font", "GridFontWeight", "0"));
  s.gridFontHeight = AtoiLike(text("Font", "GridFontHeight", "15"));
  color(s.gridTextColor, "GridTextColor", "0,0,0");
  color(s.gridTitleTextColor, "GridTitleTextColor", "237,112,32");
  color(s.gridTitleBkColor, "GridTitleBkColor", "186,199,231");

  // The face name is cut once to kFontFaceChars UTF-16 units and shared by both grid fonts.
  const std::string face = CutToUtf16Units(s.fontName, kFontFaceChars);
  s.gridTitleFont = FontSpec{s.gridTitleFontHeight, s.gridTitleFontWeight, face};
  s.gridFont = FontSpec{s.gridFontHeight, s.gridFontWeight, face};

  s.captureFile = profile.GetString("Diagnostics", "CaptureFile", "", kCaptureFileChars);
  // A limit that is no number in range keeps the default.
  const int limit = AtoiLike(text("Diagnostics", "CaptureLimitMiB", "256"));
  // A limit outside the allowed range keeps the AppSettings default.
  if (limit >= kCaptureLimitMiBMin && limit <= kCaptureLimitMiBMax)
    s.captureLimitMiB = limit;
  // Only the value 1 turns this on; 2 or "yes" leave it off.
  s.captureLockCode = AtoiLike(text("Diagnostics", "CaptureLockCode", "0")) == 1;
  s.keepDeviceCopies = AtoiLike(text("Files", "KeepDeviceCopies", "0")) == 1;
  return s;
}

// An absolute setting is used as is. With home "/home/a", the setting "~/cap.bin" gives
// "/home/a/cap.bin". Anything else gives an empty path: relative text, "~/" alone, or no absolute
// home.
std::filesystem::path CapturePathFor(std::string_view setting, const char* home) {
  if (!setting.empty() && setting.front() == '/')
    return std::filesystem::path(setting);
  if (setting.size() > 2 && setting.substr(0, 2) == "~/" && home != nullptr && home[0] == '/')
    return std::filesystem::path(home) / setting.substr(2);
  return {};
}

}  // namespace brevant

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

// Red in bits 0-7, green in 8-15, blue in 16-23.
using PackedColor = std::uint32_t;

constexpr PackedColor PackColor(int red, int green, int blue) {
  return static_cast<PackedColor>(red) | (static_cast<PackedColor>(green) << 8) |
         (static_cast<PackedColor>(blue) << 16);
}
constexpr int RedOf(PackedColor c) {
  return static_cast<int>(c & 0xFF);
}
constexpr int GreenOf(PackedColor c) {
  return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int BlueOf(PackedColor c) {
  return static_cast<int>((c >> 16) & 0xFF);
}

struct FontSpec {
  int height = 0;
  int weight = 0;
  std::string face;  // at most 31 characters
};

// Settings of Setting.ini, read once at start and read-only afterwards: the
// display, and how long per-device files are kept.
struct AppSettings {
  PackedColor childBkColor = 0;
  PackedColor lineColor = 0;
  std::string fontName;
  int gridTitleFontWeight = 0;
  int gridTitleFontHeight = 0;
  int gridFontWeight = 0;
  int gridFontHeight = 0;
  PackedColor gridTextColor = 0;
  PackedColor gridTitleTextColor = 0;
  PackedColor gridTitleBkColor = 0;

  FontSpec gridTitleFont;
  FontSpec gridFont;
  int gridRowHeight = 48;

  // [Diagnostics]: every frame the window's link sends and receives, written
  // to this file while the window runs; empty: none.
  std::string captureFile;
  int captureLimitMiB = 256;     // the file stops growing at this size
  bool captureLockCode = false;  // the lock code as sent; otherwise masked
  // [Files] KeepDeviceCopies=1: a device's own copy of the configuration
  // (which holds its secrets) stays in ModifyXml/ or ModifyJson/ after its
  // job has it open. By default it goes at once; the job still sends it.
  bool keepDeviceCopies = false;
};

constexpr std::size_t kCaptureFileChars = 1023;
constexpr int kCaptureLimitMiBMin = 1;
constexpr int kCaptureLimitMiBMax = 65536;

// The capture file a setting names: an absolute path, or "~/..." in the
// operator's home. Empty for anything else (a relative path would depend on
// where the window was started).
std::filesystem::path CapturePathFor(std::string_view setting, const char* home);

constexpr std::size_t kSettingValueChars = 63;
constexpr std::size_t kFontFaceChars = 31;

// Reads Setting.ini; a missing file, section or key gives the default texts.
AppSettings ReadAppSettings(const std::filesystem::path& settingFile);

// Splits at commas, a quoted run taken whole (its quotes removed).
std::vector<std::string> SplitColorParts(std::string_view text);

// Three parts of 0-255 packed into a colour; nothing when the text is not that.
std::optional<PackedColor> ParseColor(std::string_view text);

}  // namespace brevant

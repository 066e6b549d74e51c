/*
 * Parses profile text into a flat map keyed by the ASCII-lowercased section and key joined by a
 * line feed, and answers lookups from it. Load hands the file's text to Parse, and GetString folds
 * its arguments through the same Compose before looking up, so a lookup finds a stored value only
 * when both are folded alike.
 */
#include "ini/profile.h"

#include "files/files.h"
#include "text/text.h"

namespace brevant {

namespace {

std::string_view TrimView(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t\r");
  // For "  a=b \r" this returns "a=b"; an all-blank line becomes empty.
  return text.substr(first, last - first + 1);
}

// Parsed lines are split on line feeds, so no parsed section can hold the separator, and a
// section/key pair maps to one composed string.
std::string Compose(std::string_view section, std::string_view key) {
  std::string composed = AsciiLower(section);
  composed += '\n';
  composed += AsciiLower(key);
  return composed;
}

}  // namespace

ProfileFile ProfileFile::Load(const std::filesystem::path& path) {
  // Only a plain file: a FIFO or a device would never end, and settings are
  // small. These are the program's own files, which an installation reaches
  // through links of root's (Setting.ini in /etc): a link is followed.
  const auto text = ReadRegularFile(path, kMaxProfileBytes, nullptr, true);
  if (!text)
    return {};
  return Parse(*text);
}

ProfileFile ProfileFile::Parse(std::string_view text) {
  ProfileFile profile;
  // A leading UTF-8 byte order mark is dropped, but only at the very start.
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    text.remove_prefix(3);
  std::string section;
  bool inSection = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // TrimView also strips the CR, so CR LF files parse like LF files.
    std::string_view line = TrimView(text.substr(0, end));
    // A last line without a line feed is taken whole and ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == ';')
      continue;
    if (line.front() == '[') {
      const auto close = line.find(']');
      // A '[' line without ']' is skipped and the previous section stays current; text after ']'
      // is ignored, and "[]" names an empty section.
      if (close == std::string_view::npos)
        continue;
      section = std::string(TrimView(line.substr(1, close - 1)));
      inSection = true;
      continue;
    }
    const auto equals = line.find('=');
    // Pairs before the first section header are dropped.
    if (!inSection || equals == std::string_view::npos)
      continue;
    const std::string_view key = TrimView(line.substr(0, equals));
    if (key.empty())
      continue;
    std::string_view value = TrimView(line.substr(equals + 1));
    // Quotes come off only after trimming and only when both ends match: "'x'" gives x, while
    // "'x\"" and a lone quote stay as they are.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // try_emplace keeps the first value of a folded key; later repeats, even in other letter case,
    // are ignored.
    profile.values_.try_emplace(Compose(section, key), value);
  }
  return profile;
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key,
                                   std::string_view defaultText, std::size_t maxChars) const {
  const auto found = values_.find(Compose(section, key));
  // The default is cut to maxChars like a found value.
  const std::string_view value = found == values_.end() ? defaultText : found->second;
  return CutToUtf16Units(value, maxChars);
}

}  // namespace brevant

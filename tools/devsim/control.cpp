/*
 * Turns the bench control's byte stream into commands. ControlLines cuts reads of any size into
 * bounded lines, and ParseControlLine splits each line into blank-separated words and checks them
 * against its verb table. Printable escapes outside text quoted in the error messages. A caller
 * passes each read to Feed, parses every returned line that is not tooLong, and calls Finish at
 * end of input to get a last line that had no newline.
 */
#include "control.h"

#include <cstdio>

namespace brevant::devsim {

namespace {

// Only space and tab separate words; runs of them, and leading or trailing blanks, give no empty
// words.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t')
      ++i;
    if (i > start)
      words.push_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace

std::optional<ControlCommand> ParseControlLine(std::string_view line, std::string* error) {
  std::string ignored;
  std::string& why = error != nullptr ? *error : ignored;
  if (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  const auto words = Words(line);
  ControlCommand command;
  // A comment needs # at the start of the first word; words is non-empty here, so front() is in
  // range.
  if (words.empty() || words[0].front() == '#')
    return command;

  using Kind = ControlCommand::Kind;
  struct Verb {
    std::string_view word;
    Kind kind;
    bool mac;  // false: nothing may follow; true: a MAC must (optional for status)
  };
  static constexpr Verb kVerbs[] = {
      {"plug", Kind::Plug, true},         {"unplug", Kind::Unplug, true},
      {"plug-all", Kind::PlugAll, false}, {"unplug-all", Kind::UnplugAll, false},
      {"status", Kind::Status, true},     {"help", Kind::Help, false},
  };
  const Verb* verb = nullptr;
  for (const Verb& v : kVerbs) {
    if (v.word == words[0])
      verb = &v;
  }
  if (verb == nullptr) {
    why = "unknown command \"" + Printable(words[0]) + "\"; the commands are " + kControlCommands;
    return std::nullopt;
  }
  const std::string name(verb->word);
  command.kind = verb->kind;
  if (!verb->mac) {
    if (words.size() > 1) {
      why = name + " takes nothing after it";
      return std::nullopt;
    }
    return command;
  }
  // Only status may stand alone among the MAC verbs; plug or unplug with no MAC fails the count
  // check below.
  if (words.size() == 1 && verb->kind == Kind::Status)
    return command;
  if (words.size() != 2) {
    why = name + " needs one MAC address, like 02:62:00:00:00:01";
    return std::nullopt;
  }
  command.mac = ParseMacText(words[1]);
  if (!command.mac) {
    why = "\"" + Printable(words[1]) + "\" is not a MAC address like 02:62:00:00:00:01";
    return std::nullopt;
  }
  return command;
}

std::vector<ControlLines::Line> ControlLines::Feed(std::string_view bytes) {
  std::vector<Line> lines;
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!overflow_) {
      // The bound covers the line so far plus this piece: with 200 bytes kept and a 100-byte
      // piece, 300 > 256 marks the line overflowed and drops it; a line of exactly 256 bytes
      // passes.
      if (partial_.size() + piece.size() > kMaxLine) {
        overflow_ = true;
        partial_.clear();
      } else {
        partial_.append(piece);
      }
    }
    if (end == std::string_view::npos)
      break;
    lines.push_back(overflow_ ? Line{{}, true} : Line{std::move(partial_), false});
    // The move leaves partial_ with unspecified contents, so it must be cleared before the next
    // line builds on it.
    partial_.clear();
    overflow_ = false;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<ControlLines::Line> ControlLines::Finish() {
  if (partial_.empty() && !overflow_)
    return std::nullopt;
  Line line = overflow_ ? Line{{}, true} : Line{std::move(partial_), false};
  partial_.clear();
  overflow_ = false;
  return line;
}

std::string Printable(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    // Backslash is escaped too, so \x in the output can only start an escape, never come from the
    // text.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

}  // namespace brevant::devsim

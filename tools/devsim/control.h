#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/frame.h"

namespace brevant::devsim {

// One line of the bench control: what a person or a test does to the devices.
struct ControlCommand {
  enum class Kind { Nothing, Plug, Unplug, PlugAll, UnplugAll, Status, Help };
  Kind kind = Kind::Nothing;  // Nothing: a blank line or a # comment
  std::optional<MacAddress> mac;
};

inline constexpr const char* kControlCommands =
    "plug MAC, unplug MAC, plug-all, unplug-all, status [MAC], help";

// Words are separated by blanks; a trailing CR is ignored. Nothing, with the
// message to answer in *error, for anything else.
std::optional<ControlCommand> ParseControlLine(std::string_view line, std::string* error);

// Cuts what is read from the control into lines, whatever the sizes of the
// reads. A line longer than the bound is refused whole: its bytes are dropped
// up to its newline, so memory stays bounded whatever comes.
class ControlLines {
 public:
  struct Line {
    std::string text;
    bool tooLong = false;  // text is empty then
  };
  static constexpr std::size_t kMaxLine = 256;

  // The lines the bytes complete, in order.
  std::vector<Line> Feed(std::string_view bytes);
  // At the end of input: the last line if it had no newline.
  std::optional<Line> Finish();

 private:
  std::string partial_;
  bool overflow_ = false;
};

// Text from outside, shown with every byte that is not printable ASCII as \xNN.
std::string Printable(std::string_view text);

}  // namespace brevant::devsim

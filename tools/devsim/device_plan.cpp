/*
 * Builds the simulated devices' plans, either as a numbered population from one template or as one
 * device per line of a device file. ParseDevicePlan splits a line at unescaped commas into
 * key=value fields and applies each through a table of setters that write into a local plan. It
 * then checks the MAC and the presence timing and pads the discovery texts last, so a fill= key
 * affects texts given before or after it. The helpers for fills, presence, fault modes and MAC
 * arithmetic serve both paths, and PresenceText writes presence back with the keys the parser
 * reads.
 */
#include "device_plan.h"

#include "text/text.h"

#include <charconv>
#include <functional>
#include <map>
#include <sstream>

namespace brevant::devsim {

namespace {

std::string Expand(const std::string& pattern, int number, const MacAddress& mac) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    // compare clips at the string's end, so a trailing "{n" is copied as it stands; "dev-{n}" with
    // number 3 gives "dev-3".
    if (pattern.compare(i, 3, "{n}") == 0) {
      out += std::to_string(number);
      i += 3;
    } else if (pattern.compare(i, 5, "{mac}") == 0) {
      out += MacHex(mac);
      i += 5;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

DiscoveryTexts FilledTexts(DiscoveryTexts texts, Fill fill) {
  // Only the SSIDs and keys are fitted to their field widths from the discovery layout.
  texts.ssid2 = Filled(std::move(texts.ssid2), LayoutOf(DiscoveryField::Ssid2).width, fill);
  texts.ssid5 = Filled(std::move(texts.ssid5), LayoutOf(DiscoveryField::Ssid5).width, fill);
  texts.key2 = Filled(std::move(texts.key2), LayoutOf(DiscoveryField::Key2).width, fill);
  texts.key5 = Filled(std::move(texts.key5), LayoutOf(DiscoveryField::Key5).width, fill);
  return texts;
}

// Splits at unescaped commas and resolves the escapes of each part.
bool SplitFields(std::string_view text, std::vector<std::string>& fields, std::string* error) {
  // There is always at least one field: empty text gives one empty field, and a trailing comma
  // adds an empty last field, which the caller then refuses as not key=value.
  fields.assign(1, std::string());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ',') {
      fields.emplace_back();
      continue;
    }
    if (c != '\\') {
      fields.back() += c;
      continue;
    }
    if (i + 1 >= text.size()) {
      *error = "a lone \\ at the end";
      return false;
    }
    const char next = text[++i];
    if (next == ',' || next == '\\') {
      fields.back() += next;
    } else if (next == 'x' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
               HexDigitValue(text[i + 2]) >= 0) {
      // After ++i, i is at the x, so the test above needs both hex digits before the end; \x4A
      // adds the byte 4*16+10 = 74.
      fields.back() +=
          static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      *error = std::string("unknown escape \\") + next;
      return false;
    }
  }
  return true;
}

template <class T>
bool ParseNumber(const std::string& text, T& value) {
  // The whole text must be consumed, so "12ms" or " 12" fails, as does a value outside T's range.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

DiscoveryTexts DevicePlan::AgainTexts() const {
  // Without explicit again texts, the second answer differs only in its SSIDs, each with -again
  // appended; the keys stay the same.
  if (againTexts)
    return *againTexts;
  DiscoveryTexts again = texts;
  again.ssid2 += "-again";
  again.ssid5 += "-again";
  return again;
}

std::string Filled(std::string text, std::size_t width, Fill fill) {
  // Nul stops one byte short of the width: with width 32, "home" becomes home plus 27 # for 31
  // bytes, while Full pads it to 32. Longer text is cut to the same target.
  const std::size_t target = fill == Fill::Full ? width : width - 1;
  switch (fill) {
    case Fill::AsGiven:
      break;
    case Fill::Full:
    case Fill::Nul:
      if (text.size() > target)
        text.resize(target);
      while (text.size() < target)
        text += '#';
      break;
  }
  return text;
}

std::optional<Fill> ParseFill(std::string_view text) {
  if (text == "none")
    return Fill::AsGiven;
  if (text == "full")
    return Fill::Full;
  if (text == "nul")
    return Fill::Nul;
  return std::nullopt;
}

std::vector<DevicePlan> MakePopulation(const Population& population) {
  std::vector<DevicePlan> devices;
  // A negative count reserves nothing, and the loop then makes no device.
  devices.reserve(static_cast<std::size_t>(std::max(population.count, 0)));
  for (int i = 0; i < population.count; ++i) {
    DevicePlan plan;
    // Device i takes the base MAC plus i, while {n} in the patterns counts from 1.
    plan.mac = MacPlus(population.macBase, static_cast<std::uint64_t>(i));
    const int number = i + 1;
    plan.texts = FilledTexts(
        {Expand(population.ssid2, number, plan.mac), Expand(population.ssid5, number, plan.mac),
         Expand(population.key2, number, plan.mac), Expand(population.key5, number, plan.mac)},
        population.fill);
    plan.delay = population.delay;
    // Delays spread evenly from delay to delay+spread: with spread 1000 ms and count 5, device 2
    // gets 1000*2/4 = 500 ms more. A single device gets no share, which also avoids dividing by
    // zero.
    if (population.count > 1)
      plan.delay += population.spread * i / (population.count - 1);
    plan.repeat = population.repeat;
    plan.faults = population.faults;
    // Appearances are staggered by appearEvery per device; with no appear time, every device's
    // appear is reset, as appear=never does.
    if (population.appear)
      plan.presence.appear = *population.appear + population.appearEvery * i;
    else
      plan.presence.appear.reset();
    plan.presence.leaveAfter = population.leaveAfter;
    plan.presence.away = population.away;
    devices.push_back(std::move(plan));
  }
  return devices;
}

std::optional<DevicePlan> ParseDevicePlan(std::string_view text, std::string* error) {
  std::string ignored;
  std::string& why = error != nullptr ? *error : ignored;
  std::vector<std::string> fields;
  if (!SplitFields(text, fields, &why))
    return std::nullopt;

  DevicePlan plan;
  bool haveMac = false;
  Fill fill = Fill::AsGiven;
  DiscoveryTexts again;
  bool haveAgain = false;
  // Records which again-* keys were given, indexed ssid2, ssid5, key2, key5 as in the againText
  // calls below.
  bool againGiven[4] = {};

  using Setter = std::function<bool(const std::string&)>;
  // Returns a setter bound to the given duration; it accepts only a whole, non-negative number of
  // milliseconds.
  auto milliseconds = [](std::chrono::milliseconds& target) {
    return [&target](const std::string& v) {
      long long ms = 0;
      if (!ParseNumber(v, ms) || ms < 0)
        return false;
      target = std::chrono::milliseconds(ms);
      return true;
    };
  };
  auto againText = [&](int index, std::string DiscoveryTexts::*field) {
    return [&, index, field](const std::string& v) {
      again.*field = v;
      againGiven[index] = true;
      haveAgain = true;
      return true;
    };
  };
  const std::map<std::string, Setter> setters = {
      {"mac",
       [&](const std::string& v) {
         const auto mac = ParseMacText(v);
         if (mac)
           plan.mac = *mac;
         // haveMac follows the last mac= key, so a later bad one clears it, though its false
         // return already ends the parse.
         haveMac = mac.has_value();
         return haveMac;
       }},
      {"ssid2", [&](const std::string& v) { return plan.texts.ssid2 = v, true; }},
      {"ssid5", [&](const std::string& v) { return plan.texts.ssid5 = v, true; }},
      {"key2", [&](const std::string& v) { return plan.texts.key2 = v, true; }},
      {"key5", [&](const std::string& v) { return plan.texts.key5 = v, true; }},
      {"again-ssid2", againText(0, &DiscoveryTexts::ssid2)},
      {"again-ssid5", againText(1, &DiscoveryTexts::ssid5)},
      {"again-key2", againText(2, &DiscoveryTexts::key2)},
      {"again-key5", againText(3, &DiscoveryTexts::key5)},
      {"delay", milliseconds(plan.delay)},
      {"repeat-gap", milliseconds(plan.repeatGap)},
      {"repeat",
       [&](const std::string& v) { return ParseNumber(v, plan.repeat) && plan.repeat >= 1; }},
      {"skip", [&](const std::string& v) { return ParseNumber(v, plan.skipRequests); }},
      {"opcode", [&](const std::string& v) { return ParseNumber(v, plan.answerOpcode); }},
      {"answer",
       [&](const std::string& v) {
         if (v != "yes" && v != "no")
           return false;
         plan.answers = v == "yes";
         return true;
       }},
      {"lock", [&](const std::string& v) { return plan.lockCode = v, true; }},
      {"ack", [&](const std::string& v) { return ParseAckMode(v, plan.faults); }},
      {"drop-every", [&](const std::string& v) { return ParseNumber(v, plan.faults.dropEvery); }},
      {"ack-delay", milliseconds(plan.faults.ackDelay)},
      {"report", [&](const std::string& v) { return ParseReportMode(v, plan.faults); }},
      {"fail-first", [&](const std::string& v) { return ParseNumber(v, plan.faults.failFirst); }},
      {"result-delay", milliseconds(plan.faults.resultDelay)},
      {"hold",
       [&](const std::string& v) {
         if (v != "yes" && v != "no")
           return false;
         plan.faults.holdResult = v == "yes";
         return true;
       }},
      {"fill",
       [&](const std::string& v) {
         const auto parsed = ParseFill(v);
         if (parsed)
           fill = *parsed;
         return parsed.has_value();
       }},
      {"appear",
       [&](const std::string& v) {
         if (v == "never") {
           plan.presence.appear.reset();
           return true;
         }
         plan.presence.appear.emplace();
         // The value is created first so the setter has a target; a bad number leaves it set, but
         // the false return refuses the whole line.
         return milliseconds(*plan.presence.appear)(v);
       }},
      {"leave",
       [&](const std::string& v) { return milliseconds(plan.presence.leave.emplace())(v); }},
      {"leave-after",
       [&](const std::string& v) {
         const auto parsed = ParseLeaveAfter(v);
         if (parsed)
           plan.presence.leaveAfter = *parsed;
         return parsed.has_value();
       }},
      {"return",
       [&](const std::string& v) { return milliseconds(plan.presence.comeBack.emplace())(v); }},
      {"away", [&](const std::string& v) { return milliseconds(plan.presence.away.emplace())(v); }},
  };

  for (const std::string& field : fields) {
    // Only the first = splits, so a value may itself contain =.
    const auto equals = field.find('=');
    if (equals == std::string::npos) {
      why = "\"" + field + "\" is not key=value";
      return std::nullopt;
    }
    const std::string key = field.substr(0, equals);
    const std::string value = field.substr(equals + 1);
    // A key given twice is applied twice, and the later value wins.
    const auto setter = setters.find(key);
    if (setter == setters.end()) {
      why = "unknown key \"" + key + "\"";
      return std::nullopt;
    }
    if (!setter->second(value)) {
      why = "bad value for " + key + ": \"" + value + "\"";
      return std::nullopt;
    }
  }
  if (!haveMac) {
    why = "a device needs mac=";
    return std::nullopt;
  }
  // Presence is checked after all fields because keys may come in any order.
  if (const std::string presence = CheckPresence(plan.presence); !presence.empty()) {
    why = presence;
    return std::nullopt;
  }
  if (haveAgain) {
    // Fields not given again repeat the first answer's.
    const DiscoveryTexts first = plan.AgainTexts();
    if (!againGiven[0])
      again.ssid2 = first.ssid2;
    if (!againGiven[1])
      again.ssid5 = first.ssid5;
    if (!againGiven[2])
      again.key2 = first.key2;
    if (!againGiven[3])
      again.key5 = first.key5;
    plan.againTexts = FilledTexts(again, fill);
  }
  // Filling comes last so that fill= applies wherever it appears in the line.
  plan.texts = FilledTexts(plan.texts, fill);
  return plan;
}

bool ParseDeviceFile(const std::string& contents, std::vector<DevicePlan>& devices,
                     std::string* error) {
  std::istringstream in(contents);
  std::string line;
  int number = 0;
  // number counts every line, blank and comment lines too, so messages name the line as an editor
  // shows it.
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#')
      continue;
    std::string why;
    auto plan = ParseDevicePlan(std::string_view(line).substr(start), &why);
    // Parsing stops at the first bad line; the plans of earlier lines stay appended to devices.
    if (!plan) {
      if (error != nullptr)
        *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    devices.push_back(std::move(*plan));
  }
  return true;
}

std::string CheckPresence(const Presence& presence) {
  // The binding names all five members of Presence in their declared order.
  const auto& [appear, leave, leaveAfter, comeBack, away] = presence;
  if (leave && appear && *leave <= *appear)
    return "leave= must come after appear=";
  if (comeBack && !leave)
    return "return= needs leave=";
  // leave is present here, because the check before returns for return= without leave=.
  if (comeBack && *comeBack <= *leave)
    return "return= must come after leave=";
  if (comeBack && away)
    return "return= and away= both say when it comes back: give one";
  // away= gives a time for coming back, so it needs either a fixed leave time or a leave-after
  // trigger.
  if (away && !leave && leaveAfter == LeaveAfter::Never)
    return "away= needs leave= or leave-after=";
  return {};
}

std::optional<LeaveAfter> ParseLeaveAfter(std::string_view text) {
  if (text == "result")
    return LeaveAfter::Result;
  if (text == "success")
    return LeaveAfter::Success;
  if (text == "failure")
    return LeaveAfter::Failure;
  return std::nullopt;
}

std::string PresenceText(const Presence& presence) {
  std::string text;
  const auto add = [&text](const char* key, const std::string& value) {
    if (!text.empty())
      text += ' ';
    text += key;
    text += '=';
    text += value;
  };
  const auto ms = [](std::chrono::milliseconds value) { return std::to_string(value.count()); };
  // An absent appear is written as never, while an appear of 0 is left out; appear 500 with leave
  // 2000 gives "appear=500 leave=2000".
  if (!presence.appear)
    add("appear", "never");
  else if (presence.appear->count() != 0)
    add("appear", ms(*presence.appear));
  if (presence.leave)
    add("leave", ms(*presence.leave));
  if (presence.leaveAfter != LeaveAfter::Never) {
    add("leave-after", presence.leaveAfter == LeaveAfter::Result    ? "result"
                       : presence.leaveAfter == LeaveAfter::Success ? "success"
                                                                    : "failure");
  }
  if (presence.comeBack)
    add("return", ms(*presence.comeBack));
  if (presence.away)
    add("away", ms(*presence.away));
  return text;
}

bool ParseAckMode(std::string_view text, TransferFaults& faults) {
  if (text != "normal" && text != "never" && text != "ffff" && text != "previous")
    return false;
  // Every mode writes all three flags, so normal clears them and the last ack= key wins.
  faults.neverAck = text == "never";
  faults.ackAnySequence = text == "ffff";
  faults.ackPrevious = text == "previous";
  return true;
}

bool ParseReportMode(std::string_view text, TransferFaults& faults) {
  if (text != "ok" && text != "fail" && text != "never")
    return false;
  // As with the ack modes, ok clears both flags.
  faults.reportFailure = text == "fail";
  faults.neverReport = text == "never";
  return true;
}

MacAddress MacPlus(const MacAddress& base, std::uint64_t n) {
  std::uint64_t value = 0;
  // The six bytes are read most significant first as one 48-bit number, and the sum wraps within
  // 48 bits: ...:00:FF plus 1 gives ...:01:00, and all FF plus 1 gives all zero.
  for (const std::uint8_t byte : base)
    value = (value << 8) | byte;
  value = (value + n) & 0xFFFFFFFFFFFFull;
  MacAddress mac{};
  for (int i = 5; i >= 0; --i) {
    mac[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
  return mac;
}

std::string MacHex(const MacAddress& mac) {
  std::string text = DeviceMacText(mac);
  // Removing every colon gives the compact form that {mac} expands to in patterns.
  std::erase(text, ':');
  return text;
}

}  // namespace brevant::devsim

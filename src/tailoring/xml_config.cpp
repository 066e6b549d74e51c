/*
 * Reads device fields out of an XML configuration template and writes a device's own copy of a
 * chosen configuration, working line by line on entries of the form <Value Name="..."
 * Value="..."/>. ReadXmlTemplateText fills a DeviceFieldRecord from the template, counting its WAN
 * entries and telling dual-band files from single-band ones by the WLAN prefixes they use.
 * RewriteXmlText passes each line through one Rewriter, whose flags track which wireless table or
 * WAN entry the lines are in, so lines must come in file order. Values are unescaped with
 * DecodeXmlEntities on reading and escaped with EscapeXmlValue on writing. WriteDeviceXml chooses
 * between a plain copy and a rewrite.
 */
#include "tailoring/xml_config.h"

#include "text/text.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "i18n/language.h"
#include "tailoring/file_bytes.h"

namespace brevant {

namespace {

// One entry name with its marker forms: the reading marker ends with the
// value's opening quotation mark, the rewriting marker just before it.
class Entry {
 public:
  // Example: the name LOID gives the rewriting marker <Value Name="LOID" Value and the reading
  // marker <Value Name="LOID" Value=". The quotation mark that closes the name keeps LOID from
  // matching a LOID_OLD line.
  explicit Entry(std::string_view name)
      : rewriting_("<Value Name=\"" + std::string(name) + "\" Value"),
        reading_(rewriting_ + "=\"") {}

  // Tests with the shorter marker, so a line with this name counts as the entry even when the text
  // after Value is not exactly ="; such a line is then replaced whole.
  bool In(std::string_view line) const { return line.find(rewriting_) != std::string_view::npos; }

  // The value after the reading marker up to the first "/> after it; empty
  // when the line has no end for it.
  std::optional<std::string> ValueIn(std::string_view line) const {
    const auto at = line.find(reading_);
    if (at == std::string_view::npos)
      return std::nullopt;
    const auto start = at + reading_.size();
    const auto end = line.find("\"/>", start);
    // Unlike a missing marker, an unterminated value still yields a value (empty), so
    // ReadXmlTemplateText takes the line as this entry and stores the empty text.
    if (end == std::string_view::npos)
      return std::string();
    return DecodeXmlEntities(line.substr(start, end - start));
  }

  // Replaces the whole line: the source's indentation and anything else on it give way to two
  // spaces and the entry, e.g. the value a&b is written as Value="a&amp;b"/>.
  std::string Line(std::string_view value) const {
    return "  " + reading_ + EscapeXmlValue(value) + "\"/>";
  }

 private:
  std::string rewriting_;
  std::string reading_;
};

// Every marker holds its name between quotes, so no marker can match another entry's line; the
// order in which Rewriter tests them matters only when one line holds two entries.
const Entry kPloamPassword("GPON_PLOAM_PASSWD");
const Entry kLoidPasswordOld("LOID_PASSWD_OLD");
const Entry kLoidOld("LOID_OLD");
const Entry kLoidPassword("LOID_PASSWD");
const Entry kLoid("LOID");
const Entry kLoginPassword("SUSER_PASSWORD");
const Entry kWscPsk5g("WSC_PSK");
const Entry kWscPsk24g("WLAN1_WSC_PSK");
const Entry kWpaPsk24g("WLAN1_WPA_PSK");
const Entry kSsid24g("WLAN1_SSID");
const Entry kWpaPsk("WLAN_WPA_PSK");
const Entry kSsidUpper("SSID");
const Entry kTableWscPsk("wscPsk");
const Entry kTableSsid("ssid");
const Entry kTableWpaPsk("wpaPSK");
const Entry kWanName("WanName");
const Entry kVid("vid");
const Entry kPppPassword("pppPasswd");
const Entry kPppUser("pppUser");
const Entry kChannelMode("ChannelMode");

bool Contains(std::string_view line, std::string_view text) {
  return line.find(text) != std::string_view::npos;
}

// Lines without their line ends (LF, or CR LF); a last line without a line end
// still counts.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // Example: "a\r\nb" gives "a" and "b"; "a\n" gives only "a", because the loop stops once start
  // reaches the end; empty text gives no lines.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto feed = text.find('\n', start);
    const auto end = feed == std::string_view::npos ? text.size() : feed;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos)
      break;
    start = feed + 1;
  }
  return lines;
}

// Rewrites one file's lines in order; each file needs a fresh Rewriter, because its counters and
// flags carry over from line to line.
class Rewriter {
 public:
  Rewriter(bool dualBand, const DeviceFieldRecord& row)
      : dualBand_(dualBand), row_(row), wanCount_(std::clamp(row.wanCount, 0, kMaxWanEntries)) {}

  // Account entries are tried first, then the band's wireless entries; any other line goes to Wan,
  // which returns it unchanged unless it is a WAN field to replace.
  std::string Line(std::string_view line) {
    line_ = line;
    const SheetColumns& has = row_.columns;
    if (kPloamPassword.In(line))
      return Set(kPloamPassword, has.accounts, row_.ploamPassword);
    if (kLoidPasswordOld.In(line))
      return Set(kLoidPasswordOld, has.accounts, row_.loidPassword);
    if (kLoidOld.In(line))
      return Set(kLoidOld, has.accounts, row_.loid);
    if (kLoidPassword.In(line))
      return Set(kLoidPassword, has.accounts, row_.loidPassword);
    if (kLoid.In(line))
      return Set(kLoid, has.accounts, row_.loid);
    if (kLoginPassword.In(line))
      return Set(kLoginPassword, has.accounts, row_.loginPassword);
    if (auto wireless = dualBand_ ? DualBand() : SingleBand())
      return *wireless;
    return Wan();
  }

 private:
  // The row's value when it has a column for the field; otherwise the chosen
  // file's line is kept.
  std::string Set(const Entry& entry, bool hasColumn, const std::string& value) const {
    return hasColumn ? entry.Line(value) : std::string(line_);
  }

  // 5 GHz values go to the unprefixed WLAN entries and the WLAN_MBSSIB_TBL table, and 2.4 GHz
  // values go to the WLAN1 entries and the WLAN1_MBSSIB_TBL table.
  std::optional<std::string> DualBand() {
    const bool has5g = row_.columns.wifi5g;
    const bool has24g = row_.columns.wifi24g;
    if (kWscPsk5g.In(line_))
      return Set(kWscPsk5g, has5g, row_.wlanPsk_5g);
    if (kWscPsk24g.In(line_))
      return Set(kWscPsk24g, has24g, row_.wlanPsk_24g);
    if (kWpaPsk24g.In(line_))
      return Set(kWpaPsk24g, has24g, row_.wlanPsk_24g);
    if (kSsid24g.In(line_))
      return Set(kSsid24g, has24g, row_.ssid_24g);
    if (kWpaPsk.In(line_))
      return Set(kWpaPsk, has5g, row_.wlanPsk_5g);
    // Only the first SSID line is replaced; later ones fall through to the table checks and,
    // outside any table, are kept.
    if (kSsidUpper.In(line_) && firstSsids_ == 0) {
      ++firstSsids_;
      return Set(kSsidUpper, has5g, row_.ssid_5g);
    }
    // Each table opens at most once, at the first line naming it, and stays open until TableLine
    // sees its wpaPSK line.
    if (Contains(line_, "WLAN1_MBSSIB_TBL") && !usedA_)
      inA_ = usedA_ = true;
    if (inA_) {
      if (auto line = TableLine(inA_, has24g, row_.ssid_24g, row_.wlanPsk_24g))
        return line;
    }
    if (Contains(line_, "WLAN_MBSSIB_TBL") && !usedB_)
      inB_ = usedB_ = true;
    // A nullopt here, as for any unmatched line, lets Line go on to Wan.
    if (inB_)
      return TableLine(inB_, has5g, row_.ssid_5g, row_.wlanPsk_5g);
    return std::nullopt;
  }

  // A single-band file takes only 2.4 GHz values: the first ssid line and the first WLAN_WPA_PSK
  // line, wherever they lie, then the WLAN_MBSSIB_TBL table.
  std::optional<std::string> SingleBand() {
    const bool has24g = row_.columns.wifi24g;
    if (kTableSsid.In(line_) && firstSsids_ == 0) {
      ++firstSsids_;
      return Set(kTableSsid, has24g, row_.ssid_24g);
    }
    if (kWpaPsk.In(line_) && firstKeys_ == 0) {
      ++firstKeys_;
      return Set(kWpaPsk, has24g, row_.wlanPsk_24g);
    }
    if (Contains(line_, "WLAN_MBSSIB_TBL") && !usedA_)
      inA_ = usedA_ = true;
    if (inA_)
      return TableLine(inA_, has24g, row_.ssid_24g, row_.wlanPsk_24g);
    return std::nullopt;
  }

  // Inside a wireless table section, which ends with its wpaPSK line.
  std::optional<std::string> TableLine(bool& inTable, bool hasColumns, const std::string& ssid,
                                       const std::string& key) {
    // The WSC key and the WPA key both take the same key value.
    if (kTableWscPsk.In(line_))
      return Set(kTableWscPsk, hasColumns, key);
    if (kTableSsid.In(line_))
      return Set(kTableSsid, hasColumns, ssid);
    if (kTableWpaPsk.In(line_)) {
      inTable = false;
      return Set(kTableWpaPsk, hasColumns, key);
    }
    return std::nullopt;
  }

  std::string Wan() {
    // Each ATM_VC_TBL line opens the next entry until wanCount_ are open. Example: with wanCount 2
    // the first gives w = 0 and the second w = 1; a third, once the second's ChannelMode line has
    // closed the section, is copied as it is.
    if (Contains(line_, "ATM_VC_TBL") && opened_ < wanCount_) {
      inWan_ = true;
      ++opened_;
    }
    if (inWan_) {
      const int w = opened_ - 1;
      if (kVid.In(line_))
        return Set(kVid, row_.columns.vid[w], row_.vid[w]);
      if (kPppPassword.In(line_))
        return Set(kPppPassword, row_.columns.ppp[w], row_.pppPassword[w]);
      if (kPppUser.In(line_))
        return Set(kPppUser, row_.columns.ppp[w], row_.pppUser[w]);
      // Only the last entry's ChannelMode line closes the section; earlier entries stay open until
      // the next ATM_VC_TBL line moves w on.
      if (kChannelMode.In(line_) && opened_ == wanCount_)
        inWan_ = false;
    }
    return std::string(line_);
  }

  const bool dualBand_;
  const DeviceFieldRecord& row_;
  // Clamped to 0..kMaxWanEntries, so w = opened_ - 1 stays an index into the row's per-entry
  // arrays, and a wanCount of 0 replaces no WAN field.
  const int wanCount_;
  std::string_view line_;
  // These counts let only the first matching line of each kind be replaced.
  int firstSsids_ = 0;
  int firstKeys_ = 0;
  int opened_ = 0;
  // inA_ and inB_ mark the open table; usedA_ and usedB_ keep each table from opening a second
  // time.
  bool inA_ = false;
  bool inB_ = false;
  bool usedA_ = false;
  bool usedB_ = false;
  bool inWan_ = false;
};

// The two-character view holds the slash and a NUL; a plain C string "/\0" would stop at the NUL
// and test for the slash alone.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

}  // namespace

// Decodes in one pass, so "&amp;lt;" becomes "&lt;", not "<". Any ampersand that does not start a
// known reference is copied as it stands.
std::string DecodeXmlEntities(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  std::size_t i = 0;
  while (i < value.size()) {
    if (value[i] == '&') {
      const auto end = value.find(';', i + 1);
      // A reference must end within ten characters of its ampersand, so the name between & and ;
      // has at most nine characters.
      if (end != std::string_view::npos && end - i <= 10) {
        const std::string_view name = value.substr(i + 1, end - i - 1);
        std::optional<char32_t> code;
        if (name == "amp")
          code = U'&';
        else if (name == "lt")
          code = U'<';
        else if (name == "gt")
          code = U'>';
        else if (name == "quot")
          code = U'"';
        else if (name == "apos")
          code = U'\'';
        else if (name.size() >= 2 && name[0] == '#') {
          const bool hex = name[1] == 'x' || name[1] == 'X';
          const std::string_view digits = name.substr(hex ? 2 : 1);
          char32_t number = 0;
          bool ok = !digits.empty();
          for (const char c : digits) {
            const int digit = HexDigitValue(c);
            // A digit of the other base, or a number past Unicode, is no reference.
            if (digit < 0 || (!hex && digit > 9) || number > 0x10FFFF) {
              ok = false;
              break;
            }
            // The nine-character cap keeps this from overflowing: at most eight decimal or seven
            // hex digits. Example: "#x26" gives 0x26, an ampersand.
            number = number * (hex ? 16 : 10) + static_cast<char32_t>(digit);
          }
          // Zero and UTF-16 surrogate values are refused, so "&#0;" and "&#xD800;" stay as text.
          if (ok && number > 0 && number <= 0x10FFFF && (number < 0xD800 || number > 0xDFFF))
            code = number;
        }
        if (code) {
          AppendUtf8(out, *code);
          i = end + 1;
          continue;
        }
      }
    }
    // Also reached by a failed reference: its ampersand is copied and the scan goes on from the
    // next character.
    out.push_back(value[i]);
    ++i;
  }
  return out;
}

// Apostrophes pass unchanged, because each value is written between double quotes;
// DecodeXmlEntities turns every escape made here back into its character.
std::string EscapeXmlValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // Example: a tab becomes &#9; and a newline &#10;; bytes from 0x80 up pass unchanged, since
      // the cast makes them unsigned.
      default:
        // A line break or other control character in a value would break the
        // file's one-entry-per-line layout; it goes in as a character reference.
        if (static_cast<unsigned char>(c) < 0x20)
          out += "&#" + std::to_string(static_cast<int>(c)) + ";";
        else
          out.push_back(c);
    }
  }
  return out;
}

// Account values come from the template's _OLD LOID entries, not from LOID and LOID_PASSWD. WAN
// fields are read only after an ATM_VC_TBL line, and an entry counts in wanCount only once its
// ChannelMode line is read.
DeviceFieldRecord ReadXmlTemplateText(std::string_view text) {
  DeviceFieldRecord fields;
  bool wlan1 = false;
  bool wlan = false;
  bool wanTable = false;
  int i = 0;
  for (const std::string_view line : SplitLines(text)) {
    wlan1 = wlan1 || Contains(line, "WLAN1_");
    wlan = wlan || Contains(line, "WLAN_");
    if (auto value = kPloamPassword.ValueIn(line)) {
      fields.ploamPassword = std::move(*value);
    } else if (auto loidPassword = kLoidPasswordOld.ValueIn(line)) {
      fields.loidPassword = std::move(*loidPassword);
    } else if (auto loid = kLoidOld.ValueIn(line)) {
      fields.loid = std::move(*loid);
    } else if (auto login = kLoginPassword.ValueIn(line)) {
      fields.loginPassword = std::move(*login);
    } else {
      // Once an ATM_VC_TBL line is seen the flag stays set, so later entries need no such line of
      // their own.
      if (Contains(line, "ATM_VC_TBL") && i < kMaxWanEntries)
        wanTable = true;
      // An entry ends with its ChannelMode line; entries past the tenth are
      // left alone.
      if (!wanTable || i >= kMaxWanEntries)
        continue;
      if (auto name = kWanName.ValueIn(line)) {
        fields.WanName[i] = std::move(*name);
      } else if (auto vid = kVid.ValueIn(line)) {
        fields.vid[i] = std::move(*vid);
      } else if (auto password = kPppPassword.ValueIn(line)) {
        fields.pppPassword[i] = std::move(*password);
      } else if (auto user = kPppUser.ValueIn(line)) {
        fields.pppUser[i] = std::move(*user);
      } else if (auto mode = kChannelMode.ValueIn(line)) {
        fields.ChannelMode[i] = std::move(*mode);
        // The ChannelMode line completes entry i; fields read after the last one land in an entry
        // that wanCount leaves out.
        ++i;
      }
    }
  }
  fields.wanCount = i;
  // Dual band needs both prefixes somewhere in the file; "WLAN1_" does not contain "WLAN_", so
  // each flag needs lines of its own.
  fields.dualBand = wlan1 && wlan;
  return fields;
}

// On a read failure, fields is left as it was.
bool ReadXmlTemplate(const std::filesystem::path& path, DeviceFieldRecord& fields) {
  std::string text;
  if (!ReadFileBytes(path, text))
    return false;
  fields = ReadXmlTemplateText(text);
  return true;
}

std::string RewriteXmlText(bool dualBand, const DeviceFieldRecord& row, std::string_view source) {
  Rewriter rewriter(dualBand, row);
  std::string out;
  // The extra sixteenth is room for the CR added to each line and for escapes.
  out.reserve(source.size() + source.size() / 16);
  for (const std::string_view line : SplitLines(source)) {
    out += rewriter.Line(line);
    // Every line, the last included, ends in CR LF, whatever line ends the source used.
    out += "\r\n";
  }
  return out;
}

bool RewriteXml(bool dualBand, const DeviceFieldRecord& row, const std::filesystem::path& source,
                const std::filesystem::path& output, std::string* error) {
  std::string text;
  if (!ReadFileBytes(source, text, error))
    return false;
  return WriteFileBytes(output, RewriteXmlText(dualBand, row, text), error);
}

bool CopyConfigurationFile(const std::filesystem::path& source,
                           const std::filesystem::path& destination, std::string* note) {
  // equivalent returns false when a path is missing or cannot be checked, so a destination that
  // does not exist yet goes on to the copy.
  std::error_code error;
  // Copying a file onto itself (the chosen file already is the device's) is done.
  if (std::filesystem::equivalent(source, destination, error))
    return true;
  // Written afresh, not copied with the source's mode: the copy holds the
  // device's secrets and is its owner's alone.
  std::string bytes;
  std::string why;
  // Reading and writing share why; when no reason is given, the note names the destination
  // instead.
  if (!ReadFileBytes(source, bytes, &why) || !WriteFileBytes(destination, bytes, &why)) {
    if (note != nullptr)
      *note = Translate("Failed to copy the configuration file!") + "\n" +
              (why.empty() ? destination.string() : why);
    return false;
  }
  return true;
}

bool WriteDeviceXml(const DeviceFileSource& source, const DeviceFieldRecord& row,
                    const std::string& mac, const std::filesystem::path& folder,
                    std::filesystem::path* written, std::string* note) {
  // written is set before any check, so the caller has the path even when the write fails.
  const std::filesystem::path output = folder / (DeviceFileStem(mac) + ".xml");
  if (written != nullptr)
    *written = output;
  // A stem that is empty, . or .., or that holds a slash or NUL, could name something other than a
  // file in folder, so it is refused for both copy and rewrite.
  const bool plain = IsPlainFileName(DeviceFileStem(mac));
  // An untailored source is copied byte for byte; a tailored one is rewritten with the row's
  // values.
  if (!source.tailored && plain)
    return CopyConfigurationFile(source.chosen, output, note);
  std::string why;
  if (!plain || !RewriteXml(source.dualBand, row, source.chosen, output, &why)) {
    if (note != nullptr)
      *note = Translate("Modify New Xml file fail!") + (why.empty() ? "" : "\n" + why);
    return false;
  }
  return true;
}

}  // namespace brevant

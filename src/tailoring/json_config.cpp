/*
 * Reads device configuration JSON templates into a DeviceFieldRecord and rewrites copies of them
 * with a device's sheet row. JsonDocument loads text with its comments kept and saves it through
 * StyledLayout. TemplateFrom and RewriteLoaded both require the LOID, PLOAM, account and WLAN
 * tables. Both touch members only where they exist with an expected type, and neither adds a
 * table, element or member. WriteDeviceJson copies the chosen configuration to a per-MAC file and,
 * when tailored, rewrites that copy in place.
 */
#include "tailoring/json_config.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "i18n/language.h"
#include "tailoring/file_bytes.h"
#include "tailoring/xml_config.h"
#include "text/text.h"

namespace brevant {

namespace {

constexpr char kLoidTable[] = "REMOTEMGT_LOID_REG_ATTR_TAB";
constexpr char kPloamTable[] = "REMOTEMGT_PASSWORD_REG_ATTR_TAB";
constexpr char kAccountTable[] = "SYSMNG_ACCOUNT_ATTR_TAB";
constexpr char kWlanTable[] = "WLAN_SSID_ATTR_CFG_TAB";
constexpr char kWanTable[] = "WAN_CONNECTION_ATTR_TAB";
// WLAN element 0 is read as the 2.4 GHz network and this element as the 5 GHz one.
constexpr Json::ArrayIndex kWlan5gElement = 8;

// Json::StyledWriter's layout: members in the value's order, objects and
// arrays opened on the line of their member name, short arrays of scalars on
// one line, three-blank indentation, comments where the library puts them.
class StyledLayout {
 public:
  // Single use: text_ is moved out at the end, so StyledJsonText makes a fresh layout for each
  // call.
  std::string Write(const Json::Value& root) {
    CommentBefore(root);
    Value(root);
    CommentAfter(root);
    text_ += '\n';
    return std::move(text_);
  }

 private:
  // An array stays on one line only while its estimated width is below this.
  static constexpr unsigned kRightMargin = 74;
  static constexpr std::size_t kIndent = 3;

  // Texts keep their bytes; only what JSON requires is escaped.
  static std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
          } else {
            out += c;
          }
      }
    }
    out += '"';
    return out;
  }

  // While Multiline measures an array, scalar texts go to children_ instead of the output.
  void Push(const std::string& value) {
    if (collecting_)
      children_.push_back(value);
    else
      text_ += value;
  }

  // Starts a new line at the current indentation unless text_ already ends in a blank. Such a
  // blank is what " : " leaves, so an object or array value opens on its member's line.
  void Indent() {
    if (!text_.empty()) {
      const char last = text_.back();
      // A trailing blank means "already indented", except at the end of a
      // line comment, which would swallow whatever came next on its line.
      if (last == ' ' && text_.size() != lineCommentEnd_)
        return;
      if (last != '\n')
        text_ += '\n';
    }
    text_ += indent_;
  }

  void WithIndent(const std::string& value) {
    Indent();
    text_ += value;
  }

  // Scalars go through Push, possibly into children_. Containers write straight to text_, which is
  // why only scalars and empty containers may be measured.
  void Value(const Json::Value& value) {
    switch (value.type()) {
      case Json::nullValue:
        Push("null");
        break;
      case Json::intValue:
        Push(Json::valueToString(value.asLargestInt()));
        break;
      case Json::uintValue:
        Push(Json::valueToString(value.asLargestUInt()));
        break;
      case Json::realValue:
        Push(Json::valueToString(value.asDouble()));
        break;
      case Json::stringValue: {
        // getString yields the raw bytes with their length, so embedded NUL bytes survive. An
        // empty text is pushed when it returns false.
        const char* begin = nullptr;
        const char* end = nullptr;
        Push(value.getString(&begin, &end)
                 ? Quoted(std::string_view(begin, static_cast<std::size_t>(end - begin)))
                 : std::string());
        break;
      }
      case Json::booleanValue:
        Push(value.asBool() ? "true" : "false");
        break;
      case Json::arrayValue:
        Array(value);
        break;
      case Json::objectValue: {
        // Members are written in the order getMemberNames returns. The comma goes before any
        // same-line comment so the comment cannot swallow it.
        const Json::Value::Members names = value.getMemberNames();
        if (names.empty()) {
          Push("{}");
          break;
        }
        WithIndent("{");
        indent_.append(kIndent, ' ');
        for (std::size_t i = 0; i < names.size(); ++i) {
          const Json::Value& child = value[names[i]];
          CommentBefore(child);
          WithIndent(Quoted(names[i]));
          text_ += " : ";
          Value(child);
          if (i + 1 < names.size())
            text_ += ',';
          CommentAfter(child);
        }
        indent_.resize(indent_.size() - kIndent);
        WithIndent("}");
        break;
      }
    }
  }

  // Multiline decides the shape and may fill children_ with the element texts.
  void Array(const Json::Value& value) {
    const Json::ArrayIndex size = value.size();
    if (size == 0) {
      Push("[]");
      return;
    }
    if (Multiline(value)) {
      WithIndent("[");
      indent_.append(kIndent, ' ');
      // children_ is empty when Multiline decided without measuring, because the array was long or
      // held a non-empty container. The elements are then formatted recursively; inner arrays may
      // refill children_, but this loop no longer reads it.
      const bool measured = !children_.empty();
      for (Json::ArrayIndex i = 0; i < size; ++i) {
        const Json::Value& child = value[i];
        CommentBefore(child);
        if (measured) {
          WithIndent(children_[i]);
        } else {
          Indent();
          Value(child);
        }
        if (i + 1 < size)
          text_ += ',';
        CommentAfter(child);
      }
      indent_.resize(indent_.size() - kIndent);
      WithIndent("]");
      return;
    }
    // One-line form, e.g. "[ 1, 2, 3 ]", built from the texts collected in children_.
    text_ += "[ ";
    for (Json::ArrayIndex i = 0; i < size; ++i) {
      if (i > 0)
        text_ += ", ";
      text_ += children_[i];
    }
    text_ += " ]";
  }

  static bool HasComment(const Json::Value& value) {
    return value.hasComment(Json::commentBefore) ||
           value.hasComment(Json::commentAfterOnSameLine) || value.hasComment(Json::commentAfter);
  }

  // An array goes on one line when it is short and holds only scalars (or
  // empty containers) without comments; their texts are kept in children_.
  bool Multiline(const Json::Value& value) {
    const Json::ArrayIndex size = value.size();
    // Arrays of 25 or more elements go multiline without measuring: 25 × 3 = 75 ≥ 74.
    bool multiline = size * 3 >= kRightMargin;
    children_.clear();
    for (Json::ArrayIndex i = 0; i < size && !multiline; ++i) {
      const Json::Value& child = value[i];
      // A non-empty nested array or object forces multiline. Empty ones print as "[]" or "{}" and
      // may stay inline.
      multiline = (child.isArray() || child.isObject()) && !child.empty();
    }
    if (!multiline) {
      children_.reserve(size);
      collecting_ = true;
      // Estimated width: 4 for the brackets and their blanks, 2 for each ", ", plus each element's
      // text. Example: [1,2,3] gives 4 + 4 + 3 = 11 and stays on one line. size is at least 1
      // here, because Array returns early on 0.
      std::size_t length = 4 + (size - 1) * 2;
      for (Json::ArrayIndex i = 0; i < size; ++i) {
        // A commented element still has its text collected, so the multiline path can reuse it.
        if (HasComment(value[i]))
          multiline = true;
        Value(value[i]);
        length += children_[i].size();
      }
      collecting_ = false;
      multiline = multiline || length >= kRightMargin;
    }
    return multiline;
  }

  void CommentBefore(const Json::Value& value) {
    if (!value.hasComment(Json::commentBefore))
      return;
    // A leading comment starts on a fresh, indented line and ends its line, so the value after it
    // is indented anew.
    text_ += '\n';
    Indent();
    const std::string comment = value.getComment(Json::commentBefore);
    for (std::size_t i = 0; i < comment.size(); ++i) {
      text_ += comment[i];
      // Each further comment line that begins with '/' is indented to match; other lines are
      // copied as they stand.
      if (comment[i] == '\n' && i + 1 < comment.size() && comment[i + 1] == '/')
        Indent();
    }
    text_ += '\n';
  }

  void CommentAfter(const Json::Value& value) {
    if (value.hasComment(Json::commentAfterOnSameLine)) {
      const std::string comment = value.getComment(Json::commentAfterOnSameLine);
      text_ += " " + comment;
      // Marks where a "//" comment ended, so Indent still breaks the line there even if the
      // comment ends in a blank.
      if (comment.starts_with("//"))
        lineCommentEnd_ = text_.size();
    }
    if (value.hasComment(Json::commentAfter)) {
      text_ += '\n';
      text_ += value.getComment(Json::commentAfter);
      text_ += '\n';
    }
  }

  std::string text_;
  std::string indent_;
  // Position in text_ just after the last same-line "//" comment; npos until one is written.
  std::size_t lineCommentEnd_ = std::string::npos;
  // Element texts of the array Multiline measured last; shared, so only that array's Array call
  // may read them.
  std::vector<std::string> children_;
  bool collecting_ = false;
};

std::string MissingKey(const char* table) {
  return std::string("The key ") + table + " does not exist.";
}

// A root that is not an object has no tables.
bool HasTable(const Json::Value& root, const char* table) {
  return root.isObject() && root.isMember(table);
}

// Element k of a table, when the table is an array holding an object there.
// Nothing is looked up with the writable index operator, so no array grows.
Json::Value* Element(Json::Value& root, const char* table, Json::ArrayIndex k) {
  if (!HasTable(root, table))
    return nullptr;
  Json::Value& array = root[table];
  if (!array.isArray() || k >= array.size() || !array[k].isObject())
    return nullptr;
  return &array[k];
}

// Members of another type than expected are treated as absent: never read,
// never written. Texts accept strings, null (empty) and integers (their
// decimal text); numbers accept integers, whole reals (100.0) and null (0).
std::optional<std::string> ReadText(const Json::Value& element, const char* name) {
  // Reals and booleans are not read as text, so 100.0 or true count as absent and leave the field
  // as it was.
  if (!element.isMember(name))
    return std::nullopt;
  const Json::Value& member = element[name];
  switch (member.type()) {
    case Json::stringValue:
      return member.asString();
    case Json::nullValue:
      return std::string();
    case Json::intValue:
      return std::to_string(member.asLargestInt());
    case Json::uintValue:
      return std::to_string(member.asLargestUInt());
    default:
      return std::nullopt;
  }
}

std::optional<long long> ReadInteger(const Json::Value& element, const char* name) {
  if (!element.isMember(name))
    return std::nullopt;
  const Json::Value& member = element[name];
  if (member.isNull())
    return 0;
  // Example: 100 and 100.0 read as 100. 1.5, the string "100" and an unsigned value beyond the
  // int64 range read as nothing.
  if (member.type() == Json::intValue || (member.isIntegral() && member.isInt64()))
    return member.asInt64();
  return std::nullopt;
}

// The field keeps its previous value when the member is absent or unreadable.
void Take(const Json::Value& element, const char* name, std::string& field) {
  if (auto text = ReadText(element, name))
    field = std::move(*text);
}

// An integer member stays an integer when the new text is that integer's
// decimal form; otherwise the member becomes the text.
void SetText(Json::Value& element, const char* name, const std::string& value) {
  // An absent member is never added. Booleans, reals, arrays and objects are left untouched.
  if (!element.isMember(name))
    return;
  Json::Value& member = element[name];
  switch (member.type()) {
    case Json::stringValue:
    case Json::nullValue:
      member = Json::Value(value);
      return;
    case Json::intValue:
    case Json::uintValue: {
      long long number = 0;
      // The whole text must parse and print back identically. For an integer member, "100" stays
      // the integer 100. "0100", "+5", "" and values beyond long long become strings.
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
      if (error == std::errc() && end == value.data() + value.size() &&
          std::to_string(number) == value)
        member = Json::Value(static_cast<Json::Int64>(number));
      else
        member = Json::Value(value);
      return;
    }
    default:
      return;
  }
}

// A whole number the file writes as a real stays a real: the device gets
// the kind of number its template has.
void SetInteger(Json::Value& element, const char* name, int value) {
  // Only a member ReadInteger can read is set: a null member becomes an integer, and a string
  // member is left alone.
  if (!ReadInteger(element, name))
    return;
  Json::Value& member = element[name];
  member = member.type() == Json::realValue ? Json::Value(static_cast<double>(value))
                                            : Json::Value(value);
}

// The four tables whose absence is an error, in the order they are visited.
std::optional<std::string> FirstMissingTable(const Json::Value& root) {
  // The WAN table is not among them; a file without it simply has no WAN groups.
  for (const char* table : {kLoidTable, kPloamTable, kAccountTable, kWlanTable}) {
    if (!HasTable(root, table))
      return MissingKey(table);
  }
  return std::nullopt;
}

// Elements beyond kMaxWanEntries are ignored; a missing or non-array table counts as 0.
int WanElements(const Json::Value& root) {
  if (!HasTable(root, kWanTable) || !root[kWanTable].isArray())
    return 0;
  return static_cast<int>(std::min<Json::ArrayIndex>(root[kWanTable].size(), kMaxWanEntries));
}

}  // namespace

std::string StyledJsonText(const Json::Value& root) {
  return StyledLayout().Write(root);
}

// The read is bounded by ReadFileBytes's default kMaxConfigurationBytes.
bool JsonDocument::Load(const std::filesystem::path& path) {
  std::string text;
  std::string why;
  if (!ReadFileBytes(path, text, &why)) {
    loaded_ = false;
    error_ = "cannot read " + why;
    return false;
  }
  return LoadText(text);
}

bool JsonDocument::LoadText(const std::string& text) {
  loaded_ = false;
  root_ = Json::Value();
  // An empty text is refused before parsing, with its own message.
  if (text.empty()) {
    error_ = "the file is empty";
    return false;
  }
  Json::CharReaderBuilder builder;
  // Comments are collected so StyledLayout can write them back.
  builder["collectComments"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  bool parsed = false;
  // An exception from the parser becomes the error text rather than leaving this call.
  try {
    parsed = reader->parse(text.data(), text.data() + text.size(), &root_, &errors);
  } catch (const std::exception& failure) {
    errors = failure.what();
  }
  if (!parsed) {
    // A partial parse is discarded, leaving an empty root.
    root_ = Json::Value();
    error_ = errors;
    return false;
  }
  error_.clear();
  loaded_ = true;
  return true;
}

// An unloaded document becomes an empty, loaded object here, so a later Save writes that object.
Json::Value& JsonDocument::root() {
  if (!loaded_) {
    root_ = Json::Value(Json::objectValue);
    loaded_ = true;
  }
  return root_;
}

bool JsonDocument::Save(const std::filesystem::path& path) const {
  // Nothing is written for a document that never loaded. Otherwise WriteFileBytes replaces the
  // file whole with mode 0600.
  return loaded_ && WriteFileBytes(path, StyledJsonText(root_));
}

namespace {

// The four required tables must exist, or error names the first missing one. Each member read is
// optional, so a missing element or member leaves that field at its default.
bool TemplateFrom(JsonDocument& document, DeviceFieldRecord& fields, std::string& error) {
  Json::Value& root = document.root();
  if (auto missing = FirstMissingTable(root)) {
    error = *missing;
    return false;
  }
  // Values collect in read and reach fields only on success.
  DeviceFieldRecord read;
  if (const Json::Value* element = Element(root, kLoidTable, 0)) {
    Take(*element, "aucLoidName", read.loid);
    Take(*element, "aucLoidPasswd", read.loidPassword);
  }
  if (const Json::Value* element = Element(root, kPloamTable, 0))
    Take(*element, "aucPasswd", read.ploamPassword);
  if (const Json::Value* element = Element(root, kAccountTable, 0))
    Take(*element, "aucUserAccountPassword", read.loginPassword);
  bool has24g = false;
  bool has5g = false;
  // dualBand needs readable SSID names in both WLAN elements; a pre-shared key alone does not
  // count.
  if (const Json::Value* element = Element(root, kWlanTable, 0)) {
    if (auto name = ReadText(*element, "aucSSIDName")) {
      read.ssid_24g = std::move(*name);
      has24g = true;
    }
    Take(*element, "aucPreSharedKey", read.wlanPsk_24g);
  }
  if (const Json::Value* element = Element(root, kWlanTable, kWlan5gElement)) {
    if (auto name = ReadText(*element, "aucSSIDName")) {
      read.ssid_5g = std::move(*name);
      has5g = true;
    }
    Take(*element, "aucPreSharedKey", read.wlanPsk_5g);
  }
  read.wanCount = WanElements(root);
  // An entry whose element is not an object is skipped, and its fields stay empty.
  for (int i = 0; i < read.wanCount; ++i) {
    const Json::Value* element = Element(root, kWanTable, static_cast<Json::ArrayIndex>(i));
    if (element == nullptr)
      continue;
    Take(*element, "aucWanName", read.WanName[i]);
    // An empty ReadInteger result never equals 3, so an absent or unreadable type leaves
    // ChannelMode unset.
    if (ReadInteger(*element, "ucAddressingType") == 3)
      read.ChannelMode[i] = "2";
    // A VLAN written as 100.0 gives the text "100"; null gives "0".
    if (auto vlan = ReadInteger(*element, "ulVlanIdMark"))
      read.vid[i] = std::to_string(*vlan);
    Take(*element, "aucUsername", read.pppUser[i]);
    Take(*element, "aucPassword", read.pppPassword[i]);
  }
  read.dualBand = has24g && has5g;
  fields = std::move(read);
  return true;
}

// Only the field groups the row had a sheet column for are written. A sheet without Wi-Fi columns
// therefore leaves the file's SSIDs and keys unchanged.
bool RewriteLoaded(JsonDocument& document, const DeviceFieldRecord& row, std::string& error) {
  Json::Value& root = document.root();
  if (auto missing = FirstMissingTable(root)) {
    error = *missing;
    return false;
  }
  const SheetColumns& has = row.columns;
  // accounts covers all four: LOID name and password, PLOAM password and login password.
  if (has.accounts) {
    if (Json::Value* element = Element(root, kLoidTable, 0)) {
      SetText(*element, "aucLoidName", row.loid);
      SetText(*element, "aucLoidPasswd", row.loidPassword);
    }
    if (Json::Value* element = Element(root, kPloamTable, 0))
      SetText(*element, "aucPasswd", row.ploamPassword);
    if (Json::Value* element = Element(root, kAccountTable, 0))
      SetText(*element, "aucUserAccountPassword", row.loginPassword);
  }
  if (has.wifi24g) {
    if (Json::Value* element = Element(root, kWlanTable, 0)) {
      SetText(*element, "aucSSIDName", row.ssid_24g);
      SetText(*element, "aucPreSharedKey", row.wlanPsk_24g);
    }
  }
  if (has.wifi5g) {
    if (Json::Value* element = Element(root, kWlanTable, kWlan5gElement)) {
      SetText(*element, "aucSSIDName", row.ssid_5g);
      SetText(*element, "aucPreSharedKey", row.wlanPsk_5g);
    }
  }
  // Only WAN entries present both in the file and in the row are touched. A file with 4 WAN
  // elements and a row with 2 groups keeps elements 2 and 3 unchanged.
  const int groups = std::min(WanElements(root), std::clamp(row.wanCount, 0, kMaxWanEntries));
  for (int i = 0; i < groups; ++i) {
    Json::Value* element = Element(root, kWanTable, static_cast<Json::ArrayIndex>(i));
    if (element == nullptr)
      continue;
    // Written without a flag: every WAN group the header parse admits starts with its name column.
    SetText(*element, "aucWanName", row.WanName[i]);
    if (has.vid[i])
      SetInteger(*element, "ulVlanIdMark", AtoiLike(row.vid[i]));
    if (has.ppp[i]) {
      SetText(*element, "aucUsername", row.pppUser[i]);
      SetText(*element, "aucPassword", row.pppPassword[i]);
    }
  }
  return true;
}

}  // namespace

bool ReadJsonTemplate(const std::filesystem::path& path, DeviceFieldRecord& fields,
                      std::string& error) {
  // fields is reset first, so a failure leaves defaults. The load's own error is replaced by
  // kJsonLoadFailed.
  fields = DeviceFieldRecord{};
  JsonDocument document;
  if (!document.Load(path)) {
    error = kJsonLoadFailed;
    return false;
  }
  return TemplateFrom(document, fields, error);
}

bool ReadJsonTemplateText(const std::string& text, DeviceFieldRecord& fields, std::string& error) {
  fields = DeviceFieldRecord{};
  JsonDocument document;
  if (!document.LoadText(text)) {
    error = kJsonLoadFailed;
    return false;
  }
  return TemplateFrom(document, fields, error);
}

bool RewriteJson(const std::filesystem::path& path, const DeviceFieldRecord& row,
                 std::string& error) {
  // Rewrites in place: source and output are the same path, and Save replaces the file whole.
  return RewriteJson(path, path, row, error);
}

bool RewriteJson(const std::filesystem::path& source, const std::filesystem::path& output,
                 const DeviceFieldRecord& row, std::string& error) {
  JsonDocument document;
  if (!document.Load(source)) {
    error = kJsonLoadFailed;
    return false;
  }
  if (!RewriteLoaded(document, row, error))
    return false;
  // The file is written only after the rewrite succeeded.
  if (!document.Save(output)) {
    error = kJsonSaveFailed;
    return false;
  }
  return true;
}

bool RewriteJsonText(const std::string& text, const DeviceFieldRecord& row, std::string& output,
                     std::string& error) {
  JsonDocument document;
  if (!document.LoadText(text)) {
    error = kJsonLoadFailed;
    return false;
  }
  if (!RewriteLoaded(document, row, error))
    return false;
  // output is set only on success.
  output = StyledJsonText(document.root());
  return true;
}

bool WriteDeviceJson(const DeviceFileSource& source, const DeviceFieldRecord& row,
                     const std::string& mac, const std::filesystem::path& folder,
                     std::filesystem::path* written, std::string* note) {
  // *written is set before any check, so the caller has the intended path even when this fails.
  const std::string stem = DeviceFileStem(mac);
  const std::filesystem::path output = folder / (stem + ".json");
  if (written != nullptr)
    *written = output;
  // The stem must name a single file inside folder. An empty stem, one holding '/', or a dot name
  // would put the output elsewhere or on the folder itself.
  if (stem.empty() || stem.find('/') != std::string::npos || stem == "." || stem == "..") {
    if (note != nullptr)
      *note = Translate("Failed to copy the configuration file!");
    return false;
  }
  // A copy that failed would leave an older file to be rewritten and sent.
  if (!CopyConfigurationFile(source.chosen, output, note))
    return false;
  // An untailored source is used exactly as copied.
  if (!source.tailored)
    return true;
  std::string error;
  if (!RewriteJson(output, row, error)) {
    if (note != nullptr)
      *note = Translate(error);
    return false;
  }
  return true;
}

}  // namespace brevant

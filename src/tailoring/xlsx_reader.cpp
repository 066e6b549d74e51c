/*
 * Reads the cell texts of the first sheet of an .xlsx workbook, within bounds on rows, columns and
 * kept bytes. Read opens the zip archive held in memory and follows the package relationships to
 * the workbook part. From the workbook it finds the first sheet and the shared strings part. Small
 * parts are parsed whole with pugixml, while the sheet and the strings are streamed through
 * expat-based XmlStream readers. SheetStream appends cells to the reader's cells_ and texts_, and
 * StringsStream then adds only the shared strings those cells use. Need charges each kept byte
 * against limits_.keptBytes, Fail empties all state, and cell looks up the sorted, deduplicated
 * cells by binary search.
 */
#include "tailoring/xlsx_reader.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <unordered_map>

#include "files/files.h"
#include "text/text.h"

namespace brevant {

namespace {

// Bounds of a sheet, and of what a part read whole (the workbook and its
// relationships, small by nature) may unpack to.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
// 2u << 20 is 2 MiB.
constexpr std::uint64_t kMaxWholePartBytes = 2u << 20;
// What one kept cell costs besides its text: its entry, and room to grow.
constexpr std::size_t kCellCost = 24;
// Elements nest no deeper in any sheet.
constexpr std::size_t kMaxDepth = 256;
// A cell that refers to a shared string until the strings are read.
constexpr std::uint32_t kShared = 0xFFFFFFFFu;

// Opens the archive over the caller's bytes without copying or freeing them (flag 0), so the bytes
// must outlive the archive; when the open fails the source is freed here, since
// zip_open_from_source only takes ownership on success.
class ZipArchive {
 public:
  explicit ZipArchive(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source != nullptr) {
      zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
      if (zip_ == nullptr)
        zip_source_free(source);
    }
    zip_error_fini(&error);
  }
  // zip_discard closes the archive without writing anything back, as befits a read-only view.
  ~ZipArchive() {
    if (zip_ != nullptr)
      zip_discard(zip_);
  }
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  bool IsOpen() const { return zip_ != nullptr; }
  // Names are matched case-insensitively, here and in Stream.
  bool Has(const std::string& name) const {
    return zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE) >= 0;
  }

  enum class Streamed { Whole, Missing, Broken, TooLarge, Stopped };
  // Hands the unpacked bytes of a part to `take` in pieces, never holding it
  // whole; stops when `take` says so or past maxBytes.
  Streamed Stream(const std::string& name, std::uint64_t maxBytes,
                  const std::function<bool(std::string_view)>& take) const {
    const zip_int64_t index = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
    if (index < 0)
      return Streamed::Missing;
    zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr)
      return Streamed::Broken;
    // Unpacks in pieces of up to 64 KiB; the running total counts unpacked bytes, so a piece that
    // crosses maxBytes is refused before it reaches take.
    char buffer[65536];
    std::uint64_t total = 0;
    Streamed outcome = Streamed::Whole;
    for (;;) {
      const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
      if (n < 0) {
        outcome = Streamed::Broken;
        break;
      }
      if (n == 0)
        break;
      total += static_cast<std::uint64_t>(n);
      if (total > maxBytes) {
        outcome = Streamed::TooLarge;
        break;
      }
      if (!take(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        outcome = Streamed::Stopped;
        break;
      }
    }
    zip_fclose(file);
    return outcome;
  }

  // The unpacked bytes of a small part; nothing when it is missing, broken or
  // larger than kMaxWholePartBytes.
  std::optional<std::string> Read(const std::string& name) const {
    // Only a Whole outcome yields data; Missing, Broken and TooLarge all give nothing.
    std::string data;
    const Streamed outcome = Stream(name, kMaxWholePartBytes, [&](std::string_view piece) {
      data.append(piece);
      return true;
    });
    if (outcome != Streamed::Whole)
      return std::nullopt;
    return data;
  }

 private:
  zip_t* zip_ = nullptr;
};

// Drops a namespace prefix, e.g. "x:sheet" gives "sheet", so parts read the same whatever prefix
// they use.
std::string_view LocalName(const char* name) {
  const std::string_view text(name);
  const auto colon = text.rfind(':');
  return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

bool Is(const pugi::xml_node& node, std::string_view localName) {
  return node.type() == pugi::node_element && LocalName(node.name()) == localName;
}

// Gives an empty node when no child matches; calls on an empty pugixml node give empty results, so
// lookups can be chained without checks.
pugi::xml_node Child(const pugi::xml_node& node, std::string_view localName) {
  for (const pugi::xml_node& child : node.children()) {
    if (Is(child, localName))
      return child;
  }
  return {};
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Spreadsheet strings carry characters XML cannot hold as _xHHHH_ (one UTF-16
// code unit each; _x005F_ escapes a literal underscore).
std::string DecodeEscapes(const std::string& text) {
  // Without "_x" there is nothing to decode, so the text is returned as is, skipping the UTF-16
  // round trip.
  if (text.find("_x") == std::string::npos)
    return text;
  const std::u16string wide = Utf8ToUtf16(text);
  std::u16string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    // An escape is seven units, '_' 'x', four hex digits and '_', so wide[i + 6] is the closing
    // underscore; e.g. "_x0041_" gives 'A', and i then skips the six units after the first.
    if (wide[i] == u'_' && i + 6 < wide.size() && wide[i + 1] == u'x' && wide[i + 6] == u'_') {
      bool hex = true;
      char16_t unit = 0;
      for (std::size_t k = 2; k < 6; ++k) {
        const char16_t c = wide[i + k];
        // Units above 0x7F are refused before the narrowing cast, which could otherwise turn a
        // non-ASCII unit into a hex letter.
        if (c > 0x7F || !IsHex(static_cast<char>(c))) {
          hex = false;
          break;
        }
        // c | 0x20 lowercases an ASCII letter, so 'B' and 'b' both give 11.
        const int digit = c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
        unit = static_cast<char16_t>(unit * 16 + digit);
      }
      if (hex) {
        // One escape is one UTF-16 unit, so two escapes in a row can rebuild a surrogate pair,
        // which Utf16ToUtf8 then joins into one character.
        out.push_back(unit);
        i += 6;
        continue;
      }
    }
    out.push_back(wide[i]);
  }
  return Utf16ToUtf8(out);
}

// Returns an empty view when the text is only spaces, tabs and line ends.
std::string_view TrimView(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A number as its shortest decimal text that reads back the same value, never
// in exponent form (100000 reads "100000", not "1e+05").
std::string NumberText(std::string_view raw) {
  // Text that is not one whole finite number after trimming is returned trimmed but otherwise
  // unchanged.
  const std::string_view text = TrimView(raw);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::string(text);
  // Both 0 and -0 read "0".
  if (value == 0)
    return "0";
  char buffer[400];
  // Whole values below 1e18 in size are printed through long long, so they show no fraction or
  // exponent; e.g. "1.0E5" gives "100000".
  if (std::trunc(value) == value && std::fabs(value) < 1e18) {
    const auto [p, e] =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
    return e == std::errc() ? std::string(buffer, p) : std::string(text);
  }
  // Fixed format without a precision gives the shortest digits that read back the same, e.g. 0.1
  // gives "0.1"; 400 chars holds the longest fixed form of any double.
  const auto [p, e] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return e == std::errc() ? std::string(buffer, p) : std::string(text);
}

template <typename Int>
bool ParseUnsigned(std::string_view raw, Int& value) {
  const std::string_view text = TrimView(raw);
  // Succeeds only when the whole trimmed text is consumed and is not empty.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "B12" gives row 11, column 1.
bool ParseCellReference(std::string_view ref, int& row, int& col) {
  std::size_t i = 0;
  long column = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    // Letters count in base 26 with no zero digit: "AB" gives 1 * 26 + 2 = 28, which is column 27
    // once zero-based. The check inside the loop stops a long run of letters before it can
    // overflow.
    column = column * 26 + ((ref[i] | 0x20) - 'a' + 1);
    if (column > kMaxColumns)
      return false;
    ++i;
  }
  if (i == 0)
    return false;
  long number = 0;
  // Row numbers run from 1 to kMaxRows; row and col change only on success, so callers' defaults
  // survive a bad reference.
  if (!ParseUnsigned(ref.substr(i), number) || number < 1 || number > kMaxRows)
    return false;
  row = static_cast<int>(number - 1);
  col = static_cast<int>(column - 1);
  return true;
}

// E.g. "xl/workbook.xml" gives "xl/", and a name without a slash gives "".
std::string PartDirectory(const std::string& part) {
  const auto slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// E.g. "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; the empty part name gives
// "_rels/.rels", the package's own relationships.
std::string RelationshipsPart(const std::string& part) {
  const auto slash = part.rfind('/');
  const std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
  return PartDirectory(part) + "_rels/" + name + ".rels";
}

// A relationship target as a part name inside the archive: absolute targets
// ("/xl/worksheets/sheet1.xml") from the root, relative ones from the source
// part's folder.
std::string ResolveTarget(const std::string& sourceDirectory, std::string target) {
  std::string decoded;
  for (std::size_t i = 0; i < target.size(); ++i) {
    char c = target[i];
    // Percent escapes are decoded and backslashes read as slashes before the path is joined.
    if (c == '%' && i + 2 < target.size() && IsHex(target[i + 1]) && IsHex(target[i + 2])) {
      c = static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (c == '\\') {
      c = '/';
    }
    decoded.push_back(c);
  }
  // A leading slash means a path from the archive root; any other target is joined to the source
  // part's folder.
  const std::string joined =
      !decoded.empty() && decoded[0] == '/' ? decoded.substr(1) : sourceDirectory + decoded;
  std::vector<std::string> segments;
  std::size_t start = 0;
  // ".." drops the previous segment but never climbs above the root, and "." and empty segments
  // are skipped; e.g. "xl/" with "../docProps/app.xml" gives "docProps/app.xml". The <= lets the
  // last segment, after the final slash, be read too.
  while (start <= joined.size()) {
    auto slash = joined.find('/', start);
    if (slash == std::string::npos)
      slash = joined.size();
    const std::string segment = joined.substr(start, slash - start);
    if (segment == "..") {
      if (!segments.empty())
        segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = slash + 1;
  }
  std::string part;
  for (const auto& segment : segments) {
    if (!part.empty())
      part += '/';
    part += segment;
  }
  return part;
}

struct Relationship {
  std::string type;
  std::string target;  // resolved part name
};

// parse_ws_pcdata_single keeps a whitespace-only text when it is an element's only child; the
// encoding is detected from the bytes.
bool ParseXml(const std::string& bytes, pugi::xml_document& document) {
  return document
             .load_buffer(bytes.data(), bytes.size(),
                          pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_auto)
             .status == pugi::status_ok;
}

// The relationships of a part by their id; empty when it has none.
std::map<std::string, Relationship> ReadRelationships(const ZipArchive& archive,
                                                      const std::string& part) {
  std::map<std::string, Relationship> relationships;
  const auto bytes = archive.Read(RelationshipsPart(part));
  pugi::xml_document document;
  if (!bytes || !ParseXml(*bytes, document))
    return relationships;
  const std::string directory = PartDirectory(part);
  // External targets are not parts of the archive and are skipped. When an Id appears twice, the
  // later entry replaces the earlier.
  for (const pugi::xml_node& node : Child(document, "Relationships").children()) {
    if (!Is(node, "Relationship"))
      continue;
    if (std::string_view(node.attribute("TargetMode").value()) == "External")
      continue;
    relationships[node.attribute("Id").value()] = {
        node.attribute("Type").value(), ResolveTarget(directory, node.attribute("Target").value())};
  }
  return relationships;
}

// Relationship types are matched by their tail, whatever URI comes before it.
bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

namespace xlsx {

// An XML part read as it streams by (expat): the elements open on the way
// to the current one, and the character data of the element being captured.
// A document type declaration is refused: a sheet needs none, and entities
// are the way to make a small text large.
class XmlStream {
 public:
  // The static handlers reach the object through the user data pointer `this`, which is why
  // copying is deleted.
  XmlStream() : parser_(XML_ParserCreate(nullptr)) {
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlStream::OnStart, &XmlStream::OnEnd);
    XML_SetCharacterDataHandler(parser_, &XmlStream::OnText);
    XML_SetStartDoctypeDeclHandler(parser_, &XmlStream::OnDoctype);
  }
  virtual ~XmlStream() { XML_ParserFree(parser_); }
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // False once the part is broken or the reader refused it (Stop).
  bool Feed(std::string_view piece, bool last) {
    // Once stopped, no more pieces are parsed. With last set, expat treats the document as ended,
    // so an element left open fails then.
    if (stopped_)
      return false;
    if (XML_Parse(parser_, piece.data(), static_cast<int>(piece.size()), last ? 1 : 0) !=
        XML_STATUS_OK) {
      stopped_ = true;
      return false;
    }
    return true;
  }
  bool Stopped() const { return stopped_; }
  // Why the reader refused the part; empty when the XML itself was broken.
  const std::string& Refusal() const { return refusal_; }

 protected:
  virtual void Start(std::string_view name, const XML_Char** attributes) = 0;
  virtual void End(std::string_view name) = 0;

  // A non-resumable stop makes the current XML_Parse call return an error, which Feed records.
  void Stop(std::string why) {
    refusal_ = std::move(why);
    stopped_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }
  // The local name of the element `up` steps above the current one; empty
  // past the root.
  std::string_view Parent(std::size_t up = 1) const {
    // Start runs after the element is pushed and End before it is popped, so in both Parent() is
    // the enclosing element and Parent(2) the one above that.
    return stack_.size() > up ? std::string_view(stack_[stack_.size() - 1 - up])
                              : std::string_view();
  }
  // Character data directly inside the current element goes to `into` until
  // it closes (nullptr: none is kept).
  void Capture(std::string* into) {
    // Records the current depth, so text inside nested child elements is not kept, and the capture
    // ends when this element closes.
    capture_ = into;
    captureDepth_ = stack_.size();
  }
  // The most one captured text may hold; more stops the read.
  std::size_t captureLimit_ = 0;
  std::function<void()> onCaptureTooLong_;

  // expat gives name and value pairs ending in a null name; an absent attribute reads as "".
  static const char* Attribute(const XML_Char** attributes, const char* name) {
    for (int i = 0; attributes[i] != nullptr; i += 2) {
      if (std::string_view(attributes[i]) == name)
        return attributes[i + 1];
    }
    return "";
  }

 private:
  static void OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    auto& stream = *static_cast<XmlStream*>(self);
    // At most kMaxDepth elements are open at once; a deeper one stops the read before Start sees
    // it.
    if (stream.stack_.size() >= kMaxDepth) {
      stream.Stop("elements nest too deeply");
      return;
    }
    stream.stack_.emplace_back(LocalName(name));
    stream.Start(stream.stack_.back(), attributes);
  }
  static void OnEnd(void* self, const XML_Char* name) {
    auto& stream = *static_cast<XmlStream*>(self);
    // A capture ends at the close of the element that began it, checked before the stack is
    // popped.
    if (stream.capture_ != nullptr && stream.stack_.size() == stream.captureDepth_)
      stream.capture_ = nullptr;
    stream.End(LocalName(name));
    if (!stream.stack_.empty())
      stream.stack_.pop_back();
  }
  static void OnText(void* self, const XML_Char* text, int length) {
    auto& stream = *static_cast<XmlStream*>(self);
    if (stream.capture_ == nullptr || stream.stack_.size() != stream.captureDepth_)
      return;
    // expat may deliver one text in several pieces, so the running size is checked; e.g. with a
    // limit of 100, 90 bytes kept and a 20-byte piece, the capture is dropped and
    // onCaptureTooLong_ runs.
    if (stream.capture_->size() + static_cast<std::size_t>(length) > stream.captureLimit_) {
      stream.capture_ = nullptr;
      if (stream.onCaptureTooLong_)
        stream.onCaptureTooLong_();
      return;
    }
    stream.capture_->append(text, static_cast<std::size_t>(length));
  }
  // Any document type declaration stops the parse as soon as it starts.
  static void OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<XmlStream*>(self)->Stop("a document type declaration");
  }

  XML_Parser parser_;
  std::vector<std::string> stack_;
  std::string* capture_ = nullptr;
  std::size_t captureDepth_ = 0;
  bool stopped_ = false;
  std::string refusal_;
};

}  // namespace xlsx

namespace {

// Turns a cell's t attribute and contents into the text shown: inline strings from their <is>
// text, "str" from its value, booleans as TRUE or FALSE, "e" and "d" values raw, and the rest as
// numbers through NumberText. An empty boolean gives "", so that cell is not kept.
std::string CellText(std::string_view type, bool hasValue, const std::string& value, bool hasInline,
                     const std::string& rich) {
  if (type == "inlineStr")
    return hasInline ? DecodeEscapes(rich) : DecodeEscapes(value);
  if (type == "str")
    return DecodeEscapes(value);
  if (type == "b") {
    const std::string_view flag = TrimView(value);
    if (flag.empty())
      return {};
    return flag == "1" || flag == "true" ? "TRUE" : "FALSE";
  }
  if (type == "e" || type == "d")
    return value;
  // A cell with no <v> gives its inline text, if any.
  if (!hasValue)
    return hasInline ? DecodeEscapes(rich) : std::string();
  return NumberText(value);
}

}  // namespace

// The cells of the first sheet within the reader's limits.
class SheetStream : public xlsx::XmlStream {
 public:
  // Each captured text may hold at most the reader's whole byte limit; a longer one fails the read
  // through TooLarge.
  explicit SheetStream(XlsxReader& reader) : reader_(reader) {
    captureLimit_ = reader.limits_.keptBytes;
    onCaptureTooLong_ = [this] { TooLarge(); };
  }

 private:
  // Asking for keptBytes + 1 always passes the limit, so Need fails the reader with its message,
  // and Stop carries that same message as the refusal.
  void TooLarge() {
    reader_.Need(reader_.limits_.keptBytes + 1);
    Stop(reader_.error_);
  }
  void Start(std::string_view name, const XML_Char** attributes) override {
    // The row comes from a valid r attribute, otherwise it is the row after the previous one; row_
    // starts at -1, so a first row without r is row 0. Each row resets the column so its first
    // unlabelled cell is column 0.
    if (name == "row" && Parent() == "sheetData") {
      long number = 0;
      row_ = ParseUnsigned(Attribute(attributes, "r"), number) && number >= 1 && number <= kMaxRows
                 ? static_cast<int>(number - 1)
                 : row_ + 1;
      col_ = -1;
      inRow_ = true;
    } else if (name == "c" && inRow_ && Parent() == "row") {
      // Without a usable r, a cell takes the next column of the current row; e.g. after C3 an
      // unlabelled cell is D3.
      int cellRow = row_;
      int cellCol = col_ + 1;
      ParseCellReference(Attribute(attributes, "r"), cellRow, cellCol);
      col_ = cellCol;
      // Cells outside the limits are still walked, but nothing of theirs is captured or kept.
      keep_ = cellRow >= 0 && cellCol >= 0 && cellRow < reader_.limits_.rows &&
              cellCol < reader_.limits_.columns;
      // Keys are row-major: with 100 columns, B3 (row 2, column 1) gives 2 * 100 + 1 = 201, so
      // sorting by key orders cells by row, then column.
      key_ = static_cast<std::uint64_t>(cellRow) *
                 static_cast<std::uint64_t>(reader_.limits_.columns) +
             static_cast<std::uint64_t>(cellCol);
      type_ = Attribute(attributes, "t");
      value_.clear();
      rich_.clear();
      hasValue_ = hasInline_ = false;
      inCell_ = true;
    } else if (inCell_ && keep_ && name == "v" && Parent() == "c") {
      hasValue_ = true;
      Capture(&value_);
    } else if (inCell_ && keep_ && name == "is" && Parent() == "c") {
      hasInline_ = true;
    } else if (inCell_ && keep_ && name == "t" &&
               (Parent() == "is" || (Parent() == "r" && Parent(2) == "is"))) {
      Capture(&rich_);
    }
  }
  void End(std::string_view name) override {
    if (name == "row" && Parent() == "sheetData") {
      inRow_ = false;
    } else if (name == "c" && inCell_ && Parent() == "row") {
      inCell_ = false;
      if (keep_)
        Keep();
    }
  }
  void Keep() {
    // A shared-string cell keeps its string index in offset and kShared in length until the
    // strings are read; an index equal to kShared would look like the marker, so such cells are
    // dropped. Only the entry is charged here, and the text is charged when the string is found.
    if (type_ == "s") {
      std::uint32_t index = 0;
      if (!ParseUnsigned(value_, index) || index == kShared)
        return;
      if (!reader_.Need(kCellCost)) {
        Stop(reader_.error_);
        return;
      }
      reader_.cells_.push_back({key_, index, kShared});
      return;
    }
    // Cells with empty text are not kept.
    const std::string text = CellText(type_, hasValue_, value_, hasInline_, rich_);
    if (text.empty())
      return;
    if (!reader_.Need(kCellCost + text.size())) {
      Stop(reader_.error_);
      return;
    }
    // Each kept text is recorded as an offset and length into texts_.
    reader_.cells_.push_back({key_, static_cast<std::uint32_t>(reader_.texts_.size()),
                              static_cast<std::uint32_t>(text.size())});
    reader_.texts_ += text;
  }

  XlsxReader& reader_;
  int row_ = -1;
  int col_ = -1;
  bool inRow_ = false;
  bool inCell_ = false;
  bool keep_ = false;
  std::uint64_t key_ = 0;
  std::string type_;
  std::string value_;
  std::string rich_;
  bool hasValue_ = false;
  bool hasInline_ = false;
};

// The shared strings the kept cells refer to, each kept once.
class StringsStream : public xlsx::XmlStream {
 public:
  // wanted: how many kept cells refer to each index.
  StringsStream(XlsxReader& reader, const std::unordered_map<std::uint32_t, std::size_t>& wanted)
      : reader_(reader), wanted_(wanted) {
    captureLimit_ = reader.limits_.keptBytes;
    onCaptureTooLong_ = [this] {
      reader_.Need(reader_.limits_.keptBytes + 1);
      Stop(reader_.error_);
    };
  }
  // Where each wanted string went in the reader's texts.
  std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> found;

 private:
  // index_ starts at kShared, so the first ++ wraps it to 0. Items that no kept cell wants get
  // refs_ 0, and their text is never captured.
  void Start(std::string_view name, const XML_Char**) override {
    if (name == "si" && Parent() == "sst") {
      ++index_;
      const auto want = wanted_.find(index_);
      refs_ = want == wanted_.end() ? 0 : want->second;
      text_.clear();
      inItem_ = true;
    } else if (inItem_ && refs_ > 0 && name == "t" &&
               (Parent() == "si" || (Parent() == "r" && Parent(2) == "si"))) {
      // Takes the text directly under <si> and the runs of <si><r>; each run appends to text_, so
      // the runs join into one string.
      Capture(&text_);
    }
  }
  void End(std::string_view name) override {
    if (name != "si" || !inItem_ || Parent() != "sst")
      return;
    inItem_ = false;
    if (refs_ == 0)
      return;
    const std::string text = DecodeEscapes(text_);
    // Every cell that refers to it gives its readers the whole text.
    if (!reader_.Need(text.size() * refs_)) {
      Stop(reader_.error_);
      return;
    }
    // Stored once however many cells refer to it; e.g. a 10-byte string wanted by 3 cells was
    // charged 30 above but adds 10 to texts_.
    found[index_] = {static_cast<std::uint32_t>(reader_.texts_.size()),
                     static_cast<std::uint32_t>(text.size())};
    reader_.texts_ += text;
  }

  XlsxReader& reader_;
  const std::unordered_map<std::uint32_t, std::size_t>& wanted_;
  std::uint32_t index_ = kShared;  // the next item is 0
  std::size_t refs_ = 0;
  bool inItem_ = false;
  std::string text_;
};

// Also empties everything at the start of each read; it always returns false, so callers can write
// return Fail(...).
bool XlsxReader::Fail(std::string why) {
  cells_.clear();
  cells_.shrink_to_fit();
  texts_.clear();
  texts_.shrink_to_fit();
  needed_ = 0;
  rowCount_ = 0;
  columnCount_ = 0;
  error_ = std::move(why);
  return false;
}

// needed_ only grows during a read; the first request that takes it past keptBytes fails the whole
// read.
bool XlsxReader::Need(std::size_t bytes) {
  needed_ += bytes;
  if (needed_ <= limits_.keptBytes)
    return true;
  const std::size_t bound = limits_.keptBytes;
  // The limit is shown in MiB from 1 MiB up, otherwise in KiB.
  const std::string size = bound >= (1u << 20) ? std::to_string(bound >> 20) + " MiB"
                                               : std::to_string(bound >> 10) + " KiB";
  Fail(name_ + " needs more than " + size +
       " to read (more cells or longer texts than a sheet of " + std::to_string(limits_.rows - 1) +
       " devices holds); it was not read");
  return false;
}

bool XlsxReader::Open(const std::filesystem::path& file) {
  name_ = file.string();
  // A regular file only: never through a link, never waiting on a FIFO.
  std::string why;
  // The whole file, up to kMaxFileBytes, is read into memory before it is unzipped.
  const auto bytes = ReadRegularFile(file, kMaxFileBytes, &why);
  if (!bytes)
    return Fail("cannot read the sheet: " + why);
  if (Read(*bytes))
    return true;
  // Every reason names the file.
  if (error_.rfind(name_, 0) != 0)
    error_ = name_ + ": " + error_;
  // Before this, a message that does not already begin with the file's name gets the name as a
  // prefix.
  return false;
}

bool XlsxReader::OpenBytes(std::string_view bytes) {
  name_ = "the workbook";
  return Read(bytes);
}

bool XlsxReader::Read(std::string_view bytes) {
  // Clears the state of any earlier read, including the error.
  Fail({});
  const ZipArchive archive(bytes);
  if (!archive.IsOpen())
    return Fail("not an .xlsx workbook (no zip archive)");

  std::string workbookPart;
  // The relationships come from "_rels/.rels" as a map ordered by Id, so the officeDocument with
  // the smallest Id wins.
  for (const auto& [id, relationship] : ReadRelationships(archive, "")) {
    if (EndsWith(relationship.type, "/officeDocument")) {
      workbookPart = relationship.target;
      break;
    }
  }
  // A missing relationship, or one whose target is not in the archive, falls back to the usual
  // workbook location.
  if (workbookPart.empty() || !archive.Has(workbookPart))
    workbookPart = "xl/workbook.xml";
  const auto workbookBytes = archive.Read(workbookPart);
  pugi::xml_document workbook;
  if (!workbookBytes || !ParseXml(*workbookBytes, workbook))
    return Fail("the workbook part is missing or broken");

  pugi::xml_node firstSheet;
  // The first <sheet> listed in <sheets> is used, in document order.
  for (const pugi::xml_node& node : Child(Child(workbook, "workbook"), "sheets").children()) {
    if (Is(node, "sheet")) {
      firstSheet = node;
      break;
    }
  }
  if (!firstSheet)
    return Fail("the workbook has no sheet");
  std::string relationshipId;
  // The relationship id is the attribute named "id" that carries a namespace prefix (such as
  // r:id); unprefixed attributes are ignored, and the last match wins.
  for (const pugi::xml_attribute& attribute : firstSheet.attributes()) {
    const std::string_view name = attribute.name();
    if (name.find(':') != std::string_view::npos && LocalName(attribute.name()) == "id")
      relationshipId = attribute.value();
  }

  const auto relationships = ReadRelationships(archive, workbookPart);
  const auto sheetRelationship = relationships.find(relationshipId);
  if (sheetRelationship == relationships.end())
    return Fail("the first sheet has no part");
  std::string stringsPart;
  // As with the workbook, the sharedStrings relationship with the smallest Id is used.
  for (const auto& [id, relationship] : relationships) {
    if (EndsWith(relationship.type, "/sharedStrings")) {
      stringsPart = relationship.target;
      break;
    }
  }

  // Streams a part through its reader; false, and the reader failed, when it
  // was missing, broken, too large or refused.
  const auto stream = [&](const std::string& part, xlsx::XmlStream& xml, const char* what) {
    // Each piece goes straight to the XML reader; a false from Feed stops the unpacking.
    const auto outcome = archive.Stream(part, kMaxStreamedPartBytes, [&](std::string_view piece) {
      return xml.Feed(piece, false);
    });
    if (outcome == ZipArchive::Streamed::TooLarge) {
      return Fail(name_ + ": " + what + " unpacks to more than " +
                  std::to_string(kMaxStreamedPartBytes >> 20) + " MiB; it was not read");
    }
    // Only a part read whole gets the final empty Feed that lets expat check the document is
    // closed.
    if (outcome == ZipArchive::Streamed::Whole)
      xml.Feed({}, true);
    if (outcome == ZipArchive::Streamed::Whole && !xml.Stopped())
      return true;
    // A message set during the read, such as Need's limit message, stands as the error.
    if (!error_.empty())
      return false;
    if (!xml.Refusal().empty())
      return Fail(std::string(what) + " holds " + xml.Refusal());
    return Fail(std::string(what) + " is missing or broken");
  };

  // The sheet is read first, because the strings part is read only for the indexes that kept cells
  // use.
  SheetStream sheet(*this);
  if (!stream(sheetRelationship->second.target, sheet, "the first sheet"))
    return false;

  // The shared strings the kept cells refer to, each once.
  std::unordered_map<std::uint32_t, std::size_t> wanted;
  // Counts how many kept cells use each shared index; StringsStream charges each string once per
  // cell.
  for (const Cell& cell : cells_) {
    if (cell.length == kShared)
      ++wanted[cell.offset];
  }
  if (!wanted.empty() && !stringsPart.empty()) {
    StringsStream strings(*this, wanted);
    if (!stream(stringsPart, strings, "the shared strings"))
      return false;
    for (Cell& cell : cells_) {
      if (cell.length != kShared)
        continue;
      const auto found = strings.found.find(cell.offset);
      // An index that the strings part never reached resolves to an empty text, and the cell is
      // dropped below.
      cell.offset = 0;
      cell.length = 0;
      if (found != strings.found.end()) {
        cell.offset = found->second.first;
        cell.length = found->second.second;
      }
    }
  } else {
    // With no strings part, or no shared cells, every shared reference becomes empty.
    for (Cell& cell : cells_) {
      if (cell.length == kShared)
        cell.offset = cell.length = 0;
    }
  }

  // A later cell of the same place wins, as in a spreadsheet application.
  std::stable_sort(cells_.begin(), cells_.end(),
                   [](const Cell& a, const Cell& b) { return a.key < b.key; });
  // After the stable sort, equal keys stay in file order, so each later cell replaces the one
  // before; e.g. A1 "x" then A1 "y" keeps "y".
  std::vector<Cell> unique;
  unique.reserve(cells_.size());
  for (const Cell& cell : cells_) {
    if (!unique.empty() && unique.back().key == cell.key)
      unique.back() = cell;
    else
      unique.push_back(cell);
  }
  // Empty entries go only after deduplication, so cells_ stays sorted with unique keys for the
  // binary search in cell.
  std::erase_if(unique, [](const Cell& cell) { return cell.length == 0; });
  cells_ = std::move(unique);
  // The counts span up to the furthest kept cell: key / columns gives its row and key % columns
  // its column.
  const auto columns = static_cast<std::uint64_t>(limits_.columns);
  for (const Cell& cell : cells_) {
    rowCount_ = std::max(rowCount_, static_cast<int>(cell.key / columns) + 1);
    columnCount_ = std::max(columnCount_, static_cast<int>(cell.key % columns) + 1);
  }
  return true;
}

std::string XlsxReader::cell(int row, int col) const {
  if (row < 0 || col < 0 || row >= limits_.rows || col >= limits_.columns)
    return {};
  // Builds the same row-major key as SheetStream, so the search below can find the cell.
  const std::uint64_t key =
      static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(limits_.columns) +
      static_cast<std::uint64_t>(col);
  // Binary search over cells_, which is sorted by key; an absent cell, or one outside the limits,
  // gives "".
  const auto found =
      std::lower_bound(cells_.begin(), cells_.end(), key,
                       [](const Cell& cell, std::uint64_t k) { return cell.key < k; });
  if (found == cells_.end() || found->key != key)
    return {};
  return texts_.substr(found->offset, found->length);
}

}  // namespace brevant

/*
 * Builds and reads the per-device .xlsx sheet with which the operator tailors each target's
 * configuration. A column layout is derived from the template: the MAC, then for each WAN entry
 * its name and optional VLAN and PPP columns, then optional Wi-Fi pairs and four account columns.
 * CreateDeviceSheet fills one row per target from the template and the store and writes it through
 * a temporary file. ReadDeviceSheet recovers the layout from the header texts and reads the rows
 * back into DeviceFieldRecord values. MatchSheetRows then pairs those rows with the targets by
 * normalised MAC.
 */
#include "tailoring/device_sheet.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "files/files.h"
#include "i18n/language.h"
#include "tailoring/xlsx_reader.h"
#include "text/text.h"

namespace brevant {

namespace {

// The record member a column holds; the WAN members are further picked by Column::wan.
enum class Field {
  Mac,
  WanName,
  Vid,
  PppUser,
  PppPassword,
  Ssid5g,
  WlanPsk5g,
  Ssid24g,
  WlanPsk24g,
  Loid,
  LoidPassword,
  PloamPassword,
  LoginPassword,
};

// One sheet column: its field, the 0-based WAN entry for the WAN fields (headers number it from
// 1), and the header text written or found.
struct Column {
  Field field;
  int wan = 0;  // WAN entry index for the WAN fields
  std::string header;
};

// LoginPassword leaves the switch and reaches the final return, so every path returns a reference.
// WAN fields index the per-entry arrays with column.wan, which both layouts here keep below
// kMaxWanEntries.
const std::string& FieldOf(const DeviceFieldRecord& record, const Column& column) {
  switch (column.field) {
    case Field::Mac:
      return record.mac;
    case Field::WanName:
      return record.WanName[column.wan];
    case Field::Vid:
      return record.vid[column.wan];
    case Field::PppUser:
      return record.pppUser[column.wan];
    case Field::PppPassword:
      return record.pppPassword[column.wan];
    case Field::Ssid5g:
      return record.ssid_5g;
    case Field::WlanPsk5g:
      return record.wlanPsk_5g;
    case Field::Ssid24g:
      return record.ssid_24g;
    case Field::WlanPsk24g:
      return record.wlanPsk_24g;
    case Field::Loid:
      return record.loid;
    case Field::LoidPassword:
      return record.loidPassword;
    case Field::PloamPassword:
      return record.ploamPassword;
    case Field::LoginPassword:
      break;
  }
  return record.loginPassword;
}

// The cast removes only the const that this call itself added. One switch thus serves both reading
// (CreateDeviceSheet) and filling (ReadDeviceSheet).
std::string& FieldOf(DeviceFieldRecord& record, const Column& column) {
  return const_cast<std::string&>(FieldOf(static_cast<const DeviceFieldRecord&>(record), column));
}

// Suffix for columns the operator must not edit. ParseHeader matches these columns by prefix only,
// so the suffix may be altered without failing a read.
const char kMacHeader[] = "mac(*This column cannot be modified*)";
const char kCannotBeModified[] = "(*This column cannot be modified*)";

// "vid" and 2 give "vid2".
std::string Numbered(std::string_view name, int number) {
  return std::string(name) + std::to_string(number);
}

// The columns after the WAN groups, in a fixed order: the 5 GHz pair, the 2.4 GHz pair, then the
// four account columns, which are always present. ParseHeader checks the sheet against this same
// list, so writer and reader agree on the order.
std::vector<Column> WifiAndAccountColumns(bool wifi5g, bool wifi24g) {
  std::vector<Column> columns;
  if (wifi5g) {
    columns.push_back({Field::Ssid5g, 0, "ssid_5g"});
    columns.push_back({Field::WlanPsk5g, 0, "wlanPsk_5g"});
  }
  if (wifi24g) {
    columns.push_back({Field::Ssid24g, 0, "ssid_2.4g"});
    columns.push_back({Field::WlanPsk24g, 0, "wlanPsk_2.4g"});
  }
  columns.push_back({Field::Loid, 0, "loid"});
  columns.push_back({Field::LoidPassword, 0, "loidPassword"});
  columns.push_back({Field::PloamPassword, 0, "ploamPassword"});
  columns.push_back({Field::LoginPassword, 0, "loginPassword"});
  return columns;
}

// Example: take a template with wanCount 2, where HasVidColumn holds for entry 0 only and
// HasPppColumns for entry 1 only. With wifiColumns true and no dualBand this gives mac, WanName1…,
// vid1, WanName2…, pppUser2, pppPassword2, ssid_2.4g, wlanPsk_2.4g, loid, loidPassword,
// ploamPassword, loginPassword.
std::vector<Column> SheetLayout(const DeviceFieldRecord& templateFields, bool wifiColumns) {
  std::vector<Column> columns{{Field::Mac, 0, kMacHeader}};
  // A negative wanCount yields no WAN groups, and a large one yields no more than kMaxWanEntries.
  const int wanCount = std::clamp(templateFields.wanCount, 0, kMaxWanEntries);
  for (int w = 0; w < wanCount; ++w) {
    columns.push_back({Field::WanName, w, Numbered("WanName", w + 1) + kCannotBeModified});
    if (HasVidColumn(templateFields, w))
      columns.push_back({Field::Vid, w, Numbered("vid", w + 1)});
    if (HasPppColumns(templateFields, w)) {
      columns.push_back({Field::PppUser, w, Numbered("pppUser", w + 1)});
      columns.push_back({Field::PppPassword, w, Numbered("pppPassword", w + 1)});
    }
  }
  // The 5 GHz pair needs stored Wi-Fi names and a dual-band template; the 2.4 GHz pair needs the
  // stored names only.
  for (auto& column : WifiAndAccountColumns(wifiColumns && templateFields.dualBand, wifiColumns))
    columns.push_back(std::move(column));
  return columns;
}

// The columns a sheet's header announces. The WAN groups are counted as far
// as the template's entries match; the Wi-Fi pairs are optional and known by
// their header texts; the four account columns must follow. Nothing is taken
// by position alone, so a damaged header fails instead of shifting values
// into the wrong fields.
std::optional<std::vector<Column>> ParseHeader(const XlsxReader& sheet,
                                               const DeviceFieldRecord& templateFields,
                                               int& groups) {
  // The first header must begin with "mac"; the rest of its text is not checked.
  if (!sheet.cell(0, 0).starts_with("mac"))
    return std::nullopt;
  // Through the WAN loop, columns.size() stays equal to c, the next header position; the account
  // check below relies on this.
  std::vector<Column> columns{{Field::Mac, 0, sheet.cell(0, 0)}};
  int c = 1;
  groups = 0;
  // A group counts only when every column the template gives that entry is present. The first
  // mismatch ends the WAN groups, and the headers left over must then be the Wi-Fi and account
  // ones, or the parse fails.
  for (int w = 0; w < kMaxWanEntries; ++w) {
    const std::string wanName = Numbered("WanName", w + 1);
    if (!sheet.cell(0, c).starts_with(wanName))
      break;
    std::vector<Column> group{{Field::WanName, w, sheet.cell(0, c)}};
    int next = c + 1;
    if (HasVidColumn(templateFields, w)) {
      if (sheet.cell(0, next) != Numbered("vid", w + 1))
        break;
      group.push_back({Field::Vid, w, sheet.cell(0, next)});
      ++next;
    }
    if (HasPppColumns(templateFields, w)) {
      if (sheet.cell(0, next) != Numbered("pppUser", w + 1) ||
          sheet.cell(0, next + 1) != Numbered("pppPassword", w + 1))
        break;
      group.push_back({Field::PppUser, w, sheet.cell(0, next)});
      group.push_back({Field::PppPassword, w, sheet.cell(0, next + 1)});
      next += 2;
    }
    columns.insert(columns.end(), group.begin(), group.end());
    c = next;
    ++groups;
  }
  // Wi-Fi pairs are recognised only whole. An ssid_5g without its wlanPsk_5g counts as no 5 GHz
  // pair, and the account check then fails on that header.
  const bool wifi5g = sheet.cell(0, c) == "ssid_5g" && sheet.cell(0, c + 1) == "wlanPsk_5g";
  const int c24 = c + (wifi5g ? 2 : 0);
  const bool wifi24g =
      sheet.cell(0, c24) == "ssid_2.4g" && sheet.cell(0, c24 + 1) == "wlanPsk_2.4g";
  for (auto& column : WifiAndAccountColumns(wifi5g, wifi24g)) {
    // Each expected column is compared at the current end of the layout, which is also its
    // position in the sheet.
    if (sheet.cell(0, static_cast<int>(columns.size())) != column.header)
      return std::nullopt;
    columns.push_back(std::move(column));
  }
  return columns;
}

// A cell text as the sheet must hold it: valid UTF-8 (libxlsxwriter writes
// bytes as they are), and a literal "_xHHHH_" protected as "_x005F_xHHHH_",
// which spreadsheet readers would otherwise take for an escaped character
// (libxlsxwriter escapes control characters that way but not the underscore).
std::string SheetText(std::string_view raw) {
  const std::string text = Utf16ToUtf8(Utf8ToUtf16(raw));
  std::string out;
  out.reserve(text.size());
  // Example: "a_x0041_b" becomes "a_x005F_x0041_b". "_x00G1_" stays as it is, because G is no hex
  // digit. A "_x" too near the end to hold seven characters is never escaped.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_' &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                    text.begin() + static_cast<std::ptrdiff_t>(i) + 6,
                    [](char c) { return HexDigitValue(c) >= 0; }))
      out += "_x005F";
    out += text[i];
  }
  return out;
}

std::size_t DisplayLength(std::string_view text) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). So "é", two bytes, counts
  // as one, and the width is in characters.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Every row must hold one cell per layout column: row[c] is indexed unchecked.
bool WriteWorkbook(const std::filesystem::path& path, const std::vector<Column>& layout,
                   const std::vector<std::vector<std::string>>& rows) {
  lxw_workbook* workbook = workbook_new(path.c_str());
  if (workbook == nullptr)
    return false;
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
  lxw_format* text = workbook_add_format(workbook);
  lxw_format* header = workbook_add_format(workbook);
  bool written = sheet != nullptr && text != nullptr && header != nullptr;
  if (written) {
    // Text format on whole columns, so what the operator types (a VLAN ID, a
    // numeric password) stays text.
    // 49 is the built-in text format "@".
    format_set_num_format_index(text, 49);
    format_set_num_format_index(header, 49);
    format_set_bold(header);
    // Width is the longest header or cell plus 2, clamped to 10..60. A "loid" column gets 10; the
    // 37-character mac header gives 39.
    for (std::size_t c = 0; c < layout.size() && written; ++c) {
      std::size_t width = DisplayLength(layout[c].header);
      for (const auto& row : rows)
        width = std::max(width, DisplayLength(row[c]));
      const auto col = static_cast<lxw_col_t>(c);
      // A failing call stops both loops. The workbook is still closed below so that it is
      // released, and the result reports the failure.
      written =
          worksheet_set_column(sheet, col, col,
                               static_cast<double>(std::clamp<std::size_t>(width + 2, 10, 60)),
                               text) == LXW_NO_ERROR &&
          worksheet_write_string(sheet, 0, col, layout[c].header.c_str(), header) == LXW_NO_ERROR;
    }
    // Freezing the first row keeps the headers in view while the operator scrolls.
    worksheet_freeze_panes(sheet, 1, 0);
    for (std::size_t r = 0; r < rows.size() && written; ++r) {
      for (std::size_t c = 0; c < layout.size() && written; ++c) {
        // Data rows start at sheet row 1, below the header.
        written =
            worksheet_write_string(sheet, static_cast<lxw_row_t>(r + 1), static_cast<lxw_col_t>(c),
                                   rows[r][c].c_str(), text) == LXW_NO_ERROR;
      }
    }
  }
  // libxlsxwriter writes the file on close, so an error here counts even when every cell was
  // accepted.
  const lxw_error closed = workbook_close(workbook);
  return written && closed == LXW_NO_ERROR;
}

// libxlsxwriter opens the path it is given itself (fopen "wb", which would
// follow a link and empty what it points at), so it writes to a temporary
// file made beside the sheet; the whole sheet then takes the sheet's name.
bool WriteSheet(const std::filesystem::path& path, const std::vector<Column>& layout,
                const std::vector<std::vector<std::string>>& rows, std::string* error) {
  // Mode 0600, because the rows carry passwords and keys.
  auto temporary = TemporaryFile::Create(path, 0600, error);
  if (!temporary)
    return false;
  if (!WriteWorkbook(temporary->Path(), layout, rows)) {
    if (error != nullptr)
      *error = path.string() + ": the workbook could not be written";
    return false;
  }
  // Only a complete workbook is committed under the sheet's name.
  return temporary->Commit(error);
}

// Only the first "%s" is replaced; a translation without one comes back unchanged.
std::string FormatMac(std::string pattern, std::string_view mac) {
  const auto at = pattern.find("%s");
  if (at != std::string::npos)
    pattern.replace(at, 2, mac);
  return pattern;
}

// Example: " AA:bb:CC " becomes "aa:bb:cc". Only ASCII letters are folded and separators are not
// normalised, so "aa-bb" and "aa:bb" remain different keys.
std::string MacKey(std::string_view mac) {
  std::string key = TrimWhite(mac);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

}  // namespace

// Every field is zero-padded. With a four-digit year the name has 34 characters, within the
// 64-byte buffer; snprintf would truncate anything longer.
std::string SheetFileName(const std::tm& localTime) {
  char name[64];
  std::snprintf(name, sizeof name, "ExcelFiels%04d-%02d-%02d-%02d-%02d-%02d.xlsx",
                localTime.tm_year + 1900, localTime.tm_mon + 1, localTime.tm_mday,
                localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
  return name;
}

// Uses the same layout CreateDeviceSheet writes, so for the same wifiColumns these texts equal its
// header row.
std::vector<std::string> SheetHeaderTexts(const DeviceFieldRecord& templateFields,
                                          bool wifiColumns) {
  std::vector<std::string> headers;
  for (const auto& column : SheetLayout(templateFields, wifiColumns))
    headers.push_back(column.header);
  return headers;
}

std::filesystem::path DeviceSheetPath(const std::filesystem::path& folder,
                                      std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm localTime{};
  // localtime_r fills the caller's tm rather than a shared static buffer.
  localtime_r(&seconds, &localTime);
  return folder / SheetFileName(localTime);
}

bool CreateDeviceSheet(const std::filesystem::path& sheet, const std::vector<std::string>& targets,
                       const DeviceFieldRecord& templateFields, const DeviceLookup& lookup,
                       std::string* note) {
  // A missing lookup or an unknown MAC yields a value-initialised row.
  const auto stored = [&](const std::string& mac) {
    ap_info_stu row;
    if (!lookup || !lookup(mac, row))
      row = ap_info_stu{};
    return row;
  };
  // The store keeps names unpadded: a device has stored names when either of
  // them holds more than white space.
  bool wifiColumns = false;
  // Only the first target decides whether the whole sheet has Wi-Fi columns. With no targets there
  // are none, and the sheet holds only a header.
  if (!targets.empty()) {
    const ap_info_stu first = stored(targets.front());
    wifiColumns = !TrimWhite(first.ssid2).empty() || !TrimWhite(first.ssid5).empty();
  }
  // Called before the layout is built, whether or not the sheet is written afterwards.
  SetWifiColumnsFlag(wifiColumns);

  const std::vector<Column> layout = SheetLayout(templateFields, wifiColumns);
  std::vector<std::vector<std::string>> rows;
  rows.reserve(targets.size());
  for (const std::string& mac : targets) {
    ap_info_stu device;
    // The store is asked per row only when Wi-Fi columns exist; otherwise device stays default and
    // goes unread.
    if (wifiColumns)
      device = stored(mac);
    std::vector<std::string> cells;
    cells.reserve(layout.size());
    for (const Column& column : layout) {
      switch (column.field) {
        case Field::Mac:
          cells.push_back(mac);
          break;
        case Field::Ssid5g:
          cells.push_back(TrimWhite(device.ssid5));
          break;
        case Field::WlanPsk5g:
          cells.push_back(TrimWhite(device.key5));
          break;
        case Field::Ssid24g:
          cells.push_back(TrimWhite(device.ssid2));
          break;
        case Field::WlanPsk24g:
          cells.push_back(TrimWhite(device.key2));
          break;
        default:
          // Every other column, the WAN ones included, takes the template's value, so rows differ
          // only in MAC and Wi-Fi cells.
          cells.push_back(FieldOf(templateFields, column));
          break;
      }
      // Every cell, the MAC included, passes through SheetText before it is written.
      cells.back() = SheetText(cells.back());
    }
    rows.push_back(std::move(cells));
  }

  std::string why;
  if (!WriteSheet(sheet, layout, rows, &why)) {
    if (note != nullptr)
      *note = Translate("Failed to save the excel file!") + "\n" + why;
    return false;
  }
  return true;
}

bool ReadDeviceSheet(const std::filesystem::path& file, const DeviceFieldRecord& templateFields,
                     std::vector<DeviceFieldRecord>& rows, std::string* error) {
  // A header and a row for every device the store can hold, of the columns
  // the layout can have: nothing else of the sheet is kept.
  XlsxReader sheet(XlsxLimits{static_cast<int>(kMaxDevices) + 1, 64, 8u << 20});
  // rows and *error are cleared first, so a header that does not parse gives false with both
  // empty.
  rows.clear();
  if (error != nullptr)
    error->clear();
  if (!sheet.Open(file)) {
    if (error != nullptr)
      *error = sheet.error();
    return false;
  }
  int groups = 0;
  const auto layout = ParseHeader(sheet, templateFields, groups);
  if (!layout)
    return false;

  // work holds what every row shares, and each row starts as a copy of it. That is the number of
  // WAN groups found and which fields came from a column.
  DeviceFieldRecord work;
  work.wanCount = groups;
  for (const Column& column : *layout) {
    switch (column.field) {
      case Field::Vid:
        // One column of each pair sets the flag; the header parse admits pairs only whole. Loid
        // stands for all four account columns, which ParseHeader requires together.
        work.columns.vid[column.wan] = true;
        break;
      case Field::PppUser:
        work.columns.ppp[column.wan] = true;
        break;
      case Field::Ssid5g:
        work.columns.wifi5g = true;
        break;
      case Field::Ssid24g:
        work.columns.wifi24g = true;
        break;
      case Field::Loid:
        work.columns.accounts = true;
        break;
      default:
        break;
    }
  }

  // Row 0 is the header. The first row whose cells are all blank after trimming ends the read, and
  // rows below it are ignored. Cells are stored untrimmed.
  for (int r = 1; r < sheet.rowCount(); ++r) {
    DeviceFieldRecord row = work;
    bool empty = true;
    for (std::size_t c = 0; c < layout->size(); ++c) {
      std::string text = sheet.cell(r, static_cast<int>(c));
      if (!TrimWhite(text).empty())
        empty = false;
      // Only the columns of the layout are read; any cells to their right are ignored.
      FieldOf(row, (*layout)[c]) = std::move(text);
    }
    if (empty)
      break;
    rows.push_back(std::move(row));
  }
  return true;
}

SheetRowMatch MatchSheetRows(const std::vector<std::string>& targets,
                             const std::vector<DeviceFieldRecord>& rows) {
  // Rows are grouped by normalised MAC, so one lookup tells whether a target has zero, one or
  // several rows.
  std::unordered_map<std::string, std::vector<std::size_t>> byMac;
  for (std::size_t i = 0; i < rows.size(); ++i)
    byMac[MacKey(rows[i].mac)].push_back(i);
  SheetRowMatch match;
  match.rows.reserve(targets.size());
  for (const std::string& target : targets) {
    const auto found = byMac.find(MacKey(target));
    // The first target with no row or with several ends the match, and rows is then empty.
    // Duplicates among MACs that are not targets go unreported. A target listed twice receives the
    // same row twice.
    if (found == byMac.end() || found->second.size() != 1) {
      match.outcome = found == byMac.end() ? SheetRowMatch::Missing : SheetRowMatch::Duplicate;
      match.mac = target;
      match.rows.clear();
      return match;
    }
    match.rows.push_back(rows[found->second.front()]);
  }
  return match;
}

std::string SheetRowMatchNote(const SheetRowMatch& match) {
  switch (match.outcome) {
    case SheetRowMatch::Missing:
      return FormatMac(Translate("The MAC:%s has no row in the excel file."), match.mac);
    case SheetRowMatch::Duplicate:
      return FormatMac(Translate("The MAC:%s has more than one row in the excel file."), match.mac);
    case SheetRowMatch::Matched:
      break;
  }
  // A Matched outcome gives an empty note.
  return {};
}

}  // namespace brevant

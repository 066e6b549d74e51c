/*
 * Builds and inspects xlsx packages for the tailoring tests through libzip. Sheet tests write a
 * workbook of inline-string rows and read single parts back, and fixture names resolve under the
 * tailoring fixtures folder. Writing throws std::runtime_error on any libzip failure, while
 * reading turns every failure into an empty string.
 */
#pragma once

#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include "support/test_paths.h"

namespace brevant::testing {

inline std::filesystem::path Fixture(const std::string& name) {
  return TailoringFixtures() / name;
}

// Writes a zip archive of the given parts (name, bytes).
inline void WriteZip(const std::filesystem::path& file,
                     const std::vector<std::pair<std::string, std::string>>& parts) {
  int error = 0;
  // ZIP_TRUNCATE replaces any archive already at the path, so a test may rewrite the same name.
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr)
    throw std::runtime_error("zip_open failed");
  for (const auto& [name, bytes] : parts) {
    // With freep 0 the source points into the part's string without copying, and libzip reads it
    // only at zip_close, so the strings must stay alive until this function returns.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    // ZIP_FL_OVERWRITE lets a repeated name replace the earlier part. On failure the archive does
    // not own the source, so it is freed here, and zip_discard drops the archive without writing
    // it.
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("zip_file_add failed");
    }
  }
  // The archive reaches the disk only here, so a write error shows up at this call.
  if (zip_close(archive) != 0)
    throw std::runtime_error("zip_close failed");
}

// One part of a zip archive; empty when it is missing.
inline std::string ReadZipPart(const std::filesystem::path& file, const std::string& name) {
  int error = 0;
  // An empty result stands for no archive, no such part or an empty part alike.
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr)
    return {};
  std::string bytes;
  if (zip_file_t* part = zip_fopen(archive, name.c_str(), 0)) {
    char buffer[4096];
    zip_int64_t n = 0;
    // A read error (negative n) ends the loop like end of file, keeping what was read so far.
    while ((n = zip_fread(part, buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<std::size_t>(n));
    zip_fclose(part);
  }
  zip_discard(archive);
  return bytes;
}

// Only the three characters that matter in element text are escaped; quotes stay as they are, so
// the result belongs in element content, not in attribute values.
inline std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// A minimal workbook whose first sheet holds these rows as inline strings;
// an empty text leaves its cell out.
inline void WriteInlineSheet(const std::filesystem::path& file,
                             const std::vector<std::vector<std::string>>& rows) {
  std::string cells;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    cells += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (rows[r][c].empty())
        continue;
      // The zero-based column becomes letters in bijective base 26: c = 0 gives n = 1, "A"; c = 26
      // gives n = 27, "A" with n = 1, then "A" again, "AA"; c = 701 gives "ZZ".
      std::string column;
      for (std::size_t n = c + 1; n > 0; n = (n - 1) / 26)
        column.insert(column.begin(), static_cast<char>('A' + (n - 1) % 26));
      cells += "<c r=\"" + column + std::to_string(r + 1) +
               "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + XmlEscaped(rows[r][c]) +
               "</t></is></c>";
    }
    cells += "</row>";
  }
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // The package relationship leads to xl/workbook.xml, whose relationship rId1 leads to
  // worksheets/sheet1.xml, resolved against xl/.
  WriteZip(file, {
                     {"_rels/.rels",
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                      "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                          rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
                     {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                             "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" "
                                             "r:id=\"rId1\"/></sheets></workbook>"},
                     {"xl/_rels/workbook.xml.rels",
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                      "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                          rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
                     {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + main + "\"><sheetData>" +
                                                      cells + "</sheetData></worksheet>"},
                 });
}

}  // namespace brevant::testing

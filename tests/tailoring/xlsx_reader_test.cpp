/*
 * Exercises XlsxReader, which opens an xlsx file and serves its first sheet as text by zero-based
 * row and column. Each test builds or picks a file and calls Open, then checks cell texts,
 * rowCount and columnCount, or, when Open fails, a non-empty error() and no rows. XlsxLimits
 * gives, in order, the rows and columns kept and a byte bound on what reading may keep; cells
 * outside the kept range read empty. The tests cover files written by openpyxl and LibreOffice,
 * hand-built packages of unusual shape, broken inputs, and sheets built to exceed the bound.
 */
#include "tailoring/xlsx_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "sheet_files.h"
#include "support/sanitizers.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace brevant {
namespace {

using testing::Fixture;
using testing::ReadBytes;
using testing::SourcePath;
using testing::TempDir;
using testing::WriteZip;

using Cells = std::map<std::pair<int, int>, std::string>;

// The cells make_fixtures.py gives both writers.
Cells SharedFixtureCells() {
  // Keys are zero-based (row, column); an empty text expects the cell to read empty, as for B2 and
  // the whole third row.
  return {
      {{0, 0}, "text"}, {{0, 1}, "100"},       {{0, 2}, "1.5"},   {{0, 3}, "100000"},
      {{0, 4}, "-3"},   {{0, 5}, "TRUE"},      {{0, 6}, "FALSE"}, {{0, 7}, "  padded  "},
      {{0, 8}, "中文"}, {{1, 0}, "after gap"}, {{1, 1}, ""},      {{1, 2}, "skip B2"},
      {{1, 4}, "0.1"},  {{2, 0}, ""},          {{3, 0}, "last"},
  };
}

// Only the listed cells are checked, each mismatch naming its position; cells absent from the map
// are not looked at.
void ExpectCells(const XlsxReader& sheet, const Cells& cells) {
  for (const auto& [at, text] : cells)
    EXPECT_EQ(sheet.cell(at.first, at.second), text) << "row " << at.first << " col " << at.second;
}

TEST(XlsxReader, ReadsInlineStringsNumbersAndBooleansFromOpenpyxl) {
  // openpyxl writes inline strings and reaches the sheet by an absolute target.
  XlsxReader sheet;
  ASSERT_TRUE(sheet.Open(Fixture("openpyxl_cells.xlsx"))) << sheet.error();
  ExpectCells(sheet, SharedFixtureCells());
  // Four rows because the last text sits at row index 3; nine columns span indexes 0 to 8.
  EXPECT_EQ(sheet.rowCount(), 4);
  EXPECT_EQ(sheet.columnCount(), 9);
}

TEST(XlsxReader, ReadsSharedRichAndFormulaStringsFromLibreOffice) {
  XlsxReader sheet;
  ASSERT_TRUE(sheet.Open(Fixture("libreoffice_cells.xlsx"))) << sheet.error();
  Cells cells = SharedFixtureCells();
  // Calc stores a boolean without a boolean format as the number.
  cells[{0, 5}] = "1";
  cells[{0, 6}] = "0";
  cells[{0, 9}] = "boldplain";  // two rich-text runs
  cells[{0, 10}] = "abcd";      // the cached result of a formula
  ExpectCells(sheet, cells);
  EXPECT_EQ(sheet.rowCount(), 4);
  // The two extra cells at indexes 9 and 10 make eleven columns.
  EXPECT_EQ(sheet.columnCount(), 11);
}

TEST(XlsxReader, FindsTheFirstSheetThroughRelationshipsAndReadsOddCells) {
  TempDir dir;
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  // The package relationship uses an absolute target, /book/main.xml, while the workbook's
  // relationships are relative to book/, so ../parts/first.xml names parts/first.xml and
  // sheets/second.xml names book/sheets/second.xml. The text of second.xml appears in no expected
  // cell, so reading that sheet instead fails the checks.
  WriteZip(
      dir / "odd.xlsx",
      {
          {"_rels/.rels", "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"r1\" Type=\"" +
                              rel +
                              "/officeDocument\" Target=\"/book/main.xml\"/></Relationships>"},
          // Prefixed elements; the first sheet in tab order is not the one with sheetId 1.
          {"book/main.xml", "<x:workbook xmlns:x=\"" + main + "\" xmlns:rel=\"" + rel +
                                "\"><x:sheets><x:sheet name=\"First\" sheetId=\"7\" "
                                "rel:id=\"rIdB\"/><x:sheet name=\"Second\" sheetId=\"1\" "
                                "rel:id=\"rIdA\"/></x:sheets></x:workbook>"},
          {"book/_rels/main.xml.rels",
           "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rIdA\" Type=\"" + rel +
               "/worksheet\" Target=\"sheets/second.xml\"/><Relationship Id=\"rIdB\" Type=\"" +
               rel +
               "/worksheet\" Target=\"../parts/first.xml\"/><Relationship Id=\"rIdS\" Type=\"" +
               rel + "/sharedStrings\" Target=\"strings.xml\"/></Relationships>"},
          {"book/strings.xml",
           "<sst xmlns=\"" + main +
               "\"><si><t>plain</t></si><si><r><t>a</t></r><r><rPr><b/></rPr><t>b</t></r>"
               "<rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh></si></sst>"},
          {"parts/first.xml",
           "<x:worksheet xmlns:x=\"" + main +
               "\"><x:sheetData>"
               // A row and cells without r attributes follow on from the last.
               "<x:row>"
               "<x:c t=\"s\"><x:v>0</x:v></x:c>"
               "<x:c t=\"s\"><x:v>1</x:v></x:c>"
               "<x:c t=\"inlineStr\"><x:is><x:t>_x0041__x005F_x0042_</x:t></x:is></x:c>"
               "<x:c t=\"e\"><x:v>#N/A</x:v></x:c>"
               "<x:c t=\"b\"><x:v>1</x:v></x:c>"
               "<x:c t=\"s\"><x:v>99</x:v></x:c>"
               "<x:c><x:v>007</x:v></x:c>"
               "<x:c t=\"n\"><x:v>1e3</x:v></x:c>"
               "<x:c><x:v>1.0E-2</x:v></x:c>"
               "</x:row>"
               "<x:row r=\"3\"><x:c r=\"C3\" t=\"str\"><x:v>_xD83D__xDE00_</x:v></x:c>"
               "<x:c t=\"inlineStr\"><x:is><x:t xml:space=\"preserve\"> spaced </x:t></x:is></x:c>"
               "</x:row>"
               "<x:row><x:c r=\"B4\"><x:v>12</x:v></x:c><x:c r=\"ZZ4\" t=\"s\"><x:v>0</x:v></x:c>"
               "</x:row>"
               "</x:sheetData></x:worksheet>"},
          {"book/sheets/second.xml",
           "<worksheet xmlns=\"" + main +
               "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>wrong "
               "sheet</t></is></c></row></sheetData></worksheet>"},
      });
  // Wide enough for column ZZ.
  XlsxReader sheet(XlsxLimits{16, 1024, 1u << 20});
  // The first sheet element points to rIdB, so first.xml is the sheet read, although second.xml
  // has sheetId 1.
  ASSERT_TRUE(sheet.Open(dir / "odd.xlsx")) << sheet.error();
  // Expected: shared string 0, and string 1's runs without its phonetic text; the inline escapes
  // decoded in one pass, so the underscore made by _x005F_ starts no new escape; an error value
  // and a boolean as text; shared index 99, beyond the two strings, as empty; numbers in plain
  // form, 007 as 7, 1e3 as 1000, 1.0E-2 as 0.01; the escaped surrogate pair as one four-byte UTF-8
  // character; the cell after C3 at D3; ZZ4 at column 701.
  ExpectCells(sheet, {
                         {{0, 0}, "plain"},
                         {{0, 1}, "ab"},
                         {{0, 2}, "A_x0042_"},
                         {{0, 3}, "#N/A"},
                         {{0, 4}, "TRUE"},
                         {{0, 5}, ""},
                         {{0, 6}, "7"},
                         {{0, 7}, "1000"},
                         {{0, 8}, "0.01"},
                         {{2, 2}, "\xF0\x9F\x98\x80"},
                         {{2, 3}, " spaced "},
                         {{3, 1}, "12"},
                         {{3, 701}, "plain"},
                     });
  // Row index 3 is the row after r="3"; 702 columns is ZZ's index 701 plus one.
  EXPECT_EQ(sheet.rowCount(), 4);
  EXPECT_EQ(sheet.columnCount(), 702);
  // Positions out of range, negative or far past the kept columns, read empty rather than failing.
  EXPECT_EQ(sheet.cell(-1, 0), "");
  EXPECT_EQ(sheet.cell(0, 5000000), "");
}

TEST(XlsxReader, BrokenFilesFailWithAReason) {
  TempDir dir;
  const std::string good = ReadBytes(Fixture("libreoffice_cells.xlsx"));
  const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
  const auto write = [&](const std::string& name, const std::string& bytes) {
    return dir.Write(name, bytes);
  };
  // No file, bytes that are no zip, a zip cut in half, zero bytes, and a directory.
  std::vector<std::pair<std::string, std::filesystem::path>> files = {
      {"missing file", dir / "absent.xlsx"},
      {"not a zip", write("text.xlsx", "mac,WanName1\n")},
      {"truncated", write("half.xlsx", good.substr(0, good.size() / 2))},
      {"empty", write("empty.xlsx", "")},
      {"folder", dir.path()},
  };
  // A valid zip whose package relationships list nothing, so no workbook is named.
  WriteZip(dir / "nobook.xlsx", {{"_rels/.rels", "<Relationships xmlns=\"" + pkg + "\"/>"}});
  files.push_back({"no workbook", dir / "nobook.xlsx"});
  // Only the sheet XML is broken, stopping inside an unclosed cell tag.
  WriteZip(dir / "badsheet.xlsx",
           {{"xl/workbook.xml",
             "<workbook xmlns:r=\"r\"><sheets><sheet r:id=\"rId1\"/></sheets></workbook>"},
            {"xl/_rels/workbook.xml.rels",
             "<Relationships><Relationship Id=\"rId1\" Type=\"t/worksheet\" "
             "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
            {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row><c"}});
  files.push_back({"broken sheet xml", dir / "badsheet.xlsx"});
  // A FIFO in the sheet's place is never waited on.
  ASSERT_EQ(::mkfifo((dir / "fifo.xlsx").c_str(), 0666), 0);
  files.push_back({"a FIFO", dir / "fifo.xlsx"});
  for (const auto& [what, file] : files) {
    XlsxReader sheet;
    EXPECT_FALSE(sheet.Open(file)) << what;
    EXPECT_FALSE(sheet.error().empty()) << what;
    EXPECT_EQ(sheet.rowCount(), 0) << what;
  }
}

// Only the rows and columns asked for are kept; the rest reads empty and
// counts for nothing.
TEST(XlsxReader, KeepsOnlyTheRowsAndColumnsOfItsLimits) {
  // Two rows and three columns kept: C1 and C2 read as written, while D1, A4 and I1 read empty,
  // and both counts stop at the limits instead of following the file.
  XlsxReader sheet(XlsxLimits{2, 3, 1u << 20});
  ASSERT_TRUE(sheet.Open(Fixture("openpyxl_cells.xlsx"))) << sheet.error();
  ExpectCells(sheet, {{{0, 0}, "text"},
                      {{0, 2}, "1.5"},
                      {{1, 2}, "skip B2"},
                      {{0, 3}, ""},
                      {{3, 0}, ""},
                      {{0, 8}, ""}});
  EXPECT_EQ(sheet.rowCount(), 2);
  EXPECT_EQ(sheet.columnCount(), 3);
}

// A sheet that needs more than the bound is refused, naming the file: too
// many cells, one text too long, or one shared text referred to so often
// that its readers' copies would be too large (each reference counts whole).
TEST(XlsxReader, ASheetThatNeedsMoreThanTheBoundIsRefusedNamingTheFile) {
  TempDir dir;
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  // The package has no _rels/.rels; the once case below shows such a workbook still opens.
  const auto workbook = [&](const std::string& name, const std::string& rows,
                            const std::string& strings) {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    WriteZip(dir / name,
             {{"xl/workbook.xml", "<workbook xmlns:r=\"" + rel +
                                      "\"><sheets><sheet r:id=\"rId1\"/></sheets></workbook>"},
              {"xl/_rels/workbook.xml.rels",
               "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel +
                   "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
                   "Type=\"" +
                   rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
              {"xl/worksheets/sheet1.xml",
               "<worksheet xmlns=\"" + main + "\"><sheetData>" + rows + "</sheetData></worksheet>"},
              {"xl/sharedStrings.xml", "<sst xmlns=\"" + main + "\">" + strings + "</sst>"}});
    return dir / name;
  };
  // 200 rows of 10 cells stay within 1000 rows and 16 columns, but 2000 four-byte texts alone come
  // to 8000 bytes, past the 4096-byte bound.
  std::string manyCells;
  for (int r = 1; r <= 200; ++r) {
    manyCells += "<row>";
    for (int c = 0; c < 10; ++c)
      manyCells += "<c t=\"inlineStr\"><is><t>cell</t></is></c>";
    manyCells += "</row>";
  }
  std::string shared10;
  for (int c = 0; c < 10; ++c)
    shared10 += "<c t=\"s\"><v>0</v></c>";
  // The long text is 5000 bytes against 4096; the shared text is 500 bytes but counted per
  // reference, 10 × 500 = 5000.
  const std::pair<std::filesystem::path, const char*> cases[] = {
      {workbook("cells.xlsx", manyCells, ""), "too many cells"},
      {workbook("long.xlsx",
                "<row><c t=\"inlineStr\"><is><t>" + std::string(5000, 'x') + "</t></is></c></row>",
                ""),
       "one long text"},
      {workbook("shared.xlsx", "<row>" + shared10 + "</row>",
                "<si><t>" + std::string(500, 's') + "</t></si>"),
       "a shared text referred to ten times"},
  };
  for (const auto& [file, what] : cases) {
    // For the limits 1000 rows, 16 columns and 4096 bytes, the expected message gives 4 KiB and
    // 999 devices.
    XlsxReader sheet(XlsxLimits{1000, 16, 4096});
    EXPECT_FALSE(sheet.Open(file)) << what;
    EXPECT_EQ(sheet.error(), file.string() +
                                 " needs more than 4 KiB to read (more cells or longer texts than "
                                 "a sheet of 999 devices holds); it was not read")
        << what;
    EXPECT_EQ(sheet.rowCount(), 0);
  }
  // The shared text once is well within it.
  XlsxReader once(XlsxLimits{1000, 16, 4096});
  // One reference costs 500 bytes, well within 4096, and the whole text comes back.
  ASSERT_TRUE(once.Open(workbook("once.xlsx", "<row><c t=\"s\"><v>0</v></c></row>",
                                 "<si><t>" + std::string(500, 's') + "</t></si>")))
      << once.error();
  EXPECT_EQ(once.cell(0, 0), std::string(500, 's'));
  // Neither entities nor a document type declaration are taken.
  XlsxReader dtd;
  // An entity reference with no declaration behind it must fail the open.
  EXPECT_FALSE(
      dtd.Open(workbook("dtd.xlsx", "<row><c t=\"inlineStr\"><is><t>&a;</t></is></c></row>", "")));
  // Here the entities are declared, b expanding to five copies of the ten-character a, 50
  // characters in all; the reader must refuse the declaration itself and say so.
  const auto declared = dir / "declared.xlsx";
  {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    WriteZip(declared,
             {{"xl/workbook.xml", "<workbook xmlns:r=\"" + rel +
                                      "\"><sheets><sheet r:id=\"rId1\"/></sheets></workbook>"},
              {"xl/_rels/workbook.xml.rels",
               "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel +
                   "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
              {"xl/worksheets/sheet1.xml",
               "<!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
               "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&b;</t></is></c></row>"
               "</sheetData></worksheet>"}});
  }
  // The reader left over from the failure above is opened again, so Open must not rely on earlier
  // state.
  EXPECT_FALSE(dtd.Open(declared));
  EXPECT_NE(dtd.error().find("document type declaration"), std::string::npos) << dtd.error();
}

// The sheet fuzz target's amplification seed: one 100 KB shared string
// referred to by three million cells, 277 KB on the disk. A reader that
// copied the string into each cell would ask for 300 GB; this one refuses
// the sheet, naming it, and its memory grows by less than the bound allows.
TEST(XlsxReader, TheAmplificationSheetIsRefusedWithinTheMemoryBound) {
  const auto file = SourcePath("fuzz/corpus/xlsx_sheet/amplification.xlsx");
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  // Reading runs in a forked child so the peak resident size, which only ever rises, is measured
  // for this one Open and not for what the test process did before.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe[0]);
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    // Default limits, for which the expected message gives 8 MiB and 8192 devices.
    XlsxReader sheet;
    const bool opened = sheet.Open(file);
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    // Three lines go to the parent: 1 or 0 for the open, the growth of peak resident size
    // (kilobytes on Linux), and the error.
    const std::string report = std::to_string(opened) + "\n" +
                               std::to_string(after.ru_maxrss - before.ru_maxrss) + "\n" +
                               sheet.error();
    [[maybe_unused]] const auto n = ::write(pipe[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipe[1]);
  // The parent's write end is closed first, so read returns 0 once the child exits.
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::istringstream lines(report);
  std::string opened, grewKiB, error;
  std::getline(lines, opened);
  std::getline(lines, grewKiB);
  std::getline(lines, error);
  // to_string(false) is "0": the open was refused.
  EXPECT_EQ(opened, "0");
  // The error is one line, so the single getline above holds all of it.
  EXPECT_EQ(error, file +
                       " needs more than 8 MiB to read (more cells or longer texts than a sheet "
                       "of 8192 devices holds); it was not read");
  // The file, the kept cells up to the bound, and the reader's buffers (a
  // sanitizer keeps shadow memory and freed blocks of its own).
  const long bound = static_cast<long>((XlsxReader::kMaxFileBytes + XlsxLimits{}.keptBytes) / 1024);
  // Under a sanitizer the growth is not compared at all.
  if (!kUnderSanitizer) {
    EXPECT_LT(std::stol(grewKiB), bound + 8 * 1024) << "KiB grown";
  }
}

}  // namespace
}  // namespace brevant

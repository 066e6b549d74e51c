#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevant {

// What a sheet read may keep. A compressed workbook expands a thousandfold
// (one long shared string referenced by millions of cells fits in a few
// hundred KB), so the reader keeps only the rows and columns asked for and
// refuses a sheet whose kept cells need more than keptBytes, counting every
// cell's text whole, as its readers copy it.
struct XlsxLimits {
  int rows = 8193;   // the header and a row for every device the store can hold
  int columns = 64;  // the per-device sheet has at most 49
  std::size_t keptBytes = 8u << 20;
};

// The cell texts of the first sheet of an .xlsx workbook, as a spreadsheet
// application shows them: shared, rich and inline strings, numbers as their
// shortest decimal text (100 reads "100"), booleans as TRUE and FALSE. The
// sheet is streamed, never held whole; shared strings are kept once each (and
// only those the kept cells refer to) and referred to by index.
class XlsxReader {
 public:
  explicit XlsxReader(XlsxLimits limits = {}) : limits_(limits) {}

  // False, with error(), when the file is not a workbook that can be read,
  // or needs more than the limits allow (the message names the file).
  bool Open(const std::filesystem::path& file);
  // The same from the workbook's bytes.
  bool OpenBytes(std::string_view bytes);
  const std::string& error() const { return error_; }

  // Rows and columns count from 0; a cell that does not exist, or lies
  // outside the limits, reads empty.
  std::string cell(int row, int col) const;
  // One past the last row and column within the limits that hold text.
  int rowCount() const { return rowCount_; }
  int columnCount() const { return columnCount_; }

  // The most an .xlsx file may hold on the disk, and the most one part of it
  // may unpack to.
  static constexpr std::uint64_t kMaxFileBytes = 8u << 20;
  static constexpr std::uint64_t kMaxStreamedPartBytes = 32u << 20;

 private:
  friend class SheetStream;
  friend class StringsStream;
  bool Fail(std::string why);
  bool Read(std::string_view bytes);
  // Counts bytes the kept cells need; false (and the reader fails) past the bound.
  bool Need(std::size_t bytes);

  XlsxLimits limits_;
  std::string name_;  // for messages: the file, or "the workbook"
  // Kept cells in the order read, by row * limits_.columns + column: the
  // offset and length of an inline text in texts_, or a shared string's
  // index (kShared set) until the strings are read.
  struct Cell {
    std::uint64_t key;
    std::uint32_t offset;
    std::uint32_t length;
  };
  std::vector<Cell> cells_;
  std::string texts_;
  std::size_t needed_ = 0;
  int rowCount_ = 0;
  int columnCount_ = 0;
  std::string error_;
};

}  // namespace brevant

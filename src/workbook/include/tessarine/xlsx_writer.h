// A one-sheet workbook of text, number and date cells, written as an .xlsx file
// (libxlsxwriter). No Qt.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tess::workbook {

/// A date and a time of day as a spreadsheet keeps them: no time zone.
struct CellDateTime {
  int year = 1900, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

/// The spreadsheet's date-time number of \p when: days since 1899-12-30, the time of day as
/// the fraction, counting the day 1900-02-29 that the spreadsheet format has. Nothing for a
/// date the format cannot hold (before 1900-01-01 or after 9999-12-31) or an invalid one.
std::optional<double> SpreadsheetDateNumber(const CellDateTime& when);

/// Collects cells and writes them as the only worksheet of a new .xlsx file.
///
/// A text cell reads back as given: invalid UTF-8 becomes U+FFFD, and characters that XML
/// cannot carry, as well as text that looks like an "_xHHHH_" escape, are escaped the way
/// Excel escapes them. A text longer than Excel's limit of 32767 characters per cell is cut
/// so that it and a "…" after it fit the limit. Number and date cells carry a number format
/// code of the spreadsheet.
class XlsxWriter {
 public:
  static constexpr int kMaxRows = 1048576;
  static constexpr int kMaxColumns = 16384;
  /// Largest text a cell holds, in UTF-16 code units (Excel's limit).
  static constexpr std::size_t kMaxCellLength = 32767;
  /// Widest column Excel allows, in characters.
  static constexpr double kMaxColumnWidth = 255;

  /// Sets the text of the cell at \p row, \p column (both from 1); a later text replaces an
  /// earlier one. Empty text leaves the cell empty. Throws std::out_of_range outside the sheet.
  void SetCell(int row, int column, std::string utf8);
  /// Sets the cell to the number \p value shown with \p numberFormat (a spreadsheet format
  /// code; empty: General). \p shown is the text the cell then shows, which AutoFitColumns
  /// measures. A value that is not finite is set as \p shown, a text. Throws like SetCell.
  void SetNumber(int row, int column, double value, std::string numberFormat, std::string shown);
  /// Sets the cell to the date-time number of \p when shown with \p numberFormat; a date
  /// that has no such number is set as \p shown, a text. Throws like SetCell.
  void SetDateTime(int row, int column, const CellDateTime& when, std::string numberFormat,
                   std::string shown);
  /// Fits every column that holds text to its widest text, as the spreadsheet application's
  /// AutoFit does, by the approximate widths of the default font (Calibri 11).
  void AutoFitColumns();
  /// Writes the workbook to \p path, replacing a file there. Returns "" on success,
  /// otherwise a description of what went wrong.
  std::string Save(const std::string& path);

  /// The width AutoFitColumns chose for \p column (from 1), or 0 when it left it alone.
  double ColumnWidth(int column) const;

 private:
  struct Cell {
    int row;
    int column;
    std::string text;              // valid UTF-8, not longer than kMaxCellLength; what a number cell shows
    std::optional<double> number;  // set for a number cell
    int format = -1;               // a number cell's format: index into formats_, -1 General
  };
  static void CheckPlace(int row, int column);
  /// Sorts the cells by position and keeps the last one set for each.
  void Compact();

  std::vector<Cell> cells_;
  std::vector<std::string> formats_;  // distinct number format codes in use
  std::size_t sorted_ = 0;            // cells_[0, sorted_) are sorted and unique
  std::vector<double> widths_;        // widths_[column - 1]; 0 = not fitted
};

/// \p utf8 with every ill-formed sequence replaced by U+FFFD (one per maximal subpart); when
/// longer than kMaxCellLength UTF-16 code units, cut between two characters so that it and a
/// "…" after it fit.
std::string CellText(std::string_view utf8);

/// The form in which a valid UTF-8 cell text is stored in the file: "_" that starts an
/// "_xHHHH_" run becomes "_x005F_", and U+0000 to U+001F (except TAB and line feed), U+FFFE
/// and U+FFFF become "_xHHHH_". Where the stored form would exceed 32767 characters it is cut
/// so that it and a "…" after it fit.
std::string StoredCellText(std::string_view text);

/// Approximate width of \p text in the spreadsheet's column-width unit (the width of a digit
/// of the default font); the widest line counts when the text has line breaks.
double TextWidth(std::string_view text);

}  // namespace tess::workbook

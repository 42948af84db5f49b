#include "tessarine/xlsx_writer.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "toolkit/dates.h"
#include "toolkit/text.h"

namespace tess::workbook {
namespace {

using toolkit::AppendUtf8;
using toolkit::DecodeUtf8At;

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEllipsis = 0x2026;  // ends a text that was cut

/// Characters XML 1.0 cannot carry (TAB and line feed it can), and carriage return, which
/// XML readers turn into a line feed.
bool NeedsEscape(char32_t cp) {
  return (cp < 0x20 && cp != 0x09 && cp != 0x0A) || cp == 0xFFFE || cp == 0xFFFF;
}

// Advance widths of Calibri (the default font) for U+0020 to U+007E, in 1/2048 em.
// clang-format off
constexpr std::uint16_t kAsciiAdvance[95] = {
    // space ! " # $ % & ' ( ) * + , - . /
    463, 544, 821, 1038, 1038, 1464, 1397, 453, 621, 621, 1038, 1038, 511, 627, 517, 789,
    // 0 to 9, : ; < = > ?
    1038, 1038, 1038, 1038, 1038, 1038, 1038, 1038, 1038, 1038, 548, 548, 1038, 1038, 1038, 949,
    // @ A to O
    1818, 1185, 1114, 1092, 1260, 1000, 941, 1292, 1276, 516, 653, 1064, 861, 1751, 1322, 1356,
    // P to Z, [ \ ] ^ _
    1058, 1378, 1112, 941, 998, 1314, 1162, 1822, 1063, 998, 959, 621, 789, 621, 1038, 1038,
    // ` a to o
    586, 981, 1076, 866, 1076, 1019, 625, 964, 1076, 470, 490, 931, 470, 1636, 1076, 1080,
    // p to z, { | } ~
    1076, 1076, 714, 801, 686, 1076, 925, 1464, 887, 927, 809, 654, 943, 654, 1038,
};
// clang-format on

bool IsWide(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1FAFF) ||
         (cp >= 0x20000 && cp <= 0x3FFFD);
}

/// Advance of one character in 1/2048 em.
int Advance(char32_t cp) {
  if (cp >= 0x20 && cp <= 0x7E) return kAsciiAdvance[cp - 0x20];
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
  if ((cp >= 0x0300 && cp <= 0x036F) || cp == 0x200B || cp == 0xFEFF) return 0;  // marks, zero width
  if (IsWide(cp)) return 2048;
  return 1040;  // other letters: about a lower-case letter of average width
}

// Calibri 11 pt at 96 dots per inch: 14.667 pixels to the em; a digit is 7 pixels wide.
constexpr double kPixelsPerEm = 11.0 * 96.0 / 72.0;
constexpr double kDigitPixels = 7.0;
// AutoFit leaves a little room beyond the text itself.
constexpr double kFitMarginPixels = 2.0;

std::string ErrorText(lxw_error error, const std::string& path) {
  std::string text = lxw_strerror(error);
  // The library prints the system's reason for these on the standard error; it is said here.
  if (error == LXW_ERROR_CREATING_XLSX_FILE || error == LXW_ERROR_CREATING_TMPFILE ||
      error == LXW_ERROR_ZIP_FILE_OPERATION) {
    if (errno != 0) text += std::string(" (") + std::strerror(errno) + ")";
  }
  return text + ": " + path;
}

}  // namespace

std::string CellText(std::string_view utf8) {
  std::string out;
  out.reserve(std::min(utf8.size(), XlsxWriter::kMaxCellLength * 3));
  std::size_t units = 0;   // UTF-16 code units so far
  std::size_t markAt = 0;  // where a cut text ends: the longest start that leaves room for "…"
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const char32_t cp = DecodeUtf8At(utf8, i);
    const std::size_t width = cp >= 0x10000 ? 2 : 1;
    if (units + width > XlsxWriter::kMaxCellLength) {
      out.resize(markAt);
      AppendUtf8(out, kEllipsis);
      break;
    }
    units += width;
    if (cp == kReplacement)
      AppendUtf8(out, kReplacement);
    else
      out.append(utf8.substr(start, i - start));
    if (units < XlsxWriter::kMaxCellLength) markAt = out.size();
  }
  return out;
}

std::string StoredCellText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t characters = 0;  // code points written: the measure of the library's length limit
  std::size_t markAt = 0;      // where a cut text ends: the longest start that leaves room for "…"
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t cp = DecodeUtf8At(text, i);
    // An underscore that starts "_xHHHH_" is itself escaped, so the run reads back as written.
    const bool escape = NeedsEscape(cp) || (cp == U'_' && toolkit::OfficeEscapeAt(text, start) >= 0);
    if (characters + (escape ? 7 : 1) > XlsxWriter::kMaxCellLength) {
      out.resize(markAt);
      AppendUtf8(out, kEllipsis);
      break;
    }
    if (escape) {
      out += "_x";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
      out += '_';
      characters += 7;
    } else {
      out.append(text.substr(start, i - start));
      characters += 1;
    }
    if (characters < XlsxWriter::kMaxCellLength) markAt = out.size();
  }
  return out;
}

double TextWidth(std::string_view text) {
  long widest = 0, line = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = DecodeUtf8At(text, i);
    if (cp == U'\n') {
      widest = std::max(widest, line);
      line = 0;
    } else {
      line += Advance(cp);
    }
  }
  widest = std::max(widest, line);
  if (widest == 0) return 0;
  const double pixels = widest / 2048.0 * kPixelsPerEm + kFitMarginPixels;
  return std::min(pixels / kDigitPixels, XlsxWriter::kMaxColumnWidth);
}

std::optional<double> SpreadsheetDateNumber(const CellDateTime& when) {
  const CellDateTime& w = when;
  if (w.year < 1900 || w.hour < 0 || w.hour > 23 || w.minute < 0 || w.minute > 59 || w.second < 0 ||
      w.second > 59)
    return std::nullopt;
  const std::optional<std::int64_t> days = toolkit::DaysSince1970(w.year, w.month, w.day);
  if (!days) return std::nullopt;
  // Days since 1899-12-30.
  std::int64_t serial = *days - *toolkit::DaysSince1970(1899, 12, 30);
  // The format counts a 29 February 1900 that never was: earlier dates are one day less.
  if (serial < 61) --serial;
  return static_cast<double>(serial) + (w.hour * 3600 + w.minute * 60 + w.second) / 86400.0;
}

void XlsxWriter::CheckPlace(int row, int column) {
  if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
    throw std::out_of_range("cell (" + std::to_string(row) + ", " + std::to_string(column) +
                            ") is outside the worksheet");
}

void XlsxWriter::SetCell(int row, int column, std::string utf8) {
  CheckPlace(row, column);
  cells_.push_back(Cell{row, column, CellText(utf8), std::nullopt, -1});
}

void XlsxWriter::SetNumber(int row, int column, double value, std::string numberFormat, std::string shown) {
  CheckPlace(row, column);
  if (!std::isfinite(value)) {
    SetCell(row, column, std::move(shown));
    return;
  }
  int format = -1;
  if (!numberFormat.empty()) {
    const auto it = std::find(formats_.begin(), formats_.end(), numberFormat);
    format = static_cast<int>(it - formats_.begin());
    if (it == formats_.end()) formats_.push_back(std::move(numberFormat));
  }
  cells_.push_back(Cell{row, column, CellText(shown), value, format});
}

void XlsxWriter::SetDateTime(int row, int column, const CellDateTime& when, std::string numberFormat,
                             std::string shown) {
  if (const std::optional<double> number = SpreadsheetDateNumber(when))
    SetNumber(row, column, *number, std::move(numberFormat), std::move(shown));
  else
    SetCell(row, column, std::move(shown));
}

void XlsxWriter::Compact() {
  if (sorted_ == cells_.size()) return;
  const auto before = [](const Cell& a, const Cell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  };
  std::stable_sort(cells_.begin(), cells_.end(), before);
  // Of cells at the same place the last one set wins; stable sorting kept their order.
  std::vector<Cell> unique;
  unique.reserve(cells_.size());
  for (Cell& c : cells_) {
    if (!unique.empty() && unique.back().row == c.row && unique.back().column == c.column)
      unique.back() = std::move(c);
    else
      unique.push_back(std::move(c));
  }
  cells_ = std::move(unique);
  sorted_ = cells_.size();
}

void XlsxWriter::AutoFitColumns() {
  Compact();
  widths_.assign(widths_.size(), 0.0);
  for (const Cell& c : cells_) {
    // A number cell is measured by the text it shows.
    const double w = TextWidth(c.text);
    if (w <= 0) continue;
    if (widths_.size() < static_cast<std::size_t>(c.column)) widths_.resize(c.column, 0.0);
    widths_[c.column - 1] = std::max(widths_[c.column - 1], w);
  }
}

double XlsxWriter::ColumnWidth(int column) const {
  return column >= 1 && static_cast<std::size_t>(column) <= widths_.size() ? widths_[column - 1] : 0.0;
}

std::string XlsxWriter::Save(const std::string& path) {
  Compact();
  lxw_workbook* book = workbook_new(path.c_str());
  if (!book) return "the workbook could not be set up: " + path;
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  std::string firstError;
  const auto check = [&](lxw_error e) {
    if (e != LXW_NO_ERROR && firstError.empty()) firstError = ErrorText(e, path);
  };
  if (!sheet) firstError = "the worksheet could not be added: " + path;
  std::vector<lxw_format*> formats;
  for (const std::string& code : formats_) {
    lxw_format* format = workbook_add_format(book);
    if (format) format_set_num_format(format, code.c_str());
    formats.push_back(format);
  }
  if (sheet) {
    for (std::size_t c = 0; c < widths_.size(); ++c)
      if (widths_[c] > 0)
        check(worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), widths_[c],
                                   nullptr));
    for (const Cell& cell : cells_) {
      if (cell.number) {
        check(worksheet_write_number(sheet, static_cast<lxw_row_t>(cell.row - 1),
                                     static_cast<lxw_col_t>(cell.column - 1), *cell.number,
                                     cell.format >= 0 ? formats[cell.format] : nullptr));
        continue;
      }
      if (cell.text.empty()) continue;
      const std::string stored = StoredCellText(cell.text);
      check(worksheet_write_string(sheet, static_cast<lxw_row_t>(cell.row - 1),
                                   static_cast<lxw_col_t>(cell.column - 1), stored.c_str(), nullptr));
    }
  }
  errno = 0;
  const lxw_error closed = workbook_close(book);  // writes the file and frees the workbook
  if (closed != LXW_NO_ERROR) return ErrorText(closed, path);
  return firstError;
}

}  // namespace tess::workbook

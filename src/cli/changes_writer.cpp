/*
 * Writes each difference the results store reports, in one of three formats. JSON Lines and CSV
 * lines go to the output as each Write arrives, and the constructor writes the CSV header first.
 * Text rows are held in table_, headed by kHeaders, until Finish measures every column and writes
 * them aligned. For text output Finish must be called once after the last Write; for the other
 * formats it does nothing.
 */
#include "cli/changes_writer.h"

#include <algorithm>

#include "cli/records.h"

namespace tess::cli {
namespace {

const char* const kHeaders[] = {"Run", "Change", "Filename", "Property", "Old", "New"};

/// Display width of UTF-8 text: one per character.
std::size_t Width(const std::string& s) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é" (C3 A9) has width
  // one.
  std::size_t n = 0;
  for (const char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

ChangesWriter::ChangesWriter(Format format, bool csvRaw, bool bom, Output& output)
    : format_(format), guard_(csvRaw ? FormulaGuard::Off : FormulaGuard::On), output_(output) {
  if (format_ == Format::Csv) {
    // When asked for, the byte order mark is written once, before the header line.
    std::string header = bom ? "\xEF\xBB\xBF" : "";
    header += "Run,Change,Filename,Property,Old,New\r\n";
    output_.Write(header);
  }
  if (format_ == Format::Text)
    table_.push_back(std::vector<std::string>(std::begin(kHeaders), std::end(kHeaders)));
}

void ChangesWriter::Write(const StoredChange& c) {
  std::string line;
  if (format_ == Format::JsonLines) {
    line = "{\"Run\":" + std::to_string(c.run) + ",\"Change\":";
    AppendJsonString(line, c.change);
    line += ",\"Filename\":";
    AppendJsonString(line, c.path);
    // Property, Old and New appear only in a "changed" row; added and removed rows end after
    // Filename.
    if (c.change == "changed") {
      line += ",\"Property\":";
      AppendJsonString(line, c.property);
      line += ",\"Old\":";
      if (c.oldValue)
        AppendJsonString(line, *c.oldValue);
      else
        line += "null";
      line += ",\"New\":";
      if (c.newValue)
        AppendJsonString(line, *c.newValue);
      else
        line += "null";
    }
    line += "}\n";
  } else if (format_ == Format::Csv) {
    line = std::to_string(c.run) + ',' + c.change + ',';
    RecordFile file{c.path, nullptr, {}, workbook::ErrorKind::None};
    // The path, the property and the values come from files: guarded as the rows' texts.
    std::string cell;
    // The path goes through the same cell writer as a row's Filename, so its quoting and formula
    // guard match the rows'.
    AppendCsvStart(cell, file, {}, guard_, false);
    line += cell;
    for (const std::string* v :
         {&c.property, c.oldValue ? &*c.oldValue : nullptr, c.newValue ? &*c.newValue : nullptr}) {
      line += ',';
      // An absent old or new value leaves an empty cell, so every line keeps six columns.
      if (v == nullptr) continue;
      cell.clear();
      AppendCsvStart(cell, RecordFile{*v, nullptr, {}, workbook::ErrorKind::None}, {}, guard_, false);
      line += cell;
    }
    line += "\r\n";
  } else {
    table_.push_back({std::to_string(c.run), c.change, c.path, c.property, c.oldValue.value_or(""),
                      c.newValue.value_or("")});
    return;
  }
  output_.Write(line);
}

void ChangesWriter::Finish() {
  if (format_ != Format::Text) return;
  std::vector<std::size_t> widths(std::size(kHeaders), 0);
  for (const auto& row : table_)
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
  for (const auto& row : table_) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Line ends inside a value would break the table's lines.
      std::string cell = row[i];
      std::replace(cell.begin(), cell.end(), '\n', ' ');
      std::replace(cell.begin(), cell.end(), '\r', ' ');
      line += cell;
      // The padding is the column width minus this cell's width, plus 2. With a width of 3 and
      // "ab", three blanks follow. The last column gets no padding.
      if (i + 1 < row.size()) line.append(widths[i] - Width(row[i]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    output_.Write(line + "\n");
  }
}

}  // namespace tess::cli

// The html report of tessarine-cli: one self-contained page (src/cli/html_report/report.html,
// built into the program) with the run's rows as JSON inside it. The rows are written as they
// come, so memory stays flat; what the summary counts is written after them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/records.h"

namespace tess::cli {

/// Appends \p text as a JSON string literal that can stand inside a <script> element: as
/// AppendJsonString, and "<", ">", "&", U+2028 and U+2029 as \u escapes, so that no text can
/// end the element or be read as markup.
void AppendScriptJsonString(std::string& out, std::string_view text);

/// Appends one row of the page's data: [format, "Filename", values...] for a file that was
/// read (format: its index in the page's list of formats, filled in by the report) or
/// ["kind", "Filename", "error"] for one that was not. Texts and dates are strings, numbers
/// are numbers; the empty values at the end are left out.
void AppendHtmlRow(std::string& out, const RecordFile& file, const std::vector<RecordColumn>& columns);

/// The page around the rows: what comes before them and what after, with the run's figures.
class HtmlReport {
 public:
  /// \p arguments: the command line after the program's name; \p startedAt: the run's start.
  HtmlReport(const std::vector<RecordColumn>& columns, std::vector<std::string> arguments,
             workbook::UtcDateTime startedAt);

  /// The page up to the first row.
  std::string Head() const;
  /// The text that puts the next row (made by AppendHtmlRow) into the page; counts the file.
  /// \p format: what the engine read it as (empty for a file not read).
  std::string Row(std::string_view record, std::string_view format, workbook::ErrorKind kind,
                  std::int64_t worksheets);
  /// The page after the last row: the run's figures and the page's script.
  std::string Tail() const;

 private:
  const std::vector<RecordColumn>& columns_;
  std::vector<std::string> arguments_;
  workbook::UtcDateTime startedAt_;
  std::vector<std::string_view> formats_;
  std::vector<std::int64_t> formatFiles_;
  std::map<std::string_view, std::int64_t> failures_;  // by kind name
  std::int64_t rows_ = 0;
  std::int64_t worksheets_ = 0;
};

}  // namespace tess::cli

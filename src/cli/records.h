// The machine-readable records of tessarine-cli: JSON Lines and CSV, one record per file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "properties/catalogue.h"
#include "tessarine/workbook.h"

namespace tess::cli {

/// A column after "Filename": its header and the engine's property (none for the sheet count).
struct RecordColumn {
  std::string_view header;
  std::optional<workbook::Property> property;
  std::string jsonKey;  ///< ',"header":' as JSON Lines writes it before the value
};

/// The columns of the given catalogue entries, in the given order.
std::vector<RecordColumn> RecordColumns(const std::vector<const PropertyEntry*>& entries);

/// Appends "2021-08-31T10:15:00Z".
void AppendIsoUtc(std::string& out, workbook::UtcDateTime t);

/// Appends \p text as a JSON string literal: quotes, backslashes and control characters
/// escaped; bytes that are not valid UTF-8 become U+FFFD, one per maximal invalid run
/// start, as the WHATWG decoder does.
void AppendJsonString(std::string& out, std::string_view text);

/// The name of an error kind in the records: "damaged", "password", "not-workbook",
/// "unreadable", "too-large" or "out-of-memory"; empty for ErrorKind::None.
std::string_view ErrorKindName(workbook::ErrorKind kind);

/// What one record says of a file: its path, what the engine read from it (null when it was
/// not read) and, when it was not, why (the text said to the user) and the kind of failure.
struct RecordFile {
  std::string_view filename;
  const workbook::WorkbookInfo* info = nullptr;
  std::string_view error;
  workbook::ErrorKind errorKind = workbook::ErrorKind::None;
};

/// Appends one JSON line (with its "\n"): "Filename", the columns' headers, and "Error" and
/// "ErrorKind" when the file was not read (the other values then empty). Every value is a
/// string.
void AppendJsonRecord(std::string& out, const RecordFile& file, const std::vector<RecordColumn>& columns);

/// Appends \p text as one CSV field (RFC 4180): quoted, with quotes doubled, when it holds a
/// comma, a quote, CR or LF; invalid UTF-8 becomes U+FFFD as in JSON.
void AppendCsvField(std::string& out, std::string_view text);

/// Whether CSV fields whose text comes from a file or a path are kept from being taken for
/// formulas by a spreadsheet application that opens the file.
enum class FormulaGuard {
  On,  ///< a text that begins with =, +, -, @, TAB or CR gets a ' before it
  Off  ///< every text as it is, for programs that read the CSV
};

/// Appends the CSV header line: "Filename", the columns' headers, "Error", "ErrorKind"; lines
/// end in CR LF.
void AppendCsvHeader(std::string& out, const std::vector<RecordColumn>& columns);

/// Appends one CSV line: the file name, the values, the error and its kind ("" when the file
/// was read). The file name, text values and the error are guarded as \p guard says; numbers
/// and dates, which this program writes, are not.
void AppendCsvRecord(std::string& out, const RecordFile& file, const std::vector<RecordColumn>& columns,
                     FormulaGuard guard);

}  // namespace tess::cli

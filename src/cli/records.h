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

/// Appends one JSON line (with its "\n"): "Filename", the columns' headers, and "Error" when
/// \p result is a failure (the other values then empty). Every value is a string.
void AppendJsonRecord(std::string& out, std::string_view filename, const workbook::ReadResult& result,
                      const std::vector<RecordColumn>& columns);

/// Appends \p text as one CSV field (RFC 4180): quoted, with quotes doubled, when it holds a
/// comma, a quote, CR or LF; invalid UTF-8 becomes U+FFFD as in JSON.
void AppendCsvField(std::string& out, std::string_view text);

/// Appends the CSV header line: "Filename", the columns' headers, "Error"; lines end in CR LF.
void AppendCsvHeader(std::string& out, const std::vector<RecordColumn>& columns);

/// Appends one CSV line: the file name, the values, and the error ("" when it was read).
void AppendCsvRecord(std::string& out, std::string_view filename, const workbook::ReadResult& result,
                     const std::vector<RecordColumn>& columns);

}  // namespace tess::cli

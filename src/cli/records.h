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

/// The custom properties and label asked for with --properties: `custom:NAME` (each NAME as
/// given, matched without regard to case), `custom` (all of them) and `label`.
struct CustomSelection {
  std::vector<std::string> names;
  bool all = false;
  bool label = false;
  bool any() const { return all || label || !names.empty(); }
};

/// The value of the custom property \p name (ASCII case ignored), or null.
const workbook::CustomValue* FindCustom(const workbook::WorkbookInfo& info, std::string_view name);

/// The label column's text: the sensitivity label's name, else its id, else "".
std::string_view LabelText(const workbook::WorkbookInfo& info);

/// Appends a custom value as text: numbers in decimal (reals shortest, as JSON writes them),
/// true or false, dates in ISO 8601 UTC.
void AppendCustomText(std::string& out, const workbook::CustomValue& v);

/// Appends a custom value as JSON: a number, true or false, or a string (texts, dates in ISO
/// 8601 UTC). A real that is not finite is written as a string.
void AppendCustomJson(std::string& out, const workbook::CustomValue& v);

/// The columns of the given catalogue entries, in the given order.
std::vector<RecordColumn> RecordColumns(const std::vector<const PropertyEntry*>& entries);

/// Appends "2021-08-31T10:15:00Z".
void AppendIsoUtc(std::string& out, workbook::UtcDateTime t);

/// \p text as well-formed UTF-8 without NUL bytes (a database text): U+FFFD for each ill-formed
/// sequence, as Unicode recommends, and for each NUL.
std::string TextWithoutNul(std::string_view text);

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
/// string, except those of \p custom: "label" (a string), "custom:NAME" (the value with its
/// JSON type, null when the file has none) and "custom" (an object of every custom property).
void AppendJsonRecord(std::string& out, const RecordFile& file, const std::vector<RecordColumn>& columns,
                      const CustomSelection& custom = {});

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

/// The CSV columns of custom properties and the label: after the catalogue's columns, "label",
/// then a "custom:NAME" column per name, before "Error".
struct CsvCustomColumns {
  bool label = false;
  std::vector<std::string> names;  ///< as given, or as first found
};

/// As AppendCsvHeader and AppendCsvRecord, with those columns. A name's value is found
/// without regard to case; texts are guarded, the other values written as text.
void AppendCsvHeader(std::string& out, const std::vector<RecordColumn>& columns,
                     const CsvCustomColumns& custom);
void AppendCsvRecord(std::string& out, const RecordFile& file, const std::vector<RecordColumn>& columns,
                     FormulaGuard guard, const CsvCustomColumns& custom);

/// The three pieces of a CSV line, for rows whose custom columns are known only at the end of
/// the run: the file name, the catalogue's cells and the label's; the custom cells of
/// \p names from \p properties; the error and its kind when the file \p failed, and the line end.
void AppendCsvStart(std::string& out, const RecordFile& file, const std::vector<RecordColumn>& columns,
                    FormulaGuard guard, bool label);
void AppendCsvCustomCells(std::string& out, const std::vector<workbook::CustomProperty>& properties,
                          const std::vector<std::string>& names, FormulaGuard guard);
void AppendCsvEnd(std::string& out, bool failed, std::string_view error, workbook::ErrorKind kind,
                  FormulaGuard guard);

}  // namespace tess::cli

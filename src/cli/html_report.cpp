/*
 * Builds the HTML report by splitting the embedded report page at its data mark. Head gives the
 * page up to the mark and opens a JSON script of rows. Row wraps each file's record and tallies
 * formats, worksheets and failures. Tail closes the rows, adds a JSON summary of the run, then the
 * rest of the page. They must be called in that order, with Tail called once, because Tail reads
 * the counts the Rows gathered. Texts from files and arguments go through AppendScriptJsonString.
 */
#include "cli/html_report.h"

#include <algorithm>
#include <charconv>
#include <cstring>

extern const unsigned char kReportPage[];
extern const std::size_t kReportPage_SIZE;

namespace tess::cli {
namespace {

/// Where the page's data goes, between the head and the tail of report.html.
constexpr std::string_view kDataMark = "<!--tessarine-data-->";

std::string_view Page() { return {reinterpret_cast<const char*>(kReportPage), kReportPage_SIZE}; }

std::size_t DataMarkAt() {
  // The mark is found once and kept for both Head and Tail.
  static const std::size_t at = Page().find(kDataMark);
  return at;
}

void AppendNumber(std::string& out, std::int64_t v) {
  // 24 bytes hold any int64 in decimal, which is at most 20 characters with the sign.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

/// The kind of values a column holds, for the page's sorting: "date", "number" or "text".
std::string_view ColumnType(const RecordColumn& c) {
  using workbook::Property;
  if (!c.property) return "number";  // the sheet count
  switch (*c.property) {
    case Property::CreationDate:
    case Property::LastSaveTime:
    case Property::LastPrintDate:
      return "date";
    case Property::TotalEditingTime:
      return "number";
    default:
      return "text";
  }
}

}  // namespace

void AppendScriptJsonString(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  AppendJsonString(out, text);
  // Rare in property texts: only then is the literal copied again.
  const std::string_view made(out.data() + start, out.size() - start);
  // The lead byte \xE2 begins many characters, so a hit here may find nothing to change; the loop
  // copies such bytes through unchanged.
  if (made.find_first_of("<>&\xE2") == std::string_view::npos) return;
  std::string escaped;
  escaped.reserve(made.size() + 16);
  for (std::size_t i = 0; i < made.size(); ++i) {
    const char c = made[i];
    if (c == '<') {
      escaped += "\\u003c";
    } else if (c == '>') {
      escaped += "\\u003e";
    } else if (c == '&') {
      escaped += "\\u0026";
    } else if (c == '\xE2' && i + 2 < made.size() && made[i + 1] == '\x80' &&
               (made[i + 2] == '\xA8' || made[i + 2] == '\xA9')) {
      escaped += made[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      escaped += c;
    }
  }
  // The escaped copy replaces only the literal written from start, so earlier output stays as it
  // was.
  out.resize(start);
  out += escaped;
}

void AppendHtmlRow(std::string& out, const RecordFile& file, const std::vector<RecordColumn>& columns) {
  // A file that could not be read gives its error kind, name and reason. The opening bracket comes
  // from Row, which adds no format index for a failure.
  if (file.info == nullptr) {
    AppendScriptJsonString(out, ErrorKindName(file.errorKind));
    out += ',';
    AppendScriptJsonString(out, file.filename);
    out += ',';
    AppendScriptJsonString(out, file.error);
    out += ']';
    return;
  }
  AppendScriptJsonString(out, file.filename);
  std::size_t end = out.size();  // after the last value that is not empty
  for (const RecordColumn& c : columns) {
    out += ',';
    if (!c.property) {
      AppendNumber(out, file.info->worksheetCount);
    } else {
      const workbook::PropertyValue& v = file.info->get(*c.property);
      if (const auto* text = std::get_if<std::string>(&v)) {
        if (text->empty()) {
          out += "\"\"";
          continue;
        }
        AppendScriptJsonString(out, *text);
      } else if (const auto* number = std::get_if<std::int64_t>(&v)) {
        AppendNumber(out, *number);
      } else if (const auto* date = std::get_if<workbook::UtcDateTime>(&v)) {
        out += '"';
        AppendIsoUtc(out, *date);
        out += '"';
      } else {
        out += "\"\"";
        continue;
      }
    }
    end = out.size();
  }
  // Only a written value moves end, so empty values at the row's end are cut while those in
  // between stay as "". For example, "x", "", "" gives ...,"name","x"].
  out.resize(end);
  out += ']';
}

HtmlReport::HtmlReport(const std::vector<RecordColumn>& columns, std::vector<std::string> arguments,
                       workbook::UtcDateTime startedAt)
    : columns_(columns), arguments_(std::move(arguments)), startedAt_(startedAt) {}

std::string HtmlReport::Head() const {
  std::string head(Page().substr(0, DataMarkAt()));
  head += "<script type=\"application/json\" id=\"tess-rows\">[\n";
  return head;
}

std::string HtmlReport::Row(std::string_view record, std::string_view format, workbook::ErrorKind kind,
                            std::int64_t worksheets) {
  std::string out = rows_ == 0 ? "[" : ",\n[";
  ++rows_;
  if (kind == workbook::ErrorKind::None) {
    // Formats are numbered in the order they are first seen. The index leads the row so the page
    // can find the name in Tail's "formats" list, and formatFiles_ counts the files of each.
    auto it = std::find(formats_.begin(), formats_.end(), format);
    if (it == formats_.end()) {
      formats_.push_back(format);
      formatFiles_.push_back(0);
      it = formats_.end() - 1;
    }
    const auto index = it - formats_.begin();
    ++formatFiles_[static_cast<std::size_t>(index)];
    worksheets_ += worksheets;
    AppendNumber(out, index);
    out += ',';
  } else {
    // A failed row carries no format index. The count for its kind goes into "failed" and lowers
    // "read" in Tail.
    ++failures_[ErrorKindName(kind)];
  }
  out += record;
  return out;
}

std::string HtmlReport::Tail() const {
  std::string out = "\n]</script>\n<script type=\"application/json\" id=\"tess-run\">{\"started\":\"";
  AppendIsoUtc(out, startedAt_);
  out += "\",\"arguments\":[";
  for (std::size_t i = 0; i < arguments_.size(); ++i) {
    if (i > 0) out += ',';
    AppendScriptJsonString(out, arguments_[i]);
  }
  out += "],\"columns\":[\"Filename\"";
  for (const RecordColumn& c : columns_) {
    out += ',';
    AppendScriptJsonString(out, c.header);
  }
  out += "],\"types\":[\"text\"";
  for (const RecordColumn& c : columns_) {
    out += ",\"";
    out += ColumnType(c);
    out += '"';
  }
  out += "],\"formats\":[";
  for (std::size_t i = 0; i < formats_.size(); ++i) {
    if (i > 0) out += ',';
    AppendScriptJsonString(out, formats_[i]);
  }
  out += "],\"formatFiles\":[";
  for (std::size_t i = 0; i < formatFiles_.size(); ++i) {
    if (i > 0) out += ',';
    AppendNumber(out, formatFiles_[i]);
  }
  std::int64_t failed = 0;
  for (const auto& [kind, n] : failures_) failed += n;
  out += "],\"files\":";
  AppendNumber(out, rows_);
  out += ",\"read\":";
  // Every row is either read or counted in failures_, so read is files minus failures: 10 rows
  // with 2 failures give 8.
  AppendNumber(out, rows_ - failed);
  out += ",\"worksheets\":";
  AppendNumber(out, worksheets_);
  out += ",\"failed\":{";
  bool first = true;
  for (const auto& [kind, n] : failures_) {
    if (!first) out += ',';
    first = false;
    AppendScriptJsonString(out, kind);
    out += ':';
    AppendNumber(out, n);
  }
  out += "}}</script>\n";
  // The page resumes just past the mark, so the mark itself never reaches the output.
  out += Page().substr(DataMarkAt() + kDataMark.size());
  return out;
}

}  // namespace tess::cli

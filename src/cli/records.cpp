/*
 * Formats one file's workbook properties as a JSON line or as a CSV record, along with the header
 * and custom-property columns that go with them. Every text passes through AppendSanitized, which
 * copies runs of bytes that need nothing, scans eight bytes at a time, replaces invalid UTF-8 with
 * U+FFFD and hands the bytes a format must escape to a per-format function. RecordColumns turns
 * property entries into columns and builds each column's JSON key once. Each record reads its
 * values from the file's WorkbookInfo, or, when a file has none, writes empty cells and the Error
 * fields. A CSV record is made by AppendCsvStart, AppendCsvCustomCells and AppendCsvEnd in turn,
 * and AppendCsvRecord chains them.
 */
#include "cli/records.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "tessarine/utf8.h"

namespace tess::cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

/// Which ASCII bytes a text needs escaped in its output.
enum class Escaping { None, Json, CsvQuoted, NoNul };

/// True when the 8 bytes of \p v are ASCII that need no escaping (tested all at once).
template <Escaping E>
bool PlainBlock(std::uint64_t v) {
  // A byte of x is zero exactly when subtracting 1 from it borrows into its high bit while its own
  // high bit was clear; XOR with a repeated byte turns a match into such a zero.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const auto hasZeroByte = [](std::uint64_t x) { return ((x - kOnes) & ~x & kHighs) != 0; };
  if ((v & kHighs) != 0) return false;  // not ASCII: checked byte by byte
  if constexpr (E == Escaping::Json) {
    // With every high bit already clear, subtracting 0x20 from each byte sets a high bit only
    // where some byte is below 0x20.
    if (((v - kOnes * 0x20) & ~v & kHighs) != 0) return false;  // a control character
    // For example, the block ab"cdefg XORed with repeated '"' has a zero third byte, so the block
    // goes to the byte-by-byte path.
    if (hasZeroByte(v ^ (kOnes * '"')) || hasZeroByte(v ^ (kOnes * '\\'))) return false;
  } else if constexpr (E == Escaping::CsvQuoted) {
    if (hasZeroByte(v ^ (kOnes * '"'))) return false;
  } else if constexpr (E == Escaping::NoNul) {
    if (hasZeroByte(v)) return false;
  }
  return true;
}

/// Appends \p text with invalid UTF-8 replaced by U+FFFD and every ASCII byte for which
/// \p special holds handed to \p escape. Runs of bytes that need nothing are appended at
/// once, and found eight bytes at a time.
template <Escaping E, class Special, class Escape>
void AppendSanitized(std::string& out, std::string_view text, Special special, Escape escape) {
  // Bytes from run to i are copied unchanged later in one append; only escapes and replacements
  // break the run.
  std::size_t run = 0;  // start of the bytes not yet appended
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // Skips whole plain blocks; at the first block that is not plain, the loop steps one byte at a
    // time and then tries blocks again.
    for (std::uint64_t block; i + 8 <= n; i += 8) {
      std::memcpy(&block, text.data() + i, 8);
      if (!PlainBlock<E>(block)) break;
    }
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (!special(c)) {
        ++i;
        continue;
      }
      out.append(text.data() + run, i - run);
      escape(out, c);
      run = ++i;
      continue;
    }
    std::size_t maximal = 1;
    // A valid multi-byte sequence stays inside the run; when none is valid, the bytes counted in
    // maximal are replaced by a single U+FFFD.
    const std::size_t length = workbook::Utf8SequenceAt(text, i, maximal);
    if (length > 0) {
      i += length;
      continue;
    }
    out.append(text.data() + run, i - run);
    out += kReplacement;
    run = i += maximal;
  }
  // Flushes the last run, including the whole text when nothing needed changing.
  out.append(text.data() + run, n - run);
}

bool JsonSpecial(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void JsonEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      const char e[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(e, sizeof e);
    }
  }
}

/// True when a spreadsheet application may take a text beginning with \p c for a formula
/// (TAB and CR: some drop them on import and read what follows).
bool StartsFormula(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

/// Appends \p text as one CSV field; \p guard puts a ' before a text that begins like a formula.
void AppendCsvValue(std::string& out, std::string_view text, bool guard) {
  // A field is quoted only when it holds a comma, a quote, CR or LF; the guard's ' then goes
  // inside the quotes. For example, =1 with the guard gives '=1, and =a,b gives "'=a,b".
  const bool mark = guard && !text.empty() && StartsFormula(text.front());
  bool quote = false;
  for (const char c : text) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') {
      quote = true;
      break;
    }
  }
  if (!quote) {
    if (mark) out += '\'';
    AppendSanitized<Escaping::None>(
        out, text, [](unsigned char) { return false; }, [](std::string&, unsigned char) {});
    return;
  }
  out += '"';
  if (mark) out += '\'';
  AppendSanitized<Escaping::CsvQuoted>(
      out, text, [](unsigned char c) { return c == '"'; },
      [](std::string& o, unsigned char) { o += "\"\""; });
  out += '"';
}

void AppendNumber(std::string& out, std::int64_t v) {
  // Twenty-four bytes hold any int64 in decimal, including its sign, so to_chars cannot run short
  // and its error code is ignored.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

/// Appends the text of a value that needs no escaping: nothing for no value, numbers in
/// decimal, dates in ISO 8601 UTC, the worksheet count. False for a text value.
bool AppendPlainValue(std::string& out, const RecordColumn& column, const workbook::WorkbookInfo& info) {
  // A column with no property is the worksheet count.
  if (!column.property) {
    AppendNumber(out, info.worksheetCount);
    return true;
  }
  const workbook::PropertyValue& v = info.get(*column.property);
  if (const auto* number = std::get_if<std::int64_t>(&v)) {
    AppendNumber(out, *number);
    return true;
  }
  if (const auto* date = std::get_if<workbook::UtcDateTime>(&v)) {
    AppendIsoUtc(out, *date);
    return true;
  }
  // An empty value appends nothing and counts as written; a text appends nothing and returns
  // false, so the caller escapes it itself.
  return std::holds_alternative<std::monostate>(v);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // ASCII letters only; other bytes must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void AppendReal(std::string& out, double v) {
  char buf[32];
  // to_chars gives the shortest text that reads back as the same double, which fits in 32 bytes;
  // non-finite values come out as inf or nan.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

}  // namespace

const workbook::CustomValue* FindCustom(const workbook::WorkbookInfo& info, std::string_view name) {
  // The first property whose name matches, ignoring case, wins; later duplicates are never found.
  for (const workbook::CustomProperty& p : info.custom)
    if (EqualsIgnoringCase(p.name, name)) return &p.value;
  return nullptr;
}

std::string_view LabelText(const workbook::WorkbookInfo& info) {
  if (!info.label) return {};
  // The label's name, or its id when the name is empty.
  return info.label->name.empty() ? std::string_view(info.label->id) : std::string_view(info.label->name);
}

void AppendCustomText(std::string& out, const workbook::CustomValue& v) {
  // Appends the value without escaping; the callers quote or escape the result themselves.
  if (const auto* text = std::get_if<std::string>(&v))
    out += *text;
  else if (const auto* number = std::get_if<std::int64_t>(&v))
    AppendNumber(out, *number);
  else if (const auto* real = std::get_if<double>(&v))
    AppendReal(out, *real);
  else if (const auto* flag = std::get_if<bool>(&v))
    out += *flag ? "true" : "false";
  else
    AppendIsoUtc(out, std::get<workbook::UtcDateTime>(v));
}

void AppendCustomJson(std::string& out, const workbook::CustomValue& v) {
  if (const auto* text = std::get_if<std::string>(&v)) {
    AppendJsonString(out, *text);
  } else if (const auto* real = std::get_if<double>(&v); real != nullptr && !std::isfinite(*real)) {
    std::string t;
    AppendReal(t, *real);
    AppendJsonString(out, t);
  } else if (std::holds_alternative<workbook::UtcDateTime>(v)) {
    out += '"';
    AppendCustomText(out, v);
    out += '"';
  } else {
    AppendCustomText(out, v);
  }
}

std::vector<RecordColumn> RecordColumns(const std::vector<const PropertyEntry*>& entries) {
  std::vector<RecordColumn> columns;
  for (const PropertyEntry* e : entries) {
    // The key is a leading comma, the header as a JSON string and a colon; for a header Title it
    // is ,"Title":, ready to append after the Filename field that always comes first.
    RecordColumn c{e->header, std::nullopt, {}};
    if (!e->isSheetCount()) c.property = workbook::PropertyByName(e->source);
    c.jsonKey = ",";
    AppendJsonString(c.jsonKey, c.header);
    c.jsonKey += ':';
    columns.push_back(c);
  }
  return columns;
}

void AppendIsoUtc(std::string& out, workbook::UtcDateTime t) {
  using namespace std::chrono;
  // The calendar is the standard library's, over the years it can name (the engine gives 1601-9999).
  const sys_days first{std::chrono::year::min() / January / 1};
  const sys_days last{std::chrono::year::max() / December / 31};
  const sys_seconds at{seconds{t.unixSeconds}};
  // The day is clamped to the years the calendar can name, and the seconds into that day to 0
  // through 86399; for example, 86399 gives 1970-01-01T23:59:59Z.
  const sys_days day = std::clamp(floor<days>(at), first, last);
  const year_month_day date{day};
  const auto secs = std::clamp<std::int64_t>((at - day).count(), 0, 86399);
  const int y = static_cast<int>(date.year());
  const unsigned m = static_cast<unsigned>(date.month());
  const unsigned d = static_cast<unsigned>(date.day());
  // For example, a year of -1 is written as -1, with no padding.
  if (y < 0 || y > 9999) {  // outside four digits: the sign and digits as they come
    AppendNumber(out, y);
  } else {
    const auto year = static_cast<unsigned>(y);
    const char digits[4] = {static_cast<char>('0' + year / 1000), static_cast<char>('0' + year / 100 % 10),
                            static_cast<char>('0' + year / 10 % 10), static_cast<char>('0' + year % 10)};
    out.append(digits, 4);
  }
  const auto two = [](unsigned v, char* p) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
  };
  // The zero bytes are placeholders filled in by two() below.
  char rest[16] = {'-', 0, 0, '-', 0, 0, 'T', 0, 0, ':', 0, 0, ':', 0, 0, 'Z'};
  two(m, rest + 1);
  two(d, rest + 4);
  two(static_cast<unsigned>(secs / 3600), rest + 7);
  two(static_cast<unsigned>(secs / 60 % 60), rest + 10);
  two(static_cast<unsigned>(secs % 60), rest + 13);
  out.append(rest, sizeof rest);
}

std::string TextWithoutNul(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Besides replacing NUL bytes with U+FFFD, invalid UTF-8 is replaced too, so the text is valid
  // UTF-8 without NUL, as a PostgreSQL text parameter must be.
  AppendSanitized<Escaping::NoNul>(
      out, text, [](unsigned char c) { return c == 0; }, [](std::string& o, unsigned char) { o += kReplacement; });
  return out;
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  AppendSanitized<Escaping::Json>(out, text, JsonSpecial, JsonEscape);
  out += '"';
}

std::string_view ErrorKindName(workbook::ErrorKind kind) {
  using workbook::ErrorKind;
  switch (kind) {
    case ErrorKind::None:
      return {};
    case ErrorKind::Damaged:
      return "damaged";
    case ErrorKind::PasswordProtected:
      return "password";
    case ErrorKind::NotAWorkbook:
      return "not-workbook";
    case ErrorKind::Unreadable:
      return "unreadable";
    case ErrorKind::TooLarge:
      return "too-large";
    case ErrorKind::OutOfMemory:
      return "out-of-memory";
  }
  // Reached only by a value outside the listed kinds, which gets an empty name.
  return {};
}

void AppendJsonRecord(std::string& out, const RecordFile& file, const std::vector<RecordColumn>& columns,
                      const CustomSelection& custom) {
  out += "{\"Filename\":";
  AppendJsonString(out, file.filename);
  for (const RecordColumn& c : columns) {
    out += c.jsonKey;
    // A file that could not be read gets "" for every column; numbers and dates are quoted as
    // well, so every column value is a JSON string.
    if (file.info == nullptr) {
      out += "\"\"";
    } else if (const auto* text =
                   c.property ? std::get_if<std::string>(&file.info->get(*c.property)) : nullptr) {
      AppendJsonString(out, *text);
    } else {
      out += '"';
      AppendPlainValue(out, c, *file.info);
      out += '"';
    }
  }
  if (custom.label) {
    out += ",\"label\":";
    AppendJsonString(out, file.info != nullptr ? LabelText(*file.info) : std::string_view());
  }
  for (const std::string& name : custom.names) {
    out += ',';
    AppendJsonString(out, "custom:" + name);
    out += ':';
    const workbook::CustomValue* v = file.info != nullptr ? FindCustom(*file.info, name) : nullptr;
    // A missing custom property is null, not "".
    if (v != nullptr)
      AppendCustomJson(out, *v);
    else
      out += "null";
  }
  if (custom.all) {
    out += ",\"custom\":{";
    if (file.info != nullptr) {
      bool first = true;
      for (const workbook::CustomProperty& p : file.info->custom) {
        if (!first) out += ',';
        first = false;
        AppendJsonString(out, p.name);
        out += ':';
        AppendCustomJson(out, p.value);
      }
    }
    out += '}';
  }
  // The Error fields appear only for files that could not be read.
  if (file.info == nullptr) {
    out += ",\"Error\":";
    AppendJsonString(out, file.error);
    out += ",\"ErrorKind\":";
    AppendJsonString(out, ErrorKindName(file.errorKind));
  }
  out += "}\n";
}

void AppendCsvField(std::string& out, std::string_view text) { AppendCsvValue(out, text, false); }

void AppendCsvHeader(std::string& out, const std::vector<RecordColumn>& columns) {
  AppendCsvHeader(out, columns, CsvCustomColumns{});
}

void AppendCsvHeader(std::string& out, const std::vector<RecordColumn>& columns,
                     const CsvCustomColumns& custom) {
  out += "Filename";
  for (const RecordColumn& c : columns) {
    out += ',';
    AppendCsvField(out, c.header);
  }
  // The header must list the same columns, in the same order, as AppendCsvStart and
  // AppendCsvCustomCells write, and Error,ErrorKind always come last.
  if (custom.label) out += ",label";
  for (const std::string& name : custom.names) {
    out += ',';
    AppendCsvField(out, "custom:" + name);
  }
  out += ",Error,ErrorKind\r\n";
}

void AppendCsvRecord(std::string& out, const RecordFile& file, const std::vector<RecordColumn>& columns,
                     FormulaGuard guard) {
  AppendCsvRecord(out, file, columns, guard, CsvCustomColumns{});
}

void AppendCsvStart(std::string& out, const RecordFile& file, const std::vector<RecordColumn>& columns,
                    FormulaGuard guard, bool label) {
  const bool guarded = guard == FormulaGuard::On;
  AppendCsvValue(out, file.filename, guarded);
  for (const RecordColumn& c : columns) {
    out += ',';
    // A failed file gets only the separators, so its cells stay empty while the column count still
    // matches the header.
    if (file.info == nullptr) continue;
    if (const auto* text = c.property ? std::get_if<std::string>(&file.info->get(*c.property)) : nullptr)
      AppendCsvValue(out, *text, guarded);
    else
      AppendPlainValue(out, c, *file.info);
  }
  if (label) {
    out += ',';
    if (file.info != nullptr) AppendCsvValue(out, LabelText(*file.info), guarded);
  }
}

void AppendCsvCustomCells(std::string& out, const std::vector<workbook::CustomProperty>& properties,
                          const std::vector<std::string>& names, FormulaGuard guard) {
  std::string text;
  for (const std::string& name : names) {
    out += ',';
    const workbook::CustomValue* v = nullptr;
    for (const workbook::CustomProperty& p : properties) {
      if (EqualsIgnoringCase(p.name, name)) {
        v = &p.value;
        break;
      }
    }
    // A property the file lacks leaves an empty cell.
    if (v == nullptr) continue;
    text.clear();
    AppendCustomText(text, *v);
    // Only texts from the file can begin like a formula; a negative number is written as is.
    AppendCsvValue(out, text, guard == FormulaGuard::On && std::holds_alternative<std::string>(*v));
  }
}

void AppendCsvEnd(std::string& out, bool failed, std::string_view error, workbook::ErrorKind kind,
                  FormulaGuard guard) {
  out += ',';
  // A successful record ends in two empty cells (,,\r\n); the kind names contain no commas or
  // quotes, so they are written unquoted.
  if (failed) {
    AppendCsvValue(out, error, guard == FormulaGuard::On);
    out += ',';
    out += ErrorKindName(kind);
  } else {
    out += ',';
  }
  out += "\r\n";
}

void AppendCsvRecord(std::string& out, const RecordFile& file, const std::vector<RecordColumn>& columns,
                     FormulaGuard guard, const CsvCustomColumns& custom) {
  AppendCsvStart(out, file, columns, guard, custom.label);
  // An empty list that lives for the whole run, so a failed file still has a list to search and
  // gets an empty cell for every name.
  static const std::vector<workbook::CustomProperty> kNone;
  AppendCsvCustomCells(out, file.info != nullptr ? file.info->custom : kNone, custom.names, guard);
  AppendCsvEnd(out, file.info == nullptr, file.error, file.errorKind, guard);
}

}  // namespace tess::cli

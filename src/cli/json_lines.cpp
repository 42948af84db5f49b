/*
 * Turns one workbook's read result into a JSON Lines record. AppendRecord walks a column table
 * built once from the property catalogue and writes each header with its value as text from
 * ValueText, whose dates go through IsoUtc and CivilFromDays. Every string goes through
 * AppendJsonString, which escapes ASCII controls, quotes and backslashes, copies valid UTF-8
 * sequences whole, and uses the invalid-prefix length from Utf8Sequence to know how many bytes one
 * U+FFFD replaces.
 */
#include "cli/json_lines.h"

#include <array>
#include <cstdio>
#include <optional>

#include "properties/catalogue.h"

namespace tess::cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendEscapedControl(std::string& out, unsigned char c) {
  switch (c) {
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
  }
}

/// Length of the valid UTF-8 sequence at \p i, or 0 when the bytes there are not one;
/// \p maximal is set to the number of bytes that form the longest invalid prefix (at least 1).
std::size_t Utf8Sequence(std::string_view s, std::size_t i, std::size_t& maximal) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;  // no overlong forms
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    maximal = 1;
    return 0;
  }
  std::size_t k = 1;
  // Stopping at the end of the text makes a truncated sequence an invalid prefix: "\xE2\x82" at
  // the end gives k = 2, so both bytes become one U+FFFD.
  for (; k < need && i + k < s.size(); ++k) {
    const unsigned char t = b(i + k);
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) break;
  }
  // A bad byte ends the run before it: "\xE0\x80" stops at k = 1 because 0x80 is below 0xA0, so
  // only 0xE0 is replaced and 0x80 is looked at on its own next.
  if (k == need) return need;
  maximal = k;
  return 0;
}

/// Days since 1970-01-01 to a civil date (proleptic Gregorian), valid for any int64 range used here.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Moves day zero to a March 1, so a leap day falls at the end of a counted year. Worked for z =
  // 0: era 4, doe 135080, yoe 369, doy 306, mp 10, giving day 1, month 1 and year 1969 + 1 = 1970.
  z += 719468;
  // Rounds down for negative days, so each era is a whole block of 146097 days (400 years).
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

/// The engine's property for each catalogue entry (nothing for the worksheet count).
struct Column {
  const char* header;
  std::optional<workbook::Property> property;
};

std::array<Column, kCatalogueSize> MakeColumns() {
  std::array<Column, kCatalogueSize> columns{};
  for (std::size_t i = 0; i < kCatalogueSize; ++i) {
    const PropertyEntry& e = kPropertyCatalogue[i];
    columns[i].header = e.header;
    // The worksheet-count entry keeps no property; AppendRecord writes it from worksheetCount
    // instead.
    if (!e.isSheetCount()) columns[i].property = workbook::PropertyByName(e.source);
  }
  return columns;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20)
        AppendEscapedControl(out, c);
      else if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    std::size_t maximal = 1;
    const std::size_t n = Utf8Sequence(text, i, maximal);
    if (n > 0) {
      out.append(text.data() + i, n);
      i += n;
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD
      i += maximal;
    }
  }
  out += '"';
}

std::string IsoUtc(workbook::UtcDateTime t) {
  std::int64_t days = t.unixSeconds / 86400;
  // C++ division truncates toward zero, so one second before the epoch gives secs -1; the fix-up
  // makes it day -1 at 86399, that is 1969-12-31T23:59:59Z.
  std::int64_t secs = t.unixSeconds % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(y), m, d,
                static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  return buf;
}

std::string ValueText(const workbook::PropertyValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  if (const auto* date = std::get_if<workbook::UtcDateTime>(&value)) return IsoUtc(*date);
  return {};
}

void AppendRecord(std::string& out, std::string_view filename, const workbook::ReadResult& result) {
  // Built on the first call only and reused by every later record.
  static const std::array<Column, kCatalogueSize> columns = MakeColumns();
  out += "{\"Filename\":";
  AppendJsonString(out, filename);
  for (const Column& c : columns) {
    out += ',';
    AppendJsonString(out, c.header);
    out += ':';
    // A failed read still writes every header, with an empty value, so all lines have the same
    // keys.
    if (!result.ok()) {
      out += "\"\"";
    } else if (c.property) {
      AppendJsonString(out, ValueText(result.info->get(*c.property)));
    } else {
      // The count is quoted, so this value is a string like the other columns.
      out += '"';
      out += std::to_string(result.info->worksheetCount);
      out += '"';
    }
  }
  if (!result.ok()) {
    out += ",\"Error\":";
    AppendJsonString(out, result.error);
  }
  out += "}\n";
}

}  // namespace tess::cli

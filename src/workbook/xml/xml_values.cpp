// Values as XML Schema writes them (dates with optional time and zone, durations, whole numbers)
// and the `_xHHHH_` escapes of Office texts.
#include "xml/xml_values.h"

#include <cstdint>

#include "toolkit/dates.h"
#include "toolkit/text.h"

namespace tess::workbook::detail::xml {
namespace {

// Reads exactly `count` decimal digits at s[pos]; advances pos.
bool Digits(std::string_view s, std::size_t& pos, int count, int& value) {
  // Leaves pos where it was on failure, so a caller can try another reading at the same spot;
  // value may already be partly overwritten.
  if (pos + count > s.size()) return false;
  value = 0;
  for (int k = 0; k < count; ++k) {
    const char c = s[pos + k];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool Expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<UtcDateTime> ParseW3cdtf(std::string_view text) {
  const std::string_view s = toolkit::TrimSpace(text);
  std::size_t pos = 0;
  // Month and day default to 1 and the time to midnight, so "2005" reads as 1 January 2005, 00:00
  // UTC.
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  if (!Digits(s, pos, 4, year)) return std::nullopt;
  if (pos < s.size()) {
    if (!Expect(s, pos, '-') || !Digits(s, pos, 2, month) || month < 1 || month > 12) return std::nullopt;
  }
  if (pos < s.size()) {
    if (!Expect(s, pos, '-') || !Digits(s, pos, 2, day)) return std::nullopt;
  }
  // The day is range-checked nowhere else in this function, so a day such as 30 in February must
  // be refused by this call; it runs before any time is read.
  if (!toolkit::DaysSince1970(year, month, day)) return std::nullopt;
  std::int64_t offsetSeconds = 0;
  if (pos < s.size()) {
    // A time is reached only after a full date: with only a year or a month, the next byte must be
    // '-', so "2005T10:15" is refused at the month step.
    if (s[pos] != 'T' && s[pos] != 't') return std::nullopt;
    ++pos;
    if (!Digits(s, pos, 2, hour) || !Expect(s, pos, ':') || !Digits(s, pos, 2, minute)) return std::nullopt;
    if (pos < s.size() && s[pos] == ':') {
      ++pos;
      if (!Digits(s, pos, 2, second)) return std::nullopt;
      if (pos < s.size() && s[pos] == '.') {
        ++pos;
        // The digits of the fraction are skipped and dropped, but at least one must follow the
        // dot.
        const std::size_t first = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        if (pos == first) return std::nullopt;
      }
    }
    // A second of 60 is refused, as is hour 24.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (pos < s.size()) {
      const char zone = s[pos++];
      if (zone == 'Z' || zone == 'z') {
        // UTC
      } else if (zone == '+' || zone == '-') {
        int oh = 0, om = 0;
        if (!Digits(s, pos, 2, oh) || !Expect(s, pos, ':') || !Digits(s, pos, 2, om) || oh > 23 || om > 59)
          return std::nullopt;
        // "+02:00" gives 7200 and "-05:30" gives -19800; DateAt receives the offset as written.
        offsetSeconds = (oh * 3600 + om * 60) * (zone == '+' ? 1 : -1);
      } else {
        return std::nullopt;
      }
    }
  }
  // Anything left after the last field, such as a second zone, makes the text invalid.
  if (pos != s.size()) return std::nullopt;
  return toolkit::DateAt(year, month, day, hour, minute, second, offsetSeconds);
}

std::optional<std::int64_t> ParseWholeNumber(std::string_view text) {
  std::string_view s = toolkit::TrimSpace(text);
  // Only one '+' is removed; a '-' fails the digit test below, so negatives are refused.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Refuses before value * 10 + digit could pass INT64_MAX: "9223372036854775807" is accepted,
    // "9223372036854775808" is refused.
    if (value > (static_cast<std::uint64_t>(INT64_MAX) - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> ParseDurationSeconds(std::string_view text) {
  const std::string_view s = toolkit::TrimSpace(text);
  // "P1D" is the shortest valid text: 'P', a number and a designator.
  if (s.size() < 3 || s[0] != 'P') return std::nullopt;
  // Days, hours, minutes and seconds, each at most once and in that order.
  constexpr std::int64_t kUnits[] = {86400, 3600, 60, 1};
  constexpr char kDesignators[] = {'D', 'H', 'M', 'S'};
  constexpr std::int64_t kLimit = INT64_MAX / 86400;
  std::int64_t total = 0;
  int next = 0;  // index of the first designator still allowed
  bool inTime = false, any = false, timeAny = false;
  std::size_t pos = 1;
  while (pos < s.size()) {
    if (s[pos] == 'T') {
      if (inTime) return std::nullopt;
      inTime = true;
      // After 'T' the search starts at H, so a D there is not matched.
      next = 1;
      ++pos;
      continue;
    }
    std::int64_t number = 0;
    const std::size_t first = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (number > kLimit) return std::nullopt;
      number = number * 10 + (s[pos++] - '0');
    }
    // Every number must be followed by one more byte, its designator.
    if (pos == first || pos >= s.size()) return std::nullopt;
    if (s[pos] == '.') {  // a fraction, allowed on the seconds only
      ++pos;
      const std::size_t digits = pos;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
      // A fraction is only allowed right before 'S'; its digits are dropped.
      if (pos == digits || pos >= s.size() || s[pos] != 'S') return std::nullopt;
    }
    int unit = next;
    while (unit < 4 && kDesignators[unit] != s[pos]) ++unit;
    // D must come before 'T', and H, M and S after it: "P1H" is refused.
    if (unit == 4 || (unit == 0) == inTime) return std::nullopt;  // Y, months, or D after T
    const std::int64_t add = number * kUnits[unit];               // number <= kLimit: no overflow
    // Totals are held at or below INT64_MAX / 2.
    if (add > INT64_MAX / 2 - total) return std::nullopt;
    total += add;
    next = unit + 1;
    any = true;
    timeAny = timeAny || inTime;
    ++pos;
  }
  // "P1DT", with a 'T' but no time after it, is refused.
  if (!any || (inTime && !timeAny)) return std::nullopt;
  return total;
}

std::string DecodeEscapes(std::string text) {
  // Text without any "_x" is returned as it came, without a copy.
  if (text.find("_x") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const long unit = toolkit::OfficeEscapeAt(text, i);
    if (unit < 0) {
      out.push_back(text[i++]);
      continue;
    }
    // An escape "_xHHHH_" is seven bytes.
    i += 7;
    char32_t c = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = toolkit::OfficeEscapeAt(text, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // "_xD83D__xDE00_" gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        i += 7;
      } else {
        // The unit after a lone high surrogate is not consumed; it is decoded on the next pass.
        c = 0xFFFD;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      c = 0xFFFD;
    }
    // An escaped NUL adds nothing to the output.
    if (c != 0) toolkit::AppendUtf8(out, c);
  }
  return out;
}

}  // namespace tess::workbook::detail::xml

// What the engine's tests share: dates from the C library (an independent oracle), a readable
// form of a property value, and the check that a workbook holds exactly the properties a case lists.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tessarine/workbook.h"

namespace tess::workbook::test_support {

/// Seconds since 1970 of a UTC calendar time, by timegm().
inline std::int64_t Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return static_cast<std::int64_t>(timegm(&tm));
}

/// A date value: of a UTC calendar time, or of seconds since 1970.
inline PropertyValue Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return UtcDateTime{Utc(y, mo, d, h, mi, s)};
}
inline PropertyValue Date(std::int64_t unixSeconds) { return UtcDateTime{unixSeconds}; }
inline PropertyValue Text(const char* s) { return std::string(s); }

/// A value as a failure message shows it: its kind and content.
inline std::string Describe(const PropertyValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return "(no value)";
  if (const auto* s = std::get_if<std::string>(&v)) return "text \"" + *s + "\"";
  if (const auto* n = std::get_if<std::int64_t>(&v)) return "number " + std::to_string(*n);
  return "date " + std::to_string(std::get<UtcDateTime>(v).unixSeconds);
}

using Properties = std::vector<std::pair<Property, PropertyValue>>;

/// Every property listed has its value in `info`; every other one has no value.
inline void ExpectProperties(const WorkbookInfo& info, const Properties& expected,
                             const std::string& where = {}) {
  for (std::size_t i = 0; i < kBuiltinPropertyCount; ++i) {
    const auto p = static_cast<Property>(i);
    PropertyValue want;
    for (const auto& [q, v] : expected)
      if (q == p) want = v;
    EXPECT_EQ(Describe(info.get(p)), Describe(want))
        << where << (where.empty() ? "" : ": ") << PropertyName(p);
  }
}
/// The same for a map of property to value.
template <class Map>
void ExpectProperties(const WorkbookInfo& info, const Map& expected, const std::string& where = {}) {
  ExpectProperties(info, Properties(expected.begin(), expected.end()), where);
}

}  // namespace tess::workbook::test_support

// Dates as the readers give them: whole seconds of UTC within the years 1601 to 9999.
#pragma once

#include <cstdint>
#include <optional>

#include "tessarine/workbook.h"

namespace tess::workbook::toolkit {

/// 1601-01-01T00:00:00Z and 9999-12-31T23:59:59Z in seconds since 1970: where FILETIME begins,
/// and the last second a four-digit year can show.
inline constexpr std::int64_t kFirstDate = -11'644'473'600;
inline constexpr std::int64_t kLastDate = 253'402'300'799;

/// The date at `unixSeconds`, or nothing outside kFirstDate..kLastDate. Every reader makes its
/// dates here, so that no output (window, text, CSV, JSON Lines, workbook) gets a year it cannot
/// write in four digits; a date outside the range is no value, as an unreadable one is.
inline std::optional<UtcDateTime> DateAt(std::int64_t unixSeconds) {
  if (unixSeconds < kFirstDate || unixSeconds > kLastDate) return std::nullopt;
  return UtcDateTime{unixSeconds};
}

}  // namespace tess::workbook::toolkit

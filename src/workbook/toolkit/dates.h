// Dates as the readers give them: whole seconds of UTC within the years 1601 to 9999.
#pragma once

#include <chrono>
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

/// Days since 1970-01-01 of a day of the proleptic Gregorian calendar, or nothing when there is
/// no such day (a month outside 1-12, a day past the month's end, 29 February of a common year).
/// Years 0 to 9999. The calendar is the standard library's.
inline std::optional<std::int64_t> DaysSince1970(int year, int month, int day) {
  if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days{date}.time_since_epoch().count();
}

/// The date of a calendar day and time of day in UTC, shifted by `offsetSeconds` east of UTC;
/// nothing for a day that does not exist or a result outside kFirstDate..kLastDate (DateAt).
inline std::optional<UtcDateTime> DateAt(int year, int month, int day, int hour, int minute, int second,
                                         std::int64_t offsetSeconds = 0) {
  const std::optional<std::int64_t> days = DaysSince1970(year, month, day);
  if (!days) return std::nullopt;
  return DateAt(*days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds);
}

}  // namespace tess::workbook::toolkit

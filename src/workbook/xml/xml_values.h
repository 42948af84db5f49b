// Values as XML Schema writes them (xsd:dateTime and its W3CDTF subsets, xsd:duration, whole
// numbers) and the `_xHHHH_` escapes of Office texts, shared by the readers of XML-based formats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tessarine/workbook.h"

namespace tess::workbook::detail::xml {

/// The date of a W3CDTF (or xsd:dateTime) text: "2005", "2005-06", "2005-06-12" (midnight UTC),
/// "2005-06-12T10:15Z", "2005-06-12T10:15:30.45+02:00". A time without a zone is taken as UTC;
/// fractions of a second are dropped. Leading and trailing whitespace is ignored. Nothing for
/// empty or invalid text (a month 13, 30 February, hour 24, a missing digit) and for a date
/// that is in UTC before 1601 or after 9999 (toolkit::DateAt).
std::optional<UtcDateTime> ParseW3cdtf(std::string_view text);

/// A whole, non-negative decimal number (surrounding whitespace and a '+' allowed) that fits
/// in 64 bits; nothing otherwise (an editing time cannot be negative).
std::optional<std::int64_t> ParseWholeNumber(std::string_view text);

/// An xsd:duration of days, hours, minutes and seconds ("PT1H30M", "P2DT3H", "PT90.5S") in
/// whole seconds (fractions dropped). Nothing for a negative duration, one with years or
/// months (they have no fixed length), empty or invalid text, or one that overflows.
std::optional<std::int64_t> ParseDurationSeconds(std::string_view text);

/// Decodes the `_xHHHH_` escapes that OOXML and Office XML write in texts and names, into
/// UTF-8. Each escape is one UTF-16 code unit (hex digits in either case); a surrogate pair
/// written as two escapes gives one character, a lone surrogate gives U+FFFD, and an escaped
/// NUL is dropped. `_x005F_` escapes the underscore, so "_x005F_x0041_" reads "_x0041_". Other
/// text is kept as is (and text without escapes is returned without a copy).
std::string DecodeEscapes(std::string text);

}  // namespace tess::workbook::detail::xml

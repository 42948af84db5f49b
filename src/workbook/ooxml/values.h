// Property values as OOXML writes them: escaped text, W3CDTF dates, whole minutes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tess::workbook::detail::ooxml {

/// Decodes the `_xHHHH_` escapes of OOXML text into UTF-8. Each escape is one UTF-16 code
/// unit (hex digits in either case); a surrogate pair written as two escapes gives one
/// character, a lone surrogate gives U+FFFD, and an escaped NUL is dropped. `_x005F_`
/// escapes the underscore, so "_x005F_x0041_" reads "_x0041_". Other text is kept as is.
std::string DecodeEscapes(std::string_view text);

/// A W3CDTF (or xsd:dateTime) text as seconds since 1970-01-01T00:00:00Z:
/// "2005", "2005-06", "2005-06-12" (midnight UTC), "2005-06-12T10:15Z",
/// "2005-06-12T10:15:30.45+02:00". A time without a zone is taken as UTC; fractions of a
/// second are dropped. Leading and trailing whitespace is ignored. Nothing for empty or
/// invalid text (a month 13, 30 February, hour 24, a missing digit).
std::optional<std::int64_t> ParseW3cdtf(std::string_view text);

/// A whole, non-negative decimal number (surrounding whitespace and a '+' allowed) that fits
/// in 64 bits; nothing otherwise (an editing time cannot be negative).
std::optional<std::int64_t> ParseWholeNumber(std::string_view text);

}  // namespace tess::workbook::detail::ooxml

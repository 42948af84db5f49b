// The JSON Lines record of one workbook, as tessarine-cli prints it.
#pragma once

#include <string>
#include <string_view>

#include "tessarine/workbook.h"

namespace tess::cli {

/// Appends \p text as a JSON string literal: quotes, backslashes and control characters
/// escaped; bytes that are not valid UTF-8 become U+FFFD, one per maximal invalid run
/// start, as the WHATWG decoder does.
void AppendJsonString(std::string& out, std::string_view text);

/// "2021-08-31T10:15:00Z".
std::string IsoUtc(workbook::UtcDateTime t);

/// A value as text: "" for no value, texts as they are, numbers in decimal, dates in ISO 8601 UTC.
std::string ValueText(const workbook::PropertyValue& value);

/// Appends one line (with its "\n"): "Filename", the eighteen column headers in catalogue
/// order, and "Error" when \p result is a failure (the other values then empty).
void AppendRecord(std::string& out, std::string_view filename, const workbook::ReadResult& result);

}  // namespace tess::cli

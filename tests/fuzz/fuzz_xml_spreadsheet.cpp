// Fuzz target: the XML Spreadsheet 2003 reader over arbitrary bytes (the sniff is bypassed).
#include <cstddef>
#include <cstdint>

#include "detail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace detail = tess::workbook::detail;
  try {
    if (detail::xmlss::ReadXmlSpreadsheet(detail::Bytes{data, size}).worksheetCount < 0) __builtin_trap();
  } catch (const detail::FormatError&) {
  }
  // With the custom properties and label.
  try {
    const auto info = detail::xmlss::ReadXmlSpreadsheet(detail::Bytes{data, size}, detail::ReadOptions{true});
    if (info.custom.size() > tess::workbook::kMaxCustomProperties) __builtin_trap();
  } catch (const detail::FormatError&) {
  }
  return 0;
}

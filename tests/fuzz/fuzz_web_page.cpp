// Fuzz target: the web page reader and the MIME web archive reader over arbitrary bytes (the
// sniffs are bypassed).
#include <cstddef>
#include <cstdint>

#include "detail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace detail = tess::workbook::detail;
  const detail::Bytes bytes{data, size};
  try {
    if (detail::web::ReadWebPage(bytes).worksheetCount < 1) __builtin_trap();
  } catch (const detail::FormatError&) {
  }
  try {
    if (detail::web::ReadMimeArchive(bytes).worksheetCount < 1) __builtin_trap();
  } catch (const detail::FormatError&) {
  }
  // With the custom properties and label.
  try {
    const auto info = detail::web::ReadWebPage(bytes, {}, detail::ReadOptions{true});
    if (info.custom.size() > tess::workbook::kMaxCustomProperties) __builtin_trap();
  } catch (const detail::FormatError&) {
  }
  return 0;
}

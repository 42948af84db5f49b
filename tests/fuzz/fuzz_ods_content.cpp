// Fuzz target: the streamed read of an OpenDocument content part, fed in chunks of a size the
// input chooses (its first byte), so that tags, comments and terminators split between chunks
// are exercised; and the same bytes as a flat OpenDocument file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "detail.h"
#include "ods/ods.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace detail = tess::workbook::detail;
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  const std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    if (detail::ods::CountContentSheets(content, chunk) < 0) __builtin_trap();
  } catch (const detail::FormatError&) {
  }
  try {
    detail::ods::ReadFlat(detail::Bytes{data + 1, size - 1});
  } catch (const detail::FormatError&) {
  }
  try {
    detail::ods::ReadFlat(detail::Bytes{data + 1, size - 1}, detail::ReadOptions{true});
  } catch (const detail::FormatError&) {
  }
  return 0;
}

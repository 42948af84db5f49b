// Fuzz target: the BIFF2-4 reader over arbitrary bytes (the sniff is bypassed).
#include <cstddef>
#include <cstdint>

#include "detail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace detail = tess::workbook::detail;
  try {
    if (detail::oldbiff::ReadOldBiff(detail::Bytes{data, size}).worksheetCount < 0) __builtin_trap();
  } catch (const detail::FormatError&) {
  }
  return 0;
}

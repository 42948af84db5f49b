// Fuzz target: the engine over arbitrary bytes, which mostly exercises the ZIP, relationship,
// XML and BIFF12 readers when seeded with packages. Any outcome but a crash, a hang, a leak or
// a malformed result is fine.
#include <cstddef>
#include <cstdint>

#include "tessarine/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = tess::workbook::ReadWorkbookFromMemory(data, size);
  if (result.ok() ? result.info->worksheetCount < 0 : result.error.empty()) __builtin_trap();
  return 0;
}

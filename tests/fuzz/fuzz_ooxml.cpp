// Fuzz target: the engine over arbitrary bytes, which mostly exercises the ZIP, relationship,
// XML and BIFF12 readers when seeded with packages. Any outcome but a crash, a hang, a leak or
// a malformed result is fine.
#include <cstddef>
#include <cstdint>

#include "tessarine/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = tess::workbook::ReadWorkbookFromMemory(data, size);
  if (result.ok() ? result.info->worksheetCount < 0 : result.error.empty()) __builtin_trap();
  // With the custom properties and label: the same outcome, within the limits.
  tess::workbook::FileHints hints;
  hints.customProperties = true;
  const auto custom = tess::workbook::ReadWorkbookFromMemory(data, size, hints);
  if (custom.ok() != result.ok()) __builtin_trap();
  if (custom.ok() && custom.info->custom.size() > tess::workbook::kMaxCustomProperties) __builtin_trap();
  return 0;
}

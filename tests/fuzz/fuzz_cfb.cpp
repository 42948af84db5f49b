// Fuzz target: whole files through the engine, aimed at the compound-file reader (.xls).
#include <cstddef>
#include <cstdint>

#include "tessarine/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = tess::workbook::ReadWorkbookFromMemory(data, size);
  // With the custom properties and label: the same outcome, within the limits.
  tess::workbook::FileHints hints;
  hints.customProperties = true;
  const auto custom = tess::workbook::ReadWorkbookFromMemory(data, size, hints);
  if (custom.ok() != result.ok()) __builtin_trap();
  if (custom.ok() && custom.info->custom.size() > tess::workbook::kMaxCustomProperties) __builtin_trap();
  return 0;
}

// Fuzz target: whole files through the engine, aimed at the compound-file reader (.xls).
#include <cstddef>
#include <cstdint>

#include "tessarine/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tess::workbook::ReadWorkbookFromMemory(data, size);
  return 0;
}

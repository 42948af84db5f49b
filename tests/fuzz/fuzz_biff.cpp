// Fuzz target: the BIFF record scan over a workbook stream held in memory.
#include <cstddef>
#include <cstdint>

#include "biff/biff.h"
#include "detail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tess::workbook::detail::MemorySource stream(data, size);
  try {
    tess::workbook::detail::CountBiffWorksheets(stream);
  } catch (const tess::workbook::detail::FormatError&) {
  }
  return 0;
}

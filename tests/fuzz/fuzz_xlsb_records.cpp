// Fuzz target: the BIFF12 sheet-list scan of binary workbook parts. The input is scanned as a
// whole, and again fed in growing pieces (the first byte sets the step), as it is while a part
// is inflated; both must agree.
#include <cstddef>
#include <cstdint>

#include "xlsb/biff12.h"

using tess::workbook::detail::xlsb::SheetListScanner;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SheetListScanner whole;
  whole.ScanAll(data, size);

  SheetListScanner pieces;
  const std::size_t step = size > 0 ? data[0] % 64 + 1 : 1;
  std::size_t fed = 0;
  while (fed < size && pieces.status() == SheetListScanner::Status::NeedMore) {
    fed = fed + step < size ? fed + step : size;
    pieces.Scan(data, fed);
  }
  if (pieces.status() == SheetListScanner::Status::NeedMore) pieces.ScanAll(data, size);

  if (whole.status() != pieces.status() || whole.relationshipIds() != pieces.relationshipIds())
    __builtin_trap();
  return 0;
}

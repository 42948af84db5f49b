// Fuzz target: the property-set parser, fed one stream's bytes, read as both kinds of stream.
#include <cstddef>
#include <cstdint>

#include "propset/property_set.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tess::workbook::detail::PropertySetStream;
  tess::workbook::WorkbookInfo info;
  tess::workbook::detail::ReadPropertySet(data, size, PropertySetStream::Summary, info);
  tess::workbook::detail::CustomCollector custom(info, true);
  tess::workbook::detail::ReadPropertySet(data, size, PropertySetStream::DocumentSummary, info, &custom);
  if (info.custom.size() > tess::workbook::kMaxCustomProperties) __builtin_trap();
  return 0;
}

// Reader of the two property-set streams ([MS-OLEPS]) that hold a compound file's built-in document
// properties.
#pragma once

#include <cstddef>

#include "custom/custom_properties.h"
#include "tessarine/workbook.h"

namespace tess::workbook::detail {

/// Which property-set stream the bytes come from.
enum class PropertySetStream {
  Summary,          // "\005SummaryInformation"
  DocumentSummary,  // "\005DocumentSummaryInformation", with its user-defined section
};

/// Reads the built-in properties held by one property-set stream into info (only properties that
/// are still without a value are set). Parts that do not parse (bad offsets, unknown value types,
/// sections of other formats) are skipped; never reads outside data[0, size).
/// With `custom`, the user-defined section's properties are added to it too (names from the
/// section's dictionary; the format's own `_PID_` names left out).
void ReadPropertySet(const unsigned char* data, std::size_t size, PropertySetStream stream,
                     WorkbookInfo& info, CustomCollector* custom = nullptr);

}  // namespace tess::workbook::detail

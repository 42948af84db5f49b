// OpenDocument spreadsheets: what the reader shares with its tests and fuzz target (the reader's
// entry points are in detail.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <pugixml.hpp>
#include <string_view>

#include "custom/custom_properties.h"
#include "detail.h"

namespace tess::workbook::detail::ods {

/// Counts the sheets of a content.xml held in memory, fed to the scan `chunk` bytes at a time
/// (as the package reader feeds it while inflating); damage as ReadPackage raises it.
std::int64_t CountContentSheets(std::string_view content, std::size_t chunk);

/// Fills the properties from an office:meta element; with `custom`, its meta:user-defined
/// elements are added to it (meta:name; the meta:value-type float, percentage and currency as
/// reals, date as a date, boolean as true or false, anything else as text).
void ReadMeta(pugi::xml_node meta, WorkbookInfo& info, CustomCollector* custom = nullptr);

}  // namespace tess::workbook::detail::ods

// OpenDocument spreadsheets: what the reader shares with its tests and fuzz target (the reader's
// entry points are in detail.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "custom/custom_properties.h"
#include "detail.h"
#include "xml/part_reader.h"

namespace tess::workbook::detail::ods {

/// Counts the sheets of a content.xml held in memory, fed to the scan `chunk` bytes at a time
/// (as the package reader feeds it while inflating); damage as ReadPackage raises it.
std::int64_t CountContentSheets(std::string_view content, std::size_t chunk);

/// Fills the properties from the office:meta element whose Start token was just read, reading
/// to its End; with `custom`, its meta:user-defined
/// elements are added to it (meta:name; the meta:value-type float, percentage and currency as
/// reals, date as a date, boolean as true or false, anything else as text).
void ReadMeta(xml::PartReader& meta, WorkbookInfo& info, CustomCollector* custom = nullptr);

}  // namespace tess::workbook::detail::ods

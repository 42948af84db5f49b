// OpenDocument spreadsheets: the ZIP package (.ods) and the flat XML document (.fods).
#pragma once

#include <cstddef>
#include <cstdint>
#include <pugixml.hpp>
#include <string_view>

#include "detail.h"

namespace tess::workbook::detail {

class ZipArchive;

namespace ods {

/// True when the file is a ZIP whose first entry is a stored `mimetype` naming an OpenDocument
/// spreadsheet (as the format asks writers to put it).
bool LooksLikePackage(Bytes file);

/// True when the archive has a `mimetype` entry naming an OpenDocument spreadsheet, wherever
/// it is.
bool IsSpreadsheetPackage(const ZipArchive& zip);

/// Reads a package: properties from meta.xml, sheets from content.xml, which is streamed and
/// read only up to the end of the spreadsheet body.
WorkbookInfo ReadPackage(Bytes file);
WorkbookInfo ReadPackage(const ZipArchive& zip);

/// True when the file is XML whose document element is an office:document of spreadsheet type.
bool LooksLikeFlat(Bytes file);

/// Reads a flat document in one pass: office:meta, then the sheets of office:spreadsheet.
WorkbookInfo ReadFlat(Bytes file);

/// Counts the sheets of a content.xml held in memory, fed to the scan `chunk` bytes at a time
/// (as the package reader feeds it while inflating); damage as ReadPackage raises it.
std::int64_t CountContentSheets(std::string_view content, std::size_t chunk);

/// Fills the properties from an office:meta element.
void ReadMeta(pugi::xml_node meta, WorkbookInfo& info);

}  // namespace ods
}  // namespace tess::workbook::detail

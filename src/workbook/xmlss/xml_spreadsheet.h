// XML Spreadsheet 2003: one XML document with root Workbook in
// urn:schemas-microsoft-com:office:spreadsheet.
#pragma once

#include "detail.h"

namespace tess::workbook::detail::xmlss {

/// True when the file is XML whose document element is an XML Spreadsheet Workbook.
bool LooksLikeXmlSpreadsheet(Bytes file);

/// Reads the properties from the DocumentProperties child of the root, and counts its
/// Worksheet children, in one streamed pass (the document holds every cell).
WorkbookInfo ReadXmlSpreadsheet(Bytes file);

}  // namespace tess::workbook::detail::xmlss

// The sheet list of an XML workbook part (SpreadsheetML, Transitional or Strict).
#pragma once

#include <cstddef>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tess::workbook::detail::ooxml {

/// Searches data for the first end tag of an element named "sheets" (any prefix, spaces
/// allowed before '>') whose name begins at or after `from`. Returns the offset just past
/// its '>' and puts the tag's qualified name in `tagName`; 0 when there is none yet.
/// Used to stop inflating a workbook part once its sheet list has been read.
std::size_t FindSheetsEnd(std::string_view data, std::size_t from, std::string& tagName);

/// Parses a workbook part that was cut right after a "sheets" end tag (`tagName` its
/// qualified name), in place. True when the cut text holds the workbook's document element
/// and its complete <sheets> child, so that the rest of the part need not be read; false
/// when the whole part must be parsed instead (the end tag was in a comment or closed some
/// other element, or the text before it is not well-formed).
bool ParseWorkbookPrefix(pugi::xml_document& doc, char* data, std::size_t size, std::string_view tagName);

/// The relationship id (r:id) of each <sheet> of the workbook's <sheets>, in order; the views
/// point into the document. Raises "not a workbook" when the document element is not a
/// SpreadsheetML workbook, and "damaged workbook" for a sheet without a relationship id.
void ReadSheetRelationshipIds(pugi::xml_node root, std::vector<std::string_view>& ids);

}  // namespace tess::workbook::detail::ooxml

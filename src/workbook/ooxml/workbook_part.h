// The sheet list of an XML workbook part (SpreadsheetML, Transitional or Strict).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "xml/part_reader.h"

namespace tess::workbook::detail::ooxml {

/// Searches data for the first end tag of an element named "sheets" (any prefix, spaces
/// allowed before '>') whose name begins at or after `from`. Returns the offset just past
/// its '>' (and puts the tag's qualified name in `tagName` when given); 0 when there is none yet.
/// Used to stop inflating a workbook part once its sheet list has been read.
std::size_t FindSheetsEnd(std::string_view data, std::size_t from, std::string* tagName = nullptr);

/// Reads the relationship id (r:id) of each <sheet> of the workbook's <sheets>, in order, up to
/// the end of <sheets> (or of the document when it has none); the views point into the part.
/// Raises "not a workbook" when the document element is not a SpreadsheetML workbook, and
/// "damaged workbook" for a sheet without a relationship id; a sheet whose id is empty names
/// no part and is left out. False when the part, read with
/// an end that may be cut, ends before the sheet list does.
bool ReadSheetRelationshipIds(xml::PartReader& part, std::vector<std::string_view>& ids);

}  // namespace tess::workbook::detail::ooxml

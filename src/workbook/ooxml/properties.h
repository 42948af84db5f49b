// The core and extended properties parts of a package.
#pragma once

#include <pugixml.hpp>

#include "tessarine/workbook.h"

namespace tess::workbook::detail::ooxml {

/// Sets Title, Subject, Author, Keywords, Comments, Category, Last Author, Revision Number,
/// Creation Date, Last Save Time and Last Print Date from a parsed core-properties part.
/// Elements are matched by namespace URI; the first of each counts. Empty text and
/// unreadable dates give no value. Keywords written as <cp:value> children (with or
/// without text around them) are joined with "; ".
void ReadCoreProperties(pugi::xml_node root, WorkbookInfo& info);

/// Sets Manager, Company, Hyperlink Base, Template and Total Editing Time (whole minutes,
/// 64-bit) from a parsed extended-properties part, Transitional or Strict.
void ReadExtendedProperties(pugi::xml_node root, WorkbookInfo& info);

}  // namespace tess::workbook::detail::ooxml

// The core and extended properties parts of a package.
#pragma once

#include "tessarine/workbook.h"
#include "xml/part_reader.h"

namespace tess::workbook::detail::ooxml {

/// Sets Title, Subject, Author, Keywords, Comments, Category, Last Author, Revision Number,
/// Creation Date, Last Save Time and Last Print Date from a core-properties part, read to its end.
/// Elements are matched by namespace URI; the first of each counts. Empty text and
/// unreadable dates give no value. Keywords written as <cp:value> children (with or
/// without text around them) are joined with "; ".
void ReadCoreProperties(xml::PartReader& part, WorkbookInfo& info);

/// Sets Manager, Company, Hyperlink Base, Template and Total Editing Time (whole minutes,
/// 64-bit) from an extended-properties part, Transitional or Strict, read to its end.
void ReadExtendedProperties(xml::PartReader& part, WorkbookInfo& info);

}  // namespace tess::workbook::detail::ooxml

// The DocumentProperties element of Office's own XML vocabulary, which XML Spreadsheet 2003
// documents and the web pages the spreadsheet application saves both carry.
#pragma once

#include <string_view>

#include "custom/custom_properties.h"
#include "tessarine/workbook.h"
#include "xml/part_reader.h"

namespace tess::workbook::detail::xml {

/// The namespace of DocumentProperties and its children.
inline constexpr std::string_view kOfficeNamespace = "urn:schemas-microsoft-com:office:office";

/// Fills the properties from the DocumentProperties element whose Start token was just read,
/// reading to its End: Title, Subject, Author, Keywords,
/// Description (Comments), LastAuthor, Created, LastSaved, LastPrinted, Category, Manager,
/// Company, HyperlinkBase, Revision and TotalTime (minutes). Children are matched by
/// namespace and local name; the first of each counts; empty text, an unreadable date or an
/// unreadable editing time gives no value.
void ReadOfficeDocumentProperties(PartReader& properties, WorkbookInfo& info);

/// Adds the custom properties of the CustomDocumentProperties element whose Start token was
/// just read, reading to its End: each child element of the
/// office namespace is one, its local name the property's name with `_xHHHH_` escapes decoded,
/// its dt:dt attribute the type (string; float and number as reals; i1 to i8, int and the
/// unsigned ones as whole numbers; boolean as true or false; dateTime, dateTime.tz and date as
/// dates); any other type, or a value that does not read as its type, is its text.
void ReadOfficeCustomProperties(PartReader& properties, CustomCollector& custom);

}  // namespace tess::workbook::detail::xml

// The DocumentProperties element of Office's own XML vocabulary, which XML Spreadsheet 2003
// documents and the web pages the spreadsheet application saves both carry.
#pragma once

#include <pugixml.hpp>
#include <string_view>

#include "tessarine/workbook.h"

namespace tess::workbook::detail::xml {

/// The namespace of DocumentProperties and its children.
inline constexpr std::string_view kOfficeNamespace = "urn:schemas-microsoft-com:office:office";

/// Fills the properties from a DocumentProperties element: Title, Subject, Author, Keywords,
/// Description (Comments), LastAuthor, Created, LastSaved, LastPrinted, Category, Manager,
/// Company, HyperlinkBase, Revision and TotalTime (minutes). Children are matched by
/// namespace and local name; the first of each counts; empty text, an unreadable date or an
/// unreadable editing time gives no value.
void ReadOfficeDocumentProperties(pugi::xml_node properties, WorkbookInfo& info);

}  // namespace tess::workbook::detail::xml

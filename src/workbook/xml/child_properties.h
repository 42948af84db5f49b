// The one reader of property elements: the children of an element (OOXML's core and extended
// properties, OpenDocument's office:meta, Office XML's DocumentProperties) mapped to properties
// by a table of "child element -> property", over the pull reader.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "tessarine/workbook.h"
#include "xml/part_reader.h"

namespace tess::workbook::detail::xml {

/// How a child element's text becomes a value. Empty text, an unreadable date and an unreadable
/// (or negative) time give no value.
enum class ValueKind {
  Text,          // the element's own text
  EscapedText,   // the element's own text, `_xHHHH_` escapes decoded (DecodeEscapes)
  Date,          // an XML Schema date and time (ParseW3cdtf)
  WholeMinutes,  // a whole number of minutes (ParseWholeNumber)
  Duration,      // an XML Schema duration, in whole minutes rounded down (ParseDurationSeconds)
  Keyword,       // one keyword per element, trimmed; every element counts, joined with "; "
  Read,          // what the row's `read` makes of the element (it reads to the element's End)
};

/// One row of a table: the child element by local name and namespace URI, and its property.
struct ChildProperty {
  std::string_view local;
  std::string_view uri;  // empty: the namespace of the element whose children are read
  Property property;
  ValueKind kind;
  std::string (*read)(PartReader&) = nullptr;  // for ValueKind::Read; an empty result is no value
};

/// Reads the children of the element whose Start token was just read, to its End. A child
/// that matches a row sets the row's property; the first child of each row counts (Keyword rows
/// take every one). `other`, when given, is asked first about each child element and returns
/// true when it has read it to its End. Text inside children of children is not looked at.
void ReadChildProperties(PartReader& reader, std::span<const ChildProperty> table, WorkbookInfo& info,
                         const std::function<bool(PartReader&)>& other = {});

/// The element's own text (as PartReader::OwnText) as a string of its own.
std::string OwnTextString(PartReader& reader);

}  // namespace tess::workbook::detail::xml

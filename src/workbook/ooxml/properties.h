// The core and extended properties parts of a package.
#pragma once

#include <optional>
#include <string_view>

#include "custom/custom_properties.h"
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

/// Adds the custom properties of a custom-properties part (Transitional or Strict), read to its
/// end, its cut or until `out` is full, to `out`: each <property name="..."> with its vt: value. Texts,
/// integers (1 to 8 bytes, signed or not; an unsigned one beyond 64 signed bits as text), reals, booleans and
/// dates keep their types; any other value is its text.
void ReadCustomProperties(xml::PartReader& part, CustomCollector& out);

/// The sensitivity label of a label-information part (docMetadata/LabelInfo.xml), read to its
/// end: the first label enabled and not removed, its id without braces. `listed` says whether
/// the part names any label at all (then it, not the custom properties, says which applies).
std::optional<SensitivityLabel> ReadLabelInfo(xml::PartReader& part, bool& listed);

}  // namespace tess::workbook::detail::ooxml

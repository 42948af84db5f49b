// Open Packaging Conventions: part names, relationship targets and the names we look for,
// in their Transitional and Strict forms.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/part_reader.h"

namespace tess::workbook::detail::ooxml {

/// Namespace URIs.
namespace ns {
inline constexpr std::string_view kRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kCoreProperties =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
inline constexpr std::string_view kDublinCore = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kDublinCoreTerms = "http://purl.org/dc/terms/";
inline constexpr std::string_view kExtendedProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
inline constexpr std::string_view kExtendedPropertiesStrict =
    "http://purl.oclc.org/ooxml/officeDocument/extendedProperties";
inline constexpr std::string_view kSpreadsheet = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kSpreadsheetStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
inline constexpr std::string_view kOfficeRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kOfficeRelationshipsStrict =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";
inline constexpr std::string_view kCustomProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties";
inline constexpr std::string_view kCustomPropertiesStrict =
    "http://purl.oclc.org/ooxml/officeDocument/customProperties";
inline constexpr std::string_view kVariantTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
inline constexpr std::string_view kVariantTypesStrict =
    "http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes";
inline constexpr std::string_view kLabelMetadata =
    "http://schemas.microsoft.com/office/2020/mipLabelMetadata";
}  // namespace ns

/// What a relationship type says the target is, as far as we care.
enum class RelationshipKind {
  Other,
  OfficeDocument,
  CoreProperties,
  ExtendedProperties,
  CustomProperties,
  ClassificationLabels,  // docMetadata/LabelInfo.xml: the sensitivity labels applied
  Worksheet,
  Chartsheet,
  Dialogsheet,
  Macrosheet,  // Excel 4 macro sheets, plain and international
};

/// Classifies a relationship type URI (Transitional, Strict, and the lower-case
/// "officedocument" spelling some writers use; compared ignoring ASCII case).
RelationshipKind KindOfRelationship(std::string_view type);

/// One relationship; the views point into the relationships part.
struct Relationship {
  std::string_view id;
  std::string_view target;
  RelationshipKind kind = RelationshipKind::Other;
  bool external = false;
};

/// The relationships of a relationships part, in document order, read to its end. False when
/// the document element is not a Relationships element.
bool ReadRelationships(xml::PartReader& part, std::vector<Relationship>& out);

/// The name of the relationships part of a part ("" for the package itself):
/// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", "" gives "_rels/.rels".
std::string RelationshipsPartName(std::string_view sourcePart);

/// The part name (no leading '/') that an internal relationship target refers to, from the
/// part `sourcePart` ("" for the package): relative targets are resolved against the
/// source's folder, absolute ones ("/xl/workbook.xml") from the package root, "." and ".."
/// segments removed. Nothing when the target names no part (empty, or a URI with a scheme).
std::optional<std::string> ResolveTarget(std::string_view sourcePart, std::string_view target);

}  // namespace tess::workbook::detail::ooxml

// Core properties (Dublin Core and OPC terms) and extended properties (app.xml).
#include "ooxml/properties.h"

#include <string>
#include <string_view>

#include "ooxml/package.h"
#include "ooxml/values.h"
#include "toolkit/text.h"
#include "xml/xml_part.h"
#include "xml/xml_values.h"

namespace tess::workbook::detail::ooxml {
namespace {

enum class Kind { Text, Date, Keywords, Minutes };

struct Source {
  std::string_view local;
  std::string_view uri;
  Property property;
  Kind kind;
};

constexpr Source kCore[] = {
    {"title", ns::kDublinCore, Property::Title, Kind::Text},
    {"subject", ns::kDublinCore, Property::Subject, Kind::Text},
    {"creator", ns::kDublinCore, Property::Author, Kind::Text},
    {"keywords", ns::kCoreProperties, Property::Keywords, Kind::Keywords},
    {"description", ns::kDublinCore, Property::Comments, Kind::Text},
    {"category", ns::kCoreProperties, Property::Category, Kind::Text},
    {"lastModifiedBy", ns::kCoreProperties, Property::LastAuthor, Kind::Text},
    {"revision", ns::kCoreProperties, Property::RevisionNumber, Kind::Text},
    {"created", ns::kDublinCoreTerms, Property::CreationDate, Kind::Date},
    {"modified", ns::kDublinCoreTerms, Property::LastSaveTime, Kind::Date},
    {"lastPrinted", ns::kCoreProperties, Property::LastPrintDate, Kind::Date},
};

constexpr Source kExtended[] = {
    {"Manager", {}, Property::Manager, Kind::Text},
    {"Company", {}, Property::Company, Kind::Text},
    {"HyperlinkBase", {}, Property::HyperlinkBase, Kind::Text},
    {"Template", {}, Property::Template, Kind::Text},
    {"TotalTime", {}, Property::TotalEditingTime, Kind::Minutes},
};

// Keywords: plain text, or <cp:value> items (possibly between text) joined with "; ".
std::string KeywordsText(pugi::xml_node element) {
  bool hasValues = false;
  for (pugi::xml_node child = element.first_child(); child && !hasValues; child = child.next_sibling())
    hasValues = xml::IsElement(child, "value", {ns::kCoreProperties});
  if (!hasValues) return xml::OwnText(element);
  std::string joined;
  auto add = [&joined](std::string_view piece) {
    piece = toolkit::TrimSpace(piece);
    if (piece.empty()) return;
    if (!joined.empty()) joined += "; ";
    joined += piece;
  };
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      add(child.value());
    } else if (xml::IsElement(child, "value", {ns::kCoreProperties})) {
      add(xml::OwnText(child));
    }
  }
  return joined;
}

void SetValue(const Source& source, pugi::xml_node element, WorkbookInfo& info) {
  PropertyValue& slot = info.get(source.property);
  switch (source.kind) {
    case Kind::Text:
    case Kind::Keywords: {
      std::string text =
          DecodeEscapes(source.kind == Kind::Text ? xml::OwnText(element) : KeywordsText(element));
      if (!text.empty()) slot = std::move(text);
      break;
    }
    case Kind::Date:
      if (auto seconds = xml::ParseW3cdtf(xml::OwnText(element))) slot = UtcDateTime{*seconds};
      break;
    case Kind::Minutes:
      if (auto minutes = xml::ParseWholeNumber(xml::OwnText(element))) slot = *minutes;
      break;
  }
}

// Reads the children of `root` that match the table; the first match of each entry counts.
template <std::size_t N>
void ReadChildren(pugi::xml_node root, const Source (&table)[N], std::string_view defaultUri,
                  WorkbookInfo& info) {
  bool seen[N] = {};
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view local = xml::LocalName(child.name());
    for (std::size_t i = 0; i < N; ++i) {
      if (seen[i] || table[i].local != local) continue;
      const std::string_view uri = table[i].uri.empty() ? defaultUri : table[i].uri;
      if (xml::NamespaceOf(child) != uri) continue;
      seen[i] = true;
      SetValue(table[i], child, info);
      break;
    }
  }
}

}  // namespace

void ReadCoreProperties(pugi::xml_node root, WorkbookInfo& info) {
  if (!xml::IsElement(root, "coreProperties", {ns::kCoreProperties})) return;
  ReadChildren(root, kCore, {}, info);
}

void ReadExtendedProperties(pugi::xml_node root, WorkbookInfo& info) {
  if (!xml::IsElement(root, "Properties", {ns::kExtendedProperties, ns::kExtendedPropertiesStrict})) return;
  ReadChildren(root, kExtended, xml::NamespaceOf(root), info);
}

}  // namespace tess::workbook::detail::ooxml

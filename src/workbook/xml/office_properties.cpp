// DocumentProperties of Office XML.
#include "xml/office_properties.h"

#include <string>

#include "xml/xml_part.h"
#include "xml/xml_values.h"

namespace tess::workbook::detail::xml {
namespace {

enum class Kind { Text, Date, Minutes };

struct Source {
  std::string_view local;
  Property property;
  Kind kind;
};

constexpr Source kFields[] = {
    {"Title", Property::Title, Kind::Text},
    {"Subject", Property::Subject, Kind::Text},
    {"Author", Property::Author, Kind::Text},
    {"Keywords", Property::Keywords, Kind::Text},
    {"Description", Property::Comments, Kind::Text},
    {"LastAuthor", Property::LastAuthor, Kind::Text},
    {"Created", Property::CreationDate, Kind::Date},
    {"LastSaved", Property::LastSaveTime, Kind::Date},
    {"LastPrinted", Property::LastPrintDate, Kind::Date},
    {"Category", Property::Category, Kind::Text},
    {"Manager", Property::Manager, Kind::Text},
    {"Company", Property::Company, Kind::Text},
    {"HyperlinkBase", Property::HyperlinkBase, Kind::Text},
    {"Revision", Property::RevisionNumber, Kind::Text},
    {"TotalTime", Property::TotalEditingTime, Kind::Minutes},
};

}  // namespace

void ReadOfficeDocumentProperties(pugi::xml_node properties, WorkbookInfo& info) {
  bool seen[std::size(kFields)] = {};
  ChildNamespaces namespaces(properties);
  for (pugi::xml_node child = properties.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view local = LocalName(child.name());
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
      const Source& source = kFields[i];
      if (seen[i] || local != source.local || namespaces.Of(child) != kOfficeNamespace) continue;
      seen[i] = true;
      PropertyValue& slot = info.get(source.property);
      std::string text = OwnText(child);
      switch (source.kind) {
        case Kind::Text:
          if (!text.empty()) slot = std::move(text);
          break;
        case Kind::Date:
          if (const auto date = ParseW3cdtf(text)) slot = *date;
          break;
        case Kind::Minutes:
          if (const auto minutes = ParseWholeNumber(text)) slot = *minutes;
          break;
      }
      break;
    }
  }
}

}  // namespace tess::workbook::detail::xml

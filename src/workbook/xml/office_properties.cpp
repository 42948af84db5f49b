// DocumentProperties of Office XML.
#include "xml/office_properties.h"

#include <charconv>
#include <string>

#include "toolkit/text.h"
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

namespace {

// The data-type namespace of the dt:dt attribute.
constexpr std::string_view kDataTypes = "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882";

template <typename T>
std::optional<T> Number(std::string_view text) {
  text = toolkit::TrimSpace(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

CustomValue TypedValue(std::string_view type, std::string text) {
  if (type == "float" || type == "number" || type == "r4" || type == "r8") {
    if (const auto r = Number<double>(text)) return *r;
  } else if (type == "int" || type == "i1" || type == "i2" || type == "i4" || type == "i8" || type == "ui1" ||
             type == "ui2" || type == "ui4" || type == "ui8") {
    if (const auto n = Number<std::int64_t>(text)) return *n;
  } else if (type == "boolean") {
    const std::string_view t = toolkit::TrimSpace(text);
    if (t == "1" || t == "true") return true;
    if (t == "0" || t == "false") return false;
  } else if (type == "dateTime" || type == "dateTime.tz" || type == "date") {
    if (const auto date = ParseW3cdtf(text)) return *date;
  }
  return text;
}

}  // namespace

void ReadOfficeCustomProperties(pugi::xml_node properties, CustomCollector& custom) {
  ChildNamespaces namespaces(properties);
  for (pugi::xml_node child = properties.first_child(); child && !custom.Full();
       child = child.next_sibling()) {
    if (child.type() != pugi::node_element || namespaces.Of(child) != kOfficeNamespace) continue;
    std::string_view type = "string";
    for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
      if (LocalName(a.name()) == "dt" && NamespaceOf(child, a) == kDataTypes) type = a.value();
    custom.Add(DecodeEscapes(std::string(LocalName(child.name()))), TypedValue(type, OwnText(child)));
  }
}

}  // namespace tess::workbook::detail::xml

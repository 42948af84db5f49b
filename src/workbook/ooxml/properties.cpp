// Core properties (Dublin Core and OPC terms) and extended properties (app.xml).
#include "ooxml/properties.h"

#include <charconv>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/package.h"
#include "ooxml/values.h"
#include "toolkit/text.h"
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

using Token = xml::PartReader::Token;

// Keywords: plain text, or <cp:value> items (possibly between text) joined with "; ".
std::string KeywordsText(xml::PartReader& part) {
  const std::size_t depth = part.depth();
  std::string own;                  // the element's own text, for when it has no items
  std::vector<std::string> pieces;  // its text runs and items, in order
  bool hasValues = false;
  for (Token token = part.Next(); token != Token::Done && token != Token::Cut; token = part.Next()) {
    if (token == Token::End && part.depth() == depth) break;
    if (token == Token::Text && part.depth() == depth) {
      own.append(part.text());
      pieces.emplace_back(part.text());
    } else if (token == Token::Start && part.depth() == depth + 1 && part.Is("value", {ns::kCoreProperties})) {
      hasValues = true;
      std::string item;
      part.AppendOwnText(item);
      pieces.push_back(std::move(item));
    }
  }
  if (!hasValues) return own;
  std::string joined;
  for (const std::string& piece : pieces) {
    const std::string_view trimmed = toolkit::TrimSpace(piece);
    if (trimmed.empty()) continue;
    if (!joined.empty()) joined += "; ";
    joined += trimmed;
  }
  return joined;
}

std::string OwnText(xml::PartReader& part) {
  std::string spare;
  const std::string_view text = part.OwnText(spare);
  return text.data() == spare.data() ? std::move(spare) : std::string(text);
}

// Reads the element of the Start token just read, to its end.
void SetValue(const Source& source, xml::PartReader& part, WorkbookInfo& info) {
  PropertyValue& slot = info.get(source.property);
  switch (source.kind) {
    case Kind::Text:
    case Kind::Keywords: {
      std::string text = DecodeEscapes(source.kind == Kind::Text ? OwnText(part) : KeywordsText(part));
      if (!text.empty()) slot = std::move(text);
      break;
    }
    case Kind::Date: {
      std::string spare;
      if (const auto date = xml::ParseW3cdtf(part.OwnText(spare))) slot = *date;
      break;
    }
    case Kind::Minutes: {
      std::string spare;
      if (auto minutes = xml::ParseWholeNumber(part.OwnText(spare))) slot = *minutes;
      break;
    }
  }
}

// Reads the children of the document element that match the table, to the end of the part;
// the first match of each entry counts.
template <std::size_t N>
void ReadChildren(xml::PartReader& part, const Source (&table)[N], std::string_view defaultUri,
                  WorkbookInfo& info) {
  bool seen[N] = {};
  for (Token token = part.Next(); token != Token::Done; token = part.Next()) {
    if (token != Token::Start || part.depth() != 2) continue;
    const std::string_view local = part.local();
    for (std::size_t i = 0; i < N; ++i) {
      if (seen[i] || table[i].local != local) continue;
      const std::string_view uri = table[i].uri.empty() ? defaultUri : table[i].uri;
      if (part.uri() != uri) continue;
      seen[i] = true;
      SetValue(table[i], part, info);
      break;
    }
  }
}

// Reads the rest of a part that is not what was expected, so that damage in it still shows.
void Skip(xml::PartReader& part) {
  while (part.Next() != Token::Done) {
  }
}

}  // namespace

void ReadCoreProperties(xml::PartReader& part, WorkbookInfo& info) {
  if (part.Next() != Token::Start || !part.Is("coreProperties", {ns::kCoreProperties})) return Skip(part);
  ReadChildren(part, kCore, {}, info);
}

void ReadExtendedProperties(xml::PartReader& part, WorkbookInfo& info) {
  if (part.Next() != Token::Start ||
      !part.Is("Properties", {ns::kExtendedProperties, ns::kExtendedPropertiesStrict}))
    return Skip(part);
  // The extended properties' own namespace, read before the children replace the current element.
  const std::string ns(part.uri());
  ReadChildren(part, kExtended, ns, info);
}

}  // namespace tess::workbook::detail::ooxml

namespace tess::workbook::detail::ooxml {
namespace {

template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  text = toolkit::TrimSpace(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The value of a vt: element of local name `type` whose text is `text` (references decoded).
CustomValue VariantValue(std::string_view type, std::string_view text) {
  const auto is = [&](std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
      if (type == n) return true;
    return false;
  };
  if (is({"i1", "i2", "i4", "i8", "int", "ui1", "ui2", "ui4", "ui8", "uint"})) {
    if (const auto n = ParseNumber<std::int64_t>(text)) return *n;
  } else if (is({"r4", "r8", "decimal"})) {
    if (const auto r = ParseNumber<double>(text)) return *r;
  } else if (type == "bool") {
    const std::string_view t = toolkit::TrimSpace(text);
    if (t == "true" || t == "1") return true;
    if (t == "false" || t == "0") return false;
  } else if (is({"filetime", "date"})) {
    if (const auto date = xml::ParseW3cdtf(text)) return *date;
  }
  return DecodeEscapes(std::string(text));
}

// The value of a vt: element (the Start token just read), read to its end.
CustomValue VariantValue(xml::PartReader& part) {
  const std::string_view type = part.local();
  std::string spare;
  return VariantValue(type, part.OwnText(spare));
}

}  // namespace

void ReadCustomProperties(xml::PartReader& part, CustomCollector& out) {
  if (part.Next() != Token::Start ||
      !part.Is("Properties", {ns::kCustomProperties, ns::kCustomPropertiesStrict}))
    return Skip(part);
  std::string name;
  bool inProperty = false;
  bool hasValue = false;
  for (Token token = part.Next(); token != Token::Done && token != Token::Cut && !out.Full();
       token = part.Next()) {
    if (token == Token::End && part.depth() == 2) inProperty = false;
    if (token != Token::Start) continue;
    if (part.depth() == 2) {
      inProperty = part.local() == "property";
      hasValue = false;
      if (inProperty) {
        bool found = false;
        // A plain string (no _xHHHH_ escapes there): LibreOffice and Office write names as they are.
        name = std::string(part.Attribute({}, "name", found));
        inProperty = found;
      }
    } else if (part.depth() == 3 && inProperty && !hasValue &&
               part.Is(part.local(), {ns::kVariantTypes, ns::kVariantTypesStrict})) {
      hasValue = true;
      out.Add(std::move(name), VariantValue(part));
    }
  }
}

std::optional<SensitivityLabel> ReadLabelInfo(xml::PartReader& part, bool& listed) {
  listed = false;
  if (part.Next() != Token::Start || !part.Is("labelList", {ns::kLabelMetadata})) {
    Skip(part);
    return std::nullopt;
  }
  std::optional<SensitivityLabel> label;
  const auto isTrue = [](std::string_view v) { return v == "1" || v == "true"; };
  for (Token token = part.Next(); token != Token::Done; token = part.Next()) {
    if (token != Token::Start || part.depth() != 2 || !part.Is("label", {ns::kLabelMetadata})) continue;
    listed = true;
    if (label) continue;
    bool found = false;
    std::string_view id = toolkit::TrimSpace(part.Attribute({}, "id", found));
    if (!found) continue;
    const bool enabled = isTrue(part.Attribute({}, "enabled", found));
    const bool removed = isTrue(part.Attribute({}, "removed", found));
    if (!enabled || removed) continue;
    if (id.size() >= 2 && id.front() == '{' && id.back() == '}') id = id.substr(1, id.size() - 2);
    if (id.empty()) continue;
    label = SensitivityLabel{std::string(id), {}};
    CutCustomText(label->id);
  }
  return label;
}

}  // namespace tess::workbook::detail::ooxml

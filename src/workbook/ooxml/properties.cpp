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
#include "xml/child_properties.h"
#include "xml/xml_values.h"

namespace tess::workbook::detail::ooxml {
namespace {

using xml::ValueKind;

// Declared ahead so the kCore table below can name it as the keywords reader.
std::string Keywords(xml::PartReader& part);

// Each row matches a child element by local name and namespace and says which property it fills
// and how its value is read. Only keywords uses ValueKind::Read with its own reader, since that
// element may hold item children.
constexpr xml::ChildProperty kCore[] = {
    {"title", ns::kDublinCore, Property::Title, ValueKind::EscapedText},
    {"subject", ns::kDublinCore, Property::Subject, ValueKind::EscapedText},
    {"creator", ns::kDublinCore, Property::Author, ValueKind::EscapedText},
    {"description", ns::kDublinCore, Property::Comments, ValueKind::EscapedText},
    {"category", ns::kCoreProperties, Property::Category, ValueKind::EscapedText},
    {"lastModifiedBy", ns::kCoreProperties, Property::LastAuthor, ValueKind::EscapedText},
    {"revision", ns::kCoreProperties, Property::RevisionNumber, ValueKind::EscapedText},
    {"created", ns::kDublinCoreTerms, Property::CreationDate, ValueKind::Date},
    {"modified", ns::kDublinCoreTerms, Property::LastSaveTime, ValueKind::Date},
    {"lastPrinted", ns::kCoreProperties, Property::LastPrintDate, ValueKind::Date},
    {"keywords", ns::kCoreProperties, Property::Keywords, ValueKind::Read, Keywords},
};

// In the namespace of the part's document element (Transitional or Strict).
constexpr xml::ChildProperty kExtended[] = {
    {"Manager", {}, Property::Manager, ValueKind::EscapedText},
    {"Company", {}, Property::Company, ValueKind::EscapedText},
    {"HyperlinkBase", {}, Property::HyperlinkBase, ValueKind::EscapedText},
    {"Template", {}, Property::Template, ValueKind::EscapedText},
    {"TotalTime", {}, Property::TotalEditingTime, ValueKind::WholeMinutes},
};

using Token = xml::PartReader::Token;

// Keywords: plain text, or <cp:value> items (possibly between text) joined with "; ".
std::string KeywordsText(xml::PartReader& part) {
  // Reads until the End at the element's own depth, or Done or Cut. Text tokens at that depth go
  // to both own and pieces, and cp:value children go to pieces only. Example: "a
  // <cp:value>b</cp:value><cp:value> </cp:value>c" gives pieces "a ", "b", " ", "c", joined as "a;
  // b; c".
  const std::size_t depth = part.depth();
  std::string own;                  // the element's own text, for when it has no items
  std::vector<std::string> pieces;  // its text runs and items, in order
  bool hasValues = false;
  for (Token token = part.Next(); token != Token::Done && token != Token::Cut; token = part.Next()) {
    if (token == Token::End && part.depth() == depth) break;
    if (token == Token::Text && part.depth() == depth) {
      own.append(part.text());
      pieces.emplace_back(part.text());
    } else if (token == Token::Start && part.depth() == depth + 1 &&
               part.Is("value", {ns::kCoreProperties})) {
      hasValues = true;
      std::string item;
      part.AppendOwnText(item);
      pieces.push_back(std::move(item));
    }
  }
  // With no items the text comes back untrimmed; only joined pieces are trimmed and blank ones
  // dropped.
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

// Escapes are decoded once, on the joined text, after trimming.
std::string Keywords(xml::PartReader& part) { return DecodeEscapes(KeywordsText(part)); }

// Reads the rest of a part that is not what was expected, so that damage in it still shows.
void Skip(xml::PartReader& part) {
  while (part.Next() != Token::Done) {
  }
}

}  // namespace

void ReadCoreProperties(xml::PartReader& part, WorkbookInfo& info) {
  // A wrong root leaves info untouched; either way the part is drained to Done.
  if (part.Next() != Token::Start || !part.Is("coreProperties", {ns::kCoreProperties})) return Skip(part);
  xml::ReadChildProperties(part, kCore, info);
  Skip(part);
}

void ReadExtendedProperties(xml::PartReader& part, WorkbookInfo& info) {
  // Works like ReadCoreProperties, with the root accepted in either the Transitional or the Strict
  // namespace.
  if (part.Next() != Token::Start ||
      !part.Is("Properties", {ns::kExtendedProperties, ns::kExtendedPropertiesStrict}))
    return Skip(part);
  xml::ReadChildProperties(part, kExtended, info);
  Skip(part);
}

}  // namespace tess::workbook::detail::ooxml

namespace tess::workbook::detail::ooxml {
namespace {

template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  // Trims spaces and drops one leading '+', then the number must use up all that is left: " +42 "
  // gives 42, while "4x", "++1" and "" give nothing. A value out of the type's range also gives
  // nothing.
  text = toolkit::TrimSpace(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The value of a vt: element of local name `type` whose text is `text` (references decoded).
CustomValue VariantValue(std::string_view type, std::string_view text) {
  // Any type not listed, or text that fails to parse for its type, falls through to text with
  // escapes decoded. Unsigned types are read as signed 64-bit, so a ui8 above 9223372036854775807
  // comes back as text, and so does a bool of "yes".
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

// Works as a small state machine: a depth-2 property element with a name attribute opens a
// property, and the first vt: child at depth 3 supplies its value. Reading stops at Done, Cut or
// once the collector is full, so the part may be left partly read.
void ReadCustomProperties(xml::PartReader& part, CustomCollector& out) {
  if (part.Next() != Token::Start ||
      !part.Is("Properties", {ns::kCustomProperties, ns::kCustomPropertiesStrict}))
    return Skip(part);
  std::string name;
  bool inProperty = false;
  bool hasValue = false;
  for (Token token = part.Next(); token != Token::Done && token != Token::Cut && !out.Full();
       token = part.Next()) {
    // An End at depth 2 closes whatever property was open, so no later value is credited to it.
    if (token == Token::End && part.depth() == 2) inProperty = false;
    if (token != Token::Start) continue;
    if (part.depth() == 2) {
      inProperty = part.local() == "property";
      hasValue = false;
      if (inProperty) {
        bool found = false;
        // A plain string (no _xHHHH_ escapes there): LibreOffice and Office write names as they are.
        name = std::string(part.Attribute({}, "name", found));
        // A property without a name attribute stays closed, and its values are ignored.
        inProperty = found;
      }
    } else if (part.depth() == 3 && inProperty && !hasValue &&
               part.Is(part.local(), {ns::kVariantTypes, ns::kVariantTypesStrict})) {
      // Reached only for the first vt: child of a named property, of any local name in either vt
      // namespace; hasValue turns later siblings away.
      hasValue = true;
      // name is moved out here; the next property assigns it afresh, and duplicate names reach the
      // collector as they are.
      out.Add(std::move(name), VariantValue(part));
    }
  }
}

std::optional<SensitivityLabel> ReadLabelInfo(xml::PartReader& part, bool& listed) {
  // Reset first, so a part with the wrong root reports no labels.
  listed = false;
  if (part.Next() != Token::Start || !part.Is("labelList", {ns::kLabelMetadata})) {
    Skip(part);
    return std::nullopt;
  }
  std::optional<SensitivityLabel> label;
  const auto isTrue = [](std::string_view v) { return v == "1" || v == "true"; };
  for (Token token = part.Next(); token != Token::Done; token = part.Next()) {
    if (token != Token::Start || part.depth() != 2 || !part.Is("label", {ns::kLabelMetadata})) continue;
    // Any label element marks the list as non-empty, even one that is skipped or comes after the
    // chosen label.
    listed = true;
    // The first usable label wins; later ones only affect listed.
    if (label) continue;
    bool found = false;
    std::string_view id = toolkit::TrimSpace(part.Attribute({}, "id", found));
    if (!found) continue;
    const bool enabled = isTrue(part.Attribute({}, "enabled", found));
    const bool removed = isTrue(part.Attribute({}, "removed", found));
    // enabled must read exactly "1" or "true", and removed must not.
    if (!enabled || removed) continue;
    // Braces around the id are dropped: "{abc}" gives "abc", and "{}" leaves an empty id that is
    // passed over.
    if (id.size() >= 2 && id.front() == '{' && id.back() == '}') id = id.substr(1, id.size() - 2);
    if (id.empty()) continue;
    label = SensitivityLabel{std::string(id), {}};
    CutCustomText(label->id);
  }
  return label;
}

}  // namespace tess::workbook::detail::ooxml

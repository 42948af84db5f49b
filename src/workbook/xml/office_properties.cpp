// DocumentProperties of Office XML.
#include "xml/office_properties.h"

#include <charconv>
#include <string>

#include "toolkit/text.h"
#include "xml/child_properties.h"
#include "xml/xml_values.h"

namespace tess::workbook::detail::xml {
namespace {

// Every row below names this URI, so a child matches only in the office namespace, whatever the
// parent's namespace is.
constexpr std::string_view kOffice = kOfficeNamespace;

// A row's index is its bit in ReadChildProperties' mask of rows already read; fifteen rows stay
// well under its limit of 64. Keywords is Text, not Keyword here, so only the first Keywords
// element counts.
constexpr ChildProperty kFields[] = {
    {"Title", kOffice, Property::Title, ValueKind::Text},
    {"Subject", kOffice, Property::Subject, ValueKind::Text},
    {"Author", kOffice, Property::Author, ValueKind::Text},
    {"Keywords", kOffice, Property::Keywords, ValueKind::Text},
    {"Description", kOffice, Property::Comments, ValueKind::Text},
    {"LastAuthor", kOffice, Property::LastAuthor, ValueKind::Text},
    {"Created", kOffice, Property::CreationDate, ValueKind::Date},
    {"LastSaved", kOffice, Property::LastSaveTime, ValueKind::Date},
    {"LastPrinted", kOffice, Property::LastPrintDate, ValueKind::Date},
    {"Category", kOffice, Property::Category, ValueKind::Text},
    {"Manager", kOffice, Property::Manager, ValueKind::Text},
    {"Company", kOffice, Property::Company, ValueKind::Text},
    {"HyperlinkBase", kOffice, Property::HyperlinkBase, ValueKind::Text},
    {"Revision", kOffice, Property::RevisionNumber, ValueKind::Text},
    {"TotalTime", kOffice, Property::TotalEditingTime, ValueKind::WholeMinutes},
};

}  // namespace

void ReadOfficeDocumentProperties(PartReader& properties, WorkbookInfo& info) {
  // With no `other` reader, every child that matches no row is passed over.
  ReadChildProperties(properties, kFields, info);
}

namespace {

// The data-type namespace of the dt:dt attribute.
constexpr std::string_view kDataTypes = "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882";

// Trims the text and drops one leading '+', which from_chars refuses. The whole text must parse: "
// +42 " gives 42, while "42x" or an empty text gives nothing.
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
  // Unsigned types are read into int64_t, so a ui8 value above its maximum does not parse and
  // stays text.
  if (type == "float" || type == "number" || type == "r4" || type == "r8") {
    if (const auto r = Number<double>(text)) return *r;
  } else if (type == "int" || type == "i1" || type == "i2" || type == "i4" || type == "i8" || type == "ui1" ||
             type == "ui2" || type == "ui4" || type == "ui8") {
    if (const auto n = Number<std::int64_t>(text)) return *n;
  } else if (type == "boolean") {
    const std::string_view t = toolkit::TrimSpace(text);
    // Only exact spellings are read: "True" stays text.
    if (t == "1" || t == "true") return true;
    if (t == "0" || t == "false") return false;
  } else if (type == "dateTime" || type == "dateTime.tz" || type == "date") {
    if (const auto date = ParseW3cdtf(text)) return *date;
  }
  return text;
}

}  // namespace

void ReadOfficeCustomProperties(PartReader& properties, CustomCollector& custom) {
  using Token = PartReader::Token;
  const std::size_t depth = properties.depth();
  for (Token token = properties.Next(); token != Token::Done && token != Token::Cut;
       token = properties.Next()) {
    if (token == Token::End && properties.depth() == depth) break;
    // Children are passed over once the collector is full, and also when they are outside the
    // office namespace. Their own children are never taken, because only depth + 1 starts count.
    if (token != Token::Start || properties.depth() != depth + 1 || custom.Full() ||
        properties.uri() != kOfficeNamespace)
      continue;
    bool found = false;
    const std::string_view dt = properties.Attribute(kDataTypes, "dt", found);
    // The type and the name are copied before OwnTextString moves the reader on, since a streamed
    // window may move under views of the tag.
    const std::string type(found ? dt : std::string_view("string"));
    std::string name = DecodeEscapes(std::string(properties.local()));
    // OwnTextString reads the child to its End, so the loop resumes at its next sibling.
    custom.Add(std::move(name), TypedValue(type, OwnTextString(properties)));
  }
}

}  // namespace tess::workbook::detail::xml

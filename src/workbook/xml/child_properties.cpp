// Table-driven reading of property elements.
#include "xml/child_properties.h"

#include <cstdint>
#include <string>

#include "toolkit/text.h"
#include "xml/xml_values.h"

namespace tess::workbook::detail::xml {

std::string OwnTextString(PartReader& reader) {
  std::string spare;
  const std::string_view text = reader.OwnText(spare);
  return text.data() == spare.data() ? std::move(spare) : std::string(text);
}

void ReadChildProperties(PartReader& reader, std::span<const ChildProperty> table, WorkbookInfo& info,
                         const std::function<bool(PartReader&)>& other) {
  using Token = PartReader::Token;
  const std::size_t depth = reader.depth();
  std::uint64_t seen = 0;  // rows read, one bit each (a table has at most 64)
  std::string keywords;
  std::optional<Property> keywordProperty;
  // For rows in the parent's namespace: a copy, as a streamed window may move under a view.
  std::string parentUri;
  for (const ChildProperty& row : table)
    if (row.uri.empty()) {
      parentUri = reader.uri();
      break;
    }
  for (Token token = reader.Next(); token != Token::Done && token != Token::Cut; token = reader.Next()) {
    if (token == Token::End && reader.depth() == depth) break;
    if (token != Token::Start || reader.depth() != depth + 1) continue;
    if (other && other(reader)) continue;
    const std::string_view local = reader.local();
    for (std::size_t i = 0; i < table.size(); ++i) {
      const ChildProperty& row = table[i];
      if (row.local != local) continue;
      if (reader.uri() != (row.uri.empty() ? std::string_view(parentUri) : row.uri)) continue;
      const std::uint64_t bit = std::uint64_t{1} << (i & 63);
      if ((seen & bit) != 0 && row.kind != ValueKind::Keyword) break;  // the first of each counts
      seen |= bit;
      PropertyValue& slot = info.get(row.property);
      if (row.kind == ValueKind::Date || row.kind == ValueKind::WholeMinutes ||
          row.kind == ValueKind::Duration) {
        std::string spare;  // a view of the text when it is one piece, as it usually is
        const std::string_view value = reader.OwnText(spare);
        if (row.kind == ValueKind::Date) {
          if (const auto date = ParseW3cdtf(value)) slot = *date;
        } else if (row.kind == ValueKind::WholeMinutes) {
          if (const auto minutes = ParseWholeNumber(value)) slot = *minutes;
        } else if (const auto seconds = ParseDurationSeconds(value)) {
          slot = *seconds / 60;
        }
        break;
      }
      std::string text = OwnTextString(reader);
      switch (row.kind) {
        case ValueKind::Text:
          if (!text.empty()) slot = std::move(text);
          break;
        case ValueKind::EscapedText:
          if (text = DecodeEscapes(std::move(text)); !text.empty()) slot = std::move(text);
          break;
        case ValueKind::Keyword:
          if (const std::string_view t = toolkit::TrimSpace(text); !t.empty()) {
            if (!keywords.empty()) keywords += "; ";
            keywords += t;
            keywordProperty = row.property;
          }
          break;
        default:
          break;
      }
      break;
    }
  }
  if (keywordProperty) info.get(*keywordProperty) = std::move(keywords);
}

}  // namespace tess::workbook::detail::xml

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
  // Held whole, the part does not move: the view is kept as it is.
  std::string parentCopy;
  std::string_view parentUri;
  for (const ChildProperty& row : table)
    if (row.uri.empty()) {
      parentUri = reader.uri();
      if (reader.streamed()) parentUri = parentCopy.assign(parentUri);
      break;
    }
  for (Token token = reader.Next(); token != Token::Done && token != Token::Cut; token = reader.Next()) {
    if (token == Token::End && reader.depth() == depth) break;
    if (token != Token::Start || reader.depth() != depth + 1) continue;
    if (other && other(reader)) continue;
    const std::string_view local = reader.local();
    for (std::size_t i = 0; i < table.size(); ++i) {
      const ChildProperty& row = table[i];
      // Many names share a length: the first character tells most apart without a compare.
      if (row.local.size() != local.size() || row.local[0] != local[0] || row.local != local) continue;
      if (reader.uri() != (row.uri.empty() ? parentUri : row.uri)) continue;
      const std::uint64_t bit = std::uint64_t{1} << (i & 63);
      if ((seen & bit) != 0 && row.kind != ValueKind::Keyword) break;  // the first of each counts
      seen |= bit;
      PropertyValue& slot = info.get(row.property);
      if (row.kind == ValueKind::Read) {
        if (std::string value = row.read(reader); !value.empty()) slot = std::move(value);
        break;
      }
      std::string spare;  // the text is a view of the part when it is one piece, as it usually is
      const std::string_view text = reader.OwnText(spare);
      switch (row.kind) {
        case ValueKind::Date:
          if (const auto date = ParseW3cdtf(text)) slot = *date;
          break;
        case ValueKind::WholeMinutes:
          if (const auto minutes = ParseWholeNumber(text)) slot = *minutes;
          break;
        case ValueKind::Duration:
          if (const auto seconds = ParseDurationSeconds(text)) slot = *seconds / 60;
          break;
        case ValueKind::Text:
          if (!text.empty()) slot.emplace<std::string>(text);
          break;
        case ValueKind::EscapedText:
          // Escapes are rare: the text is copied once, into the property, when it has none.
          if (text.find("_x") == std::string_view::npos) {
            if (!text.empty()) slot.emplace<std::string>(text);
          } else if (std::string decoded = DecodeEscapes(std::string(text)); !decoded.empty()) {
            slot = std::move(decoded);
          }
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

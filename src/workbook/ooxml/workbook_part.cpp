// Reading <sheets> from the workbook part, if possible without reading what follows it
// (defined names, pivot caches and extensions can make up most of a large workbook part).
#include "ooxml/workbook_part.h"

#include "detail.h"
#include "ooxml/package.h"
#include "toolkit/text.h"

namespace tess::workbook::detail::ooxml {
namespace {

constexpr std::size_t kMaxPrefixLength = 64;  // longest namespace prefix recognised in the end tag
constexpr std::size_t kMaxTagSpaces = 16;     // spaces allowed between the name and '>'

using toolkit::IsSpace;

// Characters of an XML name prefix, close enough for finding a tag (non-ASCII allowed).
bool IsPrefixChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

std::size_t FindSheetsEnd(std::string_view data, std::size_t from, std::string* tagName) {
  static constexpr std::string_view kName = "sheets";
  for (std::size_t at = data.find(kName, from); at != std::string_view::npos; at = data.find(kName, at + 1)) {
    std::size_t end = at + kName.size();
    const std::size_t spacesFrom = end;
    while (end < data.size() && end - spacesFrom < kMaxTagSpaces && IsSpace(data[end])) ++end;
    if (end >= data.size() || data[end] != '>') continue;
    std::size_t start = at;  // where the qualified name begins
    if (start >= 1 && data[start - 1] == ':') {
      std::size_t p = start - 1;
      while (p > 0 && start - 1 - p < kMaxPrefixLength && IsPrefixChar(data[p - 1])) --p;
      if (p == start - 1) continue;  // an empty prefix is no prefix
      start = p;
    }
    if (start < 2 || data[start - 1] != '/' || data[start - 2] != '<') continue;
    if (tagName != nullptr) tagName->assign(data.substr(start, at + kName.size() - start));
    return end + 1;
  }
  return 0;
}

bool ReadSheetRelationshipIds(xml::PartReader& part, std::vector<std::string_view>& ids) {
  using Token = xml::PartReader::Token;
  ids.clear();
  Token token = part.Next();
  if (token == Token::Cut) return false;
  if (token != Token::Start || !part.Is("workbook", {ns::kSpreadsheet, ns::kSpreadsheetStrict})) NotAWorkbook();
  for (;;) {
    token = part.Next();
    if (token == Token::Done) return true;  // no sheet list
    if (token == Token::Cut) return false;
    if (token == Token::Start && part.depth() == 2 && part.Is("sheets", {ns::kSpreadsheet, ns::kSpreadsheetStrict}))
      break;
  }
  for (;;) {
    token = part.Next();
    if (token == Token::Cut) return false;
    if ((token == Token::End && part.depth() == 2) || token == Token::Done) return true;
    if (token != Token::Start || part.depth() != 3 || !part.Is("sheet", {ns::kSpreadsheet, ns::kSpreadsheetStrict}))
      continue;
    bool found = false;
    std::string_view id = part.Attribute(ns::kOfficeRelationships, "id", found);
    if (!found) id = part.Attribute(ns::kOfficeRelationshipsStrict, "id", found);
    if (!found) Damaged("sheet without a relationship id");
    // An empty id names no part: a module or macro sheet carried over from an older book, which
    // the application keeps in the list. It is no worksheet.
    if (!id.empty()) ids.push_back(id);
  }
}

}  // namespace tess::workbook::detail::ooxml

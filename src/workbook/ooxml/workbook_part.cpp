// Reading <sheets> from the workbook part, if possible without reading what follows it
// (defined names, pivot caches and extensions can make up most of a large workbook part).
#include "ooxml/workbook_part.h"

#include <cstring>

#include "detail.h"
#include "ooxml/package.h"
#include "toolkit/text.h"
#include "xml/xml_part.h"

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

std::size_t FindSheetsEnd(std::string_view data, std::size_t from, std::string& tagName) {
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
    tagName.assign(data.substr(start, at + kName.size() - start));
    return end + 1;
  }
  return 0;
}

bool ParseWorkbookPrefix(pugi::xml_document& doc, char* data, std::size_t size, std::string_view tagName) {
  const unsigned options = pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
  const pugi::xml_parse_result result = doc.load_buffer_inplace(data, size, options, pugi::encoding_utf8);
  // The cut leaves the document element open: pugixml reports that at the very end.
  const bool openAtEnd = result.status == pugi::status_end_element_mismatch &&
                         static_cast<std::size_t>(result.offset) + 1 >= size;
  if (result.status != pugi::status_ok && !openAtEnd) return false;
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_doctype) return false;
  const pugi::xml_node root = doc.document_element();
  if (!root) return false;
  if (!openAtEnd) return true;
  // Only the document element may still be open: the cut must have closed its last child,
  // <sheets>, and not an element of the same name further down the last-child chain.
  const pugi::xml_node sheets = root.last_child();
  if (!xml::IsElement(sheets, "sheets", {ns::kSpreadsheet, ns::kSpreadsheetStrict}) ||
      tagName != sheets.name())
    return false;
  for (pugi::xml_node n = sheets.last_child(); n; n = n.last_child())
    if (n.type() == pugi::node_element && tagName == n.name()) return false;
  return true;
}

void ReadSheetRelationshipIds(pugi::xml_node root, std::vector<std::string_view>& ids) {
  ids.clear();
  if (!xml::IsElement(root, "workbook", {ns::kSpreadsheet, ns::kSpreadsheetStrict})) NotAWorkbook();
  const pugi::xml_node sheets = xml::ChildElement(root, "sheets", {ns::kSpreadsheet, ns::kSpreadsheetStrict});
  for (pugi::xml_node sheet = sheets.first_child(); sheet; sheet = sheet.next_sibling()) {
    if (!xml::IsElement(sheet, "sheet", {ns::kSpreadsheet, ns::kSpreadsheetStrict})) continue;
    const char* id = nullptr;
    for (pugi::xml_attribute a = sheet.first_attribute(); a && id == nullptr; a = a.next_attribute()) {
      if (xml::LocalName(a.name()) != "id" || std::strchr(a.name(), ':') == nullptr) continue;
      const std::string_view uri = xml::NamespaceOf(sheet, a);
      if (uri == ns::kOfficeRelationships || uri == ns::kOfficeRelationshipsStrict) id = a.value();
    }
    if (id == nullptr) Damaged("sheet without a relationship id");
    ids.emplace_back(id);
  }
}

}  // namespace tess::workbook::detail::ooxml

// Web pages. The page is never parsed as a whole (HTML need not be XML, and the body holds
// every cell): the head is found by searching the text, and only the <xml> blocks in it are
// handed to the XML reader, each inside an element that declares the namespaces the page's
// <html> tag declares (and Office's usual o: and x: prefixes where the page does not).
//
// Judgement calls:
// - A block that is not well-formed XML is passed over: the page still opens, without what
//   that block would have given.
// - The head ends at "</head" or "<body"; at most kMaxPartSize bytes of a page are searched,
//   and at most kMaxBlocks <xml> blocks in it are parsed.
#include "web/web_page.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "detail.h"
#include "toolkit/text.h"
#include "xml/markup.h"
#include "xml/office_properties.h"
#include "xml/part_reader.h"
#include "xml/text_source.h"

namespace tess::workbook::detail::web {
namespace {

constexpr std::string_view kExcelNamespace = "urn:schemas-microsoft-com:office:excel";
constexpr std::size_t kProbe = 64u << 10;
// The spreadsheet application writes two or three <xml> blocks; more are not looked at.
constexpr int kMaxBlocks = 16;
// Namespace declarations taken from <html> (Office pages have a handful).
constexpr int kMaxDeclarations = 64;
constexpr std::size_t kMaxUriLength = 4096;

using toolkit::FindIgnoreCase;
using toolkit::IsSpace;

// True when text[i, i + length) is followed by what ends a tag name: '>', '/' or white space.
bool TagAt(std::string_view text, std::size_t i, std::size_t length) {
  return i + length < text.size() &&
         (text[i + length] == '>' || text[i + length] == '/' || IsSpace(text[i + length]));
}

// Where the head ends: the first "</head" or "<body" tag, or the end of the text.
std::size_t HeadEnd(std::string_view text, std::size_t from) {
  std::size_t end = text.size();
  for (std::string_view word : {std::string_view("</head"), std::string_view("<body")}) {
    for (std::size_t i = FindIgnoreCase(text, word, from); i != std::string_view::npos;
         i = FindIgnoreCase(text, word, i + 1)) {
      if (TagAt(text, i, word.size())) {
        end = std::min(end, i);
        break;
      }
    }
  }
  return end;
}

// The head of the page as bytes (UTF-16 and UTF-32 decoded to UTF-8), pulled a chunk at a
// time and no further than needed.
std::string ReadHead(xml::ByteInput& page, bool& decoded) {
  xml::TextDecoder decoder({}, false);  // the character set of 8-bit text is decided later
  std::string head;
  bool last = false;
  while (!last && head.size() < kMaxPartSize) {
    const std::string_view chunk = page.Next();
    last = chunk.empty();
    const std::size_t searchFrom = head.size() > 8 ? head.size() - 8 : 0;
    decoder.Decode(chunk.data(), chunk.size(), last, head);
    const std::size_t end = HeadEnd(head, searchFrom);
    if (end != head.size()) {
      head.resize(end);
      break;
    }
  }
  decoded = decoder.encoding() != xml::TextEncoding::Bytes;
  if (head.size() > kMaxPartSize) head.resize(kMaxPartSize);
  return head;
}

// The value of `charset=` in the head's <meta> tags, or "".
std::string MetaCharset(std::string_view head) {
  for (std::size_t at = FindIgnoreCase(head, "<meta"); at != std::string_view::npos;) {
    const std::size_t close = head.find('>', at);
    if (close == std::string_view::npos) break;
    const std::string_view tag = head.substr(at, close - at);
    for (std::size_t i = FindIgnoreCase(tag, "charset"); i != std::string_view::npos;
         i = FindIgnoreCase(tag, "charset", i + 1)) {
      std::size_t k = i + 7;
      while (k < tag.size() && IsSpace(tag[k])) ++k;
      if (k >= tag.size() || tag[k] != '=') continue;
      ++k;
      while (k < tag.size() && (IsSpace(tag[k]) || tag[k] == '"' || tag[k] == '\'')) ++k;
      std::size_t stop = k;
      while (stop < tag.size() && !IsSpace(tag[stop]) &&
             std::string_view("\"';/").find(tag[stop]) == std::string_view::npos)
        ++stop;
      if (stop > k) return std::string(tag.substr(k, stop - k));
    }
    at = FindIgnoreCase(head, "<meta", close);
  }
  return {};
}

// The xmlns declarations of the page's <html> tag, written again as well-formed attributes.
std::string HtmlNamespaceDeclarations(std::string_view head) {
  std::size_t at = FindIgnoreCase(head, "<html");
  while (at != std::string_view::npos && !TagAt(head, at, 5)) at = FindIgnoreCase(head, "<html", at + 1);
  if (at == std::string_view::npos) return {};
  std::string out;
  int declared = 0;
  std::size_t i = at + 5;
  while (i < head.size() && head[i] != '>') {
    while (i < head.size() && IsSpace(head[i])) ++i;
    const std::size_t nameStart = i;
    while (i < head.size() && head[i] != '=' && head[i] != '>' && !IsSpace(head[i])) ++i;
    const std::string_view name = head.substr(nameStart, i - nameStart);
    while (i < head.size() && IsSpace(head[i])) ++i;
    if (i >= head.size() || head[i] != '=') {
      if (i == nameStart) ++i;  // a stray character
      continue;
    }
    ++i;
    while (i < head.size() && IsSpace(head[i])) ++i;
    std::string_view value;
    if (i < head.size() && (head[i] == '"' || head[i] == '\'')) {
      const std::size_t close = head.find(head[i], i + 1);
      if (close == std::string_view::npos) break;
      value = head.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      const std::size_t start = i;
      while (i < head.size() && !IsSpace(head[i]) && head[i] != '>') ++i;
      value = head.substr(start, i - start);
    }
    const bool declaration =
        name == "xmlns" || (name.size() > 6 && toolkit::StartsWithIgnoreCase(name, "xmlns:"));
    if (declaration && value.size() <= kMaxUriLength &&
        value.find_first_of("\"<&") == std::string_view::npos &&
        name.find_first_of("\"'<&/") == std::string_view::npos) {
      out.append(" ").append(name).append("=\"").append(value).append("\"");
      if (++declared == kMaxDeclarations) break;
    }
  }
  return out;
}

// What the blocks of a page give.
struct Blocks {
  WorkbookInfo& info;
  CustomCollector* custom;
  std::int64_t sheets = 0;
  bool propertiesSeen = false;
  bool customSeen = false;
};

// Reads a block: the children of <xml> (its Start token just read, at depth 2) to its end.
void ReadBlock(xml::PartReader& reader, Blocks& blocks) {
  using Token = xml::PartReader::Token;
  bool inWorkbook = false;
  bool listSeen = false;
  bool inList = false;
  for (Token token = reader.Next(); token != Token::Done; token = reader.Next()) {
    if (token == Token::End) {
      if (reader.depth() == 3) inWorkbook = false;
      if (reader.depth() == 4) inList = false;
      continue;
    }
    if (token != Token::Start) continue;
    if (reader.depth() == 3) {
      if (!blocks.propertiesSeen && reader.Is("DocumentProperties", {xml::kOfficeNamespace})) {
        blocks.propertiesSeen = true;
        xml::ReadOfficeDocumentProperties(reader, blocks.info);
      } else if (blocks.custom != nullptr && !blocks.customSeen &&
                 reader.Is("CustomDocumentProperties", {xml::kOfficeNamespace})) {
        blocks.customSeen = true;
        xml::ReadOfficeCustomProperties(reader, *blocks.custom);
      } else if (reader.Is("ExcelWorkbook", {kExcelNamespace})) {
        inWorkbook = true;
        listSeen = false;
      }
    } else if (reader.depth() == 4 && inWorkbook && !listSeen &&
               reader.Is("ExcelWorksheets", {kExcelNamespace})) {
      listSeen = inList = true;
    } else if (reader.depth() == 5 && inList && reader.Is("ExcelWorksheet", {kExcelNamespace})) {
      ++blocks.sheets;
    }
  }
}

}  // namespace

bool LooksLikeWebPage(Bytes file) {
  if (!xml::BeginsWithMarkup(file)) return false;
  const std::string text = xml::TextPrefix(file, kProbe);
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i >= text.size() || text[i] != '<') return false;
    const std::string_view rest = std::string_view(text).substr(i);
    if (rest.substr(0, 4) == "<!--") {
      const std::size_t close = rest.find("-->", 4);
      if (close == std::string_view::npos) return false;
      i += close + 3;
    } else if (rest.substr(0, 2) == "<?") {
      const std::size_t close = rest.find('>');
      if (close == std::string_view::npos) return false;
      i += close + 1;
    } else if (toolkit::StartsWithIgnoreCase(rest, "<!doctype")) {
      std::size_t k = 9;
      while (k < rest.size() && IsSpace(rest[k])) ++k;
      return toolkit::StartsWithIgnoreCase(rest.substr(k), "html");
    } else {
      // The first element: an HTML one that a page (or a fragment of one) begins with.
      static constexpr std::string_view kStarts[] = {"html", "head",  "body",    "title",
                                                     "meta", "table", "frameset"};
      for (std::string_view name : kStarts)
        if (toolkit::StartsWithIgnoreCase(rest.substr(1), name) && TagAt(rest, 1, name.size())) return true;
      return false;
    }
  }
}

WorkbookInfo ReadWebPage(Bytes page, std::string_view charset, const ReadOptions& options) {
  xml::FileInput input(page);
  return ReadWebPageFrom(input, charset, options);
}

WorkbookInfo ReadWebPageFrom(xml::ByteInput& page, std::string_view charset, const ReadOptions& options) {
  bool decoded = false;
  std::string head = ReadHead(page, decoded);
  std::string encoding;
  if (decoded) {
    encoding = "UTF-8";
  } else if (!charset.empty()) {
    encoding = std::string(charset);
  } else {
    encoding = MetaCharset(head);
    if (encoding.empty()) encoding = toolkit::IsValidUtf8(head) ? "UTF-8" : "windows-1252";
  }
  // A UTF-16 or UTF-32 name on a page without those encodings' bytes is not believed: the page
  // reads as one that names nothing.
  if (!decoded && !xml::IsUtf8Name(encoding) && !xml::IsEightBitCharset(encoding))
    encoding = toolkit::IsValidUtf8(head) ? "UTF-8" : "windows-1252";
  if (xml::IsEightBitCharset(encoding)) {  // the head as UTF-8, converted once
    auto converted = xml::ToUtf8(head, encoding);
    if (!converted) converted = xml::ToUtf8(head, "windows-1252");
    head = std::move(*converted);
  }

  WorkbookInfo info;
  std::optional<CustomCollector> custom;
  if (options.customProperties) custom.emplace(info, false);
  Blocks found{info, custom ? &*custom : nullptr};
  xml::PartReaderMemory memory;
  const std::string declarations = HtmlNamespaceDeclarations(head);
  const std::string_view text(head);
  // Each search starts where the last one ended, so the head is gone through once.
  int blocks = 0;
  for (std::size_t at = FindIgnoreCase(text, "<xml"); at != std::string_view::npos && blocks < kMaxBlocks;
       at = FindIgnoreCase(text, "<xml", at)) {
    if (!TagAt(text, at, 4)) {
      at += 4;
      continue;
    }
    const std::size_t open = text.find('>', at);
    if (open == std::string_view::npos) break;
    at = open + 1;
    if (text[open - 1] == '/') continue;  // <xml/>
    const std::size_t close = FindIgnoreCase(text, "</xml", open);
    if (close == std::string_view::npos) break;
    at = close + 5;
    ++blocks;
    std::string block = "<w xmlns:o=\"urn:schemas-microsoft-com:office:office\" xmlns:x=\"" +
                        std::string(kExcelNamespace) + "\"><xml" + declarations + ">" +
                        std::string(text.substr(open + 1, close - open - 1)) + "</xml></w>";
    // A block that is not XML is passed over whole, as the spreadsheet application passes it
    // over: it is read aside, and what it gives is kept only once it has read to its end.
    WorkbookInfo blockInfo;
    CustomCollector blockCustom(blockInfo, false);
    Blocks read{blockInfo, custom ? &blockCustom : nullptr};
    read.propertiesSeen = found.propertiesSeen;
    read.customSeen = found.customSeen;
    try {
      xml::PartReader reader(xml::Utf8Text{block.data(), block.size()}, "page", memory);
      reader.Next();  // the wrapper
      reader.Next();  // <xml>
      ReadBlock(reader, read);
    } catch (const FormatError&) {
      continue;
    }
    found.sheets += read.sheets;
    if (read.propertiesSeen && !found.propertiesSeen) info.properties = std::move(blockInfo.properties);
    if (read.customSeen && !found.customSeen)
      for (CustomProperty& property : blockInfo.custom)
        custom->Add(std::move(property.name), std::move(property.value));
    found.propertiesSeen = read.propertiesSeen;
    found.customSeen = read.customSeen;
  }
  info.worksheetCount = found.sheets > 0 ? found.sheets : 1;
  if (custom) LabelFromCustomProperties(info);
  return info;
}

}  // namespace tess::workbook::detail::web

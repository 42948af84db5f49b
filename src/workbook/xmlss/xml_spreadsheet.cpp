// XML Spreadsheet 2003.
//
// The document holds every cell, so it is streamed through the pull reader rather than held
// whole: the Worksheet children of the root are counted, and the first DocumentProperties
// (and, when asked for, CustomDocumentProperties) child is read where it is met. Other
// children (styles, names, workbook options, Excel's x:WorksheetOptions) are skipped.
#include <optional>
#include <string>
#include <string_view>

#include "custom/custom_properties.h"
#include "detail.h"
#include "xml/markup.h"
#include "xml/office_properties.h"
#include "xml/part_reader.h"
#include "xml/text_source.h"

namespace tess::workbook::detail::xmlss {
namespace {

constexpr std::string_view kSpreadsheet = "urn:schemas-microsoft-com:office:spreadsheet";
constexpr std::size_t kProbe = 64u << 10;

}  // namespace

bool LooksLikeXmlSpreadsheet(Bytes file) {
  if (!xml::BeginsWithMarkup(file)) return false;
  bool found = false;
  xml::ProbeRootElement(xml::TextPrefix(file, kProbe),
                        [&](xml::PartReader& root) { found = root.Is("Workbook", {kSpreadsheet}); });
  return found;
}

WorkbookInfo ReadXmlSpreadsheet(Bytes file, const ReadOptions& options) {
  using Token = xml::PartReader::Token;
  WorkbookInfo info;
  std::optional<CustomCollector> custom;
  if (options.customProperties) custom.emplace(info, false);
  xml::FileInput input(file);
  xml::TextWindow window(&input);
  xml::PartReaderMemory memory;
  xml::PartReader reader(window, "workbook document", memory);
  if (reader.Next() != Token::Start || !reader.Is("Workbook", {kSpreadsheet})) NotAWorkbook();
  std::int64_t sheets = 0;
  bool propertiesSeen = false;
  bool customSeen = false;
  for (Token token = reader.Next(); token != Token::Done; token = reader.Next()) {
    if (token != Token::Start || reader.depth() != 2) continue;
    if (reader.Is("Worksheet", {kSpreadsheet})) {
      ++sheets;
    } else if (!propertiesSeen && reader.Is("DocumentProperties", {xml::kOfficeNamespace})) {
      propertiesSeen = true;
      xml::ReadOfficeDocumentProperties(reader, info);
    } else if (custom && !customSeen && reader.Is("CustomDocumentProperties", {xml::kOfficeNamespace})) {
      customSeen = true;
      xml::ReadOfficeCustomProperties(reader, *custom);
    }
  }
  info.worksheetCount = sheets;
  if (custom) LabelFromCustomProperties(info);
  return info;
}

}  // namespace tess::workbook::detail::xmlss

// XML Spreadsheet 2003.
//
// The document holds every cell, so it is streamed through the tag scanner rather than parsed
// whole: the Worksheet children of the root are counted, and the first DocumentProperties
// child is copied aside and parsed on its own. Other children (styles, names, workbook
// options, Excel's x:WorksheetOptions) are skipped.
#include "detail.h"

#include <string>
#include <string_view>

#include "xml/markup.h"
#include "xml/office_properties.h"
#include "xml/tag_scanner.h"
#include "xml/xml_part.h"

namespace tess::workbook::detail::xmlss {
namespace {

constexpr std::string_view kSpreadsheet = "urn:schemas-microsoft-com:office:spreadsheet";
constexpr std::size_t kProbe = 64u << 10;

class WorkbookScan final : public xml::TagHandler {
 public:
  void Attach(xml::TagScanner& scanner) { scanner_ = &scanner; }

  bool OnStart(const xml::Tag& tag) override {
    if (tag.depth == 1) {
      if (tag.uri != kSpreadsheet || tag.local != "Workbook") NotAWorkbook();
      rootTag_ = scanner_->tagText();
    } else if (tag.depth == 2) {
      if (tag.uri == kSpreadsheet && tag.local == "Worksheet") {
        ++sheets_;
      } else if (tag.uri == xml::kOfficeNamespace && tag.local == "DocumentProperties" && !propertiesSeen_) {
        scanner_->StartRecording(kMaxPartSize);
        propertiesSeen_ = inProperties_ = true;
      }
    }
    return true;
  }

  bool OnEnd(const xml::Tag& tag) override {
    if (tag.depth == 2 && inProperties_) {
      scanner_->StopRecording();
      inProperties_ = false;
    }
    return true;
  }

  std::int64_t sheets() const { return sheets_; }
  bool propertiesSeen() const { return propertiesSeen_; }
  const std::string& rootTag() const { return rootTag_; }

 private:
  xml::TagScanner* scanner_ = nullptr;
  std::int64_t sheets_ = 0;
  bool propertiesSeen_ = false;
  bool inProperties_ = false;
  std::string rootTag_;
};

}  // namespace

bool LooksLikeXmlSpreadsheet(Bytes file) {
  if (!xml::BeginsWithMarkup(file)) return false;
  bool found = false;
  xml::ProbeRootElement(xml::TextPrefix(file, kProbe), [&](const xml::Tag& tag, const xml::TagScanner&) {
    found = tag.uri == kSpreadsheet && tag.local == "Workbook";
  });
  return found;
}

WorkbookInfo ReadXmlSpreadsheet(Bytes file) {
  WorkbookScan scan;
  xml::TagScanner scanner(scan, "workbook document");
  scan.Attach(scanner);
  xml::ScanFile(file, scanner);

  WorkbookInfo info;
  info.worksheetCount = scan.sheets();
  if (scan.propertiesSeen()) {
    pugi::xml_document doc;
    std::string buffer;
    const pugi::xml_node root = xml::ParseRecorded(doc, buffer, scan.rootTag(), scanner.recorded(),
                                                   xml::DocumentCharset(file), "document properties");
    xml::ReadOfficeDocumentProperties(xml::ChildElement(root, "DocumentProperties", {xml::kOfficeNamespace}),
                                      info);
  }
  return info;
}

}  // namespace tess::workbook::detail::xmlss

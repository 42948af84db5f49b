// XML Spreadsheet 2003.
//
// The document holds every cell, so it is streamed through the tag scanner rather than parsed
// whole: the Worksheet children of the root are counted, and the first DocumentProperties
// child is copied aside and parsed on its own. Other children (styles, names, workbook
// options, Excel's x:WorksheetOptions) are skipped.
#include <string>
#include <string_view>

#include "custom/custom_properties.h"
#include "detail.h"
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
  // With custom properties: CustomDocumentProperties is recorded too, and each recording is
  // kept aside when it ends (the scanner holds one at a time).
  explicit WorkbookScan(bool custom) : custom_(custom) {}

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
      } else if (custom_ && tag.uri == xml::kOfficeNamespace && tag.local == "CustomDocumentProperties" &&
                 !customSeen_) {
        scanner_->StartRecording(kMaxPartSize);
        customSeen_ = inCustom_ = true;
      }
    }
    return true;
  }

  bool OnEnd(const xml::Tag& tag) override {
    if (tag.depth == 2 && (inProperties_ || inCustom_)) {
      scanner_->StopRecording();
      if (custom_) (inProperties_ ? properties_ : customProperties_) = scanner_->recorded();
      inProperties_ = inCustom_ = false;
    }
    return true;
  }

  std::int64_t sheets() const { return sheets_; }
  bool propertiesSeen() const { return propertiesSeen_; }
  const std::string& rootTag() const { return rootTag_; }
  bool customSeen() const { return customSeen_; }
  /// The recordings kept aside (with custom properties only).
  const std::string& properties() const { return properties_; }
  const std::string& customProperties() const { return customProperties_; }

 private:
  xml::TagScanner* scanner_ = nullptr;
  std::int64_t sheets_ = 0;
  bool propertiesSeen_ = false;
  bool inProperties_ = false;
  const bool custom_;
  bool customSeen_ = false;
  bool inCustom_ = false;
  std::string rootTag_;
  std::string properties_;
  std::string customProperties_;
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

WorkbookInfo ReadXmlSpreadsheet(Bytes file, const ReadOptions& options) {
  WorkbookScan scan(options.customProperties);
  xml::TagScanner scanner(scan, "workbook document");
  scan.Attach(scanner);
  xml::ScanFile(file, scanner);

  WorkbookInfo info;
  info.worksheetCount = scan.sheets();
  if (scan.propertiesSeen()) {
    pugi::xml_document doc;
    std::string buffer;
    const pugi::xml_node root = xml::ParseRecorded(
        doc, buffer, scan.rootTag(), options.customProperties ? scan.properties() : scanner.recorded(),
        xml::DocumentCharset(file), "document properties");
    xml::ReadOfficeDocumentProperties(xml::ChildElement(root, "DocumentProperties", {xml::kOfficeNamespace}),
                                      info);
  }
  if (options.customProperties) {
    CustomCollector custom(info, false);
    if (scan.customSeen()) {
      pugi::xml_document doc;
      std::string buffer;
      const pugi::xml_node root =
          xml::ParseRecorded(doc, buffer, scan.rootTag(), scan.customProperties(), xml::DocumentCharset(file),
                             "custom document properties");
      xml::ReadOfficeCustomProperties(
          xml::ChildElement(root, "CustomDocumentProperties", {xml::kOfficeNamespace}), custom);
    }
    LabelFromCustomProperties(info);
  }
  return info;
}

}  // namespace tess::workbook::detail::xmlss

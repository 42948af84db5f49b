// OpenDocument spreadsheets.
//
// Properties come from office:meta (meta.xml in a package); the sheets are the table:table
// children of office:spreadsheet in office:body (content.xml in a package). content.xml holds
// every cell and can be hundreds of megabytes, so it is never held whole: it is streamed
// through the tag scanner, which stops as soon as the spreadsheet body ends. A flat document
// is one XML file holding both; office:meta comes before office:body there (the schema fixes
// the order), so one pass reads both and stops at the same point.
//
// Judgement calls:
// - Text is kept as written; an empty element, an unreadable date and an unreadable or
//   negative editing time give no value, as for OOXML. A date without a zone is UTC.
// - Keywords are the meta:keyword elements, each trimmed, empty ones left out, joined "; ".
// - Template is the last segment of meta:template's xlink:href, %XX escapes decoded.
// - The editing time is whole minutes, rounded down; a duration in years or months gives no
//   value (they have no fixed length).
// - A package is a spreadsheet (or a spreadsheet template) by its mimetype entry, or, without
//   one, by the media type META-INF/manifest.xml gives the package's root ("/").
// - A package without meta.xml reads with no properties; a meta.xml that is not well-formed is
//   damage. A content part with no spreadsheet body is damage.
#include "ods/ods.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/bytes.h"
#include "toolkit/text.h"
#include "xml/markup.h"
#include "xml/part_reader.h"
#include "xml/tag_scanner.h"
#include "xml/xml_part.h"
#include "xml/xml_values.h"
#include "zip/zip_archive.h"

namespace tess::workbook::detail::ods {
namespace {

namespace ns {
constexpr std::string_view kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kMeta = "urn:oasis:names:tc:opendocument:xmlns:meta:1.0";
constexpr std::string_view kTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kDublinCore = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kXlink = "http://www.w3.org/1999/xlink";
}  // namespace ns

constexpr std::string_view kMimetype = "application/vnd.oasis.opendocument.spreadsheet";
constexpr std::string_view kTemplateMimetype = "application/vnd.oasis.opendocument.spreadsheet-template";
constexpr std::string_view kManifestNamespace = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";
constexpr std::size_t kProbe = 64u << 10;

enum class Kind { Text, Date, Keyword, Template, Minutes };

struct Source {
  std::string_view local;
  std::string_view uri;
  Property property;
  Kind kind;
};

constexpr Source kMetaFields[] = {
    {"title", ns::kDublinCore, Property::Title, Kind::Text},
    {"subject", ns::kDublinCore, Property::Subject, Kind::Text},
    {"initial-creator", ns::kMeta, Property::Author, Kind::Text},
    {"creator", ns::kDublinCore, Property::LastAuthor, Kind::Text},
    {"keyword", ns::kMeta, Property::Keywords, Kind::Keyword},
    {"description", ns::kDublinCore, Property::Comments, Kind::Text},
    {"template", ns::kMeta, Property::Template, Kind::Template},
    {"creation-date", ns::kMeta, Property::CreationDate, Kind::Date},
    {"date", ns::kDublinCore, Property::LastSaveTime, Kind::Date},
    {"print-date", ns::kMeta, Property::LastPrintDate, Kind::Date},
    {"editing-cycles", ns::kMeta, Property::RevisionNumber, Kind::Text},
    {"editing-duration", ns::kMeta, Property::TotalEditingTime, Kind::Minutes},
};

// The last segment of a URI reference, %XX escapes decoded.
std::string FileNamePart(std::string_view href) {
  href = href.substr(0, href.find_first_of("?#"));
  const std::size_t slash = href.find_last_of("/\\");
  if (slash != std::string_view::npos) href.remove_prefix(slash + 1);
  return toolkit::ValidUtf8(toolkit::PercentDecode(href));
}

// Reads the document element of content.xml or of a flat document, and counts the sheets.
class BodyScan final : public xml::TagHandler {
 public:
  explicit BodyScan(bool flat) : flat_(flat) {}
  void Attach(xml::TagScanner& scanner) { scanner_ = &scanner; }

  bool OnStart(const xml::Tag& tag) override {
    const bool office = tag.uri == ns::kOffice;
    switch (tag.depth) {
      case 1:
        if (!office || tag.local != (flat_ ? "document" : "document-content"))
          Damaged(flat_ ? "document is not an OpenDocument document"
                        : "content part is not OpenDocument content");
        if (flat_) rootTag_ = scanner_->tagText();
        break;
      case 2:
        inBody_ = office && tag.local == "body";
        if (flat_ && office && tag.local == "meta" && !metaSeen_) {
          scanner_->StartRecording(kMaxPartSize);
          inMeta_ = metaSeen_ = true;
        }
        break;
      case 3:
        if (inBody_ && office && tag.local == "spreadsheet") inSpreadsheet_ = true;
        break;
      case 4:
        if (inSpreadsheet_ && tag.uri == ns::kTable && tag.local == "table") ++sheets_;
        break;
      default:
        break;
    }
    return true;
  }

  bool OnEnd(const xml::Tag& tag) override {
    if (tag.depth == 3 && inSpreadsheet_) {
      done_ = true;
      return false;  // the spreadsheet body is complete: nothing after it matters
    }
    if (tag.depth == 2) {
      if (inMeta_) scanner_->StopRecording();
      inMeta_ = inBody_ = false;
    }
    return true;
  }

  bool done() const { return done_; }
  std::int64_t sheets() const { return sheets_; }
  bool metaSeen() const { return metaSeen_; }
  const std::string& rootTag() const { return rootTag_; }

 private:
  xml::TagScanner* scanner_ = nullptr;
  bool flat_;
  bool inBody_ = false;
  bool inSpreadsheet_ = false;
  bool inMeta_ = false;
  bool metaSeen_ = false;
  bool done_ = false;
  std::int64_t sheets_ = 0;
  std::string rootTag_;
};

class ScanSink final : public ChunkSink {
 public:
  explicit ScanSink(xml::Utf8Feed& feed) : feed_(feed) {}
  bool Take(const char* data, std::size_t size) override { return feed_.Feed(data, size); }

 private:
  xml::Utf8Feed& feed_;
};

void RequireSpreadsheet(const BodyScan& scan, const char* role) {
  if (!scan.done()) Damaged(std::string(role) + " has no spreadsheet body");
}

bool IsSpreadsheetType(std::string_view type) {
  type = toolkit::TrimSpace(type);
  return type == kMimetype || type == kTemplateMimetype;
}

// The media type that META-INF/manifest.xml gives the package as a whole (the file entry whose
// full path is "/"); nothing when there is no such entry.
std::optional<std::string> ManifestMediaType(const ZipArchive& zip) {
  using Token = xml::PartReader::Token;
  const auto entry = zip.Find("META-INF/manifest.xml");
  if (!entry) return std::nullopt;
  PartBuffer buffer;
  zip.Read(*entry, "manifest", buffer);
  std::string converted;
  xml::PartReaderMemory memory;
  xml::PartReader part(xml::AsUtf8(buffer.data(), buffer.size(), converted), "manifest", memory);
  if (part.Next() != Token::Start || !part.Is("manifest", {kManifestNamespace})) return std::nullopt;
  for (Token token = part.Next(); token != Token::Done; token = part.Next()) {
    if (token != Token::Start || part.depth() != 2 || !part.Is("file-entry", {kManifestNamespace})) continue;
    bool found = false;
    if (part.Attribute(kManifestNamespace, "full-path", found) != "/") continue;
    return std::string(part.Attribute(kManifestNamespace, "media-type", found));
  }
  return std::nullopt;
}

// The value of a meta:user-defined element, by its meta:value-type.
CustomValue UserDefinedValue(std::string_view type, std::string text) {
  if (type == "float" || type == "percentage" || type == "currency") {
    const std::string_view t = toolkit::TrimSpace(text);
    double value = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (!t.empty() && error == std::errc() && end == t.data() + t.size()) return value;
  } else if (type == "date") {
    if (const auto date = xml::ParseW3cdtf(text)) return *date;
  } else if (type == "boolean") {
    const std::string_view t = toolkit::TrimSpace(text);
    if (t == "true") return true;
    if (t == "false") return false;
  }
  return text;
}

void ReadUserDefined(pugi::xml_node child, CustomCollector& custom) {
  std::string_view name;
  std::string_view type = "string";
  for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view local = xml::LocalName(a.name());
    if ((local != "name" && local != "value-type") || xml::NamespaceOf(child, a) != ns::kMeta) continue;
    (local == "name" ? name : type) = a.value();
  }
  if (!name.empty()) custom.Add(std::string(name), UserDefinedValue(type, xml::OwnText(child)));
}

}  // namespace

void ReadMeta(pugi::xml_node meta, WorkbookInfo& info, CustomCollector* custom) {
  bool seen[std::size(kMetaFields)] = {};
  std::string keywords;
  xml::ChildNamespaces namespaces(meta);
  for (pugi::xml_node child = meta.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view local = xml::LocalName(child.name());
    if (custom != nullptr && local == "user-defined" && namespaces.Of(child) == ns::kMeta) {
      if (!custom->Full()) ReadUserDefined(child, *custom);
      continue;
    }
    for (std::size_t i = 0; i < std::size(kMetaFields); ++i) {
      const Source& source = kMetaFields[i];
      if (local != source.local || namespaces.Of(child) != source.uri) continue;
      if (seen[i] && source.kind != Kind::Keyword) break;  // the first of each counts
      seen[i] = true;
      PropertyValue& slot = info.get(source.property);
      switch (source.kind) {
        case Kind::Text:
          if (std::string text = xml::OwnText(child); !text.empty()) slot = std::move(text);
          break;
        case Kind::Keyword:
          if (const std::string text = xml::OwnText(child); !toolkit::TrimSpace(text).empty()) {
            if (!keywords.empty()) keywords += "; ";
            keywords += toolkit::TrimSpace(text);
          }
          break;
        case Kind::Template:
          for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute()) {
            if (xml::LocalName(a.name()) != "href" || xml::NamespaceOf(child, a) != ns::kXlink) continue;
            if (std::string name = FileNamePart(a.value()); !name.empty()) slot = std::move(name);
            break;
          }
          break;
        case Kind::Date:
          if (const auto date = xml::ParseW3cdtf(xml::OwnText(child))) slot = *date;
          break;
        case Kind::Minutes:
          if (const auto seconds = xml::ParseDurationSeconds(xml::OwnText(child))) slot = *seconds / 60;
          break;
      }
      break;
    }
  }
  if (!keywords.empty()) info.get(Property::Keywords) = std::move(keywords);
}

bool LooksLikePackage(Bytes file) {
  // Local header: signature, then method at 8, sizes at 18 and 22, name and extra lengths at 26.
  constexpr std::size_t kHeader = 30;
  constexpr std::string_view kName = "mimetype";
  if (file.size < kHeader + kName.size() + kMimetype.size()) return false;
  const unsigned char* h = file.At(0, kHeader);
  if (std::memcmp(h, "PK\x03\x04", 4) != 0 || toolkit::Le16(h + 8) != 0) return false;
  const std::uint16_t nameLength = toolkit::Le16(h + 26);
  const std::uint16_t extraLength = toolkit::Le16(h + 28);
  const std::uint32_t size = toolkit::Le32(h + 22);
  if (nameLength != kName.size() || size != kMimetype.size()) return false;
  const std::uint64_t data = kHeader + std::uint64_t{nameLength} + extraLength;
  if (!toolkit::Fits(data, size, file.size)) return false;
  return std::memcmp(file.At(kHeader, nameLength), kName.data(), kName.size()) == 0 &&
         std::memcmp(file.At(data, size), kMimetype.data(), kMimetype.size()) == 0;
}

bool IsSpreadsheetPackage(const ZipArchive& zip) {
  try {
    // The mimetype entry decides when there is one; without it, the manifest does.
    if (const auto entry = zip.Find("mimetype")) {
      PartBuffer buffer;
      zip.Read(*entry, "mimetype", buffer);
      return IsSpreadsheetType(buffer.view());
    }
    const auto type = ManifestMediaType(zip);
    return type && IsSpreadsheetType(*type);
  } catch (const FormatError&) {
    return false;
  }
}

WorkbookInfo ReadPackage(const ZipArchive& zip, const ReadOptions& options) {
  WorkbookInfo info;
  std::optional<CustomCollector> custom;
  if (options.customProperties) custom.emplace(info, false);
  const auto content = zip.Find("content.xml");
  if (!content) Damaged("content part missing");
  BodyScan scan(false);
  xml::TagScanner scanner(scan, "content part");
  scan.Attach(scanner);
  xml::Utf8Feed feed(scanner);
  ScanSink sink(feed);
  if (!zip.Stream(*content, "content part", sink)) feed.Finish();
  RequireSpreadsheet(scan, "content part");
  info.worksheetCount = scan.sheets();

  if (const auto meta = zip.Find("meta.xml")) {
    PartBuffer buffer;
    zip.Read(*meta, "meta part", buffer);
    std::string converted;
    const xml::Utf8Text text = xml::AsUtf8(buffer.data(), buffer.size(), converted);
    pugi::xml_document doc;
    const pugi::xml_node root = xml::ParseXmlPart(doc, text.data, text.size, "meta part");
    if (xml::IsElement(root, "document-meta", {ns::kOffice}))
      ReadMeta(xml::ChildElement(root, "meta", {ns::kOffice}), info, custom ? &*custom : nullptr);
  }
  if (custom) LabelFromCustomProperties(info);
  return info;
}

WorkbookInfo ReadPackage(Bytes file, const ReadOptions& options) {
  return ReadPackage(ZipArchive(file), options);
}

std::int64_t CountContentSheets(std::string_view content, std::size_t chunk) {
  BodyScan scan(false);
  xml::TagScanner scanner(scan, "content part");
  scan.Attach(scanner);
  xml::Utf8Feed feed(scanner);
  chunk = std::max<std::size_t>(chunk, 1);
  bool more = true;
  for (std::size_t pos = 0; more && pos < content.size(); pos += chunk)
    more = feed.Feed(content.data() + pos, std::min(chunk, content.size() - pos));
  if (more) feed.Finish();
  RequireSpreadsheet(scan, "content part");
  return scan.sheets();
}

bool LooksLikeFlat(Bytes file) {
  if (!xml::BeginsWithMarkup(file)) return false;
  bool flat = false;
  xml::ProbeRootElement(
      xml::TextPrefix(file, kProbe), [&](const xml::Tag& tag, const xml::TagScanner& scanner) {
        flat = tag.uri == ns::kOffice && tag.local == "document" &&
               scanner.Attribute(ns::kOffice, "mimetype") == std::optional<std::string_view>(kMimetype);
      });
  return flat;
}

WorkbookInfo ReadFlat(Bytes file, const ReadOptions& options) {
  WorkbookInfo info;
  std::optional<CustomCollector> custom;
  if (options.customProperties) custom.emplace(info, false);
  BodyScan scan(true);
  xml::TagScanner scanner(scan, "document");
  scan.Attach(scanner);
  xml::ScanFile(file, scanner);
  RequireSpreadsheet(scan, "document");
  info.worksheetCount = scan.sheets();
  if (!scan.metaSeen()) return info;

  pugi::xml_document doc;
  std::string buffer;
  const pugi::xml_node top = xml::ParseRecorded(doc, buffer, scan.rootTag(), scanner.recorded(),
                                                xml::DocumentCharset(file), "document properties");
  ReadMeta(xml::ChildElement(top, "meta", {ns::kOffice}), info, custom ? &*custom : nullptr);
  if (custom) LabelFromCustomProperties(info);
  return info;
}

}  // namespace tess::workbook::detail::ods

// OpenDocument spreadsheets.
//
// Properties come from office:meta (meta.xml in a package); the sheets are the table:table
// children of office:spreadsheet in office:body (content.xml in a package). content.xml holds
// every cell and can be hundreds of megabytes, so it is never held whole: it is streamed
// through the pull reader, which stops as soon as the spreadsheet body ends. A flat document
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
#include "xml/child_properties.h"
#include "xml/markup.h"
#include "xml/part_reader.h"
#include "xml/text_source.h"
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

using Token = xml::PartReader::Token;
using xml::ValueKind;

constexpr xml::ChildProperty kMetaFields[] = {
    {"title", ns::kDublinCore, Property::Title, ValueKind::Text},
    {"subject", ns::kDublinCore, Property::Subject, ValueKind::Text},
    {"initial-creator", ns::kMeta, Property::Author, ValueKind::Text},
    {"creator", ns::kDublinCore, Property::LastAuthor, ValueKind::Text},
    {"keyword", ns::kMeta, Property::Keywords, ValueKind::Keyword},
    {"description", ns::kDublinCore, Property::Comments, ValueKind::Text},
    {"creation-date", ns::kMeta, Property::CreationDate, ValueKind::Date},
    {"date", ns::kDublinCore, Property::LastSaveTime, ValueKind::Date},
    {"print-date", ns::kMeta, Property::LastPrintDate, ValueKind::Date},
    {"editing-cycles", ns::kMeta, Property::RevisionNumber, ValueKind::Text},
    {"editing-duration", ns::kMeta, Property::TotalEditingTime, ValueKind::Duration},
};

// The last segment of a URI reference, %XX escapes decoded.
std::string FileNamePart(std::string_view href) {
  href = href.substr(0, href.find_first_of("?#"));
  const std::size_t slash = href.find_last_of("/\\");
  if (slash != std::string_view::npos) href.remove_prefix(slash + 1);
  return toolkit::ValidUtf8(toolkit::PercentDecode(href));
}

// Follows the document element of content.xml or of a flat document, token by token, and
// counts the sheets; in a flat document the first office:meta is read where it is met.
class BodyScan {
 public:
  BodyScan(bool flat, WorkbookInfo* info = nullptr, CustomCollector* custom = nullptr)
      : flat_(flat), info_(info), custom_(custom) {}

  /// Takes the token just read; false once the spreadsheet body is complete (nothing after it
  /// matters) or the document has ended.
  bool Take(xml::PartReader& reader, Token token) {
    if (token == Token::Done || token == Token::Cut) return false;
    if (token == Token::End) {
      if (reader.depth() == 3 && inSpreadsheet_) {
        done_ = true;
        return false;
      }
      if (reader.depth() == 2) inBody_ = false;
      return true;
    }
    if (token != Token::Start) return true;
    switch (reader.depth()) {
      case 1:
        if (!reader.Is(flat_ ? "document" : "document-content", {ns::kOffice}))
          Damaged(flat_ ? "document is not an OpenDocument document"
                        : "content part is not OpenDocument content");
        break;
      case 2:
        inBody_ = reader.Is("body", {ns::kOffice});
        if (flat_ && info_ != nullptr && !metaSeen_ && reader.Is("meta", {ns::kOffice})) {
          metaSeen_ = true;
          ReadMeta(reader, *info_, custom_);
        }
        break;
      case 3:
        if (inBody_ && reader.Is("spreadsheet", {ns::kOffice})) inSpreadsheet_ = true;
        break;
      case 4:
        if (inSpreadsheet_ && reader.Is("table", {ns::kTable})) ++sheets_;
        break;
      default:
        break;
    }
    return true;
  }

  bool done() const { return done_; }
  std::int64_t sheets() const { return sheets_; }

 private:
  bool flat_;
  WorkbookInfo* info_;
  CustomCollector* custom_;
  bool inBody_ = false;
  bool inSpreadsheet_ = false;
  bool metaSeen_ = false;
  bool done_ = false;
  std::int64_t sheets_ = 0;
};

// Reads a content part pushed a chunk at a time (as the package is inflated) through the scan.
class ContentReader final : public ChunkSink {
 public:
  ContentReader() : reader_(window_, "content part", memory_) {}

  // After a document element without a spreadsheet body the rest of the part is still read
  // (not looked at), so that it is checked as a whole.
  // A token cut at the end of the window is read again from its start: with chunks small next
  // to it, the reader waits until the window has doubled, so that reading stays linear.
  bool Take(const char* data, std::size_t size) override {
    if (ended_) return true;
    window_.Feed(data, size);
    if (window_.size() < 2 * waiting_) return true;
    return Drain();
  }
  /// The part has ended: reads what is left.
  void Finish() {
    if (!ended_) {
      window_.Finish();
      Drain();
    }
    if (!scan_.done()) Damaged("content part has no spreadsheet body");
  }
  const BodyScan& scan() const { return scan_; }

 private:
  bool Drain() {
    for (Token token = reader_.Next(); token != Token::More; token = reader_.Next()) {
      if (scan_.Take(reader_, token)) continue;
      if (scan_.done()) return false;
      ended_ = true;
      return true;
    }
    waiting_ = window_.size();  // the start of a token, kept for its end
    return true;
  }

  xml::TextWindow window_;
  xml::PartReaderMemory memory_;
  xml::PartReader reader_;
  BodyScan scan_{false};
  bool ended_ = false;
  std::size_t waiting_ = 0;
};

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

// Reads a meta:user-defined element (its Start token just read) to its End.
void ReadUserDefined(xml::PartReader& reader, CustomCollector& custom) {
  bool found = false;
  const std::string name(reader.Attribute(ns::kMeta, "name", found));
  const std::string_view typeValue = reader.Attribute(ns::kMeta, "value-type", found);
  const std::string type(found ? typeValue : std::string_view("string"));
  std::string text = xml::OwnTextString(reader);
  if (!name.empty()) custom.Add(name, UserDefinedValue(type, std::move(text)));
}

}  // namespace

void ReadMeta(xml::PartReader& meta, WorkbookInfo& info, CustomCollector* custom) {
  bool templateSeen = false;
  xml::ReadChildProperties(meta, kMetaFields, info, [&](xml::PartReader& child) {
    if (custom != nullptr && child.Is("user-defined", {ns::kMeta})) {
      if (!custom->Full()) ReadUserDefined(child, *custom);
      return true;
    }
    if (child.Is("template", {ns::kMeta})) {
      if (!templateSeen) {
        templateSeen = true;
        bool found = false;
        const std::string_view href = child.Attribute(ns::kXlink, "href", found);
        if (std::string name = FileNamePart(href); found && !name.empty())
          info.get(Property::Template) = std::move(name);
      }
      return false;  // read on as any other child
    }
    return false;
  });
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
  const auto contentEntry = zip.Find("content.xml");
  if (!contentEntry) Damaged("content part missing");
  ContentReader content;
  if (!zip.Stream(*contentEntry, "content part", content)) content.Finish();
  info.worksheetCount = content.scan().sheets();

  if (const auto meta = zip.Find("meta.xml")) {
    PartBuffer buffer;
    zip.Read(*meta, "meta part", buffer);
    std::string converted;
    xml::PartReaderMemory memory;
    xml::PartReader part(xml::AsUtf8(buffer.data(), buffer.size(), converted), "meta part", memory);
    if (part.Next() == Token::Start && part.Is("document-meta", {ns::kOffice})) {
      for (Token token = part.Next(); token != Token::Done; token = part.Next()) {
        if (token == Token::Start && part.depth() == 2 && part.Is("meta", {ns::kOffice})) {
          ReadMeta(part, info, custom ? &*custom : nullptr);
          break;
        }
      }
    }
    while (part.Next() != Token::Done) {  // damage after office:meta still shows
    }
  }
  if (custom) LabelFromCustomProperties(info);
  return info;
}

WorkbookInfo ReadPackage(Bytes file, const ReadOptions& options) {
  return ReadPackage(ZipArchive(file), options);
}

std::int64_t CountContentSheets(std::string_view content, std::size_t chunk) {
  ContentReader reader;
  chunk = std::max<std::size_t>(chunk, 1);
  bool more = true;
  for (std::size_t pos = 0; more && pos < content.size(); pos += chunk)
    more = reader.Take(content.data() + pos, std::min(chunk, content.size() - pos));
  if (more) reader.Finish();
  return reader.scan().sheets();
}

bool LooksLikeFlat(Bytes file) {
  if (!xml::BeginsWithMarkup(file)) return false;
  bool flat = false;
  xml::ProbeRootElement(xml::TextPrefix(file, kProbe), [&](xml::PartReader& root) {
    bool found = false;
    flat = root.Is("document", {ns::kOffice}) &&
           root.Attribute(ns::kOffice, "mimetype", found) == kMimetype && found;
  });
  return flat;
}

WorkbookInfo ReadFlat(Bytes file, const ReadOptions& options) {
  WorkbookInfo info;
  std::optional<CustomCollector> custom;
  if (options.customProperties) custom.emplace(info, false);
  xml::FileInput input(file);
  xml::TextWindow window(&input);
  xml::PartReaderMemory memory;
  xml::PartReader reader(window, "document", memory);
  BodyScan scan(true, &info, custom ? &*custom : nullptr);
  while (scan.Take(reader, reader.Next())) {
  }
  if (!scan.done()) Damaged("document has no spreadsheet body");
  info.worksheetCount = scan.sheets();
  if (custom) LabelFromCustomProperties(info);
  return info;
}

}  // namespace tess::workbook::detail::ods

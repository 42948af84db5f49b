// OOXML packages (.xlsx .xlsm .xltx .xltm .xlam) and binary workbooks (.xlsb).
//
// The parts are found only through relationships: _rels/.rels names the officeDocument
// (workbook) part and the properties parts; the workbook part's own relationships give the
// type of each sheet. Only those parts are read, never worksheets or shared strings, and the
// workbook part only up to the end of its sheet list.
//
// Each relationship is followed one step (package -> workbook part -> its relationships);
// nothing is followed further, so a cycle of relationships cannot make the reader loop.
//
// Judgement calls:
// - Worksheets are the sheets whose relationship type is worksheet; chart, dialog and
//   Excel 4 macro sheets (plain and international) do not count.
// - A sheet whose relationship id is missing from the workbook part's relationships, or
//   that has none, makes the workbook damaged. A sheet whose id is empty (Excel keeps module
//   and macro sheets of older books so) is no worksheet, as Excel's own app.xml says.
// - A properties part that is named by a relationship but absent from the ZIP gives no
//   properties (the workbook still reads); one that is present but broken is damage.
// - Text is kept as written, whitespace included; an empty element, an unreadable date and
//   an unreadable or negative editing time give no value.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "custom/custom_properties.h"
#include "detail.h"
#include "ooxml/package.h"
#include "ooxml/properties.h"
#include "ooxml/workbook_part.h"
#include "toolkit/text.h"
#include "xlsb/biff12.h"
#include "xml/markup.h"
#include "xml/part_reader.h"
#include "zip/zip_archive.h"

namespace tess::workbook::detail {
namespace {

using ooxml::Relationship;
using ooxml::RelationshipKind;

// A part's bytes, and its UTF-8 form when it is XML in another encoding.
struct PartSpace {
  PartBuffer bytes;
  std::string converted;
};

// Buffers kept per thread between files, so that a typical file allocates little.
struct Scratch {
  PartSpace first;   // package relationships, then the workbook part
  PartSpace second;  // workbook relationships, then the properties parts
  std::vector<Relationship> relationships;
  struct IdKind {
    std::string_view id;
    std::size_t order;  // in the part: of two with one id, the first counts
    RelationshipKind kind;
  };
  std::vector<IdKind> byId;
  xml::PartReaderMemory xml;
};

// A reader of the XML part held in a part space.
xml::PartReader XmlPart(PartSpace& part, const char* role, Scratch& s, bool mayBeCut = false) {
  return xml::PartReader(xml::AsUtf8(part.bytes.data(), part.bytes.size(), part.converted), role, s.xml, mayBeCut);
}

// Where the parts named by the package relationships are.
struct PackageParts {
  std::string workbook;
  std::optional<std::string> core;
  std::optional<std::string> extended;
  std::optional<std::string> custom;  // only looked for when custom properties are asked for
  std::optional<std::string> labels;
};

// The first internal relationship of a kind, as a part name.
std::optional<std::string> FirstTarget(const std::vector<Relationship>& rels, RelationshipKind kind,
                                       std::string_view source) {
  for (const Relationship& r : rels)
    if (r.kind == kind && !r.external) return ooxml::ResolveTarget(source, r.target);
  return std::nullopt;
}

PackageParts ReadPackageRelationships(ZipArchive& zip, Scratch& s, const ReadOptions& options) {
  const auto entry = zip.Find("_rels/.rels");
  if (!entry) NotAWorkbook();  // a ZIP, but no package
  zip.Read(*entry, "package relationships", s.first.bytes);
  xml::PartReader part = XmlPart(s.first, "package relationships", s);
  if (!ooxml::ReadRelationships(part, s.relationships)) NotAWorkbook();
  PackageParts parts;
  auto workbook = FirstTarget(s.relationships, RelationshipKind::OfficeDocument, "");
  if (!workbook) NotAWorkbook();  // .zip, or a package that is not an office document
  parts.workbook = std::move(*workbook);
  parts.core = FirstTarget(s.relationships, RelationshipKind::CoreProperties, "");
  parts.extended = FirstTarget(s.relationships, RelationshipKind::ExtendedProperties, "");
  if (options.customProperties) {
    parts.custom = FirstTarget(s.relationships, RelationshipKind::CustomProperties, "");
    parts.labels = FirstTarget(s.relationships, RelationshipKind::ClassificationLabels, "");
  }
  return parts;
}

// Ends the read of the workbook part once its sheet list is complete. The first bytes say
// whether the part is XML (read by the streamed XML reader as it is inflated) or a BIFF12
// record stream.
class WorkbookPartStop : public ReadStop {
 public:
  enum class Format { Unknown, Xml, Binary };

  explicit WorkbookPartStop(xml::PartReaderMemory& memory) : list_(memory) {}

  std::size_t Check(const char* data, std::size_t size, std::size_t fresh) override {
    if (format_ == Format::Unknown) format_ = LooksLikeXml(data, size) ? Format::Xml : Format::Binary;
    if (format_ == Format::Xml) return list_.Take(data + fresh, size - fresh) ? size : 0;
    const auto status = scanner_.Scan(reinterpret_cast<const unsigned char*>(data), size);
    return status == xlsb::SheetListScanner::Status::NeedMore ? 0 : size;
  }

  Format format() const { return format_; }
  xlsb::SheetListScanner& scanner() { return scanner_; }
  ooxml::SheetListReader& list() { return list_; }

 private:
  // A binary workbook part begins with BrtBeginBook (83 01), never with markup.
  static bool LooksLikeXml(const char* data, std::size_t size) {
    std::size_t i = 0;
    if (xml::DetectEncoding(reinterpret_cast<const unsigned char*>(data), size, i) !=
        xml::TextEncoding::Bytes)
      return true;  // UTF-16 or UTF-32
    while (i < size && toolkit::IsSpace(data[i])) ++i;
    return i == size || data[i] == '<';
  }

  Format format_ = Format::Unknown;
  xlsb::SheetListScanner scanner_;
  ooxml::SheetListReader list_;
};

// Counts the worksheets among the sheets (relationship ids) of the workbook part.
template <typename Ids>
std::int64_t CountWorksheets(ZipArchive& zip, const std::string& workbookPart, const Ids& ids, Scratch& s) {
  if (ids.empty()) return 0;
  const auto entry = zip.Find(ooxml::RelationshipsPartName(workbookPart));
  if (!entry) Damaged("workbook relationships missing");
  zip.Read(*entry, "workbook relationships", s.second.bytes);
  xml::PartReader part = XmlPart(s.second, "workbook relationships", s);
  if (!ooxml::ReadRelationships(part, s.relationships)) Damaged("workbook relationships unreadable");

  // Sorted by id, so that many sheets cost n log n rather than n squared; by place in the part
  // among equal ids (a sort that needs no buffer, unlike a stable one).
  s.byId.clear();
  for (const Relationship& r : s.relationships) s.byId.push_back({r.id, s.byId.size(), r.kind});
  std::sort(s.byId.begin(), s.byId.end(),
            [](const auto& a, const auto& b) {
              const int c = a.id.compare(b.id);
              return c < 0 || (c == 0 && a.order < b.order);
            });
  std::int64_t count = 0;
  for (const auto& id : ids) {
    const std::string_view key(id);
    const auto it = std::lower_bound(s.byId.begin(), s.byId.end(), key,
                                     [](const auto& entry, std::string_view k) { return entry.id < k; });
    if (it == s.byId.end() || it->id != key) Damaged("sheet relationship missing");
    if (it->kind == RelationshipKind::Worksheet) ++count;
  }
  return count;
}

// \p format becomes "Excel binary" when the workbook part is in the binary format.
std::int64_t ReadSheets(ZipArchive& zip, const std::string& workbookPart, Scratch& s,
                        std::string_view& format) {
  const auto entry = zip.Find(workbookPart);
  if (!entry) Damaged("workbook part missing");
  WorkbookPartStop stop(s.xml);
  const bool cut = zip.Read(*entry, "workbook part", s.first.bytes, &stop);

  if (stop.format() == WorkbookPartStop::Format::Binary) {
    format = "Excel binary";
    auto& scanner = stop.scanner();
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.first.bytes.data());
    if (!cut) scanner.ScanAll(bytes, s.first.bytes.size());
    if (scanner.status() == xlsb::SheetListScanner::Status::Damaged) Damaged(scanner.problem());
    return CountWorksheets(zip, workbookPart, scanner.relationshipIds(), s);
  }
  // An empty part gives the reader no bytes at all.
  if (stop.format() == WorkbookPartStop::Format::Unknown) stop.Check(s.first.bytes.data(), 0, 0);
  if (!cut) stop.list().Finish();
  return CountWorksheets(zip, workbookPart, stop.list().ids(), s);
}

// Reads one properties part, if the package has it.
template <typename Reader>
void ReadPropertiesPart(ZipArchive& zip, const std::optional<std::string>& part, const char* role,
                        Reader read, Scratch& s, WorkbookInfo& info) {
  if (!part) return;
  const auto entry = zip.Find(*part);
  if (!entry) return;
  zip.Read(*entry, role, s.second.bytes);
  xml::PartReader reader = XmlPart(s.second, role, s);
  read(reader, info);
}

// Ends the read of a custom-properties part at a size that holds far more than the properties
// kept: the rest is not inflated.
class CutAt : public ReadStop {
 public:
  explicit CutAt(std::size_t limit) : limit_(limit) {}
  std::size_t Check(const char*, std::size_t size, std::size_t) override {
    return size > limit_ ? limit_ : 0;
  }

 private:
  std::size_t limit_;
};
constexpr std::size_t kMaxCustomPartRead = 16u << 20;

// The custom properties and the sensitivity label. The label part, when it lists labels, says
// which label applies; else the custom properties written for labels do. These parts are read
// only on request, so damage in them leaves the workbook readable: what was read by then is kept.
void ReadCustomParts(ZipArchive& zip, const PackageParts& parts, Scratch& s, WorkbookInfo& info) {
  bool listed = false;
  try {
    ReadPropertiesPart(
        zip, parts.labels, "label information",
        [&](xml::PartReader& part, WorkbookInfo& i) { i.label = ooxml::ReadLabelInfo(part, listed); }, s,
        info);
  } catch (const FormatError&) {
    info.label.reset();
  }
  CustomCollector collector(info, false);
  if (parts.custom) {
    if (const auto entry = zip.Find(*parts.custom)) {
      try {
        CutAt stop(kMaxCustomPartRead);
        const bool cut = zip.Read(*entry, "custom properties", s.second.bytes, &stop);
        xml::PartReader reader = XmlPart(s.second, "custom properties", s, cut);
        ooxml::ReadCustomProperties(reader, collector);
      } catch (const FormatError&) {
      }
    }
  }
  if (!listed || info.label) LabelFromCustomProperties(info);
}

WorkbookInfo ReadPackage(Bytes file, Scratch& s, const ReadOptions& options) {
  ZipArchive zip(file);
  // An OpenDocument package whose mimetype entry is not the first one (the sniff looks there).
  if (!zip.Find("_rels/.rels") && ods::IsSpreadsheetPackage(zip)) {
    WorkbookInfo info = ods::ReadPackage(zip, options);
    info.format = "OpenDocument";
    return info;
  }
  WorkbookInfo info;
  const PackageParts parts = ReadPackageRelationships(zip, s, options);
  info.worksheetCount = ReadSheets(zip, parts.workbook, s, info.format);
  ReadPropertiesPart(zip, parts.core, "core properties", ooxml::ReadCoreProperties, s, info);
  ReadPropertiesPart(zip, parts.extended, "extended properties", ooxml::ReadExtendedProperties, s, info);
  // Found only when custom properties are asked for.
  if (parts.custom || parts.labels) ReadCustomParts(zip, parts, s, info);
  return info;
}

}  // namespace

WorkbookInfo ReadZipWorkbook(Bytes file, const ReadOptions& options) {
  thread_local Scratch scratch;
  struct Release {
    Scratch& s;
    ~Release() {
      s.first.bytes.Trim();
      s.second.bytes.Trim();
      // Converted parts are rare: their storage is not kept.
      std::string().swap(s.first.converted);
      std::string().swap(s.second.converted);
    }
  } release{scratch};
  return ReadPackage(file, scratch, options);
}

}  // namespace tess::workbook::detail

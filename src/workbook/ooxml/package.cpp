// Relationship parts and part-name resolution.
#include "ooxml/package.h"

#include "toolkit/text.h"

namespace tess::workbook::detail::ooxml {
namespace {

using toolkit::EqualsIgnoreCase;
using toolkit::StartsWithIgnoreCase;

// A target such as "http://..." or "mailto:..." names no part of the package.
bool HasScheme(std::string_view target) {
  // Scans for a scheme before the first ':'. The first character must be an ASCII letter, and
  // later ones letters, digits, '+', '-' or '.'. So "mailto:x" and "C:/x" have a scheme, while
  // "/xl/a.xml", ":x" and "sheet1.xml" do not.
  for (std::size_t i = 0; i < target.size(); ++i) {
    const char c = target[i];
    if (c == ':') return i > 0;
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!alpha && !(i > 0 && other)) return false;
  }
  return false;
}

// True when a path has an empty, "." or ".." segment.
bool HasDotOrEmptySegment(std::string_view path) {
  // Splits on '/' and tests every segment, the last one included, so an empty path, "a//b" and a
  // trailing slash as in "xl/" all count as having an empty segment.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    const std::string_view segment = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    if (segment.empty() || segment == "." || segment == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace

// Names under either officeDocument root first have their property-part tails checked (core
// properties only under the Transitional root), then fall through to the sheet tails both roots
// share. Every other type must match one whole URI. All comparisons ignore ASCII case.
RelationshipKind KindOfRelationship(std::string_view type) {
  // The officeDocument relationship types live under two roots; the rest of the name is shared.
  static constexpr std::string_view kTransitional =
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  static constexpr std::string_view kStrict = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
  std::string_view tail;
  if (StartsWithIgnoreCase(type, kTransitional)) {
    tail = type.substr(kTransitional.size());
    if (EqualsIgnoreCase(tail, "extended-properties")) return RelationshipKind::ExtendedProperties;
    if (EqualsIgnoreCase(tail, "metadata/core-properties")) return RelationshipKind::CoreProperties;
    if (EqualsIgnoreCase(tail, "custom-properties")) return RelationshipKind::CustomProperties;
  } else if (StartsWithIgnoreCase(type, kStrict)) {
    tail = type.substr(kStrict.size());
    if (EqualsIgnoreCase(tail, "extendedProperties")) return RelationshipKind::ExtendedProperties;
    if (EqualsIgnoreCase(tail, "customProperties")) return RelationshipKind::CustomProperties;
  } else if (EqualsIgnoreCase(
                 type,
                 "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties")) {
    return RelationshipKind::CoreProperties;
  } else if (EqualsIgnoreCase(type, "http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet") ||
             EqualsIgnoreCase(type,
                              "http://schemas.microsoft.com/office/2006/relationships/xlIntlMacrosheet")) {
    return RelationshipKind::Macrosheet;
  } else if (EqualsIgnoreCase(
                 type, "http://schemas.microsoft.com/office/2020/02/relationships/classificationlabels")) {
    return RelationshipKind::ClassificationLabels;
  } else {
    return RelationshipKind::Other;
  }
  // Reached only from the two root branches, with tail holding what follows the root:
  // ".../relationships/worksheet" under either root gives Worksheet.
  if (EqualsIgnoreCase(tail, "officeDocument")) return RelationshipKind::OfficeDocument;
  if (EqualsIgnoreCase(tail, "worksheet")) return RelationshipKind::Worksheet;
  if (EqualsIgnoreCase(tail, "chartsheet")) return RelationshipKind::Chartsheet;
  if (EqualsIgnoreCase(tail, "dialogsheet")) return RelationshipKind::Dialogsheet;
  return RelationshipKind::Other;
}

bool ReadRelationships(xml::PartReader& part, std::vector<Relationship>& out) {
  using Token = xml::PartReader::Token;
  // Cleared first, so a part whose root is not Relationships leaves out empty.
  out.clear();
  if (part.Next() != Token::Start || !part.Is("Relationships", {ns::kRelationships})) return false;
  for (Token token = part.Next(); token != Token::Done; token = part.Next()) {
    // Only direct children of the root count; nested elements, other names and other tokens are
    // passed over, though the loop still reads the part to Done.
    if (token != Token::Start || part.depth() != 2 || !part.Is("Relationship", {ns::kRelationships})) continue;
    // Missing attributes keep the defaults: empty views, Other, and internal. Only a TargetMode of
    // exactly "External" (case-sensitive) marks the target external, and a repeated attribute
    // overwrites the earlier one.
    Relationship r;
    // The attributes are unqualified; reading them in one pass is cheaper than four lookups.
    for (std::size_t i = 0; i < part.attributeCount(); ++i) {
      const std::string_view name = part.AttributeName(i);
      if (name == "Id") {
        r.id = part.AttributeValue(i);
      } else if (name == "Type") {
        r.kind = KindOfRelationship(part.AttributeValue(i));
      } else if (name == "Target") {
        r.target = part.AttributeValue(i);
      } else if (name == "TargetMode") {
        r.external = part.AttributeValue(i) == "External";
      }
    }
    out.push_back(r);
  }
  return true;
}

// A name with no slash, such as "book.xml", gets an empty folder and yields "_rels/book.xml.rels".
std::string RelationshipsPartName(std::string_view sourcePart) {
  const std::size_t slash = sourcePart.rfind('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : sourcePart.substr(0, slash + 1);
  const std::string_view file = slash == std::string_view::npos ? sourcePart : sourcePart.substr(slash + 1);
  std::string name;
  // The 11 extra bytes are "_rels/" (6) plus ".rels" (5).
  name.reserve(folder.size() + file.size() + 11);
  name.append(folder).append("_rels/").append(file).append(".rels");
  return name;
}

// Resolves in two steps: a quick join when no segment needs removing, else a rebuild that
// normalizes every segment. From "xl/workbook.xml", "worksheets/sheet1.xml" takes the quick join
// to "xl/worksheets/sheet1.xml", while "../docProps/app.xml" goes through the rebuild.
std::optional<std::string> ResolveTarget(std::string_view sourcePart, std::string_view target) {
  // A part name has no query or fragment.
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '?' || target[i] == '#') {
      target = target.substr(0, i);
      break;
    }
  }
  // Cutting at the first '?' or '#' can leave nothing, as for "#Sheet1!A1", which then names no
  // part.
  if (target.empty() || HasScheme(target)) return std::nullopt;

  // Most targets need no segment removed: the source's folder and the target, joined.
  const bool absolute = target.front() == '/';
  const std::string_view relative = absolute ? target.substr(1) : target;
  if (!HasDotOrEmptySegment(relative)) {
    const std::size_t slash = absolute ? std::string_view::npos : sourcePart.rfind('/');
    std::string joined;
    if (slash != std::string_view::npos) {
      joined.reserve(slash + 1 + relative.size());
      joined.append(sourcePart.substr(0, slash + 1));
    }
    joined.append(relative);
    // Checked again because the source's folder can hold such segments itself, as in a source of
    // "a/../x.xml"; any hit falls through to the rebuild.
    if (!HasDotOrEmptySegment(joined)) return joined;
  }

  std::string path;
  path.reserve(sourcePart.size() + target.size());
  // An absolute target keeps its leading '/' here, which only yields an empty first segment that
  // the loop below drops.
  if (target.front() != '/') {
    const std::size_t slash = sourcePart.rfind('/');
    if (slash != std::string_view::npos) path.append(sourcePart.substr(0, slash + 1));
  }
  path.append(target);

  // Remove "." and ".." segments (never above the root) and empty segments.
  std::string out;
  out.reserve(path.size());
  std::size_t start = 0;
  // Using <= lets the last segment be read even when it is empty. For "xl/../docProps/app.xml" the
  // segments xl, .., docProps, app.xml leave out as "xl", "", "docProps", then "docProps/app.xml".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view segment(path.data() + start, end - start);
    if (segment == "..") {
      // Drops the last kept segment; at the root there is none, so resize(0) stops ".." from
      // climbing above it: "../../a.xml" from "book.xml" gives "a.xml".
      const std::size_t cut = out.rfind('/');
      out.resize(cut == std::string::npos ? 0 : cut);
    } else if (!segment.empty() && segment != ".") {
      if (!out.empty()) out.push_back('/');
      out.append(segment);
    }
    start = end + 1;
  }
  // A target such as "/" or "x/.." reduces to nothing and is refused.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace tess::workbook::detail::ooxml

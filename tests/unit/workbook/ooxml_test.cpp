// OOXML packages and binary workbooks: value parsing, part names, the sheet-list scans, and
// the fixtures of tests/data/ooxml (made by scripts/fixtures/make_ooxml_fixtures.py).
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ooxml/package.h"
#include "ooxml/workbook_part.h"
#include "ooxml/values.h"
#include "property_cases.h"
#include "tessarine/workbook.h"
#include "xlsb/biff12.h"
#include "xml/xml_values.h"

namespace {

using tess::workbook::Property;
using tess::workbook::PropertyValue;
using tess::workbook::ReadWorkbook;
using tess::workbook::ReadWorkbookFromMemory;
using tess::workbook::UtcDateTime;
namespace ooxml = tess::workbook::detail::ooxml;
namespace xlsb = tess::workbook::detail::xlsb;
namespace xml = tess::workbook::detail::xml;

// Fixture directory with its trailing slash, so each case's file name is appended directly.
const std::string kData = std::string(TESSARINE_TEST_DATA) + "/ooxml/";

using namespace tess::workbook::test_support;  // Date, Text, Describe, ExpectProperties, ...

// Reads a whole fixture in binary mode; a path that cannot be opened gives an empty vector rather
// than an error, so callers that need content check the size or the read result.
std::vector<char> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --- values -------------------------------------------------------------------------------

TEST(OoxmlValues, W3cdtfDates) {
  // Each case pairs a text with the expected Unix seconds built with Utc, or nullopt where the
  // parser must refuse; the refusals cover wrong field widths, out-of-range fields, a separator
  // other than 'T', a zone without a colon or of 24 hours, and trailing text.
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"2005", Utc(2005, 1, 1)},
      {"2005-06", Utc(2005, 6, 1)},
      {"2005-06-12", Utc(2005, 6, 12)},
      {"2005-06-12T10:15Z", Utc(2005, 6, 12, 10, 15)},
      {"2005-06-12T10:15:30Z", Utc(2005, 6, 12, 10, 15, 30)},
      {"2005-06-12T10:15:30.999Z", Utc(2005, 6, 12, 10, 15, 30)},
      {"2005-06-12T10:15:30.5+02:00", Utc(2005, 6, 12, 8, 15, 30)},
      {"2005-06-12T10:15:30-05:30", Utc(2005, 6, 12, 15, 45, 30)},
      {"2005-06-12T23:30:00-01:00", Utc(2005, 6, 13, 0, 30)},
      {"2005-01-01T00:30+01:00", Utc(2004, 12, 31, 23, 30)},
      {"2005-06-12T10:15:30", Utc(2005, 6, 12, 10, 15, 30)},  // no zone: UTC
      {"2005-06-12t10:15:30z", Utc(2005, 6, 12, 10, 15, 30)},
      {" \n 2005-06-12T10:15:30Z \t", Utc(2005, 6, 12, 10, 15, 30)},
      {"2000-02-29", Utc(2000, 2, 29)},
      {"2004-02-29T12:00Z", Utc(2004, 2, 29, 12)},
      {"1969-12-31T23:59:59Z", -1},
      {"1601-01-01T00:00:00Z", Utc(1601, 1, 1)},
      {"9999-12-31T23:59:59Z", Utc(9999, 12, 31, 23, 59, 59)},
      {"9999-12-31T23:30:00+01:00", Utc(9999, 12, 31, 22, 30)},
      // Outside the years 1601 to 9999 in UTC: no date.
      {"1600-12-31T23:59:59Z", std::nullopt},
      {"1601-01-01T00:30:00+01:00", std::nullopt},
      {"9999-12-31T23:59:59-00:01", std::nullopt},
      {"0001-01-01", std::nullopt},
      {"0000", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"05", std::nullopt},
      {"20050612", std::nullopt},
      {"2005-6", std::nullopt},
      {"2005-06-1", std::nullopt},
      {"2005-00", std::nullopt},
      {"2005-13", std::nullopt},
      {"2005-06-31", std::nullopt},
      {"1900-02-29", std::nullopt},
      {"2005-06-12T24:00:00Z", std::nullopt},
      {"2005-06-12T10:60Z", std::nullopt},
      {"2005-06-12T10:15:60Z", std::nullopt},
      {"2005-06-12T10", std::nullopt},
      {"2005-06-12T", std::nullopt},
      {"2005-06-12T10:15:30.Z", std::nullopt},
      {"2005-06-12T10:15:30+0200", std::nullopt},
      {"2005-06-12T10:15:30+24:00", std::nullopt},
      {"2005-06-12 10:15:30Z", std::nullopt},
      {"2005-06-12T10:15:30Zjunk", std::nullopt},
      {"+2005", std::nullopt},
      {"-2005-01-01", std::nullopt},
      {"yesterday", std::nullopt},
  };
  // Zone offsets are subtracted to reach UTC and may move the date across a day or a year:
  // "2005-01-01T00:30+01:00" becomes 2004-12-31 23:30. The 1601 to 9999 range is checked after
  // that shift, so "1601-01-01T00:30:00+01:00" (1600-12-31 23:30 in UTC) and
  // "9999-12-31T23:59:59-00:01" (00:00:59 in the year 10000) are both refused.
  for (const auto& c : cases) {
    const auto date = xml::ParseW3cdtf(c.text);
    // Only unixSeconds is compared, so fractional seconds are outside the expectation: ".999" and
    // ".5" both give whole seconds, and a refused text maps to nullopt to match.
    EXPECT_EQ(date ? std::optional(date->unixSeconds) : std::nullopt, c.seconds) << '"' << c.text << '"';
  }
}

TEST(OoxmlValues, EscapesDecodeToUtf8) {
  // An escape is _x, exactly four hex digits of either case, then _; a capital X, fewer digits, a
  // non-hex digit or a missing closing underscore leaves the text as written. _x005F_ yields an
  // underscore that is not scanned again, so "_x005F_x0041_" ends as the literal "_x0041_".
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain text", "plain text"},
      {"_x0041_", "A"},
      {"a_x0042_c", "aBc"},
      {"_x0041__x0042_", "AB"},
      {"_x000D__x000A_", "\r\n"},
      {"_x005F_x0041_", "_x0041_"},
      {"__x0041_", "_A"},
      {"_x00e9_ _x00E9_", "\xC3\xA9 \xC3\xA9"},
      {"_x6771__x4EAC_", "\xE6\x9D\xB1\xE4\xBA\xAC"},
      {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
      {"_xD83D_", "\xEF\xBF\xBD"},
      {"_xDE00_", "\xEF\xBF\xBD"},
      {"_xD83D_x", "\xEF\xBF\xBDx"},
      {"_xD83D__x0041_", "\uFFFDA"},
      {"a_x0000_b", "ab"},
      {"_x12_", "_x12_"},
      {"_xGGGG_", "_xGGGG_"},
      {"_x0041", "_x0041"},
      {"_X0041_", "_X0041_"},
      {"_x", "_x"},
  };
  // A high and a low surrogate in adjacent escapes join into one four-byte UTF-8 character; a
  // surrogate without its partner becomes U+FFFD, and _x0000_ is dropped, so "a_x0000_b" gives
  // "ab".
  for (const auto& c : cases) EXPECT_EQ(ooxml::DecodeEscapes(c.in), c.out) << c.in;
}

TEST(OoxmlValues, WholeNumbers) {
  // Digits only, with an optional leading '+' and surrounding whitespace; text after the digits, a
  // sign alone, a minus, a decimal point or an exponent is refused.
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {" 42\n", 42},
      {"+7", 7},
      {"5000000000", 5000000000LL},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"4.5", std::nullopt},
      {"1e3", std::nullopt},
      {"12 minutes", std::nullopt},
  };
  // The upper bound is INT64_MAX exactly: "9223372036854775808" is one more and is refused rather
  // than wrapped, and "5000000000" checks values above 32 bits.
  for (const auto& c : cases) EXPECT_EQ(xml::ParseWholeNumber(c.text), c.value) << '"' << c.text << '"';
}

// --- package structure --------------------------------------------------------------------

TEST(OoxmlPackage, TargetsResolveToPartNames) {
  // source is the part that owns the relationship, "" for the package root; a relative target
  // resolves against the source's folder, a leading '/' makes it absolute, "." and empty segments
  // vanish, and anything from '#' or '?' on is dropped. Trace "a/b/c.xml" with "../d/../e.xml":
  // folder a/b, ".." gives a, "d" then ".." gives a again, so "a/e.xml".
  struct Case {
    const char* source;
    const char* target;
    std::optional<std::string> part;
  } cases[] = {
      {"", "xl/workbook.xml", "xl/workbook.xml"},
      {"", "/xl/workbook.xml", "xl/workbook.xml"},
      {"", "./xl/./workbook.xml", "xl/workbook.xml"},
      {"", "a//b.xml", "a/b.xml"},
      {"xl/workbook.xml", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/workbook.xml", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/workbook.xml", "../customXml/item1.xml", "customXml/item1.xml"},
      {"xl/workbook.xml", "../../../up.xml", "up.xml"},
      {"a/b/c.xml", "../d/../e.xml", "a/e.xml"},
      {"xl/workbook.xml", "sheet.xml#part", "xl/sheet.xml"},
      {"xl/workbook.xml", "sheet.xml?q=1", "xl/sheet.xml"},
      {"", "1:x.xml", "1:x.xml"},  // not a scheme: schemes begin with a letter
      {"", "http://example.org/book.xml", std::nullopt},
      {"", "mailto:someone@example.org", std::nullopt},
      {"xl/workbook.xml", "c:/book.xml", std::nullopt},
      {"", "", std::nullopt},
      {"", "/", std::nullopt},
      {"xl/workbook.xml", "..", std::nullopt},
  };
  // ".." past the root stops at the root ("../../../up.xml" from xl/ gives "up.xml"), but a target
  // that resolves to no name at all, such as "", "/" or "..", gives nullopt, as does a target that
  // starts with a URI scheme, which must begin with a letter.
  for (const auto& c : cases)
    EXPECT_EQ(ooxml::ResolveTarget(c.source, c.target), c.part) << c.source << " -> " << c.target;
}

TEST(OoxmlPackage, RelationshipsPartNames) {
  // The relationships part sits in a _rels folder beside its source part and is named after it
  // with .rels appended; the package root's empty name gives "_rels/.rels".
  EXPECT_EQ(ooxml::RelationshipsPartName(""), "_rels/.rels");
  EXPECT_EQ(ooxml::RelationshipsPartName("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
  EXPECT_EQ(ooxml::RelationshipsPartName("book.bin"), "_rels/book.bin.rels");
  EXPECT_EQ(ooxml::RelationshipsPartName("a/b/c.xml"), "a/b/_rels/c.xml.rels");
}

TEST(OoxmlPackage, RelationshipTypesInBothConformanceClasses) {
  using K = ooxml::RelationshipKind;
  const std::string t = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const std::string s = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
  const std::string ms = "http://schemas.microsoft.com/office/2006/relationships/";
  // The transitional and the strict namespace prefixes map to the same kinds, but each keeps its
  // own spelling: strict "extendedProperties" is recognised while strict "extended-properties" is
  // Other. Both macro sheet types give Macrosheet, and the all-lowercase "officedocument" form is
  // accepted for core properties and worksheets.
  struct Case {
    std::string type;
    K kind;
  } cases[] = {
      {t + "officeDocument", K::OfficeDocument},
      {s + "officeDocument", K::OfficeDocument},
      {t + "worksheet", K::Worksheet},
      {s + "worksheet", K::Worksheet},
      {t + "chartsheet", K::Chartsheet},
      {s + "chartsheet", K::Chartsheet},
      {t + "dialogsheet", K::Dialogsheet},
      {s + "dialogsheet", K::Dialogsheet},
      {ms + "xlMacrosheet", K::Macrosheet},
      {ms + "xlIntlMacrosheet", K::Macrosheet},
      {t + "extended-properties", K::ExtendedProperties},
      {s + "extendedProperties", K::ExtendedProperties},
      {"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
       K::CoreProperties},
      {"http://schemas.openxmlformats.org/officedocument/2006/relationships/metadata/core-properties",
       K::CoreProperties},
      {"http://schemas.openxmlformats.org/officedocument/2006/relationships/worksheet", K::Worksheet},
      {s + "extended-properties", K::Other},
      {t + "worksheets", K::Other},
      {t + "styles", K::Other},
      {t + "sharedStrings", K::Other},
      {"worksheet", K::Other},
      {"", K::Other},
  };
  // Matching is on the whole type: a bare "worksheet", a plural "worksheets" and the empty string
  // fall to Other, as do the styles and shared-strings types.
  for (const auto& c : cases) EXPECT_EQ(ooxml::KindOfRelationship(c.type), c.kind) << c.type;
}

// The sheet list is read while the workbook part is inflated and the read ends with its end
// tag, whatever its prefix and however the part is split: what follows (here not even XML) is
// never read. An end tag "</sheets>" in a comment or an attribute, or one that closes another
// element, does not end it.
TEST(OoxmlPackage, SheetListEndsAtItsEndTagWithAnyPrefix) {
  const std::string ns = " xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'";
  const std::string main = "'http://schemas.openxmlformats.org/spreadsheetml/2006/main'";
  struct Case {
    std::string part;
    // ids lists the r:id values in document order; an empty r:id is left out, and the second case
    // closes its end tag with whitespace before '>'.
    std::vector<std::string> ids;
  } cases[] = {
      {"<workbook xmlns=" + main + ns + "><sheets><sheet r:id='a'/><sheet r:id=''/><sheet r:id='b'/></sheets>",
       {"a", "b"}},
      {"<x:workbook xmlns:x=" + main + ns + "><x:sheets><x:sheet r:id='a'/></x:sheets \r\n>", {"a"}},
      {"<long-prefix.2:workbook xmlns:long-prefix.2=" + main + ns +
           "><long-prefix.2:sheets><long-prefix.2:sheet r:id='a'/></long-prefix.2:sheets>",
       {"a"}},
      {"<workbook xmlns=" + main + ns +
           "><other><sheets></sheets></other><sheets><!-- </sheets> --><sheet r:id='a'/><worksheets></worksheets>"
           "<sheet name='</sheets>' r:id='b'/></sheets>",
       {"a", "b"}},
  };
  // Text that is not XML follows the part, so reading on past the sheet list's end tag would meet
  // malformed input.
  const std::string after = "<definedNames><<< not XML";
  for (const Case& c : cases) {
    const std::string bytes = c.part + after;
    // Every chunk size from one byte up to the whole part, so the end tag and every other token is
    // split at each possible place; a new reader is made for each size.
    for (std::size_t chunk = 1; chunk <= c.part.size(); ++chunk) {
      tess::workbook::detail::xml::PartReaderMemory memory;
      ooxml::SheetListReader list(memory);
      std::size_t fed = 0;
      bool complete = false;
      while (!complete && fed < bytes.size()) {
        const std::size_t n = std::min(chunk, bytes.size() - fed);
        // Take returns true once the list is complete, which stops the feed; the last chunk may be
        // shorter than chunk.
        complete = list.Take(bytes.data() + fed, n);
        fed += n;
      }
      ASSERT_TRUE(complete) << c.part << ", chunks of " << chunk;
      // fed - chunk is where the final full chunk began, which must lie inside the part: with a
      // 100-byte part and chunks of 30, completing on the fourth chunk gives 120 - 30 = 90, below
      // 100.
      EXPECT_LT(fed - chunk, c.part.size()) << c.part << ", chunks of " << chunk;  // no chunk more than needed
      EXPECT_EQ(list.ids(), c.ids) << c.part << ", chunks of " << chunk;
    }
  }
}

// --- fixtures -----------------------------------------------------------------------------

struct PropertyCase {
  // File name relative to kData.
  const char* file;
  std::map<Property, PropertyValue> set;  // every other property must have no value
};

// Expected values for the fixtures that set every property; the texts include '&', '<', '>', a
// newline and characters beyond ASCII, so entity decoding and UTF-8 are checked end to end.
const std::map<Property, PropertyValue> kAllProperties = {
    {Property::Title, "Quarterly figures – Ünïcödé 東京"},
    {Property::Subject, "Sales & costs <2021>"},
    {Property::Author, "Ada Lovelace"},
    {Property::Manager, "Grace Hopper"},
    {Property::Company, "Quillmere Ltd"},
    {Property::Category, "Finance"},
    {Property::Keywords, "budget; forecast"},
    {Property::Comments, "Line one\nLine two"},
    {Property::HyperlinkBase, "https://example.org/base/"},
    {Property::Template, "Budget.xltx"},
    {Property::CreationDate, Date(2021, 8, 31, 10, 15, 0)},
    {Property::LastSaveTime, Date(2021, 9, 1, 8, 0, 30)},
    {Property::LastPrintDate, Date(2021, 8, 30, 17, 45, 0)},
    {Property::LastAuthor, "Charles Babbage"},
    {Property::RevisionNumber, "42"},
    {Property::TotalEditingTime, std::int64_t{5000000000}},  // beyond 32 bits
};

TEST(OoxmlFixtures, PropertiesReadExactly) {
  // A case's map holds only the properties that must have a value; blank, refused or unparsable
  // entries in a fixture are expected to leave their property empty, as the notes on
  // impossible_dates.xlsx and empty_properties.xlsx describe.
  const PropertyCase cases[] = {
      {"all_properties.xlsx", kAllProperties},
      {"sheet_kinds.xlsb", kAllProperties},
      {"strict.xlsx",
       {{Property::Title, "Strict title"},
        {Property::Author, "Strict author"},
        {Property::CreationDate, Date(2020, 2, 29, 23, 59, 59)},
        {Property::Company, "Strict company"},
        {Property::Manager, "Strict manager"},
        {Property::TotalEditingTime, std::int64_t{90}}}},
      {"escapes.xlsx",
       {{Property::Title, "Line\r\nTwo"},
        {Property::Subject, "_x0041_ stays"},
        {Property::Author, "Smile \xF0\x9F\x98\x80"},
        {Property::Keywords, "lower \xC3\xA9 hex"},
        {Property::Comments, "kept: _xZZZZ_ _x12_ _x0041"},
        {Property::Category, "lone \xEF\xBF\xBD surrogate"},
        {Property::LastAuthor, "nulcut"},
        {Property::Company, "Tab\tbed"},
        {Property::Manager, "AB"}}},
      {"dates_partial.xlsx",
       {{Property::CreationDate, Date(2005, 1, 1)},
        {Property::LastSaveTime, Date(2005, 6, 1)},
        {Property::LastPrintDate, Date(2005, 6, 12)}}},
      {"dates_offset.xlsx",
       {{Property::CreationDate, Date(2021, 8, 31, 10, 15)},
        {Property::LastSaveTime, Date(2021, 8, 31, 10, 15)},
        {Property::LastPrintDate, Date(2021, 8, 31, 10, 15)}}},
      {"dates_invalid.xlsx", {}},
      // The year 1, and 9999-12-31T23:59:59-01:00, which is in the year 10000 in UTC.
      {"impossible_dates.xlsx",
       {{Property::LastPrintDate,
         Date(2021, 8, 30, 17, 45)}}},  // empty, month 13, "not a date"; editing time "12 minutes"
      {"no_properties.xlsx", {}},
      {"empty_properties.xlsx", {{Property::Author, "   "}}},  // empty title and time: no value
      {"keywords_values.xlsx", {{Property::Keywords, "alpha; beta; gamma"}}},
      {"keywords_mixed.xlsx", {{Property::Keywords, "one; two; three"}}},
      {"utf16_core.xlsx", {{Property::Title, "UTF-16 \xC5\xA2itle"}, {Property::Author, "Wide"}}},
      {"utf16_no_mark.xlsx", {{Property::Title, "No mark \xC5\xA2itle"}, {Property::Author, "Wide"}}},
      {"namespaces.xlsx",
       {{Property::Subject, "default namespace"},
        {Property::Author, "odd prefix"},
        {Property::Category, "by meta"}}},
      {"odd_names.xlsm",
       {{Property::Title, "Odd names"}, {Property::Author, "Nobody"}, {Property::Company, "Elsewhere"}}},
      {"dotted_targets.xltx", {{Property::Title, "Template"}}},
      {"prefixed.xltm", {{Property::Title, "Prefixed"}}},
      {"addin.xlam", {{Property::Title, "Add-in"}}},
      {"stored.xlsx", {{Property::Title, "Stored"}}},
      {"case_mismatch.xlsx", {{Property::Title, "Case"}}},
      {"percent_names.xlsx", {{Property::Title, "Spaces"}}},
      {"zip64.xlsx", {{Property::Title, "Zip64"}}},
      {"data_descriptors.xlsx", {{Property::Title, "Streamed"}}},
      {"archive_comment.xlsx", {{Property::Title, "Commented"}}},
      {"names_around_sheets.xlsb", {{Property::Title, "Binary"}}},
      // Entry names with '\' for '/' or in another letter case, as some Windows tools write them.
      {"backslash_names.xlsx", {{Property::Title, "Windows names"}, {Property::Company, "Backslash Ltd"}}},
      {"backslash_names.xlsb", {{Property::Title, "Windows names"}, {Property::Company, "Backslash Ltd"}}},
      {"upper_case_names.xlsx", {{Property::Title, "Windows names"}, {Property::Company, "Backslash Ltd"}}},
      {"backslash_lower_case_names.xlsx",
       {{Property::Title, "Windows names"}, {Property::Company, "Backslash Ltd"}}},
      {"early_2007_bundle_sheets.xlsb", {{Property::Title, "Early 2007"}}},
  };
  for (const auto& c : cases) {
    // Tags every failure inside ExpectProperties with the fixture name, since the property checks
    // themselves do not carry it.
    SCOPED_TRACE(c.file);
    const auto result = ReadWorkbook(kData + c.file);
    // ASSERT ends the test at the first fixture that fails to read, before *result.info is used.
    ASSERT_TRUE(result.ok()) << result.error;
    ExpectProperties(*result.info, c.set);
  }
}

TEST(OoxmlFixtures, OnlyWorksheetsCount) {
  // Only worksheets count: chart, dialog, macro and module sheets in a sheet list are left out, so
  // strict.xlsx with a worksheet, a chart sheet and a worksheet gives 2, and only_charts.xlsx
  // gives 0.
  const struct {
    const char* file;
    std::int64_t worksheets;
  } cases[] = {
      {"all_properties.xlsx", 3},
      {"strict.xlsx", 2},       // worksheet, chart sheet, worksheet
      {"sheet_kinds.xlsx", 2},  // one of each kind, and a second worksheet
      {"sheet_kinds_strict.xlsx", 2},
      {"sheet_kinds.xlsb", 2},
      {"only_charts.xlsx", 0},
      {"names_around_sheets.xlsb", 2},  // records before and after the sheet list
      {"odd_names.xlsm", 2},
      {"dotted_targets.xltx", 2},
      {"prefixed.xltm", 1},  // a worksheet and a dialog sheet
      {"addin.xlam", 1},
      {"stored.xlsx", 3},
      {"case_mismatch.xlsx", 3},
      {"percent_names.xlsx", 1},
      {"zip64.xlsx", 3},
      {"data_descriptors.xlsx", 3},
      {"archive_comment.xlsx", 3},
      {"utf16_core.xlsx", 1},
      {"utf16_no_mark.xlsx", 3},  // the workbook part in UTF-16BE without a byte-order mark
      {"no_properties.xlsx", 1},
      {"no_sheets.xlsx", 0},
      {"names_before_sheets.xlsx", 2},
      {"names_after_sheets.xlsx", 3},
      {"decoy_comment.xlsx", 3},
      {"decoy_other_namespace.xlsx", 3},
      {"decoy_nested.xlsx", 3},
      {"broken_after_sheets.xlsx", 3},       // nothing after the sheet list is read
      {"sheets_end_across_chunks.xlsx", 3},  // the same, with </sheets> across two chunks
      {"backslash_names.xlsx", 3},
      {"backslash_names.xlsb", 2},
      {"early_2007_bundle_sheets.xlsb", 2},  // four more bytes in each sheet record
      {"upper_case_names.xlsx", 3},
      {"empty_sheet_relid.xlsx", 2},  // a module sheet with an empty r:id between two worksheets
      {"empty_sheet_relid.xlsb", 2},
      {"repeated_relationship_id.xlsx", 2},  // of two relationships with one id, the first counts
      {"backslash_lower_case_names.xlsx", 3},
  };
  // A failed read ends the test here with the file and its error, since worksheetCount is read
  // through info.
  for (const auto& c : cases) {
    const auto result = ReadWorkbook(kData + c.file);
    ASSERT_TRUE(result.ok()) << c.file << ": " << result.error;
    EXPECT_EQ(result.info->worksheetCount, c.worksheets) << c.file;
  }
}

TEST(OoxmlFixtures, RefusedWithTheProblemNamed) {
  // error is the full message, compared exactly: "not a workbook" for archives that do not hold a
  // workbook as their main document, and otherwise "damaged workbook: " followed by the part and
  // the problem, down to the byte offset of an XML error.
  const struct {
    const char* file;
    const char* error;
  } cases[] = {
      {"document.docx", "not a workbook"},
      {"plain.zip", "not a workbook"},
      {"empty.zip", "not a workbook"},
      {"no_office_document.xlsx", "not a workbook"},
      {"office_document_is_rels.xlsx", "not a workbook"},
      {"external_office_document.xlsx", "not a workbook"},
      {"truncated.xlsx", "damaged workbook: ZIP central directory unreadable"},
      {"truncated_tail.xlsx", "damaged workbook: ZIP central directory unreadable"},
      {"corrupt_workbook_part.xlsx", "damaged workbook: workbook part has invalid compressed data"},
      {"checksum_mismatch.xlsx", "damaged workbook: core properties fails its checksum"},
      {"checksum_mismatch_deflated.xlsx", "damaged workbook: core properties fails its checksum"},
      {"longer_size_deflated.xlsx",
       "damaged workbook: core properties is shorter than the ZIP directory says"},
      {"encrypted_entry.xlsx", "damaged workbook: core properties is encrypted"},
      {"unsupported_method.xlsx", "damaged workbook: workbook part uses an unsupported compression method"},
      {"huge_declared_size.xlsx", "damaged workbook: workbook part is too large"},
      {"lying_size.xlsx", "damaged workbook: core properties is larger than the ZIP directory says"},
      {"inflates_past_limit.xlsx", "damaged workbook: core properties is larger than the ZIP directory says"},
      {"missing_workbook_part.xlsx", "damaged workbook: workbook part missing"},
      {"dangling_sheet.xlsx", "damaged workbook: sheet relationship missing"},
      {"bad_xml_core.xlsx", "damaged workbook: core properties is not well-formed XML at byte 358"},
      {"dtd_core.xlsx", "damaged workbook: core properties declares a DTD"},
      {"dtd_workbook.xlsx", "damaged workbook: workbook part declares a DTD"},
      {"dtd_rels.xlsx", "damaged workbook: package relationships declares a DTD"},
      {"xlsb_truncated_record.xlsb", "damaged workbook: workbook part truncated"},
      {"xlsb_no_end.xlsb", "damaged workbook: workbook part truncated"},
      {"xlsb_huge_size.xlsb", "damaged workbook: workbook part truncated"},
      {"xlsb_long_varint.xlsb", "damaged workbook: workbook part has a bad record type"},
      {"xlsb_null_relid.xlsb", "damaged workbook: sheet without a relationship id"},
      {"xlsb_relid_overrun.xlsb", "damaged workbook: sheet record is too short"},
      {"xlsb_not_biff12.xlsb", "damaged workbook: workbook part is not a workbook stream"},
  };
  for (const auto& c : cases) {
    const auto result = ReadWorkbook(kData + c.file);
    // EXPECT rather than ASSERT, so one wrong message does not hide the results for the remaining
    // fixtures.
    EXPECT_FALSE(result.ok()) << c.file;
    EXPECT_EQ(result.error, c.error) << c.file;
  }
}

TEST(OoxmlFixtures, MemoryAndFileReadAlike) {
  // One transitional package, one binary workbook and one strict package, each read once from the
  // bytes in memory and once from the path.
  for (const char* file : {"all_properties.xlsx", "sheet_kinds.xlsb", "strict.xlsx"}) {
    const auto bytes = Slurp(kData + file);
    const auto fromMemory = ReadWorkbookFromMemory(bytes.data(), bytes.size());
    const auto fromFile = ReadWorkbook(kData + file);
    ASSERT_TRUE(fromMemory.ok() && fromFile.ok()) << file;
    EXPECT_EQ(fromMemory.info->properties, fromFile.info->properties) << file;
    EXPECT_EQ(fromMemory.info->worksheetCount, fromFile.info->worksheetCount) << file;
  }
}

// --- damage made here ---------------------------------------------------------------------

bool IsRefusal(const std::string& error) {
  // rfind from position 0 can only match at the start, so it is a prefix test; any error text
  // outside the two refusal forms fails the robustness tests.
  return error == "not a workbook" || error.rfind("damaged workbook: ", 0) == 0;
}

TEST(OoxmlRobustness, EveryTruncationLosesTheDirectory) {
  for (const char* file : {"all_properties.xlsx", "sheet_kinds.xlsb"}) {
    const auto bytes = Slurp(kData + file);
    ASSERT_GT(bytes.size(), 100u);
    // A ZIP file's central directory and its end record sit at its end, so every proper prefix of
    // at least four bytes must lose them and be refused with this one message, not with a later
    // symptom.
    for (std::size_t n = 4; n < bytes.size(); ++n) {
      const auto result = ReadWorkbookFromMemory(bytes.data(), n);
      ASSERT_FALSE(result.ok()) << file << " cut to " << n;
      ASSERT_EQ(result.error, "damaged workbook: ZIP central directory unreadable")
          << file << " cut to " << n;
    }
  }
}

TEST(OoxmlRobustness, EveryChangedByteReadsOrIsRefused) {
  for (const char* file : {"all_properties.xlsx", "sheet_kinds.xlsb", "zip64.xlsx"}) {
    auto bytes = Slurp(kData + file);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Each byte is flipped in its lowest bit and in all eight bits; a read may still succeed,
      // but a failure must use one of the refusal messages.
      for (const unsigned char mask : {0x01, 0xFF}) {
        bytes[i] = static_cast<char>(bytes[i] ^ mask);
        const auto result = ReadWorkbookFromMemory(bytes.data(), bytes.size());
        if (!result.ok()) {
          ASSERT_TRUE(IsRefusal(result.error)) << file << " byte " << i << ": " << result.error;
        }
        // XOR with the same mask restores the byte, so each read sees exactly one changed byte.
        bytes[i] = static_cast<char>(bytes[i] ^ mask);
      }
    }
  }
}

// --- BIFF12 records -----------------------------------------------------------------------

std::string Varint(std::uint32_t v) {
  // Writes v seven bits per byte, lowest group first, setting the top bit of each byte that
  // another follows: 300 gives 0xAC then 0x02, and 0 gives a single zero byte.
  std::string out;
  do {
    unsigned char b = v & 0x7F;
    v >>= 7;
    if (v != 0) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (v != 0);
  return out;
}

std::string Record(std::uint32_t type, const std::string& payload = {}) {
  // A record is its type, then its payload length, each as a varint, then the payload; the length
  // counts the payload alone.
  return Varint(type) + Varint(static_cast<std::uint32_t>(payload.size())) + payload;
}

std::string U32(std::uint32_t v) {
  // Four bytes, least significant first.
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

std::string WideString(const std::u16string& s) {
  // A 32-bit count of UTF-16 code units, then each unit low byte first; a character outside the
  // Basic Multilingual Plane counts as two units.
  std::string out = U32(static_cast<std::uint32_t>(s.size()));
  for (char16_t c : s) out += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return out;
}

std::string Sheet(const std::u16string& relId, const std::u16string& name = u"S") {
  // A sheet record in the usual layout: two 32-bit fields holding 0 and 1, then the relationship
  // id and the sheet name as wide strings.
  return Record(xlsb::kBrtBundleSh, U32(0) + U32(1) + WideString(relId) + WideString(name));
}

// The records that open a workbook stream and that open and close its sheet list, used to frame
// the cases.
const std::string kBegin = Record(xlsb::kBrtBeginBook);
const std::string kList = Record(xlsb::kBrtBeginBundleShs);
const std::string kListEnd = Record(xlsb::kBrtEndBundleShs);

// Holds status, ids and problem together, so one scan's results can be compared field by field.
struct ScanOutcome {
  xlsb::SheetListScanner::Status status;
  std::vector<std::string> ids;
  std::string problem;
};

ScanOutcome ScanWhole(const std::string& bytes) {
  xlsb::SheetListScanner scanner;
  // Feeds the whole input in one call.
  scanner.ScanAll(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return {scanner.status(), scanner.relationshipIds(), scanner.problem()};
}

TEST(XlsbRecords, SheetListScans) {
  using S = xlsb::SheetListScanner::Status;
  // 20000 is above 16383, the largest value two seven-bit groups hold.
  const std::string bigPayload(20000, 'x');  // size needs a three-byte varint
  // Only sheet records between the list's begin and end records count, records of other types and
  // lengths are skipped, and the stream must open with the begin-book record. On damage, ids keeps
  // what was read before it, as "ends inside the list" shows, and problem names the damage.
  const struct {
    const char* what;
    std::string bytes;
    S status;
    std::vector<std::string> ids;
    const char* problem;
  } cases[] = {
      {"two sheets",
       kBegin + kList + Sheet(u"rId1") + Sheet(u"rId2") + kListEnd,
       S::Done,
       {"rId1", "rId2"},
       ""},
      {"records skipped before and after",
       kBegin + Record(300, "abc") + Record(153, bigPayload) + kList + Sheet(u"rId1") + kListEnd +
           std::string("\xFF\xFF\xFF", 3),
       S::Done,
       {"rId1"},
       ""},
      {"sheet outside the list",
       kBegin + Sheet(u"rId9") + kList + Sheet(u"rId1") + kListEnd,
       S::Done,
       {"rId1"},
       ""},
      {"book without a sheet list", kBegin + Record(xlsb::kBrtEndBook), S::Done, {}, ""},
      {"non-ASCII id",
       kBegin + kList + Sheet(u"r\u00e9\U0001F600") + kListEnd,
       S::Done,
       {"r\xC3\xA9\xF0\x9F\x98\x80"},
       ""},
      {"lone surrogate in id",
       kBegin + kList + Sheet(std::u16string(1, char16_t(0xD800))) + kListEnd,
       S::Done,
       {"\xEF\xBF\xBD"},
       ""},
      {"empty part", "", S::Damaged, {}, "workbook part truncated"},
      {"ends inside the list",
       kBegin + kList + Sheet(u"rId1"),
       S::Damaged,
       {"rId1"},
       "workbook part truncated"},
      {"ends inside a record",
       (kBegin + kList + Sheet(u"rId1")).substr(0, 10),
       S::Damaged,
       {},
       "workbook part truncated"},
      {"another first record",
       Record(129) + kList + Sheet(u"rId1") + kListEnd,
       S::Damaged,
       {},
       "workbook part is not a workbook stream"},
      {"three-byte type",
       kBegin + std::string("\x81\x81\x01\x00", 4),
       S::Damaged,
       {},
       "workbook part has a bad record type"},
      {"five-byte size",
       kBegin + std::string("\x01\x80\x80\x80\x80\x01", 6),
       S::Damaged,
       {},
       "workbook part has a bad record size"},
      {"short sheet record",
       kBegin + kList + Record(xlsb::kBrtBundleSh, U32(0) + U32(1)) + kListEnd,
       S::Damaged,
       {},
       "sheet record is too short"},
      {"id longer than its record",
       kBegin + kList + Record(xlsb::kBrtBundleSh, U32(0) + U32(1) + U32(3) + std::string("r\0I\0", 4)) +
           kListEnd,
       S::Damaged,
       {},
       "sheet record is too short"},
      {"empty id: names no part",
       kBegin + kList + Sheet(u"rId1") + Sheet(u"", u"Module1") + Sheet(u"rId2") + kListEnd,
       S::Done,
       {"rId1", "rId2"},
       ""},
      {"null id",
       kBegin + kList + Record(xlsb::kBrtBundleSh, U32(0) + U32(1) + U32(0xFFFFFFFF)) + kListEnd,
       S::Damaged,
       {},
       "sheet without a relationship id"},
      // Early Excel 2007 builds: four more bytes before the sheet id, told by the record length.
      {"four more bytes before the sheet id",
       kBegin + kList +
           Record(xlsb::kBrtBundleSh, U32(0) + U32(0) + U32(1) + WideString(u"rId1") + WideString(u"S")) +
           Record(xlsb::kBrtBundleSh,
                  U32(0) + U32(7) + U32(2) + WideString(u"rId2") + WideString(u"Second")) +
           kListEnd,
       S::Done,
       {"rId1", "rId2"},
       ""},
      {"four more bytes, null id",
       kBegin + kList +
           Record(xlsb::kBrtBundleSh, U32(0) + U32(0) + U32(1) + U32(0xFFFFFFFF) + WideString(u"S")) +
           kListEnd,
       S::Damaged,
       {},
       "sheet without a relationship id"},
      // A record that fits neither layout exactly is read in the usual one (trailing bytes kept).
      {"trailing bytes after the name",
       kBegin + kList +
           Record(xlsb::kBrtBundleSh, U32(0) + U32(1) + WideString(u"rId1") + WideString(u"S") + "xyz") +
           kListEnd,
       S::Done,
       {"rId1"},
       ""},
      // Sheet 6 with "rId6" in the early layout also parses in the usual one, with a NUL in its id.
      {"four more bytes, parses both ways",
       kBegin + kList +
           Record(xlsb::kBrtBundleSh,
                  U32(0) + U32(0) + U32(6) + WideString(u"rId6") + WideString(u"More data")) +
           kListEnd,
       S::Done,
       {"rId6"},
       ""},
  };
  // problem is compared only for damaged outcomes; for Done cases it is outside the expectation.
  for (const auto& c : cases) {
    const ScanOutcome got = ScanWhole(c.bytes);
    EXPECT_EQ(got.status, c.status) << c.what;
    EXPECT_EQ(got.ids, c.ids) << c.what;
    if (c.status == S::Damaged) {
      EXPECT_EQ(got.problem, c.problem) << c.what;
    }
  }
}

TEST(XlsbRecords, FedByteByByteScansAlike) {
  const std::string bytes = kBegin + Record(300, std::string(200, 'n')) + kList + Sheet(u"rId1") +
                            Sheet(u"rId22", u"Second") + kListEnd + Record(xlsb::kBrtEndBook);
  xlsb::SheetListScanner scanner;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t fed = 0;
  // Each call passes the same buffer from its start with one more byte available; the scanner must
  // carry its place between calls, and the loop ends at the first status other than NeedMore.
  while (fed < bytes.size() && scanner.Scan(data, ++fed) == xlsb::SheetListScanner::Status::NeedMore) {
  }
  EXPECT_EQ(scanner.status(), xlsb::SheetListScanner::Status::Done);
  // The scan stops once the sheet list's end record is complete, so the final end-book record is
  // never offered: fed equals the total less that record's size.
  EXPECT_EQ(fed, bytes.size() - Record(xlsb::kBrtEndBook).size());  // stops at the end of the list
  EXPECT_EQ(scanner.relationshipIds(), (std::vector<std::string>{"rId1", "rId22"}));
}

}  // namespace

// Custom properties and sensitivity labels: the fixtures of tests/data/custom (made by
// scripts/fixtures/make_custom_fixtures.py), read with and without asking for them.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "custom/custom_properties.h"
#include "ooxml/properties.h"
#include "property_cases.h"
#include "tessarine/workbook.h"
#include "xml/part_reader.h"

namespace {

using tess::workbook::CustomProperty;
using tess::workbook::CustomValue;
using tess::workbook::FileHints;
using tess::workbook::kMaxCustomLength;
using tess::workbook::kMaxCustomProperties;
using tess::workbook::ReadResult;
using tess::workbook::SensitivityLabel;
using tess::workbook::UtcDateTime;
using tess::workbook::WorkbookInfo;

const std::string kData = std::string(TESSARINE_TEST_DATA) + "/custom/";
const std::string kLabel = "3de9faa6-9fe1-49b3-9a08-227a296b54a6";

ReadResult ReadCustom(const std::string& name) {
  FileHints hints;
  hints.customProperties = true;
  return tess::workbook::ReadWorkbookAt(AT_FDCWD, (kData + name).c_str(), hints);
}

CustomValue Date(int y, int mo, int d, int h, int mi, int sec = 0) {
  return UtcDateTime{tess::workbook::test_support::Utc(y, mo, d, h, mi, sec)};
}

std::vector<CustomProperty> LabelProps(const std::string& enabled, const std::string& name) {
  const std::string p = "MSIP_Label_" + kLabel + "_";
  return {{p + "Enabled", enabled},
          {p + "SetDate", std::string("2024-01-15T10:00:00Z")},
          {p + "Method", std::string("Standard")},
          {p + "Name", name},
          {p + "SiteId", std::string("6c15903a-880e-4e17-818a-6cb4f7935615")}};
}

// The custom.xml of the OOXML fixtures: each value type, escapes of values decoded (names have
// none), a date before 1601 and a currency kept as their text, the second "Client" dropped
// ("client" is another name there).
std::vector<CustomProperty> OoxmlTypes() {
  return {
      {"Client", std::string("ACME & Sons")},
      {"Project Code", std::string("P-17")},
      {"Literal_x0020_Name", std::string("no escape in names")},
      {"Budget", std::int64_t{-12000}},
      {"Big", std::int64_t{9'000'000'000}},
      {"Huge", std::string("18446744073709551615")},
      {"Ratio", 0.25},
      {"Approved", true},
      {"Rejected", false},
      {"Due", Date(2024, 3, 1, 9, 30)},
      {"Ancient", std::string("1500-01-01T00:00:00Z")},
      {"Price", std::string("12.5000")},
      {"Note", std::string("Line\ntwo")},
      {"client", std::string("other case, kept")},
  };
}

std::vector<CustomProperty> OdfTypes() {
  return {
      {"Client", std::string("ACME & Sons")},
      {"Budget", -12000.0},
      {"Share", 0.25},
      {"Price", 12.5},
      {"Approved", true},
      {"Due", Date(2024, 3, 1, 9, 30)},
      {"Lead", std::string("PT2H")},
      {"Plain", std::string("no type")},
      {"MSIP_Label_" + kLabel + "_Enabled", std::string("true")},
      {"MSIP_Label_" + kLabel + "_Name", std::string("Internal")},
  };
}

std::vector<CustomProperty> OfficeTypes() {
  return {
      {"Client", std::string("ACME & Sons")},
      {"Project Code", std::string("P-17")},
      {"Budget", -12000.0},
      {"Count", std::int64_t{7}},
      {"Approved", true},
      {"Due", Date(2024, 3, 1, 9, 30)},
      {"MSIP_Label_" + kLabel + "_Enabled", std::string("true")},
      {"MSIP_Label_" + kLabel + "_Name", std::string("Restricted")},
  };
}

std::vector<CustomProperty> Joined(std::vector<CustomProperty> a, const std::vector<CustomProperty>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CustomProperties, EachFormatGivesItsPropertiesWithTheirTypes) {
  struct Case {
    const char* file;
    std::vector<CustomProperty> want;
  };
  const Case cases[] = {
      {"custom_types.xlsx", Joined(OoxmlTypes(), LabelProps("true", "Confidential"))},
      {"custom_types.xlsb", OoxmlTypes()},
      // The part named by the relationship, not the decoy at docProps/custom.xml.
      {"custom_renamed_part.xlsx",
       {{"Client", std::string("ACME & Sons")}, {"Project Code", std::string("P-17")}}},
      // Code page and UTF-16 strings, 1 to 8 byte integers, reals, booleans, FILETIME and
      // VT_DATE; "CLIENT" is a duplicate (names ignore case), _PID_ names and blobs are left out.
      {"custom_types.xls",
       {{"Client", std::string("Müller")},
        {"Wide", std::string("Ελληνικά")},
        {"Budget", std::int64_t{-12000}},
        {"Small", std::int64_t{7}},
        {"Big", std::int64_t{9'000'000'000}},
        {"Ratio", 0.25},
        {"Approved", true},
        {"Due", Date(2024, 3, 1, 9, 30)},
        {"Noon", Date(2024, 3, 1, 12, 0)},
        {"MSIP_Label_" + kLabel + "_Enabled", std::string("true")},
        {"MSIP_Label_" + kLabel + "_Name", std::string("Confidential")}}},
      // meta:user-defined by meta:value-type; a time and an untyped one as text.
      {"custom_types.ods", OdfTypes()},
      {"custom_types.fods", OdfTypes()},
      // CustomDocumentProperties: names with _xHHHH_ escapes, dt:dt types.
      {"custom_types.xml", OfficeTypes()},
      {"custom_types.htm", OfficeTypes()},
      {"custom_utf16_dictionary.xls",
       {{"Client", std::string("Müller")},
        {"Wide", std::string("Ελληνικά")},
        {"Budget", std::int64_t{-12000}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ReadResult r = ReadCustom(c.file);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.info->custom, c.want);
    // Not asked for: nothing is read.
    const ReadResult plain = tess::workbook::ReadWorkbook(kData + c.file);
    ASSERT_TRUE(plain.ok());
    EXPECT_TRUE(plain.info->custom.empty());
    EXPECT_FALSE(plain.info->label.has_value());
    EXPECT_EQ(plain.info->properties, r.info->properties);
  }
}

TEST(CustomProperties, LabelFromItsPartElseFromTheCustomProperties) {
  struct Case {
    const char* file;
    std::optional<SensitivityLabel> want;
  };
  const Case cases[] = {
      {"custom_types.xlsx", SensitivityLabel{kLabel, "Confidential"}},
      {"custom_types.xls", SensitivityLabel{kLabel, "Confidential"}},
      {"label_info.xlsx", SensitivityLabel{kLabel, "Highly Confidential"}},  // the removed one skipped
      {"label_info_only.xlsx", SensitivityLabel{kLabel, ""}},
      {"label_removed.xlsx", std::nullopt},  // the part decides over the custom properties
      {"label_custom_only.xlsx", SensitivityLabel{kLabel, "General"}},  // the disabled one skipped
      {"custom_types.xlsb", std::nullopt},
      {"custom_types.ods", SensitivityLabel{kLabel, "Internal"}},
      {"custom_types.fods", SensitivityLabel{kLabel, "Internal"}},
      {"custom_types.xml", SensitivityLabel{kLabel, "Restricted"}},
      {"custom_types.htm", SensitivityLabel{kLabel, "Restricted"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ReadResult r = ReadCustom(c.file);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.info->label, c.want);
  }
}

// What LibreOffice writes of the user-defined properties that scripts/fixtures/
// make_libreoffice_fixtures.py gives it (it sorts them by name): numbers as reals, dates and a
// date alone as dates; an .xls loses the empty text and the duration, the others keep the
// duration as its text. Names are taken as written ("_x0020_" is no escape in these formats).
std::vector<CustomProperty> LibreOfficeProps(bool emptyAndDuration) {
  const std::string p = "MSIP_Label_" + kLabel + "_";
  std::vector<CustomProperty> out = {
      {"Approved", true},
      {"Budget", -12000.0},
      {"Client", std::string("ACME & Sons <Ltd>")},
      {"Count", 7.0},
      {"Due", Date(2024, 3, 1, 9, 30, 15)},
      {"Empty", std::string()},
      {"Größe", std::string("groß")},
      {"Lead", std::string("P2DT1H30M")},
      {"Literal_x0020_Escape", std::string("kept as written")},
      {p + "ActionId", std::string("a1b2c3d4-0000-4000-8000-000000000001")},
      {p + "ContentBits", std::string("0")},
      {p + "Enabled", std::string("true")},
      {p + "Method", std::string("Standard")},
      {p + "Name", std::string("Confidential")},
      {p + "SetDate", std::string("2024-01-15T10:00:00Z")},
      {p + "SiteId", std::string("6c15903a-880e-4e17-818a-6cb4f7935615")},
      {"Project Code", std::string("P-17")},
      {"Ratio", 0.25},
      {"Rejected", false},
      {"Start", Date(2024, 3, 4, 0, 0)},
      {"部署", std::string("経理")},
  };
  if (!emptyAndDuration)
    std::erase_if(out, [](const CustomProperty& c) { return c.name == "Empty" || c.name == "Lead"; });
  return out;
}

TEST(CustomProperties, WhatLibreOfficeWritesInEachFormat) {
  struct Case {
    const char* file;
    bool emptyAndDuration;
  };
  const Case cases[] = {{"lo_custom.xlsx", true}, {"lo_custom.ods", true}, {"lo_custom.fods", true},
                        {"lo_custom.xls", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ReadResult r = ReadCustom(c.file);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.info->get(tess::workbook::Property::Title),
              tess::workbook::PropertyValue(std::string("LibreOffice custom")));
    EXPECT_EQ(r.info->custom, LibreOfficeProps(c.emptyAndDuration));
    // The label the old way, as LibreOffice keeps it: the MSIP_Label_* text properties.
    EXPECT_EQ(r.info->label, (SensitivityLabel{kLabel, "Confidential"}));
  }
}

TEST(CustomProperties, HostileFilesAreCutAndStillRead) {
  {
    // A million properties: the first 4,096 names are kept, the repeats of p0 dropped.
    const ReadResult r = ReadCustom("custom_million.xlsx");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.info->custom.size(), kMaxCustomProperties);
    EXPECT_EQ(r.info->custom[0], (CustomProperty{"p0", std::int64_t{0}}));
    EXPECT_EQ(r.info->custom[100], (CustomProperty{"p100", std::int64_t{100}}));
    EXPECT_EQ(r.info->custom.back(), (CustomProperty{"p4095", std::int64_t{4095}}));
  }
  {
    const ReadResult r = ReadCustom("custom_many.xls");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.info->custom.size(), kMaxCustomProperties);
    EXPECT_EQ(r.info->custom.back(), (CustomProperty{"n4095", std::int64_t{4095}}));
  }
  {
    // A name and a value of 1 MB are cut; the next property is still read.
    const ReadResult r = ReadCustom("custom_long_name.xlsx");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.info->custom.size(), 2u);
    EXPECT_EQ(r.info->custom[0].name, std::string(kMaxCustomLength, 'N'));
    EXPECT_EQ(r.info->custom[0].value, CustomValue(std::string(kMaxCustomLength, 'V')));
    EXPECT_EQ(r.info->custom[1], (CustomProperty{"After", std::int64_t{1}}));
  }
  {
    // Malformed after two properties: those two are kept and the workbook reads.
    const ReadResult r = ReadCustom("custom_broken_part.xlsx");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.info->custom.size(), 2u);
  }
  {
    // The dictionary's first name runs past the stream: no names, and the rest reads.
    const ReadResult r = ReadCustom("custom_dictionary_out.xls");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.info->custom.empty());
    EXPECT_EQ(r.info->get(tess::workbook::Property::Company),
              tess::workbook::PropertyValue(std::string("Custom")));
  }
}

TEST(CustomProperties, TextIsCutAtACharacterBoundary) {
  // "é" is two bytes: one placed across the limit is dropped whole.
  std::string text(kMaxCustomLength - 1, 'a');
  text += "é";
  tess::workbook::detail::CutCustomText(text);
  EXPECT_EQ(text, std::string(kMaxCustomLength - 1, 'a'));
}

}  // namespace

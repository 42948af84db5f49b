// The formats read besides OOXML and .xls: OpenDocument spreadsheets, XML Spreadsheet 2003, web
// pages and web archives, BIFF2-4 files and plain text. One table of fixture cases per class
// (tests/data/{ods,xmlss,web,oldbiff,text}, made by scripts/fixtures/make_format_fixtures.py);
// every property a case does not name must have no value.
#include <gtest/gtest.h>
#include <iconv.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ods/ods.h"
#include "property_cases.h"
#include "tessarine/workbook.h"
#include "xml/xml_values.h"

namespace {

using tess::workbook::Property;
using tess::workbook::PropertyValue;
using tess::workbook::ReadWorkbook;
using tess::workbook::ReadWorkbookFromMemory;
using tess::workbook::UtcDateTime;
namespace xml = tess::workbook::detail::xml;

const std::string kData = std::string(TESSARINE_TEST_DATA) + "/";

using namespace tess::workbook::test_support;  // Date, Text, Describe, ExpectProperties, ...
PropertyValue Number(std::int64_t n) { return n; }

struct Case {
  const char* file;       // under tests/data
  std::int64_t sheets;    // when it reads
  const char* error;      // when it does not ("" when it reads)
  Properties properties;  // every other property has no value
};

void ExpectCase(const Case& c) {
  SCOPED_TRACE(c.file);
  const auto r = ReadWorkbook(kData + c.file);
  if (*c.error != '\0') {
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, c.error);
    return;
  }
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.info->worksheetCount, c.sheets);
  ExpectProperties(*r.info, c.properties);
}

// What every "all properties" fixture holds, in each format's spelling (see the script).
const char* const kTitle = "Quarterly figures – Ünïcödé 東京";
const char* const kSubject = "Sales & costs <2021>";

Properties OdsAll() {
  return {{Property::Title, Text(kTitle)},
          {Property::Subject, Text(kSubject)},
          {Property::Author, Text("Ada Lovelace")},
          {Property::LastAuthor, Text("Charles Babbage")},
          {Property::Keywords, Text("budget; forecast")},
          {Property::Comments, Text("Line one\nLine two")},
          {Property::Template, Text("Yearly Budget.ots")},
          {Property::CreationDate, Date(2021, 8, 31, 10, 15)},
          {Property::LastSaveTime, Date(2021, 9, 1, 6, 0, 30)},
          {Property::LastPrintDate, Date(2021, 8, 30, 17, 45)},
          {Property::RevisionNumber, Text("42")},
          {Property::TotalEditingTime, Number(26 * 60 + 3)}};  // P1DT2H3M59S, rounded down
}

Properties LibreOfficeMade() {
  return {{Property::Title, Text(kTitle)},
          {Property::Subject, Text(kSubject)},
          {Property::Author, Text("Ada Lovelace")},
          {Property::LastAuthor, Text("Charles Babbage")},
          {Property::Keywords, Text("budget; forecast")},
          {Property::Comments, Text("Line one\nLine two")},
          {Property::CreationDate, Date(2021, 8, 31, 10, 15)},
          {Property::LastSaveTime, Date(2021, 9, 1, 8, 0, 30)},  // no zone: UTC
          {Property::LastPrintDate, Date(2021, 8, 30, 17, 45)},
          {Property::RevisionNumber, Text("42")},
          {Property::TotalEditingTime, Number(123)}};  // PT2H3M59S
}

// DocumentProperties of XML Spreadsheet files and of the web pages the application saves.
Properties OfficeAll(const char* title) {
  return {{Property::Title, Text(title)},
          {Property::Subject, Text(kSubject)},
          {Property::Author, Text("Ada Lovelace")},
          {Property::Keywords, Text("budget; forecast")},
          {Property::Comments, Text("Line one\nLine two")},
          {Property::LastAuthor, Text("Charles Babbage")},
          {Property::CreationDate, Date(2021, 8, 31, 10, 15)},
          {Property::LastSaveTime, Date(2021, 9, 1, 6, 0, 30)},
          {Property::LastPrintDate, Date(2021, 8, 30, 17, 45)},
          {Property::Category, Text("Finance")},
          {Property::Manager, Text("Grace Hopper")},
          {Property::Company, Text("Quillmere Ltd")},
          {Property::HyperlinkBase, Text("https://example.org/base/")},
          {Property::RevisionNumber, Text("42")},
          {Property::TotalEditingTime, Number(1563)}};
}

Properties With(Properties base, Property p, PropertyValue v) {
  for (auto& [q, value] : base)
    if (q == p) value = std::move(v);
  return base;
}

TEST(Formats, OpenDocument) {
  const Case cases[] = {
      {"ods/all_properties.ods", 3, "", OdsAll()},
      {"ods/mimetype_last.ods", 3, "", OdsAll()},  // found by the ZIP reader, not the sniff
      {"ods/all_properties.fods", 3, "", OdsAll()},
      {"ods/utf16.fods", 3, "", OdsAll()},
      {"ods/windows_1252.fods", 3, "", {{Property::Title, Text("Café über")}}},
      {"ods/lo_made.ods", 4, "", LibreOfficeMade()},
      {"ods/lo_made.fods", 4, "", LibreOfficeMade()},
      {"ods/lo_source.fods", 4, "", LibreOfficeMade()},
      {"ods/no_meta.ods", 3, "", {}},
      // No mimetype entry: the manifest's entry for "/" gives the type; a mimetype still decides.
      {"ods/no_mimetype.ods", 3, "", OdsAll()},
      {"ods/no_mimetype_template.ots", 3, "", OdsAll()},
      {"ods/no_mimetype_text.odt", 0, "not a workbook", {}},
      {"ods/text_mimetype_spreadsheet_manifest.odt", 0, "not a workbook", {}},
      {"ods/no_meta.fods", 3, "", {}},
      {"ods/nested_tables.ods", 2, "", {}},
      {"ods/other_prefixes.ods", 2, "", OdsAll()},
      {"ods/empty_spreadsheet.ods", 0, "", {}},
      {"ods/junk_after_body.ods", 3, "", {}},  // the scan ends with the spreadsheet body
      {"ods/content_bad_crc.ods", 3, "", {}},  // ... so what follows is never checked
      {"ods/content_stored.ods", 3, "", {}},
      {"ods/content_bad_crc_no_body.ods", 0, "damaged workbook: content part fails its checksum", {}},
      {"ods/content_size_lie.ods",
       0,
       "damaged workbook: content part is larger than the ZIP directory says",
       {}},
      {"ods/no_content.ods", 0, "damaged workbook: content part missing", {}},
      {"ods/text_body.ods", 0, "damaged workbook: content part has no spreadsheet body", {}},
      {"ods/truncated_content.ods", 0, "damaged workbook: content part is cut short at byte 713", {}},
      {"ods/mismatched_tags.ods", 0, "damaged workbook: content part is not well-formed XML at byte 562", {}},
      {"ods/dtd_content.ods", 0, "damaged workbook: content part declares a DTD", {}},
      {"ods/dtd_meta.ods", 0, "damaged workbook: meta part declares a DTD", {}},
      {"ods/dtd.fods", 0, "damaged workbook: document declares a DTD", {}},
      {"ods/text_document.odt", 0, "not a workbook", {}},
      {"ods/text_document.fodt", 0, "not a workbook", {}},
  };
  for (const Case& c : cases) ExpectCase(c);
}

TEST(Formats, XmlSpreadsheet2003) {
  const Case cases[] = {
      {"xmlss/all_properties.xml", 3, "", OfficeAll(kTitle)},
      {"xmlss/prefixed.xml", 3, "", OfficeAll(kTitle)},
      {"xmlss/utf16.xml", 3, "", OfficeAll(kTitle)},
      {"xmlss/utf16be_no_mark.xml", 3, "", OfficeAll(kTitle)},  // told by its first bytes
      {"xmlss/windows_1252.xml", 3, "", {{Property::Title, Text("Café über")}}},
      {"xmlss/no_properties.xml", 1, "", {}},
      {"xmlss/decoy_worksheets.xml", 1, "", {}},
      {"xmlss/dtd.xml", 0, "damaged workbook: workbook document declares a DTD", {}},
      {"xmlss/truncated.xml", 0, "damaged workbook: workbook document is cut short at byte 1555", {}},
      {"xmlss/other_root.xml", 0, "not a workbook", {}},
      {"xmlss/no_namespace.xml", 0, "not a workbook", {}},
  };
  for (const Case& c : cases) ExpectCase(c);
}

TEST(Formats, WebPagesAndArchives) {
  const Properties page = With(OfficeAll("Café über Straße"), Property::Comments, Text("Line one"));
  const Properties pageUtf8 = With(page, Property::Title, Text("東京 Café über Straße"));
  const Case cases[] = {
      {"web/excel_single_sheet.htm", 1, "", page},
      {"web/excel_frameset.htm", 3, "", page},
      {"web/excel_utf8.html", 2, "", pageUtf8},
      {"web/excel_utf16.htm", 2, "", page},
      {"web/excel_utf16be.htm", 2, "", page},
      {"web/no_html_declarations.htm", 3, "", page},
      {"web/broken_blocks.htm", 2, "", page},  // blocks that are not XML are passed over
      {"web/excel_qp.mht", 2, "", page},
      {"web/excel_base64.mht", 2, "", page},
      {"web/nested_alternative.mht", 2, "", page},  // in a multipart/alternative, as IE 8 saves it
      {"web/block_in_body.htm", 1, "", {}},
      {"web/lo_made.html", 1, "", {}},  // LibreOffice's page: <meta> tags only
      {"web/plain.html", 1, "", {}},
      {"web/fragment.htm", 1, "", {}},
      {"web/xhtml.html", 1, "", {}},
      {"web/no_html_part.mht", 0, "damaged workbook: web archive holds no HTML page", {}},
  };
  for (const Case& c : cases) ExpectCase(c);
}

TEST(Formats, OldBiff) {
  const Case cases[] = {
      {"oldbiff/biff2_worksheet.xls", 1, "", {}},
      {"oldbiff/biff3_worksheet.xls", 1, "", {}},
      {"oldbiff/biff4_worksheet.xls", 1, "", {}},
      {"oldbiff/biff4_macro_sheet.xlm", 0, "", {}},
      {"oldbiff/biff4_workbook.xlw", 3, "", {}},         // and a macro sheet, which does not count
      {"oldbiff/biff4_workbook_padded.xlw", 2, "", {}},  // nothing after the workbook's EOF is read
      {"oldbiff/biff4_workbook_no_end.xlw", 0, "damaged workbook: file is truncated", {}},
      {"oldbiff/biff4_workbook_truncated.xlw", 0, "damaged workbook: file is truncated", {}},
      {"oldbiff/biff4_unknown_type.xls", 0, "not a workbook", {}},
  };
  for (const Case& c : cases) ExpectCase(c);
}

TEST(Formats, PlainText) {
  const Case cases[] = {
      {"text/sylk.slk", 1, "", {}},
      {"text/dif.dif", 1, "", {}},
      {"text/comma.csv", 1, "", {}},
      {"text/utf16.txt", 1, "", {}},
      {"text/other.xml", 0, "not a workbook", {}},
      {"text/utf16_other.xml", 0, "not a workbook", {}},
  };
  for (const Case& c : cases) ExpectCase(c);
}

// Formats are told by content alone: the same bytes read the same under any name, and a
// workbook under a misleading extension still reads as what it is.
TEST(Formats, ContentNotName) {
  const char* files[] = {"ods/all_properties.ods", "ods/all_properties.fods", "xmlss/all_properties.xml",
                         "web/excel_qp.mht",       "web/excel_frameset.htm",  "oldbiff/biff4_workbook.xlw"};
  for (const char* file : files) {
    std::ifstream in(kData + file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto fromFile = ReadWorkbook(kData + file);
    const auto fromMemory = ReadWorkbookFromMemory(bytes.data(), bytes.size());
    ASSERT_TRUE(fromFile.ok() && fromMemory.ok()) << file;
    EXPECT_EQ(fromMemory.info->worksheetCount, fromFile.info->worksheetCount) << file;
    EXPECT_EQ(fromMemory.info->properties, fromFile.info->properties) << file;
  }
}

// content.xml larger than any part the engine holds whole (kMaxPartSize, 64 MiB): streamed
// through the scan, never held, so it reads.
TEST(Formats, OpenDocumentContentLargerThanAnyPartHeldWhole) {
  const std::string head =
      "<?xml version=\"1.0\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>";
  // Long cell texts: the scan passes over text quickly, so the test stays quick under sanitizers.
  const std::string row = "<table:table-row><table:table-cell><text:p>" + std::string(8000, 'x') +
                          "</text:p></table:table-cell></table:table-row>";
  std::string content = head;
  content.reserve(72u << 20);
  for (int sheet = 0; sheet < 5; ++sheet) {
    content += "<table:table table:name=\"S" + std::to_string(sheet) + "\">";
    while (content.size() < (static_cast<std::size_t>(sheet) + 1) * (14u << 20)) content += row;
    content += "</table:table>";
  }
  content += "</office:spreadsheet></office:body></office:document-content>";
  ASSERT_GT(content.size(), 64u << 20);

  const std::string mimetype = "application/vnd.oasis.opendocument.spreadsheet";
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  ASSERT_NE(buffer, nullptr);
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  const zip_int64_t m =
      zip_file_add(archive, "mimetype", zip_source_buffer(archive, mimetype.data(), mimetype.size(), 0), 0);
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(m), ZIP_CM_STORE, 0);
  zip_file_add(archive, "content.xml", zip_source_buffer(archive, content.data(), content.size(), 0), 0);
  ASSERT_EQ(zip_close(archive), 0);
  ASSERT_EQ(zip_source_open(buffer), 0);
  zip_stat_t st;
  zip_source_stat(buffer, &st);
  std::vector<char> bytes(st.size);
  ASSERT_EQ(zip_source_read(buffer, bytes.data(), st.size), static_cast<zip_int64_t>(st.size));
  zip_source_close(buffer);
  zip_source_free(buffer);

  const auto r = ReadWorkbookFromMemory(bytes.data(), bytes.size());
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.info->worksheetCount, 5);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// UTF-8 text in another Unicode encoding (an iconv name that writes no byte-order mark).
std::string Reencoded(const std::string& utf8, const char* encoding) {
  iconv_t cd = iconv_open(encoding, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(utf8.size() * 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  char* o = out.data();
  std::size_t inLeft = utf8.size(), outLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<std::size_t>(-1)) << encoding;
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

struct UnicodeEncoding {
  const char* name;
  std::string mark;
};
const UnicodeEncoding kUnicodeEncodings[] = {{"UTF-16LE", "\xFF\xFE"},
                                             {"UTF-16BE", "\xFE\xFF"},
                                             {"UTF-32LE", std::string("\xFF\xFE\0\0", 4)},
                                             {"UTF-32BE", std::string("\0\0\xFE\xFF", 4)}};

// Markup in UTF-16 or UTF-32, with a byte-order mark or without one, reads as its UTF-8
// original: the first bytes tell the encoding, whatever a declaration or <meta> names.
TEST(Formats, MarkupInEveryUnicodeEncoding) {
  for (const char* file : {"xmlss/all_properties.xml", "ods/all_properties.fods", "web/excel_utf8.html"}) {
    const std::string utf8 = Slurp(kData + file);
    const auto original = ReadWorkbookFromMemory(utf8.data(), utf8.size());
    ASSERT_TRUE(original.ok()) << file;
    for (const auto& encoding : kUnicodeEncodings) {
      for (const bool marked : {false, true}) {
        SCOPED_TRACE(std::string(file) + " in " + encoding.name +
                     (marked ? " with a mark" : " without a mark"));
        const std::string bytes = (marked ? encoding.mark : "") + Reencoded(utf8, encoding.name);
        const auto r = ReadWorkbookFromMemory(bytes.data(), bytes.size());
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.info->worksheetCount, original.info->worksheetCount);
        EXPECT_EQ(r.info->properties, original.info->properties);
      }
    }
  }
}

// A web archive's page is found inside nested multiparts down to a few levels; deeper ones, a
// bounded search, are not looked into.
std::string TitleOf(const std::string& bytes) {
  const auto r = ReadWorkbookFromMemory(bytes.data(), bytes.size());
  if (!r.ok()) return "error: " + r.error;
  const auto* text = std::get_if<std::string>(&r.info->get(Property::Title));
  return text != nullptr ? *text : "(no title)";
}

std::string OfficePage(const std::string& title, const std::string& meta = "") {
  return "<html xmlns:o='urn:schemas-microsoft-com:office:office'><head>" + meta +
         "<xml><o:DocumentProperties><o:Title>" + title + "</o:Title></o:DocumentProperties></xml></head><body>"
         "</body></html>";
}

// A delimiter is a line of its own: "--boundary" in the middle of a line neither ends a part
// nor begins one, in the parts before the page or in the page itself.
TEST(Formats, WebArchiveBoundaryOnlyAtTheStartOfALine) {
  const std::string archive =
      "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"B\"\r\n\r\n"
      "--B\r\nContent-Type: text/plain\r\n\r\nsee --B\r\nContent-Type: text/html\r\n\r\n" +
      OfficePage("Fake") +
      "\r\n--B\r\nContent-Type: text/html\r\n\r\n" + OfficePage("Real x--B y") + "\r\n--B--\r\n";
  EXPECT_EQ(TitleOf(archive), "Real x--B y");
}

// The page of an archive is decoded a piece at a time: an escape or a base64 quantum split
// between pieces reads as one, wherever the split falls.
TEST(Formats, WebArchivePageDecodedInPieces) {
  const std::string title = "Caf\xC3\xA9 \xE6\x9D\xB1";
  for (std::size_t shift = 0; shift < 8; ++shift) {
    // The title begins a little before the first 64 KiB of the part's body.
    const std::string head = "<html xmlns:o='urn:schemas-microsoft-com:office:office'><head><!--";
    const std::string page = head + std::string(65536 / 3 - head.size() - 40 + shift, ' ') +
                             "--><xml><o:DocumentProperties><o:Title>" + title +
                             "</o:Title></o:DocumentProperties></xml></head><body></body></html>";
    std::string qp;  // every byte escaped: the escapes cross the piece boundary somewhere
    for (const char c : page) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "=%02X", static_cast<unsigned char>(c));
      qp += hex;
    }
    const std::string archive = "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"B\"\r\n\r\n"
                                "--B\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
                                qp + "\r\n--B--\r\n";
    EXPECT_EQ(TitleOf(archive), title) << "shift " << shift;
  }
}

// A page that names UTF-16 in its <meta> but has none of UTF-16's bytes is read as 8-bit text.
TEST(Formats, WebPageNamingUtf16WithoutItsBytes) {
  for (const char* meta : {"<meta charset=\"utf-16\">", "<meta http-equiv=Content-Type content=\"text/html; charset=UTF-16LE\">"}) {
    EXPECT_EQ(TitleOf(OfficePage("Caf\xC3\xA9", meta)), "Caf\xC3\xA9") << meta;
    EXPECT_EQ(TitleOf(OfficePage("Caf\xE9", meta)), "Caf\xC3\xA9") << meta;  // not UTF-8: windows-1252
  }
}

TEST(Formats, WebArchivePageInNestedMultiparts) {
  const std::string page =
      "<html><head><xml><x:ExcelWorkbook><x:ExcelWorksheets><x:ExcelWorksheet/>"
      "<x:ExcelWorksheet/></x:ExcelWorksheets></x:ExcelWorkbook></xml></head></html>";
  // The archive's own multipart, then `levels` multiparts inside one another, the page in the last.
  auto archive = [&](int levels) {
    std::string part = "Content-Type: text/html\r\n\r\n" + page;
    for (int level = levels; level >= 0; --level) {
      const std::string b = "b" + std::to_string(level);
      part = "Content-Type: multipart/" + std::string(level == 0 ? "related" : "alternative") +
             "; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\nContent-Type: text/plain\r\n\r\nplain\r\n--" +
             b + "\r\n" + part + "\r\n--" + b + "--\r\n";
    }
    return "MIME-Version: 1.0\r\n" + part;
  };
  for (int levels = 0; levels <= 6; ++levels) {
    const std::string bytes = archive(levels);
    const auto r = ReadWorkbookFromMemory(bytes.data(), bytes.size());
    if (levels <= 4) {
      ASSERT_TRUE(r.ok()) << levels << ": " << r.error;
      EXPECT_EQ(r.info->worksheetCount, 2) << levels;
    } else {
      EXPECT_EQ(r.error, "damaged workbook: web archive holds no HTML page") << levels;
    }
  }
}

// A content part in UTF-16 or UTF-32 scans alike in chunks of any size: code units and
// surrogate pairs split between chunks are put together again. The table namespace's prefix
// holds a character outside the BMP, so a pair decoded in halves unbinds it.
TEST(Formats, OpenDocumentContentInUtf16OrUtf32SplitAnywhere) {
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:t\xF0\x9F\x98\x80=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body>"
      "<office:spreadsheet><t\xF0\x9F\x98\x80:table/><t\xF0\x9F\x98\x80:table/>"
      "</office:spreadsheet></office:body></office:document-content>";
  ASSERT_EQ(tess::workbook::detail::ods::CountContentSheets(content, 1), 2);
  for (const auto& encoding : kUnicodeEncodings) {
    for (const bool marked : {false, true}) {
      const std::string bytes = (marked ? encoding.mark : "") + Reencoded(content, encoding.name);
      for (std::size_t chunk = 1; chunk <= 9; ++chunk)
        EXPECT_EQ(tess::workbook::detail::ods::CountContentSheets(bytes, chunk), 2)
            << encoding.name << (marked ? " with a mark" : "") << ", chunks of " << chunk;
    }
  }
}

// The template is the last segment of meta:template's link, with every %XX escape decoded: one
// in the middle, one that ends the link, and a '%' that is no escape.
TEST(Formats, OpenDocumentTemplateLinkEscapes) {
  const std::string original = Slurp(kData + "ods/all_properties.fods");
  const std::string href = "../Templates/Yearly%20Budget.ots";
  const std::size_t at = original.find(href);
  ASSERT_NE(at, std::string::npos);
  const struct {
    const char* href;
    const char* name;
  } cases[] = {
      {"../Templates/Yearly%20Budget.ots", "Yearly Budget.ots"},
      {"../Templates/Budget.ot%73", "Budget.ots"},
      {"file:///C:/T/Budget%2", "Budget%2"},
      {"Budget%zz.ots?x=1#y", "Budget%zz.ots"},
  };
  for (const auto& c : cases) {
    std::string bytes = original;
    bytes.replace(at, href.size(), c.href);
    const auto r = ReadWorkbookFromMemory(bytes.data(), bytes.size());
    ASSERT_TRUE(r.ok()) << c.href << ": " << r.error;
    EXPECT_EQ(Describe(r.info->get(Property::Template)), Describe(Text(c.name))) << c.href;
  }
}

// An OpenDocument package of the given parts (after its mimetype), each stored or deflated, with
// the checksum of `badPart` changed in the local header and the directory.
std::vector<char> OdsPackage(const std::vector<std::pair<std::string, std::string>>& parts, bool stored,
                             const std::string& badPart) {
  static const std::string mimetype = "application/vnd.oasis.opendocument.spreadsheet";
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  auto add = [&](const std::string& name, const std::string& data, bool store) {
    const zip_int64_t i =
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, data.data(), data.size(), 0), 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(i), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  };
  add("mimetype", mimetype, true);
  for (const auto& [name, data] : parts) add(name, data, stored);
  EXPECT_EQ(zip_close(archive), 0);
  zip_source_open(buffer);
  zip_stat_t st;
  zip_source_stat(buffer, &st);
  std::vector<char> bytes(st.size);
  zip_source_read(buffer, bytes.data(), st.size);
  zip_source_close(buffer);
  zip_source_free(buffer);
  // Local headers (signature PK\3\4: name at 30, checksum at 14) and directory entries (PK\1\2:
  // name at 46, checksum at 16), found by name.
  int changed = 0;
  for (std::size_t i = 0; i + 46 <= bytes.size(); ++i) {
    if (bytes[i] != 'P' || bytes[i + 1] != 'K') continue;
    const bool local = bytes[i + 2] == 3 && bytes[i + 3] == 4;
    const bool central = bytes[i + 2] == 1 && bytes[i + 3] == 2;
    const std::size_t nameAt = i + (local ? 30 : 46);
    if (!badPart.empty() && (local || central) &&
        std::string(bytes.data() + nameAt, std::min(badPart.size(), bytes.size() - nameAt)) == badPart) {
      bytes[i + (local ? 14 : 16)] ^= 0x01;
      ++changed;
    }
  }
  EXPECT_EQ(changed, badPart.empty() ? 0 : 2);
  return bytes;
}

// A part whose bytes disagree with its checksum is refused, stored or deflated, whether it is
// read whole (meta.xml) or streamed (content.xml, here without a body so the scan reads to its end).
TEST(Formats, OpenDocumentPartChecksumsStoredOrDeflated) {
  const std::string content =
      "<?xml version=\"1.0\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"></office:document-content>";
  const std::string meta =
      "<?xml version=\"1.0\"?><office:document-meta "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><office:meta><dc:title>T</dc:title></office:meta>"
      "</office:document-meta>";
  const std::string body = content.substr(0, content.size() - 26) +
                           "<office:body><office:spreadsheet/></office:body></office:document-content>";
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "stored" : "deflated");
    const auto sound = OdsPackage({{"content.xml", body}, {"meta.xml", meta}}, stored, "");
    const auto r = ReadWorkbookFromMemory(sound.data(), sound.size());
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(Describe(r.info->get(Property::Title)), Describe(Text("T")));
    const auto badMeta = OdsPackage({{"content.xml", body}, {"meta.xml", meta}}, stored, "meta.xml");
    EXPECT_EQ(ReadWorkbookFromMemory(badMeta.data(), badMeta.size()).error,
              "damaged workbook: meta part fails its checksum");
    const auto badContent = OdsPackage({{"content.xml", content}}, stored, "content.xml");
    EXPECT_EQ(ReadWorkbookFromMemory(badContent.data(), badContent.size()).error,
              "damaged workbook: content part fails its checksum");
  }
}

// The "workbook" sheet type is BIFF4's alone: a BIFF2 or BIFF3 file that claims it is no file
// Excel wrote, while a worksheet of any version reads.
TEST(Formats, OldBiffWorkbookTypeOnlyInBiff4) {
  const auto le16 = [](unsigned v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  };
  const struct {
    unsigned bof, sheetType;
    std::int64_t sheets;
    const char* error;
  } cases[] = {
      {0x0409, 0x0100, 0, ""},
      {0x0209, 0x0100, 0, "not a workbook"},
      {0x0009, 0x0100, 0, "not a workbook"},
      {0x0209, 0x0010, 1, ""},
      {0x0009, 0x0010, 1, ""},
  };
  for (const auto& c : cases) {
    const std::string bytes =
        le16(c.bof) + le16(6) + le16(0) + le16(c.sheetType) + le16(0) + le16(0x000A) + le16(0);
    const auto r = ReadWorkbookFromMemory(bytes.data(), bytes.size());
    SCOPED_TRACE(std::to_string(c.bof) + " type " + std::to_string(c.sheetType));
    EXPECT_EQ(r.error, c.error);
    if (r.ok()) {
      EXPECT_EQ(r.info->worksheetCount, c.sheets);
    }
  }
}

TEST(XmlValues, Durations) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"PT0S", 0},
      {"PT59S", 59},
      {"PT1M", 60},
      {"PT2H3M59S", 2 * 3600 + 3 * 60 + 59},
      {"P1DT2H", 26 * 3600},
      {"P3D", 3 * 86400},
      {"PT90.75S", 90},
      {" PT1H \n", 3600},
      {"PT36H", 36 * 3600},
      {"P1Y", std::nullopt},  // years and months have no fixed length
      {"P1M", std::nullopt},
      {"P1Y2DT1H", std::nullopt},
      {"-PT1H", std::nullopt},  // negative
      {"P", std::nullopt},
      {"PT", std::nullopt},
      {"P1DT", std::nullopt},
      {"PT1H1H", std::nullopt},  // a designator twice
      {"PT1S1M", std::nullopt},  // out of order
      {"P1H", std::nullopt},     // hours before T
      {"PT1D", std::nullopt},    // days after T
      {"PT1.5M", std::nullopt},  // a fraction on minutes
      {"PTS", std::nullopt},
      {"1H", std::nullopt},
      {"", std::nullopt},
      {"P99999999999999999999D", std::nullopt},
      {"P106751991167300D", std::nullopt},  // overflows 64 bits of seconds
  };
  for (const auto& c : cases) EXPECT_EQ(xml::ParseDurationSeconds(c.text), c.seconds) << '"' << c.text << '"';
}

}  // namespace

// Each reader names the format it read, whatever the file's name says; a package read by
// another reader than the first match (an OpenDocument package without its mimetype entry
// first, a binary workbook part) says so too.
TEST(Formats, EachReadWorkbookNamesItsFormat) {
  const std::pair<const char*, std::string_view> cases[] = {
      {"ooxml/all_properties.xlsx", "Office Open XML"},
      {"ooxml/backslash_names.xlsb", "Excel binary"},
      {"ods/all_properties.ods", "OpenDocument"},
      {"ods/mimetype_last.ods", "OpenDocument"},
      {"ods/all_properties.fods", "Flat OpenDocument"},
      {"cfb/biff5.xls", "Excel 97-2003"},
      {"oldbiff/biff4_workbook.xlw", "Excel 2-4"},
      {"xmlss/all_properties.xml", "XML Spreadsheet 2003"},
      {"web/excel_frameset.htm", "Web page"},
      {"web/excel_qp.mht", "Web archive"},
      {"text/comma.csv", "Text"},
  };
  for (const auto& [file, format] : cases) {
    const auto result = ReadWorkbook(kData + file);
    ASSERT_TRUE(result.ok()) << file;
    EXPECT_EQ(result.info->format, format) << file;
  }
}

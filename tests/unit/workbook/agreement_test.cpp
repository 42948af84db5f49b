// The same document text carried by every format that can carry it gives the same answer: the
// same title from the same bytes and declared character set, the same reading of UTF-16
// without a byte-order mark, and the same refusal of the same broken markup. The files are
// built here, so that only the carrier differs between the cases of a row.
#include <gtest/gtest.h>
#include <iconv.h>
#include <zip.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tessarine/workbook.h"

namespace {

using tess::workbook::Property;
using tess::workbook::ReadResult;
using tess::workbook::ReadWorkbookFromMemory;

std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  for (const auto& [name, bytes] : entries) {
    const zip_int64_t i =
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, bytes.data(), bytes.size(), 0), 0);
    if (name == "mimetype") zip_set_file_compression(archive, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
  }
  zip_close(archive);
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  std::string out(static_cast<std::size_t>(size), '\0');
  zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(buffer);
  zip_source_free(buffer);
  return out;
}

std::string Reencoded(const std::string& utf8, const char* encoding) {
  iconv_t cd = iconv_open(encoding, "UTF-8");
  std::string out(utf8.size() * 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  char* o = out.data();
  std::size_t inLeft = utf8.size(), outLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<std::size_t>(-1)) << encoding;
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// The XML part or document that holds the title, with `declaration` before it and `inside`
// written inside the properties element, and how it is encoded.
struct Text {
  std::string declaration;  // "<?xml ...?>" or ""
  std::string title;        // bytes of the title element's text
  std::string inside;       // more markup inside the properties element
  std::function<std::string(const std::string&)> encode = [](const std::string& s) { return s; };
  std::string Part(const std::string& body) const { return encode(declaration + body); }
};

const std::string kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
const std::string kOdsContent =
    "<office:document-content xmlns:office='" + kOfficeNs +
    "' xmlns:table='urn:oasis:names:tc:opendocument:xmlns:table:1.0'><office:body><office:spreadsheet>"
    "<table:table/></office:spreadsheet></office:body></office:document-content>";

std::string Xlsx(const Text& t) {
  return Zip({
      {"_rels/.rels",
       "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
       "<Relationship Id='r1' "
       "Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument' "
       "Target='xl/workbook.xml'/>"
       "<Relationship Id='r2' "
       "Type='http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties' "
       "Target='docProps/core.xml'/></Relationships>"},
      {"xl/workbook.xml",
       "<workbook xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main' "
       "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'><sheets>"
       "<sheet name='A' sheetId='1' r:id='s1'/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
       "<Relationship Id='s1' "
       "Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet' "
       "Target='worksheets/sheet1.xml'/></Relationships>"},
      {"docProps/core.xml",
       t.Part("<cp:coreProperties "
              "xmlns:cp='http://schemas.openxmlformats.org/package/2006/metadata/core-properties' "
              "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>" +
              t.title + "</dc:title>" + t.inside + "</cp:coreProperties>")},
  });
}

std::string OdsMeta(const Text& t) {
  return "<office:document-meta xmlns:office='" + kOfficeNs +
         "' xmlns:dc='http://purl.org/dc/elements/1.1/'><office:meta><dc:title>" + t.title + "</dc:title>" +
         t.inside + "</office:meta></office:document-meta>";
}

std::string Ods(const Text& t) {
  return Zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
              {"content.xml", kOdsContent},
              {"meta.xml", t.Part(OdsMeta(t))}});
}

// The same document, the broken markup in content.xml instead.
std::string OdsContent(const Text& t) {
  std::string content = kOdsContent;
  content.insert(content.find("<office:body>"), t.inside);
  return Zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
              {"content.xml", t.Part(content)},
              {"meta.xml", OdsMeta(Text{"", t.title, ""})}});
}

std::string Fods(const Text& t) {
  return t.Part(
      "<office:document xmlns:office='" + kOfficeNs +
      "' xmlns:dc='http://purl.org/dc/elements/1.1/' "
      "xmlns:table='urn:oasis:names:tc:opendocument:xmlns:table:1.0' "
      "office:mimetype='application/vnd.oasis.opendocument.spreadsheet'><office:meta><dc:title>" +
      t.title + "</dc:title>" + t.inside +
      "</office:meta><office:body><office:spreadsheet><table:table/></office:spreadsheet></office:body>"
      "</office:document>");
}

std::string XmlSpreadsheet(const Text& t) {
  return t.Part(
      "<Workbook xmlns='urn:schemas-microsoft-com:office:spreadsheet' "
      "xmlns:o='urn:schemas-microsoft-com:office:office'>"
      "<o:DocumentProperties><o:Title>" +
      t.title + "</o:Title>" + t.inside + "</o:DocumentProperties><Worksheet/></Workbook>");
}

struct Carrier {
  const char* name;
  std::string (*make)(const Text&);
  const char* role;  // the part or document named in errors
};

const Carrier kCarriers[] = {
    {"xlsx core.xml", Xlsx, "core properties"},
    {"ods meta.xml", Ods, "meta part"},
    {"ods content.xml", OdsContent, "content part"},
    {"flat ods", Fods, "document"},
    {"XML Spreadsheet", XmlSpreadsheet, "workbook document"},
};

ReadResult Read(const std::string& bytes) { return ReadWorkbookFromMemory(bytes.data(), bytes.size()); }

std::string Title(const ReadResult& r) {
  if (!r.ok()) return "error: " + r.error;
  const auto* text = std::get_if<std::string>(&r.info->get(Property::Title));
  return text != nullptr ? *text : "(no title)";
}

TEST(Agreement, SameTitleFromTheSameTextInEveryFormat) {
  const auto utf16le = [](const std::string& s) { return Reencoded(s, "UTF-16LE"); };
  const auto utf16be = [](const std::string& s) { return Reencoded(s, "UTF-16BE"); };
  const struct {
    const char* what;
    Text text;
    const char* title;
  } rows[] = {
      {"windows-1252 declared",
       {"<?xml version='1.0' encoding='windows-1252'?>", "Caf\xE9 \x80", ""},
       "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"ISO-8859-1 declared", {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", "\xFC", ""}, "\xC3\xBC"},
      // Bytes that are not UTF-8 in a UTF-8 text: one replacement character each, everywhere.
      {"invalid UTF-8", {"", "Caf\xE9 ok \xF0\x9F", ""}, "Caf\xEF\xBF\xBD ok \xEF\xBF\xBD"},
      {"UTF-16LE without a mark",
       {"", "Caf\xC3\xA9 \xF0\x9F\x98\x80", "", utf16le},
       "Caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"UTF-16BE without a mark",
       {"", "Caf\xC3\xA9 \xF0\x9F\x98\x80", "", utf16be},
       "Caf\xC3\xA9 \xF0\x9F\x98\x80"},
  };
  for (const auto& row : rows) {
    for (const Carrier& carrier : kCarriers) {
      if (carrier.make == OdsContent) continue;  // the title is in meta.xml there
      EXPECT_EQ(Title(Read(carrier.make(row.text))), row.title) << row.what << " in " << carrier.name;
    }
  }
}

TEST(Agreement, SameBrokenMarkupRefusedInEveryFormat) {
  for (const std::string broken : {"<r><a b></a></r>", "<a b=c/>", "<r><a></b></r>", "<a"}) {
    for (const Carrier& carrier : kCarriers) {
      const ReadResult r = Read(carrier.make(Text{"", "T", broken}));
      const std::string want = std::string("damaged workbook: ") + carrier.role;
      EXPECT_FALSE(r.ok()) << broken << " in " << carrier.name;
      EXPECT_EQ(r.error.substr(0, want.size()), want) << broken << " in " << carrier.name;
      EXPECT_NE(r.error.find(" at byte "), std::string::npos)
          << broken << " in " << carrier.name << ": " << r.error;
    }
  }
}

// A UTF-16 page whose title holds a character outside the BMP that straddles the end of the
// first 64 KiB the page is read in: one character, not two replacement characters.
TEST(Agreement, WebPageCharacterAcrossAChunkBoundary) {
  const std::string head = "<html xmlns:o='urn:schemas-microsoft-com:office:office'><head><!--";
  const std::string tail = "--><xml><o:DocumentProperties><o:Title>";
  const std::string rest =
      "\xF0\x9F\x98\x80!</o:Title></o:DocumentProperties></xml></head><body></body></html>";
  for (const char* encoding : {"UTF-16LE", "UTF-16BE"}) {
    for (const std::size_t mark : {0, 2}) {
      // 2 bytes of mark, 2 bytes per character before the title: its first surrogate ends at 65536.
      const std::size_t before = (65534 - mark) / 2;
      const std::string padding(before - head.size() - tail.size(), ' ');
      std::string bytes = Reencoded(head + padding + tail + rest, encoding);
      ASSERT_EQ(bytes.substr(65534 - mark, 2), Reencoded("\xF0\x9F\x98\x80", encoding).substr(0, 2));
      if (mark != 0) bytes.insert(0, std::string(encoding) == "UTF-16LE" ? "\xFF\xFE" : "\xFE\xFF");
      EXPECT_EQ(Title(Read(bytes)), "\xF0\x9F\x98\x80!") << encoding << " mark " << mark;
    }
  }
}

}  // namespace

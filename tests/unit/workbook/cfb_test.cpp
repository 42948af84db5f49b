// Compound-file workbooks (.xls): the container, the property sets and the BIFF sheet list.
// Fixtures in tests/data/cfb/ are made by scripts/fixtures/make_cfb_fixtures.py.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "biff/biff.h"
#include "detail.h"
#include "property_cases.h"
#include "propset/code_page.h"
#include "propset/property_set.h"
#include "tessarine/workbook.h"

namespace {

using tess::workbook::Property;
using tess::workbook::PropertyValue;
using tess::workbook::ReadResult;
using tess::workbook::UtcDateTime;
using tess::workbook::WorkbookInfo;
namespace detail = tess::workbook::detail;

const std::string kDir = std::string(TESSARINE_TEST_DATA) + "/cfb/";

std::string Load(const std::string& name) {
  std::ifstream in(kDir + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ReadResult ReadBytes(const std::string& bytes) {
  return tess::workbook::ReadWorkbookFromMemory(bytes.data(), bytes.size());
}

using namespace tess::workbook::test_support;  // Date, Text, Describe, ExpectProperties, ...
using Props = Properties;
PropertyValue Minutes(std::int64_t m) { return m; }

constexpr std::int64_t kCreated = 1630404900;  // 2021-08-31T10:15:00Z
constexpr std::int64_t kSaved = 1676393130;    // 2023-02-14T16:45:30Z
constexpr std::int64_t kPrinted = 1669881605;  // 2022-12-01T08:00:05Z

struct ReadableCase {
  const char* file;
  std::int64_t sheets;
  Props props;
};

const Props kWestern = {{Property::Title, Text("Quarterly café figures")},
                        {Property::Subject, Text("Über-sales")},
                        {Property::Author, Text("Zoë Ångström")},
                        {Property::Keywords, Text("budget; forecast")},
                        {Property::Comments, Text("First line\r\nSecond line — with a dash")},
                        {Property::Template, Text("Report.xlt")},
                        {Property::LastAuthor, Text("Renée")},
                        {Property::RevisionNumber, Text("7")},
                        {Property::TotalEditingTime, Minutes(125)},
                        {Property::LastPrintDate, Date(kPrinted)},
                        {Property::CreationDate, Date(kCreated)},
                        {Property::LastSaveTime, Date(kSaved)},
                        {Property::Category, Text("Finance")},
                        {Property::Manager, Text("Åsa")},
                        {Property::Company, Text("Société Générale")},
                        {Property::HyperlinkBase, Text("https://intranet.example.com/docs/")}};

const Props kEncryptedProps = {{Property::Title, Text("Structure protected")},
                               {Property::Author, Text("Velvet")},
                               {Property::CreationDate, Date(kCreated)},
                               {Property::Company, Text("Sweatshop Ltd")}};

const ReadableCase kReadable[] = {
    {"western_1252.xls", 3, kWestern},
    {"cyrillic_1251.xls",
     1,
     {{Property::Title, Text("Квартальный отчёт")},
      {Property::Author, Text("Иван Петров")},
      {Property::Keywords, Text("бюджет")},
      {Property::CreationDate, Date(kCreated)},
      {Property::LastSaveTime, Date(kSaved)},
      {Property::TotalEditingTime, Minutes(61)},
      {Property::Company, Text("ООО Ромашка")},
      {Property::Manager, Text("Пётр")}}},
    {"japanese_932.xls",
     2,
     {{Property::Title, Text("四半期売上")},
      {Property::Author, Text("山田太郎")},
      {Property::Comments, Text("ﾃｽﾄ 表示")},
      {Property::CreationDate, Date(kCreated)},
      {Property::Company, Text("株式会社サンプル")},
      {Property::Category, Text("経理")},
      {Property::HyperlinkBase, Text("\\\\server\\共有\\")}}},
    {"unicode_lpwstr.xls",
     1,
     {{Property::Title, Text("Mixed: Ελληνικά, 中文, עברית")},
      {Property::Author, Text("Chloé 🎉")},
      {Property::LastAuthor, Text("Łukasz")},
      {Property::CreationDate, Date(kCreated)},
      {Property::LastSaveTime, Date(kSaved)},
      {Property::TotalEditingTime, Minutes(3)},
      {Property::Company, Text("Ünïcødé Ltd")},
      {Property::Manager, Text("Γιώργος")},
      {Property::Category, Text("Тест")},
      {Property::HyperlinkBase, Text("https://例え.jp/")}}},
    {"unicode_lpstr_1200.xls",
     1,
     {{Property::Title, Text("Ψ-Titel")},
      {Property::Author, Text("Åke")},
      {Property::Company, Text("Kraków sp.")}}},
    {"utf8_65001.xls",
     1,
     {{Property::Title, Text("Grüße aus Köln ✓")},
      {Property::Author, Text("Jürgen")},
      {Property::Manager, Text("Bärbel")}}},
    // The code page as a VT_I4: 65001 widened with its sign (-535), and 65001 itself.
    {"utf8_65001_i4_signed.xls",
     1,
     {{Property::Title, Text("Grüße aus Köln ✓")},
      {Property::Author, Text("Jürgen")},
      {Property::Manager, Text("Bärbel")}}},
    {"utf8_65001_i4.xls",
     1,
     {{Property::Title, Text("Grüße aus Köln ✓")},
      {Property::Author, Text("Jürgen")},
      {Property::Manager, Text("Bärbel")}}},
    // Every section declares only the size of its header (old OpenOffice.org writers).
    {"section_size_header_only.xls", 2, kWestern},
    // Encrypted with the built-in default password, as a protected structure makes the application
    // do: RC4, CryptoAPI RC4 with the properties in the encrypted summary stream, and CryptoAPI RC4
    // with a 40-bit key. The dialog sheet is known only from its encrypted WsBool record.
    {"default_password_rc4.xls", 2, kEncryptedProps},
    {"default_password_cryptoapi.xls", 2, kEncryptedProps},
    {"default_password_cryptoapi_40bit.xls", 2, kEncryptedProps},
    // A zero FILETIME is no date; the editing time is a duration, so zero is zero minutes.
    {"zero_and_absent_dates.xls",
     1,
     {{Property::Title, Text("Dates")},
      {Property::LastSaveTime, Date(kSaved)},
      {Property::TotalEditingTime, Minutes(0)}}},
    // A creation date with the top bit set, a save date in the year 10000, an editing time with
    // the top bit set: none of them has a value.
    {"impossible_dates.xls",
     1,
     {{Property::Title, Text("Impossible dates")}, {Property::LastPrintDate, Date(kPrinted)}}},
    // 90 minutes 59.9999999 seconds: whole minutes, not rounded up.
    {"edit_time_rounding.xls",
     1,
     {{Property::Title, Text("Edit time")}, {Property::TotalEditingTime, Minutes(90)}}},
    // Sheet, chart, dialog, macro, hidden, very hidden, chart: worksheets are sheet and both hidden ones.
    {"sheet_kinds.xls", 3, {{Property::Title, Text("Kinds")}}},
    {"only_chart_and_macro.xls", 0, {{Property::Title, Text("No worksheets")}}},
    // BIFF5 "Book": two worksheets besides a VBA module, a dialog and a chart.
    {"biff5.xls",
     2,
     {{Property::Title, Text("Excel 95 workbook")},
      {Property::Author, Text("Müller")},
      {Property::CreationDate, Date(kCreated)},
      {Property::LastSaveTime, Date(kSaved)},
      {Property::TotalEditingTime, Minutes(12)},
      {Property::Company, Text("Müller & Söhne")}}},
    // The embedded object's title, company, hyperlink base and five sheets are not the workbook's.
    {"embedded_object.xls",
     2,
     {{Property::Title, Text("Outer title")}, {Property::Author, Text("Outer author")}}},
    {"v4_4096.xls",
     2,
     {{Property::Title, Text("Version 4")},
      {Property::Author, Text("Big sectors")},
      {Property::CreationDate, Date(kCreated)},
      {Property::Company, Text("Four KiB")},
      {Property::HyperlinkBase, Text("../shared/")}}},
    {"workbook_in_mini_stream.xls", 2, {{Property::Title, Text("Small")}}},
    {"shared_strings.xls", 2, {{Property::Title, Text("Strings")}}},
    // The sheet records after a drawing group and 20 KB of shared strings: four worksheets, a chart.
    {"sheets_after_shared_strings.xls", 4, {{Property::Title, Text("Late sheets")}}},
    {"difat_chain.xls", 1, {{Property::Title, Text("DIFAT")}}},
    {"no_property_streams.xls", 1, {}},
    {"custom_properties.xls",
     1,
     {{Property::Title, Text("Custom")},
      {Property::Company, Text("Custom")},
      {Property::HyperlinkBase, Text("C:\\Links\\")}}},
    {"integer_text.xls", 1, {{Property::Title, Text("2024")}, {Property::RevisionNumber, Text("-3")}}},
    // Bad property streams lose their properties, not the workbook.
    {"property_offset_out_of_range.xls", 1, {{Property::Title, Text("Fine")}}},  // the author's offset is bad
    {"property_stream_garbage.xls", 2, {}},
    {"sheet_offset_out_of_range.xls", 2, {{Property::Title, Text("Offsets")}}},
    {"short_last_sector.xls", 1, {{Property::Title, Text("Short tail")}}},
};

TEST(CompoundFixtures, ReadPropertiesAndWorksheets) {
  for (const auto& c : kReadable) {
    const ReadResult r = tess::workbook::ReadWorkbook(kDir + c.file);
    ASSERT_TRUE(r.ok()) << c.file << ": " << r.error;
    EXPECT_EQ(r.info->worksheetCount, c.sheets) << c.file;
    ExpectProperties(*r.info, c.props, c.file);
  }
}

struct RefusedCase {
  const char* file;
  const char* error;
};

const RefusedCase kRefused[] = {
    {"encrypted_package.xlsx", "password-protected workbook"},
    {"filepass_rc4.xls", "password-protected workbook"},
    {"filepass_biff5.xls", "password-protected workbook"},
    {"other_password_rc4.xls", "password-protected workbook"},
    {"other_password_cryptoapi.xls", "password-protected workbook"},
    {"word_document.doc", "not a workbook"},
    {"workbook_is_storage.xls", "not a workbook"},
    {"truncated_header.xls", "damaged workbook: compound file header is truncated"},
    {"truncated_half.xls", "damaged workbook: file is truncated"},
    {"fat_cycle.xls", "damaged workbook: stream sector chain loops"},
    {"fat_out_of_range.xls", "damaged workbook: file is truncated"},
    {"fat_chain_short.xls", "damaged workbook: stream sector chain ends early"},
    {"minifat_cycle.xls", "damaged workbook: stream sector chain loops"},
    {"directory_cycle.xls", "damaged workbook: directory tree loops"},
    {"directory_out_of_range.xls", "damaged workbook: directory reaches past its end"},
    {"directory_chain_cycle.xls", "damaged workbook: directory sector chain loops"},
    {"bad_sector_shift.xls", "damaged workbook: bad sector size in the compound file header"},
    {"bad_mini_cutoff.xls", "damaged workbook: bad mini stream cutoff in the compound file header"},
    {"bad_fat_count.xls", "damaged workbook: bad FAT size in the compound file header"},
    {"no_root_entry.xls", "damaged workbook: compound file has no root entry"},
    {"biff_no_bof.xls", "damaged workbook: workbook stream does not begin with a BOF record"},
    {"biff_globals_without_eof.xls", "damaged workbook: workbook globals end without an EOF record"},
    {"biff_worksheet_substream_first.xls",
     "damaged workbook: workbook stream does not begin with workbook globals"},
};

TEST(CompoundFixtures, RefusedWithTheReason) {
  for (const auto& c : kRefused) {
    const ReadResult r = tess::workbook::ReadWorkbook(kDir + c.file);
    EXPECT_FALSE(r.ok()) << c.file;
    EXPECT_EQ(r.error, c.error) << c.file;
  }
}

// Cutting a file anywhere gives either the whole file's result (the cut missed everything read)
// or a damage report; never a wrong answer and never a crash.
TEST(CompoundTruncation, EveryPrefixIsTheFullResultOrDamaged) {
  for (const char* name : {"western_1252.xls", "v4_4096.xls", "workbook_in_mini_stream.xls"}) {
    const std::string bytes = Load(name);
    const ReadResult full = ReadBytes(bytes);
    ASSERT_TRUE(full.ok()) << name;
    for (std::size_t n = 8; n < bytes.size(); n += 37) {
      const ReadResult r = ReadBytes(bytes.substr(0, n));
      if (r.ok()) {
        EXPECT_EQ(r.info->worksheetCount, full.info->worksheetCount) << name << " cut at " << n;
        for (std::size_t i = 0; i < tess::workbook::kBuiltinPropertyCount; ++i)
          EXPECT_EQ(Describe(r.info->properties[i]), Describe(full.info->properties[i]))
              << name << " cut at " << n;
      } else {
        EXPECT_EQ(r.error.rfind("damaged workbook: ", 0), 0u) << name << " cut at " << n << ": " << r.error;
      }
    }
  }
}

// Patches a little-endian 32-bit value into a copy of the bytes.
std::string With32(std::string bytes, std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(v >> (8 * i));
  return bytes;
}

// Offset of the directory entry whose UTF-16 name is the ASCII text given.
std::size_t EntryOffset(const std::string& bytes, const std::string& name) {
  std::string utf16;
  for (char c : name) utf16 += std::string{c, '\0'};
  utf16 += std::string("\0\0", 2);
  const std::size_t at = bytes.find(utf16);
  EXPECT_NE(at, std::string::npos) << name;
  return at;
}

TEST(CompoundDirectory, NamesAreComparedWithoutCase) {
  std::string bytes = Load("western_1252.xls");
  const std::size_t at = EntryOffset(bytes, "Workbook");
  for (int i = 1; i < 8; ++i) bytes[at + 2 * i] = static_cast<char>(std::toupper(bytes[at + 2 * i]));
  const ReadResult r = ReadBytes(bytes);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.info->worksheetCount, 3);
}

TEST(CompoundDirectory, NameLengthFieldDecidesTheName) {
  // "Workbook" with a name length that includes a ninth character is another name.
  const std::string bytes = Load("western_1252.xls");
  const std::size_t at = EntryOffset(bytes, "Workbook");
  std::string longer = bytes;
  longer[at + 64] = 20;
  EXPECT_EQ(ReadBytes(longer).error, "not a workbook");
  std::string oversize = bytes;
  oversize[at + 64] = 66;  // longer than the name field
  EXPECT_EQ(ReadBytes(oversize).error, "not a workbook");
}

TEST(CompoundDirectory, Version3IgnoresTheHighHalfOfStreamSizes) {
  const std::string bytes = Load("western_1252.xls");
  const std::size_t at = EntryOffset(bytes, "Workbook");
  const ReadResult r = ReadBytes(With32(bytes, at + 124, 0xDEADBEEF));
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.info->worksheetCount, 3);
}

TEST(CompoundDirectory, StreamSizeBeyondItsChainIsDamaged) {
  const std::string bytes = Load("western_1252.xls");
  const std::size_t at = EntryOffset(bytes, "\x05SummaryInformation");
  // Still in the mini stream (under 4096 bytes) but longer than its mini chain.
  EXPECT_EQ(ReadBytes(With32(bytes, at + 120, 4000)).error,
            "damaged workbook: stream sector chain ends early");
  // Too large to be in the mini stream, and more sectors than the file has: refused before copying.
  EXPECT_EQ(ReadBytes(With32(bytes, at + 120, 100000)).error,
            "damaged workbook: stream is larger than the file");
}

TEST(CompoundDirectory, StreamTooLargeToCopyIsDamaged) {
  // A version 4 file may declare 64-bit sizes; a property stream is never copied past the cap.
  const std::string bytes = Load("v4_4096.xls");
  const std::size_t at = EntryOffset(bytes, "\x05SummaryInformation");
  EXPECT_EQ(ReadBytes(With32(bytes, at + 124, 1)).error, "damaged workbook: stream is too large");
}

// A header that lists 110 FAT sectors and a DIFAT sector that names itself as the next one.
TEST(CompoundHeader, DifatLoopIsDamaged) {
  const std::uint32_t sectors = 240;
  std::string bytes(512 + 512 * sectors, '\0');
  const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(bytes.data(), sig, 8);
  bytes[26] = 3;
  bytes[28] = '\xFE';
  bytes[29] = '\xFF';
  bytes[30] = 9;
  bytes[32] = 6;
  bytes = With32(bytes, 44, 110);         // FAT sectors
  bytes = With32(bytes, 48, 0);           // directory
  bytes = With32(bytes, 56, 4096);        // mini stream cutoff
  bytes = With32(bytes, 60, 0xFFFFFFFE);  // no mini FAT
  bytes = With32(bytes, 68, 1);           // first DIFAT sector
  bytes = With32(bytes, 72, 1);
  for (int i = 0; i < 109; ++i) bytes = With32(bytes, 76 + 4 * i, 2);
  const std::size_t difat = 512 * 2;  // sector 1
  for (int i = 0; i < 127; ++i) bytes = With32(bytes, difat + 4 * i, 0xFFFFFFFF);
  bytes = With32(bytes, difat + 4 * 127, 1);
  // The first entry of the DIFAT sector is free: the list ends early.
  EXPECT_EQ(ReadBytes(bytes).error, "damaged workbook: FAT sector list is damaged");
  // With entries filled in, the loop back to itself is found.
  for (int i = 0; i < 127; ++i) bytes = With32(bytes, difat + 4 * i, 2);
  bytes = With32(bytes, 44, 109 + 127 + 1);  // more than the header and one DIFAT sector list
  EXPECT_EQ(ReadBytes(bytes).error, "damaged workbook: DIFAT chain loops");
}

TEST(CompoundHeader, FieldsOutsideTheirRangesAreDamaged) {
  const std::string bytes = Load("western_1252.xls");
  struct Case {
    std::size_t offset;
    std::string value;
    const char* error;
  } cases[] = {
      {26, std::string("\x05\x00", 2), "damaged workbook: unknown compound file version"},
      {28, std::string("\xFF\xFE", 2), "damaged workbook: bad byte order mark in the compound file header"},
      {30, std::string("\x0C\x00", 2),
       "damaged workbook: file is truncated"},  // 4096-byte sectors in a small file
      {32, std::string("\x07\x00", 2), "damaged workbook: bad mini sector size in the compound file header"},
      {44, std::string("\x00\x00\x00\x00", 4), "damaged workbook: bad FAT size in the compound file header"},
      {76, std::string("\xFF\xFF\xFF\xFF", 4), "damaged workbook: FAT sector list is damaged"},
      {48, std::string("\xFE\xFF\xFF\xFF", 4), "damaged workbook: directory sector chain ends early"},
  };
  for (const auto& c : cases) {
    std::string patched = bytes;
    patched.replace(c.offset, c.value.size(), c.value);
    EXPECT_EQ(ReadBytes(patched).error, c.error) << "offset " << c.offset;
  }
}

// ----------------------------------------------------------------------------------------------
// Property sets, built byte by byte.

constexpr unsigned char kFmtidSummary[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                             0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
constexpr unsigned char kFmtidDocSummary[16] = {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                                0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};
constexpr unsigned char kFmtidUser[16] = {0x05, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                          0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

std::string Le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}
std::string Pad4(std::string s) { return s + std::string((4 - s.size() % 4) % 4, '\0'); }
std::string Typed(std::uint16_t type, const std::string& payload) {
  return Pad4(std::string{static_cast<char>(type & 0xFF), static_cast<char>(type >> 8), 0, 0} + payload);
}
std::string Lpstr(const std::string& bytes) {
  return Typed(30, Le32(static_cast<std::uint32_t>(bytes.size())) + bytes);
}
std::string I2(std::int16_t v) { return Typed(2, Le32(static_cast<std::uint16_t>(v))); }
std::string FileTime(std::uint64_t t) {
  return Typed(64, Le32(static_cast<std::uint32_t>(t)) + Le32(static_cast<std::uint32_t>(t >> 32)));
}

// A section from (id, value bytes) in the order given.
std::string Section(const std::vector<std::pair<std::uint32_t, std::string>>& props) {
  std::string table;
  std::string body;
  const std::size_t head = 8 + 8 * props.size();
  for (const auto& [id, value] : props) {
    table += Le32(id) + Le32(static_cast<std::uint32_t>(head + body.size()));
    body += value;
  }
  return Le32(static_cast<std::uint32_t>(head + body.size())) +
         Le32(static_cast<std::uint32_t>(props.size())) + table + body;
}

std::string PropertySet(const std::vector<std::pair<const unsigned char*, std::string>>& sections) {
  std::string out = std::string("\xFE\xFF\x00\x00", 4) + Le32(0x00020006) + std::string(16, '\0') +
                    Le32(static_cast<std::uint32_t>(sections.size()));
  std::size_t offset = out.size() + 20 * sections.size();
  for (const auto& [fmtid, body] : sections) {
    out += std::string(reinterpret_cast<const char*>(fmtid), 16) + Le32(static_cast<std::uint32_t>(offset));
    offset += body.size();
  }
  for (const auto& s : sections) out += s.second;
  return out;
}

WorkbookInfo ReadSet(const std::string& bytes, detail::PropertySetStream which) {
  WorkbookInfo info;
  detail::ReadPropertySet(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), which, info);
  return info;
}
WorkbookInfo ReadSummary(const std::string& section) {
  return ReadSet(PropertySet({{kFmtidSummary, section}}), detail::PropertySetStream::Summary);
}

TEST(PropertySetStrings, DecodedInTheCodePageWhereverItStandsInTheTable) {
  // The code page comes after the string in the property table: it still applies.
  const auto info = ReadSummary(Section({{2, Lpstr("\xCF\xF0\xE8\xE2\xE5\xF2")}, {1, I2(1251)}}));
  EXPECT_EQ(Describe(info.get(Property::Title)), Describe(Text("Привет")));
}

TEST(PropertySetStrings, CodePageCases) {
  struct Case {
    std::int16_t codePage;
    std::string bytes;
    const char* text;
  } cases[] = {
      {1252, std::string("caf\xE9\0junk", 9), "café"},  // cut at the first NUL
      {1252, "a\x81z", "a\xEF\xBF\xBDz"},               // unmapped in 1252: U+FFFD
      {1250,
       "\xB3\xF3"
       "d\x9F",
       "łódź"},                                               // Central European
      {932, "\x93\xFA\x96\x7B", "日本"},                      // Shift-JIS double bytes
      {932, "ab\x93", "ab\xEF\xBF\xBD"},                      // a lead byte with nothing after it
      {936, "\xD6\xD0\xCE\xC4", "中文"},                      // GBK
      {950, "\xA4\xA4\xA4\xE5", "中文"},                      // Big5
      {949, "\xC7\xD1\xB1\xDB", "한글"},                      // Korean
      {-535, "\xC3\xBC\xFF!", "ü\xEF\xBF\xBD!"},              // 65001 stored as a signed 16-bit value
      {-535, "\xE2\x82z\xF0\x9F\x98\x80", "\xEF\xBF\xBDz😀"},  // a cut sequence: one U+FFFD
      {12345, "\xE9", "é"},                                   // unknown code page: read as 1252
      {10000, "\x8A", "ä"},                                   // Mac Roman
  };
  for (const auto& c : cases) {
    const auto info = ReadSummary(Section({{1, I2(c.codePage)}, {2, Lpstr(c.bytes)}}));
    EXPECT_EQ(Describe(info.get(Property::Title)), Describe(Text(c.text))) << "code page " << c.codePage;
  }
}

TEST(PropertySetStrings, CodePage65001InEveryIntegerType) {
  auto typed = [](std::uint16_t type, std::uint32_t v) { return Typed(type, Le32(v)); };
  const std::string value[] = {
      typed(2, 0xFDE9),      // VT_I2 -535
      typed(2, 0xFFFFFDE9),  // VT_I2 -535, padded with its sign
      typed(18, 65001),      // VT_UI2
      typed(3, 65001),       // VT_I4
      typed(3, 0xFFFFFDE9),  // VT_I4 -535: the 16-bit value widened with its sign
      typed(19, 65001),      // VT_UI4
  };
  for (const auto& v : value) {
    const auto info = ReadSummary(Section({{1, v}, {2, Lpstr("Gr\xC3\xBC\xC3\x9F")}}));
    EXPECT_EQ(Describe(info.get(Property::Title)), Describe(Text("Grüß")));
  }
  // A 32-bit value that is no 16-bit code page sign-extended stays unknown: Windows-1252.
  for (const std::uint32_t v : {0xFFFEFDE9u, 0x0001FDE9u}) {
    const auto info = ReadSummary(Section({{1, typed(3, v)}, {2, Lpstr("Gr\xC3\xBC")}}));
    EXPECT_EQ(Describe(info.get(Property::Title)), Describe(Text("GrÃ¼"))) << v;
  }
}

// Windows-1252 is decoded by our own table; every byte must agree with glibc's converter.
TEST(PropertySetStrings, Cp1252TableAgreesWithIconv) {
  iconv_t cd = iconv_open("UTF-8", "CP1252");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 1; b < 256; ++b) {
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* inp = in;
    char* outp = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    const bool mapped = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::string want = mapped ? std::string(out, outp) : "\xEF\xBF\xBD";
    const unsigned char byte = static_cast<unsigned char>(b);
    EXPECT_EQ(detail::DecodeCodePage(&byte, 1, 1252), want) << "byte " << b;
  }
  iconv_close(cd);
}

TEST(PropertySetStrings, Utf16Cases) {
  auto wide = [](const std::string& utf16) {
    return Typed(31, Le32(static_cast<std::uint32_t>(utf16.size() / 2)) + utf16);
  };
  struct Case {
    std::string value;
    const char* text;
  } cases[] = {
      {wide(std::string("A\0\x3D\xD8\x00\xDE\0\0", 8)), "A😀"},  // surrogate pair
      {wide(std::string("A\0\x3D\xD8"
                        "B\0",
                        6)),
       "A\xEF\xBF\xBD"
       "B"},  // lone high surrogate
      {wide(std::string("\x00\xDC"
                        "C\0",
                        4)),
       "\xEF\xBF\xBD"
       "C"},                                        // lone low surrogate
      {wide(std::string("x\0\0\0y\0", 6)), "x"},    // cut at NUL
      {Lpstr(std::string("O\0K\0\0\0", 6)), "OK"},  // VT_LPSTR in code page 1200
  };
  for (const auto& c : cases) {
    const auto info = ReadSummary(Section({{1, I2(1200)}, {2, c.value}}));
    EXPECT_EQ(Describe(info.get(Property::Title)), Describe(Text(c.text)));
  }
}

TEST(PropertySetValues, DatesAndDurations) {
  const std::uint64_t epoch1970 = 116444736000000000ull;
  const auto info = ReadSummary(Section({
      {10, FileTime(600000000ull * 59 + 599999999)},  // 59 minutes and a bit
      {11, FileTime(0)},                              // zero: no value
      {12, FileTime(epoch1970 - 10000000)},           // one second before 1970
      {13, FileTime(epoch1970 + 10000000ull * 1630404900)},
  }));
  EXPECT_EQ(Describe(info.get(Property::TotalEditingTime)), Describe(Minutes(59)));
  EXPECT_EQ(Describe(info.get(Property::LastPrintDate)), Describe({}));
  EXPECT_EQ(Describe(info.get(Property::CreationDate)), Describe(Date(-1)));
  EXPECT_EQ(Describe(info.get(Property::LastSaveTime)), Describe(Date(1630404900)));
}

// A FILETIME outside the years 1601 to 9999 (its top bit set, or past the year 9999) is no date;
// an editing time with the top bit set is no duration.
TEST(PropertySetValues, FileTimesOutsideTheYearsAFourDigitYearShows) {
  struct Case {
    std::uint32_t id;
    std::uint64_t ticks;
    PropertyValue value;
  } cases[] = {
      {12, 1, Date(-11644473600)},                                 // 1601-01-01T00:00:00Z
      {12, 2650467743990000000ull + 9999999, Date(253402300799)},  // 9999-12-31T23:59:59.9999999Z
      {12, 2650467744000000000ull, {}},                            // 10000-01-01T00:00:00Z
      {12, 0x7FFFFFFFFFFFFFFFull, {}},                             // in the year 30828
      {12, 0xC6C1B501B28C3D80ull, {}},                             // the top bit set
      {10, 0x7FFFFFFFFFFFFFFFull, Minutes(15372286728)},
      {10, 0x8000000000000000ull, {}},
  };
  for (const auto& c : cases) {
    const auto info = ReadSummary(Section({{c.id, FileTime(c.ticks)}}));
    const Property p = c.id == 10 ? Property::TotalEditingTime : Property::CreationDate;
    EXPECT_EQ(Describe(info.get(p)), Describe(c.value)) << std::hex << c.ticks;
  }
}

TEST(PropertySetValues, WrongTypesAndOverrunsAreNoValue) {
  const auto info = ReadSummary(Section({
      {2, Typed(30, Le32(1000) + "abc")},  // string longer than the section
      {3, FileTime(12345)},                // a date where text belongs
      {4, Typed(0x101E, Le32(1))},         // a vector of strings
      {12, Lpstr("2021-01-01")},           // text where a date belongs
      {5, Lpstr("kept")},
  }));
  EXPECT_EQ(Describe(info.get(Property::Title)), Describe({}));
  EXPECT_EQ(Describe(info.get(Property::Subject)), Describe({}));
  EXPECT_EQ(Describe(info.get(Property::Author)), Describe({}));
  EXPECT_EQ(Describe(info.get(Property::CreationDate)), Describe({}));
  EXPECT_EQ(Describe(info.get(Property::Keywords)), Describe(Text("kept")));
}

TEST(PropertySetValues, FirstOfDuplicateIdsWins) {
  const auto info = ReadSummary(Section({{2, Lpstr("first")}, {2, Lpstr("second")}}));
  EXPECT_EQ(Describe(info.get(Property::Title)), Describe(Text("first")));
}

TEST(PropertySetLayout, SectionsAreFoundByFormatIdInTheirOwnStream) {
  const std::string doc = Section({{2, Lpstr("Cat")}, {15, Lpstr("Co")}});
  const std::string sum = Section({{2, Lpstr("Title")}});
  // The summary stream ignores a document-summary section, and the other way round.
  auto a = ReadSet(PropertySet({{kFmtidDocSummary, doc}, {kFmtidSummary, sum}}),
                   detail::PropertySetStream::Summary);
  ExpectProperties(a, {{Property::Title, Text("Title")}}, "summary stream");
  auto b = ReadSet(PropertySet({{kFmtidSummary, sum}, {kFmtidDocSummary, doc}}),
                   detail::PropertySetStream::DocumentSummary);
  ExpectProperties(b, {{Property::Category, Text("Cat")}, {Property::Company, Text("Co")}},
                   "document summary stream");
}

TEST(PropertySetLayout, DamagedHeadersAndTablesReadNothingOrWhatIsIntact) {
  const std::string good = PropertySet({{kFmtidSummary, Section({{2, Lpstr("T")}})}});
  std::string badOrder = good;
  badOrder[0] = 0;
  EXPECT_EQ(Describe(ReadSet(badOrder, detail::PropertySetStream::Summary).get(Property::Title)),
            Describe({}));
  // The section count says more than the header holds; the one present still reads.
  EXPECT_EQ(
      Describe(
          ReadSet(With32(good, 24, 0xFFFFFFFF), detail::PropertySetStream::Summary).get(Property::Title)),
      Describe(Text("T")));
  // Section offset beyond the stream.
  EXPECT_EQ(
      Describe(
          ReadSet(With32(good, 44, 0x7FFFFFFF), detail::PropertySetStream::Summary).get(Property::Title)),
      Describe({}));
  // The property count claims a huge table; only entries inside the section are looked at.
  EXPECT_EQ(
      Describe(
          ReadSet(With32(good, 48 + 4, 0xFFFFFFFF), detail::PropertySetStream::Summary).get(Property::Title)),
      Describe(Text("T")));
  // Every prefix of the stream is read without reading past it.
  for (std::size_t n = 0; n < good.size(); ++n)
    ReadSet(good.substr(0, n), detail::PropertySetStream::Summary);
}

// The user-defined section names _PID_LINKBASE in its dictionary (property 0, no type field).
std::string Dictionary(const std::vector<std::pair<std::uint32_t, std::string>>& names, bool wide) {
  std::string out = Le32(static_cast<std::uint32_t>(names.size()));
  for (const auto& [id, name] : names) {
    if (wide) {
      std::string utf16;
      for (char c : name) utf16 += std::string{c, '\0'};
      utf16 += std::string("\0\0", 2);
      out += Le32(id) + Le32(static_cast<std::uint32_t>(utf16.size() / 2)) + Pad4(utf16);
    } else {
      out += Le32(id) + Le32(static_cast<std::uint32_t>(name.size() + 1)) + name + std::string(1, '\0');
    }
  }
  return Pad4(out);
}

std::string Utf16Blob(const std::string& ascii) {
  std::string utf16;
  for (char c : ascii) utf16 += std::string{c, '\0'};
  utf16 += std::string("\0\0", 2);
  return Typed(65, Le32(static_cast<std::uint32_t>(utf16.size())) + utf16);
}

WorkbookInfo ReadUserSection(const std::string& section) {
  return ReadSet(PropertySet({{kFmtidDocSummary, Section({})}, {kFmtidUser, section}}),
                 detail::PropertySetStream::DocumentSummary);
}

TEST(PropertySetLinkBase, FoundByNameInTheDictionary) {
  struct Case {
    std::string section;
    const char* base;  // nullptr: no value
  } cases[] = {
      // 8-bit dictionary, other names first, and a name that only starts like the one sought.
      {Section({{0, Dictionary({{2, "_PID_LINKBASEX"}, {3, "Client"}, {4, "_PID_LINKBASE"}}, false)},
                {1, I2(1252)},
                {2, Utf16Blob("wrong")},
                {3, Lpstr("ACME")},
                {4, Utf16Blob("http://base/")}}),
       "http://base/"},
      // UTF-16 dictionary (code page 1200), padded entries, name in another case.
      {Section({{0, Dictionary({{7, "Other"}, {9, "_pid_LinkBase"}}, true)},
                {1, I2(1200)},
                {9, Utf16Blob("\\\\srv\\share\\")}}),
       "\\\\srv\\share\\"},
      // A dictionary entry whose length runs past the section: nothing.
      {Section({{0, Le32(1) + Le32(4) + Le32(0xFFFFFF)}, {1, I2(1252)}, {4, Utf16Blob("x")}}), nullptr},
      // Named, but the value is missing.
      {Section({{0, Dictionary({{4, "_PID_LINKBASE"}}, false)}, {1, I2(1252)}}), nullptr},
      // An odd-length blob: the last byte is ignored.
      {Section({{0, Dictionary({{4, "_PID_LINKBASE"}}, false)},
                {4, Typed(65, Le32(5) + std::string("a\0b\0c", 5))}}),
       "ab"},
  };
  for (const auto& c : cases) {
    const auto info = ReadUserSection(c.section);
    EXPECT_EQ(Describe(info.get(Property::HyperlinkBase)), c.base ? Describe(Text(c.base)) : Describe({}));
  }
}

TEST(PropertySetLinkBase, OnlyInTheUserDefinedSection) {
  // The same dictionary in the built-in section means nothing.
  const std::string section =
      Section({{0, Dictionary({{4, "_PID_LINKBASE"}}, false)}, {1, I2(1252)}, {4, Utf16Blob("http://x/")}});
  const auto info =
      ReadSet(PropertySet({{kFmtidDocSummary, section}}), detail::PropertySetStream::DocumentSummary);
  EXPECT_EQ(Describe(info.get(Property::HyperlinkBase)), Describe({}));
}

// ----------------------------------------------------------------------------------------------
// BIFF records, built byte by byte.

std::string Record(std::uint16_t type, const std::string& body) {
  return std::string{static_cast<char>(type & 0xFF), static_cast<char>(type >> 8),
                     static_cast<char>(body.size() & 0xFF), static_cast<char>(body.size() >> 8)} +
         body;
}
std::string Le16(std::uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string Bof(std::uint16_t dt) { return Record(0x0809, Le16(0x0600) + Le16(dt) + std::string(12, '\0')); }
std::string Eof() { return Record(0x000A, ""); }
std::string BoundSheet(std::uint32_t pos, unsigned char dt) {
  return Record(0x0085, Le32(pos) + std::string{0, static_cast<char>(dt)} +
                            std::string("\x01\x00"
                                        "A",
                                        3));
}

// A workbook stream: globals with one BoundSheet per (type, substream), then the substreams.
std::string Workbook(const std::vector<std::pair<unsigned char, std::string>>& sheets,
                     const std::string& extra = "") {
  std::string globals = Bof(0x0005) + extra;
  const std::size_t size = globals.size() + sheets.size() * BoundSheet(0, 0).size() + Eof().size();
  std::size_t pos = size;
  std::string tail;
  for (const auto& [dt, sub] : sheets) {
    globals += BoundSheet(static_cast<std::uint32_t>(pos), dt);
    pos += sub.size();
    tail += sub;
  }
  return globals + Eof() + tail;
}

std::int64_t Count(const std::string& stream) {
  detail::MemorySource source(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
  return detail::CountBiffWorksheets(source);
}

std::string Error(const std::string& stream) {
  try {
    Count(stream);
  } catch (const detail::FormatError& e) {
    return e.what();
  }
  return "(read)";
}

TEST(BiffSheets, DialogFlagIsBit4OfWsBoolsFirstByte) {
  auto sheet = [](const std::string& records) { return Bof(0x0010) + records + Eof(); };
  const std::string dims = Record(0x0200, std::string(14, '\0'));
  struct Case {
    std::string substream;
    std::int64_t worksheets;
  } cases[] = {
      {sheet(Record(0x0081, Le16(0x04C1))), 1},
      {sheet(Record(0x0081, Le16(0x04D1))), 0},           // fDialog
      {sheet(Record(0x0081, Le16(0x1000 | 0x04C1))), 1},  // bit 4 of the second byte
      {sheet(Record(0x0081, "")), 1},                     // empty WsBool
      {sheet(Record(0x020B, std::string(16, '\0')) + Record(0x0081, Le16(0x0010))),
       0},                                              // after other records
      {sheet(dims + Record(0x0081, Le16(0x0010))), 1},  // after the cells begin
      {sheet(""), 1},                                   // no WsBool
      {Record(0x0081, Le16(0x0010)), 1},                // no BOF at the offset
  };
  for (const auto& c : cases) EXPECT_EQ(Count(Workbook({{0, c.substream}})), c.worksheets);
}

TEST(BiffSheets, OnlyWorksheetTypedSheetsCount) {
  const std::string ws = Bof(0x0010) + Record(0x0081, Le16(0x04C1)) + Eof();
  struct Case {
    unsigned char dt;
    std::int64_t worksheets;
  } cases[] = {{0, 1}, {1, 0}, {2, 0}, {6, 0}, {3, 0}, {0xFF, 0}};
  for (const auto& c : cases) EXPECT_EQ(Count(Workbook({{c.dt, ws}})), c.worksheets) << int(c.dt);
  EXPECT_EQ(Count(Workbook({})), 0);
}

TEST(BiffSheets, SheetOffsetsOutsideTheStreamCountAsWorksheets) {
  std::string wb = Workbook({{0, ""}});
  const std::size_t bs = wb.find(std::string("\x85\x00", 2));
  EXPECT_EQ(Count(With32(wb, bs + 4, 0xFFFFFFFF)), 1);
  EXPECT_EQ(Count(With32(wb, bs + 4, static_cast<std::uint32_t>(wb.size() - 2))), 1);
}

// Sheet records after the shared strings or the drawing group are found by reading the globals
// to their EOF; sheet records before them are the whole list, and the long records that follow
// are not walked.
TEST(BiffSheets, SheetRecordsBeforeOrAfterTheLongGlobalRecords) {
  const std::string ws = Bof(0x0010) + Record(0x0081, Le16(0x04C1)) + Eof();
  const std::string sst =
      Record(0x00FC, Le32(1) + Le32(1) + std::string(200, 'x')) + Record(0x003C, std::string(300, 'y'));
  const std::string drawing = Record(0x00EB, std::string(64, '\0'));
  const std::string stray = Bof(0x0010);  // a substream's start where the globals go on: damage if walked
  // Globals of BOF, `before`, two worksheets' records, `after`, then the two substreams.
  auto stream = [&](const std::string& before, const std::string& after) {
    const std::size_t first = Bof(0x0005).size() + before.size() + 2 * BoundSheet(0, 0).size() + after.size();
    return Bof(0x0005) + before + BoundSheet(static_cast<std::uint32_t>(first), 0) +
           BoundSheet(static_cast<std::uint32_t>(first + ws.size()), 0) + after + ws + ws;
  };
  struct Case {
    std::string stream;
    const char* result;
  } cases[] = {
      {stream(sst, Eof()), "2"},
      {stream(drawing + sst, Eof()), "2"},
      {stream(drawing, sst + Eof()), "2"},
      {stream("", sst + stray), "2"},  // not walked
      {stream("", drawing + stray), "2"},
      {stream(sst, stray), "damaged workbook: workbook globals end without an EOF record"},
      {Bof(0x0005) + sst + stray, "damaged workbook: workbook globals end without an EOF record"},
      {Bof(0x0005) + drawing + sst + Eof(), "0"},
  };
  for (const auto& c : cases) {
    std::string result;
    try {
      result = std::to_string(Count(c.stream));
    } catch (const detail::FormatError& e) {
      result = e.what();
    }
    EXPECT_EQ(result, c.result) << &c - cases;
  }
}

TEST(BiffRecords, DamageAndProtection) {
  const std::string ws = Bof(0x0010) + Eof();
  const std::string filePass = Record(0x002F, Le16(1) + std::string(52, '\x11'));
  struct Case {
    std::string stream;
    const char* error;
  } cases[] = {
      {"", "damaged workbook: workbook stream does not begin with a BOF record"},
      {Record(0x0809, Le16(0x0600)), "damaged workbook: BOF record is too short"},
      {Bof(0x0010) + Eof(), "damaged workbook: workbook stream does not begin with workbook globals"},
      {Bof(0x0005), "damaged workbook: workbook globals end without an EOF record"},
      {Bof(0x0005) + Bof(0x0010) + Eof(), "damaged workbook: workbook globals end without an EOF record"},
      {Bof(0x0005) + Record(0x0085, Le32(0)), "damaged workbook: BoundSheet record is too short"},
      {Bof(0x0005) + Record(0x0042, Le16(1252)) + std::string("\x0A\x00\x10", 3),
       "damaged workbook: workbook globals end without an EOF record"},  // EOF cut short
      {Workbook({{0, ws}}, filePass), "password-protected workbook"},
      {Workbook({{0, ws}}, Record(0x002F, "")), "password-protected workbook"},  // an empty FilePass
      {Bof(0x0005) + Record(0x0085, Le32(0) + std::string(2, '\0')) + filePass + Eof(),
       "password-protected workbook"},
      {Workbook({{0, ws}}), "(read)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Error(c.stream), c.error);
}

TEST(BiffRecords, Biff5BofAndBoundSheet) {
  // BIFF5: an 8-byte BOF with version 0x0500 and BoundSheet with an 8-bit name.
  const std::string bof5 = Record(0x0809, Le16(0x0500) + Le16(0x0005) + Le16(0) + Le16(0));
  const std::string sheet5 =
      Record(0x0809, Le16(0x0500) + Le16(0x0010) + Le16(0) + Le16(0)) + Record(0x0081, Le16(0x04C1)) + Eof();
  auto boundSheet = [](std::uint32_t pos) { return Record(0x0085, Le32(pos) + std::string{0, 0, 2} + "A1"); };
  const std::string globals =
      bof5 + boundSheet(static_cast<std::uint32_t>(bof5.size() + boundSheet(0).size() + Eof().size())) +
      Eof();
  EXPECT_EQ(Count(globals + sheet5), 1);
}

// Each value is bounded by the next value's offset and by the stream; the declared section size
// bounds the last value only when that value starts inside it.
TEST(PropertySetSections, ValuesAreBoundedByTheNextValueAndTheStream) {
  const std::string title = Lpstr("Title text");
  const std::string author = Lpstr("Author");
  const std::string good = Section({{1, I2(1252)}, {2, title}, {4, author}});
  const std::size_t header = 8 + 8 * 3;
  std::string overrun = good;  // the title's length runs into the author's value
  overrun.replace(header + I2(1252).size() + 4, 4, Le32(static_cast<std::uint32_t>(title.size())));
  std::string lastOverrun = good;  // the author's length runs past the stream
  lastOverrun.replace(header + I2(1252).size() + title.size() + 4, 4, Le32(200));
  struct Case {
    const char* what;
    std::string section;
    std::uint32_t declared;  // 0: as built
    const char* title;
    const char* author;
  } cases[] = {
      {"as written", good, 0, "Title text", "Author"},
      {"size of the header only", good, static_cast<std::uint32_t>(header), "Title text", "Author"},
      {"size up to the code page", good, static_cast<std::uint32_t>(header + I2(1252).size()), "Title text",
       "Author"},
      {"size beyond the stream", good, 100000, "Title text", "Author"},
      {"title overruns the next value", overrun, 0, nullptr, "Author"},
      {"last value overruns the stream", lastOverrun, 0, "Title text", nullptr},
      {"last value overruns, size of the header only", lastOverrun, static_cast<std::uint32_t>(header),
       "Title text", nullptr},
      {"size below a header", good, 7, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::string section = c.section;
    if (c.declared != 0) section.replace(0, 4, Le32(c.declared));
    const auto info = ReadSummary(section);
    EXPECT_EQ(Describe(info.get(Property::Title)), Describe(c.title ? Text(c.title) : PropertyValue{}))
        << c.what;
    EXPECT_EQ(Describe(info.get(Property::Author)), Describe(c.author ? Text(c.author) : PropertyValue{}))
        << c.what;
  }
}

// A section's size field that covers only its header still bounds nothing in a later section:
// two sections in one stream each read their own values.
TEST(PropertySetSections, HeaderOnlySizesInBothSectionsOfAStream) {
  std::string doc = Section({{1, I2(1252)}, {15, Lpstr("Company")}});
  doc.replace(0, 4, Le32(8 + 8 * 2));
  const std::string dictionary = Typed(0, Le32(1) + Le32(2) + Le32(14) + std::string("_PID_LINKBASE\0", 14));
  std::string user =
      Section({{0, dictionary.substr(4)}, {1, I2(1252)}, {2, Typed(65, Le32(4) + std::string("h\0t\0", 4))}});
  user.replace(0, 4, Le32(8 + 8 * 3));
  const auto info = ReadSet(PropertySet({{kFmtidDocSummary, doc}, {kFmtidUser, user}}),
                            detail::PropertySetStream::DocumentSummary);
  EXPECT_EQ(Describe(info.get(Property::Company)), Describe(Text("Company")));
  EXPECT_EQ(Describe(info.get(Property::HyperlinkBase)), Describe(Text("ht")));
}

}  // namespace

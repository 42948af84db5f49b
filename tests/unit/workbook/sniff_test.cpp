// Content sniffing: the format is chosen by the bytes, never by the name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tessarine/workbook.h"

using tess::workbook::ReadWorkbookFromMemory;

TEST(EngineSniff, TextAndNonWorkbooks) {
  struct Case {
    std::string bytes;
    bool ok;
    const char* error;
  } cases[] = {
      {"a,b,c\r\n1,2,3\r\n", true, ""},
      {"\xEF\xBB\xBFname\tvalue\n", true, ""},
      {"", false, "not a workbook"},
      {"<html><body>x</body></html>", true, ""},         // any web page opens as one sheet
      {"ID;PWXL;N;E\r\nC;Y1;X1;K1\r\nE\r\n", true, ""},  // SYLK
      {"<catalog><item/></catalog>", false, "not a workbook"},
      {"  <?xml version=\"1.0\"?><a/>", false, "not a workbook"},
      {std::string("\x7F"
                   "ELF\0\0\0",
                   7),
       false, "not a workbook"},
  };
  for (const auto& c : cases) {
    auto r = ReadWorkbookFromMemory(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(r.ok(), c.ok) << c.bytes;
    if (c.ok) {
      EXPECT_EQ(r.info->worksheetCount, 1);
    } else {
      EXPECT_EQ(r.error, c.error);
    }
  }
}

TEST(EngineSniff, FoldersAndMissingFilesAreErrors) {
  auto dir = tess::workbook::ReadWorkbook("/tmp");
  EXPECT_FALSE(dir.ok());
  EXPECT_NE(dir.error.find("folder"), std::string::npos);
  auto missing = tess::workbook::ReadWorkbook("/nonexistent/x.xlsx");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error, "No such file or directory");
}

TEST(EngineSniff, EachFailureHasItsKind) {
  using tess::workbook::ErrorKind;
  const std::string data = TESSARINE_TEST_DATA;
  const std::string fifo = ::testing::TempDir() + "sniff_kind_fifo";
  std::remove(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct Case {
    std::string path;
    ErrorKind kind;
    const char* error;  // the message, unchanged by the kind
  } cases[] = {
      {data + "/ooxml/checksum_mismatch.xlsx", ErrorKind::Damaged,
       "damaged workbook: core properties fails its checksum"},
      {data + "/cfb/encrypted_package.xlsx", ErrorKind::PasswordProtected, "password-protected workbook"},
      {data + "/cfb/filepass_rc4.xls", ErrorKind::PasswordProtected, "password-protected workbook"},
      {data + "/ooxml/document.docx", ErrorKind::NotAWorkbook, "not a workbook"},
      {data + "/ooxml", ErrorKind::NotAWorkbook, "is a folder, not a workbook"},
      {data + "/ooxml/huge_declared_size.xlsx", ErrorKind::TooLarge,
       "damaged workbook: workbook part is too large"},
      {data + "/ooxml/missing.xlsx", ErrorKind::Unreadable, "No such file or directory"},
      {fifo, ErrorKind::Unreadable, "not a regular file"},
  };
  for (const Case& c : cases) {
    const auto r = tess::workbook::ReadWorkbook(c.path);
    EXPECT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.errorKind, c.kind) << c.path;
    EXPECT_EQ(r.error, c.error) << c.path;
  }
  // A caller that learns the type from the read (one round trip less on a share): a folder
  // fails as one, a pipe opened without waiting gives nothing to read.
  tess::workbook::FileHints byReading;
  byReading.regularFile = true;
  byReading.remote = true;
  const auto folder = tess::workbook::ReadWorkbookAt(AT_FDCWD, (data + "/ooxml").c_str(), byReading);
  EXPECT_EQ(folder.errorKind, ErrorKind::NotAWorkbook);
  EXPECT_EQ(folder.error, "is a folder, not a workbook");
  EXPECT_FALSE(tess::workbook::ReadWorkbookAt(AT_FDCWD, fifo.c_str(), byReading).ok());
  std::remove(fifo.c_str());
  EXPECT_EQ(tess::workbook::ReadWorkbook(data + "/ooxml/all_properties.xlsx").errorKind, ErrorKind::None);
  EXPECT_EQ(ReadWorkbookFromMemory("", 0).errorKind, ErrorKind::NotAWorkbook);
}

// The document element is looked for in the first bytes first: one that starts, or whose start
// tag ends, past them (after a long comment, or with a long attribute) is still found in the
// rest of the probe.
TEST(EngineSniff, DocumentElementFoundWhereverItStartsInTheProbe) {
  const std::string ns = "urn:schemas-microsoft-com:office:spreadsheet";
  const auto book = [&](std::size_t comment, std::size_t attribute) {
    return "<?xml version=\"1.0\"?>\n<!--" + std::string(comment, '-' + 1) + "-->\n<Workbook xmlns=\"" + ns +
           "\" note=\"" + std::string(attribute, 'x') + "\"><Worksheet xmlns:ss=\"" + ns +
           "\" ss:Name=\"One\"/></Workbook>";
  };
  for (const std::size_t comment : {0u, 3900u, 4070u, 4090u, 5000u, 55000u}) {
    for (const std::size_t attribute : {0u, 200u, 8000u}) {
      const std::string bytes = book(comment, attribute);
      const auto r = ReadWorkbookFromMemory(bytes.data(), bytes.size());
      ASSERT_TRUE(r.ok()) << comment << " " << attribute << ": " << r.error;
      EXPECT_EQ(r.info->format, "XML Spreadsheet 2003") << comment << " " << attribute;
      EXPECT_EQ(r.info->worksheetCount, 1) << comment << " " << attribute;
    }
  }
}

// Content sniffing: the format is chosen by the bytes, never by the name.
#include <gtest/gtest.h>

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

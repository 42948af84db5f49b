// The .xlsx writer behind the workbook export, read back from the written package: cells in
// their places as text, texts unchanged (escapes decoded as a spreadsheet reader does), column
// widths fitted, and what cannot be stored as given.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "tessarine/xlsx_writer.h"
#include "unit/core/xlsx_read_back.h"

using tess::workbook::CellDateTime;
using tess::workbook::CellText;
using tess::workbook::SpreadsheetDateNumber;
using tess::workbook::TextWidth;
using tess::workbook::XlsxWriter;

namespace {

using tess::fixtures::Read;
using tess::fixtures::ReadBack;
using tess::fixtures::ZipMember;

class XlsxWriterTest : public ::testing::Test {
 protected:
  std::string path(const char* name = "out.xlsx") const { return dir.filePath(name).toStdString(); }
  QTemporaryDir dir;
  XlsxWriter writer;
};

TEST_F(XlsxWriterTest, CellsLandInTheirPlacesAsTextAndUnsetRowsStayEmpty) {
  writer.SetCell(1, 1, "Filename");
  writer.SetCell(1, 2, "Title");
  writer.SetCell(2, 1, "/w/a.xlsx");
  writer.SetCell(2, 2, "first");
  writer.SetCell(2, 2, "replaced");  // the later text wins
  writer.SetCell(4, 1, "/w/c.xlsx");
  writer.SetCell(4, 2, "");    // empty text: no cell
  writer.SetCell(5, 3, "12");  // a number as text stays text
  ASSERT_EQ(writer.Save(path()), "");

  ReadBack r = Read(path());
  const std::map<std::string, std::string> expected = {{"A1", "Filename"},  {"B1", "Title"},
                                                       {"A2", "/w/a.xlsx"}, {"B2", "replaced"},
                                                       {"A4", "/w/c.xlsx"}, {"C5", "12"}};
  EXPECT_EQ(r.cells, expected);
  for (const auto& [ref, type] : r.types) EXPECT_EQ(type, "s") << ref;
}

TEST_F(XlsxWriterTest, NumbersAndDatesAreNumberCellsWithTheirFormats) {
  const std::string dateTime = R"(m"/"d"/"yy" "h":"mm":"ss" "AM/PM)";
  const std::string date = R"(m"/"d"/"yy)";
  writer.SetNumber(1, 1, 5000000000, "0", "5000000000");
  writer.SetNumber(1, 2, 3, "", "3");
  writer.SetDateTime(2, 1, CellDateTime{2021, 8, 31, 10, 15, 0}, dateTime, "8/31/21 10:15:00 AM");
  writer.SetDateTime(2, 2, CellDateTime{2021, 8, 31, 0, 0, 0}, date, "8/31/21");
  writer.SetDateTime(2, 3, CellDateTime{1601, 1, 1, 0, 0, 0}, date, "1/1/01");  // before the format's dates
  writer.SetNumber(3, 1, std::nan(""), "0", "not a number");
  writer.AutoFitColumns();
  ASSERT_EQ(writer.Save(path()), "");

  ReadBack r = Read(path());
  const std::map<std::string, std::string> types = {{"A1", ""}, {"B1", ""},  {"A2", ""},
                                                    {"B2", ""}, {"C2", "s"}, {"A3", "s"}};
  EXPECT_EQ(r.types, types);
  EXPECT_EQ(std::stod(r.cells.at("A1")), 5000000000.0);
  EXPECT_EQ(std::stod(r.cells.at("B1")), 3.0);
  EXPECT_NEAR(std::stod(r.cells.at("A2")), 44439 + (10 * 60 + 15) / 1440.0, 1e-9);
  EXPECT_EQ(std::stod(r.cells.at("B2")), 44439.0);
  EXPECT_EQ(r.cells.at("C2"), "1/1/01");
  EXPECT_EQ(r.cells.at("A3"), "not a number");
  const std::map<std::string, std::string> formats = {{"A1", "0"}, {"A2", dateTime}, {"B2", date}};
  EXPECT_EQ(r.formats, formats);  // General has none
  // Fitted to the texts the cells show.
  EXPECT_EQ(writer.ColumnWidth(1), TextWidth("8/31/21 10:15:00 AM"));
}

TEST(SpreadsheetDateNumber, DaysSince1899WithTheFormatsLeapDayOf1900) {
  const struct {
    CellDateTime when;
    std::optional<double> number;
  } cases[] = {
      {{1900, 1, 1, 0, 0, 0}, 1},
      {{1900, 2, 28, 0, 0, 0}, 59},
      {{1900, 3, 1, 0, 0, 0}, 61},  // 60 is the 29 February 1900 the format has
      {{1970, 1, 1, 0, 0, 0}, 25569},
      {{2021, 8, 31, 12, 0, 0}, 44439.5},
      {{2000, 2, 29, 6, 0, 0}, 36585.25},
      {{9999, 12, 31, 0, 0, 0}, 2958465},
      {{1899, 12, 31, 0, 0, 0}, std::nullopt},
      {{10000, 1, 1, 0, 0, 0}, std::nullopt},
      {{2021, 2, 29, 0, 0, 0}, std::nullopt},
      {{2021, 4, 31, 0, 0, 0}, std::nullopt},
      {{2021, 1, 1, 24, 0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<double> n = SpreadsheetDateNumber(c.when);
    ASSERT_EQ(n.has_value(), c.number.has_value()) << c.when.year << "-" << c.when.month << "-" << c.when.day;
    if (n) EXPECT_DOUBLE_EQ(*n, *c.number) << c.when.year << "-" << c.when.month << "-" << c.when.day;
  }
}

TEST_F(XlsxWriterTest, TextsReadBackUnchanged) {
  const std::string texts[] = {
      "=SUM(A1)",  // text, not a formula
      "_x0041_",   // looks like an escape of "A"
      "__x0041_",  // the second underscore starts it
      "_x005F_",   // an escaped underscore, literally
      "_x00e9_ and _X0041_ and _x12_",
      "x_x0041__x0042_y",
      "_x0041_x0042_",  // the closing underscore opens the next run
      "line\r\nbreak",  // CR is not kept by XML readers unless escaped
      "tab\there, bell\x07, escape\x1B",
      "  leading and trailing  ",
      "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9D\x84\x9E",
      "not a character: \xEF\xBF\xBE\xEF\xBF\xBF",  // U+FFFE, U+FFFF
      "<tag attr=\"v\">&amp;</tag>",
  };
  int row = 1;
  for (const std::string& t : texts) writer.SetCell(row++, 1, t);
  writer.SetCell(row, 1, std::string("nul\0inside", 10));
  ASSERT_EQ(writer.Save(path()), "");

  ReadBack r = Read(path());
  row = 1;
  for (const std::string& t : texts) EXPECT_EQ(r.cells["A" + std::to_string(row++)], t);
  EXPECT_EQ(r.cells["A" + std::to_string(row)], std::string("nul\0inside", 10));
}

TEST_F(XlsxWriterTest, IllFormedUtf8BecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"end\xC3", "end" + fffd},                        // cut short
      {"\xC0\xAF", fffd + fffd},                        // overlong form of "/"
      {"\xED\xA0\x80", fffd + fffd + fffd},             // a surrogate
      {"\xF0\x9D\x84x", fffd + "x"},                    // three of four bytes: one replacement
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xE2\x82\xAC ok", "\xE2\x82\xAC ok"},           // well formed stays
  };
  for (const Case& c : cases) EXPECT_EQ(CellText(c.in), c.out);

  writer.SetCell(1, 1,
                 "a\xFF"
                 "b");
  ASSERT_EQ(writer.Save(path()), "");
  EXPECT_EQ(Read(path()).cells["A1"], "a" + fffd + "b");
}

TEST_F(XlsxWriterTest, TextsLongerThanACellHoldsAreCutAndEndInAnEllipsis) {
  const std::string eAcute = "\xC3\xA9";
  const std::string ellipsis = "\xE2\x80\xA6";
  std::string allAccents;
  for (int i = 0; i < 32767; ++i) allAccents += eAcute;
  // 32768 UTF-16 units; the cut falls between the two halves of U+1D11E.
  const std::string beyondBmp = std::string(32765, 'a') + "\xF0\x9D\x84\x9E" + "z";
  const std::string escaped = "\x01" + std::string(32766, 'b');  // stored form is longer

  writer.SetCell(1, 1, std::string(40000, 'x'));
  writer.SetCell(2, 1, allAccents);
  writer.SetCell(3, 1, beyondBmp);
  writer.SetCell(4, 1, escaped);
  ASSERT_EQ(writer.Save(path()), "");

  ReadBack r = Read(path());
  EXPECT_EQ(r.cells.at("A1"), std::string(32766, 'x') + ellipsis);
  EXPECT_EQ(r.cells.at("A2"), allAccents);                          // 32767 characters fit whole
  EXPECT_EQ(r.cells.at("A3"), std::string(32765, 'a') + ellipsis);  // the pair is not split
  // The escape of U+0001 takes 7 of the stored form's 32767 characters, and the mark 1.
  EXPECT_EQ(r.cells.at("A4"), "\x01" + std::string(32767 - 7 - 1, 'b') + ellipsis);
}

TEST_F(XlsxWriterTest, AutoFitWidensEachColumnToItsWidestText) {
  writer.SetCell(1, 1, "Filename");
  writer.SetCell(2, 1, "/a/rather/long/path/to/a/workbook.xlsx");
  writer.SetCell(1, 2, "Title");
  writer.SetCell(1, 3, "");                      // nothing to fit: default width
  writer.SetCell(1, 4, std::string(1000, 'W'));  // beyond the widest column
  writer.SetCell(1, 5, "short\nthe longer line");
  writer.SetCell(1, 6, "0000000000");
  writer.AutoFitColumns();
  writer.SetCell(3, 2, "a text set after fitting is not measured");
  ASSERT_EQ(writer.Save(path()), "");

  EXPECT_EQ(writer.ColumnWidth(1), TextWidth("/a/rather/long/path/to/a/workbook.xlsx"));
  EXPECT_EQ(writer.ColumnWidth(2), TextWidth("Title"));
  EXPECT_GT(writer.ColumnWidth(1), writer.ColumnWidth(2));
  EXPECT_EQ(writer.ColumnWidth(3), 0);
  EXPECT_EQ(writer.ColumnWidth(4), XlsxWriter::kMaxColumnWidth);
  EXPECT_EQ(writer.ColumnWidth(5), TextWidth("the longer line"));
  // Ten digits of the default font are about ten width units, as a spreadsheet shows them.
  EXPECT_GE(writer.ColumnWidth(6), 10.0);
  EXPECT_LE(writer.ColumnWidth(6), 12.0);
  EXPECT_LT(TextWidth("iiiiiiiiii"), TextWidth("MMMMMMMMMM"));
  EXPECT_NEAR(TextWidth("\xE4\xB8\xAD"), 2 * TextWidth("a"), 1.0);  // a wide character

  ReadBack r = Read(path());
  ASSERT_EQ(r.widths.count(3), 0u);
  for (int c : {1, 2, 4, 5, 6}) {
    ASSERT_EQ(r.widths.count(c), 1u) << c;
    EXPECT_NEAR(r.widths.at(c), writer.ColumnWidth(c), 1.0) << c;  // the file adds cell padding
  }
}

TEST_F(XlsxWriterTest, CellsOutsideTheSheetAreRefused) {
  for (auto [row, column] :
       {std::pair{0, 1}, {1, 0}, {XlsxWriter::kMaxRows + 1, 1}, {1, XlsxWriter::kMaxColumns + 1}})
    EXPECT_THROW(writer.SetCell(row, column, "x"), std::out_of_range) << row << "," << column;
  EXPECT_NO_THROW(writer.SetCell(XlsxWriter::kMaxRows, XlsxWriter::kMaxColumns, "corner"));
  ASSERT_EQ(writer.Save(path()), "");
  EXPECT_EQ(Read(path()).cells["XFD1048576"], "corner");
}

TEST_F(XlsxWriterTest, EmptyWorkbookIsStillAWorkbook) {
  ASSERT_EQ(writer.Save(path()), "");
  EXPECT_TRUE(ZipMember(path(), "xl/workbook.xml").has_value());
  EXPECT_TRUE(Read(path()).cells.empty());
}

TEST_F(XlsxWriterTest, SaveIntoAMissingFolderSaysWhatWentWrong) {
  writer.SetCell(1, 1, "x");
  const std::string target = path("no such folder/out.xlsx");
  const std::string error = writer.Save(target);
  EXPECT_NE(error.find(target), std::string::npos) << error;
  EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
}

}  // namespace

// tessarine-cli's custom-property and label columns (--properties custom:NAME, custom, label)
// in each format, read back by independent readers (Python's csv and json, openpyxl).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "cli_process.h"

namespace {

using tess::testing::CliResult;
using tess::testing::ReadBack;
using tess::testing::RunCli;

// The trailing slash lets file names be appended directly.
const QString kData = QStringLiteral(TESSARINE_TEST_DATA "/custom/");
const QString kXlsx = kData + "custom_types.xlsx";
const QString kXls = kData + "custom_types.xls";
const QString kLabelOnly = kData + "label_info_only.xlsx";
// Its read fails, so any run that includes it exits with status 1.
const QString kDamaged = QStringLiteral(TESSARINE_TEST_DATA "/ooxml/checksum_mismatch.xlsx");

class CliCustomTest : public ::testing::Test {
 protected:
  // Adds -q and --output itself; the default status 1 suits runs that include kDamaged, and the
  // path is returned even when the status check fails.
  QString Run(const QStringList& args, const QString& name, int status = 1) {
    const QString out = dir.filePath(name);
    const CliResult r = RunCli(QStringList{"-q", "--output", out} + args);
    EXPECT_EQ(r.exitCode, status) << r.err.toStdString();
    return out;
  }
  // A null cell becomes "(empty)" so it can be told apart from empty text; values are taken with
  // toString, so this expects the reader to give cells as strings.
  static QStringList Row(const QJsonArray& rows, qsizetype i) {
    QStringList out;
    for (const QJsonValue& v : rows.at(i).toArray())
      out << (v.isNull() ? QStringLiteral("(empty)") : v.toString());
    return out;
  }
  QTemporaryDir dir;
};

TEST_F(CliCustomTest, JsonLinesGivesTypedValuesLabelAndNamedColumns) {
  const QStringList files{kXlsx, kXls, kLabelOnly, kDamaged};
  const QString out =
      Run(QStringList{"-f", "jsonl", "-p", "title,label,custom:CLIENT,custom:budget,custom:nowhere,custom"} +
              files,
          "o.jsonl");
  // Each line comes back as an array of [key, value] pairs, which keeps the key order the program
  // wrote.
  const QJsonArray lines = ReadBack(QStringLiteral("jsonl"), out);
  ASSERT_EQ(lines.size(), files.size());
  // Each line as an object, and its keys in the order written.
  const auto object = [&](qsizetype i, QStringList* keys) {
    QJsonObject o;
    for (const QJsonValue& pair : lines.at(i).toArray()) {
      o.insert(pair.toArray().at(0).toString(), pair.toArray().at(1));
      if (keys != nullptr) *keys << pair.toArray().at(0).toString();
    }
    return o;
  };
  QStringList keys;
  const QJsonObject xlsx = object(0, &keys);
  // "title" asked in lower case comes out as "Title", and custom:nowhere gets a key though no file
  // has that name.
  EXPECT_EQ(keys, (QStringList{"Filename", "Title", "label", "custom:CLIENT", "custom:budget",
                               "custom:nowhere", "custom"}));
  EXPECT_EQ(xlsx["label"], QJsonValue("Confidential"));
  EXPECT_EQ(xlsx["custom:CLIENT"], QJsonValue("ACME & Sons"));  // case ignored, the first kept
  // The number stays a JSON number, not text.
  EXPECT_EQ(xlsx["custom:budget"], QJsonValue(-12000));
  EXPECT_TRUE(xlsx["custom:nowhere"].isNull());
  const QJsonObject all = xlsx["custom"].toObject();
  EXPECT_EQ(all["Ratio"], QJsonValue(0.25));
  EXPECT_EQ(all["Approved"], QJsonValue(true));
  EXPECT_EQ(all["Rejected"], QJsonValue(false));
  EXPECT_EQ(all["Big"], QJsonValue(9000000000.0));
  EXPECT_EQ(all["Due"], QJsonValue("2024-03-01T09:30:00Z"));
  // Kept as text rather than as a JSON number.
  EXPECT_EQ(all["Huge"], QJsonValue("18446744073709551615"));
  EXPECT_EQ(all["Project Code"], QJsonValue("P-17"));

  const QJsonObject xls = object(1, nullptr);
  EXPECT_EQ(xls["custom:CLIENT"], QJsonValue(QStringLiteral("Müller")));
  EXPECT_EQ(xls["custom"].toObject()["Noon"], QJsonValue("2024-03-01T12:00:00Z"));
  EXPECT_EQ(xls["label"], QJsonValue("Confidential"));
  // Only the label's id known: the id.
  EXPECT_EQ(object(2, nullptr)["label"], QJsonValue("3de9faa6-9fe1-49b3-9a08-227a296b54a6"));
  // An empty object, not null, when the file has no custom properties.
  EXPECT_EQ(object(2, nullptr)["custom"], QJsonValue(QJsonObject()));
  // A file not read: empty label, no values, its error.
  const QJsonObject damaged = object(3, nullptr);
  // The unread file gives three different empties: "" for the label, null for a named custom
  // value, {} for all of them.
  EXPECT_EQ(damaged["label"], QJsonValue(""));
  EXPECT_TRUE(damaged["custom:budget"].isNull());
  EXPECT_EQ(damaged["custom"], QJsonValue(QJsonObject()));
  EXPECT_EQ(damaged["ErrorKind"], QJsonValue("damaged"));
}

TEST_F(CliCustomTest, CsvColumnsAreTheNamedOnesThenEveryNameInOrderOfFirstAppearance) {
  const QString out =
      Run({"-f", "csv", "-p", "custom:budget,label,custom", kLabelOnly, kDamaged, kXls, kXlsx}, "o.csv");
  const QJsonArray rows = ReadBack(QStringLiteral("csv"), out);
  // The header and one row for each of the four files.
  ASSERT_EQ(rows.size(), 5);
  const QStringList header = Row(rows, 0);
  // Named first (as given), then the names of the .xls, then those only the .xlsx has.
  ASSERT_GE(header.size(), 8);
  EXPECT_EQ(header.mid(0, 6), (QStringList{"Filename", "label", "custom:budget", "custom:Client",
                                           "custom:Wide", "custom:Small"}));
  EXPECT_EQ(header.indexOf("custom:Budget"), -1);  // already a column, as custom:budget
  EXPECT_GT(header.indexOf("custom:Project Code"), header.indexOf("custom:Noon"));
  // The two error columns close every header.
  EXPECT_EQ(header.mid(header.size() - 2), (QStringList{"Error", "ErrorKind"}));
  // Each row is padded to the header's width, even for a file without those names.
  for (qsizetype i = 1; i < rows.size(); ++i) EXPECT_EQ(Row(rows, i).size(), header.size());
  const QStringList xlsx = Row(rows, 4);
  const auto cell = [&](const QStringList& row, const char* name) { return row.at(header.indexOf(name)); };
  EXPECT_EQ(cell(xlsx, "custom:budget"), "-12000");
  EXPECT_EQ(cell(xlsx, "custom:Due"), "2024-03-01T09:30:00Z");
  EXPECT_EQ(cell(xlsx, "custom:Approved"), "true");
  // A line break inside a value survives CSV quoting.
  EXPECT_EQ(cell(xlsx, "custom:Note"), "Line\ntwo");
  // A name the .xlsx lacks is empty text in CSV.
  EXPECT_EQ(cell(xlsx, "custom:Wide"), "");
  EXPECT_EQ(cell(Row(rows, 3), "custom:Wide"), QStringLiteral("Ελληνικά"));
  // Row 2 is the damaged file, in input order.
  EXPECT_EQ(cell(Row(rows, 2), "ErrorKind"), "damaged");

  // Named columns alone are written as the rows come, with the catalogue's columns first.
  const QString named = Run({"-f", "csv", "-p", "custom:Ratio,Title", kXlsx}, "n.csv", 0);
  // With named columns only, the header is fixed before any file is read.
  const QJsonArray two = ReadBack(QStringLiteral("csv"), named);
  EXPECT_EQ(Row(two, 0), (QStringList{"Filename", "Title", "custom:Ratio", "Error", "ErrorKind"}));
  // The file's title, then its Ratio written as text.
  EXPECT_EQ(Row(two, 1).mid(1, 2), (QStringList{"Custom", "0.25"}));
}

TEST_F(CliCustomTest, XlsxHoldsNumbersAndDatesAsTypedCells) {
  const QString out = Run({"-f", "xlsx", "-p", "label,custom:Ratio,custom:Due,custom:Client", kXlsx}, "o.xlsx", 0);
  const QJsonArray rows = ReadBack(QStringLiteral("xlsx"), out);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(Row(rows, 0), (QStringList{"Filename", "label", "custom:Ratio", "custom:Due", "custom:Client"}));
  // openpyxl gives a number and a date-time cell as Python's str() of them; a text cell would
  // be the text the table shows.
  EXPECT_EQ(Row(rows, 1).mid(1), (QStringList{"Confidential", "0.25", "2024-03-01 09:30:00", "ACME & Sons"}));
  // The xlsx-types reading gives the Python type of each cell, showing Ratio and Due are typed
  // cells and not text.
  EXPECT_EQ(Row(ReadBack(QStringLiteral("xlsx-types"), out), 1).mid(1),
            (QStringList{"str", "float", "datetime", "str"}));
}

TEST_F(CliCustomTest, TableFormatsGiveEveryNameOfTheRunAColumnAndKeepTheErrorLast) {
  const QString out = Run({"-f", "xlsx", "-p", "Title,custom", kLabelOnly, kDamaged, kXls, kXlsx}, "all.xlsx");
  const QJsonArray rows = ReadBack(QStringLiteral("xlsx"), out);
  ASSERT_EQ(rows.size(), 5);
  const QStringList header = Row(rows, 0);
  EXPECT_EQ(header.mid(0, 4), (QStringList{"Filename", "Title", "custom:Client", "custom:Wide"}));
  EXPECT_GT(header.indexOf("custom:Project Code"), header.indexOf("custom:Noon"));
  // The workbook ends with Error alone, with no ErrorKind column as in CSV.
  EXPECT_EQ(header.last(), "Error");
  const auto cell = [&](qsizetype row, const char* name) { return Row(rows, row).at(header.indexOf(name)); };
  EXPECT_EQ(cell(3, "custom:Wide"), QStringLiteral("Ελληνικά"));
  EXPECT_EQ(cell(4, "custom:Client"), "ACME & Sons");
  // Unlike CSV's empty text, a missing value is an empty (null) cell here.
  EXPECT_EQ(cell(4, "custom:Wide"), "(empty)");
  // Row 2 is kDamaged; its Error cell holds the checksum reason.
  EXPECT_TRUE(cell(2, "Error").contains("checksum"));
}

// What LibreOffice writes (scripts/fixtures/make_libreoffice_fixtures.py) comes out of jsonl
// with the same JSON types in each format: numbers, true/false, dates in ISO 8601 UTC, names
// as written; .xls loses the empty text and the duration there (LibreOffice leaves them out).
TEST_F(CliCustomTest, WhatLibreOfficeWritesHasTheSameJsonInEachFormat) {
  // The same properties saved in four formats; status 0 is expected since none is damaged.
  const QStringList files{kData + "lo_custom.xlsx", kData + "lo_custom.ods", kData + "lo_custom.fods",
                          kData + "lo_custom.xls"};
  const QString out = Run(QStringList{"-f", "jsonl", "-p", "label,custom"} + files, "lo.jsonl", 0);
  const QJsonArray lines = ReadBack(QStringLiteral("jsonl"), out);
  ASSERT_EQ(lines.size(), files.size());
  for (qsizetype i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(files.at(i).toStdString());
    QJsonObject o;
    for (const QJsonValue& pair : lines.at(i).toArray())
      o.insert(pair.toArray().at(0).toString(), pair.toArray().at(1));
    EXPECT_EQ(o["label"], QJsonValue("Confidential"));
    const QJsonObject c = o["custom"].toObject();
    const bool xls = files.at(i).endsWith(".xls");
    // Two fewer names in the .xls, for the reason given above.
    EXPECT_EQ(c.size(), xls ? 19 : 21);
    EXPECT_EQ(c["Approved"], QJsonValue(true));
    EXPECT_EQ(c["Rejected"], QJsonValue(false));
    EXPECT_EQ(c["Budget"], QJsonValue(-12000));
    EXPECT_EQ(c["Count"], QJsonValue(7));
    EXPECT_EQ(c["Ratio"], QJsonValue(0.25));
    EXPECT_EQ(c["Due"], QJsonValue("2024-03-01T09:30:15Z"));
    EXPECT_EQ(c["Start"], QJsonValue("2024-03-04T00:00:00Z"));
    EXPECT_EQ(c["Client"], QJsonValue("ACME & Sons <Ltd>"));
    EXPECT_EQ(c[QStringLiteral("Größe")], QJsonValue(QStringLiteral("groß")));
    EXPECT_EQ(c[QStringLiteral("部署")], QJsonValue(QStringLiteral("経理")));
    // The _x0020_ sequence in the name is not turned into a space.
    EXPECT_EQ(c["Literal_x0020_Escape"], QJsonValue("kept as written"));
    // The const object gives Undefined for a missing key, so the .xls must have no Lead at all.
    EXPECT_EQ(c["Lead"], xls ? QJsonValue(QJsonValue::Undefined) : QJsonValue("P2DT1H30M"));
  }
}

// An empty or blank name after custom: is a usage error, wherever it sits in the list.
TEST_F(CliCustomTest, BadCustomNamesAreUsageErrors) {
  for (const char* list : {"custom:", "custom: ,Title", "title,custom:,label"}) {
    SCOPED_TRACE(list);
    // Without -q or --output, so the usage message reaches standard error.
    const CliResult r = RunCli({"-p", list, kXlsx});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("custom:NAME")) << r.err.toStdString();
  }
}

}  // namespace

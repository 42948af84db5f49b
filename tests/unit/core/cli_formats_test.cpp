// tessarine-cli's four formats, each read back by an independent reader (Python's csv and
// json, openpyxl), the text report and the workbook compared with what the window writes,
// and a damaged workbook among good ones.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "cli_process.h"
#include "extraction/engine_spreadsheet.h"
#include "extraction/extraction.h"
#include "fakes/fake_platform.h"
#include "filelist/file_list.h"
#include "properties/catalogue.h"
#include "results/results_table.h"
#include "results/text_report.h"
#include "results/workbook_export.h"

namespace {

using tess::testing::CliResult;
using tess::testing::ReadBack;
using tess::testing::ReadFile;
using tess::testing::RunCli;
using tess::testing::RunCliUnprivileged;
using tess::testing::RunProgram;
using tess::testing::WriteFile;

/// The example workbooks under names that need quoting in CSV, and one damaged workbook.
class CliFormatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const QDir samples(QStringLiteral(TESSARINE_SAMPLES));
    const QStringList names = samples.entryList(QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 6);
    int i = 0;
    for (const QString& name : names) {
      // Commas, quotes and blanks in the names; each file keeps its own format and values.
      const QString copy = dir.filePath(QStringLiteral("%1, \"copy\" %2").arg(i++).arg(name));
      ASSERT_TRUE(QFile::copy(samples.filePath(name), copy));
      good << copy;
    }
    damaged = dir.filePath(QStringLiteral("damaged.xlsx"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESSARINE_TEST_DATA "/ooxml/checksum_mismatch.xlsx"), damaged));
  }

  QString path(const QString& name) const { return dir.filePath(name); }

  /// Runs the CLI into a file and returns the file's bytes.
  QByteArray RunToFile(const QStringList& args, const QString& name, int expectedStatus) {
    const CliResult r = RunCli(QStringList{"--output", path(name)} + args);
    EXPECT_EQ(r.exitCode, expectedStatus) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    return ReadFile(path(name));
  }

  QTemporaryDir dir;
  QStringList good;
  QString damaged;
};

/// The cells of a text report line: split at the TABs, fill spaces removed.
QStringList TextCells(const QString& line) {
  QStringList cells = line.split(QLatin1Char('\t'));
  EXPECT_EQ(cells.last(), QString()) << "every cell is followed by a TAB";
  cells.removeLast();
  for (QString& c : cells) {
    while (c.endsWith(QLatin1Char(' '))) c.chop(1);
  }
  return cells;
}

TEST_F(CliFormatsTest, CsvAndJsonLinesReadBackToTheSameValues) {
  const QStringList files = good + QStringList{damaged};
  RunToFile(QStringList{"--format", "jsonl"} + files, "out.jsonl", 1);
  RunToFile(QStringList{"--format", "csv"} + files, "out.csv", 1);
  RunToFile(QStringList{"--format", "csv", "--bom"} + files, "bom.csv", 1);

  const QJsonArray json = ReadBack(QStringLiteral("jsonl"), path("out.jsonl"));
  const QJsonArray csv = ReadBack(QStringLiteral("csv"), path("out.csv"));
  ASSERT_EQ(json.size(), files.size());
  ASSERT_EQ(csv.size(), files.size() + 1);  // a header line first
  EXPECT_EQ(ReadBack(QStringLiteral("csv-bom"), path("bom.csv")), csv);

  QStringList header;
  for (const QJsonValue& v : csv.at(0).toArray()) header << v.toString();
  QStringList expectedHeader{"Filename"};
  for (const tess::PropertyEntry& e : tess::kPropertyCatalogue) expectedHeader << QString::fromUtf8(e.header);
  EXPECT_EQ(header, expectedHeader + QStringList({"Error", "ErrorKind"}));

  bool sawLineBreak = false;
  for (qsizetype i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].toStdString());
    const QJsonArray pairs = json.at(i).toArray();
    const QJsonArray row = csv.at(i + 1).toArray();
    // JSON: "Filename", the eighteen columns, and "Error" and "ErrorKind" only for the
    // damaged file.
    const bool isDamaged = files[i] == damaged;
    ASSERT_EQ(pairs.size(), isDamaged ? 21 : 19);
    ASSERT_EQ(row.size(), 21);
    for (qsizetype c = 0; c < 19; ++c) {
      EXPECT_EQ(pairs.at(c).toArray().at(0).toString(), header[c]);
      EXPECT_EQ(pairs.at(c).toArray().at(1).toString(), row.at(c).toString()) << header[c].toStdString();
      sawLineBreak = sawLineBreak || row.at(c).toString().contains(QLatin1Char('\n'));
    }
    EXPECT_EQ(row.at(0).toString(), files[i]);
    if (isDamaged) {
      EXPECT_EQ(pairs.at(19).toArray().at(0).toString(), QStringLiteral("Error"));
      EXPECT_EQ(row.at(19).toString(), pairs.at(19).toArray().at(1).toString());
      EXPECT_TRUE(row.at(19).toString().contains(QStringLiteral("checksum")));
      EXPECT_EQ(pairs.at(20).toArray(), (QJsonArray{"ErrorKind", "damaged"}));
      EXPECT_EQ(row.at(20).toString(), QStringLiteral("damaged"));
      for (qsizetype c = 1; c < 19; ++c) EXPECT_EQ(row.at(c).toString(), QString());
    } else {
      EXPECT_EQ(row.at(19).toString(), QString());
      EXPECT_EQ(row.at(20).toString(), QString());
      EXPECT_FALSE(row.at(header.indexOf("Sheets")).toString().isEmpty());
      // Dates in ISO 8601 UTC.
      EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                      .match(row.at(header.indexOf("Created")).toString())
                      .hasMatch());
    }
  }
  EXPECT_TRUE(sawLineBreak) << "a value with a line break should have been among them";
}

/// The window's results table for \p files: its extraction run over the engine, with the
/// columns of \p headers selected.
void WindowRun(tess::fakes::FakePlatform& fp, const QStringList& files, const QStringList& headers,
               tess::ResultsTable& table, tess::SpreadsheetFactory& factory) {
  for (const tess::PropertyEntry& e : tess::kPropertyCatalogue)
    fp.settings.values[e.settingsKey()] = headers.contains(QString::fromUtf8(e.header)) ? "1" : "0";
  tess::FileList list;
  list.appendMany(files);
  tess::ExtractionRun run;
  run.PushButton3_Click(fp.platform(), list, table, factory);
}

TEST_F(CliFormatsTest, TextIsTheWindowsReportByteForByte) {
  QStringList all;
  for (const tess::PropertyEntry& e : tess::kPropertyCatalogue) all << QString::fromUtf8(e.header);
  const QStringList choices[] = {all, {"Title", "Created", "Printed", "Sheets"}, {"Comments"}};
  for (const QStringList& headers : choices) {
    SCOPED_TRACE(headers.join(',').toStdString());
    tess::fakes::FakePlatform fp;
    const auto factory = tess::CreateEngineSpreadsheetFactory(fp.shell, fp.dialogs, QStringLiteral("T"));
    tess::ResultsTable table;
    WindowRun(fp, good, headers, table, *factory);
    const QString windowFile = path("window.txt");
    tess::SaveListviewProperlySpaced(fp.platform(), table, windowFile, nullptr);
    const QByteArray window = ReadFile(windowFile);
    ASSERT_GE(window.count("\r\n"), good.size() + 1);

    const QStringList args{"--format", "text", "--properties", headers.join(',')};
    const CliResult r = RunCli(args + good);
    EXPECT_EQ(r.out, window);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(RunToFile(args + good, "cli.txt", 0), window);
  }
}

TEST_F(CliFormatsTest, XlsxHoldsWhatTheWindowsExportHolds) {
  QStringList all;
  for (const tess::PropertyEntry& e : tess::kPropertyCatalogue) all << QString::fromUtf8(e.header);
  tess::fakes::FakePlatform fp;
  const auto factory = tess::CreateEngineSpreadsheetFactory(fp.shell, fp.dialogs, QStringLiteral("T"));
  tess::ResultsTable table;
  WindowRun(fp, good, all, table, *factory);
  tess::PushButton13_Click(fp.platform(), table, *factory);
  ASSERT_EQ(fp.shell.opened.size(), 1);
  const QJsonArray window = ReadBack(QStringLiteral("xlsx"), fp.shell.opened.at(0));
  QFile::remove(fp.shell.opened.at(0));

  RunToFile(QStringList{"--format", "xlsx"} + good, "out.xlsx", 0);
  const QJsonArray cli = ReadBack(QStringLiteral("xlsx"), path("out.xlsx"));
  EXPECT_EQ(cli, window);
  ASSERT_EQ(cli.size(), good.size() + 1);

  // The text properties hold what the text report shows;
  // numbers and dates are typed cells, which the window's export tests look at.
  const CliResult text = RunCli(QStringList{"--format", "text"} + good);
  const QStringList lines = QString::fromUtf8(text.out).split(QStringLiteral("\r\n"));
  const QStringList textColumns{"Filename",       "Title",    "Subject",      "Author",
                                "Manager",        "Company",  "Category",     "Keywords",
                                "Hyperlink Base", "Template", "Last Saved By"};
  QStringList headers;
  for (const QJsonValue& v : cli.at(0).toArray()) headers << v.toString();
  for (qsizetype r = 1; r < cli.size(); ++r) {
    const QStringList shown = TextCells(lines.at(r));
    ASSERT_EQ(shown.size(), headers.size());
    for (qsizetype c = 0; c < headers.size(); ++c) {
      if (!textColumns.contains(headers[c])) continue;
      EXPECT_EQ(cli.at(r).toArray().at(c).toString(), shown[c]) << headers[c].toStdString();
    }
  }
}

TEST_F(CliFormatsTest, ADamagedWorkbookAmongGoodOnes) {
  const QStringList files = QStringList{good[0], damaged, good[1]};
  for (const char* format : {"jsonl", "csv", "text", "xlsx"}) {
    SCOPED_TRACE(format);
    const QString out = path(QStringLiteral("out.") + QString::fromUtf8(format));
    const CliResult r = RunCli(QStringList{"--format", QString::fromUtf8(format), "--output", out} + files);
    EXPECT_EQ(r.exitCode, 1);
    // Its path and reason, once, on standard error.
    EXPECT_EQ(r.err, "tessarine-cli: " + damaged.toUtf8() +
                         ": damaged workbook: core properties fails its checksum\n");
    const QByteArray bytes = ReadFile(out);
    if (QByteArray(format) == "xlsx") {
      const QJsonArray rows = ReadBack(QStringLiteral("xlsx"), out);
      ASSERT_EQ(rows.size(), 4);
      // An "Error" column after the selected ones, filled only in the damaged file's row.
      EXPECT_EQ(rows.at(0).toArray().last().toString(), QStringLiteral("Error"));
      EXPECT_EQ(rows.at(2).toArray().first().toString(), damaged);
      EXPECT_EQ(rows.at(2).toArray().last().toString(),
                QStringLiteral("damaged workbook: core properties fails its checksum"));
      for (const int goodRow : {1, 3}) {
        EXPECT_TRUE(rows.at(goodRow).toArray().last().isNull());
        EXPECT_FALSE(rows.at(goodRow).toArray().at(1).isNull());  // the title is there
      }
    } else if (QByteArray(format) == "text") {
      // The window's row for a file it could not open: the path and empty cells.
      const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
      ASSERT_EQ(lines.size(), 5);
      const QStringList cells = TextCells(lines[2]);
      EXPECT_EQ(cells.first(), damaged);
      for (qsizetype c = 1; c < cells.size(); ++c) EXPECT_EQ(cells[c], QString());
      EXPECT_FALSE(TextCells(lines[1])[1].isEmpty());
      EXPECT_FALSE(TextCells(lines[3])[1].isEmpty());
    } else {
      EXPECT_TRUE(bytes.contains("core properties fails its checksum"));
      EXPECT_EQ(bytes.count('\n'), QByteArray(format) == "csv" ? 4 : 3);
    }
  }
  // Quiet: the same exit status and output, nothing on standard error.
  const CliResult quiet = RunCli(QStringList{"--quiet"} + files);
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.lines().size(), 3);
}

TEST_F(CliFormatsTest, NoWorkbookIsWrittenWithoutRows) {
  // The window's export writes nothing for an empty table; the old file stays as it was.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("empty")));
  WriteFile(path("out.xlsx"), "old");
  const CliResult r = RunCli({"--format", "xlsx", "--output", path("out.xlsx"), path("empty")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("was not written")) << r.err.toStdString();
  EXPECT_EQ(ReadFile(path("out.xlsx")), "old");
  EXPECT_EQ(QDir(dir.path()).entryList({".out.xlsx*"}, QDir::Files | QDir::Hidden), QStringList());
}

/// The values the header row of \p rows gives each column of row \p r.
QMap<QString, QString> RowByHeader(const QJsonArray& rows, qsizetype r) {
  QMap<QString, QString> values;
  const QJsonArray header = rows.at(0).toArray();
  for (qsizetype c = 0; c < header.size(); ++c)
    values[header.at(c).toString()] = rows.at(r).toArray().at(c).toString();
  return values;
}

const QString kFormulaLike = QStringLiteral(TESSARINE_TEST_DATA "/ooxml/formula_like_values.xlsx");

TEST_F(CliFormatsTest, CsvPutsAQuoteBeforeTextsThatASpreadsheetWouldRun) {
  // Texts from the file and a file name that begin like a formula get a "'" in CSV;
  // --csv-raw and JSON Lines keep them as they are; numbers and dates we write get nothing.
  ASSERT_TRUE(QFile::copy(kFormulaLike, path("=evil.xlsx")));
  const struct {
    const char* column;
    QString value;  // as the file has it
    bool quoted;
  } cases[] = {
      {"Filename", "=evil.xlsx", true},
      {"Title", "=HYPERLINK(\"http://evil.example/x\",\"Click me\")", true},
      {"Subject", "+1+2", true},
      {"Keywords", "@SUM(1)", true},
      {"Comments", "\tTab first", true},
      {"Last Saved By", "\r=1", true},
      {"Category", "===", true},
      {"Company", "-", true},
      {"Revision Number", "-1", true},  // a text of the file, though it looks like a number
      {"Author", "a=b=c", false},
      {"Hyperlink Base", "?x=1", false},
      {"Total Editing Time", "90", false},
      {"Created", "1850-05-06T13:45:30Z", false},
      {"Sheets", "1", false},
  };
  const auto run = [&](const QStringList& args, const QString& out) {
    const CliResult r = RunCli(args + QStringList{"-o", path(out), "=evil.xlsx"}, {}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  };
  run({"-f", "csv"}, "guarded.csv");
  run({"-f", "csv", "--csv-raw"}, "raw.csv");
  run({"-f", "jsonl"}, "out.jsonl");
  const QMap<QString, QString> guarded = RowByHeader(ReadBack(QStringLiteral("csv"), path("guarded.csv")), 1);
  const QMap<QString, QString> raw = RowByHeader(ReadBack(QStringLiteral("csv"), path("raw.csv")), 1);
  QMap<QString, QString> json;
  for (const QJsonValue& pair : ReadBack(QStringLiteral("jsonl"), path("out.jsonl")).at(0).toArray())
    json[pair.toArray().at(0).toString()] = pair.toArray().at(1).toString();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(guarded.value(c.column).toStdString(), ((c.quoted ? "'" : "") + c.value).toStdString());
    EXPECT_EQ(raw.value(c.column).toStdString(), c.value.toStdString());
    EXPECT_EQ(json.value(c.column).toStdString(), c.value.toStdString());
  }
}

TEST_F(CliFormatsTest, EveryErrorHasItsKindInJsonLinesAndCsv) {
  // As root the program runs as nobody, whom a file's permissions bind.
  ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                    QFile::ExeGroup));
  ASSERT_TRUE(
      QFile::copy(QStringLiteral(TESSARINE_TEST_DATA "/cfb/encrypted_package.xlsx"), path("password.xlsx")));
  ASSERT_TRUE(
      QFile::copy(QStringLiteral(TESSARINE_TEST_DATA "/ooxml/huge_declared_size.xlsx"), path("huge.xlsx")));
  WriteFile(path("page.xlsx"), "<catalog><item>not a workbook</item></catalog>");
  ASSERT_TRUE(QFile::copy(good[0], path("locked.xlsx")));
  ASSERT_TRUE(QFile::setPermissions(path("locked.xlsx"), {}));
  const struct {
    QString file;
    QString kind;  // empty: read
    QString error;
  } cases[] = {
      {good[0], "", ""},
      {damaged, "damaged", "damaged workbook: core properties fails its checksum"},
      {path("password.xlsx"), "password", "password-protected workbook"},
      {path("page.xlsx"), "not-workbook", "not a workbook"},
      {path("huge.xlsx"), "too-large", "damaged workbook: workbook part is too large"},
      {path("locked.xlsx"), "unreadable", "Permission denied"},
      {path("missing.xlsx"), "unreadable", "No such file or directory"},
      {"/dev/null", "unreadable", "not a regular file"},
  };
  QStringList files;
  for (const auto& c : cases) files << c.file;
  for (const char* format : {"jsonl", "csv"}) {
    SCOPED_TRACE(format);
    const CliResult r = RunCliUnprivileged(QStringList{"-q", "-p", "title", "-f", format} + files);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    WriteFile(path(QStringLiteral("kinds.") + format), r.out);
    const QJsonArray rows = ReadBack(QString::fromUtf8(format), path(QStringLiteral("kinds.") + format));
    const bool csv = QByteArray(format) == "csv";
    ASSERT_EQ(rows.size(), std::size(cases) + (csv ? 1 : 0));
    if (csv) {
      EXPECT_EQ(rows.at(0).toArray(), (QJsonArray{"Filename", "Title", "Error", "ErrorKind"}));
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i].toStdString());
      const auto& c = cases[i];
      const QJsonArray row = rows.at(csv ? i + 1 : i).toArray();
      if (csv) {
        ASSERT_EQ(row.size(), 4);
        EXPECT_EQ(row.at(0).toString().toStdString(), c.file.toStdString());
        EXPECT_EQ(row.at(2).toString().toStdString(), c.error.toStdString());
        EXPECT_EQ(row.at(3).toString().toStdString(), c.kind.toStdString());
      } else if (c.kind.isEmpty()) {
        EXPECT_EQ(row.size(), 2);  // no "Error", no "ErrorKind"
      } else {
        // "ErrorKind" right after "Error", the last keys.
        EXPECT_EQ(row, (QJsonArray{QJsonArray{"Filename", c.file}, QJsonArray{"Title", ""},
                                   QJsonArray{"Error", c.error}, QJsonArray{"ErrorKind", c.kind}}));
      }
    }
  }
}

TEST_F(CliFormatsTest, XlsxKeepsTextsWholeAsTextsAndMarksWhatItCuts) {
  const QString ellipsis(QChar(0x2026));
  const CliResult r = RunCli({"-f", "xlsx", "-o", path("out.xlsx"), kFormulaLike});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  // The cut is said in one line, which is no failure; -q leaves it out.
  EXPECT_EQ(
      QString::fromUtf8(r.err),
      "tessarine-cli: The text of 1 cell was longer than a cell holds (32,767 characters); it was cut and "
      "ends in \"" +
          ellipsis + "\".\n");
  const CliResult quiet = RunCli({"-q", "-f", "xlsx", "-o", path("quiet.xlsx"), kFormulaLike});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");

  // openpyxl reads texts; the reader fails on a formula cell.
  const QMap<QString, QString> cells = RowByHeader(ReadBack(QStringLiteral("xlsx"), path("out.xlsx")), 1);
  const std::pair<const char*, QString> texts[] = {
      {"Title", "=HYPERLINK(\"http://evil.example/x\",\"Click me\")"},
      {"Manager", "=SUM(A1)"},
      {"Author", "a=b=c"},
      {"Category", "==="},
      {"Hyperlink Base", "?x=1"},
      // 32765 "x", then a character of two UTF-16 units that would end past the mark's room.
      {"Template", QString(32765, 'x') + ellipsis},
  };
  for (const auto& [column, text] : texts)
    EXPECT_EQ(cells.value(column).toStdString(), text.toStdString()) << column;

  // A date before 1900, which a spreadsheet cannot hold as a date, is the text the table
  // shows, time and all.
  const CliResult report = RunCli({"-f", "text", "-p", "created", kFormulaLike});
  const QStringList shown = TextCells(QString::fromUtf8(report.out).split(QStringLiteral("\r\n")).at(1));
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(cells.value("Created").toStdString(), shown[1].toStdString());
}

TEST_F(CliFormatsTest, TheWorkbookLibrarysOwnLinesNeverShowItsFailureIsSaidOnce) {
  // A file size limit makes the library fail while it writes the workbook; it prints
  // "[ERROR]" lines of its own. The failure is said once, in our words, -q or not.
  const QString limited = QStringLiteral("trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\"");
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    const QStringList args = QStringList{"-c", limited, TESSARINE_CLI, "-f", "xlsx", "-o", path("out.xlsx")} +
                             (quiet ? QStringList{"-q"} : QStringList{}) + QStringList{good[0]};
    const CliResult r = RunProgram(QStringLiteral("/bin/sh"), args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.contains("[ERROR]")) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith("tessarine-cli: ")) << r.err.toStdString();
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("out.xlsx")));
  }
}

}  // namespace

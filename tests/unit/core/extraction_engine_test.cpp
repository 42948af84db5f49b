// The spreadsheet service backed by the workbook engine, and the extraction run on real files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include "extraction/availability.h"
#include "extraction/engine_spreadsheet.h"
#include "extraction/extraction.h"
#include "extraction/value_text.h"
#include "fakes/fake_platform.h"
#include "results/results_table.h"
#include "results/workbook_export.h"
#include "tessarine/workbook.h"
#include "unit/core/xlsx_read_back.h"

using namespace tess;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Joins the build-defined test data folder and a relative path with one slash; nothing here checks
// that the file exists, which SetUp does for the two fixtures most tests need.
QString Fixture(const char* relative) {
  return QStringLiteral(TESSARINE_TEST_DATA) + QLatin1Char('/') + QLatin1String(relative);
}

// Builds a UTC date-time so the expected property values do not depend on the machine's time zone.
QDateTime Utc(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

/// Points the temporary folder at a private one for the test's lifetime.
class ScopedTempFolder {
 public:
  // Saves the previous TMPDIR so the destructor can restore it; dir_ is constructed before this
  // body runs, so its path exists when it is exported.
  ScopedTempFolder() {
    old_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(dir_.path()));
  }
  ~ScopedTempFolder() {
    // A null QByteArray means TMPDIR was not set, so it is removed rather than set to an empty
    // value.
    if (old_.isNull())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", old_);
  }
  QString path() const { return dir_.path(); }

 private:
  // Members are destroyed after the destructor body, so this folder is removed only once TMPDIR no
  // longer points at it.
  QTemporaryDir dir_;
  QByteArray old_;
};

// Each test gets fresh fakes and a fresh engine factory; the factory is given the shell and
// dialogs so tests can inspect what was asked of them.
class EngineServiceTest : public ::testing::Test {
 protected:
  // The fixtures are checked before create, so a missing file shows up as a clear message rather
  // than as an engine failure.
  void SetUp() override {
    // Committed fixtures: one that vanishes fails the test.
    for (const char* fixture : {"ooxml/all_properties.xlsx", "cfb/western_1252.xls"})
      ASSERT_TRUE(QFile::exists(Fixture(fixture))) << "missing fixture " << fixture;
    app = factory->create();
    ASSERT_NE(app, nullptr);
  }
  fakes::FakeShell shell;
  fakes::FakeDialogs dialogs;
  // Declared after shell and dialogs so both are constructed before they are passed in; reordering
  // these members would break that.
  std::unique_ptr<SpreadsheetFactory> factory =
      CreateEngineSpreadsheetFactory(shell, dialogs, QStringLiteral("Tessarine"));
  std::unique_ptr<SpreadsheetApplication> app;
};

// Properties come back with the Qt type of their value: text as QString, dates as UTC QDateTime,
// and the editing time as a 64-bit integer, since five billion does not fit in 32 bits.
TEST_F(EngineServiceTest, PropertiesComeTypedByTheirSourceNames) {
  app->workbooksOpen(Fixture("ooxml/all_properties.xlsx"));
  SpreadsheetWorkbook& w = app->activeWorkbook();
  const QVariant title = w.builtinDocumentProperty("Title");
  EXPECT_EQ(title.typeId(), QMetaType::QString);
  EXPECT_EQ(title.toString(), QStringLiteral(u"Quarterly figures – Ünïcödé 東京"));
  EXPECT_EQ(w.builtinDocumentProperty("Author").toString(), QStringLiteral("Ada Lovelace"));
  EXPECT_EQ(w.builtinDocumentProperty("Hyperlink Base").toString(), QStringLiteral("https://example.org/base/"));
  const QVariant created = w.builtinDocumentProperty("Creation Date");
  ASSERT_EQ(created.typeId(), QMetaType::QDateTime);
  EXPECT_EQ(created.toDateTime(), Utc(2021, 8, 31, 10, 15, 0));
  // Equal QDateTimes can differ in time spec; this pins that the engine gives UTC.
  EXPECT_EQ(created.toDateTime().timeSpec(), Qt::UTC);
  EXPECT_EQ(w.builtinDocumentProperty("Last Print Date").toDateTime(), Utc(2021, 8, 30, 17, 45, 0));
  const QVariant minutes = w.builtinDocumentProperty("Total Editing Time");
  EXPECT_EQ(minutes.typeId(), QMetaType::LongLong);
  EXPECT_EQ(minutes.toLongLong(), 5000000000LL);
  EXPECT_EQ(w.worksheetsCount(), 3);

  // Names are exact: an unknown or differently written name fails, as does a missing value.
  EXPECT_THROW(w.builtinDocumentProperty("Date Created"), Failure);
  EXPECT_THROW(w.builtinDocumentProperty("title"), Failure);
  // Opening a second workbook makes it active, yet w still refers to the first, which stays open
  // and readable, as the Author query below shows.
  app->workbooksOpen(Fixture("ooxml/no_properties.xlsx"));
  EXPECT_THROW(app->activeWorkbook().builtinDocumentProperty("Title"), Failure);
  // The non-failing query gives no value instead, and the value itself where there is one.
  EXPECT_FALSE(app->activeWorkbook().builtinDocumentPropertyIfAny("Title").isValid());
  EXPECT_THROW(app->activeWorkbook().builtinDocumentPropertyIfAny("title"), Failure);
  EXPECT_EQ(w.builtinDocumentPropertyIfAny("Author").toString(), QStringLiteral("Ada Lovelace"));
  EXPECT_EQ(app->activeWorkbook().worksheetsCount(), 1);
}

// Open workbooks act as a stack: closing the active one makes the one opened before it active
// again, and with none open activeWorkbook throws.
TEST_F(EngineServiceTest, ActiveWorkbookIsTheLastOpenedNotYetClosed) {
  EXPECT_THROW(app->activeWorkbook(), Failure);
  app->workbooksOpen(Fixture("ooxml/all_properties.xlsx"));
  app->workbooksOpen(Fixture("cfb/western_1252.xls"));
  EXPECT_EQ(app->activeWorkbook().builtinDocumentProperty("Company").toString(),
            QStringLiteral("Société Générale"));
  app->activeWorkbook().close();
  EXPECT_EQ(app->activeWorkbook().builtinDocumentProperty("Company").toString(), QStringLiteral("Quillmere Ltd"));
  app->activeWorkbook().close();
  EXPECT_THROW(app->activeWorkbook(), Failure);
  // A failed open leaves no active workbook behind.
  EXPECT_THROW(app->workbooksOpen(Fixture("ooxml/truncated.xlsx")), Failure);
  EXPECT_THROW(app->activeWorkbook(), Failure);
  // Opened workbooks are read-only.
  app->workbooksOpen(Fixture("ooxml/all_properties.xlsx"));
  EXPECT_THROW(app->activeWorkbook().setCell(1, 1, "x"), Failure);
}

// Each failure's description starts with the path and ": ", and its text carries the engine's
// reason; a folder and a missing file fail the same way as damaged or protected files.
TEST_F(EngineServiceTest, OpenFailuresCarryThePathAndTheEnginesReason) {
  QTemporaryDir dir;
  const struct {
    QString path;
    const char* reason;
  } cases[] = {
      {Fixture("ooxml/truncated.xlsx"), "damaged workbook"},
      {Fixture("ooxml/document.docx"), "not a workbook"},
      {Fixture("cfb/filepass_rc4.xls"), "password-protected workbook"},
      {dir.path(), "folder"},
      {dir.filePath("missing.xlsx"), "No such file"},
  };
  // SCOPED_TRACE tags every expectation in the iteration with its path, and ADD_FAILURE catches an
  // open that succeeds, which would otherwise pass silently.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    try {
      app->workbooksOpen(c.path);
      ADD_FAILURE() << "opened";
    } catch (const Failure& f) {
      EXPECT_TRUE(f.description().startsWith(c.path + QStringLiteral(": "))) << f.what();
      EXPECT_THAT(f.what(), HasSubstr(c.reason));
    }
  }
}

// After quit every call throws, a second quit included; the alert and link settings are still
// accepted before it.
TEST_F(EngineServiceTest, NothingWorksAfterQuit) {
  app->workbooksOpen(Fixture("ooxml/all_properties.xlsx"));
  app->setDisplayAlerts(false);
  app->setAskToUpdateLinks(false);
  app->quit();
  EXPECT_THROW(app->activeWorkbook(), Failure);
  EXPECT_THROW(app->workbooksOpen(Fixture("ooxml/all_properties.xlsx")), Failure);
  EXPECT_THROW(app->quit(), Failure);
}

// A new workbook is written only when shown: setVisible(true) saves it as an .xlsx in the current
// temporary folder and hands it to the shell as an untitled document. Row 0 is rejected.
TEST_F(EngineServiceTest, AddedWorkbookIsWrittenAndOpenedWhenShown) {
  ScopedTempFolder temp;
  SpreadsheetWorkbook& w = app->workbooksAdd();
  w.setCell(1, 1, "Filename");
  w.setCell(1, 2, "Sheets");
  w.setCell(2, 1, "/w/a.xlsx");
  w.setCell(2, 2, "3");
  w.autoFitColumns();
  EXPECT_THROW(w.setCell(0, 1, "x"), Failure);
  // Nothing reaches the shell before the workbook is shown.
  EXPECT_TRUE(shell.opened.isEmpty());
  app->setVisible(true);
  ASSERT_EQ(shell.opened.size(), 1);
  EXPECT_EQ(shell.untitled, shell.opened);  // handed over as a new document, not as the file
  const QString written = shell.opened[0];
  EXPECT_EQ(QFileInfo(written).absolutePath(), QDir(temp.path()).absolutePath());
  EXPECT_TRUE(written.endsWith(".xlsx"));
  // Reads the written file with the workbook library directly to check that it is a valid workbook
  // with one sheet.
  const workbook::ReadResult back = workbook::ReadWorkbook(QFile::encodeName(written).toStdString());
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(back.info->worksheetCount, 1);
  EXPECT_TRUE(dialogs.messages.empty());
  // Shown again: nothing new is written.
  app->setVisible(true);
  EXPECT_EQ(shell.opened.size(), 1);
}

// In the written file, type "s" marks a string cell and an empty type a number; a QString stays
// text even when it looks numeric, and dates become serial numbers.
TEST_F(EngineServiceTest, AddedWorkbookTakesNumbersAndDatesAsSuch) {
  ScopedTempFolder temp;
  const PropertyValueText text;
  const QDateTime noon = Utc(2021, 8, 31, 12, 0, 0);
  // Local midnight converted to UTC may fall on another UTC day; the engine is expected to turn it
  // back into local time and store it with the date-only format.
  const QDateTime localMidnight(QDate(2021, 9, 1), QTime(0, 0), Qt::LocalTime);
  SpreadsheetWorkbook& w = app->workbooksAdd();
  w.setCell(1, 1, QStringLiteral("12"));  // a text stays a text
  w.setCell(1, 2, QVariant(qint64(42)));
  w.setCell(1, 3, QVariant(qint64(1000000000000000LL)));  // 16 digits: kept whole as text
  w.setCell(1, 4, noon);
  w.setCell(1, 5, localMidnight.toUTC());
  w.setCell(1, 6, Utc(1601, 1, 1, 0, 0, 0));  // before the spreadsheet's first date
  app->setVisible(true);
  ASSERT_EQ(shell.opened.size(), 1);
  const fixtures::ReadBack r = fixtures::Read(QFile::encodeName(shell.opened[0]).toStdString());

  EXPECT_EQ(r.types.at("A1"), "s");
  EXPECT_EQ(r.cells.at("A1"), "12");
  EXPECT_EQ(r.types.at("B1"), "");
  EXPECT_EQ(r.cells.at("B1"), "42");
  EXPECT_EQ(r.types.at("C1"), "s");
  EXPECT_EQ(r.cells.at("C1"), "1000000000000000");
  const QDateTime local = noon.toLocalTime();
  EXPECT_EQ(r.types.at("D1"), "");
  // The serial is whole days since the epoch the code uses plus the fraction of the day: a local
  // time of 12:00 adds 43200000 / 86400000 = 0.5.
  EXPECT_NEAR(std::stod(r.cells.at("D1")),
              QDate(1899, 12, 30).daysTo(local.date()) + local.time().msecsSinceStartOfDay() / 86400000.0,
              1e-9);
  // The date-only format is expected only when the local time is exactly midnight, so the check
  // holds in any time zone.
  EXPECT_EQ(QString::fromStdString(r.formats.at("D1")),
            local.time() == QTime(0, 0) ? text.spreadsheetFormat(false) : text.spreadsheetFormat(true));
  // Exact equality holds because local midnight adds no fraction: the serial is a whole day count.
  EXPECT_EQ(std::stod(r.cells.at("E1")), QDate(1899, 12, 30).daysTo(QDate(2021, 9, 1)));
  EXPECT_EQ(QString::fromStdString(r.formats.at("E1")), text.spreadsheetFormat(false));  // the date alone
  EXPECT_EQ(r.types.at("F1"), "s");
  // A date before the earliest one the spreadsheet stores is written as text, in the form
  // PropertyValueText gives it.
  EXPECT_EQ(QString::fromStdString(r.cells.at("F1")), text(Utc(1601, 1, 1, 0, 0, 0)));
}

// When the shell cannot open the written file, a message titled with the application name names
// its path, and the file is still on disk with content.
TEST_F(EngineServiceTest, UnopenableResultsAreNamedInAMessage) {
  ScopedTempFolder temp;
  shell.fail = true;
  app->workbooksAdd().setCell(1, 1, "Filename");
  app->setVisible(true);
  ASSERT_EQ(shell.opened.size(), 1);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("Tessarine"));
  EXPECT_THAT(dialogs.messages[0].text.toStdString(), HasSubstr(shell.opened[0].toStdString()));
  EXPECT_TRUE(QFileInfo(shell.opened[0]).size() > 0);
}

// The rows show the columns chosen by the eight settings set to 1; the damaged file still gets a
// row holding only its path, with every other cell empty.
TEST_F(EngineServiceTest, RunOverRealWorkbooks) {
  fakes::FakePlatform f;
  Platform p = f.platform();
  FileList files;
  for (const char* name : {"ooxml/all_properties.xlsx", "ooxml/truncated.xlsx", "cfb/western_1252.xls",
                           "cfb/zero_and_absent_dates.xls"})
    files.append(Fixture(name));
  // Every column setting is first stored as "0" so that no other stored value decides; the eight
  // listed after it are then switched on.
  for (int n = 1; n <= 18; ++n) f.settings.values[QStringLiteral("Column%1").arg(n)] = "0";
  for (int n : {1, 5, 11, 12, 13, 14, 17, 18}) f.settings.values[QStringLiteral("Column%1").arg(n)] = "1";
  ResultsTable table;
  ExtractionRun run;
  run.PushButton3_Click(p, files, table, *factory);

  const PropertyValueText text;
  ASSERT_EQ(table.rows(), 4);
  auto row = [&](int r) {
    QStringList cells;
    for (int c = 0; c < table.columns(); ++c) cells << table.cell(r, c);
    return cells;
  };
  EXPECT_THAT(row(0), ElementsAre(Fixture("ooxml/all_properties.xlsx"), QStringLiteral(u"Quarterly figures – Ünïcödé 東京"),
                                  "Quillmere Ltd", text(Utc(2021, 8, 31, 10, 15, 0)), text(Utc(2021, 9, 1, 8, 0, 30)),
                                  text(Utc(2021, 9, 1, 8, 0, 30)), text(Utc(2021, 8, 30, 17, 45, 0)), "5000000000",
                                  "3"));
  EXPECT_THAT(row(1), ElementsAre(Fixture("ooxml/truncated.xlsx"), "", "", "", "", "", "", "", ""));
  EXPECT_THAT(row(2), ElementsAre(Fixture("cfb/western_1252.xls"), QStringLiteral(u"Quarterly café figures"),
                                  QStringLiteral(u"Société Générale"), text(Utc(2021, 8, 31, 10, 15, 0)),
                                  text(Utc(2023, 2, 14, 16, 45, 30)), text(Utc(2023, 2, 14, 16, 45, 30)),
                                  text(Utc(2022, 12, 1, 8, 0, 5)), "125", "3"));
  // A zero creation date and a missing print date read as no value; zero minutes is a value.
  EXPECT_THAT(row(3), ElementsAre(Fixture("cfb/zero_and_absent_dates.xls"), "Dates", "", "",
                                  text(Utc(2023, 2, 14, 16, 45, 30)), text(Utc(2023, 2, 14, 16, 45, 30)), "", "0",
                                  "1"));
  std::vector<int> lines;
  for (const QString& r : f.dialogs.reports()) {
    EXPECT_TRUE(r.startsWith(Fixture("ooxml/truncated.xlsx") + ": damaged workbook") || !r.contains("line 214"));
    lines.push_back(r.section("at line ", 1).section('\r', 0, 0).toInt());
  }
  // Three reports in all, at 214, 230 and 232, and the run still ends with its single Done
  // message.
  EXPECT_EQ(lines, (std::vector<int>{214, 230, 232}));
  EXPECT_THAT(f.dialogs.plainMessages(), ElementsAre("Done."));
}

// With no column settings stored every property is exported, nineteen columns; PushButton13_Click
// writes the table to a new workbook and shows it, and the cells are read back from that file.
TEST_F(EngineServiceTest, ExportedNumbersAndDatesArriveAsNumbersAndDates) {
  ScopedTempFolder temp;
  fakes::FakePlatform f;
  Platform p = f.platform();
  FileList files;
  files.append(Fixture("ooxml/all_properties.xlsx"));
  ResultsTable table;
  ExtractionRun run;
  run.PushButton3_Click(p, files, table, *factory);  // nothing stored: every property
  ASSERT_EQ(table.columns(), 19);
  PushButton13_Click(p, table, *factory);
  ASSERT_EQ(shell.opened.size(), 1);
  EXPECT_TRUE(f.dialogs.reports().isEmpty());
  const fixtures::ReadBack sheet = fixtures::Read(QFile::encodeName(shell.opened[0]).toStdString());

  std::map<QString, std::string> cellOf;  // header -> reference of the data cell
  for (int c = 0; c < table.columns(); ++c) {
    // A column letter is 'A' plus the index, enough for nineteen columns (A to S); more than 26
    // would need two letters.
    const std::string column(1, char('A' + c));
    ASSERT_EQ(sheet.cells.at(column + "1"), table.header(c).toStdString());
    cellOf[table.header(c)] = column + "2";
  }
  // An empty cell type marks a number, since a text cell always has a type here.
  const auto isNumber = [&](const QString& header) { return sheet.types.at(cellOf.at(header)).empty(); };
  const auto number = [&](const QString& header) { return std::stod(sheet.cells.at(cellOf.at(header))); };

  // Counts and durations are numbers.
  for (const auto& [header, value] :
       {std::pair{"Revision Number", 42.0}, {"Total Editing Time", 5e9}, {"Sheets", 3.0}}) {
    ASSERT_TRUE(isNumber(header)) << header;
    EXPECT_EQ(number(header), value) << header;
  }
  // Dates are date-time numbers (days since 1899-12-30, local time as the table shows it),
  // formatted with date and time.
  const struct {
    const char* header;
    QDateTime utc;
  } dates[] = {{"Created", Utc(2021, 8, 31, 10, 15, 0)},
               {"Modified", Utc(2021, 9, 1, 8, 0, 30)},
               {"Accessed", Utc(2021, 9, 1, 8, 0, 30)},
               {"Printed", Utc(2021, 8, 30, 17, 45, 0)}};
  for (const auto& d : dates) {
    ASSERT_TRUE(isNumber(d.header)) << d.header;
    const QDateTime local = d.utc.toLocalTime();
    const double serial =
        QDate(1899, 12, 30).daysTo(local.date()) + local.time().msecsSinceStartOfDay() / 86400000.0;
    // Allows half a second of difference, expressed in days.
    EXPECT_NEAR(number(d.header), serial, 0.5 / 86400) << d.header;
    // A cell without a format has no entry in formats; it reads as empty and fails the check
    // below.
    const std::string format =
        sheet.formats.count(cellOf.at(d.header)) ? sheet.formats.at(cellOf.at(d.header)) : "";
    // Requiring seconds in the format shows that the time is displayed, not the date alone.
    EXPECT_NE(format.find("ss"), std::string::npos) << d.header << ": " << format;
  }
  // Everything else is text as the table shows it.
  for (const char* header : {"Filename", "Title", "Subject", "Author", "Manager", "Company", "Category",
                             "Keywords", "Comments", "Hyperlink Base", "Template", "Last Saved By"}) {
    EXPECT_FALSE(isNumber(header)) << header;
    // Recovers the column index from the reference's letter, so "C2" gives 2, to compare against
    // the table's first row.
    const int column = int(cellOf.at(header)[0] - 'A');
    EXPECT_EQ(sheet.cells.at(cellOf.at(header)), table.cell(0, column).toStdString()) << header;
  }
}

}  // namespace

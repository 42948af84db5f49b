// "3. Start Extracting" with an in-memory spreadsheet service, and the availability checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "extraction/availability.h"
#include "extraction/engine_spreadsheet.h"
#include "extraction/extraction.h"
#include "extraction/value_text.h"
#include "results/results_table.h"
#include "fakes/fake_platform.h"
#include "unit/core/extraction_fake_spreadsheet.h"

using namespace tess;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The headers expected when every property is selected: "Filename" first, then the property at
// each index 1 to 18 at that same position, so index 1 is "Title", 3 is "Author", 12 is
// "Modified", 17 is "Total Editing Time" and 18 is "Sheets"; SelectOnly and the selection tests
// rely on this numbering.
const QStringList kAllHeaders = {
    "Filename", "Title",    "Subject",  "Author",   "Manager",       "Company",
    "Category", "Keywords", "Comments", "Hyperlink Base", "Template", "Created",
    "Modified", "Accessed", "Printed",  "Last Saved By",  "Revision Number", "Total Editing Time",
    "Sheets"};

// Builds an instant in UTC so that each expected date is a fixed moment; the tests that need local
// times convert from these instants rather than depending on the zone the tests run in.
QDateTime Utc(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

/// A workbook with every property, each value telling which workbook and property it is.
fakes::FakeBook FullBook(const QString& tag, int sheets) {
  fakes::FakeBook b;
  // Each text property is stored as "<tag> <name>", so tag "a" gives "a Title"; the "Last Author"
  // value is what the tests expect in the "Last Saved By" column.
  for (const char* name : {"Title", "Subject", "Author", "Manager", "Company", "Category", "Keywords",
                           "Comments", "Hyperlink Base", "Template", "Last Author", "Revision Number"})
    b.properties[name] = tag + QLatin1Char(' ') + QLatin1String(name);
  // The three dates are the same in every book built here, so tests compute their expected cell
  // texts once with PropertyValueText and reuse them for all rows.
  b.properties["Creation Date"] = Utc(2020, 1, 2, 3, 4, 5);
  b.properties["Last Save Time"] = Utc(2021, 8, 31, 10, 15, 0);
  b.properties["Last Print Date"] = Utc(2021, 9, 1, 12, 0, 30);
  // 5000000000 does not fit in 32 bits, so the expected cell "5000000000" shows the editing time
  // is kept as a 64-bit whole number.
  b.properties["Total Editing Time"] = QVariant::fromValue<qint64>(5000000000LL);
  b.sheets = sheets;
  return b;
}

// Collects the header texts from left to right so they can be matched with ElementsAre.
QStringList Headers(const ResultsTable& t) {
  QStringList h;
  for (int c = 0; c < t.columns(); ++c) h << t.header(c);
  return h;
}

// Collects the shown texts of row r; the underlying values, where a column keeps them, are read
// separately through table.value.
QStringList Row(const ResultsTable& t, int r) {
  QStringList cells;
  for (int c = 0; c < t.columns(); ++c) cells << t.cell(r, c);
  return cells;
}

/// Line numbers of the reports shown so far.
std::vector<int> ReportLines(const fakes::FakeDialogs& d) {
  std::vector<int> lines;
  for (const QString& r : d.reports()) {
    const qsizetype at = r.indexOf(QStringLiteral("at line "));
    lines.push_back(r.mid(at + 8, r.indexOf(QLatin1Char('\r'), at) - at - 8).toInt());
  }
  return lines;
}

void SelectOnly(fakes::FakeSettings& s, std::initializer_list<int> indexes) {
  // Every index from 1 to 18 is first set to "0" and only the listed ones to "1", so an empty list
  // leaves just the "Filename" column.
  for (int n = 1; n <= 18; ++n) s.values[QStringLiteral("Column%1").arg(n)] = QStringLiteral("0");
  for (int n : indexes) s.values[QStringLiteral("Column%1").arg(n)] = QStringLiteral("1");
}

// The fixture keeps one set of fakes, one file list and one table for the whole test, so a second
// press, or a press made from inside a run, reaches the same objects as the first.
class ExtractionRunTest : public ::testing::Test {
 protected:
  void AddBook(const QString& path, fakes::FakeBook book) {
    sheet.books[path] = std::move(book);
    files.append(path);
  }
  // Every press passes the same run object, which is what lets the re-entrancy test see run.busy()
  // during a run.
  void Press() { run.PushButton3_Click(platform, files, table, factory); }

  // The fake platform records the dialogs, progress values and texts, pointer changes, settings
  // and event-loop yields that the tests check.
  fakes::FakePlatform fakes;
  Platform platform = fakes.platform();
  FileList files;
  ResultsTable table;
  fakes::FakeSpreadsheet sheet;
  // The factory hands out instances backed by `sheet`, so sheet.log and sheet.liveInstances record
  // every create, open and quit the run makes.
  fakes::FakeSpreadsheetFactory factory{sheet};
  ExtractionRun run;
};

// An empty file list must stop the press before anything changes: a single message, the old header
// and row still there, no instance created and the pointer never switched to busy.
TEST_F(ExtractionRunTest, EmptyListKeepsTheTableAndCreatesNoInstance) {
  table.addColumn("Old");
  table.addRow("/old.xlsx");
  Press();
  EXPECT_THAT(fakes.dialogs.plainMessages(), ElementsAre("No files added."));
  EXPECT_EQ(fakes.dialogs.messages[0].title, QStringLiteral("Tessarine"));
  EXPECT_THAT(Headers(table), ElementsAre("Old"));
  EXPECT_EQ(table.rows(), 1);
  EXPECT_TRUE(sheet.log.isEmpty());
  EXPECT_TRUE(fakes.pointer.history.empty());
  EXPECT_FALSE(run.busy());

  // The next press works normally.
  AddBook("/w/a.xlsx", FullBook("a", 1));
  Press();
  EXPECT_EQ(fakes.dialogs.plainMessages().last(), QStringLiteral("Done."));
  EXPECT_EQ(table.rows(), 1);
}

// Two workbooks with everything selected by default; the second lacks "Company", so its cell in
// that column is empty rather than an error.
TEST_F(ExtractionRunTest, DefaultSelectionFillsNineteenColumns) {
  AddBook("/w/a.xlsx", FullBook("a", 3));
  fakes::FakeBook b = FullBook("b", 1);
  b.properties.remove("Company");
  AddBook("/w/sub/b.xls", b);
  Press();

  EXPECT_THAT(Headers(table), ElementsAreArray(kAllHeaders));
  ASSERT_EQ(table.rows(), 2);
  const PropertyValueText text;
  // The expected date texts come from the same formatter the run uses, which keeps the test
  // independent of locale and time zone.
  const QString created = text(Utc(2020, 1, 2, 3, 4, 5));
  const QString saved = text(Utc(2021, 8, 31, 10, 15, 0));
  const QString printed = text(Utc(2021, 9, 1, 12, 0, 30));
  // "Accessed" shows the "Last Save Time" value, which is why `saved` appears twice in a row,
  // after `created` and before `printed`.
  EXPECT_THAT(Row(table, 0),
              ElementsAre("/w/a.xlsx", "a Title", "a Subject", "a Author", "a Manager", "a Company",
                          "a Category", "a Keywords", "a Comments", "a Hyperlink Base", "a Template", created,
                          saved, saved, printed, "a Last Author", "a Revision Number", "5000000000", "3"));
  EXPECT_THAT(Row(table, 1),
              ElementsAre("/w/sub/b.xls", "b Title", "b Subject", "b Author", "b Manager", "", "b Category",
                          "b Keywords", "b Comments", "b Hyperlink Base", "b Template", created, saved, saved,
                          printed, "b Last Author", "b Revision Number", "5000000000", "1"));
  // Every row that is added starts checked.
  EXPECT_TRUE(table.checked(0));
  EXPECT_TRUE(table.checked(1));

  // Progress is files done over file count times 100: 1 of 2 gives 50, 2 of 2 gives 100, then a
  // reset to 0 with the text "Progress Bar".
  EXPECT_THAT(fakes.progress.values, ElementsAre(50.0, 100.0, 0.0));
  EXPECT_THAT(fakes.progress.texts, ElementsAre("Processing: a.xlsx", "Processing: b.xls", "Progress Bar"));
  EXPECT_THAT(fakes.pointer.history, ElementsAre(Pointer::Busy, Pointer::Default));
  EXPECT_THAT(fakes.dialogs.plainMessages(), ElementsAre("Done."));
  EXPECT_TRUE(fakes.dialogs.reports().isEmpty());
  // One instance serves the whole run: each workbook is opened, has alerts and links turned off,
  // has its sheets counted and is closed, and the instance quits once at the end.
  EXPECT_THAT(sheet.log, ElementsAre("create", "open /w/a.xlsx", "alerts off", "links off", "count", "close",
                                     "open /w/sub/b.xls", "alerts off", "links off", "count", "close", "quit"));
  // No instance may outlive the run, even after a normal finish.
  EXPECT_EQ(sheet.liveInstances, 0);
  EXPECT_FALSE(run.busy());
  // Once per property index, then once before the files and three times per file.
  EXPECT_EQ(fakes.events.count, 1 + 18 + 1 + 3 * 2);
}

TEST_F(ExtractionRunTest, TheTableKeepsTheNumbersAndDatesBehindTheTexts) {
  // For the export: the dates, the editing time, the sheet count and a whole revision number
  // keep their values; texts keep none, even when they look like numbers or dates.
  fakes::FakeBook a = FullBook("a", 3);
  a.properties["Title"] = QStringLiteral("12");
  a.properties["Comments"] = QStringLiteral("1/2");
  a.properties["Revision Number"] = QStringLiteral("42");
  AddBook("/w/a.xlsx", a);
  fakes::FakeBook b = FullBook("b", 1);
  b.properties["Revision Number"] = QStringLiteral("007");
  b.properties.remove("Last Print Date");
  AddBook("/w/b.xlsx", b);
  Press();
  ASSERT_EQ(table.rows(), 2);
  // Looks up the column by header text, so the checks still hold if the column order changes.
  const auto value = [&](int row, const char* header) {
    return table.value(row, Headers(table).indexOf(header));
  };
  // "Accessed" keeps the same instant as "Modified", both taken from the last save time.
  EXPECT_EQ(value(0, "Created"), QVariant(Utc(2020, 1, 2, 3, 4, 5)));
  EXPECT_EQ(value(0, "Modified"), QVariant(Utc(2021, 8, 31, 10, 15, 0)));
  EXPECT_EQ(value(0, "Accessed"), QVariant(Utc(2021, 8, 31, 10, 15, 0)));
  EXPECT_EQ(value(0, "Printed"), QVariant(Utc(2021, 9, 1, 12, 0, 30)));
  EXPECT_EQ(value(0, "Total Editing Time"), QVariant(qint64(5000000000LL)));
  EXPECT_EQ(value(0, "Revision Number"), QVariant(qint64(42)));
  EXPECT_EQ(value(0, "Sheets"), QVariant(qint64(3)));
  for (const char* text : {"Filename", "Title", "Subject", "Comments", "Last Saved By"})
    EXPECT_FALSE(value(0, text).isValid()) << text;
  EXPECT_FALSE(value(1, "Revision Number").isValid());  // "007" is shown as written
  EXPECT_FALSE(value(1, "Printed").isValid());          // no value, empty cell
  EXPECT_EQ(table.cell(1, Headers(table).indexOf("Revision Number")), QStringLiteral("007"));
}

TEST(CellValueOfProperty, WholeNumbersOnlyForTheCountsAndDatesAlways) {
  const QDateTime when = Utc(2021, 8, 31, 10, 15, 0);
  // Each case gives the property name, the raw value read from the workbook and the value the cell
  // must keep.
  const struct {
    const char* source;
    QVariant value;
    QVariant expected;
  } cases[] = {
      {"Creation Date", when, when},
      {"Last Print Date", when, when},
      {"Total Editing Time", QVariant(qint64(90)), QVariant(qint64(90))},
      {"Revision Number", QStringLiteral("42"), QVariant(qint64(42))},
      {"Revision Number", QStringLiteral("0"), QVariant(qint64(0))},
      {"Revision Number", QStringLiteral("-3"), QVariant(qint64(-3))},
      {"Revision Number", QStringLiteral("999999999999999"), QVariant(qint64(999999999999999LL))},
      {"Revision Number", QStringLiteral("1000000000000000"), QVariant()},  // 16 digits would not show whole
      {"Revision Number", QStringLiteral("007"), QVariant()},
      {"Revision Number", QStringLiteral("+7"), QVariant()},
      {"Revision Number", QStringLiteral(" 7"), QVariant()},
      {"Revision Number", QStringLiteral("7.0"), QVariant()},
      {"Revision Number", QStringLiteral("1,5"), QVariant()},
      {"Revision Number", QStringLiteral("v2"), QVariant()},
      {"Title", QStringLiteral("12"), QVariant()},
      {"Comments", QStringLiteral("1/2"), QVariant()},
      {"Keywords", QStringLiteral("2021-08-31"), QVariant()},
      {"Title", QVariant(), QVariant()},
  };
  // Dates and the editing time are kept as they come; "Revision Number" becomes a qint64 only when
  // it is written as a plain decimal with no leading zero, sign "+", space, point or separator and
  // at most 15 digits (so "-3" and "0" pass, "007" and "+7" do not); other properties never keep a
  // value.
  for (const auto& c : cases)
    EXPECT_EQ(CellValueOfProperty(QString::fromUtf8(c.source), c.value), c.expected)
        << c.source << " " << c.value.toString().toStdString();
}

TEST_F(ExtractionRunTest, SelectionDecidesTheColumns) {
  // Each case lists the property indexes to select, the headers expected and the first row's
  // texts.
  struct Case {
    const char* name;
    std::initializer_list<int> selected;
    QStringList headers;
    QStringList firstRow;
  };
  // The date text for the last save time, shared by "Modified" and "Accessed".
  const QString saved = PropertyValueText()(Utc(2021, 8, 31, 10, 15, 0));
  // "only accessed" shows that "Accessed" is filled even when "Modified" is not selected.
  const Case cases[] = {
      {"only sheets", {18}, {"Filename", "Sheets"}, {"/w/a.xlsx", "4"}},
      {"nothing", {}, {"Filename"}, {"/w/a.xlsx"}},
      {"modified and accessed", {12, 13}, {"Filename", "Modified", "Accessed"}, {"/w/a.xlsx", saved, saved}},
      {"only accessed", {13}, {"Filename", "Accessed"}, {"/w/a.xlsx", saved}},
      {"title and sheets", {1, 18}, {"Filename", "Title", "Sheets"}, {"/w/a.xlsx", "a Title", "4"}},
      {"editing time", {17}, {"Filename", "Total Editing Time"}, {"/w/a.xlsx", "5000000000"}},
  };
  // Each case gets its own fakes, table and run, so one case's settings and log cannot affect the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakePlatform f;
    Platform p = f.platform();
    FileList list;
    ResultsTable t;
    fakes::FakeSpreadsheet s;
    fakes::FakeSpreadsheetFactory fac(s);
    s.books["/w/a.xlsx"] = FullBook("a", 4);
    list.append("/w/a.xlsx");
    // Applies this case's selection before the press, since the run reads the settings during the
    // press.
    SelectOnly(f.settings, c.selected);
    ExtractionRun r;
    r.PushButton3_Click(p, list, t, fac);
    EXPECT_THAT(Headers(t), ElementsAreArray(c.headers));
    ASSERT_EQ(t.rows(), 1);
    EXPECT_THAT(Row(t, 0), ElementsAreArray(c.firstRow));
    // Every workbook is opened, counted and closed whatever is selected.
    EXPECT_THAT(s.log, ElementsAre("create", "open /w/a.xlsx", "alerts off", "links off", "count", "close",
                                   "quit"));
    // No selection here leads to a report; a report would point at a selection that failed to
    // read.
    EXPECT_TRUE(f.dialogs.reports().isEmpty());
  }
}

// The stored selection text is read as a number: exactly 1 selects, any other number does not, and
// text that cannot be read as a number is reported and the property is included anyway.
TEST_F(ExtractionRunTest, SelectionTextIsReadAsANumber) {
  struct Case {
    const char* stored;
    bool included;
    bool reported;
  };
  // "1.0", " 1 " and "1e0" all read as 1; "2", "-1" and "0.5" read as numbers other than 1 and are
  // skipped silently; "abc", "" and "1x" are not numbers.
  const Case cases[] = {
      {"1", true, false},   {"1.0", true, false}, {" 1 ", true, false}, {"1e0", true, false},
      {"0", false, false},  {"2", false, false},  {"-1", false, false}, {"0.5", false, false},
      {"abc", true, true},  {"", true, true},     {"1x", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    fakes::FakePlatform f;
    Platform p = f.platform();
    FileList list;
    ResultsTable t;
    fakes::FakeSpreadsheet s;
    fakes::FakeSpreadsheetFactory fac(s);
    s.books["/w/a.xlsx"] = FullBook("a", 1);
    list.append("/w/a.xlsx");
    SelectOnly(f.settings, {1});
    // Column3 is "Author"; only its stored text varies, with "Title" always selected as a
    // reference.
    f.settings.values["Column3"] = QString::fromUtf8(c.stored);
    ExtractionRun r;
    r.PushButton3_Click(p, list, t, fac);
    EXPECT_EQ(Headers(t), c.included ? QStringList({"Filename", "Title", "Author"})
                                     : QStringList({"Filename", "Title"}));
    // A text that cannot be read is reported with the number 120, the same as a failed read of the
    // setting.
    EXPECT_EQ(ReportLines(f.dialogs), c.reported ? std::vector<int>{120} : std::vector<int>{});
    if (c.included) {
      // When "Author" is included it is filled normally, even after a report.
      EXPECT_EQ(t.cell(0, 2), QStringLiteral("a Author"));
    }
  }
}

// A selection whose setting cannot be read at all is reported and its property is included, here
// "Sheets" while every other index is "0".
TEST_F(ExtractionRunTest, UnreadableSettingIsReportedAndThePropertyIncluded) {
  AddBook("/w/a.xlsx", FullBook("a", 2));
  SelectOnly(fakes.settings, {});
  fakes.settings.failReadKeys = QStringList{"Column18"};
  Press();
  EXPECT_EQ(ReportLines(fakes.dialogs), std::vector<int>{120});
  // The report starts with the store's error text, then CRLF and a location that ends with the
  // reported number.
  EXPECT_TRUE(fakes.dialogs.reports()[0].startsWith("Settings store unreadable\r\n"
                                                    "in Corvalis2021/08/31.Form1.PushButton3_Click at line 120"));
  EXPECT_THAT(Headers(table), ElementsAre("Filename", "Sheets"));
  EXPECT_THAT(Row(table, 0), ElementsAre("/w/a.xlsx", "2"));
}

// A workbook that was never printed has no "Last Print Date"; selecting indexes 12, 14 and 15
// shows "Printed" left empty between two filled columns.
TEST_F(ExtractionRunTest, NeverPrintedWorkbookHasAnEmptyPrintedCellAndNoReport) {
  fakes::FakeBook b = FullBook("a", 1);
  b.properties.remove("Last Print Date");
  AddBook("/w/a.xlsx", b);
  SelectOnly(fakes.settings, {12, 14, 15});
  Press();
  EXPECT_THAT(Headers(table), ElementsAre("Filename", "Modified", "Printed", "Last Saved By"));
  EXPECT_THAT(Row(table, 0), ElementsAre("/w/a.xlsx", PropertyValueText()(Utc(2021, 8, 31, 10, 15, 0)), "",
                                         "a Last Author"));
  EXPECT_TRUE(fakes.dialogs.reports().isEmpty());
  EXPECT_THAT(fakes.dialogs.plainMessages(), ElementsAre("Done."));
}

// b fails to open, and that open failure and two later steps for the same workbook are reported;
// its row is still added and checked, and a and c before and after it are filled normally.
TEST_F(ExtractionRunTest, DamagedWorkbookAmongThreeIsReportedAndTheRunGoesOn) {
  AddBook("/w/a.xlsx", FullBook("a", 1));
  fakes::FakeBook damaged = FullBook("b", 9);
  damaged.openError = "/w/b.xlsx: damaged workbook: truncated central directory";
  AddBook("/w/b.xlsx", damaged);
  AddBook("/w/c.xlsx", FullBook("c", 2));
  SelectOnly(fakes.settings, {1, 3, 18});
  Press();

  // a and c produce no reports, so all three numbers belong to b, in the order the steps run.
  EXPECT_EQ(ReportLines(fakes.dialogs), (std::vector<int>{214, 230, 232}));
  EXPECT_TRUE(fakes.dialogs.reports()[0].startsWith(
      "/w/b.xlsx: damaged workbook: truncated central directory\r\n"
      "in Corvalis2021/08/31.Form1.PushButton3_Click at line 214\r\r"));
  ASSERT_EQ(table.rows(), 3);
  EXPECT_THAT(Row(table, 0), ElementsAre("/w/a.xlsx", "a Title", "a Author", "1"));
  // The row for a failed workbook keeps its path and leaves every property cell empty.
  EXPECT_THAT(Row(table, 1), ElementsAre("/w/b.xlsx", "", "", ""));
  EXPECT_THAT(Row(table, 2), ElementsAre("/w/c.xlsx", "c Title", "c Author", "2"));
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(table.checked(r));
  EXPECT_THAT(fakes.dialogs.plainMessages(), ElementsAre("Done."));
  EXPECT_FALSE(run.busy());
}

// When the instance cannot be created, creation is reported once, each file then reports the same
// five failing steps, and one more report follows after the files; the rows still get their paths.
TEST_F(ExtractionRunTest, NoInstanceReportsEveryStepThatNeedsIt) {
  AddBook("/w/a.xlsx", FullBook("a", 1));
  AddBook("/w/b.xlsx", FullBook("b", 1));
  SelectOnly(fakes.settings, {1, 18});
  sheet.createFails = true;
  Press();
  EXPECT_EQ(ReportLines(fakes.dialogs),
            (std::vector<int>{200, 214, 218, 220, 230, 232, 214, 218, 220, 230, 232, 236}));
  // The rows have a path and empty cells for "Title" and "Sheets".
  EXPECT_THAT(Row(table, 0), ElementsAre("/w/a.xlsx", "", ""));
  EXPECT_THAT(Row(table, 1), ElementsAre("/w/b.xlsx", "", ""));
  EXPECT_THAT(fakes.dialogs.plainMessages(), ElementsAre("Done."));

  // A factory that gives no object without failing ends the same way.
  fakes::FakePlatform f;
  Platform p = f.platform();
  fakes::FakeSpreadsheet s;
  s.createReturnsNothing = true;
  fakes::FakeSpreadsheetFactory fac(s);
  ResultsTable t;
  ExtractionRun r;
  // Uses the fixture's two paths with fresh fakes, so only this press's reports are counted.
  r.PushButton3_Click(p, files, t, fac);
  EXPECT_EQ(ReportLines(f.dialogs), (std::vector<int>{214, 218, 220, 230, 232, 214, 218, 220, 230, 232, 236}));
}

// A second press rebuilds everything: the old 19 columns and 2 rows give way to the new selection
// and file list.
TEST_F(ExtractionRunTest, SecondRunReplacesTheFirst) {
  AddBook("/w/a.xlsx", FullBook("a", 1));
  AddBook("/w/b.xlsx", FullBook("b", 2));
  Press();
  ASSERT_EQ(table.columns(), 19);
  ASSERT_EQ(table.rows(), 2);

  files.removeAt(0);
  SelectOnly(fakes.settings, {18});
  Press();
  EXPECT_THAT(Headers(table), ElementsAre("Filename", "Sheets"));
  ASSERT_EQ(table.rows(), 1);
  EXPECT_THAT(Row(table, 0), ElementsAre("/w/b.xlsx", "2"));
  // One instance is created and quit per press.
  EXPECT_EQ(sheet.log.count("create"), 2);
  EXPECT_EQ(sheet.log.count("quit"), 2);
}

TEST_F(ExtractionRunTest, PressDuringARunDoesNothing) {
  AddBook("/w/a.xlsx", FullBook("a", 1));
  AddBook("/w/b.xlsx", FullBook("b", 1));
  SelectOnly(fakes.settings, {1});
  // Presses at the first yield (before the columns are built) and right after the first open.
  fakes.events.actions[1] = [&] { Press(); };
  bool busyInside = false;
  // Opening a.xlsx schedules one more press at the next yield and records whether the run reports
  // itself busy at that moment.
  sheet.onOpen = [&](const QString& path) {
    if (path == "/w/a.xlsx")
      fakes.events.actions[fakes.events.count + 1] = [&] {
        busyInside = run.busy();
        Press();
      };
  };
  Press();
  EXPECT_TRUE(busyInside);
  // The inner presses are ignored: one instance, one set of rows, one "Done." and one progress
  // sequence.
  EXPECT_EQ(sheet.log.count("create"), 1);
  EXPECT_THAT(Headers(table), ElementsAre("Filename", "Title"));
  ASSERT_EQ(table.rows(), 2);
  EXPECT_THAT(Row(table, 1), ElementsAre("/w/b.xlsx", "b Title"));
  EXPECT_THAT(fakes.dialogs.plainMessages(), ElementsAre("Done."));
  EXPECT_THAT(fakes.progress.values, ElementsAre(50.0, 100.0, 0.0));
  EXPECT_FALSE(run.busy());
}

TEST_F(ExtractionRunTest, ReorderedAndAddedFilesDuringARun) {
  AddBook("/w/a.xlsx", FullBook("a", 1));
  AddBook("/w/b.xlsx", FullBook("b", 1));
  AddBook("/w/c.xlsx", FullBook("c", 1));
  sheet.books["/w/d.xlsx"] = FullBook("d", 1);
  SelectOnly(fakes.settings, {1});
  // While a.xlsx is open the user drags c.xlsx above b.xlsx and adds d.xlsx.
  sheet.onOpen = [&](const QString& path) {
    if (path != "/w/a.xlsx") return;
    fakes.events.actions[fakes.events.count + 1] = [&] {
      files.setText(1, "/w/c.xlsx");
      files.setText(2, "/w/b.xlsx");
      files.append("/w/d.xlsx");
    };
  };
  Press();
  ASSERT_EQ(table.rows(), 3);  // the count is fixed when the files are started
  EXPECT_THAT(Row(table, 0), ElementsAre("/w/a.xlsx", "a Title"));
  // Each row takes the path at its position at the moment it is read, so the moved entries appear
  // in their new order.
  EXPECT_THAT(Row(table, 1), ElementsAre("/w/c.xlsx", "c Title"));
  EXPECT_THAT(Row(table, 2), ElementsAre("/w/b.xlsx", "b Title"));
  // The fraction uses the row count of the moment: 1/3 before the change, then 2/4 and 3/4.
  ASSERT_EQ(fakes.progress.values.size(), 4u);
  EXPECT_DOUBLE_EQ(fakes.progress.values[0], 100.0 / 3);
  EXPECT_DOUBLE_EQ(fakes.progress.values[1], 50.0);
  EXPECT_DOUBLE_EQ(fakes.progress.values[2], 75.0);
  EXPECT_DOUBLE_EQ(fakes.progress.values[3], 0.0);
}

TEST_F(ExtractionRunTest, ListEmptiedDuringARunIsReportedNotACrash) {
  AddBook("/w/a.xlsx", FullBook("a", 1));
  AddBook("/w/b.xlsx", FullBook("b", 1));
  SelectOnly(fakes.settings, {1});
  // Empties the list at the first yield after an open, while the run still expects two files.
  sheet.onOpen = [&](const QString&) {
    fakes.events.actions[fakes.events.count + 1] = [&] { files.clear(); };
  };
  Press();
  // Second file: the fraction divides by zero (206), its path cannot be read (208), and the
  // empty path cannot be opened (214); the steps after the open fail in turn.
  EXPECT_EQ(ReportLines(fakes.dialogs), (std::vector<int>{206, 208, 214, 230, 232}));
  ASSERT_EQ(table.rows(), 2);
  // The second row's path cell is empty because the list no longer has an entry to read.
  EXPECT_EQ(table.cell(1, 0), QString());
  EXPECT_THAT(fakes.dialogs.plainMessages(), ElementsAre("Done."));
}

// With a working factory the start-up check passes silently and drops its test instance without a
// quit.
TEST(AvailabilityCheck, StartUpCheck) {
  fakes::FakePlatform f;
  fakes::FakeSpreadsheet s;
  fakes::FakeSpreadsheetFactory fac(s);
  EXPECT_TRUE(IsInstalledCheck(f.platform(), fac));
  EXPECT_TRUE(f.dialogs.messages.empty());
  EXPECT_EQ(s.liveInstances, 0);  // the test instance is dropped at once
  EXPECT_FALSE(s.log.contains("quit"));

  // Both ways of getting no instance, a failed creation and a creation that returns nothing, must
  // give the same single message.
  for (bool fails : {true, false}) {
    fakes::FakePlatform g;
    fakes::FakeSpreadsheet missing;
    (fails ? missing.createFails : missing.createReturnsNothing) = true;
    fakes::FakeSpreadsheetFactory none(missing);
    EXPECT_FALSE(IsInstalledCheck(g.platform(), none));
    ASSERT_EQ(g.dialogs.messages.size(), 1u);
    EXPECT_EQ(g.dialogs.messages[0].title, QStringLiteral("Tessarine"));
    EXPECT_EQ(g.dialogs.messages[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(g.dialogs.messages[0].text,
              QStringLiteral(
                  "Error 842001. A normal instance of Excel could not be created.\r\n\r\n"
                  "1. Please make sure Excel is installed on this computer.\r\n\r\n"
                  "2. Please open Excel normally and make sure a blank spreadsheet opens immediately without "
                  "any interrupting window (such as an Excel file recovery window).\r\n\r\n"
                  "3. Please make sure that when you double-click on a XLS or XLSX file that Excel opens "
                  "normally without any interrupting messages.\r\n\r\n"
                  "4. All versions of Excel are supported by this software except for the rare Excel Starter "
                  "and Student editions."));
    // A failed check writes no settings.
    EXPECT_TRUE(g.settings.writes.empty());
  }
}

TEST(AvailabilityCheck, ExportCheck) {
  const QString message = QStringLiteral(
      "Excel is not installed on this computer. You need to have it installed to use this software "
      "without error.");
  struct Case {
    const char* name;
    bool createFails, returnsNothing;
    bool result;
    bool messageShown;
  };
  // Each case sets the two failure flags and gives the expected result and whether the message
  // appears.
  const Case cases[] = {
      {"available", false, false, true, false},
      {"creation fails", true, false, false, true},
      // No object without a failure: the message, but the result follows the (absent) failure.
      {"no object", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakePlatform f;
    fakes::FakeSpreadsheet s;
    s.createFails = c.createFails;
    s.createReturnsNothing = c.returnsNothing;
    fakes::FakeSpreadsheetFactory fac(s);
    // The result follows whether creation failed, while the message also appears when no object
    // came back.
    EXPECT_EQ(SaveResultsAsExcelFileIsExcelInstalled(f.platform(), fac), c.result);
    EXPECT_EQ(f.dialogs.plainMessages(), c.messageShown ? QStringList{message} : QStringList{});
    EXPECT_EQ(s.liveInstances, 0);
    EXPECT_FALSE(s.log.contains("quit"));
  }
}

/// Runs a check with the process's time zone set to \p tz (POSIX TZ rule), restoring it after.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // Stores the previous TZ, or nothing if it was unset, so the destructor can tell an unset TZ
    // from an empty one.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // tzset makes the C library reread TZ; without it the new zone would not be applied.
    tzset();
  }
  // Puts TZ back as it was, or removes it if it was unset, then reads it again so later tests see
  // the original zone.
  ~ScopedTimeZone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Each case turns a date/time pattern into a spreadsheet number format: separators and quoted text
// become double-quoted literals, "''" becomes one apostrophe, a double quote is escaped, "AP" and
// "ap" become "AM/PM" and "am/pm", "t" leaves only its space, and "zzz" becomes the fixed text
// "000".
TEST(PropertyValueText, SpreadsheetFormatsShowTheSameFields) {
  const struct {
    const char* pattern;
    const char* format;
  } cases[] = {
      {"M/d/yy", R"(m"/"d"/"yy)"},
      {"dd.MM.yyyy", R"(dd"."mm"."yyyy)"},
      {"yyyy/MM/dd", R"(yyyy"/"mm"/"dd)"},
      {"h:mm:ss AP", R"(h":"mm":"ss" "AM/PM)"},
      {"h:mm:ss ap", R"(h":"mm":"ss" "am/pm)"},
      {"HH:mm:ss", R"(hh":"mm":"ss)"},
      {"H\u6642mm\u5206ss\u79d2", "h\"\u6642\"mm\"\u5206\"ss\"\u79d2\""},
      {"HH 'h' mm 'min' ss 's'", R"(hh" h "mm" min "ss" s")"},
      {"d.MM.yy '\u0433'.", "d\".\"mm\".\"yy\" \u0433.\""},
      {"h 'o''clock'", R"(h" o'clock")"},
      {"'\"'d'\"'", R"(\"d\")"},
      {"HH:mm:ss t", R"(hh":"mm":"ss" ")"},
      {"dddd d MMMM yyyy", R"(dddd" "d" "mmmm" "yyyy)"},
      {"HH:mm:ss.zzz", R"(hh":"mm":"ss".000")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SpreadsheetFormatOfPattern(QString::fromUtf8(c.pattern)).toStdString(), std::string(c.format))
        << c.pattern;
  const PropertyValueText us(QLocale(QLocale::English, QLocale::UnitedStates));
  // The date-only form uses the locale's short date; the date-and-time form adds the short time
  // with seconds, separated by a space.
  EXPECT_EQ(us.spreadsheetFormat(false), QStringLiteral(R"(m"/"d"/"yy)"));
  EXPECT_EQ(us.spreadsheetFormat(true), QStringLiteral(R"(m"/"d"/"yy" "h":"mm":"ss" "AM/PM)"));
}

TEST(PropertyValueText, TextsNumbersAndLocalDates) {
  // The zone is five and a half hours ahead, which moves the UTC instants below across the hour
  // and the day.
  ScopedTimeZone india("IST-5:30");  // UTC+05:30, no daylight saving
  const PropertyValueText us(QLocale(QLocale::English, QLocale::UnitedStates));
  // Two locales with different date orders and time styles; the numbers must read the same in
  // both.
  const PropertyValueText de(QLocale(QLocale::German, QLocale::Germany));
  // Texts are passed through unchanged, "=" included.
  EXPECT_EQ(us(QStringLiteral("Quarterly = report")), QStringLiteral("Quarterly = report"));
  EXPECT_EQ(us(QVariant::fromValue<qint64>(1234567)), QStringLiteral("1234567"));  // no grouping
  EXPECT_EQ(de(QVariant::fromValue<qint64>(-42)), QStringLiteral("-42"));
  // 10:15 UTC is 15:45 in India; the time has seconds and no zone name.
  EXPECT_EQ(us(Utc(2021, 8, 31, 10, 15, 0)), QStringLiteral("8/31/21 3:45:00 PM"));
  EXPECT_EQ(de(Utc(2021, 8, 31, 10, 15, 0)), QStringLiteral("31.08.21 15:45:00"));
  // 18:30 UTC is local midnight of the next day: the date alone.
  EXPECT_EQ(us(Utc(2021, 8, 30, 18, 30, 0)), QStringLiteral("8/31/21"));
  EXPECT_EQ(de(Utc(2021, 8, 30, 18, 30, 0)), QStringLiteral("31.08.21"));
  // Midnight UTC is not local midnight here.
  EXPECT_EQ(de(Utc(2021, 8, 31, 0, 0, 0)), QStringLiteral("31.08.21 05:30:00"));
  // One second after local midnight is no longer midnight, so the time is shown.
  EXPECT_EQ(de(Utc(2021, 8, 30, 18, 30, 1)), QStringLiteral("31.08.21 00:00:01"));
  // The zone name's brackets go with it.
  const PropertyValueText es(QLocale(QLocale::Spanish, QLocale::Spain));
  EXPECT_EQ(es(Utc(2021, 8, 31, 10, 15, 0)), QStringLiteral("31/8/21 15:45:00"));
}

}  // namespace

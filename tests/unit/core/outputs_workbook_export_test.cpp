// The workbook export through a recording spreadsheet service: sheet layout, texts kept whole
// (or cut to what a cell holds, and said so), unmarked gaps, the availability check and
// failures of the application.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <map>
#include <memory>

#include "base/error_report.h"
#include "fakes/fake_platform.h"
#include "results/table_handlers.h"
#include "results/workbook_export.h"
#include "results_test_tables.h"

using namespace tess;
using tess::testing::Fill;

namespace {

using Cells = std::map<std::pair<int, int>, QVariant>;

/// What one application instance was asked to do.
struct InstanceRecord {
  QStringList operations;  ///< "add", "autofit", "visible", "quit", "close"
  Cells cells;
  // Cleared by the application's destructor, so a test can tell whether an instance was released.
  bool alive = true;
};

/// Makes instances that record into shared records; fails the operation named in failOn
/// ("create" counts from the second creation on, the first being the availability check's;
/// otherwise "add", "autofit", "visible" or "cell <row> <column>").
class RecordingFactory : public SpreadsheetFactory {
 public:
  // The records are shared with the applications, so they stay readable after an application is
  // destroyed.
  std::vector<std::shared_ptr<InstanceRecord>> instances;
  QString failOn;
  bool unavailable = false;
  // Counts every call, failing ones included. Tests reset it together with instances so that
  // "create" again lets the check's creation through.
  int creations = 0;

  std::unique_ptr<SpreadsheetApplication> create() override {
    ++creations;
    // The first call belongs to the availability check, so "create" lets the check pass and fails
    // only the export's own creation.
    if (unavailable || (failOn == QLatin1String("create") && creations > 1))
      throw Failure(QStringLiteral("Cannot create ActiveX component."));
    instances.push_back(std::make_shared<InstanceRecord>());
    // Each application copies failOn when it is made, so a later change to failOn reaches only
    // instances created after it.
    return std::make_unique<Application>(instances.back(), failOn);
  }

  /// The instances that received a new workbook, i.e. the exports.
  std::vector<std::shared_ptr<InstanceRecord>> exports() const {
    std::vector<std::shared_ptr<InstanceRecord>> out;
    for (const auto& i : instances)
      if (i->operations.contains(QStringLiteral("add"))) out.push_back(i);
    return out;
  }

 private:
  // The comparison is exact, so "cell 4 3" fails that one cell and no other.
  static void failIf(const QString& failOn, const QString& operation) {
    if (failOn == operation) throw Failure(QStringLiteral("The remote procedure call failed."));
  }

  class Book : public SpreadsheetWorkbook {
   public:
    Book(std::shared_ptr<InstanceRecord> r, QString failOn) : r_(std::move(r)), failOn_(std::move(failOn)) {}
    QVariant builtinDocumentProperty(const QString&) override { throw Failure(QStringLiteral("unused")); }
    int worksheetsCount() override { return 1; }
    void close() override { r_->operations << QStringLiteral("close"); }
    // The failure check comes before storing, so a failing cell is never recorded and the cell
    // count holds only the cells set before it.
    void setCell(int row, int column, const QVariant& value) override {
      failIf(failOn_, QStringLiteral("cell %1 %2").arg(row).arg(column));
      r_->cells[{row, column}] = value;
    }
    void autoFitColumns() override {
      failIf(failOn_, QStringLiteral("autofit"));
      r_->operations << QStringLiteral("autofit");
    }

   private:
    std::shared_ptr<InstanceRecord> r_;
    QString failOn_;
  };

  class Application : public SpreadsheetApplication {
   public:
    Application(std::shared_ptr<InstanceRecord> r, QString failOn)
        : r_(std::move(r)), failOn_(std::move(failOn)) {}
    ~Application() override { r_->alive = false; }
    void workbooksOpen(const QString&) override { throw Failure(QStringLiteral("unused")); }
    void setDisplayAlerts(bool) override {}
    void setAskToUpdateLinks(bool) override {}
    // Throws until workbooksAdd has made a book.
    SpreadsheetWorkbook& activeWorkbook() override {
      if (!book_) throw Failure(QStringLiteral("No workbook"));
      return *book_;
    }
    void quit() override { r_->operations << QStringLiteral("quit"); }
    // Each call replaces the current book with a new one.
    SpreadsheetWorkbook& workbooksAdd() override {
      failIf(failOn_, QStringLiteral("add"));
      r_->operations << QStringLiteral("add");
      book_ = std::make_unique<Book>(r_, failOn_);
      return *book_;
    }
    void setVisible(bool visible) override {
      failIf(failOn_, QStringLiteral("visible"));
      r_->operations << (visible ? QStringLiteral("visible") : QStringLiteral("hidden"));
    }

   private:
    std::shared_ptr<InstanceRecord> r_;
    QString failOn_;
    std::unique_ptr<Book> book_;
  };
};

const QString kNotInstalled = QStringLiteral(
    "Excel is not installed on this computer. You need to have it installed to use this feature.");

class WorkbookExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Four rows: the second is unmarked, the last lacks a third sub-item, and several texts start
    // with or contain "=".
    Fill(table, {"Filename", "Sum=Total", "Comments"},
         {{{"/w/x=1.xlsx", "=SUM(A1)", "a=b"}},
          {{"/w/skipped.xlsx", "T2", "c"}, false},
          {{"/w/z.xlsx", "", "=="}},
          {{"/w/last.xlsx", "plain"}}});
  }

  fakes::FakePlatform fake;
  Platform p = fake.platform();
  ResultsTable table;
  RecordingFactory factory;
};

TEST_F(WorkbookExport, HeadersThenRowsInTheirPlacesWithEveryCharacter) {
  PushButton13_Click(p, table, factory);

  ASSERT_EQ(factory.exports().size(), 1u);
  // Table row r goes to sheet row r + 2, below the header row. The unmarked second table row
  // therefore leaves sheet row 3 empty instead of moving later rows up.
  const auto& e = *factory.exports()[0];
  // Texts, "=" and all: the service takes a QString as text, never as a formula.
  const Cells expected = {
      {{1, 1}, "Filename"},     {{1, 2}, "Sum=Total"}, {{1, 3}, "Comments"},  //
      {{2, 1}, "/w/x=1.xlsx"},  {{2, 2}, "=SUM(A1)"},  {{2, 3}, "a=b"},       //
      {{4, 1}, "/w/z.xlsx"},    {{4, 2}, ""},          {{4, 3}, "=="},        // row 3: unmarked
      {{5, 1}, "/w/last.xlsx"}, {{5, 2}, "plain"},     {{5, 3}, ""},
  };
  // Every stored value must have the QString type, not merely compare equal as text.
  for (const auto& [place, value] : e.cells) EXPECT_EQ(value.typeId(), QMetaType::QString);
  EXPECT_EQ(e.cells, expected);
  EXPECT_EQ(e.operations, (QStringList{"add", "autofit", "visible"}));  // never saved, closed or quit
  // The busy pointer is shown once for the export and restored once.
  EXPECT_EQ(fake.pointer.history, (std::vector<Pointer>{Pointer::Busy, Pointer::Default}));
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

TEST_F(WorkbookExport, EmptyTableExportsNothingAndSaysNothing) {
  // The table is emptied first. The check still creates an instance, but no workbook is added, the
  // pointer never turns busy and no message is shown.
  PushButton5_Click(p, table);
  PushButton13_Click(p, table, factory);
  EXPECT_TRUE(factory.exports().empty());
  EXPECT_TRUE(fake.pointer.history.empty());
  EXPECT_TRUE(fake.dialogs.messages.empty());
  for (const auto& i : factory.instances) EXPECT_FALSE(i->alive);  // the check's test instance is gone
}

TEST_F(WorkbookExport, AllRowsUnmarkedGiveTheHeaderRowOnly) {
  // Unmarking keeps the rows in the table. Only the header row reaches the sheet, and the workbook
  // is still fitted and shown.
  for (int r = 0; r < table.rows(); ++r) table.setChecked(r, false);
  PushButton13_Click(p, table, factory);
  ASSERT_EQ(factory.exports().size(), 1u);
  const auto& e = *factory.exports()[0];
  EXPECT_EQ(e.cells, (Cells{{{1, 1}, "Filename"}, {{1, 2}, "Sum=Total"}, {{1, 3}, "Comments"}}));
  EXPECT_EQ(e.operations, (QStringList{"add", "autofit", "visible"}));
}

TEST_F(WorkbookExport, TwoExportsInARowEachFillAnInstanceOfTheirOwn) {
  PushButton13_Click(p, table, factory);
  // The change reaches only the second export. The first instance keeps what it received, so each
  // export fills a separate instance and neither is closed.
  table.setSubItem(0, 1, QStringLiteral("changed"));
  PushButton13_Click(p, table, factory);

  const auto exports = factory.exports();
  ASSERT_EQ(exports.size(), 2u);
  EXPECT_EQ(exports[0]->cells.at({2, 2}), QStringLiteral("=SUM(A1)"));
  EXPECT_EQ(exports[1]->cells.at({2, 2}), QStringLiteral("changed"));
  for (const auto& e : exports) EXPECT_EQ(e->operations, (QStringList{"add", "autofit", "visible"}));
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

TEST_F(WorkbookExport, NumbersAndDatesBehindTheTextsGoInAsSuch) {
  // The run keeps the value behind a text for the dates, counts and editing time only; a
  // text that merely looks like a number or a date stays a text (no "1/2" made 2 January).
  const QDateTime created(QDate(2021, 8, 31), QTime(10, 15), QTimeZone::utc());
  table.clearColumns();
  table.clearRows();
  for (const char* h : {"Filename", "Title", "Created", "Revision Number", "Sheets"}) table.addColumn(h);
  const int r = table.addRow(QStringLiteral("/w/a.xlsx"));
  table.setSubItem(r, 1, QStringLiteral("1/2"));
  table.setSubItem(r, 2, QStringLiteral("8/31/21 10:15:00 AM"), created);
  table.setSubItem(r, 3, QStringLiteral("007"));
  // Only values given beside the text go to the sheet as such: the date and the count here. "007"
  // has no such value and stays text, leading zeros included.
  table.setSubItem(r, 4, QStringLiteral("3"), QVariant(qint64(3)));
  table.setChecked(r, true);
  PushButton13_Click(p, table, factory);

  ASSERT_EQ(factory.exports().size(), 1u);
  const Cells& cells = factory.exports()[0]->cells;
  EXPECT_EQ(cells.at({2, 2}), QVariant(QStringLiteral("1/2")));
  EXPECT_EQ(cells.at({2, 3}), QVariant(created));
  EXPECT_EQ(cells.at({2, 4}), QVariant(QStringLiteral("007")));
  EXPECT_EQ(cells.at({2, 5}), QVariant(qint64(3)));
  // Header cells stay texts whatever their columns hold.
  for (int c = 1; c <= 5; ++c) EXPECT_EQ(cells.at({1, c}).typeId(), QMetaType::QString) << c;
}

TEST_F(WorkbookExport, TextsLongerThanACellHoldsAreCutToEndInAnEllipsisAndOneMessageSaysHowMany) {
  const QString ellipsis(QChar(0x2026));
  const QString pair = QString::fromUcs4(U"\U0001F600");
  // A cell holds 32767 UTF-16 units. The 40000 x's are cut to 32766 plus the ellipsis. 32765 a's,
  // a surrogate pair and z make 32768 units; a cut at 32766 would split the pair, so the cut falls
  // before it, giving 32765 a's plus the ellipsis. 32767 y's fit exactly. 32766 b's plus the pair
  // is 32768 units and is cut to 32766 plus the ellipsis.
  Fill(table, {"Filename", "Title", "Comments"},
       {{{"/w/a.xlsx", QString(40000, 'x'), QString(32765, 'a') + pair + "z"}},  // the pair ends past 32766
        {{"/w/b.xlsx", QString(32767, 'y'), QString(32766, 'b') + pair}}});      // fits; cut before the pair
  PushButton13_Click(p, table, factory);

  ASSERT_EQ(factory.exports().size(), 1u);
  const Cells& cells = factory.exports()[0]->cells;
  EXPECT_EQ(cells.at({2, 2}), QString(32766, 'x') + ellipsis);
  EXPECT_EQ(cells.at({2, 3}), QString(32765, 'a') + ellipsis);
  EXPECT_EQ(cells.at({3, 2}), QString(32767, 'y'));
  EXPECT_EQ(cells.at({3, 3}), QString(32766, 'b') + ellipsis);
  // No stored cell may exceed the cell limit.
  for (const auto& [place, value] : cells) EXPECT_LE(value.toString().size(), 32767);
  // One message once the workbook is handed over, not a report of a failure.
  EXPECT_EQ(factory.exports()[0]->operations, (QStringList{"add", "autofit", "visible"}));
  EXPECT_TRUE(fake.dialogs.reports().isEmpty());
  ASSERT_EQ(fake.dialogs.messages.size(), 1u);
  EXPECT_EQ(fake.dialogs.messages[0].icon, MessageIcon::Information);
  // The count 3 covers the x cell and the two comment cells; the y cell fitted and is not counted.
  EXPECT_EQ(
      fake.dialogs.messages[0].text,
      "The texts of 3 cells were longer than a cell holds (32,767 characters); they were cut and end in "
      "\"" +
          ellipsis + "\".");
}

TEST_F(WorkbookExport, UnavailableApplicationGivesTheMessageAndExportsNothing) {
  // When even the check's creation fails, the not-installed message is shown instead of a report.
  // The pointer never turns busy and the table keeps its rows.
  factory.unavailable = true;
  PushButton13_Click(p, table, factory);
  EXPECT_TRUE(factory.exports().empty());
  ASSERT_FALSE(fake.dialogs.messages.empty());
  const auto& last = fake.dialogs.messages.back();
  EXPECT_EQ(last.text, kNotInstalled);
  EXPECT_EQ(last.title, p.applicationTitle);
  EXPECT_EQ(last.icon, MessageIcon::None);
  EXPECT_TRUE(fake.dialogs.reports().isEmpty());
  EXPECT_TRUE(fake.pointer.history.empty());
  EXPECT_EQ(table.rows(), 4);
}

// Cells set before each failure: failing cell 1 2 leaves only 1 1; cell 2 1 leaves the 3 header
// cells; cell 4 3 leaves 3 + 3 + 2 = 8. Autofit and visible fail after all 12 cells, which fill 4
// sheet rows of 3 columns.
TEST_F(WorkbookExport, FirstFailureOfTheApplicationIsReportedOnceAndEndsTheExport) {
  struct Case {
    const char* failOn;
    int line;
    QStringList operations;  // of the export's instance, when it has one
    int cellsSet;
  } cases[] = {
      {"create", 112, {}, 0},
      {"add", 114, {}, 0},
      {"cell 1 2", 122, {"add"}, 1},
      {"cell 2 1", 150, {"add"}, 3},
      {"cell 4 3", 154, {"add"}, 8},
      {"autofit", 164, {"add"}, 12},
      {"visible", 166, {"add", "autofit"}, 12},
  };
  for (const Case& c : cases) {
    fake.dialogs.messages.clear();
    fake.pointer.history.clear();
    // Clearing the instances and the creation count makes the next run's first creation the
    // check's once more.
    factory.instances.clear();
    factory.creations = 0;
    factory.failOn = QString::fromUtf8(c.failOn);
    PushButton13_Click(p, table, factory);

    const QStringList reports = fake.dialogs.reports();
    ASSERT_EQ(reports.size(), 1) << c.failOn;
    EXPECT_TRUE(reports[0].contains(QStringLiteral("\r\n") + location::kSaveWorkbook +
                                    QStringLiteral("at line %1\r\r").arg(c.line)))
        << c.failOn << ": " << reports[0].toStdString();
    // Only the report is shown, and the pointer is still restored after the failure.
    EXPECT_EQ(fake.dialogs.plainMessages().size(), 0) << c.failOn;
    EXPECT_EQ(fake.pointer.history, (std::vector<Pointer>{Pointer::Busy, Pointer::Default})) << c.failOn;
    const auto& last = factory.instances.back();
    // When creation fails, the last instance is the check's, which recorded nothing worth
    // comparing.
    if (QLatin1String(c.failOn) != QLatin1String("create")) {
      EXPECT_EQ(last->operations, c.operations) << c.failOn;
      EXPECT_EQ(static_cast<int>(last->cells.size()), c.cellsSet) << c.failOn;
    }
  }
}

TEST_F(WorkbookExport, DeleteKeyIsRefusedWhileExporting) {
  // During the export the Delete key is pressed. The rows stay, and all 12 cells are still
  // written.
  fake.events.actions[1] = [&] { ResultsKeyDown(p, table, 46, 0); };
  PushButton13_Click(p, table, factory);
  EXPECT_EQ(table.rows(), 4);
  ASSERT_EQ(factory.exports().size(), 1u);
  EXPECT_EQ(factory.exports()[0]->cells.size(), 12u);
}

TEST_F(WorkbookExport, YieldsOncePerHeaderRowAndCell) {
  PushButton13_Click(p, table, factory);
  // 3 header cells, one per table row (4, the unmarked one included) and 3 cells for each of the 3
  // marked rows, giving 16.
  EXPECT_EQ(fake.events.count, 3 + 4 + 3 * 3);
}

}  // namespace

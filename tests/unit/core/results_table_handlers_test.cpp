// The results table's own commands: "Clear Results" and the Delete key.
#include <gtest/gtest.h>

#include "fakes/fake_platform.h"
#include "results/table_handlers.h"
#include "results_test_tables.h"

using namespace tess;
using tess::testing::Fill;

namespace {

// Key code passed to ResultsKeyDown as the Delete key; the cases below also pass 45 and 8 to show
// that only this code deletes.
constexpr int kDelete = 46;

class ResultsTableHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three rows whose second is left unchecked, so rowsText() starts as "a1+ b2- c3+" and each
    // case can tell from the marks whether rows kept their own state.
    Fill(table, {"Filename", "Title"}, {{{"a", "1"}}, {{"b", "2"}, false}, {{"c", "3"}}});
  }
  /// First cell and mark of each row, e.g. "a+ b- c+".
  QString rowsText() const {
    QStringList out;
    for (int r = 0; r < table.rows(); ++r)
      out << table.cell(r, 0) + table.cell(r, 1) + (table.checked(r) ? "+" : "-");
    return out.join(QLatin1Char(' '));
  }

  fakes::FakePlatform fake;
  // The handlers reach the fake's pointer shape and dialogs only through this Platform, so setting
  // fake.pointer.shape controls whether they count the window as busy.
  Platform p = fake.platform();
  ResultsTable table;
};

TEST_F(ResultsTableHandlers, ClearResultsRemovesTheRowsAndKeepsTheColumns) {
  PushButton5_Click(p, table);
  EXPECT_EQ(table.rows(), 0);
  ASSERT_EQ(table.columns(), 2);
  EXPECT_EQ(table.header(1), QStringLiteral("Title"));
  // A second clear on an already empty table must neither show a message nor change the pointer
  // (pointer.history stays empty).
  PushButton5_Click(p, table);  // on an empty table: nothing to see
  EXPECT_EQ(table.rows(), 0);
  EXPECT_TRUE(fake.dialogs.messages.empty());
  EXPECT_TRUE(fake.pointer.history.empty());
}

TEST_F(ResultsTableHandlers, ClearResultsIsRefusedWhileTheWindowIsBusy) {
  // Under the Busy pointer the click is ignored: all three rows remain and no message explains it.
  fake.pointer.shape = Pointer::Busy;
  PushButton5_Click(p, table);
  EXPECT_EQ(table.rows(), 3);
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

TEST_F(ResultsTableHandlers, DeleteKey) {
  struct Case {
    const char* what;
    int key;
    int selected;
    Pointer pointer;
    const char* rows;
  } cases[] = {
      {"Delete removes the selected row; the others keep order and marks", kDelete, 1, Pointer::Default,
       "a1+ c3+"},
      {"the first row", kDelete, 0, Pointer::Default, "b2- c3+"},
      {"the last row", kDelete, 2, Pointer::Default, "a1+ b2-"},
      {"the hand pointer is not busy", kDelete, 0, Pointer::Custom, "b2- c3+"},
      {"another key does nothing", 45, 1, Pointer::Default, "a1+ b2- c3+"},
      {"Backspace is not Delete", 8, 1, Pointer::Default, "a1+ b2- c3+"},
      {"nothing selected", kDelete, -1, Pointer::Default, "a1+ b2- c3+"},
      {"a selection past the last row", kDelete, 3, Pointer::Default, "a1+ b2- c3+"},
      {"refused under the hourglass", kDelete, 1, Pointer::Busy, "a1+ b2- c3+"},
  };
  for (const Case& c : cases) {
    // SetUp is called again so that every case starts from the same three rows; the pointer is
    // then set per case on the next line.
    SetUp();
    fake.pointer.shape = c.pointer;
    // A selection of -1 or 3 falls outside rows 0 to 2 and must leave the table as it was.
    ResultsKeyDown(p, table, c.key, c.selected);
    EXPECT_EQ(rowsText(), QString::fromUtf8(c.rows)) << c.what;
    EXPECT_EQ(table.columns(), 2) << c.what;
  }
  // Messages are not reset between cases, so this one check covers all nine.
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

TEST_F(ResultsTableHandlers, DeleteOnAnEmptyTableDoesNothing) {
  PushButton5_Click(p, table);
  ResultsKeyDown(p, table, kDelete, 0);
  EXPECT_EQ(table.rows(), 0);
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

}  // namespace

// The clipboard text: its layout byte for byte, the retrying clipboard operations and the
// confirmation message.
#include <gtest/gtest.h>

#include "base/error_report.h"
#include "fakes/fake_platform.h"
#include "results/clipboard_export.h"
#include "results_test_tables.h"

using namespace tess;
using tess::testing::Fill;
using tess::testing::Layout;

namespace {

// Every copy through the button must end with this confirmation, whether the table is empty, the
// clipboard stays busy or building fails.
const QString kCopied = QStringLiteral(
    "Results have been copied to the clipboard.\r\rClick a text area where you normally type and "
    "press Ctrl+V to paste the clipboard.");

// Each test gets a fresh fake platform and an empty table to fill. The fake's clipboard, dialogs,
// pointer and event counter record what the copy did.
class ClipboardExport : public ::testing::Test {
 protected:
  fakes::FakePlatform fake;
  Platform p = fake.platform();
  ResultsTable table;
};

// Clipboard widths come from the rows only: "C:\long\b.xlsx" is 14 units wide and sets the first
// column, so "C:\a.xlsx" (9 units) gets 5 spaces of fill. The last column is never padded, so the
// empty title leaves only the separator before the line end.
TEST_F(ClipboardExport, WorkedLayoutByteForByte) {
  Fill(table, {"Filename", "Title"}, {{{"C:\\a.xlsx", "Budget"}}, {{"C:\\long\\b.xlsx", ""}}});
  CopyListviewProperlySpaced(p, table);
  EXPECT_EQ(fake.clipboard.text, Layout("C:\\a.xlsx·····⇥Budget¶C:\\long\\b.xlsx⇥¶"));
}

TEST_F(ClipboardExport, Layouts) {
  struct Case {
    const char* what;
    QStringList headers;
    std::vector<tess::testing::TableRow> rows;
    const char* text;
  };
  const Case cases[] = {
      {"a long header does not widen its column",
       {"Filename", "Revision Number"},
       {{{"a.xlsx", "3"}}, {{"bb.xlsx", "12"}}},
       "a.xlsx·⇥3¶bb.xlsx⇥12¶"},
      {"an empty last cell keeps the TAB in front of it",
       {"Filename", "Title"},
       {{{"x", ""}}, {{"abc", "de"}}},
       "x··⇥¶abc⇥de¶"},
      {"spaces at the end of the last cell are trimmed, fill inside the line stays",
       {"Filename", "Title", "Author"},
       {{{"a", "b", "c  "}}, {{"aaa", "bbb", "c"}}},
       "a··⇥b··⇥c¶aaa⇥bbb⇥c¶"},
      {"single column; an empty cell gives an empty line",
       {"Filename"},
       {{{"long.xlsx"}}, {{""}}, {{"a"}}},
       "long.xlsx¶¶a¶"},
      {"an unmarked row widens its columns but is not copied",
       {"Filename", "Title"},
       {{{"a", "T"}}, {{"a-long-name", "x"}, false}},
       "a··········⇥T¶"},
      {"a sub-item never set reads as empty",
       {"Filename", "Title", "Author"},
       {{{"a"}}, {{"b", "tt", "Ann"}}},
       "a⇥··⇥¶b⇥tt⇥Ann¶"},
      {"widths count UTF-16 code units",
       {"Filename", "Title"},
       {{{"\xF0\x9D\x84\x9E", "x"}}, {{"abc", "y"}}},  // a character outside the BMP: 2 units
       "\xF0\x9D\x84\x9E·⇥x¶abc⇥y¶"},
  };
  // Every case fills the fixture's single table, copies it and compares the whole clipboard text.
  // The case's description is printed when a comparison fails.
  for (const Case& c : cases) {
    Fill(table, c.headers, c.rows);
    CopyListviewProperlySpaced(p, table);
    EXPECT_EQ(fake.clipboard.text, Layout(c.text)) << c.what;
  }
}

// A table with rows still writes to the clipboard even when no row is marked. The clipboard then
// holds text, and that text is empty.
TEST_F(ClipboardExport, RowsButNoneMarkedEmptyTheClipboard) {
  fake.clipboard.text = QStringLiteral("earlier");
  Fill(table, {"Filename"}, {{{"a"}, false}});
  CopyListviewProperlySpaced(p, table);
  EXPECT_TRUE(fake.clipboard.hasText);
  EXPECT_EQ(fake.clipboard.text, QString());
}

// With no rows at all the clipboard is not touched (zero attempts), yet the same confirmation is
// shown.
TEST_F(ClipboardExport, EmptyTableLeavesTheClipboardAloneAndStillConfirms) {
  fake.clipboard.text = QStringLiteral("earlier");
  fake.clipboard.hasText = true;
  Fill(table, {"Filename", "Title"}, {});
  PushButton2_Click(p, table);
  EXPECT_EQ(fake.clipboard.text, QStringLiteral("earlier"));
  EXPECT_EQ(fake.clipboard.attempts, 0);
  ASSERT_EQ(fake.dialogs.messages.size(), 1u);
  EXPECT_EQ(fake.dialogs.messages[0].text, kCopied);
}

TEST_F(ClipboardExport, ButtonCopiesThenConfirms) {
  Fill(table, {"Filename"}, {{{"a.xlsx"}}});
  // This check runs inside the message callback, so the text must already be on the clipboard when
  // the confirmation appears.
  fake.dialogs.onMessage = [&] { EXPECT_EQ(fake.clipboard.text, QStringLiteral("a.xlsx\r\n")); };
  PushButton2_Click(p, table);
  ASSERT_EQ(fake.dialogs.messages.size(), 1u);
  const auto& m = fake.dialogs.messages[0];
  EXPECT_EQ(m.text, kCopied);
  EXPECT_EQ(m.title, p.applicationTitle);
  EXPECT_EQ(m.icon, MessageIcon::None);
  EXPECT_EQ(m.buttons, MessageButtons::Ok);
  EXPECT_TRUE(fake.pointer.history.empty());  // no hourglass for the copy
}

// The clear and the set each retry up to 1000 times, so with no failures they take one attempt
// each, 2 in all. Giving up is silent: in every case the confirmation appears and no report is
// shown.
TEST_F(ClipboardExport, BusyClipboardIsRetriedUpToAThousandTimesPerOperation) {
  struct Case {
    int failures;  // consecutive failed attempts before the clipboard answers
    int attempts;  // clear and set together
    bool textPlaced;
  } cases[] = {
      {0, 2, true},        {999, 1001, true},  // the clear succeeds on its 1000th attempt
      {1000, 1001, true},                      // the clear gives up after 1000; the set works at once
      {1999, 2000, true},                      // the set succeeds on its 1000th attempt
      {2000, 2000, false},                     // both give up: the clipboard keeps what it had
  };
  Fill(table, {"Filename"}, {{{"a"}}});
  for (const auto& c : cases) {
    // Resetting the whole fake clipboard also zeroes its attempt count, so each case counts from
    // the start.
    fake.clipboard = {};
    fake.clipboard.text = QStringLiteral("earlier");
    fake.clipboard.failuresLeft = c.failures;
    fake.dialogs.messages.clear();
    PushButton2_Click(p, table);
    EXPECT_EQ(fake.clipboard.attempts, c.attempts) << c.failures;
    EXPECT_EQ(fake.clipboard.text, c.textPlaced ? QStringLiteral("a\r\n") : QStringLiteral("earlier"))
        << c.failures;
    EXPECT_EQ(fake.dialogs.plainMessages(), QStringList{kCopied}) << c.failures;
    EXPECT_TRUE(fake.dialogs.reports().isEmpty()) << c.failures;
  }
}

TEST_F(ClipboardExport, FailureWhileBuildingIsReportedAndTheMessageStillShown) {
  Fill(table, {"Filename"}, {{{"a"}}, {{"b"}}});
  fake.clipboard.text = QStringLiteral("earlier");
  // Another handler removes a row while the widths are measured.
  fake.events.actions[1] = [&] { table.removeRow(1); };
  // The removal runs at the second yield, while widths are measured. The failure ends the build
  // before anything is placed, so the earlier text stays. One report naming the copy location is
  // shown, and the confirmation still follows.
  PushButton2_Click(p, table);
  ASSERT_EQ(fake.dialogs.reports().size(), 1);
  EXPECT_TRUE(
      fake.dialogs.reports()[0].contains(location::kCopyClipboard + QStringLiteral("at line 106\r\r")));
  EXPECT_EQ(fake.dialogs.plainMessages(), QStringList{kCopied});
  EXPECT_EQ(fake.clipboard.text, QStringLiteral("earlier"));
}

TEST_F(ClipboardExport, YieldsOncePerCellMeasuredAndPerRowAndCellBuilt) {
  Fill(table, {"Filename", "Title"}, {{{"a", "x"}}, {{"b", "y"}, false}, {{"c", "z"}}});
  CopyListviewProperlySpaced(p, table);
  // All 3 rows by 2 columns are measured, marked or not, giving 6. Each of the 3 rows yields once
  // more while building. The 2 cells of each of the 2 marked rows give 4, so 13 in all.
  EXPECT_EQ(fake.events.count, 2 * 3 + 3 + 2 * 2);
}

}  // namespace

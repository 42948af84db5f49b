// The file list's own operations: the path rule, removal, clearing, and the open-file dialog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/error_report.h"
#include "fakes/fake_platform.h"
#include "filelist/add_folder.h"
#include "filelist/file_list_operations.h"
#include "unit/core/filelist_tree.h"

using namespace tess;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

QStringList Entries(const FileList& list) { return list.entries(); }

// Each doubled separator is collapsed in one left-to-right pass over non-overlapping pairs. A
// leading run of two or more separators always ends as exactly two. Example: "/data/////q1.xlsx"
// has five separators; the first two pairs each become one and the fifth stays, so three remain.
TEST(RemoveDoubleBackslashes, PathRule) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // A doubled separator inside a path is collapsed; a single leading one stays single.
      {"/home/ana//reports/q1.xlsx", "/home/ana/reports/q1.xlsx"},
      {"/home/ana/reports/q1.xlsx", "/home/ana/reports/q1.xlsx"},
      // Network-style paths keep exactly two leading separators.
      {"//server//share//q1.xlsx", "//server/share/q1.xlsx"},
      {"///server/share/q1.xlsx", "//server/share/q1.xlsx"},
      {"/////q1.xlsx", "//q1.xlsx"},
      // One left-to-right pass over non-overlapping pairs: three become two, four become two.
      {"/data///q1.xlsx", "/data//q1.xlsx"},
      {"/data////q1.xlsx", "/data//q1.xlsx"},
      {"/data/////q1.xlsx", "/data///q1.xlsx"},
      // Relative texts have no leading run.
      {"reports//q1.xlsx", "reports/q1.xlsx"},
      {"q1.xlsx", "q1.xlsx"},
      {"", ""},
      {"/", "/"},
      {"//", "//"},
      {"/Ärger//東京/Überblick – 2021.xlsx", "/Ärger/東京/Überblick – 2021.xlsx"},
  };
  // Each input is streamed into the failure message, so a failing row names itself.
  for (const auto& c : cases)
    EXPECT_EQ(RemoveDoubleBackslashes(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Joining never doubles the separator after the root. Both "/" and an empty folder give "/a.xlsx",
// and WithTrailingSeparator leaves "/" unchanged while "/data" gains one.
TEST(JoinFolderFile, RootGetsNoDoubledSeparator) {
  EXPECT_EQ(JoinFolderFile(QStringLiteral("/"), QStringLiteral("a.xlsx")), QStringLiteral("/a.xlsx"));
  EXPECT_EQ(JoinFolderFile(QString(), QStringLiteral("a.xlsx")), QStringLiteral("/a.xlsx"));
  EXPECT_EQ(JoinFolderFile(QStringLiteral("/data"), QStringLiteral("a.xlsx")),
            QStringLiteral("/data/a.xlsx"));
  EXPECT_EQ(WithTrailingSeparator(QStringLiteral("/")), QStringLiteral("/"));
  EXPECT_EQ(WithTrailingSeparator(QStringLiteral("/data")), QStringLiteral("/data/"));
}

// contains compares the whole text exactly. A different letter case, a shorter extension or a
// trailing space each count as absent.
TEST(FileList, IsInListviewIsExactAndCaseSensitive) {
  FileList list;
  list.append(QStringLiteral("/data/Q1.xlsx"));
  EXPECT_TRUE(list.contains(QStringLiteral("/data/Q1.xlsx")));
  EXPECT_FALSE(list.contains(QStringLiteral("/data/q1.xlsx")));
  EXPECT_FALSE(list.contains(QStringLiteral("/data/Q1.xls")));
  EXPECT_FALSE(list.contains(QStringLiteral("/data/Q1.xlsx ")));
}

// p is copied from the fake at construction, so a test may swap one of its services, such as
// dialogs, without touching the fake. The fake records shown messages and pointer changes for the
// checks.
class FileListOperations : public ::testing::Test {
 protected:
  fakes::FakePlatform fake;
  Platform p = fake.platform();
  FileList list;

  // Appends the texts in the given order, duplicates included.
  void fill(std::initializer_list<const char*> texts) {
    for (const char* t : texts) list.append(QString::fromUtf8(t));
  }
};

// Removal goes by position, not by text. Index 2 drops the second "/a.xlsx" and leaves the first,
// then index 0 drops the remaining one.
TEST_F(FileListOperations, DoubleClickRemovesOnlyTheSelectedDuplicate) {
  fill({"/a.xlsx", "/b.xlsx", "/a.xlsx"});
  RemoveSelectedEntry(p, list, 2);
  EXPECT_THAT(Entries(list), ElementsAre("/a.xlsx", "/b.xlsx"));
  RemoveSelectedEntry(p, list, 0);
  EXPECT_THAT(Entries(list), ElementsAre("/b.xlsx"));
}

// -1 and 2 (equal to the count) both lie outside the rows, and a busy pointer blocks removal. None
// of these cases shows a message.
TEST_F(FileListOperations, DoubleClickChangesNothingWhenBusyEmptyOrNothingSelected) {
  RemoveSelectedEntry(p, list, 0);  // empty list
  EXPECT_EQ(list.count(), 0);
  fill({"/a.xlsx", "/b.xlsx"});
  RemoveSelectedEntry(p, list, -1);
  RemoveSelectedEntry(p, list, 2);
  fake.pointer.set(Pointer::Busy);
  RemoveSelectedEntry(p, list, 0);
  EXPECT_THAT(Entries(list), ElementsAre("/a.xlsx", "/b.xlsx"));
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

// Only Pointer::Busy blocks clearing; any other shape, Custom included, lets it run.
TEST_F(FileListOperations, ClearListEmptiesUnlessBusy) {
  fill({"/a.xlsx", "/b.xlsx"});
  fake.pointer.set(Pointer::Busy);
  PushButton8_Click(p, list);
  EXPECT_EQ(list.count(), 2);
  fake.pointer.set(Pointer::Custom);  // the hand over the buttons is not busy
  PushButton8_Click(p, list);
  EXPECT_EQ(list.count(), 0);
  PushButton8_Click(p, list);  // an empty list stays empty
  EXPECT_EQ(list.count(), 0);
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

// ---- "1. Add Excel File(s)" ------------------------------------------------------------------

QString Nul(std::initializer_list<const char*> parts) {
  // Builds a multi-select dialog result: the folder first, then the names, joined by NUL
  // characters. For example, Nul({"/", "b.xlsx"}) gives "/", a NUL, then "b.xlsx".
  QStringList l;
  for (const char* s : parts) l << QString::fromUtf8(s);
  return l.join(QChar(u'\0'));
}

// No result is queued, so the fake dialog behaves as cancelled and the test checks only the
// request it was given.
TEST_F(FileListOperations, AddFilesAsksWithTheFixedDialogSettings) {
  PushButton7_Click(p, list);
  ASSERT_EQ(fake.dialogs.openRequests.size(), 1u);
  const OpenFilesRequest& r = fake.dialogs.openRequests[0];
  EXPECT_EQ(r.title, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
  // Excel's filter first, the one the dialog selects (the window test sees all of them).
  EXPECT_TRUE(r.filter.startsWith(QStringLiteral("Excel Files (*.xl*)|*.xl*|")));
  EXPECT_TRUE(r.multiSelect);
  EXPECT_EQ(r.capacity, 30000);
  // Cancelled: nothing added, nothing shown.
  EXPECT_EQ(list.count(), 0);
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

// A result without NUL characters is taken verbatim. A NUL-joined result has its folder put
// through the path rule ("//fileserver//finance" becomes "//fileserver/finance"). Each name is
// then joined with one separator, so the root gives "/b.xlsx".
TEST_F(FileListOperations, AddFilesTurnsTheDialogResultIntoEntries) {
  struct Case {
    const char* what;
    QString result;
    std::vector<const char*> entries;
  } cases[] = {
      // One file: the path exactly as the dialog gives it, no path rule.
      {"one file", QStringLiteral("/data//Q1 report.xlsx"), {"/data//Q1 report.xlsx"}},
      {"one file in the root", QStringLiteral("/Q1.xlsx"), {"/Q1.xlsx"}},
      // Several: folder + "/" + name in the dialog's order (not sorted).
      {"several",
       Nul({"/data/reports", "b.xlsx", "a.xlsx", "c.xlsm"}),
       {"/data/reports/b.xlsx", "/data/reports/a.xlsx", "/data/reports/c.xlsm"}},
      {"several in the root", Nul({"/", "b.xlsx", "a.xlsx", "c.xls"}), {"/b.xlsx", "/a.xlsx", "/c.xls"}},
      {"several on a share",
       Nul({"//fileserver//finance", "q1.xlsx", "q2.xlsx", "q3.xlsx"}),
       {"//fileserver/finance/q1.xlsx", "//fileserver/finance/q2.xlsx", "//fileserver/finance/q3.xlsx"}},
      {"non-ASCII",
       Nul({"/home/zoë/Berichte", "Überblick – 東京.xlsx", "~$lock.xlsx"}),
       {"/home/zoë/Berichte/Überblick – 東京.xlsx", "/home/zoë/Berichte/~$lock.xlsx"}},
  };
  for (const auto& c : cases) {
    list.clear();
    // openResults holds one list of results per dialog call, and each case queues exactly one.
    fake.dialogs.openResults = {QStringList{c.result}};
    PushButton7_Click(p, list);
    std::vector<QString> expected;
    for (const char* e : c.entries) expected.push_back(QString::fromUtf8(e));
    EXPECT_THAT(Entries(list), ElementsAreArray(expected)) << c.what;
  }
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

// One call may return several results, each either a single path or a NUL-joined group. They are
// expanded in order, so names from different folders interleave as chosen.
TEST_F(FileListOperations, FilesFromSeveralFoldersKeepTheirFolders) {
  // The dialog gives one result per folder, in the order chosen.
  fake.dialogs.openResults = {{Nul({"/data/first", "b.xlsx", "a.xlsx"}),
                               QStringLiteral("/elsewhere/other.xlsx"), Nul({"/", "c.xlsx", "d.xlsx"}),
                               QStringLiteral("/data/first/e.xlsx")}};
  PushButton7_Click(p, list);
  EXPECT_THAT(Entries(list), ElementsAre("/data/first/b.xlsx", "/data/first/a.xlsx", "/elsewhere/other.xlsx",
                                         "/c.xlsx", "/d.xlsx", "/data/first/e.xlsx"));
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

// The list does no deduplication: each dialog call appends its files even when they are already
// present.
TEST_F(FileListOperations, AddingTheSameFileTwiceGivesTwoEntries) {
  fake.dialogs.openResults = {QStringList{QStringLiteral("/data/Q1.xlsx")},
                              QStringList{QStringLiteral("/data/Q1.xlsx")}};
  PushButton7_Click(p, list);
  PushButton7_Click(p, list);
  EXPECT_THAT(Entries(list), ElementsAre("/data/Q1.xlsx", "/data/Q1.xlsx"));
}

// openTooLarge makes the fake signal an oversized selection. The fixed message appears with the
// application title, no icon and only an OK button, goes through no error report, and the existing
// entries stay.
TEST_F(FileListOperations, TooLargeSelectionShowsItsMessageAndAddsNothing) {
  fill({"/kept.xlsx"});
  fake.dialogs.openTooLarge = true;
  PushButton7_Click(p, list);
  EXPECT_THAT(Entries(list), ElementsAre("/kept.xlsx"));
  ASSERT_EQ(fake.dialogs.messages.size(), 1u);
  const fakes::ShownMessage& m = fake.dialogs.messages[0];
  EXPECT_EQ(m.text, QStringLiteral("You've selected too many files to add.\r\r"
                                   "Please try adding via the \"Add All\" button."));
  EXPECT_EQ(m.title, p.applicationTitle);
  EXPECT_EQ(m.icon, MessageIcon::None);
  EXPECT_EQ(m.buttons, MessageButtons::Ok);
  EXPECT_TRUE(fake.dialogs.reports().isEmpty());
}

TEST_F(FileListOperations, OtherDialogFailureIsReportedAtItsLine) {
  // Every openFiles call throws a Failure. The report then carries the failure's text, followed by
  // the procedure's location and its line.
  struct BrokenDialogs : fakes::FakeDialogs {
    QStringList openFiles(const OpenFilesRequest&) override { throw Failure(QStringLiteral("No display")); }
  } dialogs;
  // Only the fixture's copy of the platform is changed, so the fake's own dialogs stay unused for
  // this call.
  p.dialogs = &dialogs;
  PushButton7_Click(p, list);
  EXPECT_EQ(list.count(), 0);
  ASSERT_EQ(dialogs.reports().size(), 1);
  EXPECT_TRUE(dialogs.reports()[0].startsWith(
      QStringLiteral("No display\r\nin Corvalis2021/08/31.Form1.PushButton7_Click at line 112\r\r")));
}

}  // namespace

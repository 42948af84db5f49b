// The aligned text report: its layout byte for byte, the progress it shows, the save button
// and what happens when the file or a line cannot be written.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <set>

#include "base/error_report.h"
#include "fakes/fake_platform.h"
#include "results/table_handlers.h"
#include "results/text_report.h"
#include "results_test_tables.h"

using namespace tess;
using tess::testing::FileBytes;
using tess::testing::Fill;
using tess::testing::Layout;

namespace {

/// A file system whose text files are kept in memory and fail on the lines asked for.
class ScriptedTextFiles : public FileSystem {
 public:
  QStringList lines;           ///< lines written, in order
  std::set<int> failingLines;  ///< 0-based indexes of writeLine calls that fail
  bool closeFails = false;
  bool closed = false;
  std::function<void(int)> afterLine;  ///< runs after the writeLine call with this index

  // Every file created records into this object, whatever path is asked for, so nothing reaches
  // the disk.
  std::unique_ptr<TextFile> createTextFile(const QString&) override { return std::make_unique<File>(*this); }
  // A save is not expected to call these; throwing means an unexpected call cannot pass silently.
  int attributes(const QString&) override { throw Failure(QStringLiteral("unused")); }
  QStringList subfolders(const QString&) override { throw Failure(QStringLiteral("unused")); }
  QStringList files(const QString&, const QString&) override { throw Failure(QStringLiteral("unused")); }
  bool isExistingFile(const QString&) override { return false; }
  bool hasModificationTime(const QString&) override { return false; }

 private:
  class File : public TextFile {
   public:
    explicit File(ScriptedTextFiles& fs) : fs_(fs) {}
    void writeLine(const QString& text) override {
      // The index is taken before the failure check, so a failing call still uses up its index.
      // With {0, 2}, the header and the second data row fail, and the first and third rows are
      // kept.
      const int index = calls_++;
      if (fs_.failingLines.count(index)) throw Failure(QStringLiteral("Disk full"));
      fs_.lines << text;
      // The hook runs only after a line was recorded, so it never sees a failed write.
      if (fs_.afterLine) fs_.afterLine(index);
    }
    void close() override {
      // A failing close throws after every line was handled and leaves closed false.
      if (fs_.closeFails) throw Failure(QStringLiteral("Device not ready"));
      fs_.closed = true;
    }

   private:
    ScriptedTextFiles& fs_;
    int calls_ = 0;
  };
};

/// The line numbers named by the reports shown so far, each checked for the writer's location.
std::vector<int> ReportedLines(const fakes::FakeDialogs& dialogs, const QString& location) {
  std::vector<int> lines;
  for (const QString& report : dialogs.reports()) {
    // Each report must show the location right after a line break and right before "at line ".
    EXPECT_TRUE(report.contains(QStringLiteral("\r\n") + location + QStringLiteral("at line ")))
        << report.toStdString();
    const qsizetype at = report.indexOf(QStringLiteral("at line ")) + 8;
    lines.push_back(report.mid(at, report.indexOf(QLatin1Char('\r'), at) - at).toInt());
  }
  return lines;
}

class TextReport : public ::testing::Test {
 protected:
  // Files are named inside the per-test temporary folder, and the default name reappears in the
  // progress texts.
  QString path(const char* name = "report.txt") const { return dir.filePath(QString::fromUtf8(name)); }
  // Saves through the platform's file system and returns the bytes that reached the disk, so
  // comparisons are byte for byte.
  QByteArray save(ProgressDisplay* progress = nullptr) {
    SaveListviewProperlySpaced(p, table, path(), progress);
    return FileBytes(path());
  }

  fakes::FakePlatform fake;
  Platform p = fake.platform();
  ResultsTable table;
  QTemporaryDir dir;
};

// In the file, headers count toward widths, and every cell (last and empty ones included) is
// padded and followed by a separator. "C:\long\b.xlsx" (14 units) sets the first width, so
// "Filename" (8) gets 6 spaces. "Budget" (6) sets the second width, so "Title" gets 1 space and
// the empty title gets 6.
TEST_F(TextReport, WorkedLayoutByteForByte) {
  Fill(table, {"Filename", "Title"}, {{{"C:\\a.xlsx", "Budget"}}, {{"C:\\long\\b.xlsx", ""}}});
  EXPECT_EQ(save(), Layout("Filename······⇥Title·⇥¶"
                           "C:\\a.xlsx·····⇥Budget⇥¶"
                           "C:\\long\\b.xlsx⇥······⇥¶")
                        .toUtf8());
  // A successful save shows no message.
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

TEST_F(TextReport, Layouts) {
  struct Case {
    const char* what;
    QStringList headers;
    std::vector<tess::testing::TableRow> rows;
    const char* file;
  };
  const Case cases[] = {
      {"a header longer than its cells sets the width",
       {"Filename", "Revision Number"},
       {{{"a.xlsx", "3"}}},
       "Filename⇥Revision·Number⇥¶a.xlsx··⇥3··············⇥¶"},
      {"single column",
       {"Filename"},
       {{{"x.xlsx"}}, {{"longer.xlsx"}}},
       "Filename···⇥¶x.xlsx·····⇥¶longer.xlsx⇥¶"},
      {"an unmarked row widens its columns but is not written",
       {"Filename", "Title"},
       {{{"a", "T"}}, {{"a-very-long-name", "Long title"}, false}, {{"b", "U"}}},
       "Filename········⇥Title·····⇥¶a···············⇥T·········⇥¶b···············⇥U·········⇥¶"},
      {"all rows unmarked: the header line only, padded to the rows' widths",
       {"Filename", "Title"},
       {{{"a-very-long-name", "T"}, false}},
       "Filename········⇥Title⇥¶"},
      {"columns without rows: the header line only", {"Filename", "Title"}, {}, "Filename⇥Title⇥¶"},
      {"a table never filled: one empty line", {}, {}, "¶"},
      {"a sub-item never set is an empty cell",
       {"Filename", "Title", "Author"},
       {{{"a.xlsx"}}, {{"b.xlsx", "", "Ann"}}},
       "Filename⇥Title⇥Author⇥¶a.xlsx··⇥·····⇥······⇥¶b.xlsx··⇥·····⇥Ann···⇥¶"},
      {"widths count UTF-16 code units; the file is UTF-8 without a byte-order mark",
       {"Filename", "Title"},
       {{{"\xC3\xA9.xlsx", "\xF0\x9D\x84\x9E"}}},  // é.xlsx, and a character outside the BMP
       "Filename⇥Title⇥¶\xC3\xA9.xlsx··⇥\xF0\x9D\x84\x9E···⇥¶"},
  };
  // Every case fills the fixture table, saves to the same path and compares the whole file.
  for (const Case& c : cases) {
    Fill(table, c.headers, c.rows);
    EXPECT_EQ(save(), Layout(c.file).toUtf8()) << c.what;
  }
}

TEST_F(TextReport, ProgressRunsThroughItsValuesAndTexts) {
  // Three rows with the middle one unmarked: three fixed values come first, then one per written
  // row, then 100 and 0. The file-name text is set three times before "Done." and "Progress Bar".
  Fill(table, {"Filename"}, {{{"a"}}, {{"b"}, false}, {{"c"}}});
  save(&fake.progress);
  // Rows 1 and 3 of 3 are written: (r + 0) / 3 * 100.
  EXPECT_EQ(fake.progress.values, (std::vector<double>{1, 10, 20, 1 / 3.0 * 100, 3 / 3.0 * 100, 100, 0}));
  const QString writing = QStringLiteral("Writing file: report.txt");
  EXPECT_EQ(fake.progress.texts, (QStringList{writing, writing, writing, "Done.", "Progress Bar"}));
}

TEST_F(TextReport, WithoutAProgressDisplayNothingIsShown) {
  Fill(table, {"Filename"}, {{{"a"}}});
  // A null display skips every progress call.
  save(nullptr);
  EXPECT_TRUE(fake.progress.values.empty());
  EXPECT_TRUE(fake.progress.texts.empty());
}

// With 2500 marked rows, the text gains the row count at 1000 and 2000. The values are 3 fixed,
// one per row and 2 closing, 2505 in all. The file holds 2501 line ends: the header's plus one per
// row.
TEST_F(TextReport, RowNumberEveryThousandRowsAndValuePerRow) {
  constexpr int kRows = 2500;
  Fill(table, {"Filename"}, {});
  for (int r = 0; r < kRows; ++r) table.setChecked(table.addRow(QString::number(r)), true);
  SaveListviewProperlySpaced(p, table, path("big.txt"), &fake.progress);

  const QString writing = QStringLiteral("Writing file: big.txt");
  EXPECT_EQ(fake.progress.texts, (QStringList{writing, writing, writing, writing + " (1000)",
                                              writing + " (2000)", "Done.", "Progress Bar"}));
  ASSERT_EQ(fake.progress.values.size(), 3u + kRows + 2u);
  for (int r = 1; r <= kRows; ++r)
    ASSERT_DOUBLE_EQ(fake.progress.values[2 + r], (r + 1) / 2500.0 * 100) << "row " << r;
  EXPECT_EQ(FileBytes(path("big.txt")).count("\r\n"), 1 + kRows);
}

TEST_F(TextReport, FileThatCannotBeCreatedIsReportedOnceAndTheProgressEnds) {
  Fill(table, {"Filename", "Title"}, {{{"a", "x"}}, {{"b", "y"}}});
  const QString missing = dir.filePath(QStringLiteral("no such folder/report.txt"));
  // The missing folder makes creation fail before any line is written. One report names the writer
  // location and the path, the progress still closes with 0 and its two closing texts, and no file
  // appears.
  SaveListviewProperlySpaced(p, table, missing, &fake.progress);

  EXPECT_EQ(ReportedLines(fake.dialogs, location::kSaveTextWriter), std::vector<int>{156});
  EXPECT_TRUE(fake.dialogs.reports()[0].contains(QStringLiteral("no such folder")));
  EXPECT_EQ(fake.progress.values.back(), 0);
  EXPECT_EQ(fake.progress.texts.mid(fake.progress.texts.size() - 2), (QStringList{"Done.", "Progress Bar"}));
  EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(TextReport, LinesThatCannotBeWrittenAreReportedAndTheOthersKept) {
  ScriptedTextFiles files;
  files.failingLines = {0, 2};  // the header line and the second row
  files.closeFails = true;
  p.files = &files;
  Fill(table, {"Filename"}, {{{"a"}}, {{"b"}}, {{"c"}}});
  // Each failure is reported on its own and the save goes on, so later lines are still written.
  SaveListviewProperlySpaced(p, table, path(), &fake.progress);

  // The three reports come in writing order: the header line, the second row, then the close.
  EXPECT_EQ(ReportedLines(fake.dialogs, location::kSaveTextWriter), (std::vector<int>{170, 222, 232}));
  // The width 8 comes from "Filename", so the kept rows are "a" and "c" each followed by 7 spaces
  // and a separator.
  EXPECT_EQ(files.lines, (QStringList{"a       \t", "c       \t"}));
  EXPECT_EQ(fake.progress.texts.back(), QStringLiteral("Progress Bar"));
}

TEST_F(TextReport, RowRemovedWhileWritingFailsItsReadsAndTheWritingGoesOn) {
  ScriptedTextFiles files;
  p.files = &files;
  Fill(table, {"Filename", "Title"}, {{{"a", "x"}}, {{"b", "y"}}});
  // Another handler removes the second row while the first is written.
  files.afterLine = [&](int index) {
    // Index 1 is the first data row, so the row removed is the one written next.
    if (index == 1) table.removeRow(1);
  };
  SaveListviewProperlySpaced(p, table, path(), nullptr);

  // The mark and each cell of the vanished row fail; a failed condition runs what it guards.
  EXPECT_EQ(ReportedLines(fake.dialogs, location::kSaveTextWriter),
            (std::vector<int>{188, 196, 198, 202, 204}));
  // The vanished row still produces a line, which is empty because each of its reads failed. The
  // file is still closed.
  EXPECT_EQ(files.lines, (QStringList{"Filename\tTitle\t", "a       \tx    \t", ""}));
  EXPECT_TRUE(files.closed);
}

TEST_F(TextReport, YieldsOncePerCellMeasuredAndWritten) {
  Fill(table, {"Filename", "Title"}, {{{"a", "x"}}, {{"b", "y"}, false}, {{"c", "z"}}});
  // For 3 rows, 2 of them marked, with 2 columns: 6 + 6 + 2, then 3 per row, 4 written cells and 4
  // around the two written rows' values, giving 25.
  save(&fake.progress);
  // 2 + 2 + 2 around the progress steps, 2 x 3 while measuring, 2 for the header line,
  // per row 1, per written cell 1 and per written row 2 around its progress value.
  EXPECT_EQ(fake.events.count, 6 + 6 + 2 + 3 + 4 + 4);
}

// Reuses the report fixture for the save button tests.
class SaveButton : public TextReport {};

TEST_F(SaveButton, CancelledDialogWritesNothing) {
  Fill(table, {"Filename"}, {{{"a"}}});
  // No save result is queued, so the dialog gives no file. Nothing is written, the pointer is
  // untouched and no progress is shown.
  PushButton1_Click(p, table);
  EXPECT_EQ(fake.dialogs.saveTitles, std::vector<QString>{"Save"});
  EXPECT_EQ(fake.dialogs.saveFilters, std::vector<QString>{"Text Files (*.txt)|*.txt|All Files (*.*)|*.*|"});
  EXPECT_EQ(fake.dialogs.saveConfirms, std::vector<bool>{true});  // asks before replacing a file
  EXPECT_TRUE(fake.pointer.history.empty());
  EXPECT_TRUE(fake.progress.values.empty());
  EXPECT_TRUE(fake.dialogs.messages.empty());
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(SaveButton, WritesTheChosenFileUnderTheHourglassAndReplacesAnOldOne) {
  {
    // An older, longer file sits at the chosen path. The exact comparison below fails if any of
    // its 1000 bytes remain.
    QFile old(path());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(1000, 'o'));
  }
  Fill(table, {"Filename"}, {{{"a.xlsx"}}});
  bool busyWhileWriting = false;
  // Sampled at a yield inside the writing, which shows the busy pointer is already set while the
  // file is written.
  fake.events.actions[1] = [&] { busyWhileWriting = fake.pointer.busy(); };
  fake.dialogs.saveResults = {path()};
  PushButton1_Click(p, table);

  EXPECT_EQ(FileBytes(path()), Layout("Filename⇥¶a.xlsx··⇥¶").toUtf8());
  EXPECT_TRUE(busyWhileWriting);
  // The busy pointer is set once and restored once.
  EXPECT_EQ(fake.pointer.history, (std::vector<Pointer>{Pointer::Busy, Pointer::Default}));
  EXPECT_EQ(fake.progress.texts.back(), QStringLiteral("Progress Bar"));
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

TEST_F(SaveButton, TableCannotBeEmptiedWhileTheReportIsWritten) {
  Fill(table, {"Filename"}, {{{"a"}}, {{"b"}}});
  // At a yield in mid-save, both the Delete key and the clear button are tried. Both must be
  // refused, so both rows remain and the file holds both.
  fake.events.actions[3] = [&] {
    ResultsKeyDown(p, table, 46, 0);
    PushButton5_Click(p, table);
  };
  fake.dialogs.saveResults = {path()};
  PushButton1_Click(p, table);

  EXPECT_EQ(table.rows(), 2);
  EXPECT_EQ(FileBytes(path()), Layout("Filename⇥¶a·······⇥¶b·······⇥¶").toUtf8());
  EXPECT_TRUE(fake.dialogs.messages.empty());
}

}  // namespace

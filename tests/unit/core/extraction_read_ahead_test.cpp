// Reading ahead of the extraction run: reads that end in any order are taken in list order,
// a file dropped from the list is not used, and what is held stays bounded.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
#include <set>
#include <thread>

#include "extraction/engine_spreadsheet.h"
#include "extraction/extraction.h"
#include "extraction/read_ahead.h"
#include "fakes/fake_platform.h"
#include "results/results_table.h"

using namespace tess;

namespace {

/// A file system of a sort: each read waits until the test lets its path through, so that the
/// reads end in whatever order the test chooses. The result names the path it was read for.
class GatedReads {
 public:
  workbook::ReadResult Read(const QString& path) {
    std::unique_lock lock(mutex_);
    ++started_;
    ++inFlight_;
    mostInFlight_ = std::max(mostInFlight_, inFlight_);
    ++readsOf_[path];
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_.count(path) > 0; });
    --inFlight_;
    workbook::ReadResult r;
    r.error = path.toStdString();
    return r;
  }
  void Open(const QString& path) {
    std::lock_guard lock(mutex_);
    open_.insert(path);
    changed_.notify_all();
  }
  /// Waits until \p n reads have started.
  void AwaitStarted(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started_ >= n; });
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  /// The most times one file was read.
  int mostReadsOfOneFile() {
    std::lock_guard lock(mutex_);
    int most = 0;
    for (const auto& [path, n] : readsOf_) most = std::max(most, n);
    return most;
  }
  int mostInFlight() {
    std::lock_guard lock(mutex_);
    return mostInFlight_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<QString> open_;
  std::map<QString, int> readsOf_;
  int started_ = 0, inFlight_ = 0, mostInFlight_ = 0;
};

QStringList Paths(int n) {
  QStringList paths;
  for (int i = 0; i < n; ++i) paths << QStringLiteral("/share/book%1.xlsx").arg(i);
  return paths;
}

TEST(ReadAhead, ReadsThatEndInAnyOrderAreTakenInListOrder) {
  GatedReads gate;
  ReadAhead ahead([&](const QString& p) { return gate.Read(p); }, 4, 8);
  const QStringList paths = Paths(6);
  ahead.Want(paths);
  // Four reads are under way at once, none of them finished.
  gate.AwaitStarted(4);
  EXPECT_EQ(gate.mostInFlight(), 4);
  // The share answers the last ones first.
  std::thread answers([&] {
    for (int i = 5; i >= 0; --i) gate.Open(paths[i]);
  });
  for (const QString& p : paths) EXPECT_EQ(ahead.Take(p).error, p.toStdString());
  answers.join();
  EXPECT_EQ(gate.started(), 6);  // each file read once
  EXPECT_EQ(ahead.pending(), 0);
}

TEST(ReadAhead, AFileDroppedFromTheListIsNotUsedAndTheRestKeepTheirOrder) {
  GatedReads gate;
  const QStringList paths = Paths(5);
  for (const QString& p : paths) gate.Open(p);
  gate.Open(QStringLiteral("/elsewhere.xlsx"));
  ReadAhead ahead([&](const QString& p) { return gate.Read(p); }, 2, 8);
  ahead.Want(paths);
  EXPECT_EQ(ahead.Take(paths[0]).error, paths[0].toStdString());
  // book1 leaves the list; the run then asks for book2, which it takes from what was read.
  ahead.Want({paths[2], paths[3], paths[4]});
  EXPECT_EQ(ahead.pending(), 3);
  EXPECT_EQ(ahead.Take(paths[2]).error, paths[2].toStdString());
  // A file the run skips over without saying (its entry replaced) is dropped too.
  EXPECT_EQ(ahead.Take(paths[4]).error, paths[4].toStdString());
  EXPECT_EQ(ahead.pending(), 0);
  // A file that was never wanted is read when it is taken.
  EXPECT_EQ(ahead.Take(QStringLiteral("/elsewhere.xlsx")).error, "/elsewhere.xlsx");
  // What was read ahead and still wanted after the list changed was not read again.
  EXPECT_EQ(gate.mostReadsOfOneFile(), 1);
}

TEST(ReadAhead, WhatIsHeldStaysBoundedHoweverLongTheList) {
  std::atomic<int> reads{0};
  ReadAhead ahead(
      [&](const QString&) {
        ++reads;
        return workbook::ReadResult{};
      },
      4, 16);
  const QStringList paths = Paths(10000);
  for (int i = 0; i < 100; ++i) {
    ahead.Want(paths.mid(i, 64));
    EXPECT_LE(ahead.pending(), 16);
    ahead.Take(paths[i]);
  }
  // The reads never ran further ahead than the window.
  EXPECT_LE(reads.load(), 100 + 16);
}

TEST(ReadAhead, TheRunTakesWhatWasReadAheadInListOrderAndNothingOfAFileRemovedMeanwhile) {
  const QString fixtures = QStringLiteral(TESSARINE_TEST_DATA);
  QTemporaryDir dir;
  // Four workbooks of different titles, and one that cannot be read.
  QStringList sources = {"ooxml/all_properties.xlsx", "cfb/western_1252.xls", "ooxml/truncated.xlsx",
                         "cfb/zero_and_absent_dates.xls", "ooxml/all_properties.xlsx"};
  FileList files;
  for (int i = 0; i < sources.size(); ++i) {
    const QString copy = dir.filePath(QStringLiteral("book%1").arg(i));
    ASSERT_TRUE(QFile::copy(fixtures + QLatin1Char('/') + sources[i], copy));
    files.append(copy);
  }
  fakes::FakePlatform f;
  for (int n = 1; n <= 18; ++n) f.settings.values[QStringLiteral("Column%1").arg(n)] = n == 1 ? "1" : "0";
  // Yields: one at the start, one per catalogue entry, one before the files, then three per
  // file. At the first file's last one, the second file (read ahead by then) leaves the list.
  ResultsTable table;
  f.events.actions[1 + 18 + 1 + 3] = [&] { files.removeAt(1); };
  // The damaged file's report comes at its turn: after the rows before it.
  int rowsAtFirstMessage = -1;
  f.dialogs.onMessage = [&] {
    if (rowsAtFirstMessage < 0) rowsAtFirstMessage = table.rows();
  };
  const auto factory = CreateEngineSpreadsheetFactory(f.shell, f.dialogs, QStringLiteral("Tessarine"));
  ExtractionRun run;
  run.PushButton3_Click(f.platform(), files, table, *factory);

  QStringList names;
  for (int r = 0; r < table.rows(); ++r) names << QFileInfo(table.cell(r, 0)).fileName();
  // The run went over as many positions as the list had at its start: the last is gone.
  EXPECT_EQ(names, QStringList({"book0", "book2", "book3", "book4", ""}));
  EXPECT_EQ(table.cell(0, 1), QStringLiteral(u"Quarterly figures – Ünïcödé 東京"));
  EXPECT_EQ(table.cell(1, 1), QString());
  EXPECT_EQ(table.cell(2, 1), QStringLiteral("Dates"));
  EXPECT_EQ(table.cell(3, 1), QStringLiteral(u"Quarterly figures – Ünïcödé 東京"));
  EXPECT_EQ(rowsAtFirstMessage, 1);
  ASSERT_FALSE(f.dialogs.reports().isEmpty());
  EXPECT_TRUE(f.dialogs.reports().front().contains("book2: damaged workbook")) << f.dialogs.reports().front().toStdString();
}

}  // namespace

// Speed of the outputs for tables of 19 columns (the path and eighteen properties): the text
// report written to a file, the clipboard text, and the .xlsx file the workbook export ends in.
// All must grow linearly with the table: compare the time per row at 10,000 and 50,000 rows,
// or read the fitted complexity that Google Benchmark prints.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "platform/local_file_system.h"
#include "results/clipboard_export.h"
#include "results/text_report.h"
#include "tessarine/xlsx_writer.h"

namespace {

using namespace tess;

// Stands in for the dialogs: message() counts each box shown and answers Ok, so BM_TextReport can
// take any shown message as a failed report. The other prompts return empty answers.
class QuietDialogs : public Dialogs {
 public:
  int shown = 0;
  MessageResult message(const QString&, const QString&, MessageIcon, MessageButtons) override {
    ++shown;
    return MessageResult::Ok;
  }
  std::optional<QString> input(const QString&, const QString&, const QString&) override { return {}; }
  QStringList openFiles(const OpenFilesRequest&) override { return {}; }
  QString saveFile(const QString&, const QString&, bool) override { return {}; }
  QString browseForFolder(const QString&, const QString&) override { return {}; }
};

// Keeps the last text set instead of placing it on a real clipboard, so BM_ClipboardText can size
// its byte count from it. Both calls report success.
class KeptClipboard : public Clipboard {
 public:
  QString text;
  bool clear() override {
    text.clear();
    return true;
  }
  bool setText(const QString& t) override {
    text = t;
    return true;
  }
};

class NoEvents : public EventLoop {
 public:
  void yield() override {}
};

class FixedPointer : public PointerDisplay {
 public:
  void set(Pointer) override {}
  Pointer current() const override { return Pointer::Default; }
};

// Counts every progress call, value or text alike, as one update.
class CountingProgress : public ProgressDisplay {
 public:
  int updates = 0;
  void setValue(double) override { ++updates; }
  void setText(const QString&) override { ++updates; }
};

// Column 0 holds the path; columns 1 to 18 hold the property texts that Table fills in.
constexpr int kColumns = 19;

/// A table shaped like a real run: paths of varied length, short and long property texts,
/// dates, numbers and empty cells; every row marked.
ResultsTable& Table(int rows) {
  // One table per row count, built on first use and kept for the whole process. Each benchmark and
  // argument reuses it, so building it stays outside the timed loops.
  static std::map<int, std::unique_ptr<ResultsTable>> tables;
  auto& table = tables[rows];
  if (table) return *table;
  table = std::make_unique<ResultsTable>();
  const char* headers[kColumns] = {"Filename", "Title",     "Subject",  "Author",   "Manager",
                                   "Company",  "Category",  "Keywords", "Comments", "Hyperlink Base",
                                   "Template", "Created",   "Modified", "Printed",  "Last Author",
                                   "Revision", "Edit Time", "Accessed", "Sheets"};
  for (const char* h : headers) table->addColumn(QString::fromLatin1(h));
  for (int r = 0; r < rows; ++r) {
    // Every 37th row (0, 37, 74 and so on) gets the longer folder, which makes path lengths vary.
    const int row =
        table->addRow(QStringLiteral("/home/user/Documents/Reports/%1/quarterly-%2.xlsx")
                          .arg(r % 37 == 0 ? QStringLiteral("archive/2019/old") : QStringLiteral("2021"))
                          .arg(r));
    for (int k = 1; k < kColumns; ++k) {
      QString value;
      // k % 6 picks the kind of value for each column. With k from 1 to 18, each of the six kinds
      // fills three columns: for example, k = 6, 12 and 18 get "Budget" texts, and k = 1, 7 and 13
      // get dates.
      switch (k % 6) {
        case 0:
          value = QStringLiteral("Budget %1").arg(r * k % 1000);
          break;
        case 1:
          // The seconds come from r % 60, padded to two digits: row 5 gives "10:15:05".
          value = QStringLiteral("31/08/2021 10:15:%1").arg(r % 60, 2, 10, QLatin1Char('0'));
          break;
        case 2:
          // Every fifth row leaves these three columns empty.
          value = r % 5 == 0 ? QString() : QStringLiteral("Quillmere Ltd");
          break;
        case 3:
          value = QString::number(r % 9000);
          break;
        case 4:
          value = QStringLiteral("A longer comment about the figures of row %1").arg(r);
          break;
        default:
          value = QStringLiteral("x");
          break;
      }
      table->setSubItem(row, k, value);
    }
    table->setChecked(row, true);
  }
  return *table;
}

struct Services {
  QuietDialogs dialogs;
  KeptClipboard clipboard;
  NoEvents events;
  FixedPointer pointer;
  CountingProgress progress;
  // The returned Platform holds pointers to this object's members, so it must not be used after
  // the Services it came from is gone.
  Platform platform() {
    Platform p;
    p.dialogs = &dialogs;
    p.files = &LocalFileSystem::instance();
    p.clipboard = &clipboard;
    p.events = &events;
    p.pointer = &pointer;
    p.progress = &progress;
    p.applicationTitle = QStringLiteral("Tessarine");
    return p;
  }
};

void BM_TextReport(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  ResultsTable& table = Table(rows);
  Services s;
  const Platform p = s.platform();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("report.txt"));
  // Each iteration rewrites the same file, and the size of the last one gives the bytes processed.
  for (auto _ : state) SaveListviewProperlySpaced(p, table, path, &s.progress);
  if (s.dialogs.shown != 0) state.SkipWithError("the report failed");
  // Passing the row count lets Complexity(oN) fit the time against the number of rows.
  state.SetComplexityN(rows);
  state.SetItemsProcessed(state.iterations() * rows);
  state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(BM_TextReport)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_ClipboardText(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  ResultsTable& table = Table(rows);
  Services s;
  const Platform p = s.platform();
  for (auto _ : state) CopyListviewProperlySpaced(p, table);
  state.SetComplexityN(rows);
  state.SetItemsProcessed(state.iterations() * rows);
  // The clipboard text's length in QString units is doubled because QString stores UTF-16, two
  // bytes per unit.
  state.SetBytesProcessed(state.iterations() * s.clipboard.text.size() * 2);
}
BENCHMARK(BM_ClipboardText)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_WorkbookFile(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  ResultsTable& table = Table(rows);
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("export.xlsx")).toStdString();
  // A fresh writer each iteration, so filling the cells, fitting the columns and saving are all
  // timed.
  for (auto _ : state) {
    workbook::XlsxWriter writer;
    // Cells are 1-based: row 1 takes the headers, and table row r goes to sheet row r + 2.
    for (int n = 0; n < table.columns(); ++n) writer.SetCell(1, n + 1, table.header(n).toStdString());
    for (int r = 0; r < rows; ++r)
      for (int n = 0; n < table.columns(); ++n) writer.SetCell(r + 2, n + 1, table.cell(r, n).toStdString());
    writer.AutoFitColumns();
    // Any non-empty string returned by Save is taken as a failure.
    if (!writer.Save(path).empty()) state.SkipWithError("the workbook could not be written");
  }
  state.SetComplexityN(rows);
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_WorkbookFile)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();

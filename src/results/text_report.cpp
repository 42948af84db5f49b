// "4. Save Results As Text File" and the writer of the aligned text report.
//
// Every cell is padded with spaces to the widest entry of its column (header and all rows,
// marked or not) and followed by a TAB, the last cell of a line included; lines end in CR LF.
// The numbers passed to the reporting operation are the lines an error report names.
#include <algorithm>
#include <memory>
#include <vector>

#include "base/error_report.h"
#include "base/shell_helpers.h"
#include "results/aligned_text.h"
#include "results/text_report.h"

namespace tess {

using aligned::AppendCell;
using aligned::WidthAt;

namespace {

/// Four steps from \p line on: yield, set the bar to \p percent with \p status, yield.
void ShowProgress(ReportingOperation& op, const Platform& p, ProgressDisplay& progress, int line, double percent,
                  const QString& status) {
  op.step(line, [&] { p.events->yield(); });
  op.step(line + 2, [&] { progress.setValue(percent); });
  op.step(line + 4, [&] { progress.setText(status); });
  op.step(line + 6, [&] { p.events->yield(); });
}

/// Steps 116 to 134: the widest of the header and every row's cell (marked or not), per column.
std::vector<int> MeasureColumns(ReportingOperation& op, const Platform& p, const ResultsTable& table) {
  std::vector<int> widths;
  const int columnCount = table.columns();
  for (int n = 0; n < columnCount; ++n) {
    int width = 0;
    if (op.test(116, [&] { return table.header(n).size() > width; }))
      op.step(118, [&] { width = std::max<int>(width, table.header(n).size()); });
    const int rowCount = table.rows();
    const int firstLine = n == 0 ? 126 : 130;
    for (int r = 0; r < rowCount; ++r) {
      op.step(122, [&] { p.events->yield(); });
      if (op.test(firstLine, [&] { return table.cellView(r, n).size() > width; }))
        op.step(firstLine + 2, [&] { width = std::max<int>(width, table.cellView(r, n).size()); });
    }
    widths.push_back(width);
  }
  return widths;
}

/// Steps 160 to 166: the header line, each header padded to its column's width.
void AppendHeaderLine(ReportingOperation& op, const Platform& p, const ResultsTable& table,
                      const std::vector<int>& widths, QString& line) {
  const int columns = table.columns();
  for (int n = 0; n < columns; ++n) {
    op.step(160, [&] { p.events->yield(); });
    if (op.test(162, [&] { return WidthAt(widths, n) >= table.header(n).size(); }))
      op.step(164, [&] { AppendCell(line, table.header(n), WidthAt(widths, n)); });
    else
      op.step(166, [&] { AppendCell(line, table.header(n), 0); });
  }
}

/// Steps 192 to 208: the line of row \p r, each cell padded to its column's width.
void AppendRowLine(ReportingOperation& op, const Platform& p, const ResultsTable& table,
                   const std::vector<int>& widths, int r, QString& line) {
  const int columns = table.columns();
  for (int n = 0; n < columns; ++n) {
    op.step(192, [&] { p.events->yield(); });
    const int testLine = n == 0 ? 196 : 202;
    if (op.test(testLine, [&] { return WidthAt(widths, n) >= table.cellView(r, n).size(); }))
      op.step(testLine + 2, [&] { AppendCell(line, table.cellView(r, n), WidthAt(widths, n)); });
    else
      op.step(testLine + 4, [&] { AppendCell(line, table.cellView(r, n), 0); });
  }
}

}  // namespace

void PushButton1_Click(const Platform& p, ResultsTable& table) {
  ReportingOperation op(*p.dialogs, location::kSaveText);
  QString fileName;
  // The dialog asks before it lets the user pick an existing file: a report written over a
  // file by mistake would lose it.
  op.step(114, [&] { fileName = p.dialogs->saveFile(QStringLiteral("Save"), kTextReportFilter, true); });
  if (op.test(118, [&] { return fileName.isEmpty(); })) return;
  op.step(120, [&] { p.pointer->set(Pointer::Busy); });
  op.step(122, [&] { SaveListviewProperlySpaced(p, table, fileName, p.progress); });
  op.step(124, [&] { p.pointer->set(Pointer::Default); });
}

void SaveListviewProperlySpaced(const Platform& p, ResultsTable& table, const QString& path,
                                ProgressDisplay* progress) {
  ReportingOperation op(*p.dialogs, location::kSaveTextWriter);
  const QString status = QStringLiteral("Writing file: ") + FileNameOfPath(path);

  if (progress) ShowProgress(op, p, *progress, 102, 1, status);
  const std::vector<int> widths = MeasureColumns(op, p, table);
  if (progress) ShowProgress(op, p, *progress, 144, 10, status);

  QString line;
  line.reserve(aligned::LineCapacity(widths));
  std::unique_ptr<TextFile> file;
  op.step(156, [&] { file = p.files->createTextFile(path); });

  // A file that could not be created has been reported once; writing its lines would only
  // repeat that report for every row, so the writing is skipped and the progress ends.
  if (file) {
    AppendHeaderLine(op, p, table, widths, line);
    op.step(170, [&] { file->writeLine(line); });
    if (progress) ShowProgress(op, p, *progress, 174, 20, status);

    // One line per marked row.
    const int rowCount = table.rows();
    for (int r = 0; r < rowCount; ++r) {
      const int rowNumber = r + 1;
      op.step(184, [&] { p.events->yield(); });
      line.resize(0);  // keeps the reserved capacity
      if (!op.test(188, [&] { return table.checked(r); })) continue;
      AppendRowLine(op, p, table, widths, r, line);
      if (progress) {
        op.step(212, [&] { p.events->yield(); });
        op.step(214, [&] {
          const int total = table.rows();
          if (total == 0) throw Failure(QStringLiteral("Division by zero"));
          progress->setValue((rowNumber + total / 2000) / static_cast<double>(total) * 100.0);
        });
        if (op.test(216, [&] { return rowNumber % 1000 == 0; }))
          op.step(218, [&] {
            progress->setText(status + QStringLiteral(" (") + QString::number(rowNumber) + QLatin1Char(')'));
          });
        op.step(220, [&] { p.events->yield(); });
      }
      op.step(222, [&] { file->writeLine(line); });
    }
  }

  if (progress) {
    op.step(228, [&] { progress->setValue(100); });
    op.step(230, [&] { progress->setText(QStringLiteral("Done.")); });
  }
  if (file) op.step(232, [&] { file->close(); });
  file.reset();
  if (progress) {
    op.step(240, [&] { progress->setValue(0); });
    op.step(242, [&] { progress->setText(QStringLiteral("Progress Bar")); });
  }
}

}  // namespace tess

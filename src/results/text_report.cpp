// "4. Save Results As Text File" and the writer of the aligned text report.
//
// Every cell is padded with spaces to the widest entry of its column (header and all rows,
// marked or not) and followed by a TAB, the last cell of a line included; lines end in CR LF.
// The numbers passed to the reporting operation are the lines an error report names.
#include <algorithm>
#include <memory>
#include <vector>

#include "app/error_report.h"
#include "app/shell_helpers.h"
#include "results/aligned_text.h"
#include "results/outputs.h"

namespace tess {

using aligned::AppendCell;
using aligned::WidthAt;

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
  const auto yield = [&] { p.events->yield(); };

  if (progress) {
    op.step(102, yield);
    op.step(104, [&] { progress->setValue(1); });
    op.step(106, [&] { progress->setText(status); });
    op.step(108, yield);
  }

  // Measure: the widest of the header and every row's cell, per column.
  std::vector<int> widths;
  int columnCount = 0;
  op.step(112, [&] { columnCount = table.columns(); });
  for (int n = 0; n < columnCount; ++n) {
    int width = 0;
    if (op.test(116, [&] { return table.header(n).size() > width; }))
      op.step(118, [&] { width = std::max<int>(width, table.header(n).size()); });
    int rowCount = 0;
    op.step(120, [&] { rowCount = table.rows(); });
    const int firstLine = n == 0 ? 126 : 130;
    for (int r = 0; r < rowCount; ++r) {
      op.step(122, yield);
      if (op.test(firstLine, [&] { return table.cellView(r, n).size() > width; }))
        op.step(firstLine + 2, [&] { width = std::max<int>(width, table.cellView(r, n).size()); });
    }
    op.step(138, [&] { widths.push_back(width); });
  }

  if (progress) {
    op.step(144, yield);
    op.step(146, [&] { progress->setValue(10); });
    op.step(148, [&] { progress->setText(status); });
    op.step(150, yield);
  }

  QString line;
  line.reserve(aligned::LineCapacity(widths));
  std::unique_ptr<TextFile> file;
  op.step(156, [&] { file = p.files->createTextFile(path); });

  // A file that could not be created has been reported once; writing its lines would only
  // repeat that report for every row, so the writing is skipped and the progress ends.
  if (file) {
    // The header line.
    int headerColumns = 0;
    op.step(158, [&] { headerColumns = table.columns(); });
    for (int n = 0; n < headerColumns; ++n) {
      op.step(160, yield);
      if (op.test(162, [&] { return WidthAt(widths, n) >= table.header(n).size(); })) {
        op.step(164, [&] {
          const int width = WidthAt(widths, n);
          AppendCell(line, table.header(n), width);
        });
      } else {
        op.step(166, [&] { AppendCell(line, table.header(n), 0); });
      }
    }
    op.step(170, [&] { file->writeLine(line); });

    if (progress) {
      op.step(174, yield);
      op.step(176, [&] { progress->setValue(20); });
      op.step(178, [&] { progress->setText(status); });
      op.step(180, yield);
    }

    // One line per marked row.
    int rowCount = 0;
    op.step(182, [&] { rowCount = table.rows(); });
    for (int r = 0; r < rowCount; ++r) {
      const int rowNumber = r + 1;
      op.step(184, yield);
      line.resize(0);  // keeps the reserved capacity
      if (!op.test(188, [&] { return table.checked(r); })) continue;
      int columns = 0;
      op.step(190, [&] { columns = table.columns(); });
      for (int n = 0; n < columns; ++n) {
        op.step(192, yield);
        const int testLine = n == 0 ? 196 : 202;
        if (op.test(testLine, [&] { return WidthAt(widths, n) >= table.cellView(r, n).size(); })) {
          op.step(testLine + 2, [&] {
            const int width = WidthAt(widths, n);
            AppendCell(line, table.cellView(r, n), width);
          });
        } else {
          op.step(testLine + 4, [&] { AppendCell(line, table.cellView(r, n), 0); });
        }
      }
      if (progress) {
        op.step(212, yield);
        op.step(214, [&] {
          const int total = table.rows();
          if (total == 0) throw Failure(QStringLiteral("Division by zero"));
          progress->setValue((rowNumber + total / 2000) / static_cast<double>(total) * 100.0);
        });
        if (op.test(216, [&] { return rowNumber % 1000 == 0; }))
          op.step(218, [&] {
            progress->setText(status + QStringLiteral(" (") + QString::number(rowNumber) + QLatin1Char(')'));
          });
        op.step(220, yield);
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

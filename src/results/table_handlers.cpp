// The results table's own commands: "Clear Results" and the Delete key.
#include "base/error_report.h"
#include "results/table_handlers.h"

namespace tess {

namespace {
constexpr int kDeleteKey = 46;
}  // namespace

void PushButton5_Click(const Platform& p, ResultsTable& table) {
  ReportingOperation op(*p.dialogs, location::kClearResults);
  op.step(100, [&] {
    // The text report, the workbook export and the extraction run read the table row by row
    // while yielding; removing the rows under them would make every later read fail.
    if (p.pointer->busy()) return;
    table.clearRows();
  });
}

void ResultsKeyDown(const Platform& p, ResultsTable& table, int keyCode, int selectedRow) {
  if (keyCode != kDeleteKey) return;
  if (p.pointer->busy()) return;
  if (table.rows() == 0) return;
  if (selectedRow < 0 || selectedRow >= table.rows()) return;  // nothing selected
  table.removeRow(selectedRow);
}

}  // namespace tess

// The results table's own handlers and its three outputs.
#pragma once

#include <QString>

#include "extraction/spreadsheet.h"
#include "platform/platform.h"
#include "results/results_table.h"

namespace tess {

/// "Clear Results".
void PushButton5_Click(const Platform& p, ResultsTable& table);
/// A key pressed on the table (46 = Delete); \p selectedRow is -1 when none is selected.
void ResultsKeyDown(const Platform& p, ResultsTable& table, int keyCode, int selectedRow);

/// "4. Save Results As Text File".
void PushButton1_Click(const Platform& p, ResultsTable& table);
/// Writes the aligned text report; \p progress may be null.
void SaveListviewProperlySpaced(const Platform& p, ResultsTable& table, const QString& path,
                                ProgressDisplay* progress);

/// "4. Save Results As Excel File".
void PushButton13_Click(const Platform& p, ResultsTable& table, SpreadsheetFactory& factory);

/// "Copy Results To Clipboard".
void PushButton2_Click(const Platform& p, ResultsTable& table);
/// Builds the aligned clipboard text (no header, tails trimmed) and places it.
void CopyListviewProperlySpaced(const Platform& p, ResultsTable& table);

}  // namespace tess

// The results table's own handlers and its three outputs.
#pragma once

#include <QString>

#include "extraction/spreadsheet.h"
#include "platform/platform.h"
#include "results/results_table.h"

namespace tess {

/// "Clear Results": removes every row, keeps the columns. Refused while the window is busy
/// (hourglass), so that no running operation loses the rows it is reading.
void PushButton5_Click(const Platform& p, ResultsTable& table);
/// A key pressed on the table: Delete (46) removes the selected row unless the window is
/// busy. \p selectedRow is 0-based, -1 when none is selected. Modifiers are not consulted.
void ResultsKeyDown(const Platform& p, ResultsTable& table, int keyCode, int selectedRow);

/// "4. Save Results As Text File".
void PushButton1_Click(const Platform& p, ResultsTable& table);
/// Writes the aligned text report; \p progress may be null. Reports its own failures.
void SaveListviewProperlySpaced(const Platform& p, ResultsTable& table, const QString& path,
                                ProgressDisplay* progress);

/// "4. Save Results As Excel File".
void PushButton13_Click(const Platform& p, ResultsTable& table, SpreadsheetFactory& factory);

/// "Copy Results To Clipboard".
void PushButton2_Click(const Platform& p, ResultsTable& table);
/// Builds the aligned clipboard text (no header, tails trimmed) and places it. Failures
/// other than the clipboard's own reach the caller.
void CopyListviewProperlySpaced(const Platform& p, ResultsTable& table);
/// Empties the clipboard: up to 1000 attempts, failures swallowed.
void ClearClipboard(const Platform& p);
/// Places \p text on the clipboard: up to 1000 attempts, failures swallowed.
void SetClipboardText(const Platform& p, const QString& text);

/// Filter of the text report's save dialog.
inline const QString kTextReportFilter = QStringLiteral("Text Files (*.txt)|*.txt|All Files (*.*)|*.*|");

}  // namespace tess

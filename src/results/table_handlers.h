// The results table's own commands: "Clear Results" and the Delete key.
#pragma once

#include "platform/platform.h"
#include "results/results_table.h"

namespace tess {

/// "Clear Results": removes every row, keeps the columns. Refused while the window is busy
/// (hourglass), so that no running operation loses the rows it is reading.
void PushButton5_Click(const Platform& p, ResultsTable& table);
/// A key pressed on the table: Delete (46) removes the selected row unless the window is
/// busy. \p selectedRow is 0-based, -1 when none is selected. Modifiers are not consulted.
void ResultsKeyDown(const Platform& p, ResultsTable& table, int keyCode, int selectedRow);

}  // namespace tess

// "4. Save Results As Excel File": the results table copied into a new workbook.
#pragma once

#include "extraction/spreadsheet.h"
#include "platform/platform.h"
#include "results/results_table.h"

namespace tess {

/// "4. Save Results As Excel File".
void PushButton13_Click(const Platform& p, ResultsTable& table, SpreadsheetFactory& factory);

}  // namespace tess

// The checks that a spreadsheet application instance can be created.
#pragma once

#include <QString>

#include "extraction/spreadsheet.h"
#include "platform/platform.h"

namespace tess {

/// Start-up check: true when an instance can be created; otherwise shows the advice
/// message and returns false (the caller then ends the program).
bool IsInstalledCheck(const Platform& p, SpreadsheetFactory& factory);
/// Export check: false (after its message) when no instance can be created.
bool SaveResultsAsExcelFileIsExcelInstalled(const Platform& p, SpreadsheetFactory& factory);

/// The advice shown when the start-up check cannot create an instance.
QString NotInstalledAdvice();

}  // namespace tess

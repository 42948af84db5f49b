// The spreadsheet service backed by the workbook engine.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "extraction/spreadsheet.h"
#include "platform/platform.h"

namespace tess::workbook {
struct WorkbookInfo;
}

namespace tess {

/// Gives the path an added workbook is written to when it is shown; throws Failure.
using ResultsPathMaker = std::function<QString()>;

/// The factory backed by the workbook engine. Opening reads the file with the engine; an
/// added workbook is written, when it is made visible, to a new .xlsx file (by default in the
/// temporary folder, else where \p resultsPath says) and opened with \p shell; when that
/// fails a message (titled \p applicationTitle) names the file.
std::unique_ptr<SpreadsheetFactory> CreateEngineSpreadsheetFactory(Shell& shell, Dialogs& dialogs,
                                                                   const QString& applicationTitle,
                                                                   ResultsPathMaker resultsPath = {});

/// The read-only workbook that opening a file gives, made from what the engine read from it:
/// for readers that call the engine themselves and want the values the service gives.
std::unique_ptr<SpreadsheetWorkbook> OpenedEngineWorkbook(workbook::WorkbookInfo info);

}  // namespace tess

// The spreadsheet service backed by the workbook engine.
#pragma once

#include <QString>
#include <memory>

#include "extraction/spreadsheet.h"
#include "platform/platform.h"

namespace tess {

/// The factory backed by the workbook engine. Opening reads the file with the engine; an
/// added workbook is written, when it is made visible, to a new .xlsx file in the temporary
/// folder and opened with \p shell; when that fails a message (titled \p applicationTitle)
/// names the file.
std::unique_ptr<SpreadsheetFactory> CreateEngineSpreadsheetFactory(Shell& shell, Dialogs& dialogs,
                                                                   const QString& applicationTitle);

}  // namespace tess

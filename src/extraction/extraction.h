// The extraction run and the availability checks.
#pragma once

#include "extraction/spreadsheet.h"
#include "filelist/file_list.h"
#include "platform/platform.h"
#include "results/results_table.h"

namespace tess {

/// "3. Start Extracting". Holds the busy flag that makes a second press during a run a no-op.
class ExtractionRun {
 public:
  void PushButton3_Click(const Platform& p, FileList& files, ResultsTable& table,
                         SpreadsheetFactory& factory);
  bool busy() const { return busy_; }

 private:
  bool busy_ = false;
};

/// Start-up check: true when an instance can be created; otherwise shows the advice
/// message and returns false (the caller then ends the program).
bool IsInstalledCheck(const Platform& p, SpreadsheetFactory& factory);
/// Export check: false (after its message) when no instance can be created.
bool SaveResultsAsExcelFileIsExcelInstalled(const Platform& p, SpreadsheetFactory& factory);

/// The factory backed by the workbook engine.
std::unique_ptr<SpreadsheetFactory> CreateEngineSpreadsheetFactory(Shell& shell, Dialogs& dialogs,
                                                                   const QString& applicationTitle);

}  // namespace tess

// The extraction run and the availability checks.
#pragma once

#include <QLocale>
#include <QString>
#include <QVariant>
#include <memory>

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

/// The advice shown when the start-up check cannot create an instance.
QString NotInstalledAdvice();

/// Turns property values into the texts the results table shows: texts as they are, numbers
/// in decimal, dates in local time as the locale's short date, a blank and the locale's time
/// with seconds (its long time format without the zone name); a date at exactly local
/// midnight as the date alone. The patterns are worked out once per converter.
class PropertyValueText {
 public:
  explicit PropertyValueText(const QLocale& locale = QLocale::system());
  QString operator()(const QVariant& value) const;

 private:
  QLocale locale_;
  QString dateFormat_;
  QString timeFormat_;
};

/// The factory backed by the workbook engine. Opening reads the file with the engine; an
/// added workbook is written, when it is made visible, to a new .xlsx file in the temporary
/// folder and opened with \p shell; when that fails a message (titled \p applicationTitle)
/// names the file.
std::unique_ptr<SpreadsheetFactory> CreateEngineSpreadsheetFactory(Shell& shell, Dialogs& dialogs,
                                                                   const QString& applicationTitle);

}  // namespace tess

// The checks that a spreadsheet application instance can be created: at start-up, and before
// the results are exported into a new workbook.
#include "extraction/availability.h"

#include <QStringList>

#include "base/error_report.h"
#include "base/shell_helpers.h"

namespace tess {

QString NotInstalledAdvice() {
  return QStringList{
      QStringLiteral("Error 842001. A normal instance of Excel could not be created."),
      QStringLiteral("1. Please make sure Excel is installed on this computer."),
      QStringLiteral("2. Please open Excel normally and make sure a blank spreadsheet opens immediately "
                     "without any interrupting window (such as an Excel file recovery window)."),
      QStringLiteral("3. Please make sure that when you double-click on a XLS or XLSX file that Excel "
                     "opens normally without any interrupting messages."),
      QStringLiteral("4. All versions of Excel are supported by this software except for the rare Excel "
                     "Starter and Student editions."),
  }
      .join(QStringLiteral("\r\n\r\n"));
}

bool IsInstalledCheck(const Platform& p, SpreadsheetFactory& factory) {
  // The instance only proves the service works: it is dropped at once, without quit.
  const bool obtained = Silently(false, [&] { return factory.create() != nullptr; });
  if (obtained) return true;
  ShowMessage(p, NotInstalledAdvice());
  return false;
}

bool SaveResultsAsExcelFileIsExcelInstalled(const Platform& p, SpreadsheetFactory& factory) {
  bool failed = false;
  bool obtained = false;
  try {
    obtained = factory.create() != nullptr;  // dropped at once, without quit
  } catch (...) {
    failed = true;
  }
  if (!obtained)
    ShowMessage(p, QStringLiteral("Excel is not installed on this computer. You need to have it installed "
                                  "to use this software without error."));
  return !failed;  // the result follows the failure, not the message
}

}  // namespace tess

// Placeholder bodies until the extraction run lands.
#include "extraction/extraction.h"
namespace tess {
void ExtractionRun::PushButton3_Click(const Platform&, FileList&, ResultsTable&, SpreadsheetFactory&) {}
bool IsInstalledCheck(const Platform&, SpreadsheetFactory&) { return true; }
bool SaveResultsAsExcelFileIsExcelInstalled(const Platform&, SpreadsheetFactory&) { return true; }
std::unique_ptr<SpreadsheetFactory> CreateEngineSpreadsheetFactory(Shell&, Dialogs&, const QString&) {
  return nullptr;
}
}  // namespace tess

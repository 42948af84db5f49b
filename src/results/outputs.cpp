// Placeholder bodies until the outputs land.
#include "results/outputs.h"
namespace tess {
// Each of these bodies returns at once without touching the table, the platform, the path or the
// progress display.
void PushButton5_Click(const Platform&, ResultsTable&) {}
void ResultsKeyDown(const Platform&, ResultsTable&, int, int) {}
void PushButton1_Click(const Platform&, ResultsTable&) {}
void SaveListviewProperlySpaced(const Platform&, ResultsTable&, const QString&, ProgressDisplay*) {}
void PushButton13_Click(const Platform&, ResultsTable&, SpreadsheetFactory&) {}
void PushButton2_Click(const Platform&, ResultsTable&) {}
void CopyListviewProperlySpaced(const Platform&, ResultsTable&) {}
}  // namespace tess

// "4. Save Results As Text File" and the writer of the aligned text report.
#pragma once

#include <QString>

#include "platform/platform.h"
#include "results/results_table.h"

namespace tess {

/// "4. Save Results As Text File".
void PushButton1_Click(const Platform& p, ResultsTable& table);
/// Writes the aligned text report; \p progress may be null. Reports its own failures.
void SaveListviewProperlySpaced(const Platform& p, ResultsTable& table, const QString& path,
                                ProgressDisplay* progress);

/// Filter of the text report's save dialog.
inline const QString kTextReportFilter = QStringLiteral("Text Files (*.txt)|*.txt|All Files (*.*)|*.*|");

}  // namespace tess

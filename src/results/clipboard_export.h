// "Copy Results To Clipboard": the marked rows as aligned text.
#pragma once

#include <QString>

#include "platform/platform.h"
#include "results/results_table.h"

namespace tess {

/// "Copy Results To Clipboard".
void PushButton2_Click(const Platform& p, ResultsTable& table);
/// Builds the aligned clipboard text (no header, tails trimmed) and places it. Failures
/// other than the clipboard's own reach the caller.
void CopyListviewProperlySpaced(const Platform& p, ResultsTable& table);
/// Empties the clipboard: up to 1000 attempts, failures swallowed.
void ClearClipboard(const Platform& p);
/// Places \p text on the clipboard: up to 1000 attempts, failures swallowed.
void SetClipboardText(const Platform& p, const QString& text);

}  // namespace tess

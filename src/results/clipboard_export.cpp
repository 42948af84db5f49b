// "Copy Results To Clipboard": the marked rows as aligned text without a header, each line's
// final TAB and trailing spaces removed, CR LF after every line.
#include <algorithm>
#include <vector>

#include "base/error_report.h"
#include "base/shell_helpers.h"
#include "results/aligned_text.h"
#include "results/clipboard_export.h"

namespace tess {

namespace {

constexpr int kClipboardAttempts = 1000;

const QString kCopiedMessage =
    QStringLiteral("Results have been copied to the clipboard.") + QStringLiteral("\r\r") +
    QStringLiteral("Click a text area where you normally type and press Ctrl+V to paste the clipboard.");

/// Runs a clipboard operation until it succeeds or has failed kClipboardAttempts times.
/// The clipboard may be held by another program for a moment; failures are not reported.
template <class F>
void Retry(F&& attempt) {
  for (int i = 0; i < kClipboardAttempts; ++i) {
    try {
      if (attempt()) return;
    } catch (...) {
    }
  }
}

}  // namespace

void ClearClipboard(const Platform& p) {
  Retry([&] { return p.clipboard->clear(); });
}

void SetClipboardText(const Platform& p, const QString& text) {
  Retry([&] { return p.clipboard->setText(text); });
}

void CopyListviewProperlySpaced(const Platform& p, ResultsTable& table) {
  if (table.rows() == 0) return;

  // Widths come from the cells of all rows, marked or not; headers do not count.
  const int columnCount = table.columns();
  std::vector<int> widths;
  widths.reserve(columnCount);
  for (int n = 0; n < columnCount; ++n) {
    int width = 0;
    const int rowCount = table.rows();
    for (int r = 0; r < rowCount; ++r) {
      p.events->yield();
      width = std::max<int>(width, table.cellView(r, n).size());
    }
    widths.push_back(width);
  }

  QString text;
  const int rowCount = table.rows();
  text.reserve(aligned::LineCapacity(widths) * rowCount);
  for (int r = 0; r < rowCount; ++r) {
    p.events->yield();
    if (!table.checked(r)) continue;
    const qsizetype lineStart = text.size();
    const int columns = table.columns();
    for (int n = 0; n < columns; ++n) {
      p.events->yield();
      aligned::AppendCell(text, table.cellView(r, n), aligned::WidthAt(widths, n));
    }
    // The line's final TAB goes, then the spaces before it (an empty last cell keeps the
    // TAB in front of it). Nothing before this line is touched.
    qsizetype end = text.size();
    if (end > lineStart) --end;
    while (end > lineStart && text.at(end - 1) == QLatin1Char(' ')) --end;
    text.truncate(end);
    text += QLatin1String("\r\n");
  }

  ClearClipboard(p);
  SetClipboardText(p, text);
}

void PushButton2_Click(const Platform& p, ResultsTable& table) {
  ReportingOperation op(*p.dialogs, location::kCopyClipboard);
  op.step(106, [&] { CopyListviewProperlySpaced(p, table); });
  op.step(108, [&] { ShowMessage(p, kCopiedMessage); });
}

}  // namespace tess

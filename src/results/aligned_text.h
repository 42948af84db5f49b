// Pieces shared by the two aligned text outputs (the text report and the clipboard text).
#pragma once

#include <QString>
#include <QStringView>
#include <vector>

#include "platform/platform.h"

namespace tess::aligned {

/// The measured width of column \p n (0-based); a column added after measuring has none.
inline int WidthAt(const std::vector<int>& widths, int n) {
  if (n < 0 || n >= static_cast<int>(widths.size())) throw Failure(QStringLiteral("Subscript out of range"));
  return widths[n];
}

/// Appends \p cell, the spaces that fill it to \p width (none when it is longer: a text is
/// never cut) and a TAB.
inline void AppendCell(QString& line, QStringView cell, int width) {
  line += cell;
  if (width > cell.size()) line.resize(line.size() + (width - cell.size()), QLatin1Char(' '));
  line += QLatin1Char('\t');
}

/// Upper bound of one line's length for the given widths, to reserve once per output.
inline qsizetype LineCapacity(const std::vector<int>& widths) {
  qsizetype total = 2;  // CR LF
  for (int w : widths) total += w + 1;
  return total;
}

}  // namespace tess::aligned

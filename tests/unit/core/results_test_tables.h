// Small results tables for the output tests, written as data.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <vector>

#include "results/results_table.h"

namespace tess::testing {

struct TableRow {
  QStringList cells;  ///< first cell, then sub-items 1, 2, ...
  bool checked = true;
};

/// Fills \p table with the given headers and rows (replacing what it held).
inline void Fill(ResultsTable& table, const QStringList& headers, const std::vector<TableRow>& rows) {
  table.clearColumns();
  table.clearRows();
  for (const QString& h : headers) table.addColumn(h);
  for (const TableRow& row : rows) {
    const int r = table.addRow(row.cells.value(0));
    for (int k = 1; k < row.cells.size(); ++k) table.setSubItem(r, k, row.cells[k]);
    table.setChecked(r, row.checked);
  }
}

/// The bytes of a file, or "<missing>" when it cannot be read.
inline QByteArray FileBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArrayLiteral("<missing>");
  return f.readAll();
}

/// An expected text written as the layouts are described: "·" for a space, "⇥" for a TAB,
/// "¶" for CR LF.
inline QString Layout(const char* visible) {
  return QString::fromUtf8(visible)
      .replace(QChar(0x00B7), QLatin1Char(' '))
      .replace(QChar(0x21E5), QLatin1Char('\t'))
      .replace(QChar(0x00B6), QLatin1String("\r\n"));
}

}  // namespace tess::testing

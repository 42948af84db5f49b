// The table an extraction run fills, seen through the operations the run uses. The results
// table implements it; the run needs nothing else of it.
#pragma once

#include <QString>
#include <QVariant>

namespace tess {

/// Rows are 0-based; column headers are appended in order, "Filename" first. Each operation
/// may throw Failure.
class ResultsSink {
 public:
  virtual ~ResultsSink() = default;
  virtual int rows() const = 0;
  virtual void clearColumns() = 0;
  virtual void addColumn(const QString& header) = 0;
  virtual void clearRows() = 0;
  /// Appends a row with its first cell; returns its index.
  virtual int addRow(const QString& firstCell) = 0;
  /// Sets sub-item \p k (k >= 1) of \p row to \p text; \p value is the number or date the
  /// text shows, for the properties a workbook keeps as numbers and dates (invalid for texts).
  virtual void setSubItem(int row, int k, const QString& text, const QVariant& value) = 0;
  virtual void setChecked(int row, bool checked) = 0;
};

}  // namespace tess

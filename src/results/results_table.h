// The results table: column headers ("Filename" first) and rows of texts with a check mark.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

#include "extraction/results_sink.h"

namespace tess {

/// Rows and columns are 0-based here. Column 0 of a row is its first cell (the path);
/// column n > 0 is its sub-item n. A sub-item never set reads as empty text. Reading a row
/// or column that is not there throws Failure.
class ResultsTable : public QAbstractTableModel, public ResultsSink {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int columns() const { return static_cast<int>(headers_.size()); }
  int rows() const override { return static_cast<int>(rows_.size()); }
  const QString& header(int column) const;
  /// The cell of \p column in \p row (0 = first cell).
  QString cell(int row, int column) const;
  /// The same cell without a copy: valid until the table next changes.
  QStringView cellView(int row, int column) const;
  /// The number or date behind the text of a cell, when the run gave one (invalid otherwise).
  QVariant value(int row, int column) const;
  bool checked(int row) const;

  void clearColumns() override;
  void addColumn(const QString& header) override;
  void clearRows() override;
  /// Appends a row with its first cell; returns its index.
  int addRow(const QString& firstCell) override;
  /// Sets sub-item \p k (k >= 1) of \p row.
  void setSubItem(int row, int k, const QString& text, const QVariant& value) override;
  void setSubItem(int row, int k, const QString& text) { setSubItem(row, k, text, QVariant()); }
  void setChecked(int row, bool checked) override;
  void removeRow(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct Row {
    QString first;
    QStringList sub;      // sub[k - 1] is sub-item k
    QVariantList values;  // values[k - 1] is the number or date behind sub-item k
    bool checked = false;
  };
  void checkRow(int row) const;

  QStringList headers_;
  std::vector<Row> rows_;
};

}  // namespace tess

/*
 * Keeps the results as column headers plus rows. Each row holds a first cell, a list of sub-item
 * texts that grows as needed, a parallel list of typed values and a check flag. Callers read them
 * through accessors that check the index and throw Failure, and views read them through the Qt
 * item-model interface. Every change is wrapped in the model's begin/end calls or a dataChanged
 * signal so that attached views stay in step. A sub-item slot that was never filled reads as empty
 * text or an invalid value, not as an error.
 */
#include "results/results_table.h"

#include "platform/platform.h"

namespace tess {

void ResultsTable::checkRow(int row) const {
  if (row < 0 || row >= rows()) throw Failure(QStringLiteral("Index out of bounds"));
}

const QString& ResultsTable::header(int column) const {
  if (column < 0 || column >= columns()) throw Failure(QStringLiteral("Index out of bounds"));
  return headers_[column];
}

QString ResultsTable::cell(int row, int column) const {
  checkRow(row);
  if (column < 0) throw Failure(QStringLiteral("Index out of bounds"));
  const Row& r = rows_[row];
  if (column == 0) return r.first;
  // Column n reads sub[n - 1], and only the row's own list bounds it, not columns(). For example,
  // a row with two sub-items read at column 3 gives empty text.
  return column <= r.sub.size() ? r.sub[column - 1] : QString();
}

QStringView ResultsTable::cellView(int row, int column) const {
  checkRow(row);
  if (column < 0) throw Failure(QStringLiteral("Index out of bounds"));
  const Row& r = rows_[row];
  if (column == 0) return r.first;
  return column <= r.sub.size() ? QStringView(r.sub[column - 1]) : QStringView();
}

QVariant ResultsTable::value(int row, int column) const {
  checkRow(row);
  if (column < 0) throw Failure(QStringLiteral("Index out of bounds"));
  const Row& r = rows_[row];
  // Column 0 never has a value. The values list can be shorter than sub, so a sub-item set only as
  // text reads as an invalid QVariant.
  return column > 0 && column <= r.values.size() ? r.values[column - 1] : QVariant();
}

bool ResultsTable::checked(int row) const {
  checkRow(row);
  return rows_[row].checked;
}

void ResultsTable::clearColumns() {
  beginResetModel();
  headers_.clear();
  endResetModel();
}

void ResultsTable::addColumn(const QString& header) {
  beginInsertColumns({}, columns(), columns());
  headers_.append(header);
  endInsertColumns();
}

void ResultsTable::clearRows() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

int ResultsTable::addRow(const QString& firstCell) {
  const int row = rows();
  beginInsertRows({}, row, row);
  rows_.push_back(Row{firstCell, {}, {}, false});
  endInsertRows();
  return row;
}

void ResultsTable::setSubItem(int row, int k, const QString& text, const QVariant& value) {
  checkRow(row);
  if (k < 1) throw Failure(QStringLiteral("Index out of bounds"));
  QStringList& sub = rows_[row].sub;
  while (sub.size() < k) sub.append(QString());
  sub[k - 1] = text;
  QVariantList& values = rows_[row].values;
  // The values list grows only for a valid value. An invalid value past its end adds nothing,
  // while one inside it overwrites the older value, so text-only updates clear a stale number.
  if (value.isValid() || k <= values.size()) {
    while (values.size() < k) values.append(QVariant());
    values[k - 1] = value;
  }
  // Sub-item k is view column k. A sub-item stored beyond the header count has no view column, so
  // no signal is sent for it.
  if (k < columns()) emit dataChanged(index(row, k), index(row, k));
}

void ResultsTable::setChecked(int row, bool checked) {
  checkRow(row);
  rows_[row].checked = checked;
  // With no columns there is no column-0 index to signal, so the flag changes without a notice.
  if (columns() > 0) emit dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole});
}

void ResultsTable::removeRow(int row) {
  checkRow(row);
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

int ResultsTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows(); }
int ResultsTable::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns(); }

QVariant ResultsTable::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return cell(index.row(), index.column());
  if (role == Qt::CheckStateRole && index.column() == 0)
    return rows_[index.row()].checked ? Qt::Checked : Qt::Unchecked;
  return {};
}

bool ResultsTable::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
  // Any check state other than Qt::Checked, partially checked included, clears the mark.
  setChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags ResultsTable::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant ResultsTable::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < columns())
    return headers_[section];
  return {};
}

}  // namespace tess

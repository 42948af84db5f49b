// The file list: the paths the extraction run will open, in order, duplicates allowed.
#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace tess {

/// Collapses doubled separators ("/") in one left-to-right pass over non-overlapping pairs
/// (three in a row become two). A leading run of two or more becomes exactly two (a
/// network-style path); a single leading separator (an absolute path) stays single.
QString RemoveDoubleBackslashes(const QString& path);

/// A list model of plain path texts. Rows are 0-based here; reading a row that is not
/// there throws Failure, as the operations that read by position expect.
class FileList : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  int count() const { return static_cast<int>(entries_.size()); }
  const QString& at(int row) const;
  void append(const QString& text);
  void appendMany(const QStringList& texts);
  void removeAt(int row);
  void clear();
  void setText(int row, const QString& text);
  /// True when any entry equals \p text exactly (IsInListview).
  bool contains(const QString& text) const { return entries_.contains(text); }
  const QStringList& entries() const { return entries_; }

  /// Sets the single column's header (start-up adds the column).
  void setColumnHeader(const QString& header);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QStringList entries_;
  QString header_;
};

}  // namespace tess

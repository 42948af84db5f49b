// The two list views of the main window: the file list (ListView1) and the results table
// (ListView2).
#pragma once

#include <QCursor>
#include <QStringList>
#include <QTreeView>
#include <optional>

#include "filelist/file_list.h"
#include "results/results_table.h"
#include "ui/list_reorder.h"

namespace tess {

/// Rows of plain text under one header; entries are moved by dragging them with the mouse,
/// and file paths dragged in from outside are dropped onto it.
class FileListView : public QTreeView {
  Q_OBJECT
 public:
  FileListView(FileList& list, QWidget* parent = nullptr);

  /// The pointer shown while an entry is dragged is read from this .ICO file.
  void setDragPointerFile(const QString& path) { dragPointerFile_ = path; }
  const QString& dragPointerFile() const { return dragPointerFile_; }
  /// Row of the selected entry, -1 when none.
  int selectedRow() const;
  ListReorder& reorder() { return reorder_; }

 signals:
  /// Local paths dropped onto the list, in the order the drag data gives them, and the names
  /// of dropped items that cannot be taken (see DroppedPaths).
  void pathsDropped(const QStringList& paths, const QStringList& untaken);
  void entryDoubleClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void pressed(const QPoint& pos);
  const QCursor& dragPointer();

  FileList& list_;
  ListReorder reorder_;
  QString dragPointerFile_;
  std::optional<QCursor> dragPointer_;
};

/// The results table with a check box in front of each row. Delete removes the selected row;
/// no other key command (copy, select all) is offered.
class ResultsView : public QTreeView {
  Q_OBJECT
 public:
  ResultsView(ResultsTable& table, QWidget* parent = nullptr);
  int selectedRow() const;

 signals:
  void deletePressed(int selectedRow);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

/// Local file paths of drag data, in order; empty when it offers none. A path whose bytes are
/// not valid UTF-8 has no faithful text here (it would become another path, one that does not
/// exist): it is left out and, when \p untaken is given, added there as a name to show.
QStringList DroppedPaths(const QMimeData* data, QStringList* untaken = nullptr);

}  // namespace tess

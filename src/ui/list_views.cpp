/*
 * Two read-only, single-row-selection tree views share one configuration: one over the FileList
 * model and one over the ResultsTable model. The file view feeds its mouse press, move and release
 * into a ListReorder, which swaps rows, and applies the selection and scrolling that ListReorder
 * asks for. Paths dragged in from outside are read by DroppedPaths from the raw uri-list bytes and
 * handed on through pathsDropped. The results view turns Delete into deletePressed and swallows
 * copy and select-all.
 */
#include "ui/list_views.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include "platform/qt/cursor_file.h"

namespace tess {
namespace {

void ConfigureReportView(QTreeView* view) {
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  view->setUniformRowHeights(true);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setAllColumnsShowFocus(true);
  // Reordering is done by the mouse handlers below, not by Qt's drag and drop.
  view->setDragEnabled(false);
  // While dragging, the list scrolls only to the rows that ListReorder asks for.
  view->setAutoScroll(false);
  view->header()->setStretchLastSection(false);
  view->header()->setSectionsMovable(false);
  view->viewport()->setMouseTracking(true);
}

int SelectedRow(const QTreeView* view) {
  const QModelIndexList rows = view->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}

}  // namespace

QStringList DroppedPaths(const QMimeData* data, QStringList* untaken) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  // The list as the drag source wrote it: QMimeData::urls() decodes escaped bytes as UTF-8
  // and turns those that are not into U+FFFD, losing the file's real name.
  const QByteArray list = data->data(QStringLiteral("text/uri-list"));
  // When there is no raw list, the names are taken as urls() decodes them, and the round-trip
  // check below does not vet them.
  if (list.isEmpty()) {
    for (const QUrl& url : data->urls())
      if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
  }
  for (QByteArray line : list.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    QByteArray ascii;  // bytes outside ASCII taken as escaped, as some sources leave them raw
    for (const char c : line) {
      const auto u = static_cast<unsigned char>(c);
      // For example, a raw byte 0xE9 becomes "%E9" and a tab becomes "%09", so QUrl can parse the
      // line and the decoding below gets the same bytes back.
      if (u >= 0x80 || u < 0x20)
        ascii += '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
      else
        ascii += c;
    }
    const QUrl url(QString::fromLatin1(ascii));
    if (!url.isLocalFile()) continue;
    QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!url.host().isEmpty()) bytes.prepend("//" + url.host(QUrl::FullyEncoded).toLatin1());
    const QString path = QFile::decodeName(bytes);
    // Only a faithful name survives decoding and re-encoding unchanged: with UTF-8 names, a lone
    // 0xE9 byte decodes to U+FFFD, re-encodes as other bytes, and so goes to untaken.
    if (QFile::encodeName(path) == bytes)
      paths << path;
    else if (untaken)
      *untaken << path;
  }
  return paths;
}

// ---- File list ---------------------------------------------------------------------------

FileListView::FileListView(FileList& list, QWidget* parent) : QTreeView(parent), list_(list), reorder_(list) {
  // The view holds the list and its model by reference, so the FileList must outlive the view.
  setModel(&list);
  ConfigureReportView(this);
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  header()->setVisible(false);  // until start-up adds the column
}

int FileListView::selectedRow() const { return SelectedRow(this); }

const QCursor& FileListView::dragPointer() {
  // The pointer is loaded at the first press on an entry and then kept, so the file must be set
  // before that and a later setDragPointerFile has no effect.
  if (!dragPointer_) {
    try {
      dragPointer_ = LoadCursorFile(dragPointerFile_);
    } catch (...) {
      dragPointer_ = QCursor(Qt::SizeVerCursor);  // no drag.ico beside the program
    }
  }
  return *dragPointer_;
}

void FileListView::pressed(const QPoint& pos) {
  // Any press starts dragging, even on empty space; the entry from an earlier click stays the
  // dragged one until another entry is clicked or its row is removed.
  reorder_.press();
  const QModelIndex hit = indexAt(pos);
  if (!hit.isValid()) return;
  // A click on an entry: it is selected and becomes the dragged entry.
  viewport()->setCursor(dragPointer());
  setCurrentIndex(hit);
  reorder_.click(hit.row());
}

void FileListView::mousePressEvent(QMouseEvent* event) {
  QTreeView::mousePressEvent(event);
  pressed(event->position().toPoint());
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeView::mouseDoubleClickEvent(event);
  pressed(event->position().toPoint());
  emit entryDoubleClicked();
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
  // Without a button held, moves go to the base view; while dragging they do not, so Qt's
  // drag-selection never runs.
  if (!reorder_.dragging()) {
    QTreeView::mouseMoveEvent(event);
    return;
  }
  const QModelIndex hit = indexAt(event->position().toPoint());
  const ListReorder::Move move =
      reorder_.move(hit.isValid() ? hit.row() : -1, event->globalPosition().toPoint().y());
  if (move.select >= 0) setCurrentIndex(list_.index(move.select));
  if (move.scrollTo >= 0) scrollTo(list_.index(move.scrollTo));
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
  QTreeView::mouseReleaseEvent(event);
  reorder_.release();
  viewport()->unsetCursor();  // back to the window's pointer
}

namespace {
/// True when drag data offers local files, whether or not their names can be taken.
bool OffersLocalFiles(const QMimeData* data) {
  QStringList untaken;
  // Names that cannot be taken count as well, so such a drop is still accepted and the window can
  // report them.
  return !DroppedPaths(data, &untaken).isEmpty() || !untaken.isEmpty();
}
}  // namespace

void FileListView::dragEnterEvent(QDragEnterEvent* event) {
  if (!OffersLocalFiles(event->mimeData()))
    event->ignore();  // no file paths: the drop is refused
  else
    event->acceptProposedAction();
}

void FileListView::dragMoveEvent(QDragMoveEvent* event) {
  if (!OffersLocalFiles(event->mimeData()))
    event->ignore();
  else
    event->acceptProposedAction();
}

void FileListView::dropEvent(QDropEvent* event) {
  QStringList untaken;
  const QStringList paths = DroppedPaths(event->mimeData(), &untaken);
  if (paths.isEmpty() && untaken.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  emit pathsDropped(paths, untaken);
}

// ---- Results table -----------------------------------------------------------------------

ResultsView::ResultsView(ResultsTable& table, QWidget* parent) : QTreeView(parent) {
  setModel(&table);
  ConfigureReportView(this);
}

int ResultsView::selectedRow() const { return SelectedRow(this); }

void ResultsView::keyPressEvent(QKeyEvent* event) {
  // The row is -1 when nothing is selected.
  if (event->key() == Qt::Key_Delete) {  // with or without modifiers
    event->accept();
    emit deletePressed(selectedRow());
    return;
  }
  // These are accepted and dropped, so neither the base view nor a parent widget acts on them.
  if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)) {
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

}  // namespace tess

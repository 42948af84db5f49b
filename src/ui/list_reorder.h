// Moving entries of the file list with the mouse: press, click on an entry, move, release.
#pragma once

#include <QPersistentModelIndex>

#include "filelist/file_list.h"

namespace tess {

/// The drag state of the file list. The dragged entry is held as a persistent index, so it
/// follows its row when others are removed and is gone when its own row is removed or the
/// list is cleared.
class ListReorder {
 public:
  /// Pointer heights (screen pixels) above and below which a move scrolls the list.
  static constexpr int kScrollUpBelow = 305;
  static constexpr int kScrollDownAbove = 364;

  explicit ListReorder(FileList& list) : list_(list) {}

  /// A mouse button went down on the list (any button).
  void press() { dragging_ = true; }
  /// An entry was clicked: it becomes the dragged entry.
  void click(int row) { dragged_ = QPersistentModelIndex(list_.index(row)); }
  /// The button was released; the dragged entry stays.
  void release() { dragging_ = false; }

  struct Move {
    int select = -1;    ///< row to select, -1 for none
    int scrollTo = -1;  ///< row to make visible, -1 for none
  };
  /// The pointer moved over row \p hitRow (-1: no entry) at screen height \p screenY.
  /// While dragging, swaps the texts of the dragged and the hit row (when they differ) and the
  /// hit row becomes the dragged entry.
  Move move(int hitRow, int screenY);

  bool dragging() const { return dragging_; }
  /// Row of the dragged entry, -1 when there is none.
  int draggedRow() const { return dragged_.isValid() ? dragged_.row() : -1; }

 private:
  FileList& list_;
  bool dragging_ = false;
  QPersistentModelIndex dragged_;
};

}  // namespace tess

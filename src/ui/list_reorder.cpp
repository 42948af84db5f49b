#include "ui/list_reorder.h"

namespace tess {

ListReorder::Move ListReorder::move(int hitRow, int screenY) {
  Move result;
  if (!dragging_) return result;
  const int from = draggedRow();
  if (hitRow < 0 || hitRow >= list_.count() || from < 0) return result;
  const QString moving = list_.at(from);
  const QString hit = list_.at(hitRow);
  if (hit == moving) return result;  // over itself, or over an equal duplicate

  // A swap, not an insertion: only the two rows involved change.
  list_.setText(from, hit);
  list_.setText(hitRow, moving);
  result.select = hitRow;
  dragged_ = QPersistentModelIndex(list_.index(hitRow));

  if (screenY < kScrollUpBelow && hitRow > 0)
    result.scrollTo = hitRow - 1;
  else if (screenY > kScrollDownAbove && hitRow + 1 < list_.count())
    result.scrollTo = hitRow + 1;
  return result;
}

}  // namespace tess

/*
 * Keeps the file list's path texts as a flat Qt list model and collapses doubled separators in
 * built paths. Every change to the entries is wrapped in the model's begin/end or changed
 * notifications, so attached views stay in step. Reading or editing by position throws Failure
 * outside 0..count()-1.
 */
#include "filelist/file_list.h"

#include "platform/platform.h"

namespace tess {
namespace {

const QChar kSeparator = QLatin1Char('/');

// Keeps one separator of each adjacent pair. For "a///b", index 1 pairs with index 2 and only one
// is kept, while index 3 stands alone, giving "a//b".
QString CollapseDoubled(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    out.append(text[i]);
    // Non-overlapping pairs, left to right: of three in a row, two remain.
    if (text[i] == kSeparator && i + 1 < text.size() && text[i + 1] == kSeparator) ++i;
  }
  return out;
}

// Starts at 1 so that each character is compared with the one before it; an empty or one-character
// path gives false.
bool HasDoubledSeparator(const QString& path) {
  const QChar* d = path.constData();
  for (qsizetype i = 1; i < path.size(); ++i)
    if (d[i] == kSeparator && d[i - 1] == kSeparator) return true;
  return false;
}

}  // namespace

QString RemoveDoubleBackslashes(const QString& path) {
  if (!HasDoubledSeparator(path)) return path;  // nothing doubled: the same text, no copy
  if (!path.startsWith(kSeparator)) return CollapseDoubled(path);
  // j counts the leading separators. "///srv//x" gives j = 3, lead "//" and the result "//srv/x";
  // "/a//b" gives j = 1 and "/a/b".
  qsizetype j = 0;
  while (j < path.size() && path[j] == kSeparator) ++j;
  // One leading separator is the root of every absolute path and stays one; a longer run
  // (a network-style "//server/share") becomes exactly two.
  const QString lead = j == 1 ? QString(kSeparator) : QStringLiteral("//");
  return lead + CollapseDoubled(QStringView(path).mid(j));
}

const QString& FileList::at(int row) const {
  if (row < 0 || row >= count()) throw Failure(QStringLiteral("Index out of bounds"));
  return entries_[row];
}

void FileList::append(const QString& text) {
  beginInsertRows({}, count(), count());
  entries_.append(text);
  endInsertRows();
}

void FileList::appendMany(const QStringList& texts) {
  if (texts.isEmpty()) return;
  // Announces rows count() to count()+n-1 before appending; an empty list has already returned,
  // since its range would end before it starts.
  beginInsertRows({}, count(), count() + static_cast<int>(texts.size()) - 1);
  entries_.append(texts);
  endInsertRows();
}

void FileList::removeAt(int row) {
  if (row < 0 || row >= count()) throw Failure(QStringLiteral("Index out of bounds"));
  beginRemoveRows({}, row, row);
  entries_.removeAt(row);
  endRemoveRows();
}

void FileList::clear() {
  // A model reset rather than a row removal, so views drop every row at once.
  beginResetModel();
  entries_.clear();
  endResetModel();
}

void FileList::setText(int row, const QString& text) {
  if (row < 0 || row >= count()) throw Failure(QStringLiteral("Index out of bounds"));
  entries_[row] = text;
  emit dataChanged(index(row), index(row));
}

void FileList::setColumnHeader(const QString& header) {
  header_ = header;
  emit headerDataChanged(Qt::Horizontal, 0, 0);
}

// Rows exist only under the invisible root; a valid parent is an item, and items in a list have no
// children.
int FileList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant FileList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return entries_[index.row()];
  return {};
}

QVariant FileList::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole) return header_;
  return {};
}

}  // namespace tess

#include "base/shell_helpers.h"

namespace tess {

QString ApplicationTitle(const QString& productName) {
  QString title = productName;
  do {
    const qsizetype blank = title.lastIndexOf(QLatin1Char(' '));
    if (blank < 0) break;  // one word: nothing left to remove
    title.truncate(blank);
  } while (title.size() > 40);
  return title;
}

bool FileExists(FileSystem& fs, const QString& path) {
  try {
    return fs.hasModificationTime(path);
  } catch (...) {
    return false;
  }
}

bool RegularFileExists(FileSystem& fs, const QString& path) {
  try {
    return FileExists(fs, path) && fs.isExistingFile(path);
  } catch (...) {
    return false;
  }
}

QString FileNameOfPath(const QString& path) {
  const qsizetype sep = path.lastIndexOf(QLatin1Char('/'));
  return sep < 0 ? path : path.mid(sep + 1);
}

void ShowMessage(const Platform& p, const QString& text) {
  p.dialogs->message(text, p.applicationTitle, MessageIcon::None, MessageButtons::Ok);
}

}  // namespace tess

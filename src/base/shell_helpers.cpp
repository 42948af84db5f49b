#include "base/shell_helpers.h"

#include <QDir>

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

QString BesideProgram(const Platform& p, const QString& relative) {
  const QString beside = p.programFolder + QLatin1Char('/') + relative;
  const QString installed =
      QDir::cleanPath(p.programFolder + QStringLiteral("/../share/tessarine/") + relative);
  for (const QString& candidate : {beside, installed}) {
    try {
      p.files->attributes(candidate);  // throws when nothing is there
      return candidate;
    } catch (...) {
    }
  }
  return beside;
}

void ShowMessage(const Platform& p, const QString& text) {
  p.dialogs->message(text, p.applicationTitle, MessageIcon::None, MessageButtons::Ok);
}

}  // namespace tess

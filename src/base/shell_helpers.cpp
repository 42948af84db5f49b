/*
 * Helpers the application shell shares: a window title cut down from the product name, existence
 * tests that answer false instead of failing, the last name of a path, the lookup of files kept
 * beside the program, and a plain message box.
 */
#include "base/shell_helpers.h"

#include <QDir>

#include "base/error_report.h"

namespace tess {

QString ApplicationTitle(const QString& productName) {
  QString title = productName;
  do {
    const qsizetype blank = title.lastIndexOf(QLatin1Char(' '));
    if (blank < 0) break;  // one word: nothing left to remove
    // The loop always cuts at least once, then only while the result is over 40 characters: "Big
    // Word Tool" becomes "Big Word" and stops there.
    title.truncate(blank);
  } while (title.size() > 40);
  return title;
}

bool FileExists(FileSystem& fs, const QString& path) {
  return Silently(false, [&] { return fs.hasModificationTime(path); });
}

bool RegularFileExists(FileSystem& fs, const QString& path) {
  // FileExists is tested first, so isExistingFile is only asked about a path whose modification
  // time could be read.
  return Silently(false, [&] { return FileExists(fs, path) && fs.isExistingFile(path); });
}

QString FileNameOfPath(const QString& path) {
  const qsizetype sep = path.lastIndexOf(QLatin1Char('/'));
  return sep < 0 ? path : path.mid(sep + 1);
}

QString BesideProgram(const Platform& p, const QString& relative) {
  const QString beside = p.programFolder + QLatin1Char('/') + relative;
  const QString installed =
      QDir::cleanPath(p.programFolder + QStringLiteral("/../share/tessarine/") + relative);
  // The copy beside the program wins over the installed one; cleanPath folds the "/.." so the
  // second candidate is a plain path.
  for (const QString& candidate : {beside, installed}) {
    // attributes() throws when nothing is there.
    if (Silently(false, [&] {
          p.files->attributes(candidate);
          return true;
        }))
      return candidate;
  }
  return beside;
}

void ShowMessage(const Platform& p, const QString& text) {
  p.dialogs->message(text, p.applicationTitle, MessageIcon::None, MessageButtons::Ok);
}

}  // namespace tess

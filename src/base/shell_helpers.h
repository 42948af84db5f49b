// Small shared operations of the application shell.
#pragma once

#include <QString>

#include "platform/platform.h"

namespace tess {

/// The product name shown as window caption.
inline const QString kProductName = QStringLiteral("Tessarine");

/// The application title derived from a product name: the last blank and everything after it
/// are removed, at least once and then while the result is longer than 40 characters.
/// A name without a blank is kept whole.
QString ApplicationTitle(const QString& productName);

/// True when the last-modification time of \p path can be read; never fails.
bool FileExists(FileSystem& fs, const QString& path);
/// FileExists for a file the program reads itself (the pointer images): true only for a
/// regular file, so that a pipe or device of that name, which reading could wait on for
/// ever, or a folder, counts as absent. Never fails.
bool RegularFileExists(FileSystem& fs, const QString& path);

/// The text after the last separator of \p path; the whole path when it has none; empty
/// when it ends with a separator.
QString FileNameOfPath(const QString& path);

/// Where the file or folder \p relative (such as "HAND-M.CUR", "Samples" or "x/o.cjs") that
/// the program keeps beside itself is: in the program folder when it is there (a build
/// folder), else in ../share/tessarine relative to it when it is there (an installed
/// program), else the program folder's path, which names the absent file. Never fails.
QString BesideProgram(const Platform& p, const QString& relative);

/// Shows a message with the application title, OK only, no icon.
void ShowMessage(const Platform& p, const QString& text);

}  // namespace tess

// The folder procedures (module AddFolder): the breadth-first subfolder walk, the file lister,
// the small path tests and the admission rule for files found in folders. Used by the folder
// scan, by dropped folders and by the sample files.
#pragma once

#include <QString>
#include <QStringList>
#include <climits>
#include <functional>
#include <optional>

#include "platform/platform.h"

namespace tess {

/// The platform's path limit (PATH_MAX): 4096 bytes of a path's encoded form, its end
/// included. Folders of this many bytes or more are not descended into, subfolder names of
/// this many bytes or more are not taken up.
inline constexpr qsizetype kMaxPathBytes = PATH_MAX;
/// Attribute sets of folders the walk leaves out: hidden + system + folder, and the same with link.
inline constexpr int kHiddenSystemFolder = attr::kHidden | attr::kSystem | attr::kFolder;  // 22
inline constexpr int kHiddenSystemFolderLink = kHiddenSystemFolder | attr::kLink;          // 1046
/// Attribute set of a file the admission rule skips: hidden + archive and nothing else.
inline constexpr int kHiddenArchive = attr::kHidden | attr::kArchive;  // 34

/// True for the file-system root ("/", or a run of separators only).
bool IsRootFolder(const QString& path);
/// \p folder with a trailing separator; the root keeps its single one.
QString WithTrailingSeparator(const QString& folder);
/// \p folder + "/" + \p name, without adding a separator when \p folder already ends with one
/// (the root), so a file in the root never gets a doubled separator.
QString JoinFolderFile(const QString& folder, const QString& name);

/// True when \p path names an existing regular file; failures give false.
bool IsExistingFile(FileSystem& fs, const QString& path);
/// True when the attribute set of \p path has the folder bit; failures give false.
bool IsFolder(FileSystem& fs, const QString& path);

/// Extends \p list (folder paths, each ending with "/") in place with all their subfolders,
/// level by level: first-level subfolders grouped by parent, then the second level, and so on.
/// Subfolders whose attribute set is exactly 22 or 1046 are left out; the listed folders
/// themselves stay, but such a folder is not descended into unless it is the root. A folder
/// whose subfolders cannot be listed because access is denied or it is missing is removed
/// from \p list silently. Other failures are reported (location::kSubDirectories). Yields once
/// per folder and once per subfolder. \p recurse false walks one level only.
void GetSubDirectories2016(const Platform& p, QStringList& list, bool recurse);

/// Names of the files in \p folder that match the wildcard \p pattern (letter case ignored,
/// "*.*" matching every name), hidden files included, in listing order, keeping only names
/// for which IsExistingFile(folder + "/" + name) holds. Throws Failure when the folder
/// cannot be listed.
QStringList ListFolderFiles(FileSystem& fs, const QString& folder, const QString& pattern);

/// The attribute tests of the admission rule for a built path: an existing file whose
/// attribute set is not exactly hidden + archive. Throws Failure when the attributes cannot
/// be read.
bool PassesAdmissionTests(FileSystem& fs, const QString& path);

/// The admission rule, silently: the entry text for file \p name found in \p folder (no
/// trailing separator), or nothing when the name begins with "~", the file does not exist,
/// its attribute set is exactly hidden + archive, or a test fails.
std::optional<QString> AdmittedEntry(FileSystem& fs, const QString& folder, const QString& name);

/// The walk of a folder that is not scanned through the button (a dropped folder, a folder
/// given to tessarine-cli): \p folder and all its subfolders in level order
/// (GetSubDirectories2016), and in each the files matching \p pattern that the admission rule
/// takes, handed to \p take one folder at a time, in listing order; \p take returns false to
/// end the walk. A folder that cannot be listed and a file whose tests fail are skipped
/// silently. Yields after each folder. Returns false when the walk dropped \p folder itself
/// (access denied, or missing), so that nothing could come from it.
bool WalkFolderFiles(const Platform& p, const QString& folder, const QString& pattern,
                     const std::function<bool(const QStringList& entries)>& take);

}  // namespace tess

// The walk of a folder PATH: the folder scan's order and admission rule, on the bytes of the
// file system's names, so that every name is walked whatever its bytes, and with a word for
// everything it cannot walk.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "tessarine/workbook.h"

namespace tess::cli {

/// Where a file of the run lies, as far as the walk knows it.
struct FileOrigin {
  /// The folder of the walk, kept open while its files are read; null: opened by its path.
  std::shared_ptr<const workbook::OpenFolder> folder;
  std::size_t nameAt = 0;                    ///< where the name within the folder begins in the path
  workbook::FileHints hints;
};

struct WalkEvents {
  /// A file the admission rule takes, in walk order, where it lies, and the reason it cannot
  /// be read when that is known already (its path is over the system's limit); false ends the
  /// walk.
  std::function<bool(std::string path, FileOrigin origin, std::string error)> file;
  /// A folder that could not be walked, or whose subfolders could not all be listed: its path
  /// and the reason. What lies beneath it is not in the walk.
  std::function<void(const std::string& path, const std::string& reason)> folderFailed;
  /// A name of the walk that is not valid UTF-8: the outputs show it with U+FFFD in place of
  /// its bad bytes. Said once per name; its files are still read.
  std::function<void(const std::string& path)> nameNotUtf8;
};

/// \p path with doubled separators collapsed as the file list collapses them (a leading run
/// of two or more becomes exactly two), ending with one separator: what the walk puts before
/// the names of the files it finds in \p path itself.
std::string FolderPrefix(const std::string& path);

/// Walks \p folder and all its subfolders level by level (the folder, its subfolders in name
/// order, then theirs), one listing per folder, handing over in each the files whose names
/// match \p pattern, in name order: regular files (links followed) whose names do not begin
/// with "~" and that are not writable hidden files. Links to folders are not followed.
/// Separators doubled in \p folder are collapsed as the file list collapses them. Returns
/// false when \p events.file ended the walk.
bool WalkFolder(const std::string& folder, const QString& pattern, const WalkEvents& events);

}  // namespace tess::cli

// The machine's file system behind the FileSystem interface (POSIX calls).
#pragma once

#include <sys/stat.h>

#include <vector>

#include "platform/platform.h"

namespace tess {

/// Maps POSIX file types and modes to the attribute bits the program tests:
/// folder 16; hidden 2 = name begins with "."; read-only 1 = the owner may not write;
/// archive 32 = every regular file; link 1024 = symbolic link; system 4 = never.
/// Listings are sorted by name (case-insensitively, then exactly) so that they are stable.
class LocalFileSystem final : public FileSystem {
 public:
  static LocalFileSystem& instance();

  int attributes(const QString& path) override;
  QStringList subfolders(const QString& folder) override;
  QStringList files(const QString& folder, const QString& pattern) override;
  /// A regular file (links followed); folders, pipes, sockets and devices are not.
  bool isExistingFile(const QString& path) override;
  /// Only names that begin with '.' are hidden here.
  bool mayBeHidden(const QString& path) override;

  /// One file of a listing: its name, and whether it is a regular file (links followed), as
  /// the listing itself says it without a look at each file.
  struct ListedFile {
    QString name;
    bool regular;
    bool utf8Name;  // the name on disk is valid UTF-8, so that `name` leads back to the file
  };
  /// files() with each file's kind.
  std::vector<ListedFile> listFiles(const QString& folder, const QString& pattern);
  bool hasModificationTime(const QString& path) override;
  std::unique_ptr<TextFile> createTextFile(const QString& path) override;
};


/// Wildcard match as directory listings do it: "*" any run, "?" one character, letter case
/// ignored, and a pattern ending in ".*" also matches names without a dot ("*.*" matches all).
bool MatchesWildcard(const QString& name, const QString& pattern);

}  // namespace tess

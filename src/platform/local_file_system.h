// The machine's file system behind the FileSystem interface (POSIX calls).
#pragma once

#include <sys/stat.h>

#include <QHash>
#include <QStringView>
#include <chrono>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace tess {

/// Maps POSIX file types and modes to the attribute bits the program tests:
/// folder 16; hidden 2 = name begins with "."; read-only 1 = the owner may not write;
/// archive 32 = every regular file; link 1024 = symbolic link; system 4 = never.
/// Listings are sorted by name (case-insensitively, then exactly) so that they are stable.
/// A walk costs one listing per folder and no look at each file the listing describes: the
/// files of a subfolder listing are kept for the files() listing of that folder, and the
/// tests of the files of the last files() listing are answered from it. For one thread.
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

  bool hasModificationTime(const QString& path) override;
  std::unique_ptr<TextFile> createTextFile(const QString& path) override;

 private:
  /// A file of a listing, and whether it is a regular file (links followed), as the listing
  /// says without a look at each file.
  struct Listed {
    QString name;
    bool regular;
  };
  /// The files of a subfolder listing, kept for the listing of the folder's files.
  struct Kept {
    std::vector<Listed> files;
    std::chrono::steady_clock::time_point at;
  };
  /// Files older than this, or beyond this many names in all, are listed again.
  static constexpr std::chrono::minutes kKeptFor{5};
  static constexpr std::size_t kMaxKeptNames = 1'000'000;

  /// Lists \p folder once: its files (not folders, nor links to folders), and its subfolder
  /// names into \p subfolders when given.
  std::vector<Listed> List(const QString& folder, QStringList* subfolders);
  /// The file of the last files() listing at \p path, or nullptr.
  const Listed* FindListed(const QString& path);

  QHash<QString, Kept> kept_;  // by folder, ending with "/"
  std::size_t keptNames_ = 0;
  QString listedBase_;         // the folder of the last files() listing, ending with "/"
  std::vector<Listed> listed_;  // its files, in the order given
  std::size_t next_ = 0;        // where the next lookup in listed_ starts
};


/// Hidden, on this platform: a name that begins with '.', other than "." and "..".
bool IsHiddenName(QStringView name);

/// The attribute set (see LocalFileSystem) of the file \p name from its lstat() result \p link
/// and, for a symbolic link, the stat() result of its target \p target (the link's own when it
/// dangles; otherwise the same as \p link).
int AttributesFromStat(const struct stat& link, const struct stat& target, QStringView name);

/// Sorts a listing by name, as every listing of the program is sorted: without regard to case,
/// then exactly. Each name is case-folded once, not in every comparison.
template <class Container, class NameOf>
void SortListing(Container& items, NameOf nameOf) {
  const auto n = static_cast<std::size_t>(items.size());
  std::vector<std::pair<QString, std::size_t>> keyed;
  keyed.reserve(n);
  for (std::size_t i = 0; i < n; ++i) keyed.emplace_back(nameOf(items[i]).toCaseFolded(), i);
  std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return nameOf(items[a.second]) < nameOf(items[b.second]);
  });
  Container sorted;
  sorted.reserve(items.size());
  for (const auto& k : keyed) sorted.push_back(std::move(items[k.second]));
  items = std::move(sorted);
}

/// Wildcard match as directory listings do it: "*" any run, "?" one character, letter case
/// ignored, and a pattern ending in ".*" also matches names without a dot ("*.*" matches all).
bool MatchesWildcard(const QString& name, const QString& pattern);

}  // namespace tess

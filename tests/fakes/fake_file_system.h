// File systems for tests of the folder walk and the file list: an in-memory tree whose
// folders list in the order they were made, and a decorator that makes chosen operations of
// any file system fail or report other attribute sets. Header only, so GUI tests can use it.
#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/local_file_system.h"
#include "platform/platform.h"

namespace tess::fakes {

/// "/a/b/" and "/a/b" name the same node; the root is "/".
inline QString NormalisedPath(QString path) {
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path;
}

/// An in-memory file system. Paths are absolute ("/x/y"); the root "/" always exists.
class MemoryFileSystem : public FileSystem {
 public:
  MemoryFileSystem() { nodes_.insert(QStringLiteral("/"), Node{true, attr::kFolder, {}}); }

  /// Adds a folder (and any missing parents) with the given attribute set.
  void addFolder(const QString& path, int attributes = attr::kFolder) {
    const QString p = NormalisedPath(path);
    if (p == QLatin1String("/")) {
      nodes_[p].attributes = attributes;
      return;
    }
    ensureParent(p);
    if (!nodes_.contains(p)) nodes_[parentOf(p)].children << p;
    nodes_[p] = Node{true, attributes, nodes_.value(p).children};
  }
  /// Adds a file (and any missing parent folders) with the given attribute set.
  void addFile(const QString& path, int attributes = attr::kArchive) {
    const QString p = NormalisedPath(path);
    ensureParent(p);
    if (!nodes_.contains(p)) nodes_[parentOf(p)].children << p;
    nodes_[p] = Node{false, attributes, {}};
  }

  int attributes(const QString& path) override { return node(path).attributes; }
  QStringList subfolders(const QString& folder) override { return childNames(folder, true, QString()); }
  QStringList files(const QString& folder, const QString& pattern) override {
    return childNames(folder, false, pattern);
  }
  bool isExistingFile(const QString& path) override {
    auto it = nodes_.constFind(NormalisedPath(path));
    return it != nodes_.constEnd() && !it->folder;
  }
  bool hasModificationTime(const QString& path) override { return nodes_.contains(NormalisedPath(path)); }

 private:
  struct Node {
    bool folder = false;
    int attributes = 0;
    QStringList children;  // full paths, in the order they were added
  };

  static QString parentOf(const QString& p) {
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : p.left(slash);
  }
  void ensureParent(const QString& p) {
    const QString parent = parentOf(p);
    if (!nodes_.contains(parent)) addFolder(parent);
  }
  const Node& node(const QString& path) const {
    auto it = nodes_.constFind(NormalisedPath(path));
    if (it == nodes_.constEnd())
      throw FileSystemFailure(QStringLiteral("Path not found: ") + path, FileSystemFailure::kPathNotFound);
    return *it;
  }
  QStringList childNames(const QString& folder, bool folders, const QString& pattern) const {
    const Node& n = node(folder);
    if (!n.folder)
      throw FileSystemFailure(QStringLiteral("Not a folder: ") + folder, FileSystemFailure::kPathNotFound);
    QStringList names;
    for (const QString& child : n.children) {
      const Node& c = nodes_[child];
      const QString name = child.mid(child.lastIndexOf(QLatin1Char('/')) + 1);
      if (c.folder != folders) continue;
      if (!folders && !MatchesWildcard(name, pattern)) continue;
      names << name;
    }
    return names;
  }

  QMap<QString, Node> nodes_;
};

/// Wraps a file system and makes chosen operations fail or answer other attribute sets.
/// Paths are compared after NormalisedPath.
class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

  /// Listing the subfolders of these folders fails with the given error number.
  QMap<QString, int> subfolderErrors;
  /// Listing the files of these folders fails with the given error number.
  QMap<QString, int> fileListErrors;
  /// Reading the attributes of these paths fails on the given calls (1-based, per path).
  QMap<QString, QSet<int>> attributeFailuresAtCall;
  /// Attribute sets reported instead of the real ones.
  QMap<QString, int> attributeOverrides;

  /// Attribute reads of every path so far.
  int attributeCallsInAll = 0;

  int attributes(const QString& path) override {
    const QString p = NormalisedPath(path);
    ++attributeCallsInAll;
    const int call = ++attributeCalls_[p];
    if (attributeFailuresAtCall.value(p).contains(call))
      throw FileSystemFailure(QStringLiteral("Attributes unreadable: ") + path, 0);
    if (attributeOverrides.contains(p)) return attributeOverrides.value(p);
    return inner_.attributes(path);
  }
  QStringList subfolders(const QString& folder) override {
    fail(subfolderErrors, folder);
    return inner_.subfolders(folder);
  }
  QStringList files(const QString& folder, const QString& pattern) override {
    fail(fileListErrors, folder);
    return inner_.files(folder, pattern);
  }
  bool isExistingFile(const QString& path) override { return inner_.isExistingFile(path); }
  bool hasModificationTime(const QString& path) override { return inner_.hasModificationTime(path); }

 private:
  static void fail(const QMap<QString, int>& errors, const QString& folder) {
    const QString p = NormalisedPath(folder);
    if (errors.contains(p))
      throw FileSystemFailure(QStringLiteral("Listing failed: ") + folder, errors.value(p));
  }

  FileSystem& inner_;
  QMap<QString, int> attributeCalls_;
};

}  // namespace tess::fakes

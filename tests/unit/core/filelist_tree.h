// Real folder trees in a temporary folder for the file-list tests, and QString printing.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ostream>

/// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tess::fixtures {

/// A temporary folder tree; paths are given relative to its root, with "/".
class TempTree {
 public:
  TempTree() { EXPECT_TRUE(dir_.isValid()); }
  ~TempTree() {
    // Folders made unreadable by a test must be readable again to be removed.
    for (const QString& p : locked_) ::chmod(QFile::encodeName(p).constData(), 0755);
  }

  QString root() const { return dir_.path(); }
  QString path(const QString& rel) const { return dir_.path() + QLatin1Char('/') + rel; }

  /// Makes a folder (and its parents).
  QString folder(const QString& rel) {
    EXPECT_TRUE(QDir().mkpath(path(rel))) << rel.toStdString();
    return path(rel);
  }
  /// Makes a file (and its parent folders) with the given permission bits.
  QString file(const QString& rel, mode_t mode = 0644, const QByteArray& content = "x") {
    const QString full = path(rel);
    QDir().mkpath(full.left(full.lastIndexOf(QLatin1Char('/'))));
    QFile f(full);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << rel.toStdString();
    f.write(content);
    f.close();
    EXPECT_EQ(::chmod(QFile::encodeName(full).constData(), mode), 0);
    return full;
  }
  /// Takes all permissions away from a folder.
  void lock(const QString& rel) {
    locked_ << path(rel);
    ::chmod(QFile::encodeName(path(rel)).constData(), 0);
  }

 private:
  QTemporaryDir dir_;
  QStringList locked_;
};

}  // namespace tess::fixtures

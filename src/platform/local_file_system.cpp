#include "platform/local_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace tess {
namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

[[noreturn]] void ThrowErrno(int err, const QString& path) {
  int code = 0;
  if (err == EACCES || err == EPERM) code = FileSystemFailure::kAccessDenied;
  if (err == ENOENT || err == ENOTDIR) code = FileSystemFailure::kPathNotFound;
  throw FileSystemFailure(QString::fromLocal8Bit(std::strerror(err)) + QStringLiteral(": ") + path, code);
}

// The last name of a path, trailing separators left out.
QStringView LastName(QStringView path) {
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Case folding with a fast path for ASCII, which nearly every file name is.
char16_t Folded(QChar c) {
  const char16_t u = c.unicode();
  if (u < 0x80) return u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u;
  return c.toCaseFolded().unicode();
}

bool MatchFrom(const QChar* n, const QChar* nEnd, const QChar* p, const QChar* pEnd) {
  // Iterative '*' matching with one backtrack point.
  const QChar* star = nullptr;
  const QChar* resume = nullptr;
  while (n != nEnd) {
    if (p != pEnd && *p == QLatin1Char('*')) {
      star = ++p;
      resume = n;
    } else if (p != pEnd && (*p == QLatin1Char('?') || Folded(*p) == Folded(*n))) {
      ++p;
      ++n;
    } else if (star) {
      p = star;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p != pEnd && *p == QLatin1Char('*')) ++p;
  return p == pEnd;
}

template <class F>
void ForEachEntry(const QString& folder, F&& f) {
  // Closed on every way out, a failure of \p f included.
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(Native(folder).constData()), ::closedir);
  if (!dir) ThrowErrno(errno, folder);
  const int fd = ::dirfd(dir.get());
  while (dirent* e = ::readdir(dir.get())) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    f(fd, e);
  }
}

/// A text file on disk. QFile buffers the writes, so a long report costs few system calls.
class LocalTextFile final : public TextFile {
 public:
  explicit LocalTextFile(const QString& path) : file_(path) {
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
      throw Failure(file_.errorString() + QStringLiteral(": ") + path);
  }
  void writeLine(const QString& text) override {
    QByteArray bytes = text.toUtf8();
    bytes.append("\r\n", 2);
    if (!file_.isOpen() || file_.write(bytes) != bytes.size())
      throw Failure(file_.errorString() + QStringLiteral(": ") + file_.fileName());
  }
  void close() override {
    if (!file_.isOpen()) return;
    const bool flushed = file_.flush();
    file_.close();
    if (!flushed || file_.error() != QFileDevice::NoError)
      throw Failure(file_.errorString() + QStringLiteral(": ") + file_.fileName());
  }

 private:
  QFile file_;
};

}  // namespace

bool IsHiddenName(QStringView name) {
  return name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") && name != QLatin1String("..");
}

int AttributesFromStat(const struct stat& link, const struct stat& target, QStringView name) {
  int attrs = 0;
  if (S_ISLNK(link.st_mode)) attrs |= attr::kLink;
  if (S_ISDIR(target.st_mode)) attrs |= attr::kFolder;
  if (S_ISREG(target.st_mode)) attrs |= attr::kArchive;
  if ((target.st_mode & S_IWUSR) == 0) attrs |= attr::kReadOnly;
  if (IsHiddenName(name)) attrs |= attr::kHidden;
  return attrs;
}

bool MatchesWildcard(const QString& name, const QString& pattern) {
  if (MatchFrom(name.constData(), name.constData() + name.size(), pattern.constData(),
                pattern.constData() + pattern.size()))
    return true;
  if (pattern.endsWith(QLatin1String(".*")) && !name.contains(QLatin1Char('.'))) {
    const QString stem = pattern.left(pattern.size() - 2);
    return MatchFrom(name.constData(), name.constData() + name.size(), stem.constData(),
                     stem.constData() + stem.size());
  }
  return false;
}

LocalFileSystem& LocalFileSystem::instance() {
  static LocalFileSystem fs;
  return fs;
}


int LocalFileSystem::attributes(const QString& path) {
  const QByteArray native = Native(path);
  struct stat lst {};
  if (::lstat(native.constData(), &lst) != 0) ThrowErrno(errno, path);
  struct stat st = lst;
  if (S_ISLNK(lst.st_mode) && ::stat(native.constData(), &st) != 0) st = lst;  // dangling link
  return AttributesFromStat(lst, st, LastName(path));
}

QStringList LocalFileSystem::subfolders(const QString& folder) {
  QStringList names;
  ForEachEntry(folder, [&](int fd, dirent* e) {
    // Symbolic links to folders are not walked: a link back up the tree would never end.
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDir = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir) names << QFile::decodeName(e->d_name);
  });
  SortListing(names, [](const QString& name) -> const QString& { return name; });
  return names;
}

QStringList LocalFileSystem::files(const QString& folder, const QString& pattern) {
  QStringList names;
  ForEachEntry(folder, [&](int fd, dirent* e) {
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDir = ::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir) return;
    QString name = QFile::decodeName(e->d_name);
    if (MatchesWildcard(name, pattern)) names << std::move(name);
  });
  SortListing(names, [](const QString& name) -> const QString& { return name; });
  return names;
}

bool LocalFileSystem::mayBeHidden(const QString& path) { return IsHiddenName(LastName(path)); }

bool LocalFileSystem::isExistingFile(const QString& path) {
  struct stat st {};
  // Only regular files: opening a pipe or a device to read it could block or never end.
  return ::stat(Native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool LocalFileSystem::hasModificationTime(const QString& path) {
  struct stat st {};
  return ::stat(Native(path).constData(), &st) == 0;
}

std::unique_ptr<TextFile> LocalFileSystem::createTextFile(const QString& path) {
  return std::make_unique<LocalTextFile>(path);
}

}  // namespace tess

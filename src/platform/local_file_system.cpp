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

QString WithSeparator(const QString& folder) {
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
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

std::vector<LocalFileSystem::Listed> LocalFileSystem::List(const QString& folder, QStringList* subfolders) {
  std::vector<Listed> files;
  ForEachEntry(folder, [&](int fd, dirent* e) {
    // Symbolic links to folders are not walked (a link back up the tree would never end), nor
    // are they files.
    bool isDir = e->d_type == DT_DIR;
    bool regular = e->d_type == DT_REG;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      const bool known = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
      isDir = known && S_ISDIR(st.st_mode);
      regular = known && S_ISREG(st.st_mode);
      if (known && S_ISLNK(st.st_mode)) e->d_type = DT_LNK;
    }
    if (isDir) {
      if (subfolders != nullptr) *subfolders << QFile::decodeName(e->d_name);
      return;
    }
    if (e->d_type == DT_LNK) {
      struct stat st {};
      const bool known = ::fstatat(fd, e->d_name, &st, 0) == 0;
      if (known && S_ISDIR(st.st_mode)) return;
      regular = known && S_ISREG(st.st_mode);
    }
    files.push_back({QFile::decodeName(e->d_name), regular});
  });
  return files;
}

QStringList LocalFileSystem::subfolders(const QString& folder) {
  QStringList names;
  std::vector<Listed> files = List(folder, &names);
  // The folder's files are kept for the listing of its files that follows in a walk, so that
  // a folder is listed once (each listing is a round trip on a network share).
  const QString key = WithSeparator(folder);
  const auto now = std::chrono::steady_clock::now();
  if (keptNames_ + files.size() <= kMaxKeptNames) {
    keptNames_ += files.size();
    if (const auto old = kept_.constFind(key); old != kept_.constEnd()) keptNames_ -= old->files.size();
    kept_.insert(key, Kept{std::move(files), now});
  }
  SortListing(names, [](const QString& name) -> const QString& { return name; });
  return names;
}

QStringList LocalFileSystem::files(const QString& folder, const QString& pattern) {
  const QString key = WithSeparator(folder);
  std::vector<Listed> all;
  const auto kept = kept_.find(key);
  if (kept != kept_.end()) {
    const bool fresh = std::chrono::steady_clock::now() - kept->at < kKeptFor;
    if (fresh) all = std::move(kept->files);
    keptNames_ -= kept->files.size();
    kept_.erase(kept);
    if (!fresh) all = List(folder, nullptr);
  } else {
    all = List(folder, nullptr);
  }
  std::erase_if(all, [&](const Listed& f) { return !MatchesWildcard(f.name, pattern); });
  SortListing(all, [](const Listed& f) -> const QString& { return f.name; });
  // The tests of these files that follow are answered from the listing.
  listedBase_ = key;
  listed_ = std::move(all);
  next_ = 0;
  QStringList names;
  names.reserve(static_cast<qsizetype>(listed_.size()));
  for (const Listed& f : listed_) names << f.name;
  return names;
}

const LocalFileSystem::Listed* LocalFileSystem::FindListed(const QString& path) {
  if (listed_.empty() || path.size() <= listedBase_.size() || !path.startsWith(listedBase_)) return nullptr;
  const QStringView name = QStringView(path).mid(listedBase_.size());
  // Looked for from the last one found on: a walk asks in listing order.
  for (std::size_t k = 0; k < listed_.size(); ++k) {
    const std::size_t i = (next_ + k) % listed_.size();
    if (listed_[i].name == name) {
      next_ = i + 1 == listed_.size() ? 0 : i + 1;
      return &listed_[i];
    }
  }
  return nullptr;
}

bool LocalFileSystem::mayBeHidden(const QString& path) { return IsHiddenName(LastName(path)); }

bool LocalFileSystem::isExistingFile(const QString& path) {
  if (const Listed* f = FindListed(path)) return f->regular;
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

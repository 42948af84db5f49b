#include "filelist/add_folder.h"

#include <QFile>

#include "base/error_report.h"
#include "filelist/file_list.h"

namespace tess {
namespace {

const QChar kSeparator = QLatin1Char('/');

/// Bytes of \p path in the file system's encoding.
qsizetype EncodedLength(const QString& path) { return QFile::encodeName(path).size(); }

bool IsLeftOutFolder(int attributes) {
  return attributes == kHiddenSystemFolder || attributes == kHiddenSystemFolderLink;
}

/// Runs the steps of one folder of the walk. Until the first folder of the call has its
/// subfolders listed, a failure is reported and the walk goes on with the next step (a
/// failed condition counts as held). From then on a failure ends the work on the folder
/// without a report: the exception leaves the folder's body, and the walk drops or skips it.
class FolderSteps {
 public:
  explicit FolderSteps(ReportingOperation& op) : op_(op) {}

  void beginListing() { silent_ = true; }
  bool silent() const { return silent_; }

  template <class F>
  void step(int line, F&& action) {
    if (silent_) {
      op_.setLine(line);
      action();
    } else {
      op_.step(line, std::forward<F>(action));
    }
  }
  template <class F>
  bool test(int line, F&& predicate) {
    if (silent_) {
      op_.setLine(line);
      return static_cast<bool>(predicate());
    }
    return op_.test(line, std::forward<F>(predicate));
  }

 private:
  ReportingOperation& op_;
  bool silent_ = false;
};

}  // namespace

bool IsRootFolder(const QString& path) {
  if (path.isEmpty()) return false;
  for (const QChar c : path)
    if (c != kSeparator) return false;
  return true;
}

QString WithTrailingSeparator(const QString& folder) {
  return folder.endsWith(kSeparator) ? folder : folder + kSeparator;
}

QString JoinFolderFile(const QString& folder, const QString& name) {
  return folder.endsWith(kSeparator) ? folder + name : folder + kSeparator + name;
}

bool IsExistingFile(FileSystem& fs, const QString& path) {
  return Silently(false, [&] { return fs.isExistingFile(path); });
}

bool IsFolder(FileSystem& fs, const QString& path) {
  return Silently(false, [&] { return (fs.attributes(path) & attr::kFolder) != 0; });
}

void GetSubDirectories2016(const Platform& p, QStringList& list, bool recurse) {
  FileSystem& fs = *p.files;
  ReportingOperation op(*p.dialogs, location::kSubDirectories);
  FolderSteps steps(op);
  op.setLine(104);
  QStringList found;

  // The list may lose folders while it is walked; the walk goes over the folders it was given.
  const QStringList folders = list;
  op.setLine(106);
  for (const QString& v : folders) {
    try {
      if (!steps.test(108, [&] { return IsFolder(fs, v) && EncodedLength(v) < kMaxPathBytes; })) continue;
      steps.step(114, [&] { p.events->yield(); });
      if (!steps.test(116, [&] { return IsRootFolder(v) || !IsLeftOutFolder(fs.attributes(v)); })) continue;
      steps.beginListing();
      op.setLine(118);
      const QStringList names = fs.subfolders(v);
      for (const QString& n : names) {
        steps.step(120, [&] { p.events->yield(); });
        op.setLine(124);
        if (EncodedLength(n) >= kMaxPathBytes) continue;
        // Names with "?" or control characters are legal here, and their files are files the
        // user asked for: they are walked.
        if (n == QLatin1String(".") || n == QLatin1String("..")) continue;  // 130
        op.setLine(132);
        found.append(v + n + kSeparator);
      }
    } catch (const FileSystemFailure& f) {
      if (f.errorCode() == FileSystemFailure::kAccessDenied ||
          f.errorCode() == FileSystemFailure::kPathNotFound)
        list.removeOne(v);
    } catch (...) {
      // Any other failure ends the work on this folder only; what was found stays.
    }
  }

  // The deeper levels that the next call appends to `found` have passed its own tests: only
  // this level's folders are tested here, so that a deep chain costs as many tests as folders.
  const qsizetype thisLevel = found.size();
  if (recurse && !found.isEmpty()) op.step(150, [&] { GetSubDirectories2016(p, found, true); });

  for (qsizetype i = 0; i < found.size(); ++i) {
    const QString& w = found[i];
    if (i >= thisLevel) {
      op.step(160, [&] { list.append(w); });
      continue;
    }
    if (!op.test(154, [&] { return IsFolder(fs, w); })) continue;
    op.step(156, [&] { p.events->yield(); });
    if (op.test(158, [&] { return IsRootFolder(w) || !IsLeftOutFolder(fs.attributes(w)); }))
      op.step(160, [&] { list.append(w); });
  }
}

QStringList ListFolderFiles(FileSystem& fs, const QString& folder, const QString& pattern) {
  const QString base = WithTrailingSeparator(folder);
  QStringList kept;
  const QStringList names = fs.files(base, pattern);
  kept.reserve(names.size());
  for (const QString& name : names)
    if (IsExistingFile(fs, base + name)) kept.append(name);
  return kept;
}

bool PassesAdmissionTests(FileSystem& fs, const QString& path) {
  // A file that cannot be hidden cannot be a hidden archive: its attributes need no reading.
  return IsExistingFile(fs, path) && (!fs.mayBeHidden(path) || fs.attributes(path) != kHiddenArchive);
}

std::optional<QString> AdmittedEntry(FileSystem& fs, const QString& folder, const QString& name) {
  if (name.startsWith(QLatin1Char('~'))) return std::nullopt;
  const QString path = JoinFolderFile(folder, name);
  if (!Silently(false, [&] { return PassesAdmissionTests(fs, path); })) return std::nullopt;
  return RemoveDoubleBackslashes(path);
}

bool WalkFolderFiles(const Platform& p, const QString& folder, const QString& pattern,
                     const std::function<bool(const QStringList& entries)>& take) {
  const QString top = WithTrailingSeparator(folder);
  QStringList folders{top};
  GetSubDirectories2016(p, folders, true);
  const bool kept = !folders.isEmpty() && folders.front() == top;
  for (const QString& v : folders) {
    const QString f = v.chopped(1);
    const QStringList names = Silently(QStringList(), [&] { return ListFolderFiles(*p.files, f, pattern); });
    QStringList admitted;
    admitted.reserve(names.size());
    for (const QString& name : names)
      if (auto entry = AdmittedEntry(*p.files, f, name)) admitted.append(*entry);
    if (!take(admitted)) break;
    p.events->yield();
  }
  return kept;
}

}  // namespace tess

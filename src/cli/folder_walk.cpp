#include "cli/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArrayView>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "filelist/add_folder.h"
#include "platform/local_file_system.h"

namespace tess::cli {
namespace {

/// One name of a listing: its bytes, its text (U+FFFD for bad bytes) and whether they agree.
struct Name {
  std::string bytes;
  QString text;
  bool utf8;
};

bool IsUtf8(const char* s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return QByteArrayView(s, static_cast<qsizetype>(n)).isValidUtf8();
  return true;
}

/// What the admission rule makes of a listed file that is not a folder: taken, or not.
/// \p type is the listing's d_type. A file whose tests cannot be made is taken, so that its
/// reading says what is wrong with it.
bool Admitted(int dir, const char* name, unsigned char type, const QString& text) {
  if (text.startsWith(QLatin1Char('~'))) return false;
  struct stat own {};
  bool ownKnown = false;
  if (type == DT_UNKNOWN) {
    if (::fstatat(dir, name, &own, AT_SYMLINK_NOFOLLOW) != 0) return true;
    ownKnown = true;
    type = S_ISREG(own.st_mode) ? DT_REG : S_ISLNK(own.st_mode) ? DT_LNK : DT_UNKNOWN;
  }
  if (type == DT_LNK) {
    // A link is taken as its target when that is a regular file; a link has the link bit, so
    // it is never a hidden archive.
    struct stat target {};
    return ::fstatat(dir, name, &target, 0) == 0 && S_ISREG(target.st_mode);
  }
  if (type != DT_REG) return false;  // pipes, sockets, devices: no files to read
  if (!IsHiddenName(text)) return true;
  if (!ownKnown && ::fstatat(dir, name, &own, AT_SYMLINK_NOFOLLOW) != 0) return true;
  return AttributesFromStat(own, own, text) != kHiddenArchive;
}

std::string TooLong() {
  return "the path is longer than the system allows (" + std::to_string(kMaxPathBytes - 1) + " bytes)";
}

}  // namespace

std::string FolderPrefix(const std::string& path) {
  std::string out;
  out.reserve(path.size() + 1);
  std::size_t i = 0;
  while (i < path.size() && path[i] == '/') ++i;
  out.append(i >= 2 ? 2 : i, '/');
  for (; i < path.size(); ++i)
    if (path[i] != '/' || out.empty() || out.back() != '/') out += path[i];
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

bool WalkFolder(const std::string& folder, const QString& pattern, const WalkEvents& events) {
  std::deque<std::string> folders{FolderPrefix(folder)};
  std::vector<Name> files, subfolders;
  while (!folders.empty()) {
    const std::string prefix = std::move(folders.front());
    folders.pop_front();
    // The folder's own name, for messages: the root keeps its separator.
    const std::string shown = prefix.size() > 1 ? prefix.substr(0, prefix.size() - 1) : prefix;

    const int fd = ::open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    // The listing gets a descriptor of its own; the folder's stays open for its files.
    const int listed = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* opened = listed < 0 ? nullptr : ::fdopendir(listed);
    if (opened == nullptr) {
      const int err = errno;
      if (listed >= 0) ::close(listed);
      if (fd >= 0) ::close(fd);
      events.folderFailed(shown, std::string("cannot list the folder: ") + std::strerror(err));
      continue;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opened, ::closedir);
    const auto folder = std::make_shared<const workbook::OpenFolder>(fd);
    files.clear();
    subfolders.clear();
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(dir.get());
      if (e == nullptr) {
        if (errno != 0)
          events.folderFailed(shown, std::string("cannot list the whole folder: ") + std::strerror(errno));
        break;
      }
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      const std::size_t length = std::strlen(n);
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) type = DT_DIR;
      }
      Name name{std::string(n, length), QString::fromUtf8(n, static_cast<qsizetype>(length)), IsUtf8(n, length)};
      if (type == DT_DIR) {
        subfolders.push_back(std::move(name));
      } else if (MatchesWildcard(name.text, pattern) && Admitted(::dirfd(dir.get()), n, type, name.text)) {
        files.push_back(std::move(name));
      }
    }
    const auto text = [](const Name& f) -> const QString& { return f.text; };
    SortListing(files, text);
    SortListing(subfolders, text);

    for (Name& f : files) {
      std::string path = prefix + f.bytes;
      if (!f.utf8) events.nameNotUtf8(path);
      std::string error = static_cast<qsizetype>(path.size()) >= kMaxPathBytes ? TooLong() : std::string();
      FileOrigin origin{folder, prefix.size(), {/*regularFile=*/true, folder->remote}};
      if (!events.file(std::move(path), std::move(origin), std::move(error))) return false;
    }
    for (Name& s : subfolders) {
      std::string path = prefix + s.bytes;
      if (static_cast<qsizetype>(path.size()) >= kMaxPathBytes) {
        events.folderFailed(path, TooLong() + "; it was not walked");
        continue;
      }
      if (!s.utf8) events.nameNotUtf8(path);
      folders.push_back(path + '/');
    }
  }
  return true;
}

}  // namespace tess::cli

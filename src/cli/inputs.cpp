#include "cli/inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstring>

#include "cli/folder_walk.h"
#include "filelist/add_folder.h"

namespace tess::cli {
namespace {

bool IsFolderPath(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Inputs::Inputs(const Options& options) : options_(options) {
  for (const Source& s : options.sources) {
    if (!s.isList) continue;
    std::FILE* list = s.text == "-" ? stdin : std::fopen(s.text.c_str(), "re");
    struct stat st {};
    // A folder opens like a file here, and would read as an empty list.
    const int err = list == nullptr                                       ? errno
                    : ::fstat(::fileno(list), &st) != 0                   ? errno
                    : S_ISDIR(st.st_mode)                                 ? EISDIR
                                                                          : 0;
    if (err != 0) {
      if (list != nullptr && list != stdin) std::fclose(list);
      error_ = "cannot read the list " + s.text + ": " + std::strerror(err);
      return;
    }
    lists_.push_back(list);
  }
}

Inputs::~Inputs() {
  for (std::FILE* list : lists_)
    if (list != stdin) std::fclose(list);
}

std::int64_t Inputs::knownTotal() const {
  std::int64_t count = 0;
  for (const Source& s : options_.sources) {
    if (s.isList || IsFolderPath(s.text)) return -1;
    ++count;
  }
  // Of every shardCount paths the shard takes the one at shardIndex.
  const std::int64_t n = options_.shardCount, k = options_.shardIndex;
  return count / n + (count % n >= k ? 1 : 0);
}

bool Inputs::Offer(std::string path, FileOrigin origin, std::string error, const Take& take) {
  const std::int64_t index = seen_++;
  if (index % options_.shardCount != options_.shardIndex - 1) return true;
  return take(std::move(path), std::move(origin), std::move(error));
}

namespace {

/// Whether \p path, on device \p device, lies on a network file system (asked once per device).
bool OnNetworkDevice(dev_t device, const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  const bool network = workbook::IsOnNetworkDevice(device, fd);
  ::close(fd);
  return network;
}

}  // namespace

bool Inputs::Path(Messages& messages, std::string path, const Take& take) {
  struct stat st {};
  const bool known = ::stat(path.c_str(), &st) == 0;
  if (!known || !S_ISDIR(st.st_mode)) {
    // What the stat said spares the reading a second look at the file.
    FileOrigin origin;
    origin.hints.regularFile = known && S_ISREG(st.st_mode);
    origin.hints.remote = known && OnNetworkDevice(st.st_dev, path);
    if (origin.hints.remote && onNetwork_) onNetwork_();
    return Offer(std::move(path), std::move(origin), {}, take);
  }
  WalkEvents events;
  events.file = [&](std::string file, FileOrigin origin, std::string error) {
    if (origin.hints.remote && onNetwork_) onNetwork_();
    return Offer(std::move(file), std::move(origin), std::move(error), take);
  };
  events.folderFailed = [&](const std::string& folder, const std::string& reason) {
    ++folderFailures_;
    messages.problem(folder + ": " + reason);
  };
  events.nameNotUtf8 = [&](const std::string& name) {
    messages.notice(name + ": the name is not valid UTF-8; the output shows U+FFFD for its bad bytes");
  };
  return WalkFolder(path, QStringLiteral("*.") + QString::fromStdString(options_.extension), events);
}

bool Inputs::List(Messages& messages, std::FILE* list, const std::string& name, const Take& take) {
  const int end = options_.nullSeparated ? '\0' : '\n';
  std::string entry;
  // A path the system could open is shorter than its limit: a longer entry is no path (or a
  // list without line ends, such as /dev/zero), and is not held in memory.
  const auto limit = static_cast<std::size_t>(kMaxPathBytes);
  const auto fail = [&](const std::string& why) {
    listFailed_ = true;
    messages.problem("cannot read the list " + name + ": " + why);
    return true;  // the other sources are still read
  };
  for (;;) {
    const int c = ::getc_unlocked(list);
    if (c == end || c == EOF) {
      if (c == EOF && std::ferror(list)) return fail(std::strerror(errno));
      if (!options_.nullSeparated && !entry.empty() && entry.back() == '\r') entry.pop_back();  // CR LF
      if (!entry.empty() && !Path(messages, std::move(entry), take)) return false;
      entry.clear();
      if (c == EOF) return true;
      continue;
    }
    if (c == '\0') return fail("it holds a NUL byte (give -0 for a list of NUL-terminated paths)");
    if (entry.size() >= limit) return fail("an entry is longer than " + std::to_string(limit - 1) + " bytes");
    entry += static_cast<char>(c);
  }
}

void Inputs::ForEach(Messages& messages,
                     const std::function<bool(std::string path, FileOrigin origin, std::string error)>& take) {
  std::size_t nextList = 0;
  for (const Source& s : options_.sources) {
    const bool goOn =
        s.isList ? List(messages, lists_.at(nextList++), s.text == "-" ? "(standard input)" : s.text, take)
                 : Path(messages, s.text, take);
    if (!goOn) break;
  }
}

}  // namespace tess::cli

#include "cli/inputs.h"

#include <QFile>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "filelist/add_folder.h"

namespace tess::cli {

Inputs::Inputs(const Options& options) : options_(options) {
  for (const Source& s : options.sources) {
    if (!s.isList) continue;
    std::FILE* list = s.text == "-" ? stdin : std::fopen(s.text.c_str(), "re");
    if (list == nullptr) {
      error_ = "cannot open the list " + s.text + ": " + std::strerror(errno);
      return;
    }
    lists_.push_back(list);
  }
}

Inputs::~Inputs() {
  for (std::FILE* list : lists_)
    if (list != stdin) std::fclose(list);
}

bool Inputs::IsFolderPath(const Platform& p, const std::string& path) const {
  return IsFolder(*p.files, QFile::decodeName(QByteArray::fromStdString(path)));
}

std::int64_t Inputs::knownTotal(const Platform& p) const {
  std::int64_t count = 0;
  for (const Source& s : options_.sources) {
    if (s.isList || IsFolderPath(p, s.text)) return -1;
    ++count;
  }
  // Of every shardCount paths the shard takes the one at shardIndex.
  const std::int64_t n = options_.shardCount, k = options_.shardIndex;
  return count / n + (count % n >= k ? 1 : 0);
}

bool Inputs::Offer(std::string path, const std::function<bool(std::string)>& take) {
  const std::int64_t index = seen_++;
  if (index % options_.shardCount != options_.shardIndex - 1) return true;
  return take(std::move(path));
}

bool Inputs::Path(const Platform& p, std::string path, const std::function<bool(std::string)>& take) {
  if (!IsFolderPath(p, path)) {
    // The walk works on Unicode paths: a folder whose name is not UTF-8 cannot be walked, and
    // is said so rather than read as a file.
    struct stat st {};
    const bool utf8 = QByteArrayView(path.data(), static_cast<qsizetype>(path.size())).isValidUtf8();
    if (!utf8 && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      p.dialogs->message(QFile::decodeName(QByteArray::fromStdString(path)) +
                             QStringLiteral(": the folder's name is not valid UTF-8; it was not walked"),
                         p.applicationTitle, MessageIcon::Warning, MessageButtons::Ok);
      return true;
    }
    return Offer(std::move(path), take);
  }
  bool goOn = true;
  const QString pattern = QStringLiteral("*.") + QString::fromStdString(options_.extension);
  WalkFolderFiles(
      p, QFile::decodeName(QByteArray::fromStdString(path)), pattern, [&](const QStringList& entries) {
        for (const QString& entry : entries) {
          const QByteArray bytes = QFile::encodeName(entry);
          goOn = Offer(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), take);
          if (!goOn) break;
        }
        return goOn;
      });
  return goOn;
}

void Inputs::ForEach(const Platform& p, const std::function<bool(std::string path)>& take) {
  std::size_t nextList = 0;
  char* line = nullptr;
  std::size_t capacity = 0;
  for (const Source& s : options_.sources) {
    if (!s.isList) {
      if (!Path(p, s.text, take)) break;
      continue;
    }
    std::FILE* list = lists_.at(nextList++);
    bool goOn = true;
    ssize_t n;
    while (goOn && (n = ::getline(&line, &capacity, list)) >= 0) {
      if (n > 0 && line[n - 1] == '\n') --n;
      if (n > 0) goOn = Path(p, std::string(line, static_cast<std::size_t>(n)), take);
    }
    if (!goOn) break;
  }
  std::free(line);
}

}  // namespace tess::cli

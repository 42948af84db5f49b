// Entry point of the engine: maps the file, sniffs its content and hands it to the matching reader.
#include "tessarine/workbook.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "detail.h"
#include "toolkit/handles.h"
#include "toolkit/text.h"

namespace tess::workbook {
namespace {

constexpr std::string_view kNames[kBuiltinPropertyCount] = {
    "Title",           "Subject",     "Author",          "Manager",
    "Company",         "Category",    "Keywords",        "Comments",
    "Hyperlink Base",  "Template",    "Creation Date",   "Last Save Time",
    "Last Print Date", "Last Author", "Revision Number", "Total Editing Time",
};

using detail::Bytes;

bool StartsWith(Bytes b, std::string_view magic) {
  return b.size >= magic.size() && std::memcmp(b.At(0, magic.size()), magic.data(), magic.size()) == 0;
}

bool IsZip(Bytes b) {
  return StartsWith(b, std::string_view("PK\x03\x04", 4)) || StartsWith(b, std::string_view("PK\x05\x06", 4));
}
bool IsCompoundFile(Bytes b) {
  return StartsWith(b, std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

using detail::ReadOptions;

struct Reader {
  bool (*matches)(Bytes);
  WorkbookInfo (*read)(Bytes, const ReadOptions&);
  std::string_view format;  ///< what the file was read as, unless the reader says better
};

// Formats are chosen by their content, never by the file name: the first row that matches
// reads the file. Binary containers first (by their leading bytes), then markup, then text.
constexpr Reader kReaders[] = {
    {detail::ods::LooksLikePackage,
     [](Bytes b, const ReadOptions& o) { return detail::ods::ReadPackage(b, o); },
     "OpenDocument"},  // before other ZIPs
    {IsZip, detail::ReadZipWorkbook, "Office Open XML"},
    {IsCompoundFile, detail::ReadCompoundWorkbook, "Excel 97-2003"},
    {detail::oldbiff::LooksLikeOldBiff,
     [](Bytes b, const ReadOptions&) { return detail::oldbiff::ReadOldBiff(b); }, "Excel 2-4"},
    {detail::ods::LooksLikeFlat, [](Bytes b, const ReadOptions& o) { return detail::ods::ReadFlat(b, o); },
     "Flat OpenDocument"},
    {detail::xmlss::LooksLikeXmlSpreadsheet,
     [](Bytes b, const ReadOptions& o) { return detail::xmlss::ReadXmlSpreadsheet(b, o); },
     "XML Spreadsheet 2003"},
    {detail::web::LooksLikeWebPage,
     [](Bytes b, const ReadOptions& o) { return detail::web::ReadWebPage(b, {}, o); }, "Web page"},
    {detail::web::LooksLikeMimeArchive,
     [](Bytes b, const ReadOptions& o) { return detail::web::ReadMimeArchive(b, o); }, "Web archive"},
    {detail::text::LooksLikeText, [](Bytes b, const ReadOptions&) { return detail::text::ReadText(b); },
     "Text"},
};

void Fail(ReadResult& result, ErrorKind kind, std::string error) {
  result.info.reset();
  result.error = std::move(error);
  result.errorKind = kind;
}

// Every text the engine returns is well-formed UTF-8, whatever the format and whatever its
// reader made of the file's bytes: checked once here, so that no consumer cleans text again.
void MakeTextsValid(WorkbookInfo& info) {
  const auto valid = [](std::string& s) {
    if (!toolkit::IsAscii(s) && !toolkit::IsValidUtf8(s)) s = toolkit::ValidUtf8(s);
  };
  for (PropertyValue& value : info.properties)
    if (auto* text = std::get_if<std::string>(&value)) valid(*text);
  for (CustomProperty& property : info.custom) {
    valid(property.name);
    if (auto* text = std::get_if<std::string>(&property.value)) valid(*text);
  }
  if (info.label) {
    valid(info.label->id);
    valid(info.label->name);
  }
}

ReadResult ReadBytes(Bytes b, const ReadOptions& options) {
  ReadResult result;
  try {
    for (const Reader& r : kReaders) {
      if (r.matches(b)) {
        // Built in place in the result: a WorkbookInfo moved and destroyed per file costs a
        // visit of every property.
        struct InPlace {
          const Reader& reader;
          Bytes bytes;
          const ReadOptions& options;
          operator WorkbookInfo() const { return reader.read(bytes, options); }
        };
        result.info.emplace(InPlace{r, b, options});
        if (result.info->format.empty()) result.info->format = r.format;
        MakeTextsValid(*result.info);
        return result;
      }
    }
    Fail(result, ErrorKind::NotAWorkbook, "not a workbook");
  } catch (const detail::FormatError& e) {
    Fail(result, e.kind(), e.what());
  } catch (const std::bad_alloc&) {
    Fail(result, ErrorKind::OutOfMemory, "damaged workbook: out of memory");
  } catch (const std::exception& e) {
    Fail(result, ErrorKind::Damaged, std::string("damaged workbook: ") + e.what());
  }
  return result;
}

// Reads exactly \p n bytes at \p offset; returns the error text when it cannot.
std::optional<std::string> ReadFully(int fd, unsigned char* dst, std::size_t n, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, dst + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::string(std::strerror(errno));
    if (got == 0) return std::string("file changed while reading");
    done += static_cast<std::size_t>(got);
  }
  return std::nullopt;
}

// Reads up to \p n bytes from the start of the file; the count read, or nothing (errno set)
// on failure. A regular file gives fewer bytes than asked for only at its end, so a short
// read ends it: asking again to hear "end of file" would cost a round trip on a share.
std::optional<std::size_t> ReadAvailable(int fd, unsigned char* dst, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const std::size_t asked = n - done;
    const ssize_t got = ::pread(fd, dst + done, asked, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    done += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < asked) break;  // the end of the file
  }
  return done;
}

// Files up to this size are read whole in one call: one page on a local disk, a few hundred
// kilobytes (nearly every workbook) on a network share.
constexpr std::size_t kReadWholeLimit = 4u << 10;
constexpr std::size_t kRemoteReadWholeLimit = 256u << 10;
// The least piece of a larger file read on demand.
constexpr std::size_t kLocalLeastPiece = 4u << 10;
constexpr std::size_t kRemoteLeastPiece = 64u << 10;

// A file read in pieces with pread, each piece rounded out to whole pages: the readers ask only
// for the directory, the few parts or streams they need, and the sectors that lead to them.
class PieceSource final : public detail::FileSource {
 public:
  /// \p head holds the file's first bytes, already read; pieces are at least \p leastPiece
  /// bytes long.
  PieceSource(int fd, std::size_t size, const unsigned char* head, std::size_t headLength,
              std::size_t leastPiece)
      : fd_(fd), size_(size), leastPiece_(leastPiece) {
    if (headLength > 0) pieces_.push_back({0, headLength, head});
  }
  PieceSource(const PieceSource&) = delete;
  PieceSource& operator=(const PieceSource&) = delete;
  ~PieceSource() override {
    // Storage is kept for the next file, except unusually large pieces.
    for (Buffer& b : Pool())
      if (b.capacity > kKeptPiece) b = Buffer{};
  }

  const unsigned char* View(std::uint64_t offset, std::size_t length) override {
    for (const Piece& p : pieces_)
      if (offset >= p.offset && offset - p.offset <= p.length && length <= p.length - (offset - p.offset))
        return p.data + (offset - p.offset);
    const std::uint64_t start = offset & ~std::uint64_t{kPage - 1};
    // Whole pages: what is read next (the next sectors or FAT entries, the data after a local
    // header) most often follows closely.
    const std::uint64_t stop = std::min<std::uint64_t>(
        size_, std::max<std::uint64_t>((offset + length + kPage - 1) & ~std::uint64_t{kPage - 1},
                                       start + leastPiece_));
    const auto n = static_cast<std::size_t>(stop - start);
    fetched_ += n;
    if (fetched_ > kMaxFetched || pieces_.size() >= kMaxPieces) throw detail::WholeFileNeeded{};
    auto& pool = Pool();
    if (poolUsed_ == pool.size()) pool.emplace_back();
    Buffer& buffer = pool[poolUsed_++];
    if (buffer.capacity < n) {
      buffer.data.reset(new unsigned char[n]);
      buffer.capacity = n;
    }
    if (auto error = ReadFully(fd_, buffer.data.get(), n, start))
      throw detail::FormatError(ErrorKind::Unreadable, *error);
    pieces_.push_back({start, n, buffer.data.get()});
    return buffer.data.get() + (offset - start);
  }

 private:
  static constexpr std::size_t kPage = 4096;
  static constexpr std::size_t kKeptPiece = 256u << 10;
  // Beyond this the file is mapped instead (a damaged file may lead the readers all over it).
  static constexpr std::size_t kMaxFetched = 16u << 20;
  static constexpr std::size_t kMaxPieces = 256;

  struct Buffer {
    std::unique_ptr<unsigned char[]> data;
    std::size_t capacity = 0;
  };
  struct Piece {
    std::uint64_t offset;
    std::size_t length;
    const unsigned char* data;
  };
  static std::vector<Buffer>& Pool() {
    thread_local std::vector<Buffer> pool;
    return pool;
  }

  int fd_;
  std::size_t size_;
  std::size_t leastPiece_;
  std::size_t fetched_ = 0;
  std::size_t poolUsed_ = 0;  // buffers of the pool holding pieces of this file
  std::vector<Piece> pieces_;
};

}  // namespace

std::string_view PropertyName(Property p) { return kNames[static_cast<int>(p)]; }

std::optional<Property> PropertyByName(std::string_view name) {
  for (std::size_t i = 0; i < kBuiltinPropertyCount; ++i)
    if (kNames[i] == name) return static_cast<Property>(i);
  return std::nullopt;
}

ReadResult ReadWorkbookFromMemory(const void* data, std::size_t size) {
  return ReadBytes(Bytes{static_cast<const unsigned char*>(data), size}, ReadOptions{});
}

ReadResult ReadWorkbookFromMemory(const void* data, std::size_t size, FileHints hints) {
  return ReadBytes(Bytes{static_cast<const unsigned char*>(data), size}, ReadOptions{hints.customProperties});
}

ReadResult ReadWorkbook(const std::string& path) {
  return ReadWorkbookAt(AT_FDCWD, path.c_str(), FileHints{});
}

bool IsOnNetworkFileSystem(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE (sshfs, cloud drives, gvfs)
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x01021997:  // 9P
    case 0x47504653:  // GPFS
    case 0x0BD00BD0:  // Lustre
    case 0x564C:      // NCP
      return true;
    default:
      return false;
  }
}

bool IsOnNetworkDevice(dev_t device, int fd) {
  static std::mutex mutex;
  static std::vector<std::pair<dev_t, bool>> known;
  {
    std::lock_guard lock(mutex);
    for (const auto& [d, network] : known)
      if (d == device) return network;
  }
  const bool network = IsOnNetworkFileSystem(fd);
  std::lock_guard lock(mutex);
  if (known.size() < 64) known.emplace_back(device, network);
  return network;
}

OpenFolder::OpenFolder(int descriptor) : fd(descriptor), remote(IsOnNetworkFileSystem(descriptor)) {}

OpenFolder::~OpenFolder() { ::close(fd); }

ReadResult ReadWorkbookAt(int folder, const char* name, FileHints hints) {
  ReadResult result;
  const ReadOptions options{hints.customProperties};
  // O_NONBLOCK keeps a FIFO from blocking the open (and a read, should a listed file have been
  // replaced by one); the type test below refuses it when the type is not known.
  toolkit::FileDescriptor fd(::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    Fail(result, ErrorKind::Unreadable, std::strerror(errno));
    return result;
  }
  std::size_t size = 0;
  bool sizeKnown = false;
  dev_t device = 0;
  const auto learnSize = [&]() -> bool {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
      Fail(result, ErrorKind::Unreadable, std::strerror(errno));
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      Fail(result, ErrorKind::NotAWorkbook, "is a folder, not a workbook");
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      Fail(result, ErrorKind::Unreadable, "not a regular file");
      return false;
    }
    size = static_cast<std::size_t>(st.st_size);
    sizeKnown = true;
    device = st.st_dev;
    return true;
  };
  if (!hints.regularFile) {
    if (!learnSize()) return result;
    // A caller that does not know the file does not know its file system either.
    hints.remote = hints.remote || IsOnNetworkDevice(device, fd.get());
  }

  // A small file is read whole in one call, and its size then needs no asking. Larger ones are
  // read in the pieces the readers ask for: on a local disk, copying a whole workbook of tens
  // of kilobytes costs more than the few pages a reader needs; on a network share each piece
  // is a round trip, so there the whole file is read when it is not large, and pieces are large.
  const std::size_t wholeLimit = hints.remote ? kRemoteReadWholeLimit : kReadWholeLimit;
  // Kept between files and never cleared: the read fills what is used.
  thread_local std::vector<unsigned char> head;
  std::size_t headLength = 0;
  if (!sizeKnown || size <= wholeLimit) {
    const std::size_t want = sizeKnown ? size : wholeLimit;
    if (head.size() < want) head.resize(want);
    const auto got = ReadAvailable(fd.get(), head.data(), want);
    if (!got && errno == EISDIR) {  // a folder the caller took for a file
      Fail(result, ErrorKind::NotAWorkbook, "is a folder, not a workbook");
      return result;
    }
    if (!got) {
      Fail(result, ErrorKind::Unreadable, std::strerror(errno));
      return result;
    }
    headLength = *got;
    if (headLength < want || sizeKnown) {
      if (headLength == 0) {
        Fail(result, ErrorKind::NotAWorkbook, "not a workbook");
        return result;
      }
      if (sizeKnown && headLength < size) {
        Fail(result, ErrorKind::Unreadable, "file changed while reading");
        return result;
      }
      fd.Reset();
      return ReadBytes(Bytes{head.data(), headLength}, options);
    }
    // The file is larger than one read: its size is asked for after all.
    if (!learnSize()) return result;
    headLength = std::min(headLength, size);
  }
  if (size == 0) {
    Fail(result, ErrorKind::NotAWorkbook, "not a workbook");
    return result;
  }
  // Mapped only when the pieces add up to much.
  try {
    PieceSource source(fd.get(), size, head.data(), headLength,
                       hints.remote ? kRemoteLeastPiece : kLocalLeastPiece);
    return ReadBytes(Bytes{nullptr, size, &source}, options);
  } catch (const detail::WholeFileNeeded&) {
  }
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  fd.Reset();
  if (map == MAP_FAILED) {
    const int error = errno;
    Fail(result, error == ENOMEM ? ErrorKind::OutOfMemory : ErrorKind::Unreadable, std::strerror(error));
    return result;
  }
  result = ReadBytes(Bytes{static_cast<const unsigned char*>(map), size}, options);
  ::munmap(map, size);
  return result;
}

}  // namespace tess::workbook

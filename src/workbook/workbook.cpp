// Entry point of the engine: maps the file, sniffs its content and hands it to the matching reader.
#include "workbook.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "detail.h"

namespace tess::workbook {
namespace {

constexpr std::string_view kNames[kPropertyCount] = {
    "Title",         "Subject",        "Author",          "Manager",     "Company",
    "Category",      "Keywords",       "Comments",        "Hyperlink Base", "Template",
    "Creation Date", "Last Save Time", "Last Print Date", "Last Author", "Revision Number",
    "Total Editing Time",
};

using detail::Bytes;

bool StartsWith(Bytes b, std::string_view magic) {
  return b.size >= magic.size() && std::memcmp(b.data, magic.data(), magic.size()) == 0;
}

// Plain text that a spreadsheet application opens as a single sheet (CSV, tab-separated):
// no NUL bytes (or a UTF-16 byte-order mark), and not HTML or XML markup.
bool LooksLikeText(Bytes b) {
  if (b.size == 0) return false;
  if (StartsWith(b, "\xFF\xFE") || StartsWith(b, "\xFE\xFF")) return true;
  std::size_t start = StartsWith(b, "\xEF\xBB\xBF") ? 3 : 0;
  const std::size_t probe = b.size < (64u << 10) ? b.size : (64u << 10);
  if (std::memchr(b.data, 0, probe) != nullptr) return false;
  while (start < probe && (b.data[start] == ' ' || b.data[start] == '\t' || b.data[start] == '\r' ||
                           b.data[start] == '\n'))
    ++start;
  if (start < probe && b.data[start] == '<') return false;  // markup
  return true;
}

struct Reader {
  std::string_view magic;
  WorkbookInfo (*read)(Bytes);
};

// Formats are chosen by their leading bytes, never by the file name.
constexpr Reader kReaders[] = {
    {std::string_view("PK\x03\x04", 4), detail::ReadZipWorkbook},
    {std::string_view("PK\x05\x06", 4), detail::ReadZipWorkbook},
    {std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), detail::ReadCompoundWorkbook},
};

ReadResult ReadBytes(Bytes b) {
  ReadResult result;
  try {
    for (const Reader& r : kReaders) {
      if (StartsWith(b, r.magic)) {
        result.info = r.read(b);
        return result;
      }
    }
    if (LooksLikeText(b)) {
      WorkbookInfo info;
      info.worksheetCount = 1;
      result.info = info;
      return result;
    }
    result.error = "not a workbook";
  } catch (const detail::FormatError& e) {
    result.error = e.what();
  } catch (const std::bad_alloc&) {
    result.error = "damaged workbook: out of memory";
  } catch (const std::exception& e) {
    result.error = std::string("damaged workbook: ") + e.what();
  }
  return result;
}

}  // namespace

std::string_view PropertyName(Property p) { return kNames[static_cast<int>(p)]; }

std::optional<Property> PropertyByName(std::string_view name) {
  for (std::size_t i = 0; i < kPropertyCount; ++i)
    if (kNames[i] == name) return static_cast<Property>(i);
  return std::nullopt;
}

ReadResult ReadWorkbookFromMemory(const void* data, std::size_t size) {
  return ReadBytes(Bytes{static_cast<const unsigned char*>(data), size});
}

ReadResult ReadWorkbook(const std::string& path) {
  ReadResult result;
  // O_NONBLOCK keeps a FIFO from blocking the open; the type test below refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    result.error = std::strerror(errno);
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result.error = std::strerror(errno);
    ::close(fd);
    return result;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    result.error = "is a folder, not a workbook";
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    result.error = "not a regular file";
    return result;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size == 0) {
    ::close(fd);
    result.error = "not a workbook";
    return result;
  }
  // Small files are cheaper to read in one call than to map; large ones are mapped so that
  // only the parts actually read (directory, properties, sheet list) are touched.
  constexpr std::size_t kReadWholeLimit = 256u << 10;
  if (size <= kReadWholeLimit) {
    thread_local std::vector<unsigned char> buffer;
    buffer.resize(size);
    std::size_t done = 0;
    errno = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd, buffer.data() + done, size - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    const int readErrno = errno;
    ::close(fd);
    if (done != size) {
      result.error = done == 0 && readErrno != 0 ? std::strerror(readErrno) : "file changed while reading";
      return result;
    }
    return ReadBytes(Bytes{buffer.data(), size});
  }
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) {
    result.error = std::strerror(errno);
    return result;
  }
  result = ReadBytes(Bytes{static_cast<const unsigned char*>(map), size});
  ::munmap(map, size);
  return result;
}

}  // namespace tess::workbook

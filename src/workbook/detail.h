// Shared pieces of the format readers: the byte view of a file and the error raised on bad content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "tessarine/workbook.h"

namespace tess::workbook::detail {

/// Pieces of a file read on demand (for files too large to read whole). Every piece stays
/// valid until the file is done with.
class FileSource {
 public:
  virtual ~FileSource() = default;
  /// Bytes [offset, offset + length) of the file, which the caller has checked lie inside it.
  virtual const unsigned char* View(std::uint64_t offset, std::size_t length) = 0;
};

/// Raised by a FileSource when the pieces asked for add up to too much of the file: the caller
/// then reads the file through a whole-file view instead.
struct WholeFileNeeded {};

/// A read-only view of a file's bytes: all of them in memory (data), or read on demand (source).
struct Bytes {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  FileSource* source = nullptr;

  /// Bytes [offset, offset + length), which the caller has checked lie inside the file.
  const unsigned char* At(std::uint64_t offset, std::size_t length) const {
    return data != nullptr ? data + offset : source->View(offset, length);
  }
  /// True when the whole file is one block of memory.
  bool Contiguous() const { return data != nullptr; }
};

/// Raised by the readers; what() is the final per-file message.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void Damaged(const std::string& what) {
  throw FormatError("damaged workbook: " + what);
}
[[noreturn]] inline void NotAWorkbook() { throw FormatError("not a workbook"); }
[[noreturn]] inline void PasswordProtected() { throw FormatError("password-protected workbook"); }

/// Largest part or stream the readers inflate or copy (bytes).
inline constexpr std::size_t kMaxPartSize = 64u << 20;

/// ZIP container: OOXML (.xlsx and kin) and .xlsb.
WorkbookInfo ReadZipWorkbook(Bytes file);
/// Compound file: .xls and kin (BIFF8, BIFF5/7), or an encrypted OOXML package.
WorkbookInfo ReadCompoundWorkbook(Bytes file);

}  // namespace tess::workbook::detail

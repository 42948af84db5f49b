// Shared pieces of the format readers: the byte view of a file and the error raised on bad content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "workbook.h"

namespace tess::workbook::detail {

/// A read-only view of a whole file's bytes (memory-mapped or in memory).
struct Bytes {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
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

// Text decoding for property sets: Windows code pages (through iconv) and UTF-16LE, to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tess::workbook::detail {

inline constexpr std::uint16_t kCodePageUtf16 = 1200;
inline constexpr std::uint16_t kCodePageUtf8 = 65001;
inline constexpr std::uint16_t kCodePageDefault = 1252;

/// Decodes 8-bit text in a Windows code page to UTF-8, cut at the first NUL. Bytes that the code page
/// does not map become U+FFFD; an unknown code page is read as Windows-1252. Code page 1200 means the
/// bytes are UTF-16LE, 65001 that they are UTF-8 (ill-formed sequences become U+FFFD).
std::string DecodeCodePage(const unsigned char* data, std::size_t size, std::uint16_t codePage);

/// The iconv name of a Windows code page, or nullptr when iconv has none.
const char* IconvNameOfCodePage(std::uint16_t codePage);

}  // namespace tess::workbook::detail

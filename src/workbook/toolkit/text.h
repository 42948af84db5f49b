// Text helpers of the format readers: UTF-8 encoding and validation, UTF-16 and UTF-32 decoding, hex digits,
// ASCII case and white space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tessarine/utf8.h"

namespace tess::workbook::toolkit {

/// U+FFFD, which stands in for text that cannot be decoded.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

/// Writes the UTF-8 form of one code point (which the caller keeps within U+10FFFF) at out, which
/// has room for four bytes; returns the number of bytes written.
inline std::size_t EncodeUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

/// Appends the UTF-8 form of one code point (which the caller keeps within U+10FFFF).
inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  char bytes[4];
  out.append(bytes, EncodeUtf8(c, bytes));
}

/// Decodes the code point that starts at s[i] (i < s.size()) and moves i past it. An ill-formed
/// sequence (overlong, surrogate, above U+10FFFF, cut short) gives U+FFFD and moves i past its
/// longest well-formed prefix, at least one byte, as Unicode recommends for replacement.
char32_t DecodeUtf8At(std::string_view s, std::size_t& i);

/// True when s is all ASCII. Inline, and with no loop over the bytes of a short text (words
/// that overlap at the end instead of a byte-by-byte tail): most property texts are short ASCII.
inline bool IsAscii(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  if (n >= 8) {
    std::uint64_t all = 0;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      all |= word;
    }
    std::uint64_t last;
    std::memcpy(&last, p + n - 8, 8);
    return ((all | last) & 0x8080808080808080ull) == 0;
  }
  if (n >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    return ((first | last) & 0x80808080u) == 0;
  }
  unsigned all = 0;
  for (std::size_t i = 0; i < n; ++i) all |= static_cast<unsigned char>(p[i]);
  return all < 0x80;
}

/// True when s is well-formed UTF-8.
bool IsValidUtf8(std::string_view s);

/// s with every ill-formed sequence replaced by U+FFFD (as DecodeUtf8At splits them).
std::string ValidUtf8(std::string_view s);

/// What UTF-16 decoding does at a NUL code unit.
enum class AtNul {
  Stop,  // the text ends there (fixed-size fields padded with NULs)
  Keep,  // NUL is a character like any other
};

/// Decodes UTF-16LE to UTF-8: size is in bytes (an odd last byte is ignored); an unpaired
/// surrogate becomes U+FFFD.
std::string DecodeUtf16Le(const unsigned char* data, std::size_t size, AtNul atNul);

/// Decodes UTF-16BE to UTF-8, as DecodeUtf16Le does little-endian text.
std::string DecodeUtf16Be(const unsigned char* data, std::size_t size, AtNul atNul);

/// Decodes UTF-32LE or UTF-32BE to UTF-8: size is in bytes (a last partial unit is ignored); a
/// surrogate or a value above U+10FFFF becomes U+FFFD.
std::string DecodeUtf32Le(const unsigned char* data, std::size_t size, AtNul atNul);
std::string DecodeUtf32Be(const unsigned char* data, std::size_t size, AtNul atNul);

/// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other character.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// s with each %XX escape (two hexadecimal digits, anywhere, the last three characters too)
/// replaced by its byte; a '%' not followed by two hex digits stays as it is.
inline std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = HexDigitValue(s[i + 1]);
      const int lo = HexDigitValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

/// The UTF-16 code unit of an Office escape "_xHHHH_" (four hexadecimal digits) at s[i], or -1
/// when there is none. Readers decode these escapes; the workbook writer escapes an underscore
/// that would start one.
inline long OfficeEscapeAt(std::string_view s, std::size_t i) {
  if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return -1;
  long unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int d = HexDigitValue(s[k]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

/// True for the white space of XML and of text formats: space, tab, carriage return, line feed.
inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/// s without leading and trailing white space (IsSpace).
inline std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

/// The ASCII lower-case form of c; other characters are returned as they are.
inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// Equality without regard to ASCII case (part names, relationship types, stream names).
inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // the usual case, and a fast one
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

/// True when s begins with prefix, without regard to ASCII case.
inline bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

/// s in ASCII lower case (header names and values, media types).
inline std::string AsciiLowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

/// The first place at or after `from` where `word` occurs in text, ignoring ASCII case; npos
/// when it does not (or `word` is empty).
inline std::size_t FindIgnoreCase(std::string_view text, std::string_view word, std::size_t from = 0) {
  if (word.empty()) return std::string_view::npos;
  const char lower = AsciiLower(word[0]);
  for (std::size_t i = from; i + word.size() <= text.size(); ++i)
    if (AsciiLower(text[i]) == lower && StartsWithIgnoreCase(text.substr(i), word)) return i;
  return std::string_view::npos;
}

}  // namespace tess::workbook::toolkit

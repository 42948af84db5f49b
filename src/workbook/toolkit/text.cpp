// UTF-8, UTF-16 and UTF-32 conversions of the toolkit.
#include "toolkit/text.h"

#include <cstdint>
#include <cstring>

namespace tess::workbook {

// Returns the length of the well-formed sequence at s[i] (1 for ASCII). For an ill-formed one it
// returns 0 and sets prefix to the length of its longest well-formed prefix, which is at least 1.
// It reads s[i], so i must be below s.size().
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i, std::size_t& prefix) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  // Only the first trailing byte gets the narrowed range; the loop widens it back to 80..BF for
  // later bytes. For example, E0 80 is rejected at k=1, so prefix is 1.
  unsigned char lo = 0x80, hi = 0xBF;  // range of the first trailing byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    prefix = 1;
    return 0;
  }
  std::size_t k = 1;
  // The loop also stops at the end of s, so a cut-short sequence reports the bytes present: a
  // final "E2 82" leaves k=2 against need=3, giving prefix 2.
  for (; k < need && i + k < s.size(); ++k) {
    const unsigned char t = byte(i + k);
    if (t < lo || t > hi) break;
    lo = 0x80;
    hi = 0xBF;
  }
  if (k == need) return need;
  prefix = k;
  return 0;
}

}  // namespace tess::workbook

namespace tess::workbook::toolkit {
namespace {

// Decodes UTF-16 in either byte order; `high` is the offset of each unit's high byte (0 or 1).
std::string DecodeUtf16(const unsigned char* data, std::size_t size, AtNul atNul, int high) {
  const int low = 1 - high;
  // Joins the byte at offset `high` (shifted up) with the byte at `low` to form one code unit.
  const auto unit = [&](std::size_t i) -> char32_t { return data[2 * i + high] << 8 | data[2 * i + low]; };
  std::string out;
  const std::size_t units = size / 2;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = unit(i);
    if (c == 0 && atNul == AtNul::Stop) break;
    // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
      const char32_t next = unit(i + 1);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    // Reached by a lone low surrogate, a high surrogate in the last unit, or a high surrogate not
    // followed by a low one.
    if (c >= 0xD800 && c <= 0xDFFF) c = kReplacementCharacter;
    AppendUtf8(out, c);
  }
  return out;
}

// Decodes UTF-32 in either byte order.
std::string DecodeUtf32(const unsigned char* data, std::size_t size, AtNul atNul, bool little) {
  std::string out;
  const std::size_t units = size / 4;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    const unsigned char* u = data + 4 * i;
    char32_t c = little ? char32_t{u[3]} << 24 | char32_t{u[2]} << 16 | char32_t{u[1]} << 8 | u[0]
                        : char32_t{u[0]} << 24 | char32_t{u[1]} << 16 | char32_t{u[2]} << 8 | u[3];
    if (c == 0 && atNul == AtNul::Stop) break;
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace

char32_t DecodeUtf8At(std::string_view s, std::size_t& i) {
  std::size_t prefix = 0;
  const std::size_t n = Utf8SequenceAt(s, i, prefix);
  // Advancing by prefix (never 0) keeps loops over DecodeUtf8At moving forward on bad input.
  if (n == 0) {
    i += prefix;
    return kReplacementCharacter;
  }
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  char32_t c;
  switch (n) {
    case 1:
      c = byte(0);
      break;
    case 2:
      // For example, C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
      c = (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
      break;
    case 3:
      c = (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
      break;
    default:
      c = (byte(0) & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 | (byte(3) & 0x3Fu);
      break;
  }
  i += n;
  return c;
}


bool IsValidUtf8(std::string_view s) {
  // Property texts are mostly short and ASCII.
  if (IsAscii(s)) return true;
  std::size_t prefix = 0;
  std::size_t i = 0;
  // IsAscii has already found a byte of 0x80 or above, so this skips whole ASCII words and stops
  // at the word that holds it. memcpy reads without alignment requirements.
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  for (; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = Utf8SequenceAt(s, i, prefix);
    // One ill-formed sequence makes the whole text invalid.
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string ValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t prefix = 0;
  // Well-formed runs are appended in bulk, and only when a bad sequence or the end is reached.
  std::size_t copied = 0;  // s[copied, i) is well-formed and still to be copied
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = Utf8SequenceAt(s, i, prefix);
    if (n != 0) {
      i += n;
      continue;
    }
    out.append(s.substr(copied, i - copied));
    AppendUtf8(out, kReplacementCharacter);
    // Skipping the whole prefix yields one U+FFFD per ill-formed prefix: "E2 82 41" gives U+FFFD
    // then 'A'.
    i += prefix;
    copied = i;
  }
  out.append(s.substr(copied));
  return out;
}

std::string DecodeUtf16Le(const unsigned char* data, std::size_t size, AtNul atNul) {
  // In little-endian order each unit's high byte sits at odd offset 1.
  return DecodeUtf16(data, size, atNul, 1);
}

std::string DecodeUtf16Be(const unsigned char* data, std::size_t size, AtNul atNul) {
  return DecodeUtf16(data, size, atNul, 0);
}

std::string DecodeUtf32Le(const unsigned char* data, std::size_t size, AtNul atNul) {
  // true selects the byte order that takes u[0] as the lowest byte.
  return DecodeUtf32(data, size, atNul, true);
}

std::string DecodeUtf32Be(const unsigned char* data, std::size_t size, AtNul atNul) {
  return DecodeUtf32(data, size, atNul, false);
}

}  // namespace tess::workbook::toolkit

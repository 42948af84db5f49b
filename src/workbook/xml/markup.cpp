// Encodings told by the first bytes, UTF-16 and UTF-32 decoding, and character-set conversion.
#include "xml/markup.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "toolkit/text.h"

namespace tess::workbook::detail::xml {
namespace {

// Bytes per code unit: one for Bytes, two for either UTF-16 order, and four for both UTF-32
// orders, which the default branch takes.
std::size_t UnitSize(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Bytes:
      return 1;
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be:
      return 2;
    default:
      return 4;
  }
}

// The code unit at p (UnitSize bytes) as a number.
char32_t UnitAt(const unsigned char* p, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Bytes:
      return p[0];
    case TextEncoding::Utf16Le:
      // Little-endian puts the low byte first: the bytes 3C 00 give 0x003C, '<'.
      return char32_t{p[1]} << 8 | p[0];
    case TextEncoding::Utf16Be:
      return char32_t{p[0]} << 8 | p[1];
    case TextEncoding::Utf32Le:
      return char32_t{p[3]} << 24 | char32_t{p[2]} << 16 | char32_t{p[1]} << 8 | p[0];
    case TextEncoding::Utf32Be:
      return char32_t{p[0]} << 24 | char32_t{p[1]} << 16 | char32_t{p[2]} << 8 | p[3];
  }
  // Reached only for a value outside the listed enumerators.
  return 0;
}

// Owns an iconv descriptor that converts from the named character set to UTF-8. iconv_open gives
// (iconv_t)-1 when the name is unknown, which ok() tests, and only an opened descriptor is closed.
// Copying is deleted so the descriptor is closed once.
class Converter {
 public:
  explicit Converter(const std::string& charset) : cd_(iconv_open("UTF-8", charset.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

TextEncoding DetectEncoding(const unsigned char* b, std::size_t size, std::size_t& markLength) {
  markLength = 0;
  // Records the mark's length and passes the encoding through, so every branch that does not call
  // it leaves markLength at 0.
  const auto mark = [&](std::size_t length, TextEncoding encoding) {
    markLength = length;
    return encoding;
  };
  if (size >= 4) {
    // The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so the four-byte tests
    // must come before the two-byte ones below, or the text would read as UTF-16LE with a two-byte
    // mark.
    if (b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) return mark(4, TextEncoding::Utf32Le);
    if (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) return mark(4, TextEncoding::Utf32Be);
    if (b[0] == '<' && b[1] == 0 && b[2] == 0 && b[3] == 0) return TextEncoding::Utf32Le;
    if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == '<') return TextEncoding::Utf32Be;
    // A second byte of zero alone does not tell UTF-16LE from UTF-32LE. A nonzero third byte does:
    // the '<' is followed by another UTF-16 character.
    if (b[0] == '<' && b[1] == 0 && b[2] != 0 && b[3] == 0) return TextEncoding::Utf16Le;
    if (b[0] == 0 && b[1] == '<' && b[2] == 0 && b[3] != 0) return TextEncoding::Utf16Be;
  }
  if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE) return mark(2, TextEncoding::Utf16Le);
  if (size >= 2 && b[0] == 0xFE && b[1] == 0xFF) return mark(2, TextEncoding::Utf16Be);
  if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return mark(3, TextEncoding::Bytes);
  return TextEncoding::Bytes;
}

TextEncoding EncodingOf(Bytes file, std::size_t& markLength) {
  // Only the first four bytes matter. An empty file passes nullptr with size 0, which
  // DetectEncoding never reads, because each of its tests checks the size first.
  const std::size_t n = std::min<std::size_t>(file.size, 4);
  return DetectEncoding(n == 0 ? nullptr : file.At(0, n), n, markLength);
}

std::string DecodeWide(const unsigned char* data, std::size_t size, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf16Le:
      return toolkit::DecodeUtf16Le(data, size, toolkit::AtNul::Keep);
    case TextEncoding::Utf16Be:
      return toolkit::DecodeUtf16Be(data, size, toolkit::AtNul::Keep);
    case TextEncoding::Utf32Le:
      return toolkit::DecodeUtf32Le(data, size, toolkit::AtNul::Keep);
    case TextEncoding::Utf32Be:
      return toolkit::DecodeUtf32Be(data, size, toolkit::AtNul::Keep);
    case TextEncoding::Bytes:
      break;
  }
  return std::string(reinterpret_cast<const char*>(data), size);
}

std::size_t WholeUnits(const unsigned char* data, std::size_t size, TextEncoding encoding, bool last) {
  const std::size_t unit = UnitSize(encoding);
  // Rounds down to whole units: seven bytes of UTF-16 give 6.
  std::size_t n = size - size % unit;
  // Nothing is held back in the final piece, in UTF-32, or when less than one unit is left.
  if (last || unit != 2 || n < 2) return n;
  // The high byte of the last UTF-16 unit is the later byte in little-endian and the earlier one
  // in big-endian. For example, UTF-16LE ending in 3D D8 has high byte 0xD8, a high surrogate, so
  // those two bytes wait for the next piece.
  const unsigned high = encoding == TextEncoding::Utf16Le ? data[n - 1] : data[n - 2];
  if (high >= 0xD8 && high <= 0xDB) n -= 2;
  return n;
}

std::string TextPrefix(Bytes file, std::size_t limit) {
  std::size_t mark = 0;
  const TextEncoding encoding = EncodingOf(file, mark);
  // The mark is set only when the file holds at least that many bytes, so the subtraction cannot
  // wrap.
  const std::size_t n = std::min(file.size - mark, limit);
  if (n == 0) return {};
  const unsigned char* p = file.At(mark, n);
  if (encoding == TextEncoding::Bytes) return std::string(reinterpret_cast<const char*>(p), n);
  // `last` is true when the limit reaches the end of the file, so a high surrogate there is
  // decoded rather than dropped.
  return DecodeWide(p, WholeUnits(p, n, encoding, n == file.size - mark), encoding);
}

bool BeginsWithMarkup(Bytes file) {
  std::size_t mark = 0;
  const TextEncoding encoding = EncodingOf(file, mark);
  const std::size_t unit = UnitSize(encoding);
  constexpr std::size_t kLook = 4096;
  // Only the first 4096 bytes are searched: a file with more leading white space than that counts
  // as not markup.
  const std::size_t n = std::min(file.size - mark, kLook);
  if (n == 0) return false;
  const unsigned char* p = file.At(mark, n);
  for (std::size_t i = 0; i + unit <= n; i += unit) {
    const char32_t c = UnitAt(p + i, encoding);
    if (c == '<') return true;
    // Any character other than ASCII white space before the first '<' decides false. Since c is
    // below 0x80 here, the cast to char keeps its value.
    if (c >= 0x80 || !toolkit::IsSpace(static_cast<char>(c))) return false;
  }
  return false;
}

std::string DocumentCharset(Bytes file) {
  std::size_t mark = 0;
  // A byte-order mark or a wide encoding overrides whatever the declaration names, so only byte
  // text without a mark is asked.
  if (EncodingOf(file, mark) != TextEncoding::Bytes || mark > 0) return {};
  return DeclaredEncoding(TextPrefix(file, 256));
}

std::string_view DeclaredEncodingIn(std::string_view text) {
  if (text.substr(0, 5) != "<?xml") return {};
  // Without "?>", the whole text is searched.
  const std::string_view decl = text.substr(0, text.find("?>"));
  const std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  // Eight is the length of "encoding".
  std::size_t i = at + 8;
  while (i < decl.size() && (toolkit::IsSpace(decl[i]) || decl[i] == '=')) ++i;
  if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
  // The value runs to the next quote of the same kind: encoding='windows-1252' gives windows-1252.
  const std::size_t close = decl.find(decl[i], i + 1);
  if (close == std::string_view::npos) return {};
  return decl.substr(i + 1, close - i - 1);
}

bool IsUtf8Name(std::string_view charset) {
  // As nearly every part declares it, before the comparisons that ignore case.
  if (charset.empty() || charset == "UTF-8") return true;
  return toolkit::EqualsIgnoreCase(charset, "utf-8") ||
         toolkit::EqualsIgnoreCase(charset, "utf8") || toolkit::EqualsIgnoreCase(charset, "us-ascii") ||
         toolkit::EqualsIgnoreCase(charset, "ascii");
}

bool IsEightBitCharset(std::string_view charset) {
  if (IsUtf8Name(charset)) return false;
  // Matched as prefixes, so names such as "UTF-16LE" also count as wide.
  for (std::string_view wide : {"utf-16", "utf16", "utf-32", "utf32", "ucs-2", "ucs-4", "unicode"})
    if (toolkit::StartsWithIgnoreCase(charset, wide)) return false;
  return true;
}

std::optional<std::string> ToUtf8(std::string_view text, const std::string& charset) {
  Converter converter(charset);
  if (!converter.ok()) return std::nullopt;
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  // Output goes through this fixed buffer and is appended after each iconv call.
  char buffer[4096];
  // iconv takes char** for its input, but it does not write through that pointer.
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t done = iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (done != static_cast<std::size_t>(-1)) continue;
    // E2BIG means only that the buffer filled up; the loop empties it and goes on.
    if (errno == E2BIG) continue;
    // An invalid or incomplete sequence: one replacement character, and on after its first byte.
    toolkit::AppendUtf8(out, toolkit::kReplacementCharacter);
    ++in;
    --inLeft;
    // Resets the descriptor's shift state so the bytes after the bad one are converted from the
    // initial state.
    iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace tess::workbook::detail::xml

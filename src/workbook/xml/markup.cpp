// Byte-order marks, chunked feeding with UTF-16 decoding, and character-set conversion.
#include "xml/markup.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "toolkit/text.h"
#include "xml/xml_part.h"

namespace tess::workbook::detail::xml {
namespace {

constexpr std::size_t kChunk = 64u << 10;

std::string DecodeUtf16(const unsigned char* data, std::size_t size, TextEncoding encoding) {
  return encoding == TextEncoding::Utf16Le ? toolkit::DecodeUtf16Le(data, size, toolkit::AtNul::Keep)
                                           : toolkit::DecodeUtf16Be(data, size, toolkit::AtNul::Keep);
}

// Bytes of UTF-16 to decode from a chunk: whole code units, and not a high surrogate at the end
// (its pair comes with the next chunk).
std::size_t WholeUnits(const unsigned char* data, std::size_t size, TextEncoding encoding, bool last) {
  std::size_t n = size & ~std::size_t{1};
  if (last || n < 2) return n;
  const unsigned high = encoding == TextEncoding::Utf16Le ? data[n - 1] : data[n - 2];
  if (high >= 0xD8 && high <= 0xDB) n -= 2;
  return n;
}

struct FirstTag final : TagHandler {
  TagScanner* scanner = nullptr;
  const std::function<void(const Tag&, const TagScanner&)>* look = nullptr;
  bool found = false;
  bool OnStart(const Tag& tag) override {
    found = true;
    (*look)(tag, *scanner);
    return false;
  }
  bool OnEnd(const Tag&) override { return false; }
};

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

TextEncoding EncodingOf(Bytes file, std::size_t& markLength) {
  markLength = 0;
  if (file.size >= 2) {
    const unsigned char* p = file.At(0, 2);
    if (p[0] == 0xFF && p[1] == 0xFE) {
      markLength = 2;
      return TextEncoding::Utf16Le;
    }
    if (p[0] == 0xFE && p[1] == 0xFF) {
      markLength = 2;
      return TextEncoding::Utf16Be;
    }
  }
  if (file.size >= 3 && std::memcmp(file.At(0, 3), "\xEF\xBB\xBF", 3) == 0) markLength = 3;
  return TextEncoding::Bytes;
}

std::string TextPrefix(Bytes file, std::size_t limit) {
  std::size_t mark = 0;
  const TextEncoding encoding = EncodingOf(file, mark);
  const std::size_t n = std::min(file.size - mark, limit);
  const unsigned char* p = file.At(mark, n);
  if (encoding == TextEncoding::Bytes) return std::string(reinterpret_cast<const char*>(p), n);
  return DecodeUtf16(p, WholeUnits(p, n, encoding, n == file.size - mark), encoding);
}

bool BeginsWithMarkup(Bytes file) {
  std::size_t mark = 0;
  const TextEncoding encoding = EncodingOf(file, mark);
  const std::size_t unit = encoding == TextEncoding::Bytes ? 1 : 2;
  const std::size_t low = encoding == TextEncoding::Utf16Be ? 1 : 0;  // the byte holding ASCII
  constexpr std::size_t kLook = 4096;
  const std::size_t n = std::min(file.size - mark, kLook);
  const unsigned char* p = file.At(mark, n);
  for (std::size_t i = 0; i + unit <= n; i += unit) {
    if (unit == 2 && p[i + 1 - low] != 0) return false;  // not ASCII
    const char c = static_cast<char>(p[i + low]);
    if (c == '<') return true;
    if (!toolkit::IsSpace(c)) return false;
  }
  return false;
}

void ScanFile(Bytes file, TagScanner& scanner) {
  std::size_t mark = 0;
  const TextEncoding encoding = EncodingOf(file, mark);
  std::string text;
  for (std::uint64_t pos = mark; pos < file.size;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(file.size - pos, kChunk));
    const unsigned char* p = file.At(pos, n);
    if (encoding == TextEncoding::Bytes) {
      if (!scanner.Feed(reinterpret_cast<const char*>(p), n)) return;
    } else {
      const bool last = pos + n == file.size;
      n = WholeUnits(p, n, encoding, last);
      if (n == 0) n = std::min<std::size_t>(file.size - pos, 4);  // a lone surrogate at the end
      text = DecodeUtf16(p, n, encoding);
      if (!scanner.Feed(text.data(), text.size())) return;
    }
    pos += n;
  }
  scanner.Finish();
}

// The text without a document type declaration before the document element, so that a probe
// can see what a document with a DTD is (its reader then refuses the DTD).
std::string_view SkipDoctype(std::string_view text, std::string& rest) {
  const std::size_t at = text.find("<!DOCTYPE");
  if (at == std::string_view::npos) return text;
  // The declaration ends at the first '>' after its internal subset, if it has one.
  std::size_t end = text.find_first_of("[>", at);
  if (end != std::string_view::npos && text[end] == '[') {
    end = text.find(']', end);
    if (end != std::string_view::npos) end = text.find('>', end);
  }
  if (end == std::string_view::npos) return text;
  rest.assign(text.substr(0, at)).append(text.substr(end + 1));
  return rest;
}

bool ProbeRootElement(std::string_view text, const std::function<void(const Tag&, const TagScanner&)>& look) {
  std::string withoutDoctype;
  text = SkipDoctype(text, withoutDoctype);
  FirstTag handler;
  TagScanner scanner(handler, "document");
  handler.scanner = &scanner;
  handler.look = &look;
  try {
    scanner.Feed(text.data(), text.size());
  } catch (const FormatError&) {
    return false;
  }
  return handler.found;
}

std::string_view DeclaredEncodingIn(std::string_view text) {
  if (text.substr(0, 5) != "<?xml") return {};
  const std::string_view decl = text.substr(0, text.find("?>"));
  const std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  std::size_t i = at + 8;
  while (i < decl.size() && (toolkit::IsSpace(decl[i]) || decl[i] == '=')) ++i;
  if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
  const std::size_t close = decl.find(decl[i], i + 1);
  if (close == std::string_view::npos) return {};
  return decl.substr(i + 1, close - i - 1);
}

bool IsUtf8Name(std::string_view charset) {
  return charset.empty() || toolkit::EqualsIgnoreCase(charset, "utf-8") ||
         toolkit::EqualsIgnoreCase(charset, "utf8") || toolkit::EqualsIgnoreCase(charset, "us-ascii") ||
         toolkit::EqualsIgnoreCase(charset, "ascii");
}

std::optional<std::string> ToUtf8(std::string_view text, const std::string& charset) {
  Converter converter(charset);
  if (!converter.ok()) return std::nullopt;
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  char buffer[4096];
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t done = iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (done != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // An invalid or incomplete sequence: one replacement character, and on after its first byte.
    toolkit::AppendUtf8(out, toolkit::kReplacementCharacter);
    ++in;
    --inLeft;
    iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

pugi::xml_node ParseRecorded(pugi::xml_document& doc, std::string& buffer, std::string_view rootTag,
                             std::string_view element, const std::string& encoding, const char* role) {
  const std::string_view rootName = rootTag.substr(0, rootTag.find_first_of(" \t\r\n/"));
  buffer.clear();
  buffer.reserve(rootTag.size() + element.size() + rootName.size() + 5);
  buffer.append("<").append(rootTag).append(">").append(element).append("</").append(rootName).append(">");
  if (!IsUtf8Name(encoding) && !toolkit::StartsWithIgnoreCase(encoding, "utf-16")) {
    auto converted = ToUtf8(buffer, encoding);
    if (!converted) Damaged(std::string(role) + " is in an unknown encoding");
    buffer = std::move(*converted);
  }
  return ParseXmlPart(doc, buffer.data(), buffer.size(), role);
}

}  // namespace tess::workbook::detail::xml

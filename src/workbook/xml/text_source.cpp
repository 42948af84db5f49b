// Markup bytes to UTF-8, a chunk at a time.
#include "xml/text_source.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "toolkit/text.h"

namespace tess::workbook::detail::xml {
namespace {

// How far the XML declaration is looked for before the encoding is decided.
constexpr std::size_t kDeclarationLimit = 1024;

iconv_t AsIconv(void* cd) { return static_cast<iconv_t>(cd); }

}  // namespace

TextDecoder::TextDecoder(std::string charset, bool declaration)
    : charset_(std::move(charset)), declaration_(declaration) {}

TextDecoder::~TextDecoder() {
  if (iconv_ != nullptr) iconv_close(AsIconv(iconv_));
}

// Whether the first bytes of a text say enough to decide its encoding: four bytes (or all
// there is), and an XML declaration they begin complete.
bool TextDecoder::Decidable(std::string_view first, bool last) const {
  if (last) return true;
  if (first.size() < 4) return false;
  return !declaration_ || first.size() >= kDeclarationLimit ||
         first.substr(0, 5) != std::string_view("<?xml").substr(0, std::min<std::size_t>(first.size(), 5)) ||
         first.find("?>") != std::string_view::npos;
}

void TextDecoder::Decode(const char* data, std::size_t size, bool last, std::string& out) {
  if (state_ == State::Start) {
    if (held_.empty() && Decidable(std::string_view(data, size), last)) {  // the usual case: no copy
      Begin(data, size, last, out);
      return;
    }
    held_.append(data, size);
    if (!Decidable(held_, last)) return;
    std::string first;
    first.swap(held_);
    Begin(first.data(), first.size(), last, out);
    return;
  }
  switch (state_) {
    case State::Bytes:
      out.append(data, size);
      return;
    case State::Wide:
      break;
    case State::Convert:
      Convert(data, size, last, out);
      return;
    case State::Start:
      return;
  }
  // UTF-16 or UTF-32: whole code units, and a high surrogate waits for its pair.
  const char* from = data;
  std::size_t n = size;
  std::string joined;
  if (!held_.empty()) {
    joined.swap(held_);
    joined.append(data, size);
    from = joined.data();
    n = joined.size();
  }
  const auto* p = reinterpret_cast<const unsigned char*>(from);
  const std::size_t whole = WholeUnits(p, n, encoding_, last);
  out += DecodeWide(p, whole, encoding_);
  if (!last) held_.assign(from + whole, n - whole);
}

void TextDecoder::Begin(const char* data, std::size_t size, bool last, std::string& out) {
  encoding_ = DetectEncoding(reinterpret_cast<const unsigned char*>(data), size, mark_);
  data += mark_;
  size -= mark_;
  if (encoding_ != TextEncoding::Bytes) {
    state_ = State::Wide;
    Decode(data, size, last, out);
    return;
  }
  state_ = State::Bytes;
  if (mark_ == 0) {  // a UTF-8 byte-order mark says what the text is
    std::string charset = charset_;
    if (charset.empty() && declaration_) charset = DeclaredEncodingIn(std::string_view(data, size));
    if (IsEightBitCharset(charset)) {
      const iconv_t cd = iconv_open("UTF-8", charset.c_str());
      if (cd != reinterpret_cast<iconv_t>(-1)) {
        iconv_ = cd;
        state_ = State::Convert;
      }
    }
  }
  Decode(data, size, last, out);
}

void TextDecoder::Convert(const char* data, std::size_t size, bool last, std::string& out) {
  std::string joined;
  if (!held_.empty()) {
    joined.swap(held_);
    joined.append(data, size);
    data = joined.data();
    size = joined.size();
  }
  char* in = const_cast<char*>(data);
  std::size_t inLeft = size;
  char buffer[8192];
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t done = iconv(AsIconv(iconv_), &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (errno == EINVAL && !last) {  // a character the next chunk completes
      held_.assign(in, inLeft);
      return;
    }
    // An invalid or incomplete sequence: one replacement character, and on after its first byte.
    toolkit::AppendUtf8(out, toolkit::kReplacementCharacter);
    ++in;
    --inLeft;
    iconv(AsIconv(iconv_), nullptr, nullptr, nullptr, nullptr);
  }
}

std::string_view FileInput::Next() {
  if (pos_ >= file_.size) return {};
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(file_.size - pos_, TextWindow::kChunk));
  const unsigned char* p = file_.At(pos_, n);
  pos_ += n;
  return {reinterpret_cast<const char*>(p), n};
}

void TextWindow::Feed(const char* data, std::size_t size) { decoder_.Decode(data, size, false, text_); }

void TextWindow::Finish() {
  if (final_) return;
  decoder_.Decode(nullptr, 0, true, text_);
  final_ = true;
}

bool TextWindow::Pull() {
  if (final_ || input_ == nullptr) return false;
  // A chunk may give no text yet (the first bytes, or the start of a character): pull on.
  const std::size_t before = text_.size();
  while (text_.size() == before) {
    const std::string_view chunk = input_->Next();
    if (chunk.empty()) {
      Finish();
      return text_.size() != before;
    }
    Feed(chunk.data(), chunk.size());
  }
  return true;
}

void TextWindow::Drop(std::size_t n) {
  n = std::min(n, text_.size());
  text_.erase(0, n);
  dropped_ += n;
}

}  // namespace tess::workbook::detail::xml

// MIME web archives. The archive is plain ASCII text: headers, a blank line, then parts
// between lines of "--" and the boundary, each with headers of its own; a part may itself be
// a multipart. Only the first text/html part is decoded, a piece at a time as the page reader
// asks for it: no further than the page's head, and at most kMaxPartSize bytes.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "detail.h"
#include "toolkit/text.h"
#include "web/web_page.h"
#include "xml/markup.h"
#include "xml/text_source.h"

namespace tess::workbook::detail::web {
namespace {

using toolkit::AsciiLowerCopy;
using toolkit::EqualsIgnoreCase;
using toolkit::IsSpace;
using toolkit::TrimSpace;

constexpr std::size_t kProbe = 16u << 10;  // the message headers
constexpr std::size_t kMaxBoundary = 200;  // RFC 2046 allows 70; some writers exceed it a little
// Multiparts looked into below the archive's own (Internet Explorer puts the page inside a
// multipart/alternative); each level only searches the part that holds it.
constexpr int kMaxNesting = 4;

struct Headers {
  std::string contentType;  // type/subtype, lower-case
  std::string boundary;
  std::string charset;
  std::string transferEncoding;  // lower-case
};

// One line from text[pos], without its CR LF or LF; pos moves past it.
std::string_view NextLine(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  const std::size_t lf = text.find('\n', pos);
  const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
  pos = lf == std::string_view::npos ? text.size() : lf + 1;
  std::string_view line = text.substr(start, end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The parameters of a Content-Type value: type/subtype; name=value; name="value".
void ReadContentType(std::string_view value, Headers& h) {
  std::size_t semicolon = value.find(';');
  h.contentType = AsciiLowerCopy(TrimSpace(value.substr(0, semicolon)));
  while (semicolon != std::string_view::npos) {
    std::size_t i = semicolon + 1;
    const std::size_t eq = value.find('=', i);
    if (eq == std::string_view::npos) break;
    const std::string name = AsciiLowerCopy(TrimSpace(value.substr(i, eq - i)));
    i = eq + 1;
    while (i < value.size() && IsSpace(value[i])) ++i;
    std::string_view param;
    if (i < value.size() && value[i] == '"') {
      const std::size_t close = value.find('"', i + 1);
      if (close == std::string_view::npos) break;
      param = value.substr(i + 1, close - i - 1);
      semicolon = value.find(';', close);
    } else {
      semicolon = value.find(';', i);
      param = TrimSpace(
          value.substr(i, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - i));
    }
    if (name == "boundary") h.boundary = std::string(param);
    if (name == "charset") h.charset = std::string(param);
  }
}

// Reads a header block from text[pos] up to and past its blank line. Nothing when a line is
// not a header (the first line must be one).
std::optional<Headers> ReadHeaders(std::string_view text, std::size_t& pos) {
  Headers h;
  std::string name, value;
  bool any = false;
  auto finish = [&] {
    if (EqualsIgnoreCase(name, "content-type")) ReadContentType(value, h);
    if (EqualsIgnoreCase(name, "content-transfer-encoding"))
      h.transferEncoding = AsciiLowerCopy(TrimSpace(value));
  };
  while (pos < text.size()) {
    const std::string_view line = NextLine(text, pos);
    if (line.empty()) {
      if (any) finish();
      return any ? std::optional<Headers>(h) : std::nullopt;
    }
    if (IsSpace(line[0])) {  // a folded continuation
      if (!any) return std::nullopt;
      value.append(" ").append(TrimSpace(line));
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
      if (line[i] <= ' ' || line[i] > '~') return std::nullopt;
    if (any) finish();
    any = true;
    name = std::string(line.substr(0, colon));
    value = std::string(TrimSpace(line.substr(colon + 1)));
  }
  return std::nullopt;  // no blank line: no body
}

// Decodes quoted-printable text; with `more`, an escape cut at the end of `in` is left for the
// next call. Returns how many bytes of `in` were used.
std::size_t DecodeQuotedPrintable(std::string_view in, bool more, std::string& out) {
  std::size_t i = 0;
  for (; i < in.size(); ++i) {
    if (in[i] != '=') {
      out.push_back(in[i]);
      continue;
    }
    if (more && in.size() - i < 3) return i;       // "=", "=\r" or "=X" cut short
    if (i + 1 < in.size() && in[i + 1] == '\n') {  // soft line break
      i += 1;
    } else if (i + 2 < in.size() && in[i + 1] == '\r' && in[i + 2] == '\n') {
      i += 2;
    } else if (i + 2 < in.size() && toolkit::HexDigitValue(in[i + 1]) >= 0 &&
               toolkit::HexDigitValue(in[i + 2]) >= 0) {
      out.push_back(
          static_cast<char>(toolkit::HexDigitValue(in[i + 1]) * 16 + toolkit::HexDigitValue(in[i + 2])));
      i += 2;
    } else {
      out.push_back('=');
    }
  }
  return i;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 a piece at a time: a quantum may be split between pieces.
class Base64Decoder {
 public:
  /// Decodes the next piece; false once padding ('=') has ended the data.
  bool Decode(std::string_view in, std::string& out) {
    for (const char c : in) {
      if (c == '=') return false;
      const int v = Base64Value(c);
      if (v < 0) continue;  // line breaks and other characters outside the alphabet
      bits_ = bits_ << 6 | static_cast<std::uint32_t>(v);
      if (++count_ == 4) {
        out.push_back(static_cast<char>(bits_ >> 16));
        out.push_back(static_cast<char>(bits_ >> 8));
        out.push_back(static_cast<char>(bits_));
        bits_ = 0;
        count_ = 0;
      }
    }
    return true;
  }
  /// The data has ended: the bytes of a last, short quantum.
  void Finish(std::string& out) {
    if (count_ == 2) out.push_back(static_cast<char>(bits_ >> 4));
    if (count_ == 3) {
      out.push_back(static_cast<char>(bits_ >> 10));
      out.push_back(static_cast<char>(bits_ >> 2));
    }
    count_ = 0;
  }

 private:
  std::uint32_t bits_ = 0;
  int count_ = 0;
};

// The position of the next delimiter line "--boundary" at or after pos (at a line start).
std::size_t FindDelimiter(std::string_view text, std::string_view delimiter, std::size_t pos) {
  for (std::size_t at = text.find(delimiter, pos); at != std::string_view::npos;
       at = text.find(delimiter, at + 1))
    if (at == 0 || text[at - 1] == '\n') return at;
  return std::string_view::npos;
}

// The body of a page part, from `from` in `text` to the next delimiter line, transfer
// encoding undone, a piece at a time and only as far as it is asked for: a page part that
// never ends is not searched or decoded to its end (its head is all the page reader needs).
class PageBody final : public xml::ByteInput {
 public:
  PageBody(std::string_view text, std::size_t from, std::string_view delimiter, std::string_view encoding)
      : text_(text), pos_(from), delimiter_(delimiter), encoding_(encoding) {}

  std::string_view Next() override {
    out_.clear();
    while (out_.empty() && !done_) {
      const std::size_t sliceEnd = std::min(text_.size(), pos_ + kSlice);
      // A delimiter line that begins in this slice ends the body; the line break before it
      // belongs to it.
      const std::size_t at = FindDelimiter(
          text_.substr(0, std::min(text_.size(), sliceEnd + delimiter_.size())), delimiter_, pos_);
      std::size_t stop = sliceEnd;
      if (at != std::string_view::npos) {
        stop = at;
        if (stop > pos_ && text_[stop - 1] == '\n') --stop;
        if (stop > pos_ && text_[stop - 1] == '\r') --stop;
        done_ = true;
      } else if (sliceEnd == text_.size()) {
        done_ = true;
      } else {
        stop = sliceEnd - 2;  // a line break that may come before a delimiter: looked at again
      }
      pos_ += Decode(text_.substr(pos_, stop - pos_), !done_);
      produced_ += out_.size();
      if (produced_ >= kMaxPartSize) done_ = true;
    }
    if (done_ && !finished_) {
      finished_ = true;
      if (encoding_ == "base64") base64_.Finish(out_);
    }
    return out_;
  }

 private:
  static constexpr std::size_t kSlice = 64u << 10;

  // Decodes a piece into out_; returns how many of its bytes were used.
  std::size_t Decode(std::string_view piece, bool more) {
    if (encoding_ == "quoted-printable") return DecodeQuotedPrintable(piece, more, out_);
    if (encoding_ == "base64") {
      if (!base64_.Decode(piece, out_)) done_ = true;
      return piece.size();
    }
    out_.append(piece);
    return piece.size();
  }

  std::string_view text_;
  std::size_t pos_;
  std::string_view delimiter_;
  std::string_view encoding_;
  Base64Decoder base64_;
  std::string out_;
  std::uint64_t produced_ = 0;
  bool done_ = false;
  bool finished_ = false;
};

bool IsMultipart(const Headers& h) {
  return h.contentType.rfind("multipart/", 0) == 0 && !h.boundary.empty() &&
         h.boundary.size() <= kMaxBoundary;
}

// Reads the first text/html part of a multipart body delimited by `boundary`, after undoing its
// transfer encoding; a multipart part is looked into first, down to `depth` more levels.
// Nothing when there is no such page.
std::optional<WorkbookInfo> ReadFirstPage(std::string_view text, std::string_view boundary, int depth,
                                          const ReadOptions& options) {
  const std::string delimiter = "--" + std::string(boundary);
  for (std::size_t at = FindDelimiter(text, delimiter, 0); at != std::string_view::npos;) {
    std::size_t pos = at + delimiter.size();
    if (text.substr(pos, 2) == "--") break;  // the closing delimiter
    NextLine(text, pos);                     // the rest of the delimiter line
    const auto part = ReadHeaders(text, pos);
    if (part && part->contentType == "text/html") {
      PageBody page(text, pos, delimiter, part->transferEncoding);
      return ReadWebPageFrom(page, part->charset, options);
    }
    const std::size_t next = FindDelimiter(text, delimiter, pos);
    std::size_t end = next == std::string_view::npos ? text.size() : next;
    // The line break before a delimiter belongs to the delimiter.
    if (end > pos && text[end - 1] == '\n') --end;
    if (end > pos && text[end - 1] == '\r') --end;
    const std::string_view body = text.substr(pos, end - pos);
    if (part && depth > 0 && IsMultipart(*part)) {
      if (auto info = ReadFirstPage(body, part->boundary, depth - 1, options)) return info;
    }
    at = next;
  }
  return std::nullopt;
}

}  // namespace

bool LooksLikeMimeArchive(Bytes file) {
  if (file.size == 0) return false;
  const std::string text = xml::TextPrefix(file, kProbe);
  std::size_t pos = 0;
  const auto headers = ReadHeaders(text, pos);
  return headers && IsMultipart(*headers);
}

WorkbookInfo ReadMimeArchive(Bytes file, const ReadOptions& options) {
  // The archive is text, read as one view (MIME archives are written whole and read once).
  const std::string_view text(reinterpret_cast<const char*>(file.At(0, file.size)), file.size);
  std::size_t pos = 0;
  const auto top = ReadHeaders(text, pos);
  if (!top || !IsMultipart(*top)) NotAWorkbook();
  if (auto info = ReadFirstPage(text.substr(pos), top->boundary, kMaxNesting, options))
    return std::move(*info);
  Damaged("web archive holds no HTML page");
}

}  // namespace tess::workbook::detail::web

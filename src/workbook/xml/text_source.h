// The one way the engine turns the bytes of markup (an XML part or document, a web page) into
// UTF-8 text, whole or a chunk at a time: byte-order marks, UTF-16 and UTF-32 (a character may
// be split anywhere between chunks, a surrogate pair too), and 8-bit character sets named by
// the XML declaration or from outside, converted with iconv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "detail.h"
#include "xml/markup.h"

namespace tess::workbook::detail::xml {

/// Decodes markup a chunk at a time to UTF-8. The first bytes say the encoding (DetectEncoding):
/// a byte-order mark is dropped, UTF-16 and UTF-32 are decoded; other bytes are UTF-8 unless
/// the XML declaration (or the caller) names an 8-bit character set, which iconv converts. A
/// sequence that does not decode becomes U+FFFD; an unknown character set is read as UTF-8.
/// Bytes of UTF-8 text are passed on as they are: the engine checks what it returns once
/// (ValidUtf8 on every text value), not every byte of every part.
class TextDecoder {
 public:
  /// `charset`: the character set said outside the text (a web page's), used when the bytes are
  /// not UTF-16 or UTF-32; `declaration`: whether an XML declaration may name one.
  explicit TextDecoder(std::string charset = {}, bool declaration = true);
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  /// Appends the UTF-8 form of the next chunk to `out`; bytes that may begin a character
  /// completed by the next chunk are held back. `last`: no chunk follows.
  void Decode(const char* data, std::size_t size, bool last, std::string& out);

  /// The encoding the first bytes told (valid once some text came out).
  TextEncoding encoding() const { return encoding_; }
  /// True when the bytes are passed on as they are (UTF-8, or no conversion known).
  bool passThrough() const { return state_ == State::Bytes; }
  /// Length of the byte-order mark dropped.
  std::size_t markLength() const { return mark_; }

 private:
  enum class State { Start, Bytes, Wide, Convert };
  bool Decidable(std::string_view first, bool last) const;
  void Begin(const char* data, std::size_t size, bool last, std::string& out);
  void Convert(const char* data, std::size_t size, bool last, std::string& out);

  std::string charset_;
  bool declaration_;
  State state_ = State::Start;
  TextEncoding encoding_ = TextEncoding::Bytes;
  std::size_t mark_ = 0;
  std::string held_;
  void* iconv_ = nullptr;  // iconv_t while converting
};

/// A source of bytes pulled a chunk at a time (a file held in memory or mapped).
class ByteInput {
 public:
  virtual ~ByteInput() = default;
  /// The next chunk, or an empty one at the end.
  virtual std::string_view Next() = 0;
};

/// The chunks of a file, 64 KiB at a time, so that a file read on demand is asked for no more
/// than is read.
class FileInput final : public ByteInput {
 public:
  explicit FileInput(Bytes file, std::uint64_t from = 0) : file_(file), pos_(from) {}
  std::string_view Next() override;

 private:
  Bytes file_;
  std::uint64_t pos_;
};

/// The text a streaming PartReader reads: UTF-8 from a TextDecoder, in a window that keeps only
/// what the reader has not finished with. Bytes are pushed (Feed, Finish) or pulled from a
/// ByteInput by the reader itself.
class TextWindow {
 public:
  static constexpr std::size_t kChunk = 64u << 10;

  explicit TextWindow(ByteInput* input = nullptr, std::string charset = {}, bool declaration = true)
      : input_(input), decoder_(std::move(charset), declaration) {}

  /// The next bytes of the text.
  void Feed(const char* data, std::size_t size);
  /// No bytes follow.
  void Finish();
  /// Pulls the next chunk from the input; false when there is no input or it has ended (then
  /// the window is final).
  bool Pull();

  bool final() const { return final_; }
  char* data() { return text_.data(); }
  std::size_t size() const { return text_.size(); }
  /// Drops the first n bytes of the text (read and no longer looked at).
  void Drop(std::size_t n);
  /// Offset in the whole text of data()[0]: bytes dropped so far, and the length of a UTF-8
  /// byte-order mark, so that in UTF-8 text it is the offset in the part's bytes.
  std::uint64_t offset() const { return dropped_ + (decoder_.passThrough() ? decoder_.markLength() : 0); }

 private:
  ByteInput* input_;
  TextDecoder decoder_;
  std::string text_;
  std::uint64_t dropped_ = 0;
  bool final_ = false;
};

}  // namespace tess::workbook::detail::xml

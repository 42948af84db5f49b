// Text-level helpers of the markup formats (XML documents and web pages): byte-order marks and
// declared encodings. TextDecoder (text_source.h) decodes with them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "detail.h"

namespace tess::workbook::detail::xml {

/// How a text file is encoded, as far as its first bytes say.
enum class TextEncoding {
  Bytes,  // UTF-8 or another ASCII-compatible encoding (a UTF-8 byte-order mark is skipped)
  Utf16Le,
  Utf16Be,
  Utf32Le,
  Utf32Be,
};

/// The encoding of markup (an XML document or part, a web page) as its first bytes tell it when
/// nothing outside says, as XML 1.0 does: a byte-order mark of UTF-8, UTF-16 or UTF-32
/// (`markLength` is its length, else 0), or else a first character '<' in UTF-16 or UTF-32
/// ("3C 00 xx 00", "00 3C 00 xx", "3C 00 00 00", "00 00 00 3C", xx not zero); Bytes otherwise.
/// `size` may be under four. Every reader that tells an encoding, or XML from other bytes, asks this.
TextEncoding DetectEncoding(const unsigned char* first, std::size_t size, std::size_t& markLength);

/// The same for the first bytes of a file.
TextEncoding EncodingOf(Bytes file, std::size_t& markLength);

/// UTF-16 or UTF-32 text as UTF-8 (a code unit that is no character gives U+FFFD; bytes after
/// the last whole unit are ignored).
std::string DecodeWide(const unsigned char* data, std::size_t size, TextEncoding encoding);

/// How many of the `size` bytes of UTF-16 or UTF-32 text to decode now: whole code units, and,
/// unless the text ends there (`last`), not a high surrogate at the end (its pair comes next).
std::size_t WholeUnits(const unsigned char* data, std::size_t size, TextEncoding encoding, bool last);

/// The first bytes of a file as text, at most `limit` bytes of the file: after the byte-order
/// mark, UTF-16 and UTF-32 decoded to UTF-8, other bytes as they are.
std::string TextPrefix(Bytes file, std::size_t limit);

/// True when the first character of the file's text, after a byte-order mark and white space,
/// is '<'.
bool BeginsWithMarkup(Bytes file);

/// The character set the declaration of an XML file names, as far as it decides: none ("") for a
/// file in UTF-16 or UTF-32 or with a UTF-8 byte-order mark, whose text says what it is.
std::string DocumentCharset(Bytes file);

/// The encoding named by the XML declaration at the start of `text` ("" when none), as a view
/// of the text.
std::string_view DeclaredEncodingIn(std::string_view text);
/// The same as a string of its own.
inline std::string DeclaredEncoding(std::string_view text) { return std::string(DeclaredEncodingIn(text)); }

/// True for names of UTF-8 and its ASCII subset (compared without regard to case).
bool IsUtf8Name(std::string_view charset);

/// True when a named character set must be converted to read the text as UTF-8: not UTF-8 or
/// ASCII, and not a UTF-16 or UTF-32 name, which text without those encodings' bytes (as
/// DetectEncoding tells them) only claims.
bool IsEightBitCharset(std::string_view charset);

/// Text in the named character set (an iconv name: "windows-1252", "Shift_JIS", ...) as UTF-8;
/// bytes that do not decode become U+FFFD. Nothing when the character set is unknown.
std::optional<std::string> ToUtf8(std::string_view text, const std::string& charset);

}  // namespace tess::workbook::detail::xml

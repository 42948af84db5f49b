// Text-level helpers of the markup formats (XML documents and web pages): byte-order marks,
// declared encodings, and feeding a whole file to the tag scanner.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "detail.h"
#include "xml/tag_scanner.h"

namespace tess::workbook::detail::xml {

/// How a text file is encoded, as far as its first bytes say.
enum class TextEncoding {
  Bytes,    // UTF-8 or another ASCII-compatible encoding (a UTF-8 byte-order mark is skipped)
  Utf16Le,  // UTF-16 with a little-endian byte-order mark
  Utf16Be,  // UTF-16 with a big-endian byte-order mark
};

/// The encoding its byte-order mark gives a file, and the length of the mark (0 when none).
TextEncoding EncodingOf(Bytes file, std::size_t& markLength);

/// The first bytes of a file as text, at most `limit` bytes of the file: after the byte-order
/// mark, UTF-16 decoded to UTF-8, other bytes as they are.
std::string TextPrefix(Bytes file, std::size_t limit);

/// True when the first character of the file's text, after a byte-order mark and white space,
/// is '<'.
bool BeginsWithMarkup(Bytes file);

/// Feeds the file to a scanner a chunk at a time, UTF-16 decoded to UTF-8, until the scanner
/// stops or the file ends (then Finish is called).
void ScanFile(Bytes file, TagScanner& scanner);

/// Calls `look` with the document element's start tag of the XML at the start of `text` and
/// returns true; false when the text reaches no start tag or is not XML before it.
bool ProbeRootElement(std::string_view text, const std::function<void(const Tag&, const TagScanner&)>& look);

/// The encoding named by the XML declaration at the start of `text` ("" when none), as a view
/// of the text.
std::string_view DeclaredEncodingIn(std::string_view text);
/// The same as a string of its own.
inline std::string DeclaredEncoding(std::string_view text) { return std::string(DeclaredEncodingIn(text)); }

/// True for names of UTF-8 and its ASCII subset (compared without regard to case).
bool IsUtf8Name(std::string_view charset);

/// Text in the named character set (an iconv name: "windows-1252", "Shift_JIS", ...) as UTF-8;
/// bytes that do not decode become U+FFFD. Nothing when the character set is unknown.
std::optional<std::string> ToUtf8(std::string_view text, const std::string& charset);

/// Parses an element recorded from a document (TagScanner::StartRecording) on its own, inside a
/// copy of the document element's start tag `rootTag` so that the namespaces declared there are
/// in scope; converted to UTF-8 first when `encoding` (the document's declared encoding) names
/// another character set. `buffer` keeps the text the document points into. Returns the copy
/// of the document element. Damage as ParseXmlPart, or an unknown encoding.
pugi::xml_node ParseRecorded(pugi::xml_document& doc, std::string& buffer, std::string_view rootTag,
                             std::string_view element, const std::string& encoding, const char* role);

}  // namespace tess::workbook::detail::xml

// The engine's one XML reader: a pull reader, one pass, no tree, over a part held whole in
// memory or over a document of any size that arrives a chunk at a time (a TextWindow).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xml/text_source.h"

namespace tess::workbook::detail::xml {

/// The text of an XML part as UTF-8: `data` itself when it is UTF-8 already (a UTF-8 byte-order
/// mark skipped), else its UTF-8 form in `converted`, as a TextDecoder makes it (UTF-16 and
/// UTF-32 as DetectEncoding tells them, 8-bit character sets named by the XML declaration).
struct Utf8Text {
  char* data;
  std::size_t size;
  std::size_t skipped = 0;  // bytes of the part before data (a UTF-8 byte-order mark), for offsets
};
Utf8Text AsUtf8(char* data, std::size_t size, std::string& converted);

/// Reusable memory of a PartReader, so that reading many parts allocates little.
struct PartReaderMemory {
  struct Attribute {
    std::string_view name;  // qualified
    char* value;
    std::size_t length;
    bool decoded;
  };
  struct Binding {
    std::string_view prefix;  // empty for the default namespace
    std::string_view uri;
    std::size_t depth;
    std::ptrdiff_t previous;  // the binding of the same prefix it hides, or -1
  };
  struct OpenElement {
    std::string_view name;   // qualified
    std::string_view local;  // after the prefix
    std::string_view prefix;
    std::string_view uri;  // once resolved: it cannot change while the element is open
    bool resolved;
  };
  std::vector<OpenElement> open;

  std::vector<Attribute> attributes;  // of the start tag just read
  std::vector<Binding> bindings;      // namespace declarations in scope, innermost last
  // For each prefix declared, the innermost of its bindings in scope (-1 when none): an open
  // addressing table, so that a name resolves in constant time however many are in scope.
  // A slot is in use when its generation is the table's: emptying the table is one increment.
  struct PrefixSlot {
    std::string_view prefix;
    std::ptrdiff_t binding = -1;
    std::uint32_t generation = 0;
  };
  std::vector<PrefixSlot> prefixes;  // a power of two in size
  std::size_t usedPrefixes = 0;
  std::uint32_t generation = 1;
  // Streaming: copies of the names and namespace declarations of open elements that a refill
  // of the window would move, by depth (never decreasing), released as their elements close.
  std::deque<std::pair<std::size_t, std::string>> kept;
};

/// Reads an XML document as UTF-8, token by token: held whole in memory, or streamed through a
/// TextWindow. Character references and the five predefined entities are decoded and line ends
/// normalised in place (the text is changed; views returned stay valid until the next call).
/// Names are resolved by namespace URI only when asked for.
///
/// Streamed, the reader keeps in its window only the token it is reading: a token cut at the
/// window's end is read again from its '<' once more text has come (pulled from the window's
/// input, or, without one, after Next has given More and the caller has fed the window); the
/// names and namespace declarations of open elements are copied aside before the window moves.
/// Text between tags may come as several Text tokens (a long run is given a window at a time).
///
/// One well-formedness rule for every format. Refuses, as damage named after `role`: a document
/// type declaration, markup that is not well-formed (unclosed or mismatched elements, broken
/// tags: "<role> is not well-formed XML at byte N", N the offset of the markup at fault in the
/// text as UTF-8, which for UTF-8 text is the offset in the part), a document that ends inside
/// its document element or inside markup ("<role> is cut short at byte N", N its length), a
/// document with no element, nesting deeper
/// than kMaxDepth, more than kMaxAttributes attributes on one element, kMaxBindings namespace
/// declarations in scope, or (streamed) one token longer than kMaxTokenLength. Reading ends at
/// the end of the document element; what follows it is not looked at.
class PartReader {
 public:
  static constexpr std::size_t kMaxDepth = 1024;
  static constexpr std::size_t kMaxAttributes = 4096;
  static constexpr std::size_t kMaxBindings = 4096;
  static constexpr std::size_t kMaxTokenLength = 64u << 20;

  enum class Token {
    Start,  // a start tag (or an empty-element tag, followed by its End)
    End,    // an end tag
    Text,   // character data, or a CDATA section, inside an element
    Done,   // the document element has ended
    Cut,    // the text ended inside the document (only when the end may be cut)
    More,   // streamed without an input: feed the window (or finish it), then call Next again
  };

  /// `mayBeCut`: the text may stop anywhere inside the document element (a part read only up
  /// to some point); reaching its end then gives Cut instead of damage.
  PartReader(Utf8Text text, const char* role, PartReaderMemory& memory, bool mayBeCut = false);
  /// Streamed: reads the text of `window`, which must outlive the reader.
  PartReader(TextWindow& window, const char* role, PartReaderMemory& memory, bool mayBeCut = false);

  Token Next();

  /// Depth of the element a Start or End token is about, or that contains a Text token; 1 for
  /// the document element.
  std::size_t depth() const { return memory_.open.size(); }
  /// Local name of the element of a Start or End token.
  std::string_view local() const { return memory_.open.back().local; }
  /// Namespace URI of the element of a Start or End token; empty when unbound.
  std::string_view uri() const;
  /// True when the element of a Start or End token has that local name and one of the URIs.
  bool Is(std::string_view localName, std::initializer_list<std::string_view> uris) const;
  /// Offset in the text (as in error messages) of where reading has got to: after the token
  /// just read.
  std::uint64_t offset() const { return OffsetOf(pos_); }
  /// True when reading through a TextWindow, whose text moves: views of it last only until the
  /// next call.
  bool streamed() const { return window_ != nullptr; }
  /// Decoded text of a Text token.
  std::string_view text() const { return text_; }

  /// The decoded value of an attribute of a Start token, by namespace URI (empty for an
  /// unprefixed attribute) and local name; `found` says whether it is there.
  std::string_view Attribute(std::string_view uri, std::string_view localName, bool& found);
  /// The attributes of a Start token, by index: qualified name and decoded value.
  std::size_t attributeCount() const { return memory_.attributes.size(); }
  std::string_view AttributeName(std::size_t i) const { return memory_.attributes[i].name; }
  std::string_view AttributeValue(std::size_t i);

  /// The text directly inside the element of the Start token just read, read on to its End
  /// (text inside child elements is skipped): a view of the part when the text is one piece,
  /// else the pieces joined in `spare`.
  std::string_view OwnText(std::string& spare);
  /// Appends that text to `out`.
  void AppendOwnText(std::string& out);

 private:
  struct CutShort {};  // the end of the text reached inside the document
  struct NeedMore {};  // the window ends inside the token at pos_

  std::uint64_t OffsetOf(const char* at) const;
  [[noreturn]] void Malformed() const { Malformed(pos_); }
  [[noreturn]] void Malformed(const char* at) const;
  [[noreturn]] void EndedEarly() const;
  Token ReadToken();
  Token PartialText();
  bool Refill();
  void Detach();
  void Resync();
  Token ReadMarkup();
  Token ReadStartTag();
  char* ReadAttributes(char* p, std::size_t depth, bool& empty);
  void RefuseRepeatedAttribute() const;
  Token ReadEndTag();
  void Bind(std::string_view prefix, std::string_view uri);
  void CloseElement();
  std::string_view Lookup(std::string_view prefix) const;
  PartReaderMemory::PrefixSlot& SlotFor(std::string_view prefix);
  void ResetPrefixes(std::size_t size);
  std::string_view Decode(char* from, char* to, bool attribute) const;

  char* pos_;
  char* end_;
  char* base_;                    // the start of the text held
  std::size_t skipped_ = 0;       // bytes of the part before base_ when held whole (a byte-order mark)
  TextWindow* window_ = nullptr;  // when streamed
  bool resync_ = false;           // the window may have moved since More
  const char* role_;
  PartReaderMemory& memory_;
  bool mayBeCut_;
  bool rootSeen_ = false;
  bool done_ = false;
  // What the next call does first: give the End of an empty-element tag, or take the element
  // of the End just given off the stack.
  enum class Pending { None, EmptyEnd, Close };
  Pending pending_ = Pending::None;
  std::string_view text_;
};

/// Reads the XML at the start of `text` (the first characters of a file, as TextPrefix gives
/// them) to its document element's start tag and calls `look` with the reader there; false when
/// the text reaches no start tag or is not well-formed before it. A document type declaration
/// is passed over, so that the sniff tells what such a document is (its reader refuses it).
bool ProbeRootElement(std::string_view text, const std::function<void(PartReader&)>& look);

}  // namespace tess::workbook::detail::xml

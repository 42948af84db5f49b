// A pull reader for the small XML parts of a package (relationships, the workbook part, the
// core and extended properties): one pass over the part held whole in memory, no tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tess::workbook::detail::xml {

/// The text of an XML part as UTF-8: `data` itself when it is UTF-8 already (a UTF-8 byte-order
/// mark skipped), else its UTF-8 form in `converted` (UTF-16 and UTF-32 as DetectEncoding tells
/// them, 8-bit character sets named by the XML declaration).
struct Utf8Text {
  char* data;
  std::size_t size;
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

  std::vector<Attribute> attributes;   // of the start tag just read
  std::vector<Binding> bindings;       // namespace declarations in scope, innermost last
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
};

/// Reads an XML document held whole in memory, UTF-8, token by token. Character references and
/// the five predefined entities are decoded and line ends normalised in place (the buffer is
/// changed; views returned stay valid as long as it does). Names are resolved by namespace URI
/// only when asked for.
///
/// Refuses, as damage named after `role`: a document type declaration, markup that is not
/// well-formed (unclosed or mismatched elements, broken tags, unterminated comments, CDATA or
/// processing instructions), a document with no element, nesting deeper than kMaxDepth, more
/// than kMaxAttributes attributes on one element or kMaxBindings namespace declarations in
/// scope. Reading ends at the end of the document element; what follows it is not looked at.
class PartReader {
 public:
  static constexpr std::size_t kMaxDepth = 1024;
  static constexpr std::size_t kMaxAttributes = 4096;
  static constexpr std::size_t kMaxBindings = 4096;

  enum class Token {
    Start,  // a start tag (or an empty-element tag, followed by its End)
    End,    // an end tag
    Text,   // character data, or a CDATA section, inside an element
    Done,   // the document element has ended
    Cut,    // the text ended inside the document (only when the end may be cut)
  };

  /// `mayBeCut`: the text may stop anywhere inside the document element (a part read only up
  /// to some point); reaching its end then gives Cut instead of damage.
  PartReader(Utf8Text text, const char* role, PartReaderMemory& memory, bool mayBeCut = false);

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

  [[noreturn]] void Malformed() const;
  [[noreturn]] void EndedEarly() const;
  Token ReadMarkup();
  Token ReadStartTag();
  char* ReadAttributes(char* p, std::size_t depth, bool& empty);
  Token ReadEndTag();
  void Bind(std::string_view prefix, std::string_view uri);
  void CloseElement();
  std::string_view Lookup(std::string_view prefix) const;
  PartReaderMemory::PrefixSlot& SlotFor(std::string_view prefix);
  void ResetPrefixes(std::size_t size);
  std::string_view Decode(char* from, char* to, bool attribute) const;

  char* pos_;
  char* end_;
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

}  // namespace tess::workbook::detail::xml

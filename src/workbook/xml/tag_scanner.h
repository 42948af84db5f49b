// A forward-only scan of the element tags of an XML document that arrives in chunks, for
// documents too large to parse whole (an OpenDocument content.xml, an XML Spreadsheet).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tess::workbook::detail::xml {

/// One start or end tag, its name resolved through the xmlns declarations in scope.
struct Tag {
  std::string_view uri;    // empty when the name's prefix (or the default namespace) is unbound
  std::string_view local;  // the name without its prefix
  int depth = 0;           // 1 for the document element
  bool end = false;        // an end tag, or the end of an empty-element tag
};

/// Receives the tags in document order. Returning false from either call ends the scan.
class TagHandler {
 public:
  virtual ~TagHandler() = default;
  virtual bool OnStart(const Tag& tag) = 0;
  virtual bool OnEnd(const Tag& tag) = 0;
};

/// Reads start and end tags and skips everything else: text, comments, CDATA sections and
/// processing instructions, without copying them. Only the tag being read is buffered, so
/// memory stays small however long the document is. Refuses (as damage) a DTD, a tag longer
/// than kMaxTagLength, nesting deeper than kMaxDepth (or names of open elements longer than
/// kMaxTagLength together), more than kMaxBindings namespace declarations in scope, an end tag that does not
/// match its start tag, a second document element, and a document that ends inside markup or an element.
/// Bytes are taken as UTF-8 or another ASCII-compatible encoding; names are not validated
/// beyond what finding them needs.
class TagScanner {
 public:
  static constexpr std::size_t kMaxTagLength = 1u << 20;
  static constexpr int kMaxDepth = 1024;
  /// Namespace declarations in scope at once.
  static constexpr std::size_t kMaxBindings = 4096;

  /// `role` names the document in error messages ("content part").
  TagScanner(TagHandler& handler, std::string role);

  /// Scans the next chunk. Returns false once the handler has ended the scan (the rest of the
  /// chunk and later chunks are not looked at).
  bool Feed(const char* data, std::size_t size);

  /// Says that the document is complete: raises damage when it ends too early (unless the
  /// handler ended the scan).
  void Finish();

  /// Offsets in the whole document (counting every byte fed) of the tag just reported:
  /// its '<' and one past its '>'.
  std::uint64_t tagStart() const { return tagStart_; }
  std::uint64_t tagEnd() const { return tagEnd_; }

  /// The text of the start tag just reported, between '<' and '>' (valid during OnStart).
  std::string_view tagText() const { return tag_; }

  /// Starts keeping a copy of the document from the start tag just reported (called from
  /// OnStart), up to and including the end tag at which StopRecording is called (from OnEnd).
  /// The copy may hold at most `limit` bytes; more is damage.
  void StartRecording(std::size_t limit);
  void StopRecording();
  /// What was recorded.
  const std::string& recorded() const { return record_; }

  /// The value of an attribute of the start tag just reported, by namespace URI and local
  /// name (an empty URI for an unprefixed attribute), as written (entities not expanded).
  std::optional<std::string_view> Attribute(std::string_view uri, std::string_view local) const;

 private:
  enum class State { Text, Open, Bang, Comment, Cdata, Instruction, Tag };
  struct Binding {
    int depth;
    std::string prefix;
    std::string uri;
  };

  [[noreturn]] void Malformed(const char* what) const;
  bool TagComplete();
  std::string_view Resolve(std::string_view prefix) const;
  void Declare(std::string_view tagBody);
  void CloseElement();

  TagHandler& handler_;
  std::string role_;
  State state_ = State::Text;
  bool stopped_ = false;
  bool rootDone_ = false;
  char quote_ = 0;
  int run_ = 0;  // matching characters of a terminator ("-->", "]]>", "?>") seen so far
  std::string tag_;
  std::string bang_;
  std::uint64_t offset_ = 0;  // of the first byte of the current chunk
  std::uint64_t tagStart_ = 0;
  std::uint64_t tagEnd_ = 0;
  // The names of the open elements, end to end, and where each begins.
  std::string names_;
  std::vector<std::size_t> nameStarts_;
  std::vector<Binding> bindings_;
  // For each prefix, where its declarations in scope are in bindings_ (the innermost last), so
  // that a name resolves in constant time however many declarations are in scope.
  struct PrefixHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::vector<std::size_t>, PrefixHash, std::equal_to<>> scopes_;
  void Bind(int depth, std::string_view prefix, std::string_view uri);
  // Recording: the copy, its limit, and where in the current chunk copying goes on from.
  bool recording_ = false;
  std::size_t recordLimit_ = 0;
  std::string record_;
  const char* recordFrom_ = nullptr;
  const char* cursor_ = nullptr;  // just past the '>' of the tag being reported
  void Keep(const char* from, const char* to);
};

}  // namespace tess::workbook::detail::xml

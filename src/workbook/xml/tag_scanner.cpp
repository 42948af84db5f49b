// The tag scan: a small state machine over the bytes, so that a chunk may end anywhere, even
// inside a tag, a comment or a terminator.
#include "xml/tag_scanner.h"

#include <cstring>

#include "detail.h"
#include "toolkit/text.h"

namespace tess::workbook::detail::xml {
namespace {

using toolkit::IsSpace;

// Resolve returns this URI for the prefix "xml" without any declaration in the document.
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// True when `text` is a prefix of `word`.
bool Begins(std::string_view word, std::string_view text) { return word.substr(0, text.size()) == text; }

// The split is at the first colon, so "a:b" gives {"a", "b"}; a name with no colon gives an empty
// prefix and the whole name as its local part.
std::pair<std::string_view, std::string_view> SplitName(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return {{}, name};
  return {name.substr(0, colon), name.substr(colon + 1)};
}

// Walks the attributes of a start tag's text after its name; false on broken syntax.
template <typename Visit>
bool ForEachAttribute(std::string_view rest, Visit visit) {
  std::size_t i = 0;
  for (;;) {
    while (i < rest.size() && IsSpace(rest[i])) ++i;
    // The walk ends well-formed at the end of the text, or at a '/' that is its last byte: for "
    // a='1'/" the walk stops at the '/' once a is visited.
    if (i == rest.size() || (rest[i] == '/' && i + 1 == rest.size())) return true;
    const std::size_t nameStart = i;
    while (i < rest.size() && rest[i] != '=' && !IsSpace(rest[i])) ++i;
    const std::string_view name = rest.substr(nameStart, i - nameStart);
    while (i < rest.size() && IsSpace(rest[i])) ++i;
    if (name.empty() || i == rest.size() || rest[i] != '=') return false;
    ++i;
    while (i < rest.size() && IsSpace(rest[i])) ++i;
    if (i == rest.size() || (rest[i] != '"' && rest[i] != '\'')) return false;
    const char quote = rest[i++];
    // The value ends at the next quote of the same kind, so the other kind may appear inside it.
    const std::size_t close = rest.find(quote, i);
    if (close == std::string_view::npos) return false;
    // A visitor returning false stops the walk, and this still counts as good syntax; the rest of
    // the tag is not checked.
    if (!visit(name, rest.substr(i, close - i))) return true;
    i = close + 1;
  }
}

}  // namespace

TagScanner::TagScanner(TagHandler& handler, std::string role) : handler_(handler), role_(std::move(role)) {}

void TagScanner::Malformed(const char* what) const { Damaged(role_ + what); }

bool TagScanner::Feed(const char* data, std::size_t size) {
  if (stopped_) return false;
  // A recording copies each chunk from its first byte, because the previous chunk's bytes were
  // kept when that chunk ended.
  if (recording_) recordFrom_ = data;
  const char* p = data;
  const char* const end = data + size;
  // Turns a pointer into this chunk into an offset in the whole document: with offset_ 100, data +
  // 5 gives 105.
  const auto at = [&](const char* q) { return offset_ + static_cast<std::uint64_t>(q - data); };
  while (p < end) {
    switch (state_) {
      case State::Text: {
        // Text is skipped without being copied.
        const auto* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
        if (lt == nullptr) {
          p = end;
          break;
        }
        // This is set for every '<', comments and instructions too, but it is only read for tags
        // handed to the handler.
        tagStart_ = at(lt);
        p = lt + 1;
        state_ = State::Open;
        break;
      }
      // The byte after '<' is only looked at, not consumed, when a tag begins, so that it becomes
      // the first byte of tag_.
      case State::Open:
        if (*p == '!') {
          state_ = State::Bang;
          bang_.clear();
          ++p;
        } else if (*p == '?') {
          state_ = State::Instruction;
          run_ = 0;
          ++p;
        } else {
          state_ = State::Tag;
          tag_.clear();
          quote_ = 0;
        }
        break;
      case State::Bang:
        // Bytes are gathered one at a time, across chunks, until they spell a known opening or can
        // no longer begin one: "[CD" goes on, "x" is refused.
        bang_.push_back(*p++);
        if (bang_ == "--") {
          state_ = State::Comment;
          run_ = 0;
        } else if (bang_ == "[CDATA[") {
          // A CDATA section is allowed only inside an element.
          if (nameStarts_.empty()) Malformed(" is not well-formed XML");
          state_ = State::Cdata;
          run_ = 0;
        } else if (bang_ == "DOCTYPE") {
          Malformed(" declares a DTD");
        } else if (!Begins("--", bang_) && !Begins("[CDATA[", bang_) && !Begins("DOCTYPE", bang_)) {
          Malformed(" is not well-formed XML");
        }
        break;
      case State::Comment:
      case State::Cdata: {
        // run_ counts marks in a row and stops at 2, so "--->" still ends a comment, while "--x"
        // starts the count again.
        const char mark = state_ == State::Comment ? '-' : ']';
        while (p < end) {
          const char c = *p++;
          if (c == mark) {
            if (run_ < 2) ++run_;
          } else if (c == '>' && run_ == 2) {
            state_ = State::Text;
            break;
          } else {
            run_ = 0;
          }
        }
        break;
      }
      case State::Instruction:
        while (p < end) {
          const char c = *p++;
          // run_ is 1 just after a '?', so only "?>" ends the instruction.
          if (c == '>' && run_ == 1) {
            state_ = State::Text;
            break;
          }
          run_ = c == '?' ? 1 : 0;
        }
        break;
      case State::Tag: {
        const char* q = p;
        // A '>' inside a quoted value does not end the tag; quote_ carries over between chunks.
        for (; q < end; ++q) {
          const char c = *q;
          if (quote_ != 0) {
            if (c == quote_) quote_ = 0;
          } else if (c == '"' || c == '\'') {
            quote_ = c;
          } else if (c == '>') {
            break;
          }
        }
        // The limit is checked before appending, against the tag as gathered over all chunks so
        // far.
        if (tag_.size() + static_cast<std::size_t>(q - p) > kMaxTagLength)
          Malformed(" has a tag that is too long");
        tag_.append(p, q);
        if (q == end) {
          p = end;
          break;
        }
        // cursor_ marks where a recording starts (StartRecording) or stops (StopRecording), just
        // past this tag's '>'.
        tagEnd_ = at(q) + 1;
        p = q + 1;
        cursor_ = p;
        state_ = State::Text;
        // After the handler stops the scan, stopped_ makes later Feed calls return false at once.
        if (!TagComplete()) {
          stopped_ = true;
          return false;
        }
        break;
      }
    }
  }
  if (recording_) Keep(recordFrom_, end);
  offset_ += size;
  return true;
}

void TagScanner::Keep(const char* from, const char* to) {
  const auto n = static_cast<std::size_t>(to - from);
  // The check is written as a subtraction so the sum cannot overflow; record_ never grows past
  // recordLimit_.
  if (n > recordLimit_ - record_.size()) TooLarge(role_);
  record_.append(from, n);
}

void TagScanner::StartRecording(std::size_t limit) {
  recording_ = true;
  recordLimit_ = limit;
  record_.clear();
  // The start tag is rebuilt with its '<' and '>', and those two bytes count toward the limit.
  if (tag_.size() + 2 > limit) TooLarge(role_);
  record_.push_back('<');
  record_ += tag_;
  record_.push_back('>');
  recordFrom_ = cursor_;
}

void TagScanner::StopRecording() {
  if (!recording_) return;
  // Called from OnEnd, cursor_ is past the end tag's '>', so the copy includes the end tag.
  Keep(recordFrom_, cursor_);
  recording_ = false;
}

void TagScanner::Finish() {
  if (stopped_) return;
  // Either the document ended inside markup, or elements are still open.
  if (state_ != State::Text || !nameStarts_.empty()) Malformed(" is cut short");
  if (!rootDone_) Malformed(" is empty");
}

std::string_view TagScanner::Resolve(std::string_view prefix) const {
  if (prefix == "xml") return kXmlNamespace;
  const auto it = scopes_.find(prefix);
  return it == scopes_.end() || it->second.empty() ? std::string_view()
                                                   : std::string_view(bindings_[it->second.back()].uri);
}

void TagScanner::Declare(std::string_view rest) {
  // TagComplete pushes the element before calling this, so depth is that element's own depth;
  // CloseElement matches bindings against the same count.
  const int depth = static_cast<int>(nameStarts_.size());
  const bool ok = ForEachAttribute(rest, [&](std::string_view name, std::string_view value) {
    // The cap is checked only for attributes whose names begin with "xmlns", against the bindings
    // currently in scope.
    if (bindings_.size() >= kMaxBindings && Begins(name, "xmlns")) Malformed(" declares too many namespaces");
    if (name == "xmlns") {
      Bind(depth, {}, value);
    } else if (name.size() > 6 && Begins(name, "xmlns:")) {
      Bind(depth, name.substr(6), value);
    }
    return true;
  });
  if (!ok) Malformed(" is not well-formed XML");
}

void TagScanner::Bind(int depth, std::string_view prefix, std::string_view uri) {
  auto it = scopes_.find(prefix);
  if (it == scopes_.end()) it = scopes_.emplace(std::string(prefix), std::vector<std::size_t>()).first;
  it->second.push_back(bindings_.size());
  bindings_.push_back({depth, std::string(prefix), std::string(uri)});
}

void TagScanner::CloseElement() {
  const int depth = static_cast<int>(nameStarts_.size());
  // This runs before the element is popped, so depth is the closing element's depth and only its
  // own declarations are released.
  while (!bindings_.empty() && bindings_.back().depth == depth) {
    const auto it = scopes_.find(bindings_.back().prefix);
    it->second.pop_back();
    if (it->second.empty()) scopes_.erase(it);
    bindings_.pop_back();
  }
  names_.resize(nameStarts_.back());
  nameStarts_.pop_back();
  // rootDone_ refuses a second document element and lets Finish accept the document.
  if (nameStarts_.empty()) rootDone_ = true;
}

bool TagScanner::TagComplete() {
  std::string_view text(tag_);
  if (text.empty()) Malformed(" is not well-formed XML");
  if (text[0] == '/') {
    text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    if (nameStarts_.empty()) Malformed(" is not well-formed XML");
    // The end tag must match the innermost open name exactly, prefix included.
    const std::string_view open = std::string_view(names_).substr(nameStarts_.back());
    if (text != open) Malformed(" is not well-formed XML");
    const auto [prefix, local] = SplitName(open);
    const Tag tag{Resolve(prefix), local, static_cast<int>(nameStarts_.size()), true};
    const bool go = handler_.OnEnd(tag);
    // OnEnd sees the element while its declarations are still in scope; they are released only
    // afterwards.
    CloseElement();
    return go;
  }

  std::size_t nameEnd = 0;
  while (nameEnd < text.size() && !IsSpace(text[nameEnd]) && text[nameEnd] != '/') ++nameEnd;
  if (nameEnd == 0) Malformed(" is not well-formed XML");
  if (nameStarts_.empty() && rootDone_) Malformed(" is not well-formed XML");
  // The combined length of the open elements' names is also reported as nesting too deeply.
  if (static_cast<int>(nameStarts_.size()) >= kMaxDepth || names_.size() + nameEnd > kMaxTagLength)
    Malformed(" is nested too deeply");
  const bool empty = text.back() == '/';
  nameStarts_.push_back(names_.size());
  names_.append(text.substr(0, nameEnd));
  const std::string_view rest = text.substr(nameEnd);
  // Attribute syntax is checked here only when a declaration may be present.
  if (rest.find("xmlns") != std::string_view::npos) Declare(rest);

  const std::string_view name = std::string_view(names_).substr(nameStarts_.back());
  const auto [prefix, local] = SplitName(name);
  // The tag's own declarations are already bound, so they apply to its name.
  Tag tag{Resolve(prefix), local, static_cast<int>(nameStarts_.size()), false};
  if (!handler_.OnStart(tag)) return false;
  // An empty-element tag gives OnStart and then OnEnd at the same depth.
  if (!empty) return true;
  tag.end = true;
  const bool go = handler_.OnEnd(tag);
  CloseElement();
  return go;
}

std::optional<std::string_view> TagScanner::Attribute(std::string_view uri, std::string_view local) const {
  std::string_view text(tag_);
  std::size_t nameEnd = 0;
  while (nameEnd < text.size() && !IsSpace(text[nameEnd]) && text[nameEnd] != '/') ++nameEnd;
  std::optional<std::string_view> found;
  ForEachAttribute(text.substr(nameEnd), [&](std::string_view name, std::string_view value) {
    const auto [prefix, own] = SplitName(name);
    // Namespace declarations are never returned, and an unprefixed attribute has an empty URI
    // rather than the default namespace.
    if (own != local || prefix == "xmlns" || name == "xmlns") return true;
    if ((prefix.empty() ? std::string_view() : Resolve(prefix)) != uri) return true;
    found = value;
    return false;
  });
  return found;
}

}  // namespace tess::workbook::detail::xml

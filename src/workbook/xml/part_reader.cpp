// The pull reader of small XML parts. It finds markup with memchr and looks at each character
// of a tag once; text is decoded in place as it is reached, attribute values when asked for.
#include "xml/part_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "detail.h"
#include "toolkit/text.h"
#include "xml/markup.h"

namespace tess::workbook::detail::xml {
namespace {

using toolkit::IsSpace;

// The scans below look at sixteen bytes at a time where SSE2 is there. FirstToDecode's blocks
// may reach past the end of the range but never past `limit`, the end of the text: bytes
// beyond the range are masked off.
#if defined(__SSE2__)
int MaskWithin(int mask, const char* p, const char* end) {
  const std::ptrdiff_t left = end - p;
  return left >= 16 ? mask : mask & ((1 << left) - 1);
}
#endif

// The characters of names, as XML has them in ASCII (letters, digits, '.', '-', '_', ':');
// every character beyond ASCII is taken.
// `start`: those a name may begin with (not digits, '.' or '-').
struct NameTable {
  bool name[256] = {};
  bool start[256] = {};
  constexpr NameTable() {
    for (int c = 0; c < 256; ++c) {
      start[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
      name[c] = start[c] || (c >= '0' && c <= '9') || c == '.' || c == '-';
    }
  }
};
constexpr NameTable kNames;

// The end of a name in a tag: the first character in [p, end) that names may not hold (XML's
// name characters in ASCII: letters, digits, '.', '-', '_', ':'; every byte beyond ASCII is
// taken), which the caller then checks is one that may follow a name. With `colon`, also where
// the name's first ':' is (nullptr when none).
template <bool kWithColon>
char* NameEndAndColon(char* p, const char* end, char** colon) {
  if constexpr (kWithColon) *colon = nullptr;
#if defined(__SSE2__)
  // x in [lo, hi] in two operations: the range moved to start at -128, then one signed compare.
  const auto inRange = [](__m128i x, int lo, int hi) {
    return _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - lo))),
                          _mm_set1_epi8(static_cast<char>(hi - lo - 127)));
  };
  const __m128i colons = _mm_set1_epi8(':');
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Letters (either case), '-' to ':' but for '/' (digits, '-', '.', ':'), '_'.
    const __m128i name = _mm_or_si128(
        _mm_or_si128(inRange(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 'z'),
                     _mm_andnot_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('/')), inRange(x, '-', ':'))),
        _mm_cmpeq_epi8(x, _mm_set1_epi8('_')));
    const unsigned mask =
        ~(static_cast<unsigned>(_mm_movemask_epi8(name)) | static_cast<unsigned>(_mm_movemask_epi8(x))) &
        0xFFFFu;
    if (kWithColon && *colon == nullptr) {
      unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, colons)));
      if (mask != 0) found &= (1u << __builtin_ctz(mask)) - 1;
      if (found != 0) *colon = p + __builtin_ctz(found);
    }
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (!kNames.name[c]) return p;
    if constexpr (kWithColon) {
      if (c == ':' && *colon == nullptr) *colon = p;
    }
  }
  return p;
}

char* NameEnd(char* p, const char* end) { return NameEndAndColon<false>(p, end, nullptr); }
char* NameEnd(char* p, const char* end, char** colon) { return NameEndAndColon<true>(p, end, colon); }

// The first character in [p, end) that decoding must change: '&' and '\r', and in attribute
// values every control character (tab and line feed become spaces; the others are not XML
// and stay as they are). `limit` (at or after end) is the end of the text.
const char* FirstToDecode(const char* p, const char* end, const char* limit, bool attribute) {
#if defined(__SSE2__)
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i controls = _mm_set1_epi8(0x1F);
  const __m128i zero = _mm_setzero_si128();
  while (p < end && limit - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i other =
        attribute ? _mm_cmpeq_epi8(_mm_subs_epu8(x, controls), zero) : _mm_cmpeq_epi8(x, cr);
    const int mask = MaskWithin(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, amp), other)), p, end);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
  if (p >= end) return end;
#endif
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '&' || c == '\r' || (attribute && c < 0x20)) return p;
  }
  return end;
}

// The slot of a prefix in the table of prefixes, or the free slot where it would go (the table
// is never more than half full).
std::size_t ProbeSlot(const PartReaderMemory& memory, std::string_view prefix) {
  std::size_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : prefix) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  const auto& slots = memory.prefixes;
  const std::size_t mask = slots.size() - 1;
  std::size_t i = hash & mask;
  // Prefixes are a few characters: compared here, which costs less than a call to memcmp.
  const auto same = [&](std::string_view other) {
    if (other.size() != prefix.size()) return false;
    for (std::size_t k = 0; k < other.size(); ++k)
      if (other[k] != prefix[k]) return false;
    return true;
  };
  while (slots[i].generation == memory.generation && !same(slots[i].prefix)) i = (i + 1) & mask;
  return i;
}

bool IsNameStart(char c) { return kNames.start[static_cast<unsigned char>(c)]; }

// The character an entity or character reference at [from, to) (between '&' and ';') stands
// for, or 0 when it is none we decode (then it stays as written).
char32_t ReferenceValue(std::string_view name) {
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "apos") return '\'';
  if (name == "quot") return '"';
  if (name.size() < 2 || name[0] != '#') return 0;
  const bool hex = name[1] == 'x';
  std::size_t i = hex ? 2 : 1;
  if (i == name.size()) return 0;
  char32_t value = 0;
  for (; i < name.size(); ++i) {
    const int digit =
        hex ? toolkit::HexDigitValue(name[i]) : (name[i] >= '0' && name[i] <= '9' ? name[i] - '0' : -1);
    if (digit < 0) return 0;
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    if (value > 0x10FFFF) return 0;
  }
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  return value;
}

// 0, 1, or -1 when the text ends inside what would be a match: whether [p, end) begins with s.
int StartsWith(const char* p, const char* end, std::string_view s) {
  const std::size_t have = static_cast<std::size_t>(end - p);
  if (have >= s.size()) return std::memcmp(p, s.data(), s.size()) == 0 ? 1 : 0;
  return std::memcmp(p, s.data(), have) == 0 ? -1 : 0;
}

// The first occurrence of s in [from, end), or nullptr.
char* Find(char* from, char* end, std::string_view s) {
  while (from < end) {
    char* hit = static_cast<char*>(std::memchr(from, s[0], static_cast<std::size_t>(end - from)));
    if (hit == nullptr || static_cast<std::size_t>(end - hit) < s.size()) return nullptr;
    if (std::memcmp(hit, s.data(), s.size()) == 0) return hit;
    from = hit + 1;
  }
  return nullptr;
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

}  // namespace

Utf8Text AsUtf8(char* data, std::size_t size, std::string& converted) {
  std::size_t mark = 0;
  const auto* b = reinterpret_cast<const unsigned char*>(data);
  const TextEncoding encoding = DetectEncoding(b, size, mark);
  if (encoding == TextEncoding::Bytes) {
    if (mark > 0) return {data + mark, size - mark, mark};  // UTF-8 by its mark
    // Plain UTF-8 (the usual case) is read where it is; else the decoder converts it.
    if (size < 5 || std::memcmp(data, "<?xml", 5) != 0 ||
        !IsEightBitCharset(DeclaredEncodingIn(std::string_view(data, size))))
      return {data, size};
  }
  converted.clear();
  TextDecoder decoder;
  decoder.Decode(data, size, true, converted);
  if (decoder.passThrough()) return {data + mark, size - mark, mark};  // a character set iconv does not know
  return {converted.data(), converted.size()};
}

PartReader::PartReader(Utf8Text text, const char* role, PartReaderMemory& memory, bool mayBeCut)
    : pos_(text.data),
      end_(text.data + text.size),
      base_(text.data),
      skipped_(text.skipped),
      role_(role),
      memory_(memory),
      mayBeCut_(mayBeCut) {
  memory_.open.clear();
  memory_.attributes.clear();
  memory_.bindings.clear();
  if (!memory_.kept.empty()) memory_.kept.clear();
  ResetPrefixes(16);
}

PartReader::PartReader(TextWindow& window, const char* role, PartReaderMemory& memory, bool mayBeCut)
    : PartReader(Utf8Text{window.data(), window.size()}, role, memory, mayBeCut) {
  window_ = &window;
  resync_ = true;  // text may be fed before the first call
}

void PartReader::ResetPrefixes(std::size_t size) {
  memory_.usedPrefixes = 0;
  if (memory_.prefixes.size() == size && memory_.generation < UINT32_MAX) {
    ++memory_.generation;
    return;
  }
  memory_.prefixes.assign(size, {});
  memory_.generation = 1;
}

PartReaderMemory::PrefixSlot& PartReader::SlotFor(std::string_view prefix) {
  auto& slots = memory_.prefixes;
  // Prefixes no longer in scope keep their slots; past a limit the table is built again from
  // the bindings in scope, so that its size stays in proportion to them.
  if (memory_.usedPrefixes + 1 > slots.size() / 2) {
    const std::size_t inScope = memory_.bindings.size() + 1;
    std::size_t size = 16;
    while (size < inScope * 4) size *= 2;
    ResetPrefixes(size);
    for (std::size_t i = 0; i < memory_.bindings.size(); ++i)
      SlotFor(memory_.bindings[i].prefix).binding = static_cast<std::ptrdiff_t>(i);
  }
  auto& slot = slots[ProbeSlot(memory_, prefix)];
  if (slot.generation != memory_.generation) {
    slot.generation = memory_.generation;
    slot.prefix = prefix;
    slot.binding = -1;
    ++memory_.usedPrefixes;
  }
  return slot;
}

std::uint64_t PartReader::OffsetOf(const char* at) const {
  return (window_ != nullptr ? window_->offset() : skipped_) + static_cast<std::uint64_t>(at - base_);
}

void PartReader::Malformed(const char* at) const {
  Damaged(std::string(role_) + " is not well-formed XML at byte " + std::to_string(OffsetOf(at)));
}

void PartReader::EndedEarly() const {
  if (window_ != nullptr && !window_->final()) throw NeedMore{};
  if (mayBeCut_) throw CutShort{};
  Damaged(std::string(role_) + " is cut short at byte " + std::to_string(OffsetOf(end_)));
}

void PartReader::Resync() {
  base_ = pos_ = window_->data();
  end_ = pos_ + window_->size();
}

// Copies the names and declarations of open elements that are in the window aside, so that
// the window can move.
void PartReader::Detach() {
  const char* from = window_->data();
  const char* to = from + window_->size();
  const auto inWindow = [&](std::string_view v) { return !v.empty() && v.data() >= from && v.data() < to; };
  auto& kept = memory_.kept;
  auto& bindings = memory_.bindings;
  bool moved = false;
  std::size_t b = 0;
  while (b < bindings.size() && bindings[b].depth == 0) ++b;  // none: depth starts at 1
  for (std::size_t i = 0; i < memory_.open.size(); ++i) {
    const std::size_t depth = i + 1;
    auto& e = memory_.open[i];
    if (inWindow(e.name)) {
      kept.emplace_back(depth, std::string(e.name));
      const std::string& copy = kept.back().second;
      const std::size_t prefixLength = e.prefix.size();
      e.name = copy;
      e.prefix = e.name.substr(0, prefixLength);
      e.local = prefixLength == 0 ? e.name : e.name.substr(prefixLength + 1);
    }
    e.resolved = false;
    for (; b < bindings.size() && bindings[b].depth == depth; ++b) {
      auto& binding = bindings[b];
      if (!inWindow(binding.prefix) && !inWindow(binding.uri)) continue;
      kept.emplace_back(depth, std::string(binding.prefix).append(binding.uri));
      const std::string_view copy = kept.back().second;
      binding.uri = copy.substr(binding.prefix.size());
      binding.prefix = copy.substr(0, binding.prefix.size());
      moved = true;
    }
  }
  // The table of prefixes points at prefixes in the window (of bindings, and of declarations a
  // tag read again will make afresh): built again from the bindings, now all outside it.
  if (!moved && memory_.usedPrefixes == 0) return;
  ResetPrefixes(memory_.prefixes.size());
  for (std::size_t i = 0; i < bindings.size(); ++i)
    SlotFor(bindings[i].prefix).binding = static_cast<std::ptrdiff_t>(i);
}

// Makes room for more text, keeping the token at pos_; true when more text came (pulled from
// the window's input).
bool PartReader::Refill() {
  if (static_cast<std::size_t>(end_ - pos_) > kMaxTokenLength) TooLarge(std::string(role_) + " markup");
  Detach();
  window_->Drop(static_cast<std::size_t>(pos_ - window_->data()));
  const bool more = window_->Pull();
  Resync();
  return more;
}

PartReader::Token PartReader::Next() {
  if (pending_ != Pending::None) {
    if (pending_ == Pending::EmptyEnd) {
      pending_ = Pending::Close;
      return Token::End;
    }
    pending_ = Pending::None;
    CloseElement();
    if (memory_.open.empty()) done_ = true;
  }
  if (done_) return Token::Done;
  if (resync_) {
    resync_ = false;
    Resync();
  }
  for (;;) {
    try {
      return ReadToken();
    } catch (const CutShort&) {
      done_ = true;
      return Token::Cut;
    } catch (const NeedMore&) {
      if (!Refill() && !window_->final()) {
        resync_ = true;
        return Token::More;
      }
    }
  }
}

// Text that runs to the end of the window (streamed): what is there up to a point where no
// reference, line end or UTF-8 sequence is cut, or NeedMore when that is nothing.
PartReader::Token PartReader::PartialText() {
  char* cut = end_;
  const std::size_t look = std::min<std::size_t>(static_cast<std::size_t>(end_ - pos_), 11);
  for (char* q = end_ - look; q < end_; ++q)
    if (*q == '&' && std::memchr(q, ';', static_cast<std::size_t>(end_ - q)) == nullptr) {
      cut = q;
      break;
    }
  if (cut > pos_ && cut[-1] == '\r') --cut;
  char* lead = cut;
  for (int k = 0; k < 3 && lead > pos_ && (static_cast<unsigned char>(lead[-1]) & 0xC0) == 0x80; ++k) --lead;
  if (lead > pos_ && static_cast<unsigned char>(lead[-1]) >= 0xC0) {
    const auto c = static_cast<unsigned char>(lead[-1]);
    const std::ptrdiff_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (cut - (lead - 1) < length) cut = lead - 1;
  }
  if (cut == pos_) throw NeedMore{};
  text_ = Decode(pos_, cut, false);
  pos_ = cut;
  return Token::Text;
}

// Inlined into Next: it runs once per token.
__attribute__((always_inline)) inline PartReader::Token PartReader::ReadToken() {
  for (;;) {
    if (pos_ == end_ || *pos_ != '<') {
      char* lt = pos_ == end_
                     ? nullptr
                     : static_cast<char*>(std::memchr(pos_, '<', static_cast<std::size_t>(end_ - pos_)));
      if (lt == nullptr) {
        if (window_ != nullptr && !window_->final()) {
          if (rootSeen_) return PartialText();
          pos_ = end_;  // text before the document element is ignored
          throw NeedMore{};
        }
        if (!rootSeen_) Damaged(std::string(role_) + " is empty");
        EndedEarly();
      }
      if (rootSeen_) {
        text_ = Decode(pos_, lt, false);
        pos_ = lt;
        return Token::Text;
      }
      pos_ = lt;  // text before the document element is ignored
    }
    // Tags first: they are most of the markup.
    if (end_ - pos_ >= 2) {
      if (IsNameStart(pos_[1])) return ReadStartTag();
      if (pos_[1] == '/' && !memory_.open.empty()) return ReadEndTag();
    }
    const Token token = ReadMarkup();
    if (token != Token::Done) return token;
  }
}

// Reads the markup at pos_ ('<'). Comments and processing instructions are skipped and give
// Done, which here means "nothing to report".
PartReader::Token PartReader::ReadMarkup() {
  char* p = pos_ + 1;
  if (p == end_) EndedEarly();
  if (*p == '/') {
    if (memory_.open.empty()) Malformed(p);
    return ReadEndTag();
  }
  if (*p == '?') {
    if (p + 1 == end_) EndedEarly();
    if (!IsNameStart(p[1])) Malformed(p + 1);  // a processing instruction's target is a name
    char* close = Find(p + 1, end_, "?>");
    if (close == nullptr) EndedEarly();
    pos_ = close + 2;
    return Token::Done;
  }
  if (*p != '!') return ReadStartTag();
  if (const int m = StartsWith(p, end_, "!--"); m != 0) {
    if (m < 0) EndedEarly();
    char* close = Find(p + 3, end_, "-->");
    if (close == nullptr) EndedEarly();
    pos_ = close + 3;
    return Token::Done;
  }
  if (const int m = StartsWith(p, end_, "![CDATA["); m != 0) {
    if (m < 0) EndedEarly();
    if (memory_.open.empty()) Malformed(p);
    char* from = p + 8;
    char* close = Find(from, end_, "]]>");
    if (close == nullptr) EndedEarly();
    pos_ = close + 3;
    // Only line ends change in a CDATA section.
    char* w = from;
    for (char* r = from; r < close; ++r) {
      if (*r == '\r') {
        *w++ = '\n';
        if (r + 1 < close && r[1] == '\n') ++r;
      } else {
        *w++ = *r;
      }
    }
    text_ = std::string_view(from, static_cast<std::size_t>(w - from));
    return Token::Text;
  }
  if (const int m = StartsWith(p, end_, "!DOCTYPE"); m != 0) {
    if (m < 0) EndedEarly();
    Damaged(std::string(role_) + " declares a DTD");
  }
  if (p + 1 == end_) EndedEarly();
  Malformed(p);
}

PartReader::Token PartReader::ReadStartTag() {
  char* p = pos_ + 1;
  if (!IsNameStart(*p)) Malformed(p);
  char* const nameStart = p;
  char* colon = nullptr;
  p = NameEnd(p, end_, &colon);
  if (p == end_) EndedEarly();
  const std::string_view name(nameStart, static_cast<std::size_t>(p - nameStart));
  const std::size_t depth = memory_.open.size() + 1;
  if (depth > kMaxDepth) Damaged(std::string(role_) + " is nested too deeply");
  memory_.attributes.clear();
  bool empty = false;
  // Most tags have no attributes. (Whatever else ends the name, ReadAttributes refuses.)
  if (*p == '>') {
    ++p;
  } else if (*p == '/' && end_ - p >= 2 && p[1] == '>') {
    p += 2;
    empty = true;
  } else {
    const std::size_t bound = memory_.bindings.size();
    try {
      p = ReadAttributes(p, depth, empty);
    } catch (const NeedMore&) {
      // The tag is read again from its '<': what it declared so far goes.
      while (memory_.bindings.size() > bound) {
        SlotFor(memory_.bindings.back().prefix).binding = memory_.bindings.back().previous;
        memory_.bindings.pop_back();
      }
      throw;
    }
    // Declared URIs are decoded once the tag is whole, so that a tag read again is read as written.
    for (std::size_t i = bound; i < memory_.bindings.size(); ++i) {
      auto& uri = memory_.bindings[i].uri;
      char* from = const_cast<char*>(uri.data());
      uri = Decode(from, from + uri.size(), true);
    }
  }
  if (colon == nullptr) {
    memory_.open.push_back({name, name, {}, {}, false});
  } else {
    const auto at = static_cast<std::size_t>(colon - nameStart);
    memory_.open.push_back({name, name.substr(at + 1), name.substr(0, at), {}, false});
  }
  rootSeen_ = true;
  pos_ = p;
  pending_ = empty ? Pending::EmptyEnd : Pending::None;
  return Token::Start;
}

// Reads the attributes of a start tag from p (after its name) to the end of the tag: namespace
// declarations are bound at `depth`, the others kept for the element. Returns where the tag
// ends; `empty` says whether it was an empty-element tag.
// An attribute may appear once in a tag. Few attributes are compared pairwise; many are sorted
// by name first, so that a tag of thousands costs n log n, not n squared.
void PartReader::RefuseRepeatedAttribute() const {
  const auto& attributes = memory_.attributes;
  const std::size_t n = attributes.size();
  if (n < 2) return;
  if (n <= 16) {
    // Names are never empty; most pairs differ in length or first character, which is looked
    // at before the bytes are compared.
    for (std::size_t i = 1; i < n; ++i) {
      const std::string_view a = attributes[i].name;
      for (std::size_t j = 0; j < i; ++j) {
        const std::string_view b = attributes[j].name;
        if (a.size() == b.size() && a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0)
          Malformed(a.data());
      }
    }
    return;
  }
  thread_local std::vector<std::string_view> names;
  names.clear();
  for (const auto& a : attributes) names.push_back(a.name);
  std::sort(names.begin(), names.end());
  const auto repeated = std::adjacent_find(names.begin(), names.end());
  if (repeated == names.end()) return;
  // The second of the two in the tag, as the pairwise check names it.
  const char* at = nullptr;
  for (const auto& a : attributes)
    if (a.name == *repeated) {
      if (at != nullptr) {
        at = a.name.data();
        break;
      }
      at = a.name.data();
    }
  Malformed(at);
}

char* PartReader::ReadAttributes(char* p, std::size_t depth, bool& empty) {
  // One bit per attribute, chosen by its name's length and first character: two attributes
  // can share a name only when a bit is taken twice, and only then are the names compared.
  std::uint64_t bits = 0;
  bool maybeRepeated = false;
  for (char* valueEnd = nullptr;;) {
    char* const spaceStart = p;
    while (p < end_ && IsSpace(*p)) ++p;
    if (p == end_) EndedEarly();
    if (*p == '>') {
      if (maybeRepeated) RefuseRepeatedAttribute();
      return p + 1;
    }
    if (*p == '/') {
      if (p + 1 == end_) EndedEarly();
      if (p[1] != '>') Malformed(p);
      if (maybeRepeated) RefuseRepeatedAttribute();
      empty = true;
      return p + 2;
    }
    // Attributes are separated by white space. Told from the character after the value, so that
    // a window ending after a value cannot change which fault is named first.
    if (p == spaceStart && p == valueEnd) Malformed(p);
    char* const attrStart = p;
    p = NameEnd(p, end_);
    if (p == end_) EndedEarly();
    if (p == attrStart || !IsNameStart(*attrStart)) Malformed(attrStart);
    const std::string_view attrName(attrStart, static_cast<std::size_t>(p - attrStart));
    while (p < end_ && IsSpace(*p)) ++p;
    if (p == end_) EndedEarly();
    if (*p != '=') Malformed(p);
    ++p;
    while (p < end_ && IsSpace(*p)) ++p;
    if (p == end_) EndedEarly();
    const char quote = *p;
    if (quote != '"' && quote != '\'') Malformed(p);
    char* const value = p + 1;
    char* close = static_cast<char*>(std::memchr(value, quote, static_cast<std::size_t>(end_ - value)));
    if (close == nullptr) EndedEarly();
    p = close + 1;
    valueEnd = p;
    if (attrName.size() >= 5 && attrName.compare(0, 5, "xmlns") == 0 &&
        (attrName.size() == 5 || attrName[5] == ':')) {
      const std::string_view prefix = attrName.size() == 5 ? std::string_view() : attrName.substr(6);
      if (attrName.size() == 6) Malformed(attrStart);  // "xmlns:" declares no prefix
      if (memory_.bindings.size() == kMaxBindings)
        Damaged(std::string(role_) + " declares too many namespaces");
      const std::string_view uri(value, static_cast<std::size_t>(close - value));  // decoded at the tag's end
      auto& slot = SlotFor(prefix);
      // A prefix declared twice in one tag is an attribute given twice.
      if (slot.binding >= 0 && memory_.bindings[static_cast<std::size_t>(slot.binding)].depth == depth)
        Malformed(attrStart);
      memory_.bindings.push_back({prefix, uri, depth, slot.binding});
      slot.binding = static_cast<std::ptrdiff_t>(memory_.bindings.size() - 1);
      continue;
    }
    if (memory_.attributes.size() == kMaxAttributes)
      Damaged(std::string(role_) + " has an element with too many attributes");
    const std::uint64_t bit = std::uint64_t{1}
                              << ((attrName.size() * 8 + static_cast<unsigned char>(attrName[0])) & 63);
    maybeRepeated |= (bits & bit) != 0;
    bits |= bit;
    memory_.attributes.push_back({attrName, value, static_cast<std::size_t>(close - value), false});
  }
}

PartReader::Token PartReader::ReadEndTag() {
  char* p = pos_ + 2;
  char* const nameStart = p;
  // The usual end tag: the open element's name, then '>'. That name was checked when its start
  // tag was read, so it need not be scanned again.
  const std::string_view open = memory_.open.back().name;
  if (static_cast<std::size_t>(end_ - p) > open.size() && p[open.size()] == '>' &&
      std::memcmp(p, open.data(), open.size()) == 0) {
    pos_ = p + open.size() + 1;
    pending_ = Pending::Close;
    return Token::End;
  }
  p = NameEnd(p, end_);
  const std::string_view name(nameStart, static_cast<std::size_t>(p - nameStart));
  while (p < end_ && IsSpace(*p)) ++p;
  if (p == end_) EndedEarly();
  if (*p != '>' || name != memory_.open.back().name) Malformed(nameStart);
  pos_ = p + 1;
  pending_ = Pending::Close;
  return Token::End;
}

void PartReader::CloseElement() {
  const std::size_t depth = memory_.open.size();
  auto& bindings = memory_.bindings;
  auto& kept = memory_.kept;
  const bool declared = !bindings.empty() && bindings.back().depth == depth;
  if (!declared && kept.empty()) {  // the usual case: nothing declared, nothing copied aside
    memory_.open.pop_back();
    return;
  }
  const bool copies = !kept.empty() && kept.back().first >= depth;  // of this element (streamed)
  if (!declared) {
    memory_.open.pop_back();
    while (copies && !kept.empty() && kept.back().first >= depth) kept.pop_back();
    return;
  }
  while (!bindings.empty() && bindings.back().depth == depth) {
    SlotFor(bindings.back().prefix).binding = bindings.back().previous;
    bindings.pop_back();
  }
  memory_.open.pop_back();
  if (!copies) return;
  while (!kept.empty() && kept.back().first >= depth) kept.pop_back();
  // The table of prefixes may point into the copies just released: built again.
  ResetPrefixes(memory_.prefixes.size());
  for (std::size_t i = 0; i < bindings.size(); ++i)
    SlotFor(bindings[i].prefix).binding = static_cast<std::ptrdiff_t>(i);
}

std::string_view PartReader::Lookup(std::string_view prefix) const {
  if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
  if (memory_.usedPrefixes == 0) return {};
  const auto& slot = memory_.prefixes[ProbeSlot(memory_, prefix)];
  if (slot.generation != memory_.generation || slot.binding < 0) return {};
  return memory_.bindings[static_cast<std::size_t>(slot.binding)].uri;
}

std::string_view PartReader::uri() const {
  auto& open = memory_.open;
  auto& element = open.back();
  if (!element.resolved) {
    // Most elements have their parent's prefix and declare nothing: then they have its URI too.
    const std::size_t depth = open.size();
    const auto& parent = open[depth > 1 ? depth - 2 : 0];
    if (depth > 1 && parent.resolved && parent.prefix == element.prefix &&
        (memory_.bindings.empty() || memory_.bindings.back().depth != depth))
      element.uri = parent.uri;
    else
      element.uri = Lookup(element.prefix);
    element.resolved = true;
  }
  return element.uri;
}

bool PartReader::Is(std::string_view localName, std::initializer_list<std::string_view> uris) const {
  if (local() != localName) return false;
  const std::string_view ns = uri();
  for (std::string_view u : uris)
    if (ns == u) return true;
  return false;
}

std::string_view PartReader::AttributeValue(std::size_t i) {
  auto& a = memory_.attributes[i];
  if (!a.decoded) {
    a.length = Decode(a.value, a.value + a.length, true).size();
    a.decoded = true;
  }
  return std::string_view(a.value, a.length);
}

std::string_view PartReader::Attribute(std::string_view uri, std::string_view localName, bool& found) {
  for (std::size_t i = 0; i < memory_.attributes.size(); ++i) {
    const std::string_view name = memory_.attributes[i].name;
    const std::size_t colon = name.find(':');
    const bool match =
        colon == std::string_view::npos
            ? uri.empty() && name == localName
            : !uri.empty() && name.substr(colon + 1) == localName && Lookup(name.substr(0, colon)) == uri;
    if (match) {
      found = true;
      return AttributeValue(i);
    }
  }
  found = false;
  return {};
}

std::string_view PartReader::OwnText(std::string& spare) {
  const std::size_t depth = memory_.open.size();
  std::string_view first;
  std::size_t pieces = 0;
  if (window_ != nullptr) {  // the window may move under a view: copied
    spare.clear();
    pieces = 2;
  }
  for (;;) {
    const Token token = Next();
    if (token == Token::More) Damaged(std::string(role_) + " read without an input");  // a caller's fault
    if (token == Token::Text && memory_.open.size() == depth) {
      if (pieces == 0) {
        first = text_;
      } else {
        if (pieces == 1) spare.assign(first);
        spare.append(text_);
      }
      ++pieces;
    } else if ((token == Token::End && memory_.open.size() == depth) || token == Token::Done ||
               token == Token::Cut) {
      return pieces <= 1 ? first : std::string_view(spare);
    }
  }
}

void PartReader::AppendOwnText(std::string& out) {
  std::string spare;
  out.append(OwnText(spare));
}

// Decodes [from, to) in place: references and line ends, and in attribute values white space
// characters as spaces. Never longer than what it replaces.
std::string_view PartReader::Decode(char* from, char* to, bool attribute) const {
  char* r = const_cast<char*>(FirstToDecode(from, to, end_, attribute));
  if (r == to) return std::string_view(from, static_cast<std::size_t>(to - from));
  char* w = r;
  while (r < to) {
    const char c = *r;
    if (c == '\r') {
      *w++ = attribute ? ' ' : '\n';
      ++r;
      if (r < to && *r == '\n') ++r;
    } else if (attribute && (c == '\n' || c == '\t')) {
      *w++ = ' ';
      ++r;
    } else if (c == '&') {
      // References are short: "&#x10FFFF;" and "&#1114111;" are the longest decoded.
      const std::size_t window = std::min<std::size_t>(static_cast<std::size_t>(to - r), 11);
      const char* semi = static_cast<const char*>(std::memchr(r + 1, ';', window > 1 ? window - 1 : 0));
      const char32_t value =
          semi != nullptr ? ReferenceValue(std::string_view(r + 1, static_cast<std::size_t>(semi - r - 1)))
                          : 0;
      if (value == 0) {
        *w++ = '&';
        ++r;
      } else {
        w += toolkit::EncodeUtf8(value, w);
        r = const_cast<char*>(semi) + 1;
      }
    } else {
      *w++ = c;
      ++r;
    }
  }
  return std::string_view(from, static_cast<std::size_t>(w - from));
}

bool ProbeRootElement(std::string_view text, const std::function<void(PartReader&)>& look) {
  // The document element's start tag is nearly always in the first few KiB: they are read
  // (copied, as the reader decodes in place) first, and the whole text only when they do not
  // give it. A start tag read from the first bytes is the one the whole text gives: the reader
  // reads in order and stops at the tag's end.
  constexpr std::size_t kFirstLook = 4096;
  std::string withoutDoctype;
  std::string copy;
  PartReaderMemory memory;
  for (std::size_t size = std::min(text.size(), kFirstLook);; size = text.size()) {
    copy.assign(SkipDoctype(text.substr(0, size), withoutDoctype));
    try {
      PartReader reader(Utf8Text{copy.data(), copy.size()}, "document", memory, true);
      if (reader.Next() == PartReader::Token::Start) {
        look(reader);
        return true;
      }
    } catch (const FormatError&) {
    }
    if (size == text.size()) return false;
  }
}

}  // namespace tess::workbook::detail::xml

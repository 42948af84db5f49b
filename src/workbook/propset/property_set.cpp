// Property sets: a stream header listing sections by format id, each section a table of
// (property id, offset) pairs followed by typed values. The code page (property 1) is read first,
// since 8-bit strings are in that code page.
#include "propset/property_set.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "propset/code_page.h"
#include "toolkit/bytes.h"
#include "toolkit/dates.h"
#include "toolkit/text.h"

namespace tess::workbook::detail {
namespace {

using Fmtid = unsigned char[16];
// {F29F85E0-4FF9-1068-AB91-08002B27B3D9}
constexpr Fmtid kFmtidSummary = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                 0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
// {D5CDD502-2E9C-101B-9397-08002B2CF9AE}
constexpr Fmtid kFmtidDocSummary = {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                    0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};
// {D5CDD505-2E9C-101B-9397-08002B2CF9AE}
constexpr Fmtid kFmtidUserDefined = {0x05, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                     0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

enum VarType : std::uint16_t {
  kVtI2 = 2,
  kVtI4 = 3,
  kVtR4 = 4,
  kVtR8 = 5,
  kVtDate = 7,
  kVtBstr = 8,
  kVtBool = 11,
  kVtI1 = 16,
  kVtUi1 = 17,
  kVtUi2 = 18,
  kVtUi4 = 19,
  kVtI8 = 20,
  kVtUi8 = 21,
  kVtInt = 22,
  kVtUint = 23,
  kVtLpstr = 30,
  kVtLpwstr = 31,
  kVtFiletime = 64,
  kVtBlob = 65,
};

constexpr std::uint32_t kPidDictionary = 0;
constexpr std::uint32_t kPidCodePage = 1;
constexpr std::uint32_t kMaxSections = 16;
constexpr std::uint32_t kMaxProperties = 1u << 16;
constexpr std::uint32_t kMaxDictionaryEntries = 1u << 16;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// FILETIME: 100 ns ticks since 1601-01-01T00:00:00Z.
constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kTicksPerMinute = 600'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

constexpr std::string_view kLinkBaseName = "_PID_LINKBASE";

// One section of a property set. Each value is read within its own bytes: from its offset to the
// next value's offset, the last one to the end of the section. Some writers (old OpenOffice.org
// and LibreOffice) declare only the size of the section's header; values beyond the declared
// size run to the end of the stream instead.
class Section {
 public:
  // bytes: from the start of the section to the end of the stream; declared: the section's size.
  Section(toolkit::ByteSpan bytes, std::size_t declared)
      : bytes_(bytes), end_(std::min(declared, bytes.size())) {
    if (const auto count = toolkit::Le32At(bytes_, 4))
      count_ = std::min<std::size_t>({*count, (end_ - 8) / 8, kMaxProperties});
    // The offsets in order; a usual section's fit in place, and its table is already sorted.
    std::uint32_t* starts = inlineStarts_;
    if (count_ > std::size(inlineStarts_)) {
      heapStarts_.resize(count_);
      starts = heapStarts_.data();
    }
    for (std::size_t i = 0; i < count_; ++i)
      if (const std::size_t off = OffsetAt(i); off != kNone)
        starts[startCount_++] = static_cast<std::uint32_t>(off);
    if (!std::is_sorted(starts, starts + startCount_)) std::sort(starts, starts + startCount_);
    codePage_ = ReadCodePage();
  }

  std::size_t PropertyCount() const { return count_; }
  // The id and value offset of the i-th entry of the property table.
  std::uint32_t IdAt(std::size_t i) const { return toolkit::Le32At(bytes_, 8 + 8 * i).value_or(0); }
  std::size_t OffsetAt(std::size_t i) const {
    const std::uint32_t off = toolkit::Le32At(bytes_, 12 + 8 * i).value_or(0);
    return off < bytes_.size() ? off : kNone;
  }
  // Offset of the first value with this id, or kNone.
  std::size_t Find(std::uint32_t id) const {
    for (std::size_t i = 0; i < count_; ++i)
      if (IdAt(i) == id) return OffsetAt(i);
    return kNone;
  }
  std::uint16_t CodePage() const { return codePage_; }

  // Text of a string or integer value; nothing for other types or values that overrun their bytes.
  std::optional<std::string> Text(std::size_t off) const {
    const Value v = ValueAt(off);
    if (!v.type || !v.count) return std::nullopt;
    const std::uint32_t n = *v.count;
    switch (*v.type) {
      case kVtLpstr:
      case kVtBstr:
        if (n > v.payload.size()) return std::nullopt;
        return DecodeCodePage(v.payload.data(), n, codePage_);
      case kVtLpwstr:
        if (n > v.payload.size() / 2) return std::nullopt;
        return toolkit::DecodeUtf16Le(v.payload.data(), std::size_t{n} * 2, toolkit::AtNul::Stop);
      case kVtI2:
        return std::to_string(static_cast<std::int16_t>(n & 0xFFFF));
      case kVtUi2:
        return std::to_string(n & 0xFFFF);
      case kVtI4:
      case kVtInt:
        return std::to_string(static_cast<std::int32_t>(n));
      case kVtUi4:
      case kVtUint:
        return std::to_string(n);
      default:
        return std::nullopt;
    }
  }

  std::optional<std::uint64_t> FileTime(std::size_t off) const {
    const Value v = ValueAt(off);
    if (v.type != kVtFiletime) return std::nullopt;
    return toolkit::Le64At(v.bytes, 4);
  }

  // The UTF-16 text held in a VT_BLOB (or an ordinary string value).
  std::optional<std::string> BlobText(std::size_t off) const {
    const Value v = ValueAt(off);
    if (!v.type) return std::nullopt;
    if (*v.type != kVtBlob) return Text(off);
    if (!v.count || *v.count > v.payload.size()) return std::nullopt;
    return toolkit::DecodeUtf16Le(v.payload.data(), *v.count, toolkit::AtNul::Stop);
  }

  // The typed value of a custom property: texts, integers, reals, booleans and dates (FILETIME, and
  // VT_DATE as days since 1899-12-30); nothing for other types, an unset date and values that
  // overrun their bytes.
  std::optional<CustomValue> Custom(std::size_t off) const {
    const Value v = ValueAt(off);
    if (!v.type || !v.count) return std::nullopt;
    const std::uint32_t n = *v.count;
    const auto wide = toolkit::Le64At(v.bytes, 4);
    switch (*v.type) {
      case kVtLpstr:
      case kVtBstr:
      case kVtLpwstr:
        if (auto text = Text(off)) return std::move(*text);
        return std::nullopt;
      case kVtI1:
        return std::int64_t{static_cast<std::int8_t>(n & 0xFF)};
      case kVtUi1:
        return std::int64_t{n & 0xFF};
      case kVtI2:
        return std::int64_t{static_cast<std::int16_t>(n & 0xFFFF)};
      case kVtUi2:
        return std::int64_t{n & 0xFFFF};
      case kVtI4:
      case kVtInt:
        return std::int64_t{static_cast<std::int32_t>(n)};
      case kVtUi4:
      case kVtUint:
        return std::int64_t{n};
      case kVtI8:
        if (!wide) return std::nullopt;
        return static_cast<std::int64_t>(*wide);
      case kVtUi8:
        if (!wide) return std::nullopt;
        if (*wide > static_cast<std::uint64_t>(INT64_MAX)) return std::to_string(*wide);
        return static_cast<std::int64_t>(*wide);
      case kVtBool:
        return (n & 0xFFFF) != 0;
      case kVtR4: {
        float f;
        std::memcpy(&f, &n, sizeof f);
        return double{f};
      }
      case kVtR8:
      case kVtDate: {
        if (!wide) return std::nullopt;
        double d;
        std::memcpy(&d, &*wide, sizeof d);
        if (*v.type == kVtR8) return d;
        // Days since 1899-12-30; the fraction is the time of day.
        constexpr double kDaysTo1970 = 25569.0;
        const double seconds = (d - kDaysTo1970) * 86400.0;
        if (!(seconds > double(toolkit::kFirstDate) - 1 && seconds < double(toolkit::kLastDate) + 1))
          return std::nullopt;
        if (const auto date = toolkit::DateAt(static_cast<std::int64_t>(std::llround(seconds)))) return *date;
        return std::nullopt;
      }
      case kVtFiletime: {
        if (!wide || *wide == 0) return std::nullopt;
        if (const auto date =
                toolkit::DateAt(static_cast<std::int64_t>(*wide / kTicksPerSecond) - kSecondsFrom1601To1970))
          return *date;
        return std::nullopt;
      }
      default:
        return std::nullopt;
    }
  }

  // An entry of the dictionary: its id and where its name's bytes are (no more of a long
  // name than is kept).
  struct NameEntry {
    std::uint32_t id;
    const unsigned char* bytes;
    std::size_t size;
  };

  // The dictionary (property 0): its entries in its order, as far as its bytes go. The names
  // are decoded only for the properties kept (NameOf).
  void Dictionary(std::vector<NameEntry>& out) const {
    out.clear();
    const Value v = ValueAt(Find(kPidDictionary));
    const toolkit::ByteSpan d = v.bytes;
    const auto entries = toolkit::Le32At(d, 0);
    if (!entries) return;
    std::size_t pos = 4;
    const bool wide = codePage_ == kCodePageUtf16;
    const std::size_t unit = wide ? 2 : 1;
    for (std::uint32_t e = 0; e < *entries && e < kMaxDictionaryEntries; ++e) {
      const auto id = toolkit::Le32At(d, pos);
      const auto chars = toolkit::Le32At(d, pos + 4);
      if (!id || !chars) break;
      pos += 8;
      if (*chars > (d.size() - pos) / unit) break;
      const std::size_t bytes = std::size_t{*chars} * unit;
      // A name is read only up to the length kept; the rest of a long one is not decoded.
      out.push_back({*id, d.data() + pos, std::min(bytes, (kMaxCustomLength + 4) * unit)});
      pos += wide ? (bytes + 3) / 4 * 4 : bytes;
      if (pos > d.size()) break;
    }
  }

  std::string NameOf(const NameEntry& e) const {
    return codePage_ == kCodePageUtf16 ? toolkit::DecodeUtf16Le(e.bytes, e.size, toolkit::AtNul::Stop)
                                       : DecodeCodePage(e.bytes, e.size, codePage_);
  }

  // The id that the dictionary (property 0) gives to a name, compared without regard to ASCII case.
  std::optional<std::uint32_t> IdOfName(std::string_view name) const {
    const Value v = ValueAt(Find(kPidDictionary));
    const toolkit::ByteSpan d = v.bytes;
    const auto entries = toolkit::Le32At(d, 0);
    if (!entries) return std::nullopt;
    std::size_t pos = 4;
    const bool wide = codePage_ == kCodePageUtf16;
    for (std::uint32_t e = 0; e < *entries && e < kMaxDictionaryEntries; ++e) {
      const auto id = toolkit::Le32At(d, pos);
      const auto chars = toolkit::Le32At(d, pos + 4);
      if (!id || !chars) return std::nullopt;
      pos += 8;
      const std::size_t unit = wide ? 2 : 1;
      if (*chars > (d.size() - pos) / unit) return std::nullopt;
      const std::size_t bytes = std::size_t{*chars} * unit;
      if (NameEquals(d.data() + pos, *chars, wide, name)) return *id;
      pos += wide ? (bytes + 3) / 4 * 4 : bytes;
      if (pos > d.size()) return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  // A typed value: its bytes, the type, and the 32-bit field after it (a length or a number).
  struct Value {
    toolkit::ByteSpan bytes;
    std::optional<std::uint16_t> type;
    std::optional<std::uint32_t> count;
    toolkit::ByteSpan payload;  // what follows the count
  };

  // The value at off, within its bytes (empty when off is kNone).
  Value ValueAt(std::size_t off) const {
    Value v;
    if (off == kNone) return v;
    const std::uint32_t* starts = heapStarts_.empty() ? inlineStarts_ : heapStarts_.data();
    const std::uint32_t* const last = starts + startCount_;
    // Values are mostly asked for in table order: the one after the last value found comes first.
    const std::uint32_t* next = starts + hint_;
    if (next == last || *next != off) next = std::lower_bound(starts, last, off);
    while (next != last && *next <= off) ++next;
    hint_ = static_cast<std::size_t>(next - starts);
    const std::size_t end = next != last ? *next : off < end_ ? end_ : bytes_.size();
    v.bytes = bytes_.subspan(off, end - off);
    const unsigned char* p = v.bytes.data();
    if (v.bytes.size() >= 2) v.type = toolkit::Le16(p);
    if (v.bytes.size() >= 8) {
      v.count = toolkit::Le32(p + 4);
      v.payload = v.bytes.subspan(8);
    }
    return v;
  }

  std::uint16_t ReadCodePage() const {
    const Value v = ValueAt(Find(kPidCodePage));
    if (!v.type || !v.count) return kCodePageDefault;
    const std::uint32_t n = *v.count;
    switch (*v.type) {
      case kVtI2:
      case kVtUi2:
        return static_cast<std::uint16_t>(n & 0xFFFF);
      case kVtI4:
      case kVtInt:
        // 65001 (UTF-8) is -535 as a 16-bit number; some writers widen that with its sign.
        if (n >= 0xFFFF8000u) return static_cast<std::uint16_t>(n & 0xFFFF);
        [[fallthrough]];
      case kVtUi4:
      case kVtUint:
        return n <= 0xFFFF ? static_cast<std::uint16_t>(n) : kCodePageDefault;
      default:
        return kCodePageDefault;
    }
  }

  static bool NameEquals(const unsigned char* s, std::size_t chars, bool wide, std::string_view name) {
    std::size_t i = 0;
    for (; i < chars; ++i) {
      const std::uint32_t c = wide ? toolkit::Le16(s + 2 * i) : s[i];
      if (c == 0) break;
      if (i >= name.size() || c > 0x7F ||
          toolkit::AsciiLower(static_cast<char>(c)) != toolkit::AsciiLower(name[i]))
        return false;
    }
    return i == name.size();
  }

  toolkit::ByteSpan bytes_;
  std::size_t end_;  // the declared end of the section, within the stream
  std::size_t count_ = 0;
  // The offsets of the values, in order: in place for up to 32 properties, else on the heap.
  std::uint32_t inlineStarts_[32];
  std::vector<std::uint32_t> heapStarts_;
  std::size_t startCount_ = 0;
  mutable std::size_t hint_ = 0;  // where the next value asked for most likely starts
  std::uint16_t codePage_ = kCodePageDefault;
};

// The first value of a property counts. Built in place as its own type: assigning a whole
// PropertyValue costs a visit of both variants.
template <typename T>
void Set(WorkbookInfo& info, Property p, T&& v) {
  PropertyValue& slot = info.get(p);
  if (std::holds_alternative<std::monostate>(slot)) slot.emplace<std::decay_t<T>>(std::forward<T>(v));
}

void SetText(WorkbookInfo& info, Property p, const Section& s, std::size_t off) {
  if (auto text = s.Text(off)) Set(info, p, std::move(*text));
}

// A zero FILETIME means the date was never set; one with its top bit set, or past year 9999,
// is no date (DateAt).
void SetDate(WorkbookInfo& info, Property p, const Section& s, std::size_t off) {
  const auto ticks = s.FileTime(off);
  if (!ticks || *ticks == 0) return;
  if (const auto date =
          toolkit::DateAt(static_cast<std::int64_t>(*ticks / kTicksPerSecond) - kSecondsFrom1601To1970))
    Set(info, p, *date);
}

void ReadSummary(const Section& s, WorkbookInfo& info) {
  for (std::size_t i = 0; i < s.PropertyCount(); ++i) {
    const std::size_t off = s.OffsetAt(i);
    switch (s.IdAt(i)) {
      case 2:
        SetText(info, Property::Title, s, off);
        break;
      case 3:
        SetText(info, Property::Subject, s, off);
        break;
      case 4:
        SetText(info, Property::Author, s, off);
        break;
      case 5:
        SetText(info, Property::Keywords, s, off);
        break;
      case 6:
        SetText(info, Property::Comments, s, off);
        break;
      case 7:
        SetText(info, Property::Template, s, off);
        break;
      case 8:
        SetText(info, Property::LastAuthor, s, off);
        break;
      case 9:
        SetText(info, Property::RevisionNumber, s, off);
        break;
      case 10:  // editing time: a duration stored as a FILETIME (with the top bit set, none)
        if (const auto ticks = s.FileTime(off); ticks && (*ticks >> 63) == 0)
          Set(info, Property::TotalEditingTime, static_cast<std::int64_t>(*ticks / kTicksPerMinute));
        break;
      case 11:
        SetDate(info, Property::LastPrintDate, s, off);
        break;
      case 12:
        SetDate(info, Property::CreationDate, s, off);
        break;
      case 13:
        SetDate(info, Property::LastSaveTime, s, off);
        break;
      default:
        break;
    }
  }
}

void ReadDocSummary(const Section& s, WorkbookInfo& info) {
  for (std::size_t i = 0; i < s.PropertyCount(); ++i) {
    const std::size_t off = s.OffsetAt(i);
    switch (s.IdAt(i)) {
      case 2:
        SetText(info, Property::Category, s, off);
        break;
      case 14:
        SetText(info, Property::Manager, s, off);
        break;
      case 15:
        SetText(info, Property::Company, s, off);
        break;
      default:
        break;
    }
  }
}

// The custom properties of the user-defined section, in the order of its property table.
void ReadCustom(const Section& s, CustomCollector& custom) {
  thread_local std::vector<Section::NameEntry> names;  // kept between files: no allocation
  s.Dictionary(names);
  if (names.empty()) return;
  // By id, the first entry of an id kept, so that each property finds its name in log n.
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  for (std::size_t i = 0; i < s.PropertyCount() && !custom.Full(); ++i) {
    const std::uint32_t id = s.IdAt(i);
    if (id == kPidDictionary || id == kPidCodePage || id >= 0x80000000u) continue;  // the format's own
    const auto it = std::lower_bound(names.begin(), names.end(), id,
                                     [](const auto& entry, std::uint32_t k) { return entry.id < k; });
    if (it == names.end() || it->id != id) continue;
    std::string name = s.NameOf(*it);
    if (toolkit::StartsWithIgnoreCase(name, "_PID_")) continue;
    if (auto value = s.Custom(s.OffsetAt(i))) custom.Add(std::move(name), std::move(*value));
  }
  if (names.capacity() > 4096) std::vector<Section::NameEntry>().swap(names);  // a hostile one's room
}

void ReadUserDefined(const Section& s, WorkbookInfo& info, CustomCollector* custom) {
  if (custom != nullptr) ReadCustom(s, *custom);
  const auto id = s.IdOfName(kLinkBaseName);
  if (!id) return;
  if (auto text = s.BlobText(s.Find(*id))) Set(info, Property::HyperlinkBase, std::move(*text));
}

}  // namespace

void ReadPropertySet(const unsigned char* data, std::size_t size, PropertySetStream stream,
                     WorkbookInfo& info, CustomCollector* custom) {
  // Header: byte order 0xFFFE, version, system id, class id, number of sections, then
  // (format id, offset) pairs.
  const toolkit::ByteSpan bytes(data, size);
  if (size < 28 || data[0] != 0xFE || data[1] != 0xFF) return;
  const std::uint32_t sections = toolkit::Le32(data + 24);
  for (std::uint32_t i = 0; i < sections && i < kMaxSections; ++i) {
    const std::size_t entry = 28 + 20 * std::size_t{i};
    if (size - entry < 20) break;
    const unsigned char* fmtid = data + entry;
    const std::size_t start = toolkit::Le32(data + entry + 16);
    const auto declared = toolkit::Le32At(bytes, start);
    if (!declared || size - start < 8 || *declared < 8) continue;
    const Section section(bytes.subspan(start), *declared);
    if (stream == PropertySetStream::Summary) {
      if (std::memcmp(fmtid, kFmtidSummary, 16) == 0) ReadSummary(section, info);
    } else if (std::memcmp(fmtid, kFmtidDocSummary, 16) == 0) {
      ReadDocSummary(section, info);
    } else if (std::memcmp(fmtid, kFmtidUserDefined, 16) == 0) {
      ReadUserDefined(section, info, custom);
    }
  }
}

}  // namespace tess::workbook::detail

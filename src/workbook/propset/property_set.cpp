// Property sets: a stream header listing sections by format id, each section a table of
// (property id, offset) pairs followed by typed values. The code page (property 1) is read first,
// since 8-bit strings are in that code page.
#include "propset/property_set.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "propset/code_page.h"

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
  kVtBstr = 8,
  kVtUi2 = 18,
  kVtUi4 = 19,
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

// One section of a property set, bounded to the bytes it may use.
class Section {
 public:
  Section(const unsigned char* data, std::size_t size) : p_(data), size_(size) {
    std::uint32_t count = 0;
    if (U32(4, count)) count_ = std::min<std::size_t>({count, (size_ - 8) / 8, kMaxProperties});
    codePage_ = ReadCodePage();
  }

  bool U16(std::size_t off, std::uint16_t& v) const {
    if (off > size_ || size_ - off < 2) return false;
    v = static_cast<std::uint16_t>(p_[off] | p_[off + 1] << 8);
    return true;
  }
  bool U32(std::size_t off, std::uint32_t& v) const {
    if (off > size_ || size_ - off < 4) return false;
    v = p_[off] | p_[off + 1] << 8 | p_[off + 2] << 16 | std::uint32_t{p_[off + 3]} << 24;
    return true;
  }
  bool U64(std::size_t off, std::uint64_t& v) const {
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    if (!U32(off, lo) || !U32(off + 4, hi)) return false;
    v = std::uint64_t{hi} << 32 | lo;
    return true;
  }

  std::size_t PropertyCount() const { return count_; }
  // The id and value offset of the i-th entry of the property table.
  std::uint32_t IdAt(std::size_t i) const {
    std::uint32_t id = 0;
    U32(8 + 8 * i, id);
    return id;
  }
  std::size_t OffsetAt(std::size_t i) const {
    std::uint32_t off = 0;
    U32(12 + 8 * i, off);
    return off < size_ ? off : kNone;
  }
  // Offset of the first value with this id, or kNone.
  std::size_t Find(std::uint32_t id) const {
    for (std::size_t i = 0; i < count_; ++i)
      if (IdAt(i) == id) return OffsetAt(i);
    return kNone;
  }
  std::uint16_t CodePage() const { return codePage_; }

  // Text of a string or integer value; nothing for other types or values that overrun the section.
  std::optional<std::string> Text(std::size_t off) const {
    std::uint16_t type = 0;
    if (off == kNone || !U16(off, type)) return std::nullopt;
    std::uint32_t n = 0;
    switch (type) {
      case kVtLpstr:
      case kVtBstr:
        if (!U32(off + 4, n) || n > size_ - off - 8) return std::nullopt;
        return DecodeCodePage(p_ + off + 8, n, codePage_);
      case kVtLpwstr:
        if (!U32(off + 4, n) || n > (size_ - off - 8) / 2) return std::nullopt;
        return DecodeUtf16Le(p_ + off + 8, std::size_t{n} * 2);
      case kVtI2:
        if (!U32(off + 4, n)) return std::nullopt;
        return std::to_string(static_cast<std::int16_t>(n & 0xFFFF));
      case kVtUi2:
        if (!U32(off + 4, n)) return std::nullopt;
        return std::to_string(n & 0xFFFF);
      case kVtI4:
      case kVtInt:
        if (!U32(off + 4, n)) return std::nullopt;
        return std::to_string(static_cast<std::int32_t>(n));
      case kVtUi4:
      case kVtUint:
        if (!U32(off + 4, n)) return std::nullopt;
        return std::to_string(n);
      default:
        return std::nullopt;
    }
  }

  std::optional<std::uint64_t> FileTime(std::size_t off) const {
    std::uint16_t type = 0;
    std::uint64_t ticks = 0;
    if (off == kNone || !U16(off, type) || type != kVtFiletime || !U64(off + 4, ticks)) return std::nullopt;
    return ticks;
  }

  // The UTF-16 text held in a VT_BLOB (or an ordinary string value).
  std::optional<std::string> BlobText(std::size_t off) const {
    std::uint16_t type = 0;
    if (off == kNone || !U16(off, type)) return std::nullopt;
    if (type != kVtBlob) return Text(off);
    std::uint32_t n = 0;
    if (!U32(off + 4, n) || n > size_ - off - 8) return std::nullopt;
    return DecodeUtf16Le(p_ + off + 8, n);
  }

  // The id that the dictionary (property 0) gives to a name, compared without regard to ASCII case.
  std::optional<std::uint32_t> IdOfName(std::string_view name) const {
    std::size_t pos = Find(kPidDictionary);
    std::uint32_t entries = 0;
    if (pos == kNone || !U32(pos, entries)) return std::nullopt;
    pos += 4;
    const bool wide = codePage_ == kCodePageUtf16;
    for (std::uint32_t e = 0; e < entries && e < kMaxDictionaryEntries; ++e) {
      std::uint32_t id = 0;
      std::uint32_t chars = 0;
      if (!U32(pos, id) || !U32(pos + 4, chars)) return std::nullopt;
      pos += 8;
      const std::size_t unit = wide ? 2 : 1;
      if (chars > (size_ - pos) / unit) return std::nullopt;
      const std::size_t bytes = std::size_t{chars} * unit;
      if (NameEquals(p_ + pos, chars, wide, name)) return id;
      pos += wide ? (bytes + 3) / 4 * 4 : bytes;
      if (pos > size_) return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  std::uint16_t ReadCodePage() const {
    const std::size_t off = Find(kPidCodePage);
    std::uint16_t type = 0;
    std::uint32_t v = 0;
    if (off == kNone || !U16(off, type) || !U32(off + 4, v)) return kCodePageDefault;
    switch (type) {
      case kVtI2:
      case kVtUi2:
        return static_cast<std::uint16_t>(v & 0xFFFF);
      case kVtI4:
      case kVtUi4:
      case kVtInt:
      case kVtUint:
        return v <= 0xFFFF ? static_cast<std::uint16_t>(v) : kCodePageDefault;
      default:
        return kCodePageDefault;
    }
  }

  static bool NameEquals(const unsigned char* s, std::size_t chars, bool wide, std::string_view name) {
    auto lower = [](std::uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    std::size_t i = 0;
    for (; i < chars; ++i) {
      const std::uint32_t c = wide ? s[2 * i] | s[2 * i + 1] << 8 : s[i];
      if (c == 0) break;
      if (i >= name.size() || lower(c) != lower(static_cast<unsigned char>(name[i]))) return false;
    }
    return i == name.size();
  }

  const unsigned char* p_;
  std::size_t size_;
  std::size_t count_ = 0;
  std::uint16_t codePage_ = kCodePageDefault;
};

void Set(WorkbookInfo& info, Property p, PropertyValue v) {
  if (std::holds_alternative<std::monostate>(info.get(p))) info.get(p) = std::move(v);
}

void SetText(WorkbookInfo& info, Property p, const Section& s, std::size_t off) {
  if (auto text = s.Text(off)) Set(info, p, std::move(*text));
}

void SetDate(WorkbookInfo& info, Property p, const Section& s, std::size_t off) {
  const auto ticks = s.FileTime(off);
  if (!ticks || *ticks == 0) return;  // a zero FILETIME means the date was never set
  Set(info, p, UtcDateTime{static_cast<std::int64_t>(*ticks / kTicksPerSecond) - kSecondsFrom1601To1970});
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
      case 10:  // editing time: a duration stored as a FILETIME
        if (const auto ticks = s.FileTime(off))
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

void ReadUserDefined(const Section& s, WorkbookInfo& info) {
  const auto id = s.IdOfName(kLinkBaseName);
  if (!id) return;
  if (auto text = s.BlobText(s.Find(*id))) Set(info, Property::HyperlinkBase, std::move(*text));
}

}  // namespace

void ReadPropertySet(const unsigned char* data, std::size_t size, PropertySetStream stream,
                     WorkbookInfo& info) {
  // Header: byte order 0xFFFE, version, system id, class id, number of sections, then
  // (format id, offset) pairs.
  if (size < 28 || data[0] != 0xFE || data[1] != 0xFF) return;
  const std::uint32_t sections = data[24] | data[25] << 8 | data[26] << 16 | std::uint32_t{data[27]} << 24;
  for (std::uint32_t i = 0; i < sections && i < kMaxSections; ++i) {
    const std::size_t entry = 28 + 20 * std::size_t{i};
    if (size - entry < 20) break;
    const unsigned char* fmtid = data + entry;
    const unsigned char* o = data + entry + 16;
    const std::size_t start = o[0] | o[1] << 8 | o[2] << 16 | std::size_t{o[3]} << 24;
    if (start >= size || size - start < 8) continue;
    const unsigned char* s = data + start;
    const std::size_t declared = s[0] | s[1] << 8 | s[2] << 16 | std::size_t{s[3]} << 24;
    if (declared < 8) continue;
    const Section section(s, std::min(declared, size - start));
    if (stream == PropertySetStream::Summary) {
      if (std::memcmp(fmtid, kFmtidSummary, 16) == 0) ReadSummary(section, info);
    } else if (std::memcmp(fmtid, kFmtidDocSummary, 16) == 0) {
      ReadDocSummary(section, info);
    } else if (std::memcmp(fmtid, kFmtidUserDefined, 16) == 0) {
      ReadUserDefined(section, info);
    }
  }
}

}  // namespace tess::workbook::detail

// Little-endian integers in byte buffers: unchecked loads for offsets already checked, checked
// loads that say when the bytes are not there, and a reader that walks a buffer field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tess::workbook::toolkit {

/// A read-only view of bytes.
using ByteSpan = std::span<const unsigned char>;

/// The 16-bit little-endian value at p; the caller has checked that two bytes are there.
inline std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

/// The 32-bit little-endian value at p; the caller has checked that four bytes are there.
inline std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

/// The 64-bit little-endian value at p; the caller has checked that eight bytes are there.
inline std::uint64_t Le64(const unsigned char* p) { return Le32(p) | std::uint64_t{Le32(p + 4)} << 32; }

/// True when [offset, offset + length) lies inside `size` bytes; never overflows.
inline bool Fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

/// The 16-bit little-endian value at bytes[offset], or nothing when it does not lie inside bytes.
inline std::optional<std::uint16_t> Le16At(ByteSpan bytes, std::size_t offset) {
  if (!Fits(offset, 2, bytes.size())) return std::nullopt;
  return Le16(bytes.data() + offset);
}

/// The 32-bit little-endian value at bytes[offset], or nothing when it does not lie inside bytes.
inline std::optional<std::uint32_t> Le32At(ByteSpan bytes, std::size_t offset) {
  if (!Fits(offset, 4, bytes.size())) return std::nullopt;
  return Le32(bytes.data() + offset);
}

/// The 64-bit little-endian value at bytes[offset], or nothing when it does not lie inside bytes.
inline std::optional<std::uint64_t> Le64At(ByteSpan bytes, std::size_t offset) {
  if (!Fits(offset, 8, bytes.size())) return std::nullopt;
  return Le64(bytes.data() + offset);
}

/// Reads fields one after another from a buffer, never past its end. A read that does not fit
/// returns 0 (or nullptr), moves to the end and leaves the reader failed for good, so a run of
/// reads is checked once with ok() at the end:
///
///     ByteReader r(record);
///     const auto type = r.Le16(), size = r.Le16();
///     if (!r.ok()) ...
class ByteReader {
 public:
  /// An empty reader (every read fails).
  ByteReader() = default;
  /// A reader over data[0, size), positioned at 0.
  ByteReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  /// A reader over bytes, positioned at 0.
  explicit ByteReader(ByteSpan bytes) : data_(bytes.data()), size_(bytes.size()) {}

  /// False once a read, skip or seek went past the end.
  bool ok() const { return !failed_; }
  /// The offset of the next read.
  std::size_t position() const { return pos_; }
  /// Bytes left from the position to the end.
  std::size_t remaining() const { return size_ - pos_; }
  /// Length of the whole buffer.
  std::size_t size() const { return size_; }

  /// Moves to an offset; an offset past the end fails the reader. Returns ok().
  bool Seek(std::size_t offset) {
    if (offset > size_) return Fail();
    pos_ = offset;
    return ok();
  }
  /// Moves n bytes on (failing when fewer remain). Returns ok().
  bool Skip(std::size_t n) {
    if (n > remaining()) return Fail();
    pos_ += n;
    return ok();
  }
  /// The next n bytes, moving past them; nullptr (and a failed reader) when fewer remain.
  const unsigned char* Take(std::size_t n) {
    if (n > remaining()) {
      Fail();
      return nullptr;
    }
    const unsigned char* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  /// A reader over the next n bytes, moving past them; an empty failed reader (and a failed
  /// reader here) when fewer remain.
  ByteReader Sub(std::size_t n) {
    const unsigned char* p = Take(n);
    if (p == nullptr) {
      ByteReader empty;
      empty.failed_ = true;
      return empty;
    }
    return ByteReader(p, n);
  }

  /// The next byte, or 0 when none is left.
  std::uint8_t U8() {
    const unsigned char* p = Take(1);
    return p != nullptr ? *p : 0;
  }
  /// The next 16-bit little-endian value, or 0 when it does not fit.
  std::uint16_t Le16() {
    const unsigned char* p = Take(2);
    return p != nullptr ? toolkit::Le16(p) : 0;
  }
  /// The next 32-bit little-endian value, or 0 when it does not fit.
  std::uint32_t Le32() {
    const unsigned char* p = Take(4);
    return p != nullptr ? toolkit::Le32(p) : 0;
  }
  /// The next 64-bit little-endian value, or 0 when it does not fit.
  std::uint64_t Le64() {
    const unsigned char* p = Take(8);
    return p != nullptr ? toolkit::Le64(p) : 0;
  }

 private:
  bool Fail() {
    failed_ = true;
    pos_ = size_;
    return false;
  }

  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace tess::workbook::toolkit

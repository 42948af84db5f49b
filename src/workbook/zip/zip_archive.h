// A read-only ZIP archive over bytes in memory, with capped, checked reads of its entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "detail.h"

namespace tess::workbook::detail {

/// A byte buffer that grows without zero-filling and keeps its storage between parts.
class PartBuffer {
 public:
  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }
  /// Makes room for n bytes; the first size() bytes are kept.
  void Reserve(std::size_t n);
  void SetSize(std::size_t n) { size_ = n; }
  /// Gives back storage above a small working size (after an unusually large part).
  void Trim();

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

/// Watches a part while it is inflated and says when enough of it has been read.
class ReadStop {
 public:
  virtual ~ReadStop() = default;
  /// Called after each chunk with all bytes read so far; `fresh` is where the new chunk begins.
  /// Returns how many bytes to keep once enough has been read, or 0 to read on.
  virtual std::size_t Check(const char* data, std::size_t size, std::size_t fresh) = 0;
};

/// Receives a part's bytes in order, a chunk at a time.
class ChunkSink {
 public:
  virtual ~ChunkSink() = default;
  /// Takes the next chunk; returns false when nothing more is needed.
  virtual bool Take(const char* data, std::size_t size) = 0;
};

/// Largest part streamed through a ChunkSink (bytes once inflated).
inline constexpr std::uint64_t kMaxStreamedPartSize = 4ull << 30;

/// The entries of a ZIP archive held in memory (the bytes must outlive it). The central
/// directory is read in place: end record (and ZIP64 end record), then every entry's
/// central header, each checked against the bytes present. Entries are stored or deflated.
class ZipArchive {
 public:
  /// Reads the central directory; raises "damaged workbook: ..." when it cannot be read.
  explicit ZipArchive(Bytes file);

  /// The entry holding a part (name without the leading '/'): by exact name, then ignoring
  /// ASCII case and reading '\' in entry names as '/', then with %XX escapes decoded.
  /// Nothing when the package has no such part.
  std::optional<std::size_t> Find(std::string_view partName) const;

  /// Reads an entry into out. Refuses entries whose declared or actual size exceeds
  /// kMaxPartSize or differs from what the directory says, bad checksums, encrypted entries
  /// and other compression methods. With a stop, the part is inflated in chunks and reading
  /// ends as soon as the stop is satisfied (the rest is neither inflated nor checked).
  /// Returns true when the stop ended the read early. `role` names the part in errors.
  bool Read(std::size_t entry, const char* role, PartBuffer& out, ReadStop* stop = nullptr) const;

  /// Streams an entry through `sink` without holding it whole, for parts that may be far
  /// larger than kMaxPartSize (up to kMaxStreamedPartSize). Refuses what Read refuses; the
  /// size and checksum are checked once the part has been read to its end. Returns true when
  /// the sink ended the read early.
  bool Stream(std::size_t entry, const char* role, ChunkSink& sink) const;

  /// Number of entries in the central directory.
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string_view name;
    std::uint64_t localHeader = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
  };

  void ReadCentralDirectory(std::uint64_t offset, std::uint64_t length, std::uint64_t count);
  std::optional<std::size_t> Locate(std::string_view name) const;
  // The entry's stored data, after checking the flags, method and local header.
  const unsigned char* EntryData(const Entry& entry, const std::string& part, std::uint64_t maxSize) const;

  Bytes file_;
  std::vector<Entry> entries_;
};

}  // namespace tess::workbook::detail

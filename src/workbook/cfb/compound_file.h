// Bounds-checked reader of the compound-file container ([MS-CFB]): header, DIFAT, FAT, directory,
// mini FAT and mini stream, read in place from the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "biff/biff.h"
#include "detail.h"

namespace tess::workbook::detail {

/// Where a stream lies in a compound file: its first sector and its length in bytes.
struct CfbStream {
  std::uint32_t start = 0;
  std::uint64_t size = 0;
};

class CompoundFile;

/// A chain of sectors followed lazily through the FAT or the mini FAT, refusing loops, indexes out
/// of range and chains longer than allowed.
class SectorChain {
 public:
  SectorChain() = default;
  SectorChain(CompoundFile* file, bool mini, std::uint32_t start, std::uint64_t maxLength, const char* what)
      : file_(file), mini_(mini), start_(start), maxLength_(maxLength), what_(what) {}
  /// The k-th sector of the chain; throws FormatError when the chain ends before it or is broken.
  std::uint32_t At(std::uint64_t k) { return At(k, nullptr); }
  /// The same, and in *following how many of the next positions hold the next sectors in order.
  std::uint32_t At(std::uint64_t k, std::uint64_t* following);

 private:
  // Chain positions [position, position + count) are sectors first, first + 1, ...: streams are
  // mostly written in one piece, so a long chain is a handful of runs.
  struct Run {
    std::uint64_t position;
    std::uint32_t first;
    std::uint32_t count;
  };
  // Follows the chain one step from the last known sector (or to its start), then along the
  // FAT for as long as each sector is followed by the next one in the file.
  void Extend();
  // Marks sector s as part of the chain; false when it already was.
  bool Visit(std::uint32_t s);
  // Marks sectors first, first + 1, ... (n of them) up to the first one already marked; returns
  // how many were marked. Sector first - 1 must be marked already.
  std::uint32_t VisitRange(std::uint32_t first, std::uint32_t n);

  CompoundFile* file_ = nullptr;
  bool mini_ = false;
  std::uint32_t start_ = 0;
  std::uint64_t maxLength_ = 0;
  const char* what_ = "";
  std::uint64_t known_ = 0;  // chain positions found so far
  std::size_t lastRun_ = 0;  // the run that answered the last lookup
  std::vector<Run> runs_;
  std::vector<std::uint64_t> visited_;
};

/// Random access to one stream's bytes without copying the stream.
class CfbStreamReader final : public StreamSource {
 public:
  CfbStreamReader(CompoundFile* file, const CfbStream& stream);
  std::uint64_t Size() const override { return size_; }

 protected:
  bool ReadOutsideWindow(std::uint64_t offset, void* dst, std::size_t n) override;

 private:
  CompoundFile* file_;
  std::uint64_t size_;
  bool mini_;
  SectorChain chain_;
};

/// A compound file opened over its bytes, which must outlive it.
class CompoundFile {
 public:
  /// Reads the header and locates the FAT, the directory and the mini stream; throws FormatError
  /// when the header is not valid.
  explicit CompoundFile(Bytes file);
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;

  /// Looks up streams among the root storage's direct children, names compared without regard to
  /// ASCII case; result i belongs to names[i]. Streams inside sub-storages are never found.
  std::vector<std::optional<CfbStream>> FindRootStreams(std::span<const std::string_view> names);

  /// Copies a whole stream; damaged when it is longer than maxSize.
  std::vector<unsigned char> ReadAll(const CfbStream& stream, std::size_t maxSize);

  std::uint32_t SectorSize() const { return 1u << shift_; }

 private:
  friend class SectorChain;
  friend class CfbStreamReader;

  // Sectors of the file, the size of the mini sector, and the largest stream kept in the mini stream.
  static constexpr unsigned kMiniShift = 6;
  static constexpr std::uint64_t kMiniCutoff = 4096;

  bool IsMini(std::uint64_t size) const { return size < kMiniCutoff; }
  // The bytes of a regular sector; avail is how many of them lie inside the file.
  const unsigned char* SectorData(std::uint32_t sector, std::size_t& avail) const;
  // The 64 bytes of a mini sector.
  const unsigned char* MiniSectorData(std::uint32_t miniSector);
  // The next sector of a chain, from the FAT or the mini FAT.
  std::uint32_t Next(bool mini, std::uint32_t sector);
  // The FAT entries from the one of a regular sector to the end of its FAT sector (count of them),
  // or nullptr when that FAT sector is not at hand; never throws.
  const unsigned char* FatEntries(std::uint32_t sector, std::uint32_t& count) const;
  // The number of valid sector indexes: sectors in the file, or mini sectors in the mini stream.
  std::uint32_t Universe(bool mini) const { return mini ? miniSectors_ : fileSectors_; }
  // The 128 bytes of directory entry i.
  const unsigned char* Entry(std::uint32_t index);

  Bytes file_;
  unsigned shift_ = 9;
  bool v3_ = true;
  std::uint32_t fileSectors_ = 0;
  std::uint32_t miniSectors_ = 0;
  std::vector<std::uint32_t> fatSectors_;
  SectorChain directory_;
  SectorChain miniFat_;
  SectorChain miniStream_;  // the root entry's stream, which holds the mini sectors
};

}  // namespace tess::workbook::detail

// Compound file: a FAT file system in one file. Sector n starts at byte (n + 1) * sector size; the
// FAT links sectors into chains; streams shorter than 4096 bytes live in 64-byte mini sectors
// inside the root entry's stream, linked by the mini FAT. Nothing is copied except what is asked for.
#include "cfb/compound_file.h"

#include <algorithm>
#include <cstring>

#include "toolkit/bytes.h"

namespace tess::workbook::detail {
namespace {

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kHeaderSize = 512;
constexpr std::uint32_t kHeaderDifatEntries = 109;
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::size_t kEntrySize = 128;

constexpr unsigned char kTypeStream = 2;
constexpr unsigned char kTypeRoot = 5;

using toolkit::Le16;
using toolkit::Le32;
using toolkit::Le64;

// Sectors of 2^shift bytes needed for size bytes.
std::uint64_t UnitsFor(std::uint64_t size, unsigned shift) {
  return (size >> shift) + ((size & ((std::uint64_t{1} << shift) - 1)) != 0 ? 1 : 0);
}

// Marks a sector as seen; false when it was seen before.
bool MarkVisited(std::vector<std::uint64_t>& visited, std::uint32_t index) {
  const std::size_t word = index >> 6;
  if (word >= visited.size()) visited.resize(std::max<std::size_t>(word + 1, visited.size() * 2), 0);
  const std::uint64_t bit = std::uint64_t{1} << (index & 63);
  if (visited[word] & bit) return false;
  visited[word] |= bit;
  return true;
}

// An entry's name equals an ASCII name, ignoring ASCII case (as the container compares names).
bool NameEquals(const unsigned char* entry, std::string_view name) {
  const std::uint16_t bytes = Le16(entry + 64);
  if (bytes < 2 || bytes > 64 || bytes % 2 != 0 || bytes / 2 - 1u != name.size()) return false;
  auto upper = [](std::uint32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
  for (std::size_t i = 0; i < name.size(); ++i)
    if (upper(Le16(entry + 2 * i)) != upper(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace

bool SectorChain::Visit(std::uint32_t s) {
  // Sized once for every sector the chain may use (a bit per sector of the file).
  if (visited_.empty()) visited_.assign((std::size_t{file_->Universe(mini_)} + 63) / 64 + 1, 0);
  return MarkVisited(visited_, s);
}

std::uint32_t SectorChain::VisitRange(std::uint32_t first, std::uint32_t n) {
  if (n == 0) return 0;
  if (visited_.empty()) Visit(first - 1);  // sizes the bitmap (first - 1 is marked already)
  // Word by word: the sectors up to the first one seen before are marked and counted.
  std::uint32_t done = 0;
  while (done < n) {
    const std::uint32_t s = first + done;
    const std::size_t word = s >> 6;
    const unsigned bit = s & 63;
    const std::uint32_t inWord = std::min<std::uint32_t>(64 - bit, n - done);
    const std::uint64_t mask = (inWord == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << inWord) - 1)) << bit;
    const std::uint64_t seen = visited_[word] & mask;
    if (seen != 0) {
      const unsigned stop = static_cast<unsigned>(__builtin_ctzll(seen));
      visited_[word] |= mask & ((std::uint64_t{1} << stop) - 1);
      return done + (stop - bit);
    }
    visited_[word] |= mask;
    done += inWord;
  }
  return n;
}

void SectorChain::Extend() {
  std::uint32_t s = start_;
  if (known_ > 0) s = file_->Next(mini_, runs_.back().first + runs_.back().count - 1);
  if (s == kEndOfChain) Damaged(std::string(what_) + " sector chain ends early");
  if (s >= file_->Universe(mini_)) {
    if (!mini_ && s <= kMaxRegularSector) Damaged("file is truncated");
    Damaged(std::string(what_) + " sector chain points outside the file");
  }
  if (!Visit(s)) Damaged(std::string(what_) + " sector chain loops");
  if (!runs_.empty() && s == runs_.back().first + runs_.back().count)
    ++runs_.back().count;
  else
    runs_.push_back({known_, s, 1});
  ++known_;
  if (mini_) return;  // mini streams are short: one step at a time

  // Along the FAT while sector n is followed by n + 1: the same checks as a single step, without
  // raising (a step that would fail is left to the next call, when it is needed).
  Run& run = runs_.back();
  const std::uint32_t universe = file_->Universe(false);
  for (;;) {
    const std::uint32_t last = run.first + run.count - 1;
    std::uint32_t entries = 0;
    const unsigned char* p = file_->FatEntries(last, entries);
    if (p == nullptr) return;
    const std::uint64_t limit =
        std::min<std::uint64_t>({entries, maxLength_ - known_, std::uint64_t{universe} - last - 1});
    std::uint32_t i = 0;
    for (; i + 4 <= limit; i += 4) {  // four entries a step: a long stream is mostly one run
      const unsigned char* q = p + 4 * std::size_t{i};
      const std::uint32_t next = last + i + 1;
      if (((Le32(q) ^ next) | (Le32(q + 4) ^ (next + 1)) | (Le32(q + 8) ^ (next + 2)) |
           (Le32(q + 12) ^ (next + 3))) != 0)
        break;
    }
    while (i < limit && Le32(p + 4 * std::size_t{i}) == last + i + 1) ++i;
    i = VisitRange(last + 1, i);
    run.count += i;
    known_ += i;
    if (i != entries) return;
  }
}

std::uint32_t SectorChain::At(std::uint64_t k, std::uint64_t* following) {
  if (k >= maxLength_) Damaged(std::string(what_) + " reaches past its end");
  while (known_ <= k) Extend();
  if (lastRun_ >= runs_.size() || k < runs_[lastRun_].position ||
      k - runs_[lastRun_].position >= runs_[lastRun_].count) {
    const auto it = std::upper_bound(runs_.begin(), runs_.end(), k,
                                     [](std::uint64_t key, const Run& r) { return key < r.position; });
    lastRun_ = static_cast<std::size_t>(it - runs_.begin()) - 1;
  }
  const Run& run = runs_[lastRun_];
  const std::uint64_t within = k - run.position;
  if (following != nullptr) *following = run.count - within - 1;
  return run.first + static_cast<std::uint32_t>(within);
}

CfbStreamReader::CfbStreamReader(CompoundFile* file, const CfbStream& stream)
    : file_(file), size_(stream.size), mini_(file->IsMini(stream.size)) {
  const unsigned shift = mini_ ? CompoundFile::kMiniShift : file->shift_;
  chain_ = SectorChain(file, mini_, stream.start, UnitsFor(size_, shift), "stream");
}

bool CfbStreamReader::ReadOutsideWindow(std::uint64_t offset, void* dst, std::size_t n) {
  if (offset > size_ || n > size_ - offset) return false;
  auto* out = static_cast<unsigned char*>(dst);
  const unsigned shift = mini_ ? CompoundFile::kMiniShift : file_->shift_;
  const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
  while (n > 0) {
    std::uint64_t following = 0;
    const std::uint32_t sector = chain_.At(offset >> shift, &following);
    const std::size_t within = static_cast<std::size_t>(offset & mask);
    std::size_t avail = static_cast<std::size_t>(mask + 1);
    const unsigned char* src = mini_ ? file_->MiniSectorData(sector) : file_->SectorData(sector, avail);
    const std::size_t take = std::min<std::size_t>(n, (mask + 1) - within);
    if (within + take > avail) Damaged("file is truncated");
    // The sector becomes the window, with the sectors that follow it in the file when they are the
    // stream's next ones: the next records are most likely there.
    std::uint64_t span = avail;
    if (!mini_ && avail == mask + 1 && following > 0 && file_->file_.Contiguous()) {
      const std::uint64_t sectorStart = (std::uint64_t{sector} + 1) << shift;
      span = std::min<std::uint64_t>((following + 1) << shift, file_->file_.size - sectorStart);
    }
    window_ = src;
    windowStart_ = offset - within;
    windowLength_ = static_cast<std::size_t>(std::min<std::uint64_t>(span, size_ - windowStart_));
    std::memcpy(out, src + within, take);
    out += take;
    offset += take;
    n -= take;
  }
  return true;
}

CompoundFile::CompoundFile(Bytes file) : file_(file) {
  if (file.size < kHeaderSize) Damaged("compound file header is truncated");
  const unsigned char* h = file.At(0, kHeaderSize);
  if (std::memcmp(h, kSignature, sizeof kSignature) != 0) Damaged("compound file header is truncated");
  const std::uint16_t major = Le16(h + 26);
  if (major != 3 && major != 4) Damaged("unknown compound file version");
  if (Le16(h + 28) != 0xFFFE) Damaged("bad byte order mark in the compound file header");
  shift_ = Le16(h + 30);
  if (shift_ != 9 && shift_ != 12) Damaged("bad sector size in the compound file header");
  if (Le16(h + 32) != kMiniShift) Damaged("bad mini sector size in the compound file header");
  if (Le32(h + 56) != kMiniCutoff) Damaged("bad mini stream cutoff in the compound file header");
  v3_ = major == 3;

  const std::uint64_t sectorSize = SectorSize();
  const std::uint64_t sectors = file.size > sectorSize ? (file.size - 1) / sectorSize : 0;
  fileSectors_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, kMaxRegularSector));

  // The FAT's sectors: the first 109 listed in the header, the rest in the DIFAT chain, whose
  // sectors each end with the index of the next one.
  const std::uint32_t fatCount = Le32(h + 44);
  if (fatCount == 0 || fatCount > fileSectors_) Damaged("bad FAT size in the compound file header");
  fatSectors_.reserve(fatCount);
  auto addFatSector = [this](std::uint32_t s) {
    if (s >= fileSectors_)
      Damaged(s <= kMaxRegularSector ? "file is truncated" : "FAT sector list is damaged");
    fatSectors_.push_back(s);
  };
  for (std::uint32_t i = 0; i < kHeaderDifatEntries && fatSectors_.size() < fatCount; ++i)
    addFatSector(Le32(h + 76 + 4 * i));
  std::vector<std::uint64_t> visited;
  const std::uint32_t perDifat = static_cast<std::uint32_t>(sectorSize / 4 - 1);
  for (std::uint32_t d = Le32(h + 68); fatSectors_.size() < fatCount;) {
    if (d >= fileSectors_) Damaged(d <= kMaxRegularSector ? "file is truncated" : "DIFAT chain ends early");
    if (!MarkVisited(visited, d)) Damaged("DIFAT chain loops");
    std::size_t avail = 0;
    const unsigned char* p = SectorData(d, avail);
    if (avail < sectorSize) Damaged("file is truncated");
    for (std::uint32_t i = 0; i < perDifat && fatSectors_.size() < fatCount; ++i)
      addFatSector(Le32(p + 4 * i));
    d = Le32(p + 4 * perDifat);
  }

  directory_ = SectorChain(this, false, Le32(h + 48), fileSectors_, "directory");
  miniFat_ = SectorChain(this, false, Le32(h + 60), fileSectors_, "mini FAT");

  const unsigned char* root = Entry(0);
  if (root[66] != kTypeRoot) Damaged("compound file has no root entry");
  std::uint64_t rootSize = Le64(root + 120);
  if (v3_) rootSize &= 0xFFFFFFFF;  // version 3 files may leave junk in the high half
  rootSize =
      std::min<std::uint64_t>(rootSize, std::uint64_t{fileSectors_} << shift_);  // cannot exceed the file
  miniSectors_ =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(UnitsFor(rootSize, kMiniShift), kMaxRegularSector));
  miniStream_ = SectorChain(this, false, Le32(root + 116), UnitsFor(rootSize, shift_), "mini stream");
}

const unsigned char* CompoundFile::SectorData(std::uint32_t sector, std::size_t& avail) const {
  const std::uint64_t offset = (std::uint64_t{sector} + 1) << shift_;
  if (offset >= file_.size) Damaged("file is truncated");
  avail = static_cast<std::size_t>(std::min<std::uint64_t>(file_.size - offset, SectorSize()));
  return file_.At(offset, avail);
}

const unsigned char* CompoundFile::MiniSectorData(std::uint32_t miniSector) {
  const std::uint64_t offset = std::uint64_t{miniSector} << kMiniShift;
  std::size_t avail = 0;
  const unsigned char* p = SectorData(miniStream_.At(offset >> shift_), avail);
  const std::size_t within = static_cast<std::size_t>(offset & (SectorSize() - 1));
  if (within + (1u << kMiniShift) > avail) Damaged("file is truncated");
  return p + within;
}

const unsigned char* CompoundFile::FatEntries(std::uint32_t sector, std::uint32_t& count) const {
  const unsigned perSectorShift = shift_ - 2;
  const std::uint32_t index = sector >> perSectorShift;
  if (index >= fatSectors_.size()) return nullptr;
  const std::uint64_t offset = (std::uint64_t{fatSectors_[index]} + 1) << shift_;
  if (offset >= file_.size) return nullptr;
  const std::size_t avail =
      static_cast<std::size_t>(std::min<std::uint64_t>(file_.size - offset, SectorSize()));
  const std::uint32_t slot = sector & ((1u << perSectorShift) - 1);
  if (4 * std::size_t{slot} + 4 > avail) return nullptr;
  count = static_cast<std::uint32_t>(avail / 4 - slot);
  return file_.At(offset, avail) + 4 * std::size_t{slot};
}

std::uint32_t CompoundFile::Next(bool mini, std::uint32_t sector) {
  const unsigned perSectorShift = shift_ - 2;  // 4-byte entries per sector
  const std::uint32_t slot = sector & ((1u << perSectorShift) - 1);
  std::size_t avail = 0;
  const unsigned char* p;
  if (mini) {
    p = SectorData(miniFat_.At(sector >> perSectorShift), avail);
  } else {
    const std::uint32_t index = sector >> perSectorShift;
    if (index >= fatSectors_.size()) Damaged("sector lies beyond the FAT");
    p = SectorData(fatSectors_[index], avail);
  }
  if (4 * std::size_t{slot} + 4 > avail) Damaged("file is truncated");
  return Le32(p + 4 * slot);
}

const unsigned char* CompoundFile::Entry(std::uint32_t index) {
  const unsigned perSectorShift = shift_ - 7;  // 128-byte entries per sector
  std::size_t avail = 0;
  const unsigned char* p = SectorData(directory_.At(index >> perSectorShift), avail);
  const std::size_t within = (index & ((1u << perSectorShift) - 1)) * kEntrySize;
  if (within + kEntrySize > avail) Damaged("file is truncated");
  return p + within;
}

std::vector<std::optional<CfbStream>> CompoundFile::FindRootStreams(std::span<const std::string_view> names) {
  std::vector<std::optional<CfbStream>> found(names.size());
  // The root's children form a binary tree through their left and right sibling links; children of
  // those children (sub-storages, such as embedded objects) are not entered.
  std::vector<std::uint32_t> pending;
  std::vector<std::uint64_t> visited;
  MarkVisited(visited, 0);
  if (const std::uint32_t child = Le32(Entry(0) + 76); child != kNoStream) pending.push_back(child);
  while (!pending.empty()) {
    const std::uint32_t index = pending.back();
    pending.pop_back();
    if (index > kMaxRegularSector) Damaged("directory tree points outside the directory");
    const unsigned char* e = Entry(index);  // bounds the index by the directory's length
    if (!MarkVisited(visited, index)) Damaged("directory tree loops");
    if (e[66] == kTypeStream) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (!found[i] && NameEquals(e, names[i])) {
          std::uint64_t size = Le64(e + 120);
          if (v3_) size &= 0xFFFFFFFF;
          found[i] = CfbStream{Le32(e + 116), size};
        }
      }
    }
    for (const std::uint32_t link : {Le32(e + 68), Le32(e + 72)})
      if (link != kNoStream) pending.push_back(link);
  }
  return found;
}

std::vector<unsigned char> CompoundFile::ReadAll(const CfbStream& stream, std::size_t maxSize) {
  if (stream.size > maxSize) TooLarge("stream");
  // A stream cannot hold more sectors than the file has: checked before allocating its size.
  if (!IsMini(stream.size) && UnitsFor(stream.size, shift_) > fileSectors_)
    Damaged("stream is larger than the file");
  std::vector<unsigned char> bytes(static_cast<std::size_t>(stream.size));
  CfbStreamReader reader(this, stream);
  reader.Read(0, bytes.data(), bytes.size());
  return bytes;
}

}  // namespace tess::workbook::detail

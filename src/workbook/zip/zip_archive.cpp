// ZIP reading over the mapped file: the central directory is parsed in place (no copy of the
// file, no per-entry allocation) and parts are inflated into a reused buffer: in one call
// with libdeflate (several times faster than zlib on the few small parts a workbook needs),
// and with zlib in chunks where a part is large or libdeflate refuses it, which also gives
// the precise error and lets a stop end the read early.
//
// We do not go through libzip here: libzip converts the DOS time of every directory entry
// with mktime(), which on glibc stats /etc/localtime on each call unless TZ is set, and builds
// a chain of sources per entry read. Together that cost more than our whole budget per file.
#include "zip/zip_archive.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "toolkit/bytes.h"
#include "toolkit/text.h"

namespace tess::workbook::detail {
namespace {

// Inflate steps when a stop watches the part: small at first (a sheet list usually ends
// within the first kilobytes), growing with what has been read.
constexpr std::size_t kFirstChunk = 4u << 10;
constexpr std::size_t kLargestChunk = 64u << 10;
constexpr std::size_t kKeptCapacity = 256u << 10;  // storage a buffer keeps between files
// Parts up to this size are inflated in one call; a larger one is inflated in chunks, so that
// a stop saves the work of the rest.
constexpr std::size_t kOneShotLimit = 256u << 10;

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kEnd64LocatorSize = 20;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

using toolkit::Fits;
using toolkit::Le16;
using toolkit::Le32;
using toolkit::Le64;

[[noreturn]] void DirectoryDamaged() { Damaged("ZIP central directory unreadable"); }

// True when a ZIP entry name names a part: equal but for ASCII case, with '\' read as '/'.
bool NamesPart(std::string_view entryName, std::string_view partName) {
  if (entryName.size() != partName.size()) return false;
  for (std::size_t i = 0; i < entryName.size(); ++i) {
    const char c = entryName[i] == '\\' ? '/' : entryName[i];
    if (toolkit::AsciiLower(c) != toolkit::AsciiLower(partName[i])) return false;
  }
  return true;
}

// One raw-deflate stream per thread, reset for each part instead of set up anew.
class Inflater {
 public:
  Inflater() {
    std::memset(&stream_, 0, sizeof stream_);
    ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
  }
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  z_stream& Start(const unsigned char* input, std::size_t length) {
    if (!ready_) throw std::bad_alloc();
    inflateReset(&stream_);
    stream_.next_in = const_cast<Bytef*>(input);
    stream_.avail_in = static_cast<uInt>(std::min<std::size_t>(length, UINT_MAX));
    return stream_;
  }

 private:
  z_stream stream_;
  bool ready_ = false;
};

// One libdeflate decompressor per thread.
class OneShotInflater {
 public:
  OneShotInflater() : d_(libdeflate_alloc_decompressor()) {}
  ~OneShotInflater() {
    if (d_ != nullptr) libdeflate_free_decompressor(d_);
  }
  OneShotInflater(const OneShotInflater&) = delete;
  OneShotInflater& operator=(const OneShotInflater&) = delete;

  /// Inflates all of \p input into exactly \p size bytes at \p out; false when the data is
  /// not a complete deflate stream of exactly that size (or no decompressor could be made).
  bool Inflate(const unsigned char* input, std::size_t length, char* out, std::size_t size) {
    if (d_ == nullptr) return false;
    std::size_t actual = 0;
    return libdeflate_deflate_decompress(d_, input, length, out, size, &actual) == LIBDEFLATE_SUCCESS &&
           actual == size;
  }

 private:
  libdeflate_decompressor* d_;
};

// CRC-32 of data, continuing `crc` (0 to begin).
std::uint32_t Checksum(const char* data, std::size_t size, std::uint32_t crc = 0) {
  return libdeflate_crc32(crc, data, size);
}

// One zlib step of a part's deflate data into out[0, room), with the checks every step makes:
// more than `declared` bytes in all, invalid data, no memory. `got` counts the bytes so far.
struct InflateStep {
  std::size_t fresh = 0;  // bytes this step gave
  bool end = false;       // the deflate stream ended
  bool cutShort = false;  // the input ran out before the stream's end
};
InflateStep Inflate(z_stream& z, char* out, std::size_t room, std::uint64_t& got, std::uint64_t declared,
                    const std::string& part) {
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = static_cast<uInt>(room);
  const int status = inflate(&z, Z_NO_FLUSH);
  InflateStep step;
  step.fresh = room - z.avail_out;
  got += step.fresh;
  if (got > declared) Damaged(part + " is larger than the ZIP directory says");
  if (status == Z_MEM_ERROR) throw std::bad_alloc();
  if (status != Z_OK && status != Z_STREAM_END && !(status == Z_BUF_ERROR && z.avail_in > 0))
    Damaged(part + " has invalid compressed data");
  step.end = status == Z_STREAM_END;
  step.cutShort = !step.end && z.avail_in == 0 && z.avail_out != 0;
  return step;
}

// The checks of a whole part: all the bytes the directory declares, and their checksum.
void CheckWhole(std::uint64_t got, std::uint64_t declared, std::uint32_t crc, std::uint32_t declaredCrc,
                const std::string& part) {
  if (got != declared) Damaged(part + " is shorter than the ZIP directory says");
  if (crc != declaredCrc) Damaged(part + " fails its checksum");
}

}  // namespace

void PartBuffer::Reserve(std::size_t n) {
  if (n <= capacity_) return;
  const std::size_t grown = std::max(n, std::min(capacity_ * 2, kMaxPartSize + 1));
  std::unique_ptr<char[]> bigger(new char[grown]);
  if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = grown;
}

void PartBuffer::Trim() {
  size_ = 0;
  if (capacity_ > kKeptCapacity) {
    data_.reset();
    capacity_ = 0;
  }
}

ZipArchive::ZipArchive(Bytes file) : file_(file) {
  const std::size_t size = file.size;
  if (size < kEndSize) DirectoryDamaged();

  // The end record lies in the last 64 KiB + 22 bytes (it may be followed by a comment);
  // the last one whose comment fits in the file counts. It is looked for in the last few
  // kilobytes first, which hold it unless the comment is long.
  const std::size_t lowest = size - kEndSize > 0xFFFF ? size - kEndSize - 0xFFFF : 0;
  constexpr std::size_t kFirstLook = 4096 - kEndSize;
  const std::size_t nearLowest = size - kEndSize > kFirstLook ? size - kEndSize - kFirstLook : 0;
  std::size_t end = 0;
  bool found = false;
  for (const std::size_t from : {std::max(lowest, nearLowest), lowest}) {
    const unsigned char* d = file.At(from, size - from);  // d[i] is the byte at offset from + i
    end = size - kEndSize + 1;
    while (end-- > from) {
      const unsigned char* e = d + (end - from);
      if (e[0] == 'P' && Le32(e) == kEndSignature && Le16(e + 20) <= size - end - kEndSize) {
        found = true;
        break;
      }
    }
    if (found || from == lowest) break;
  }
  if (!found) DirectoryDamaged();

  const unsigned char* e = file.At(end, kEndSize);
  std::uint64_t disk = Le16(e + 4), directoryDisk = Le16(e + 6);
  std::uint64_t count = Le16(e + 10);
  std::uint64_t length = Le32(e + 12);
  std::uint64_t offset = Le32(e + 16);
  std::uint64_t directoryEnd = end;

  // ZIP64: a locator just before the end record points to the ZIP64 end record.
  const unsigned char* locator =
      end >= kEnd64LocatorSize ? file.At(end - kEnd64LocatorSize, kEnd64LocatorSize) : nullptr;
  if (locator != nullptr && Le32(locator) == kEnd64LocatorSignature) {
    const std::uint64_t at = Le64(locator + 8);
    if (!Fits(at, kEnd64Size, end - kEnd64LocatorSize) || Le32(file.At(at, kEnd64Size)) != kEnd64Signature)
      DirectoryDamaged();
    const unsigned char* e64 = file.At(at, kEnd64Size);
    disk = Le32(e64 + 16);
    directoryDisk = Le32(e64 + 20);
    count = Le64(e64 + 32);
    length = Le64(e64 + 40);
    offset = Le64(e64 + 48);
    directoryEnd = at;
  }
  if (disk != 0 || directoryDisk != 0) Damaged("ZIP archive split over several disks");
  if (!Fits(offset, length, directoryEnd)) DirectoryDamaged();
  ReadCentralDirectory(offset, length, count);
}

void ZipArchive::ReadCentralDirectory(std::uint64_t offset, std::uint64_t length, std::uint64_t count) {
  // Every central header takes at least 46 bytes, which bounds the count before reserving.
  if (count > length / kCentralHeaderSize) DirectoryDamaged();
  entries_.reserve(static_cast<std::size_t>(count));
  const unsigned char* p = file_.At(offset, static_cast<std::size_t>(length));
  const unsigned char* const end = p + length;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (static_cast<std::size_t>(end - p) < kCentralHeaderSize || Le32(p) != kCentralHeaderSignature)
      DirectoryDamaged();
    const std::size_t nameLength = Le16(p + 28);
    const std::size_t extraLength = Le16(p + 30);
    const std::size_t commentLength = Le16(p + 32);
    const std::size_t total = kCentralHeaderSize + nameLength + extraLength + commentLength;
    if (static_cast<std::size_t>(end - p) < total) DirectoryDamaged();

    Entry entry;
    entry.flags = Le16(p + 8);
    entry.method = Le16(p + 10);
    entry.crc = Le32(p + 16);
    entry.compressedSize = Le32(p + 20);
    entry.size = Le32(p + 24);
    entry.localHeader = Le32(p + 42);
    entry.name = std::string_view(reinterpret_cast<const char*>(p + kCentralHeaderSize), nameLength);

    // ZIP64 extra field: 64-bit values for the fields that hold 0xFFFFFFFF, in this order.
    const bool wideSize = entry.size == 0xFFFFFFFFu;
    const bool wideCompressed = entry.compressedSize == 0xFFFFFFFFu;
    const bool wideOffset = entry.localHeader == 0xFFFFFFFFu;
    if (wideSize || wideCompressed || wideOffset) {
      const unsigned char* x = p + kCentralHeaderSize + nameLength;
      const unsigned char* const xEnd = x + extraLength;
      bool done = false;
      while (!done && xEnd - x >= 4) {
        const std::uint16_t id = Le16(x);
        const std::size_t len = Le16(x + 2);
        if (static_cast<std::size_t>(xEnd - x - 4) < len) DirectoryDamaged();
        if (id == kZip64ExtraId) {
          const unsigned char* v = x + 4;
          std::size_t left = len;
          auto take = [&](std::uint64_t& field) {
            if (left < 8) DirectoryDamaged();
            field = Le64(v);
            v += 8;
            left -= 8;
          };
          if (wideSize) take(entry.size);
          if (wideCompressed) take(entry.compressedSize);
          if (wideOffset) take(entry.localHeader);
          done = true;
        }
        x += 4 + len;
      }
      if (!done) DirectoryDamaged();
    }
    entries_.push_back(entry);
    p += total;
  }
}

std::optional<std::size_t> ZipArchive::Locate(std::string_view name) const {
  if (name.empty()) return std::nullopt;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return i;
  // Part names compare without regard to ASCII case, and some Windows tools write '\' for '/'.
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (NamesPart(entries_[i].name, name)) return i;
  return std::nullopt;
}

std::optional<std::size_t> ZipArchive::Find(std::string_view partName) const {
  if (auto found = Locate(partName)) return found;
  // Targets are URIs: a part name may be written with %XX escapes the ZIP name lacks.
  std::string decoded;
  if (partName.find('%') != std::string_view::npos &&
      (decoded = toolkit::PercentDecode(partName)) != partName)
    return Locate(decoded);
  return std::nullopt;
}

const unsigned char* ZipArchive::EntryData(const Entry& entry, const std::string& part,
                                           std::uint64_t maxSize) const {
  if ((entry.flags & kFlagEncrypted) != 0) Damaged(part + " is encrypted");
  if (entry.method != kStored && entry.method != kDeflated)
    Damaged(part + " uses an unsupported compression method");
  if (entry.size > maxSize) TooLarge(part);

  // The local header repeats the name and may carry its own extra field; the data follows.
  if (!Fits(entry.localHeader, kLocalHeaderSize, file_.size))
    Damaged(part + " does not match the ZIP directory");
  const unsigned char* local = file_.At(entry.localHeader, kLocalHeaderSize);
  if (Le32(local) != kLocalHeaderSignature) Damaged(part + " does not match the ZIP directory");
  const std::uint64_t dataStart = entry.localHeader + kLocalHeaderSize + Le16(local + 26) + Le16(local + 28);
  if (!Fits(dataStart, entry.compressedSize, file_.size)) Damaged(part + " extends past the end of the file");
  if (entry.method == kStored && entry.compressedSize != entry.size)
    Damaged(part + " does not match the ZIP directory");
  return file_.At(dataStart, static_cast<std::size_t>(entry.compressedSize));
}

bool ZipArchive::Read(std::size_t index, const char* role, PartBuffer& out, ReadStop* stop) const {
  out.SetSize(0);
  const Entry& entry = entries_.at(index);
  const std::string part(role);
  const unsigned char* input = EntryData(entry, part, kMaxPartSize);
  const auto declared = static_cast<std::size_t>(entry.size);

  // The whole part is in \p out: a stop may keep only its start, else its checksum must match.
  const auto finishWhole = [&] {
    out.SetSize(declared);
    if (stop != nullptr) {
      if (const std::size_t keep = stop->Check(out.data(), declared, 0); keep != 0) {
        out.SetSize(std::min(keep, declared));
        return true;
      }
    }
    CheckWhole(declared, declared, Checksum(out.data(), declared), entry.crc, part);
    return false;
  };

  if (entry.method == kStored) {
    out.Reserve(declared + 1);
    if (declared > 0) std::memcpy(out.data(), input, declared);
    return finishWhole();
  }

  // Most parts are small and sound: one call inflates them. Anything else (a part that does
  // not inflate to exactly its declared size, invalid data) is read again below, in chunks,
  // which says precisely what is wrong, or ends early where a stop is content before the fault.
  if (declared <= kOneShotLimit) {
    thread_local OneShotInflater oneShot;
    out.Reserve(declared + 1);
    if (oneShot.Inflate(input, static_cast<std::size_t>(entry.compressedSize), out.data(), declared))
      return finishWhole();
    out.SetSize(0);
  }

  // Deflated: inflate at most a little beyond the declared size, which shows a part that
  // inflates to more than it claims without inflating all of it. The extra room (one longest
  // match) also lets zlib stay on its fast path up to the end of the part.
  thread_local Inflater inflater;
  z_stream& z = inflater.Start(input, static_cast<std::size_t>(entry.compressedSize));
  constexpr std::size_t kSlack = 258 + 1;
  const std::size_t limit = declared + kSlack;
  out.Reserve(stop != nullptr ? std::min(limit, kFirstChunk) : limit);
  std::uint64_t got = 0;
  for (;;) {
    std::size_t room = limit - got;
    if (stop != nullptr) {
      room = std::min<std::size_t>(room, std::clamp<std::size_t>(got, kFirstChunk, kLargestChunk));
      out.SetSize(got);  // what Reserve keeps if it moves the bytes
      out.Reserve(got + room);
    }
    const std::size_t before = got;
    const InflateStep step = Inflate(z, out.data() + got, room, got, declared, part);
    if (stop != nullptr && step.fresh > 0) {
      if (const std::size_t keep = stop->Check(out.data(), got, before); keep != 0) {
        out.SetSize(std::min<std::size_t>(keep, got));
        return true;
      }
    }
    if (step.end) break;
    if (step.cutShort) Damaged(part + " has invalid compressed data");
  }
  out.SetSize(got);
  CheckWhole(got, declared, Checksum(out.data(), got), entry.crc, part);
  return false;
}

bool ZipArchive::Stream(std::size_t index, const char* role, ChunkSink& sink) const {
  const Entry& entry = entries_.at(index);
  const std::string part(role);
  const unsigned char* input = EntryData(entry, part, kMaxStreamedPartSize);
  std::uint32_t crc = 0;

  if (entry.method == kStored) {
    // In pieces, so that a file read on demand is not asked for all of the part at once.
    for (std::uint64_t done = 0; done < entry.size;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(entry.size - done, kLargestChunk));
      const auto* chunk = reinterpret_cast<const char*>(input + done);
      crc = Checksum(chunk, n, crc);
      done += n;
      if (!sink.Take(chunk, n)) return true;
    }
    CheckWhole(entry.size, entry.size, crc, entry.crc, part);
    return false;
  }

  thread_local Inflater inflater;
  thread_local std::unique_ptr<char[]> buffer(new char[kLargestChunk]);
  z_stream& z = inflater.Start(input, static_cast<std::size_t>(entry.compressedSize));
  std::uint64_t got = 0;
  for (;;) {
    const InflateStep step = Inflate(z, buffer.get(), kLargestChunk, got, entry.size, part);
    if (step.fresh > 0) {
      crc = Checksum(buffer.get(), step.fresh, crc);
      if (!sink.Take(buffer.get(), step.fresh)) return true;
    }
    if (step.end) break;
    if (step.cutShort) Damaged(part + " has invalid compressed data");
  }
  CheckWhole(got, entry.size, crc, entry.crc, part);
  return false;
}

}  // namespace tess::workbook::detail

// Worksheet count of a BIFF5/7 or BIFF8 workbook stream, read from its BoundSheet records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tess::workbook::detail {

class Rc4Decryption;

/// Random access to the bytes of one stream, which need not be contiguous in the file. Reads that
/// fall inside the window (the piece of the stream read last) are served without a call.
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  /// The stream's length in bytes.
  virtual std::uint64_t Size() const = 0;
  /// Copies n bytes from offset into dst; false (and nothing promised in dst) when the range is
  /// not wholly inside the stream. Throws FormatError when the container itself is damaged.
  /// A read of nothing copies nothing, so dst may then be null (an empty buffer's data()).
  bool Read(std::uint64_t offset, void* dst, std::size_t n) {
    if (window_ != nullptr && offset >= windowStart_ && offset - windowStart_ <= windowLength_ &&
        n <= windowLength_ - (offset - windowStart_)) {
      if (n != 0) std::memcpy(dst, window_ + (offset - windowStart_), n);
      return true;
    }
    return ReadOutsideWindow(offset, dst, n);
  }

 protected:
  virtual bool ReadOutsideWindow(std::uint64_t offset, void* dst, std::size_t n) = 0;
  // Bytes [windowStart_, windowStart_ + windowLength_) of the stream, all inside it.
  const unsigned char* window_ = nullptr;
  std::uint64_t windowStart_ = 0;
  std::size_t windowLength_ = 0;
};

/// A stream held contiguously in memory.
class MemorySource final : public StreamSource {
 public:
  MemorySource(const unsigned char* data, std::size_t size) : size_(size) {
    window_ = data;
    windowLength_ = size;
  }
  std::uint64_t Size() const override { return size_; }

 protected:
  bool ReadOutsideWindow(std::uint64_t, void*, std::size_t) override { return false; }

 private:
  std::size_t size_;
};

/// Counts the worksheets of a workbook stream ("Workbook" or "Book"): the BoundSheet records of
/// the globals substream whose sheet type is worksheet, less the dialog sheets (a worksheet-typed
/// sheet whose WsBool record has fDialog set). Macro sheets, charts and VBA modules do not count.
/// The globals are read up to the shared strings or the drawing group when sheet records come
/// before them, else to their EOF (some writers put the sheet records last).
/// A BIFF8 workbook encrypted with the built-in default password (a FilePass record with RC4 or
/// CryptoAPI RC4 that "VelvetSweatshop" opens) is read through, decrypting the bytes the count
/// needs; `decryption`, when given, then receives the decryption for the caller's other streams.
/// Throws FormatError: password-protected when any other FilePass record precedes the sheets,
/// damaged when the stream does not begin with a workbook-globals BOF or ends before the globals' EOF.
std::int64_t CountBiffWorksheets(StreamSource& stream, std::optional<Rc4Decryption>* decryption = nullptr);

}  // namespace tess::workbook::detail

// Worksheet count of a BIFF5/7 or BIFF8 workbook stream, read from its BoundSheet records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tess::workbook::detail {

/// Random access to the bytes of one stream, which need not be contiguous in the file.
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  /// The stream's length in bytes.
  virtual std::uint64_t Size() const = 0;
  /// Copies n bytes from offset into dst; false (and nothing promised in dst) when the range is
  /// not wholly inside the stream. Throws FormatError when the container itself is damaged.
  virtual bool Read(std::uint64_t offset, void* dst, std::size_t n) = 0;
};

/// A stream held contiguously in memory.
class MemorySource final : public StreamSource {
 public:
  MemorySource(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool Read(std::uint64_t offset, void* dst, std::size_t n) override;

 private:
  const unsigned char* data_;
  std::size_t size_;
};

/// Counts the worksheets of a workbook stream ("Workbook" or "Book"): the BoundSheet records of
/// the globals substream whose sheet type is worksheet, less the dialog sheets (a worksheet-typed
/// sheet whose WsBool record has fDialog set). Macro sheets, charts and VBA modules do not count.
/// Throws FormatError: password-protected when a FilePass record precedes the sheets, damaged when
/// the stream does not begin with a workbook-globals BOF or ends before the globals' EOF.
std::int64_t CountBiffWorksheets(StreamSource& stream);

}  // namespace tess::workbook::detail

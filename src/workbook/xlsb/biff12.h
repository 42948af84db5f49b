// BIFF12 records of a binary workbook part (.xlsb): the scan for the sheet list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tess::workbook::detail::xlsb {

/// Record types the scan acts on.
inline constexpr std::uint32_t kBrtBeginBook = 131;
inline constexpr std::uint32_t kBrtEndBook = 132;
inline constexpr std::uint32_t kBrtBeginBundleShs = 143;
inline constexpr std::uint32_t kBrtEndBundleShs = 144;
inline constexpr std::uint32_t kBrtBundleSh = 156;

/// Walks the records of a workbook part (type: 7-bit varint of 1-2 bytes, size: 7-bit varint
/// of 1-4 bytes, then the payload) from BrtBeginBook to BrtEndBundleShs, and collects the
/// relationship id (strRelID) of every BrtBundleSh in the sheet list (an empty id, which names no
/// part, is left out). It can be fed a part
/// that is still being inflated: each call continues where the last complete record ended.
class SheetListScanner {
 public:
  enum class Status { NeedMore, Done, Damaged };

  /// Scans the records of data[0, size) not scanned before. `data` holds the part from its
  /// first byte and may have grown (or moved) since the last call.
  Status Scan(const unsigned char* data, std::size_t size);
  /// Scans data[0, size) as the whole part: ending before the sheet list does is damage.
  Status ScanAll(const unsigned char* data, std::size_t size);

  /// The relationship ids of the sheets, in UTF-8, in order.
  const std::vector<std::string>& relationshipIds() const { return ids_; }
  /// What is wrong, once the status is Damaged ("workbook part truncated", ...).
  const char* problem() const { return problem_; }
  Status status() const { return status_; }

 private:
  Status Fail(const char* why);
  bool ReadBundleSheet(const unsigned char* payload, std::size_t size);

  std::size_t pos_ = 0;
  bool begun_ = false;
  bool inSheetList_ = false;
  Status status_ = Status::NeedMore;
  const char* problem_ = "";
  std::vector<std::string> ids_;
};

}  // namespace tess::workbook::detail::xlsb

// BIFF12 record scan for BrtBundleSh. Every length is checked against the bytes present.
#include "xlsb/biff12.h"

#include "toolkit/bytes.h"
#include "toolkit/text.h"

namespace tess::workbook::detail::xlsb {

SheetListScanner::Status SheetListScanner::Fail(const char* why) {
  problem_ = why;
  status_ = Status::Damaged;
  return status_;
}

bool SheetListScanner::ReadBundleSheet(const unsigned char* payload, std::size_t size) {
  // hsState (4), iTabID (4), strRelID: count of UTF-16 units (4) and the units.
  if (size < 12) return false;
  const std::uint32_t count = toolkit::Le32(payload + 8);
  if (count == 0xFFFFFFFFu) {
    Fail("sheet without a relationship id");
    return false;
  }
  if (count > (size - 12) / 2) return false;
  ids_.push_back(toolkit::DecodeUtf16Le(payload + 12, std::size_t{count} * 2, toolkit::AtNul::Keep));
  return true;
}

SheetListScanner::Status SheetListScanner::Scan(const unsigned char* data, std::size_t size) {
  while (status_ == Status::NeedMore) {
    std::size_t p = pos_;
    if (p >= size) return status_;
    // Record type: one or two bytes of 7 bits each.
    std::uint32_t type = data[p] & 0x7Fu;
    if ((data[p++] & 0x80u) != 0) {
      if (p >= size) return status_;
      if ((data[p] & 0x80u) != 0) return Fail("workbook part has a bad record type");
      type |= static_cast<std::uint32_t>(data[p++] & 0x7Fu) << 7;
    }
    // Record size: one to four bytes of 7 bits each.
    std::uint32_t length = 0;
    for (int k = 0;; ++k) {
      if (p >= size) return status_;
      const unsigned char b = data[p++];
      length |= static_cast<std::uint32_t>(b & 0x7Fu) << (7 * k);
      if ((b & 0x80u) == 0) break;
      if (k == 3) return Fail("workbook part has a bad record size");
    }
    if (length > size - p) return status_;  // the rest of the record is still to come
    const unsigned char* payload = data + p;
    pos_ = p + length;

    if (!begun_) {
      if (type != kBrtBeginBook) return Fail("workbook part is not a workbook stream");
      begun_ = true;
      continue;
    }
    switch (type) {
      case kBrtBeginBundleShs:
        inSheetList_ = true;
        break;
      case kBrtBundleSh:
        if (inSheetList_ && !ReadBundleSheet(payload, length)) {
          if (status_ == Status::Damaged) return status_;
          return Fail("sheet record is too short");
        }
        break;
      case kBrtEndBundleShs:
      case kBrtEndBook:  // a book without a sheet list has no sheets
        status_ = Status::Done;
        break;
      default:
        break;
    }
  }
  return status_;
}

SheetListScanner::Status SheetListScanner::ScanAll(const unsigned char* data, std::size_t size) {
  if (Scan(data, size) == Status::NeedMore) return Fail("workbook part truncated");
  return status_;
}

}  // namespace tess::workbook::detail::xlsb

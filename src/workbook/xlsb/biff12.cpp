// BIFF12 record scan for BrtBundleSh. Every length is checked against the bytes present.
#include "xlsb/biff12.h"

#include <optional>

#include "toolkit/bytes.h"
#include "toolkit/text.h"

namespace tess::workbook::detail::xlsb {
namespace {

constexpr std::uint32_t kNullString = 0xFFFFFFFFu;

// Where the XLWideString at `at` (a count of UTF-16 units, then the units; kNullString for none)
// ends, or nothing when it runs past the payload.
std::optional<std::size_t> WideStringEnd(toolkit::ByteSpan payload, std::size_t at) {
  const auto count = toolkit::Le32At(payload, at);
  if (!count) return std::nullopt;
  if (*count == kNullString) return at + 4;
  if (*count > (payload.size() - at - 4) / 2) return std::nullopt;
  return at + 4 + std::size_t{*count} * 2;
}

// True when a sheet's relationship id and name, starting at `at`, end exactly with the record.
bool SheetStringsAt(toolkit::ByteSpan payload, std::size_t at) {
  const auto id = WideStringEnd(payload, at);
  const auto name = id ? WideStringEnd(payload, *id) : std::nullopt;
  return name && *name == payload.size();
}

// True when the id at `at` holds a NUL unit, which no relationship id has.
bool IdHasNul(toolkit::ByteSpan payload, std::size_t at) {
  const auto end = WideStringEnd(payload, at);
  for (std::size_t p = at + 4; end && p + 1 < *end; p += 2)
    if (toolkit::Le16(payload.data() + p) == 0) return true;
  return false;
}

// Where strRelID begins: after hsState and iTabID (8), or, in the records of early Excel 2007
// builds, after four more bytes (12). The early layout is taken when it ends exactly with the
// record and the usual one does not, or reads the early count's upper half as an id's NUL unit
// (sheet 6 with "rId6" fits both).
std::size_t RelationshipIdOffset(toolkit::ByteSpan payload) {
  if (!SheetStringsAt(payload, 12)) return 8;
  return !SheetStringsAt(payload, 8) || IdHasNul(payload, 8) ? 12 : 8;
}

}  // namespace

SheetListScanner::Status SheetListScanner::Fail(const char* why) {
  problem_ = why;
  status_ = Status::Damaged;
  return status_;
}

bool SheetListScanner::ReadBundleSheet(const unsigned char* payload, std::size_t size) {
  // hsState (4), iTabID (4), strRelID: count of UTF-16 units (4) and the units, then strName.
  // Early Excel 2007 builds wrote four more bytes before iTabID; the record's length tells.
  const std::size_t at = RelationshipIdOffset({payload, size});
  if (size < at + 4) return false;
  const std::uint32_t count = toolkit::Le32(payload + at);
  if (count == kNullString) {
    Fail("sheet without a relationship id");
    return false;
  }
  if (count > (size - at - 4) / 2) return false;
  if (count == 0) return true;  // names no part (as an empty r:id in an XML workbook): no worksheet
  ids_.push_back(toolkit::DecodeUtf16Le(payload + at + 4, std::size_t{count} * 2, toolkit::AtNul::Keep));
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

// BIFF record scan: BOF, FilePass and BoundSheet records of the workbook globals, then a short look
// into each worksheet-typed sheet's substream for the WsBool record that marks dialog sheets.
#include "biff/biff.h"

#include <vector>

#include "biff/rc4_decryption.h"
#include "detail.h"
#include "toolkit/bytes.h"

namespace tess::workbook::detail {
namespace {

constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kFilePass = 0x002F;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kWsBool = 0x0081;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kRow = 0x0208;
// The shared strings and the drawing group, which can be megabytes long. Excel writes them after
// the BoundSheet records; some writers put the BoundSheet records after them.
constexpr std::uint16_t kMsoDrawingGroup = 0x00EB;
constexpr std::uint16_t kSst = 0x00FC;

constexpr std::uint16_t kSubstreamGlobals = 0x0005;
constexpr std::uint16_t kBiff8 = 0x0600;
constexpr unsigned char kSheetTypeWorksheet = 0;  // worksheet or dialog sheet
constexpr unsigned char kDialogFlag = 0x10;       // fDialog, bit 4 of WsBool's first byte

// WsBool sits in the first dozen records of a sheet; this bounds the look at a sheet without one.
constexpr int kMaxRecordsBeforeWsBool = 256;
// Records looked at in all sheets together, so that a stream of many sheet entries pointing into
// long runs of records stays cheap; once spent, sheets are taken by their BoundSheet type alone.
constexpr std::int64_t kSheetRecordBudget = 1 << 18;

struct RecordHeader {
  std::uint16_t type = 0;
  std::uint16_t size = 0;
};

bool ReadHeader(StreamSource& stream, std::uint64_t pos, RecordHeader& h) {
  unsigned char b[4];
  if (!stream.Read(pos, b, sizeof b)) return false;
  h.type = toolkit::Le16(b);
  h.size = toolkit::Le16(b + 2);
  return true;
}

// Reads n bytes of a record's payload that the workbook's encryption, if any, covers.
bool ReadEncrypted(StreamSource& stream, std::uint64_t offset, unsigned char* dst, std::size_t n,
                   Rc4Decryption* decryption) {
  if (!stream.Read(offset, dst, n)) return false;
  if (decryption != nullptr) decryption->DecryptStreamBytes(offset, dst, n);
  return true;
}

// True when the substream at pos is a dialog sheet. A sheet offset that does not lead to a BOF
// record, or a substream without WsBool before its cells, is taken as an ordinary worksheet.
bool IsDialogSheet(StreamSource& stream, std::uint64_t pos, std::int64_t& budget, Rc4Decryption* decryption) {
  RecordHeader h;
  if (!ReadHeader(stream, pos, h) || h.type != kBof) return false;
  pos += 4 + std::uint64_t{h.size};
  for (int i = 0; i < kMaxRecordsBeforeWsBool && budget > 0; ++i, --budget) {
    if (!ReadHeader(stream, pos, h)) return false;
    switch (h.type) {
      case kWsBool: {
        unsigned char flags = 0;
        return h.size >= 1 && ReadEncrypted(stream, pos + 4, &flags, 1, decryption) &&
               (flags & kDialogFlag) != 0;
      }
      case kEof:
      case kBof:
      case kDimensions:
      case kRow:
        return false;
      default:
        break;
    }
    pos += 4 + std::uint64_t{h.size};
  }
  return false;
}

struct SheetEntry {
  std::uint32_t offset;
  unsigned char type;
};

}  // namespace

std::int64_t CountBiffWorksheets(StreamSource& stream, std::optional<Rc4Decryption>* decryptionOut) {
  RecordHeader h;
  if (!ReadHeader(stream, 0, h) || h.type != kBof)
    Damaged("workbook stream does not begin with a BOF record");
  unsigned char bof[4];
  if (h.size < sizeof bof || !stream.Read(4, bof, sizeof bof)) Damaged("BOF record is too short");
  if (toolkit::Le16(bof + 2) != kSubstreamGlobals)
    Damaged("workbook stream does not begin with workbook globals");

  const bool biff8 = toolkit::Le16(bof) == kBiff8;

  std::vector<SheetEntry> sheets;
  std::optional<Rc4Decryption> decryption;
  std::uint64_t pos = 4 + std::uint64_t{h.size};
  for (;;) {
    if (!ReadHeader(stream, pos, h) || h.type == kBof) Damaged("workbook globals end without an EOF record");
    if (h.type == kEof) break;
    // Sheet records seen before the shared strings or the drawing group are the whole list (a
    // writer writes them together), so the scan ends there rather than walking megabytes of
    // records. Without any yet, it goes on to the globals' EOF, skipping each record by its length.
    if ((h.type == kSst || h.type == kMsoDrawingGroup) && !sheets.empty()) break;
    if (h.type == kFilePass && !decryption) {
      // Record headers stay plain; what follows FilePass is encrypted, in 1024-byte blocks of the
      // stream. Only the default password is tried: any other means the file cannot be opened.
      std::vector<unsigned char> payload(h.size);
      if (biff8 && stream.Read(pos + 4, payload.data(), payload.size()))
        decryption = Rc4Decryption::ForDefaultPassword(payload);
      if (!decryption) PasswordProtected();
    }
    if (h.type == kBoundSheet) {
      // lbPlyPos (4 bytes) is never encrypted; hsState and dt are.
      unsigned char b[6];
      if (h.size < sizeof b || !stream.Read(pos + 4, b, sizeof b)) Damaged("BoundSheet record is too short");
      if (decryption) decryption->DecryptStreamBytes(pos + 8, b + 4, 2);
      sheets.push_back({toolkit::Le32(b), b[5]});
    }
    pos += 4 + std::uint64_t{h.size};
  }

  std::int64_t count = 0;
  std::int64_t budget = kSheetRecordBudget;
  for (const SheetEntry& sheet : sheets)
    if (sheet.type == kSheetTypeWorksheet &&
        !IsDialogSheet(stream, sheet.offset, budget, decryption ? &*decryption : nullptr))
      ++count;
  if (decryptionOut != nullptr) *decryptionOut = std::move(decryption);
  return count;
}

}  // namespace tess::workbook::detail

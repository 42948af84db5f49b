// BIFF2-4 record streams. Each record is a 16-bit type and a 16-bit size, then the data; the
// file begins with a BOF record whose sheet type says what the file holds. In a BIFF4 workbook
// the bundled sheets lie inside the workbook's own substream, after its global records: each a
// substream from its BOF to its EOF (preceded by a BUNDLEHEADER record); the workbook's EOF
// comes last. Records other than BOF and EOF are skipped.
#include "detail.h"

#include <cstdint>
#include <optional>

#include "toolkit/bytes.h"

namespace tess::workbook::detail::oldbiff {
namespace {

constexpr std::uint16_t kBof2 = 0x0009;
constexpr std::uint16_t kBof3 = 0x0209;
constexpr std::uint16_t kBof4 = 0x0409;
constexpr std::uint16_t kEof = 0x000A;

constexpr std::uint16_t kWorksheet = 0x0010;
constexpr std::uint16_t kChart = 0x0020;
constexpr std::uint16_t kMacroSheet = 0x0040;
constexpr std::uint16_t kWorkbook = 0x0100;  // BIFF4 only

bool IsBof(std::uint16_t type) { return type == kBof2 || type == kBof3 || type == kBof4; }

struct Record {
  std::uint16_t type = 0;
  std::uint16_t size = 0;
};

// The record header at pos; nothing when the record does not fit in the file.
std::optional<Record> RecordAt(Bytes file, std::uint64_t pos) {
  if (!toolkit::Fits(pos, 4, file.size)) return std::nullopt;
  const unsigned char* h = file.At(pos, 4);
  const Record r{toolkit::Le16(h), toolkit::Le16(h + 2)};
  if (!toolkit::Fits(pos + 4, r.size, file.size)) return std::nullopt;
  return r;
}

// The sheet type of the BOF record at pos (which the caller has found to fit), or 0 when it is
// too short to have one.
std::uint16_t SheetType(Bytes file, std::uint64_t pos, const Record& bof) {
  return bof.size >= 4 ? toolkit::Le16(file.At(pos + 6, 2)) : 0;
}

std::int64_t CountBundledWorksheets(Bytes file) {
  std::uint64_t pos = 0;
  int depth = 0;  // open substreams: the workbook, a sheet in it, anything nested in the sheet
  std::int64_t worksheets = 0;
  do {
    const auto record = RecordAt(file, pos);
    if (!record) Damaged("file is truncated");
    if (IsBof(record->type)) {
      if (depth == 1 && SheetType(file, pos, *record) == kWorksheet) ++worksheets;
      ++depth;
    } else if (record->type == kEof) {
      --depth;
    }
    pos += 4 + std::uint64_t{record->size};
  } while (depth > 0);  // the workbook's own EOF ends it; anything after is not read
  return worksheets;
}

}  // namespace

bool LooksLikeOldBiff(Bytes file) {
  const auto bof = RecordAt(file, 0);
  if (!bof || !IsBof(bof->type) || bof->size < 4 || bof->size > 16) return false;
  const std::uint16_t type = SheetType(file, 0, *bof);
  return type == kWorksheet || type == kChart || type == kMacroSheet ||
         (type == kWorkbook && bof->type == kBof4);
}

WorkbookInfo ReadOldBiff(Bytes file) {
  WorkbookInfo info;
  const auto bof = RecordAt(file, 0);
  if (!bof) NotAWorkbook();
  switch (SheetType(file, 0, *bof)) {
    case kWorksheet:
      info.worksheetCount = 1;
      break;
    case kWorkbook:
      info.worksheetCount = CountBundledWorksheets(file);
      break;
    default:  // a chart or an Excel 4 macro sheet: no worksheet
      info.worksheetCount = 0;
      break;
  }
  return info;
}

}  // namespace tess::workbook::detail::oldbiff

// Excel 2, 3 and 4 files: a BIFF2, BIFF3 or BIFF4 record stream as a plain file (not a compound
// file), holding one sheet, or in BIFF4 a workbook that bundles several.
#pragma once

#include "detail.h"

namespace tess::workbook::detail::oldbiff {

/// True when the file begins with a BIFF2, BIFF3 or BIFF4 BOF record (0x0009, 0x0209, 0x0409)
/// of a known sheet type.
bool LooksLikeOldBiff(Bytes file);

/// A worksheet file has one worksheet; a chart or macro sheet file none. A BIFF4 workbook has
/// the worksheets among the sheet substreams that follow its globals. These formats have no
/// document properties.
WorkbookInfo ReadOldBiff(Bytes file);

}  // namespace tess::workbook::detail::oldbiff

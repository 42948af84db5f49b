// Placeholder until the compound-file reader lands.
#include "detail.h"
namespace tess::workbook::detail {
WorkbookInfo ReadCompoundWorkbook(Bytes) { NotAWorkbook(); }
}

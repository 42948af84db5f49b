// Placeholder until the ZIP reader lands.
#include "detail.h"
namespace tess::workbook::detail {
WorkbookInfo ReadZipWorkbook(Bytes) { NotAWorkbook(); }
}

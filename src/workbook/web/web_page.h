// Web pages: any HTML page opens as a one-sheet workbook; the pages the spreadsheet
// application saves carry its document properties and sheet list in the head's <xml> blocks.
#pragma once

#include <string_view>

#include "detail.h"

namespace tess::workbook::detail::web {

/// True when the file's text begins (after a byte-order mark, white space, an XML declaration,
/// comments) with an HTML document type or an HTML element.
bool LooksLikeWebPage(Bytes file);

/// Reads a page: only its head is looked at, and of the head only the <xml> blocks are parsed
/// (as XML): o:DocumentProperties gives the properties, the x:ExcelWorksheet entries of
/// x:ExcelWorkbook the sheet count (1 when there are none). `charset` is the character set
/// named outside the page (by a MIME header), or empty; a byte-order mark, then `charset`, then
/// the page's own <meta> charset decide how the text is decoded (windows-1252 when nothing
/// says and the text is not UTF-8).
WorkbookInfo ReadWebPage(Bytes page, std::string_view charset = {});

}  // namespace tess::workbook::detail::web

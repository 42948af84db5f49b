// Text values as OOXML writes them: `_xHHHH_` escapes.
#pragma once

#include <string>
#include <string_view>

namespace tess::workbook::detail::ooxml {

/// Decodes the `_xHHHH_` escapes of OOXML text into UTF-8. Each escape is one UTF-16 code
/// unit (hex digits in either case); a surrogate pair written as two escapes gives one
/// character, a lone surrogate gives U+FFFD, and an escaped NUL is dropped. `_x005F_`
/// escapes the underscore, so "_x005F_x0041_" reads "_x0041_". Other text is kept as is (and
/// text without escapes is returned without a copy).
std::string DecodeEscapes(std::string text);

}  // namespace tess::workbook::detail::ooxml

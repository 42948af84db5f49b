// Text values as OOXML writes them: `_xHHHH_` escapes.
#pragma once

#include <string>
#include <utility>

#include "xml/xml_values.h"

namespace tess::workbook::detail::ooxml {

/// Decodes the `_xHHHH_` escapes of OOXML text into UTF-8 (xml::DecodeEscapes, which Office
/// XML shares).
inline std::string DecodeEscapes(std::string text) { return xml::DecodeEscapes(std::move(text)); }

}  // namespace tess::workbook::detail::ooxml

// UTF-8 well-formedness, shared by the engine's readers and writers and the programs' outputs.
#pragma once

#include <cstddef>
#include <string_view>

namespace tess::workbook {

/// Length (1 to 4) of the well-formed UTF-8 sequence that starts at s[i] (i < s.size()), or 0
/// when there is none; then \p prefix is the length of its longest well-formed prefix (at
/// least 1), the bytes that one U+FFFD replaces, as Unicode recommends.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i, std::size_t& prefix);

}  // namespace tess::workbook

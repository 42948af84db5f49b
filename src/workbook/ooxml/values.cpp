// The escapes of OOXML text.
#include "ooxml/values.h"

#include "toolkit/text.h"

namespace tess::workbook::detail::ooxml {
namespace {

// The code unit of an escape "_xHHHH_" starting at text[i], or -1.
long EscapeAt(std::string_view text, std::size_t i) {
  // Needs all seven characters "_xHHHH_" in range before reading them; "_x0041_" gives 0x41, and a
  // non-hex digit gives -1.
  if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return -1;
  long unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int d = toolkit::HexDigitValue(text[k]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

}  // namespace

std::string DecodeEscapes(std::string text) {
  // Text with no "_x" cannot hold an escape, so it is returned as it came, with no copy.
  if (text.find("_x") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const long unit = EscapeAt(text, i);
    if (unit < 0) {
      out.push_back(text[i++]);
      continue;
    }
    i += 7;
    char32_t c = static_cast<char32_t>(unit);
    // A high surrogate joins with a following low-surrogate escape: "_xD83D__xDE00_" gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = EscapeAt(text, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        i += 7;
      } else {
        // A lone high surrogate becomes U+FFFD, and the text after it is read on its own.
        c = 0xFFFD;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      c = 0xFFFD;
    }
    // An escape of code unit zero adds nothing.
    if (c != 0) toolkit::AppendUtf8(out, c);
  }
  return out;
}

}  // namespace tess::workbook::detail::ooxml

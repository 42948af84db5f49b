// Code-page text to UTF-8. ASCII text in an ASCII-compatible code page is copied as it is; anything
// else goes through glibc's iconv, with one converter per code page kept for the thread.
#include "propset/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "toolkit/text.h"

namespace tess::workbook::detail {
namespace {

using toolkit::AppendUtf8;

struct CodePageName {
  std::uint16_t codePage;
  const char* iconvName;
};

constexpr CodePageName kCodePages[] = {
    {37, "IBM037"},        {437, "CP437"},        {500, "IBM500"},         {708, "ISO-8859-6"},
    {737, "CP737"},        {775, "CP775"},        {850, "CP850"},          {852, "CP852"},
    {855, "CP855"},        {857, "CP857"},        {858, "CP858"},          {860, "CP860"},
    {861, "CP861"},        {862, "CP862"},        {863, "CP863"},          {864, "CP864"},
    {865, "CP865"},        {866, "CP866"},        {869, "CP869"},          {874, "WINDOWS-874"},
    {875, "CP875"},        {932, "CP932"},        {936, "CP936"},          {949, "CP949"},
    {950, "CP950"},        {1026, "CP1026"},      {1047, "IBM1047"},       {1250, "CP1250"},
    {1251, "CP1251"},      {1252, "CP1252"},      {1253, "CP1253"},        {1254, "CP1254"},
    {1255, "CP1255"},      {1256, "CP1256"},      {1257, "CP1257"},        {1258, "CP1258"},
    {1361, "JOHAB"},       {10000, "MACINTOSH"},  {10007, "MAC-CYRILLIC"}, {10029, "MAC-CENTRALEUROPE"},
    {10079, "MAC-IS"},     {20127, "ASCII"},      {20866, "KOI8-R"},       {20932, "EUC-JP"},
    {21866, "KOI8-U"},     {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"},   {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"}, {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"},   {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"}, {28599, "ISO-8859-9"}, {28603, "ISO-8859-13"},  {28605, "ISO-8859-15"},
    {51932, "EUC-JP"},     {51936, "EUC-CN"},     {51949, "EUC-KR"},       {54936, "GB18030"},
    {65000, "UTF-7"},      {65001, "UTF-8"},
};

// Code pages in which a byte below 0x80 is not always the ASCII character.
bool AsciiCompatible(std::uint16_t codePage) {
  switch (codePage) {
    case 37:
    case 500:
    case 875:
    case 1026:
    case 1047:
    case 65000:
      return false;
    default:
      return true;
  }
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Windows-1252, the most common code page of property sets, is decoded here without iconv:
// 0x80..0x9F from this table (0 where the code page has no character), the rest are Latin-1.
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::string DecodeCp1252(const unsigned char* p, std::size_t n) {
  std::string out;
  out.reserve(n + n / 2);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    if (c < 0x80 || c >= 0xA0) {
      AppendUtf8(out, c);
    } else if (kCp1252High[c - 0x80] != 0) {
      AppendUtf8(out, kCp1252High[c - 0x80]);
    } else {
      out += kReplacement;
    }
  }
  return out;
}

// One open converter per code page, reused for the life of the thread.
class ConverterCache {
 public:
  ~ConverterCache() {
    for (std::size_t i = 0; i < count_; ++i)
      if (slots_[i].cd != kInvalid) iconv_close(slots_[i].cd);
  }
  // The converter to UTF-8 for a code page, or kInvalid when iconv cannot make one.
  iconv_t Get(std::uint16_t codePage) {
    for (std::size_t i = 0; i < count_; ++i)
      if (slots_[i].codePage == codePage) return slots_[i].cd;
    const char* name = IconvNameOfCodePage(codePage);
    iconv_t cd = name ? iconv_open("UTF-8", name) : kInvalid;
    if (count_ == kSlots) {  // full: drop the oldest
      if (slots_[0].cd != kInvalid) iconv_close(slots_[0].cd);
      std::memmove(&slots_[0], &slots_[1], sizeof(Slot) * (kSlots - 1));
      --count_;
    }
    slots_[count_++] = Slot{codePage, cd};
    return cd;
  }
  static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);

 private:
  struct Slot {
    std::uint16_t codePage;
    iconv_t cd;
  };
  static constexpr std::size_t kSlots = 8;
  Slot slots_[kSlots]{};
  std::size_t count_ = 0;
};

std::string Convert(iconv_t cd, const unsigned char* data, std::size_t size) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  std::string out(size * 4 + 16, '\0');
  char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
  std::size_t inLeft = size;
  char* dst = out.data();
  std::size_t outLeft = out.size();
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      const std::size_t used = out.size() - outLeft;
      out.resize(out.size() * 2);
      dst = out.data() + used;
      outLeft = out.size() - used;
      continue;
    }
    // An unmapped or incomplete sequence: one replacement character, then go on after the byte.
    if (outLeft < sizeof kReplacement) {
      const std::size_t used = out.size() - outLeft;
      out.resize(out.size() * 2);
      dst = out.data() + used;
      outLeft = out.size() - used;
    }
    std::memcpy(dst, kReplacement, 3);
    dst += 3;
    outLeft -= 3;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

const char* IconvNameOfCodePage(std::uint16_t codePage) {
  for (const CodePageName& c : kCodePages)
    if (c.codePage == codePage) return c.iconvName;
  return nullptr;
}

std::string DecodeCodePage(const unsigned char* data, std::size_t size, std::uint16_t codePage) {
  if (codePage == kCodePageUtf16) return toolkit::DecodeUtf16Le(data, size, toolkit::AtNul::Stop);
  if (const void* nul = std::memchr(data, 0, size)) size = static_cast<const unsigned char*>(nul) - data;
  if (codePage == kCodePageUtf8) return toolkit::ValidUtf8({reinterpret_cast<const char*>(data), size});
  if (AsciiCompatible(codePage)) {
    std::size_t i = 0;
    while (i < size && data[i] < 0x80) ++i;
    if (i == size) return std::string(reinterpret_cast<const char*>(data), size);
  }
  if (codePage == kCodePageDefault) return DecodeCp1252(data, size);
  thread_local ConverterCache cache;
  iconv_t cd = cache.Get(codePage);
  if (cd == ConverterCache::kInvalid) return DecodeCp1252(data, size);  // a code page iconv lacks
  return Convert(cd, data, size);
}

}  // namespace tess::workbook::detail

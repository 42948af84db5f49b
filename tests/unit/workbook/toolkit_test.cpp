// The engine's byte-and-text toolkit: bounds of the readers, the edges of UTF-8 and UTF-16, and
// that the handle owners close what they own exactly once.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "toolkit/bytes.h"
#include "toolkit/dates.h"
#include "toolkit/handles.h"
#include "toolkit/text.h"

namespace tk = tess::workbook::toolkit;

namespace {

// Only EBADF from F_GETFD counts as closed. Any other failure of fcntl is taken to mean the
// descriptor is still open.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

TEST(Toolkit, ByteReaderReadsLittleEndianFieldsAndFailsForGoodPastTheEnd) {
  // All fields are little-endian: the byte 0x01, then 0x1234, then 0x12345678, then
  // 0x0123456789ABCDEF. That uses 15 bytes and leaves two.
  const unsigned char bytes[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD,
                                 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 0xAA, 0xBB};
  tk::ByteReader r(bytes, sizeof bytes);
  EXPECT_EQ(r.U8(), 0x01);
  EXPECT_EQ(r.Le16(), 0x1234);
  EXPECT_EQ(r.Le32(), 0x12345678u);
  EXPECT_EQ(r.Le64(), 0x0123456789ABCDEFull);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.remaining(), 2u);
  // A read that does not fit returns 0, marks the reader failed and drops what remains to 0.
  EXPECT_EQ(r.Le32(), 0u);  // two bytes left: does not fit
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(r.U8(), 0u);  // and stays failed
  // A reader that has failed stays failed, even after a Seek back to the start.
  EXPECT_FALSE(r.Seek(0) && r.ok());

  tk::ByteReader s(bytes, sizeof bytes);
  EXPECT_FALSE(s.Seek(sizeof bytes + 1));
  tk::ByteReader t(bytes, sizeof bytes);
  // Seeking to the very end succeeds, and Take(0) there returns the end pointer. Skipping one more
  // byte fails.
  EXPECT_TRUE(t.Seek(sizeof bytes));  // the end itself is a position
  EXPECT_EQ(t.Take(0), bytes + sizeof bytes);
  EXPECT_FALSE(t.Skip(1));

  tk::ByteReader u(bytes, sizeof bytes);
  u.Skip(1);
  // After skipping one byte, the sub-reader covers bytes 0x34 0x12. Reading past them fails only
  // the sub-reader, and the outer reader has moved on by those two bytes.
  tk::ByteReader inner = u.Sub(2);
  EXPECT_EQ(inner.Le16(), 0x1234);
  EXPECT_EQ(inner.U8(), 0u);  // the sub-reader ends where its bytes do
  EXPECT_FALSE(inner.ok());
  EXPECT_TRUE(u.ok());
  EXPECT_EQ(u.Le32(), 0x12345678u);
  // A sub-reader longer than what remains fails both itself and its parent. After that, Take of
  // the largest size_t returns null.
  tk::ByteReader tooLong = u.Sub(100);
  EXPECT_FALSE(tooLong.ok());
  EXPECT_FALSE(u.ok());
  EXPECT_EQ(u.Take(std::numeric_limits<std::size_t>::max()), nullptr);
}

TEST(Toolkit, CheckedLoadsRefuseRangesOutsideTheBytesWithoutOverflow) {
  const unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
  const tk::ByteSpan span(bytes);
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  // Offset 6 reads the last two bytes, 07 and 08. Offset 7 leaves only one byte, so the load gives
  // no value.
  EXPECT_EQ(tk::Le16At(span, 6), 0x0807);
  EXPECT_FALSE(tk::Le16At(span, 7));
  EXPECT_EQ(tk::Le32At(span, 4), 0x08070605u);
  EXPECT_FALSE(tk::Le32At(span, 5));
  EXPECT_EQ(tk::Le64At(span, 0), 0x0807060504030201ull);
  EXPECT_FALSE(tk::Le64At(span, 1));
  // These offsets near the top of size_t would wrap past zero if offset and width were simply
  // added. Each one must still be refused.
  for (const std::size_t offset : {kMax, kMax - 1, kMax - 3, std::size_t{9}}) {
    EXPECT_FALSE(tk::Le16At(span, offset));
    EXPECT_FALSE(tk::Le32At(span, offset));
    EXPECT_FALSE(tk::Le64At(span, offset));
  }
  EXPECT_TRUE(tk::Fits(8, 0, 8));
  EXPECT_FALSE(tk::Fits(9, 0, 8));
  // An offset of uint64 max minus 1 plus a length of 4 would wrap around if summed, and Fits must
  // still return false.
  EXPECT_FALSE(tk::Fits(4, std::numeric_limits<std::uint64_t>::max() - 1, 8));
  // An empty span refuses every load, even at offset 0.
  EXPECT_FALSE(tk::Le32At({}, 0));
}

// The ASCII check reads short texts in overlapping words: a byte that is not ASCII is seen at
// every position of texts of every length around the word sizes.
TEST(Toolkit, Utf8CheckSeesABadByteAtEveryPositionAndLength) {
  for (std::size_t n = 1; n <= 40; ++n) {
    for (std::size_t at = 0; at < n; ++at) {
      std::string text(n, 'a');
      text[at] = '\xFF';
      EXPECT_FALSE(tk::IsValidUtf8(text)) << n << " " << at;
      // 0x7F is the highest ASCII byte, so it must be accepted wherever it sits.
      text[at] = '\x7F';
      EXPECT_TRUE(tk::IsValidUtf8(text)) << n << " " << at;
    }
    // A complete two-byte sequence is accepted at the very end of the text, but a lone lead byte
    // there is refused.
    if (n >= 2) {
      std::string text(n - 2, 'a');
      EXPECT_TRUE(tk::IsValidUtf8(text + "\xC3\xA9")) << n;
      EXPECT_FALSE(tk::IsValidUtf8(text + "\xC3")) << n;
    }
  }
}

TEST(Toolkit, Utf8IllFormedSequencesBecomeOneReplacementPerMaximalPrefix) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},  // é € 😀
      {"\xC0\x80", r + r},                  // overlong NUL: C0 never starts a sequence
      {"\xE0\x80\x80", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF5\x80", r + r},
      {"a\xE2\x82", "a" + r},  // cut short: one replacement for the prefix
      {"\xE2\x82z", r + "z"},
      {"\xF0\x9F\x98", r},
      {"\x80x\xBF", r + "x" + r},  // lone continuation bytes
      {"\xFF", r},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    // A text is valid exactly when replacing its bad sequences leaves it unchanged.
    EXPECT_EQ(tk::ValidUtf8(c.in), c.out) << c.in;
    EXPECT_EQ(tk::IsValidUtf8(c.in), c.in == c.out) << c.in;
    std::string decoded;
    // DecodeUtf8At moves `i` past whatever it decoded, one replacement's worth included, so this
    // loop always makes progress.
    for (std::size_t i = 0; i < c.in.size();) tk::AppendUtf8(decoded, tk::DecodeUtf8At(c.in, i));
    EXPECT_EQ(decoded, c.out) << c.in;
  }
  std::size_t i = 0;
  // The four-byte sequence decodes to one code point, and `i` stops at the '!'.
  EXPECT_EQ(tk::DecodeUtf8At("\xF0\x9F\x98\x80!", i), U'\U0001F600');
  EXPECT_EQ(i, 4u);
}

TEST(Toolkit, Utf16SurrogatesNulsAndByteOrder) {
  const std::string r = "\xEF\xBF\xBD";
  // Each 16-bit unit is written low byte first.
  auto le = [](std::u16string units) {
    std::string b;
    for (const char16_t u : units) b += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    return b;
  };
  struct Case {
    std::u16string units;
    tk::AtNul atNul;
    std::string out;
  } cases[] = {
      {u"Ab\u00E9\u20AC", tk::AtNul::Keep, "Ab\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", tk::AtNul::Keep, "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t{0xD83D}) + u"x", tk::AtNul::Keep, r + "x"},  // unpaired high
      {std::u16string(1, char16_t{0xD83D}), tk::AtNul::Keep, r},               // high at the end
      {std::u16string(1, char16_t{0xDE00}) + u"x", tk::AtNul::Keep, r + "x"},  // lone low
      {std::u16string(u"ab\0cd", 5), tk::AtNul::Stop, "ab"},
      {std::u16string(u"ab\0cd", 5), tk::AtNul::Keep, std::string("ab\0cd", 5)},
  };
  for (const Case& c : cases) {
    const std::string bytes = le(c.units);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    EXPECT_EQ(tk::DecodeUtf16Le(p, bytes.size(), c.atNul), c.out);
    std::string swapped = bytes;
    // Swapping each pair of bytes gives the big-endian form of the same units, which must decode
    // to the same text.
    for (std::size_t k = 0; k + 1 < swapped.size(); k += 2) std::swap(swapped[k], swapped[k + 1]);
    EXPECT_EQ(
        tk::DecodeUtf16Be(reinterpret_cast<const unsigned char*>(swapped.data()), swapped.size(), c.atNul),
        c.out);
  }
  // With three bytes, the odd last byte is dropped and only "a" is decoded.
  const unsigned char odd[] = {'a', 0, 'b'};
  EXPECT_EQ(tk::DecodeUtf16Le(odd, sizeof odd, tk::AtNul::Keep), "a");
}

TEST(Toolkit, HexDigitsSpaceAndCase) {
  // Every byte against the standard library's reading of a base-16 digit.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(&ch, &ch + 1, value, 16);
    // A byte counts as a digit only when from_chars reads it entirely in base 16, so 0-9, a-f and
    // A-F. Every other byte must give -1.
    const int expected = ec == std::errc() && end == &ch + 1 ? static_cast<int>(value) : -1;
    EXPECT_EQ(tk::HexDigitValue(ch), expected) << c;
  }
  EXPECT_EQ(tk::TrimSpace(" \t\r\n a b \n"), "a b");
  // Vertical tab and form feed are not XML white space, so they are kept.
  EXPECT_EQ(tk::TrimSpace("\v x\f"), "\v x\f");  // only the XML white space
  EXPECT_EQ(tk::TrimSpace(" \n "), "");
  EXPECT_TRUE(tk::EqualsIgnoreCase("[Content_Types].xml", "[content_types].XML"));
  EXPECT_FALSE(tk::EqualsIgnoreCase("\xC3\xA9", "\xC3\x89"));  // ASCII only
  EXPECT_FALSE(tk::EqualsIgnoreCase("ab", "abc"));
  EXPECT_TRUE(tk::StartsWithIgnoreCase("XL/workbook.xml", "xl/"));
  EXPECT_FALSE(tk::StartsWithIgnoreCase("x", "xl/"));
}

TEST(Toolkit, PercentEscapesAnywhereIncludingTheEnd) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Yearly%20Budget.ots", "Yearly Budget.ots"},
      {"%41bc", "Abc"},                // at the start
      {"Budget.ot%73", "Budget.ots"},  // the last three characters
      {"%e2%82%AC", "\xE2\x82\xAC"},   // either case, bytes of UTF-8
      {"a%2", "a%2"},                  // cut short
      {"a%", "a%"},
      {"a%zz1", "a%zz1"},  // not hex
      {"%%41", "%A"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tk::PercentDecode(c.in), c.out) << c.in;
}

TEST(Toolkit, OfficeEscapesAreUnderscoreXFourHexDigitsUnderscore) {
  const struct {
    const char* text;
    std::size_t at;
    long unit;
  } cases[] = {
      {"_x0041_", 0, 0x41}, {"a_xD83D_", 1, 0xD83D}, {"_xffff_", 0, 0xFFFF},
      {"_x0041", 0, -1},    {"_x041_", 0, -1},       {"_X0041_", 0, -1},
      {"_x00G1_", 0, -1},   {"x_x0041_", 0, -1},     {"_x0041_", 1, -1},
      {"", 0, -1},
  };
  // The result is the value of "_x" plus exactly four hex digits and "_", starting at `at`, or -1
  // when that form is not there. A capital X, three digits, a missing underscore or a wrong
  // position all give -1.
  for (const auto& c : cases) EXPECT_EQ(tk::OfficeEscapeAt(c.text, c.at), c.unit) << c.text << " at " << c.at;
}

TEST(Toolkit, CalendarDaysAndDates) {
  const struct {
    int y, m, d;
    std::optional<std::int64_t> days;
  } cases[] = {
      {1970, 1, 1, 0},
      {2000, 2, 29, 11016},
      {2000, 3, 1, 11017},
      {1969, 12, 31, -1},
      {1601, 1, 1, -134774},
      {9999, 12, 31, 2932896},
      {0, 3, 1, -719468},
      {1900, 2, 29, std::nullopt},
      {2023, 2, 29, std::nullopt},
      {2024, 4, 31, std::nullopt},
      {2024, 13, 1, std::nullopt},
      {2024, 0, 1, std::nullopt},
      {2024, 1, 0, std::nullopt},
      {2024, 1, 32, std::nullopt},
      {-1, 1, 1, std::nullopt},
      {10000, 1, 1, std::nullopt},
  };
  // Leap years follow the Gregorian rule, so 1900 has no February 29. Years 0 through 9999 are
  // accepted, and -1 and 10000 are not.
  for (const auto& c : cases)
    EXPECT_EQ(tk::DaysSince1970(c.y, c.m, c.d), c.days) << c.y << '-' << c.m << '-' << c.d;
  // With a time of day and a zone east of UTC; outside 1601..9999 no date.
  EXPECT_EQ(tk::DateAt(2001, 2, 3, 4, 5, 6, 3600)->unixSeconds, 981173106 - 3600);
  EXPECT_EQ(tk::DateAt(1601, 1, 1, 0, 0, 0)->unixSeconds, tk::kFirstDate);
  // A zone one second east moves 1601-01-01 00:00:00 to just before kFirstDate, so there is no
  // date.
  EXPECT_FALSE(tk::DateAt(1601, 1, 1, 0, 0, 0, 1));
  EXPECT_FALSE(tk::DateAt(1900, 2, 29, 0, 0, 0));
}

TEST(Toolkit, HandlesCloseWhatTheyOwnOnce) {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    tk::FileDescriptor owner(fd);
    EXPECT_TRUE(owner);
    // Moving leaves the source empty. Only the target closes the descriptor, and it does so when
    // the scope ends.
    tk::FileDescriptor moved(std::move(owner));
    EXPECT_FALSE(owner);
    EXPECT_EQ(moved.get(), fd);
    EXPECT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd));

  fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    tk::FileDescriptor owner(fd);
    // Release hands the descriptor back without closing it, so the descriptor is still open after
    // the owner is destroyed.
    EXPECT_EQ(owner.Release(), fd);
  }
  EXPECT_TRUE(IsOpen(fd));
  {
    tk::FileDescriptor owner(fd);
    // Reset closes the descriptor right away, before the owner goes out of scope.
    owner.Reset();
    EXPECT_FALSE(IsOpen(fd));
  }
  EXPECT_FALSE(tk::FileDescriptor(-1));
}

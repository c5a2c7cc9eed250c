/*
 * Checks the conversions between raw bytes, UTF-8, Windows-1252 and UTF-32 text. Display decoding
 * picks one encoding for the whole string: UTF-8 if all of it is valid, otherwise Windows-1252 for
 * every byte, so a single bad byte changes how the rest is read. The plain UTF-8 decoder has no
 * such fallback and puts U+FFFD where a byte is ill-formed.
 */
#include "platform/DisplayText.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

struct DisplayCase {
  const char* name;
  std::string bytes;
  std::u32string chars;
};

TEST(DisplayText, DecodesUtf8WhenValidElseWindows1252) {
  // In the fallback 0x80 becomes the euro sign, so the surrogate bytes ED A0 80 end in U+20AC,
  // while the five codes that Windows-1252 leaves undefined keep their own values.
  const DisplayCase cases[] = {
      {"plain ASCII", "z^2 + c", U"z^2 + c"},
      {"UTF-8 e acute and euro", "caf\xC3\xA9 \xE2\x82\xAC", U"caf\u00E9 \u20AC"},
      {"Latin-1 e acute is not UTF-8", "caf\xE9", U"caf\u00E9"},
      {"Windows-1252 euro and quotes", "\x80 \x93x\x94", U"\u20AC \u201Cx\u201D"},
      {"undefined 1252 codes stay C1", "\x81\x8D\x8F\x90\x9D", U"\u0081\u008D\u008F\u0090\u009D"},
      {"overlong slash is not UTF-8", "\xC0\xAF", U"\u00C0\u00AF"},
      {"encoded surrogate is not UTF-8", "\xED\xA0\x80", U"\u00ED\u00A0\u20AC"},
      {"truncated sequence is not UTF-8", "ab\xE2\x82", U"ab\u00E2\u201A"},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80", U"\U0001F600"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeDisplayText(c.bytes), c.chars) << c.name;
}

TEST(DisplayText, Utf8FormKeepsValidTextAndConvertsTheRest) {
  EXPECT_EQ(DisplayTextToUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(DisplayTextToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_FALSE(IsValidUtf8("\xF5\x80\x80\x80")) << "past U+10FFFF";
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

TEST(DisplayText, Windows1252EncodesEveryByteBackAndRefusesWhatItHasNot) {
  std::string all;
  // Starts with a zero byte, so the round trip also shows that neither direction stops at a
  // terminator.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string back;
  ASSERT_TRUE(EncodeWindows1252(DecodeWindows1252(all), back));
  EXPECT_EQ(back, all);
  char byte = 0;
  EXPECT_TRUE(EncodeWindows1252Char(U'\u20AC', byte));
  EXPECT_EQ(static_cast<unsigned char>(byte), 0x80u);
  // U+0100 must be refused, not cut to its low byte 0x00.
  EXPECT_FALSE(EncodeWindows1252Char(U'\u0100', byte));
  EXPECT_FALSE(EncodeWindows1252(U"ok \u4E2D", back));
}

TEST(DisplayText, Utf8DecodesIllFormedBytesAsReplacementCharacters) {
  EXPECT_EQ(DecodeUtf8("a\xC3\xA9"), U"a\u00E9");
  EXPECT_EQ(DecodeUtf8("a\xE9z"), U"a\uFFFDz");
  EXPECT_EQ(EncodeUtf8(U"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace zv

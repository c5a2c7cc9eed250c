#include "foundation/entries/CompEntryCompression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace zv {
namespace {

std::string Encode(const std::string& bytes) {
  return TEntryCompressor::EncodeText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(EntryCompression, EncodesLowBitsFirst) {
  EXPECT_EQ(Encode(std::string(1, '\xFF')), "::/D==\r\n");
  EXPECT_EQ(Encode(std::string("\x01\x02\x03", 3)), "::BIwA\r\n");
  EXPECT_EQ(Encode(std::string("\x01\x02", 2)), "::BIA=\r\n");
}

TEST(EntryCompression, FullLineHoldsFiftyFourBytes) {
  const std::string one = Encode(std::string(54, 'x'));
  EXPECT_EQ(one.size(), 74u + 2u);
  EXPECT_EQ(one.substr(0, 2), "::");
  const std::string two = Encode(std::string(55, 'x'));
  const size_t secondLine = two.find("\r\n") + 2;
  EXPECT_EQ(two.substr(secondLine), "  4B==\r\n");
}

TEST(EntryCompression, DecodeTextInvertsEncodeText) {
  for (size_t length : {1u, 2u, 3u, 4u, 53u, 54u, 55u, 200u}) {
    std::string bytes;
    for (size_t i = 0; i < length; ++i) bytes += static_cast<char>((i * 37 + 11) & 0xFF);
    std::string block;
    const std::string text = Encode(bytes);
    ASSERT_TRUE(TEntryDecompressor::DecodeText(text.data(), text.size(), block)) << length;
    EXPECT_EQ(block, bytes) << "length " << length;
  }
  std::string block;
  EXPECT_FALSE(TEntryDecompressor::DecodeText("  x::", 5, block));
  EXPECT_FALSE(TEntryDecompressor::DecodeText(" :", 2, block));
}

TEST(EntryCompression, CommentPrefixEndsAfterTheLastCommentLine) {
  struct Case {
    std::string body;
    size_t prefix;
  };
  const Case cases[] = {
      {"a=1\r\n", 0},
      {"; one\r\n; two\r\n  a=1", 14},
      {"\r\n  ; one\r\n\r\nb", 11},
      {"; lf\n; lines\nb", 13},
      {"; only", 6},
  };
  for (const Case& c : cases) EXPECT_EQ(FindCommentPrefixEnd(c.body.data(), c.body.size()), c.prefix) << c.body;
}

TEST(EntryCompression, CompressedBodyRoundTripsAndKeepsItsComments) {
  const std::string bodies[] = {
      "; A formula\r\n; by someone\r\ninit:\r\n  z = 0\r\nloop:\r\n  z = z^2 + #pixel\r\n",
      "no comment at all",
      "",
      "; only comments\r\n",
      std::string(3000, 'q') + "\r\n" + std::string("\0\x80\xff", 3),
  };
  for (const std::string& original : bodies) {
    std::string body = original;
    TEntryCompressor::Compress(body);
    const size_t prefix = FindCommentPrefixEnd(original.data(), original.size());
    EXPECT_EQ(body.substr(0, prefix), original.substr(0, prefix));
    EXPECT_EQ(body.substr(prefix, 2), "::");
    EXPECT_EQ(body.substr(body.size() - 2), "\r\n");
    ASSERT_TRUE(TEntryDecompressor::Decompress(body));
    EXPECT_EQ(body, original);
  }
}

TEST(EntryCompression, PlainBodyStaysUnchanged) {
  std::string body = "; comment\r\n  a = 1 ; :: not a block\r\n";
  EXPECT_FALSE(TEntryDecompressor::Decompress(body));
  EXPECT_EQ(body, "; comment\r\n  a = 1 ; :: not a block\r\n");
}

TEST(EntryCompression, DamagedBodyStaysAsStored) {
  std::string original = "; keep me\r\n";
  for (int i = 0; i < 200; ++i) original += "line " + std::to_string(i) + "\r\n";
  std::string compressed = original;
  TEntryCompressor::Compress(compressed);
  const size_t blockStart = compressed.find("::") + 2;
  // Flip every position of the encoded block in turn: none may decode to something else.
  for (size_t at = blockStart; at < compressed.size(); at += 7) {
    std::string damaged = compressed;
    damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
    if (damaged[at] == compressed[at]) continue;
    std::string body = damaged;
    const bool decoded = TEntryDecompressor::Decompress(body);
    if (decoded) {
      EXPECT_EQ(body, original) << "at " << at;  // a flip of a blank or line end changes nothing
    } else {
      EXPECT_EQ(body, damaged) << "at " << at;
    }
  }
  std::string shortBlock = "::AAAA\r\n";
  EXPECT_FALSE(TEntryDecompressor::Decompress(shortBlock));
  EXPECT_EQ(shortBlock, "::AAAA\r\n");
}

TEST(EntryCompression, DecompressionBombIsRefused) {
  // A small body whose zlib data would inflate past the cap keeps its "::" lines.
  const std::string zeros(MaxInflatedBodySize + 1, '\0');
  uLongf size = compressBound(static_cast<uLong>(zeros.size()));
  std::string deflated(size, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
                      reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uLong>(zeros.size()), 9),
            Z_OK);
  deflated.resize(size);
  const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(deflated.data()),
                                                   static_cast<uInt>(deflated.size())));
  std::string block;
  for (int k = 0; k < 4; ++k) block += static_cast<char>((crc >> (8 * k)) & 0xFF);
  block += deflated;
  const std::string stored = Encode(block);
  ASSERT_LT(stored.size(), 200000u);
  std::string body = stored;
  EXPECT_FALSE(TEntryDecompressor::Decompress(body));
  EXPECT_EQ(body, stored);
}

}  // namespace
}  // namespace zv

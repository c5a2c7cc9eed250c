/*
 * Checks the packed form of an entry body: leading comment lines stay readable, and the rest
 * becomes a text block that starts with "::". The tests go from the text encoding through the
 * comment prefix to whole bodies, which must come back byte for byte or, when they cannot be
 * decoded, stay as stored. For the size cap, DeflatedZeros and StoredZeros build a block by hand
 * with zlib, so that a few thousand characters stand for a megabyte of output.
 */
#include "foundation/entries/CompEntryCompression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zv {
namespace {

std::string Encode(const std::string& bytes) {
  return TEntryCompressor::EncodeText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(EntryCompression, EncodesLowBitsFirst) {
  // The low six bits of the first byte make the first character. 0xFF gives 63, "/", then its
  // remaining two bits give 3, "D", and "==" fills the group. Bytes 1, 2, 3 give the values 1, 8,
  // 48, 0, which is "BIwA".
  EXPECT_EQ(Encode(std::string(1, '\xFF')), "::/D==\r\n");
  EXPECT_EQ(Encode(std::string("\x01\x02\x03", 3)), "::BIwA\r\n");
  EXPECT_EQ(Encode(std::string("\x01\x02", 2)), "::BIA=\r\n");
}

TEST(EntryCompression, FullLineHoldsFiftyFourBytes) {
  const std::string one = Encode(std::string(54, 'x'));
  // 54 bytes are 18 groups of three and make 72 characters, 74 with the "::" and 76 with CR LF. A
  // 55th byte opens a second line, which starts with two blanks in place of the "::".
  EXPECT_EQ(one.size(), 74u + 2u);
  EXPECT_EQ(one.substr(0, 2), "::");
  const std::string two = Encode(std::string(55, 'x'));
  const size_t secondLine = two.find("\r\n") + 2;
  EXPECT_EQ(two.substr(secondLine), "  4B==\r\n");
}

TEST(EntryCompression, DecodeTextInvertsEncodeText) {
  // The lengths cover each remainder of a group of three, both sides of a full line of 54 bytes,
  // and several lines.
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
  // The prefix ends behind the line end of the last leading comment line. Blank lines before a
  // comment count, those after it do not: "\r\n  ; one\r\n\r\nb" gives 2 + 9 = 11.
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
    // Taken from the original, since the block must begin exactly where its comments end. An empty
    // body has prefix 0 and still gets a block.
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
      // A failed attempt must leave the string untouched, not half decoded.
      EXPECT_EQ(body, damaged) << "at " << at;
    }
  }
  // "AAAA" holds three bytes, fewer than the four of the checksum that StoredZeros puts before its
  // data.
  std::string shortBlock = "::AAAA\r\n";
  EXPECT_FALSE(TEntryDecompressor::Decompress(shortBlock));
  EXPECT_EQ(shortBlock, "::AAAA\r\n");
}

// A zlib stream of that many zero bytes, deflated in pieces with run-length matches only.
std::string DeflatedZeros(size_t count) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_RLE), Z_OK);
  const std::vector<Bytef> zeros(size_t{1} << 20, 0);
  std::vector<Bytef> out(size_t{1} << 16);
  std::string deflated;
  // Ends at the break after the piece flushed with Z_FINISH. A count of 1 MiB + 1 takes two
  // pieces, a full one and one of a single byte.
  for (size_t left = count;;) {
    const size_t piece = std::min(left, zeros.size());
    left -= piece;
    stream.next_in = const_cast<Bytef*>(zeros.data());
    stream.avail_in = static_cast<uInt>(piece);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int result = Z_OK;
    // A full output buffer means that deflate may hold more output, so it is called again; the
    // last piece must also reach Z_STREAM_END.
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      result = deflate(&stream, flush);
      deflated.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
    } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&stream);
  return deflated;
}

// The stored text of a block of deflated zeros, as a compressed body holds it.
std::string StoredZeros(size_t count) {
  const std::string deflated = DeflatedZeros(count);
  // The checksum covers the deflated bytes, not the zeros, and is stored before them with its
  // lowest byte first.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(deflated.data()),
                                                   static_cast<uInt>(deflated.size())));
  std::string block;
  for (int k = 0; k < 4; ++k) block += static_cast<char>((crc >> (8 * k)) & 0xFF);
  return Encode(block + deflated);
}

TEST(EntryCompression, DecompressionBombIsRefused) {
  // A small body whose zlib data would inflate one byte past the cap keeps its "::" lines; at the
  // cap itself it inflates. A cap of 1 MiB proves what the 64 MiB of entry files do.
  constexpr size_t cap = size_t{1} << 20;
  const std::string stored = StoredZeros(cap + 1);
  ASSERT_LT(stored.size(), 10000u);
  std::string body = stored;
  EXPECT_FALSE(TEntryDecompressor::Decompress(body, cap));
  EXPECT_EQ(body, stored);
  std::string atCap = StoredZeros(cap);
  EXPECT_TRUE(TEntryDecompressor::Decompress(atCap, cap));
  EXPECT_EQ(atCap, std::string(cap, '\0'));
}

}  // namespace
}  // namespace zv

// The zlib streams against zlib's own one-shot functions, which are the independent reference here.
#include "foundation/GenZlib.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace zv {
namespace {

// Builds rows until at least size bytes are there, then cuts to exactly size, so the last row may
// be partial and size 0 gives an empty string. The text starts "row 0;row 919;row 838;": it
// compresses well, yet its numbers repeat only after 1000 rows.
std::string Sample(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += "row " + std::to_string(i * 7919 % 1000) + ";";
  text.resize(size);
  return text;
}

std::string Reference(const std::string& data) {
  // compressBound is the worst case for this input, so compress cannot run out of room. It then
  // overwrites length with the bytes really written, and the resize drops the rest.
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  std::string out(length, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(data.data()),
                     static_cast<uLong>(data.size())),
            Z_OK);
  out.resize(length);
  return out;
}

// Here size is the room for the output, not the expected length: uncompress fails if the data
// needs more, and the result is cut to what came out.
std::string Inflate(const std::string& data, size_t size) {
  std::string out(size, '\0');
  uLongf length = static_cast<uLongf>(size);
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(data.data()),
                       static_cast<uLong>(data.size())),
            Z_OK);
  out.resize(length);
  return out;
}

TEST(GenZlib, CompressedStreamsInflateWithZlibAtEveryLevel) {
  for (const size_t size : {size_t{0}, size_t{1}, size_t{100000}}) {
    for (const int level : {zlFastest, zlDefault, zlMaximum}) {
      const std::string data = Sample(size);
      TMemoryStream out;
      TCompressionStream stream(out, level);
      // Written in uneven pieces, as layer rows are.
      for (size_t at = 0; at < data.size(); at += 777)
        stream.WriteBuffer(data.data() + at, static_cast<int64_t>(std::min<size_t>(777, data.size() - at)));
      // With size 0 the loop above wrote nothing, so Finish alone has to produce a complete, empty
      // zlib stream.
      stream.Finish();
      EXPECT_EQ(stream.GetCompressedSize(), out.GetSize());
      // The one spare byte gives size 0 a real buffer and lets a surplus byte show up as a
      // mismatch.
      EXPECT_EQ(Inflate(out.ToString(), size + 1), data) << "size " << size << " level " << level;
    }
  }
}

TEST(GenZlib, StreamsThatFollowOneAnotherAreReadOneByOne) {
  // Two zlib streams and a trailer, as layer images follow one another in a fractal file.
  // Whatever block the source is read in, each stream leaves it right after its own last byte.
  const std::string first = Sample(50000), second = Sample(123);
  // A block of 1 MiB holds the whole file, so the first stream also takes in the second one and
  // the trailer and has to give them back.
  for (const size_t block : {size_t{1}, size_t{7}, DefaultInflateBlock, size_t{1} << 20}) {
    SCOPED_TRACE(block);
    TMemoryStream file;
    file.WriteString(Reference(first));
    file.WriteString(Reference(second));
    file.WriteString("TAIL");
    file.SetPosition(0);
    for (const std::string* expected : {&first, &second}) {
      TDecompressionStream stream(file, DefaultInflateCap, block);
      std::string got(expected->size(), '\0');
      stream.ReadBuffer(got.data(), static_cast<int64_t>(got.size()));
      stream.Finish();
      EXPECT_EQ(got, *expected);
    }
    std::string tail(4, '\0');
    file.ReadBuffer(tail.data(), 4);
    EXPECT_EQ(tail, "TAIL");
  }
}

TEST(GenZlib, DamagedShortAndOversizedDataAreErrors) {
  const std::string data = Sample(20000);
  const std::string packed = Reference(data);
  std::string damaged = packed;
  // XOR with a nonzero mask is certain to change the byte, and the middle lies in the deflate
  // data, clear of the header and the checksum.
  damaged[packed.size() / 2] ^= 0x55;
  damaged[packed.size() / 2 + 1] ^= 0x33;
  EXPECT_THROW(ZlibDecompress(damaged), EZlibError);
  // Five bytes are the 4-byte Adler-32 checksum and the last byte of deflate data.
  EXPECT_THROW(ZlibDecompress(packed.substr(0, packed.size() - 5)), EZlibError);
  EXPECT_THROW(ZlibDecompress("not zlib at all"), EZlibError);
  // The cap is inclusive: one byte below the real size throws, exactly the size passes on the next
  // line.
  EXPECT_THROW(ZlibDecompress(packed, static_cast<int64_t>(data.size()) - 1), EZlibError);
  EXPECT_EQ(ZlibDecompress(packed, static_cast<int64_t>(data.size())), data);
  EXPECT_THROW(ZlibDecompress(packed + "x"), EZlibError);
}

TEST(GenZlib, FinishRefusesDataTheReaderDidNotExpect) {
  const std::string packed = Reference(Sample(1000));
  TMemoryStream file;
  file.WriteString(packed);
  file.SetPosition(0);
  TDecompressionStream stream(file);
  std::string part(999, '\0');
  // Reads 999 of 1000 bytes, so a single unread byte is enough for Finish to throw.
  stream.ReadBuffer(part.data(), 999);
  EXPECT_THROW(stream.Finish(), EZlibError);
}

TEST(GenZlib, BlocksRoundTrip) {
  const std::string data = Sample(70001);
  EXPECT_EQ(ZlibDecompress(ZlibCompress(data, zlFastest)), data);
  EXPECT_EQ(ZlibDecompress(ZlibCompress(std::string())), std::string());
}

}  // namespace
}  // namespace zv

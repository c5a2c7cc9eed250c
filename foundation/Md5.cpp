/*
 * Computes an MD5 digest piece by piece. Update collects input in a 64-byte buffer and hands each
 * full block to Transform, which mixes it into the four state words. Final sends its padding
 * through Update as well, then writes the state out as 16 bytes; it does not reset the state, so
 * each digest needs a new object.
 */
#include "foundation/Md5.h"

#include <string.h>

#include <algorithm>
#include <cstring>

namespace zv {

namespace {

// RFC 1321 3.4: the shift of each step within a round, and the sine table T[i] = floor(2^32 |sin(i + 1)|).
constexpr int Shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr std::uint32_t Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Needs bits from 1 to 31, as a shift by 32 is undefined; the table's shifts run from 4 to 23.
std::uint32_t RotateLeft(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

}  // namespace

TMd5::~TMd5() {
  // A plain memset before the object dies could be optimised away; explicit_bzero is not.
  explicit_bzero(FState, sizeof(FState));
  explicit_bzero(FBuffer, sizeof(FBuffer));
}

void TMd5::Transform(const std::uint8_t* block) {
  std::uint32_t words[16];
  // Words are little-endian whatever the host: bytes 01 02 03 04 give 0x04030201.
  for (int i = 0; i < 16; ++i)
    words[i] = static_cast<std::uint32_t>(block[i * 4]) | static_cast<std::uint32_t>(block[i * 4 + 1]) << 8 |
               static_cast<std::uint32_t>(block[i * 4 + 2]) << 16 | static_cast<std::uint32_t>(block[i * 4 + 3]) << 24;
  std::uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    std::uint32_t f;
    int word;
    switch (round) {
      case 0: f = (b & c) | (~b & d), word = i; break;
      case 1: f = (d & b) | (~d & c), word = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d, word = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d), word = (7 * i) % 16; break;
    }
    // The sums wrap modulo 2^32, as the algorithm requires; unsigned arithmetic makes that well
    // defined.
    const std::uint32_t next = b + RotateLeft(a + f + Sines[i] + words[word], Shifts[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  FState[0] += a;
  FState[1] += b;
  FState[2] += c;
  FState[3] += d;
  explicit_bzero(words, sizeof(words));
}

void TMd5::Update(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  FLength += size;
  // FFill stays below 64 between calls. With 60 bytes held and 10 given, 4 complete the block and
  // 6 start the next.
  while (size > 0) {
    const std::size_t take = std::min(size, sizeof(FBuffer) - FFill);
    std::memcpy(FBuffer + FFill, bytes, take);
    FFill += take;
    bytes += take;
    size -= take;
    if (FFill == sizeof(FBuffer)) {
      Transform(FBuffer);
      FFill = 0;
    }
  }
}

std::array<std::uint8_t, 16> TMd5::Final() {
  // RFC 1321 3.1 and 3.2: a one bit, zeros up to 56 bytes of the last block, the length in bits.
  const std::uint64_t bits = FLength * 8;
  const std::uint8_t one = 0x80, zero = 0;
  // Padding adds to FLength too, hence the bit count taken beforehand. After 3 bytes come 0x80, 52
  // zeros and 8 length bytes: 64 in all. If the 0x80 lands beyond byte 56, the zeros run on into
  // another block.
  Update(&one, 1);
  while (FFill != 56) Update(&zero, 1);
  std::uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  Update(length, sizeof(length));
  std::array<std::uint8_t, 16> digest;
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>(FState[i / 4] >> (8 * (i % 4)));
  return digest;
}

}  // namespace zv

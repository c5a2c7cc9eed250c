#pragma once
// The compressed form of an entry body: the leading comment lines stay readable, the rest becomes
// a block of text lines starting with "::" that carries a CRC-32 and zlib data in a 6-bit text
// encoding, so a compressed entry is still plain text inside an entry file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zv {

// Inflated bodies larger than this stay in their stored form: a small hostile entry must not be
// able to take the process's memory.
constexpr size_t MaxInflatedBodySize = size_t{64} << 20;

// The length of the body's leading comment lines, each with its line end.
size_t FindCommentPrefixEnd(const char* text, size_t length);

class TEntryCompressor {
public:
  // Replaces the plain body by its compressed form.
  static void Compress(std::string& body);
  // The text lines of a binary block: "::" before the first, two blanks before each further one,
  // up to 18 groups of 4 characters per line, each line ended by CR LF.
  static std::string EncodeText(const uint8_t* block, size_t length);
};

class TEntryDecompressor {
public:
  // Replaces a body in compressed form by the plain body and answers true; a body that is not in
  // compressed form, whose block is damaged or whose plain body would pass the cap stays as stored
  // and the answer is false.
  static bool Decompress(std::string& body, size_t cap = MaxInflatedBodySize);
  // The same from a stored body that stays as it is: true, with the plain body, when it was in
  // compressed form.
  static bool Decompress(std::string_view stored, std::string& plain, size_t cap = MaxInflatedBodySize);
  // False when the text (blanks and line ends aside) does not start with "::"; else the block.
  static bool DecodeText(const char* text, size_t length, std::string& block);
};

}  // namespace zv

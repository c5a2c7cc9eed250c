/*
 * Packs an entry body into plain text lines and unpacks it again. Compress copies the leading
 * comment lines as they are, deflates the rest, puts a CRC in front and passes the bytes to
 * EncodeText. Decompress finds the same kind of prefix, then runs DecodeText, the CRC check and
 * Inflate in that order, and a failure in one of them ends the work with false. The functions
 * share no state, so the byte order of the CRC and the bit order of the text must be changed on
 * both sides together.
 */
#include "foundation/entries/CompEntryCompression.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include <cstring>
#include <utility>
#include <vector>

#include "foundation/GenUtils.h"

namespace zv {
namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A multiple of 3, so only the last group of the last line can carry padding. DecodeText stops at
// the first padded group and would lose what follows one in the middle.
constexpr size_t BytesPerLine = 54;

uint32_t BlockCrc(const uint8_t* data, size_t length) { return UpdateCrc32(0, data, length); }

// The -1 also covers '=', which DecodeText therefore tests for itself.
int AlphabetValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsBlankOrLineEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Deflate(const char* data, size_t length) {
  uLongf capacity = compressBound(static_cast<uLong>(length));
  std::string out(capacity, '\0');
  // On entry capacity is the room in the buffer; on return it is the compressed size, to which the
  // string is then cut.
  const int result = compress2(reinterpret_cast<Bytef*>(out.data()), &capacity,
                               reinterpret_cast<const Bytef*>(data), static_cast<uLong>(length), Z_BEST_COMPRESSION);
  if (result != Z_OK) throw std::bad_alloc();
  out.resize(capacity);
  return out;
}

// Inflates a whole zlib stream; false on damaged data or when the output would pass the cap.
bool Inflate(const uint8_t* data, size_t length, size_t cap, std::string& out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(length);
  out.clear();
  std::vector<char> chunk(64 * 1024);
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    result = inflate(&stream, Z_NO_FLUSH);
    const size_t produced = chunk.size() - stream.avail_out;
    // Checked before appending, so out never grows past the cap; output of exactly cap bytes still
    // passes. The error code here only has to differ from Z_STREAM_END.
    if (out.size() + produced > cap) {
      result = Z_MEM_ERROR;
      break;
    }
    out.append(chunk.data(), produced);
    // No progress with input left over means the stream is cut short.
    if (result == Z_OK && produced == 0 && stream.avail_in == 0) result = Z_DATA_ERROR;
  }
  inflateEnd(&stream);
  return result == Z_STREAM_END;
}

}  // namespace

// The end moves only after a whole comment line, so blank lines between comments belong to the
// prefix and those after the last one do not: "; a", CR LF, CR LF, "x" gives 5.
size_t FindCommentPrefixEnd(const char* text, size_t length) {
  size_t end = 0;
  size_t i = 0;
  for (;;) {
    while (i < length && IsBlankOrLineEnd(text[i])) ++i;
    if (i >= length || text[i] != ';') return end;
    while (i < length && text[i] != '\r' && text[i] != '\n') ++i;
    if (i < length && text[i] == '\r') {
      ++i;
      if (i < length && text[i] == '\n') ++i;
    } else if (i < length) {
      ++i;  // a lone LF ends the line as well
    }
    end = i;
  }
}

std::string TEntryCompressor::EncodeText(const uint8_t* block, size_t length) {
  std::string text;
  // A full line takes 2 + 72 + 2 = 76 characters; the extra 80 cover a last, partial line.
  text.reserve(length / BytesPerLine * 76 + 80);
  for (size_t lineStart = 0; lineStart < length; lineStart += BytesPerLine) {
    text += lineStart == 0 ? "::" : "  ";
    const size_t lineEnd = std::min(length, lineStart + BytesPerLine);
    for (size_t i = lineStart; i < lineEnd; i += 3) {
      const size_t count = std::min<size_t>(3, lineEnd - i);
      // The bytes 1, 2, 3 make v = 0x030201, whose 6-bit parts from the low end are 1, 8, 48, 0:
      // "BIwA". A lone byte 255 gives "/D==".
      uint32_t v = block[i];
      if (count > 1) v += uint32_t{block[i + 1]} << 8;
      if (count > 2) v += uint32_t{block[i + 2]} << 16;
      // The low bits of the first byte come first: the reverse of standard Base64's grouping.
      for (size_t k = 0; k < 4; ++k) text += k <= count ? Alphabet[(v >> (6 * k)) & 63] : '=';
    }
    text += "\r\n";
  }
  return text;
}

bool TEntryDecompressor::DecodeText(const char* text, size_t length, std::string& block) {
  size_t i = 0;
  while (i < length && IsBlankOrLineEnd(text[i])) ++i;
  // The loop above leaves i at most equal to length, so the subtraction cannot wrap.
  if (length - i < 2 || text[i] != ':' || text[i + 1] != ':') return false;
  block.clear();
  int values[4];
  int count = 0;
  int padding = 0;
  for (i += 2; i < length; ++i) {
    int value = AlphabetValue(text[i]);
    if (text[i] == '=') {
      value = 0;
      ++padding;
    } else if (value < 0) {
      // Line ends, indents and other characters outside the alphabet are skipped.
      continue;
    }
    values[count++] = value;
    if (count < 4) continue;
    // The reverse of EncodeText: 1, 8, 48, 0 give 1 + 64 * 0 = 1, 2 + 16 * 0 = 2 and 3 + 4 * 0 =
    // 3.
    const char bytes[3] = {static_cast<char>(values[0] + 64 * (values[1] & 3)),
                           static_cast<char>((values[1] >> 2) + 16 * (values[2] & 15)),
                           static_cast<char>((values[2] >> 4) + 4 * values[3])};
    // Each '=' drops one byte; the clamp keeps a group of four from giving a negative count.
    block.append(bytes, static_cast<size_t>(std::max(0, 3 - padding)));
    if (padding > 0) break;
    count = 0;
  }
  // An incomplete last group is dropped without an error; Decompress relies on the CRC to notice
  // lost bytes.
  return true;
}

void TEntryCompressor::Compress(std::string& body) {
  const size_t prefix = FindCommentPrefixEnd(body.data(), body.size());
  const std::string compressed = Deflate(body.data() + prefix, body.size() - prefix);
  std::string block(4, '\0');
  // Taken over the compressed bytes, so Decompress can reject damage before it inflates anything.
  const uint32_t crc = BlockCrc(reinterpret_cast<const uint8_t*>(compressed.data()), compressed.size());
  for (int k = 0; k < 4; ++k) block[k] = static_cast<char>((crc >> (8 * k)) & 0xFF);
  block += compressed;
  std::string result = body.substr(0, prefix);
  result += EncodeText(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  body = std::move(result);
}

bool TEntryDecompressor::Decompress(std::string_view stored, std::string& plain, size_t cap) {
  const size_t prefix = FindCommentPrefixEnd(stored.data(), stored.size());
  std::string block;
  if (!DecodeText(stored.data() + prefix, stored.size() - prefix, block) || block.size() <= 4) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
  const uint32_t crc = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                       uint32_t{bytes[3]} << 24;
  if (BlockCrc(bytes + 4, block.size() - 4) != crc) return false;
  std::string inflated;
  if (!Inflate(bytes + 4, block.size() - 4, cap, inflated)) return false;
  // Written only after every check has passed, so plain keeps its old content on false. The cap
  // applies to the inflated part alone; the comment prefix comes on top.
  plain.assign(stored.data(), prefix);
  plain += inflated;
  return true;
}

bool TEntryDecompressor::Decompress(std::string& body, size_t cap) {
  // The view points into body, so the result is built in a separate string and moved over only on
  // success.
  std::string plain;
  if (!Decompress(std::string_view(body), plain, cap)) return false;
  body = std::move(plain);
  return true;
}

}  // namespace zv

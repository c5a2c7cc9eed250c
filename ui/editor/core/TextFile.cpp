/*
 * Splits a file's bytes into UTF-8 text with "\n" line ends and a format record, and joins the two
 * again on saving. Decoding settles the encoding first, folds line ends on the raw bytes and
 * converts last. The column functions walk a line, adding up what each character takes in the
 * file's encoding.
 */
#include "ui/editor/core/TextFile.h"

#include "platform/DisplayText.h"

namespace zv {
namespace {

constexpr std::string_view Bom = "\xEF\xBB\xBF";

// Bytes of one character in the file's encoding.
std::size_t EncodedLength(char32_t c, TTextEncoding encoding) {
  if (encoding == TTextEncoding::Windows1252) return 1;
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

}  // namespace

TDecodedTextFile DecodeTextFile(std::string_view bytes) {
  TDecodedTextFile result;
  // The mark counts only if the whole file is valid UTF-8: with a stray E9 byte later on, the file
  // is Windows-1252 and the three mark bytes stay as text.
  if (bytes.substr(0, Bom.size()) == Bom && IsValidUtf8(bytes)) {
    result.Format.Encoding = TTextEncoding::Utf8Bom;
    bytes.remove_prefix(Bom.size());
  } else if (!IsValidUtf8(bytes)) {
    result.Format.Encoding = TTextEncoding::Windows1252;
  }
  bool lineEndKnown = false;
  std::string lines;
  lines.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') {
      lines += c;
      continue;
    }
    std::string end(1, c);
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      end += '\n';
      ++i;
    }
    if (!lineEndKnown) result.Format.LineEnd = end, lineEndKnown = true;
    lines += '\n';
  }
  result.Text = result.Format.Encoding == TTextEncoding::Windows1252 ? EncodeUtf8(DecodeWindows1252(lines)) : lines;
  return result;
}

std::string EncodeTextFile(std::string_view text, TTextFileFormat& format) {
  std::string body;
  if (format.Encoding == TTextEncoding::Windows1252 && !EncodeWindows1252(DecodeUtf8(text), body))
    format.Encoding = TTextEncoding::Utf8;
  // Must follow the Windows-1252 attempt, which may just have switched the encoding; the
  // assignment replaces whatever a failed attempt left in body.
  if (format.Encoding != TTextEncoding::Windows1252) body = EncodeUtf8(DecodeUtf8(text));
  std::string out;
  out.reserve(body.size() + body.size() / 16 + Bom.size());
  if (format.Encoding == TTextEncoding::Utf8Bom) out += Bom;
  for (const char c : body) {
    if (c == '\n')
      out += format.LineEnd;
    else
      out += c;
  }
  return out;
}

std::size_t ByteToCharColumn(std::u32string_view line, TTextEncoding encoding, std::size_t byteColumn) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    bytes += EncodedLength(line[i], encoding);
    // In UTF-8 "aéb" ends its characters at bytes 1, 3 and 4, so byte columns 0, 1, 2, 3 give 0,
    // 1, 1, 2.
    if (bytes > byteColumn) return i;
  }
  return line.size();
}

std::size_t CharToByteColumn(std::u32string_view line, TTextEncoding encoding, std::size_t charColumn) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < line.size() && i < charColumn; ++i) bytes += EncodedLength(line[i], encoding);
  return bytes;
}

}  // namespace zv

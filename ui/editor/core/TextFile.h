#pragma once
// How the editor reads a text file and writes it back: the bytes are shown as UTF-8 when they are
// valid UTF-8 and as Windows-1252 otherwise, and a save writes the same encoding, byte-order mark and
// line end, so a file opened and saved unchanged comes back byte for byte.
#include <string>
#include <string_view>

namespace zv {

enum class TTextEncoding { Utf8, Utf8Bom, Windows1252 };

struct TTextFileFormat {
  TTextEncoding Encoding = TTextEncoding::Utf8;
  // The first line end of the file ("\r\n", "\n" or "\r"); CR LF for a file with none, as the
  // program's text formats are written.
  std::string LineEnd = "\r\n";
};

struct TDecodedTextFile {
  // UTF-8, each line end made one "\n" (a final line end leaves a "\n" at the end).
  std::string Text;
  TTextFileFormat Format;
};

TDecodedTextFile DecodeTextFile(std::string_view bytes);
// The text ("\n" between lines, UTF-8) as the format writes it. A character that Windows-1252 has no
// byte for makes the whole file UTF-8 (format is changed to say so): the user's text is never lost.
std::string EncodeTextFile(std::string_view text, TTextFileFormat& format);

// Columns the compiler counts (bytes of a line in the file's encoding) and the characters of the line
// as the editor shows them (code points). A byte column inside a character gives that character; one
// past the end gives the line's length.
std::size_t ByteToCharColumn(std::u32string_view line, TTextEncoding encoding, std::size_t byteColumn);
std::size_t CharToByteColumn(std::u32string_view line, TTextEncoding encoding, std::size_t charColumn);

}  // namespace zv

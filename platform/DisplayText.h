#pragma once
// File contents are bytes. To show them, bytes that form valid UTF-8 are read as UTF-8 and anything
// else as Windows-1252 (the code page older files were written in). The five codes Windows-1252
// leaves undefined stay as the C1 characters of the same value.
#include <string>
#include <string_view>

namespace zv {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view bytes);
// The characters the bytes stand for, by the rule above.
std::u32string DecodeDisplayText(std::string_view bytes);
// The same characters encoded as UTF-8 (valid UTF-8 comes back unchanged).
std::string DisplayTextToUtf8(std::string_view bytes);

// The bytes read as Windows-1252 alone, whatever they are (every byte stands for one character).
std::u32string DecodeWindows1252(std::string_view bytes);
// The one Windows-1252 byte of a character; false when the code page has none for it. The C1
// characters that stand for the five undefined codes map back to those codes, so decoding and
// encoding give back every byte.
bool EncodeWindows1252Char(char32_t c, char& byte);
// The characters as Windows-1252; false (and out unspecified) when one of them has no byte there.
bool EncodeWindows1252(std::u32string_view chars, std::string& out);
// Characters as UTF-8.
std::string EncodeUtf8(std::u32string_view chars);
// UTF-8 read into characters; an ill-formed sequence reads as U+FFFD per byte.
std::u32string DecodeUtf8(std::string_view bytes);

}  // namespace zv

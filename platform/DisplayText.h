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

}  // namespace zv

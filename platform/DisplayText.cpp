/*
 * Converts between bytes and characters with one strict UTF-8 decoder, one UTF-8 encoder and a
 * table for the upper Windows-1252 codes. Decoding for display is all or nothing: the first
 * ill-formed sequence drops the characters gathered so far and the whole input is read again as
 * Windows-1252, so one text never mixes the two readings. DecodeUtf8 stays with UTF-8 instead and
 * replaces bad bytes one at a time. No state is kept between calls.
 */
#include "platform/DisplayText.h"

#include <cstdint>

namespace zv {
namespace {

// Indexed by byte minus 0x80: byte 0x85 is entry 5, U+2026. EncodeWindows1252Char searches the
// same table backwards, so the order matters in both directions.
constexpr char32_t Windows1252High[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Decodes one UTF-8 sequence at i; false when it is not well-formed.
bool NextUtf8(std::string_view bytes, size_t& i, char32_t& c) {
  const auto lead = static_cast<uint8_t>(bytes[i]);
  int extra;
  if (lead < 0x80) {
    c = lead;
    ++i;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, c = lead & 0x07;
  } else {
    // Stray continuation bytes, 0xC0 and 0xC1 (which could only begin overlong forms) and leads
    // above 0xF4 end here.
    return false;
  }
  // The last byte needed is at i + extra; E2 82 alone has extra 2 and size 2, so it is refused
  // before any read past the end.
  if (i + static_cast<size_t>(extra) >= bytes.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    const auto next = static_cast<uint8_t>(bytes[i + static_cast<size_t>(k)]);
    if ((next & 0xC0) != 0x80) return false;
    c = (c << 6) | (next & 0x3F);
  }
  // Some bad values show only once assembled: E0 80 80 gives 0, an overlong form, and ED A0 80
  // gives the surrogate 0xD800.
  if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
    return false;
  // i moves only on success; DecodeUtf8 relies on that to step over a bad byte itself.
  i += static_cast<size_t>(extra) + 1;
  return true;
}

// Does not check the range; EncodeUtf8 replaces surrogates and values past U+10FFFF before
// calling. U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  char32_t c;
  for (size_t i = 0; i < bytes.size();)
    if (!NextUtf8(bytes, i, c)) return false;
  return true;
}

std::u32string DecodeDisplayText(std::string_view bytes) {
  std::u32string chars;
  chars.reserve(bytes.size());
  char32_t c;
  for (size_t i = 0; i < bytes.size();) {
    if (!NextUtf8(bytes, i, c)) {
      return DecodeWindows1252(bytes);
    }
    chars += c;
  }
  return chars;
}

std::string DisplayTextToUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (const char32_t c : DecodeDisplayText(bytes)) AppendUtf8(out, c);
  return out;
}

std::u32string DecodeWindows1252(std::string_view bytes) {
  std::u32string chars;
  chars.reserve(bytes.size());
  for (const char byte : bytes) {
    const auto b = static_cast<uint8_t>(byte);
    chars += b >= 0x80 && b < 0xA0 ? Windows1252High[b - 0x80] : char32_t{b};
  }
  return chars;
}

bool EncodeWindows1252Char(char32_t c, char& byte) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    byte = static_cast<char>(c);
    return true;
  }
  // U+0081 is found at entry 1 and gives byte 0x81, while U+0080 is not in the table and has no
  // byte.
  for (int i = 0; i < 32; ++i)
    if (Windows1252High[i] == c) {
      byte = static_cast<char>(0x80 + i);
      return true;
    }
  return false;
}

bool EncodeWindows1252(std::u32string_view chars, std::string& out) {
  out.clear();
  out.reserve(chars.size());
  char byte;
  for (const char32_t c : chars) {
    if (!EncodeWindows1252Char(c, byte)) return false;
    out += byte;
  }
  return true;
}

std::string EncodeUtf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (const char32_t c : chars) AppendUtf8(out, c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c);
  return out;
}

std::u32string DecodeUtf8(std::string_view bytes) {
  std::u32string chars;
  chars.reserve(bytes.size());
  char32_t c;
  for (size_t i = 0; i < bytes.size();) {
    if (NextUtf8(bytes, i, c)) {
      chars += c;
    } else {
      chars += 0xFFFD;
      // One byte only, so the next gets a fresh try: E2 82 41 reads as U+FFFD, U+FFFD, "A".
      ++i;
    }
  }
  return chars;
}

}  // namespace zv

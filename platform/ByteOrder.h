#pragma once
// Little-endian 32-bit integers in byte buffers: the byte order of every file and message the
// program reads and writes, whatever the host's.
#include <cstdint>

namespace zv {

inline void PutInt32LE(uint8_t* bytes, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}

inline int32_t GetInt32LE(const uint8_t* bytes) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return static_cast<int32_t>(bits);
}

}  // namespace zv

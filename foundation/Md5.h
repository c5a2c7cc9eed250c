#pragma once
// MD5 (RFC 1321), which the render network's challenge and response fix. The program's own, so that no
// cryptography library loads with every start for the one digest it needs.
#include <array>
#include <cstddef>
#include <cstdint>

namespace zv {

class TMd5 {
public:
  TMd5() = default;
  // Wipes what it holds: the network hashes passwords with it.
  ~TMd5();
  TMd5(const TMd5&) = delete;
  TMd5& operator=(const TMd5&) = delete;

  void Update(const void* data, std::size_t size);
  // The digest of everything given; the object is spent.
  std::array<std::uint8_t, 16> Final();

private:
  void Transform(const std::uint8_t* block);

  std::uint32_t FState[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  std::uint64_t FLength = 0;  // bytes given
  std::uint8_t FBuffer[64] = {};
  std::size_t FFill = 0;  // bytes of FBuffer in use
};

}  // namespace zv

#pragma once
// Word tables of the constants pi, e, log2 e and ln 2 for the arbitrary-precision numbers.
// Each holds 1702 words (the most a number ever has), most significant word first: pi, e and
// log2 e begin with their integer word, ln 2 with its first fraction word.
#include <cstdint>

namespace zv {

inline constexpr int kHugeConstWords = 1702;

extern const uint32_t kHugePiWords[kHugeConstWords];
extern const uint32_t kHugeEWords[kHugeConstWords];
extern const uint32_t kHugeLog2EWords[kHugeConstWords];
extern const uint32_t kHugeLn2Words[kHugeConstWords];

}  // namespace zv

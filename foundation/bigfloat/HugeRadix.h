#pragma once
// Exact conversions between the binary words of big floats and decimal digits, in time below the
// square of the length: products split in halves (Karatsuba), digit strings cut in halves at powers
// of ten, quotients from a Newton reciprocal checked against the exact remainder. The decimal text
// of HugeBase rests on these; each gives exactly what long multiplication and division by ten give.
#include <cstdint>
#include <string>
#include <string_view>

namespace zv {

// The first `count` decimal digits after the point of the fraction words / 2^(32 * wordCount), words
// least significant first: the digits that multiplying the fraction by ten, one digit at a time, gives.
std::string HugeFractionDigits(const uint32_t* words, int32_t wordCount, int32_t count);

// floor(2^(32 * (wordCount - 1)) * D / 10^(length - 1)) into `wordCount` words, least significant
// first, where D is the string of decimal digits `digits` (its first digit not 0): the digits read as
// d.ddd, cut to the grid of the words. The result is below 10 * 2^(32 * (wordCount - 1)).
void HugeScaledDecimal(std::string_view digits, uint32_t* words, int32_t wordCount);

}  // namespace zv

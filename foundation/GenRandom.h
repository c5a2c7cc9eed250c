#pragma once
// The process's pseudo-random generator: gradients, random colours and other places where the user
// asks for something at random. It is seeded from the clock at start-up; tests set a seed to make a
// run repeatable. Not for secrets: those come from the system's random source.
#include <cstdint>

namespace zv {

// A number in 0 .. range - 1; 0 when range is 0 or less.
int32_t RandInt(int32_t range);
// A number in [0, 1).
double RandomFloat();

// Starts the sequence again from the seed: the same seed gives the same numbers.
void SetRandomSeed(uint64_t seed);
// Seeds from the clock (at start-up).
void RandomizeSeed();

}  // namespace zv

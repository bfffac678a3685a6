#pragma once
#include <cstdint>

// The one global generator. Unseeded (seeded from the OS) until InitState is called;
// `--seed N` calls it so a run is reproducible.
namespace Random {
void InitState(uint64_t seed);
void InitFromEntropy();
// Uniform float in [a, b], both ends possible.
float Range(float a, float b);
// Uniform integer in [a, b), the upper end excluded; a when b <= a.
int Range(int a, int b);
// Uniform float in [0, 1].
float Value();
uint32_t NextU32();
// The float that Range(a, b) makes of one raw draw: 0 gives exactly a, the largest draw exactly b.
float RangeFromBits(uint32_t bits, float a, float b);
}  // namespace Random

#include "platform/base/Random.h"

#include <cmath>
#include <random>

namespace Random {
namespace {
// xoshiro128** : small, fast and the same on every platform, unlike std distributions.
struct Xoshiro {
  uint32_t s[4] = {0x9E3779B9u, 0x243F6A88u, 0xB7E15162u, 0x01234567u};
  static uint32_t Rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
  uint32_t Next() {
    uint32_t result = Rotl(s[1] * 5, 7) * 9;
    uint32_t t = s[1] << 9;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 11);
    return result;
  }
  void Seed(uint64_t seed) {
    // splitmix64 spreads a small seed over the whole state.
    for (int i = 0; i < 4; ++i) {
      seed += 0x9E3779B97F4A7C15ull;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      s[i] = static_cast<uint32_t>(z ^ (z >> 31));
    }
    if ((s[0] | s[1] | s[2] | s[3]) == 0) s[0] = 1;
  }
};

Xoshiro& Gen() {
  static Xoshiro g = [] {
    Xoshiro x;
    std::random_device rd;
    x.Seed((static_cast<uint64_t>(rd()) << 32) ^ rd());
    return x;
  }();
  return g;
}
}  // namespace

void InitState(uint64_t seed) { Gen().Seed(seed); }
void InitFromEntropy() {
  std::random_device rd;
  Gen().Seed((static_cast<uint64_t>(rd()) << 32) ^ rd());
}
uint32_t NextU32() { return Gen().Next(); }

namespace {
double Unit(uint32_t bits) { return static_cast<double>(bits) / 4294967295.0; }
}  // namespace

float Value() { return static_cast<float>(Unit(NextU32())); }

float RangeFromBits(uint32_t bits, float a, float b) {
  // std::lerp is exact at both ends and stays inside [a, b]; a + (b - a) * t can round past b.
  return static_cast<float>(std::lerp(static_cast<double>(a), static_cast<double>(b), Unit(bits)));
}

float Range(float a, float b) { return RangeFromBits(NextU32(), a, b); }

int Range(int a, int b) {
  if (b <= a) return a;
  uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(b) - a);
  return static_cast<int>(a + static_cast<int64_t>((static_cast<uint64_t>(NextU32()) * span) >> 32));
}
}  // namespace Random

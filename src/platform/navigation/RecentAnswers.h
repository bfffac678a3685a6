#pragma once
// A few recent answers of a query, found again by the exact bits of the points asked: the agents
// ask every frame, mostly toward goals that did not move, some from where they stood before.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/base/Math.h"

template <size_t Points>
using PointsKey = std::array<std::uint32_t, Points * 3>;

// Bits, not values: 0 and -0 are told apart, as the query's answers may tell them apart.
template <size_t Points>
PointsKey<Points> KeyOf(const std::array<Vector3, Points>& points) {
  PointsKey<Points> key;
  for (size_t i = 0; i < Points; ++i) std::memcpy(&key[i * 3], &points[i][0], sizeof(float) * 3);
  return key;
}

// The oldest answer makes room for a new one. The owner clears it whenever what it answers from
// changes.
template <typename Key, typename Answer, size_t Slots>
class RecentAnswers {
 public:
  const Answer* Find(const Key& key) const {
    for (size_t i = 0; i < used_; ++i)
      if (keys_[i] == key) return &answers_[i];
    return nullptr;
  }
  void Put(const Key& key, Answer answer) {
    size_t i = next_;
    next_ = (next_ + 1) % Slots;
    if (used_ < Slots) ++used_;
    keys_[i] = key;
    answers_[i] = std::move(answer);
  }
  void Clear() { used_ = next_ = 0; }

 private:
  std::array<Key, Slots> keys_{};
  std::array<Answer, Slots> answers_{};
  size_t used_ = 0;
  size_t next_ = 0;
};

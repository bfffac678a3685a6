#pragma once
#include <cstdint>
#include <functional>
#include <vector>

// Pixels that a raw image shows, made by their owner (a video's current frame). The owner's
// refresh runs as each frame's draw list is built, so nothing is made while nothing is drawn;
// the UI renderer uploads the pixels again whenever the version changes.
struct UiTexture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // rows top first
  uint64_t version = 0;
  std::function<void(UiTexture&)> refresh;

  bool Empty() const { return width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4; }
};

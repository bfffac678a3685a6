#pragma once
#include <cstdint>
#include <string>
#include <vector>

// RGBA pictures to and from PNG (sprites, icons, screenshots).
namespace ImageIO {
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom

  Image() = default;
  Image(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 0) {}
  uint8_t* At(int x, int y) { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
  const uint8_t* At(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

// PNG bytes of the picture; the same picture always gives the same bytes.
bool EncodePng(const Image& image, std::vector<uint8_t>& out, std::string& error);
// Writes the PNG aside and renames it into place, so a failed write leaves no partial file.
bool WritePng(const std::string& path, const Image& image, std::string& error);
// Larger pictures are refused before they are decoded: 8192 x 8192 is 256 MB of RGBA already.
inline constexpr int64_t MAX_PIXELS = int64_t{8192} * 8192;
// A PNG file (no other format), expanded to RGBA; false with `error` naming the file.
bool ReadPng(const std::string& path, Image& out, std::string& error);
// The same from the file's bytes.
bool DecodePng(const std::vector<uint8_t>& bytes, Image& out, std::string& error);
}  // namespace ImageIO

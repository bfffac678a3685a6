// PNG pictures (icons, sprites).
#include "platform/assets/ImageIO.h"
#include "support/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  ImageIO::Image image;
  std::string error;
  if (!ImageIO::DecodePng(bytes, image, error)) return 0;
  // The width is widened before multiplying: 65536 by 65536 is 4294967296, more than a 32-bit int
  // holds.
  if (image.width <= 0 || image.height <= 0 || static_cast<int64_t>(image.width) * image.height > ImageIO::MAX_PIXELS)
    fuzz::Fail("a picture of " + std::to_string(image.width) + "x" + std::to_string(image.height) + " was read");
  // Four bytes a pixel, without row padding: a 2x3 picture must have exactly 24.
  if (image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) fuzz::Fail("pixels of the wrong size");
  return 0;
}

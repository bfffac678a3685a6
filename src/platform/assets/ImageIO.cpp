/*
 * Converts RGBA pictures to PNG bytes and back through stb. The file functions are layers over the
 * in-memory ones: writing encodes everything before touching the disk, and reading loads the whole
 * file before decoding it. Failures return false with a reason in `error`, and the file functions
 * put the path in front of it.
 */
#include "platform/assets/ImageIO.h"

#include <stb/stb_image.h>  // implementations live in the packaged library
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>

namespace fs = std::filesystem;

namespace ImageIO {
namespace {
// stb hands over encoded bytes through this callback; `context` is the vector EncodePng passed in,
// and each call adds to its end.
void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}
}  // namespace

bool EncodePng(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  // stb gets a bare pointer and trusts the dimensions, so a short buffer would be read past its
  // end. A 2x3 picture must hold exactly 24 bytes.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
    error = "picture of " + std::to_string(image.width) + "x" + std::to_string(image.height) + " with " +
            std::to_string(image.rgba.size()) + " bytes is not RGBA";
    return false;
  }
  out.clear();
  if (!stbi_write_png_to_func(&Append, &out, image.width, image.height, 4, image.rgba.data(), image.width * 4)) {
    error = "PNG encoding failed";
    return false;
  }
  return true;
}

bool WritePng(const std::string& path, const Image& image, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!EncodePng(image, bytes, error)) {
    error = path + ": " + error;
    return false;
  }
  fs::path target(path);
  // The temporary file sits in the target's own folder, so the rename does not cross file systems.
  // In process 71, "icons/a.png" is first written as "icons/.a.png.part71"; a bare file name uses
  // ".".
  fs::path aside = (target.parent_path().empty() ? fs::path(".") : target.parent_path()) /
                   ("." + target.filename().string() + ".part" + std::to_string(::getpid()));
  {
    // The enclosing block closes the stream before the rename below.
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::error_code ec;
      fs::remove(aside, ec);
      error = path + ": cannot write";
      return false;
    }
  }
  std::error_code ec;
  fs::rename(aside, target, ec);
  if (ec) {
    fs::remove(aside, ec);
    error = path + ": cannot write";
    return false;
  }
  return true;
}

bool ReadPng(const std::string& path, Image& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": missing file";
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (DecodePng(bytes, out, error)) return true;
  error = path + ": " + error;
  return false;
}

bool DecodePng(const std::vector<uint8_t>& bytes, Image& out, std::string& error) {
  // stb reads many formats; only PNG is ours, and its size is known before a pixel is decoded.
  static constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() < sizeof SIGNATURE || !std::equal(SIGNATURE, SIGNATURE + sizeof SIGNATURE, bytes.begin())) {
    error = "not a PNG file";
    return false;
  }
  // stb takes the length as an int, so the cast below needs this bound.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    error = "PNG file too large";
    return false;
  }
  const int size = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), size, &w, &h, &channels) || w <= 0 || h <= 0) {
    const char* why = stbi_failure_reason();
    error = std::string("not a readable PNG picture") + (why ? std::string(" (") + why + ")" : std::string());
    return false;
  }
  // Multiplied in 64 bits, since 65536 x 65536 would wrap to 0 in 32. Exactly 8192 x 8192 still
  // passes.
  if (static_cast<int64_t>(w) * h > MAX_PIXELS) {
    error = "picture of " + std::to_string(w) + "x" + std::to_string(h) + " is larger than " +
            std::to_string(MAX_PIXELS) + " pixels";
    return false;
  }
  int dw = 0, dh = 0;
  // The final 4 makes stb deliver RGBA whatever the file stores; `channels` receives the file's
  // own count.
  uint8_t* pixels = stbi_load_from_memory(bytes.data(), size, &dw, &dh, &channels, 4);
  if (!pixels || dw != w || dh != h) {
    const char* why = stbi_failure_reason();
    if (pixels) stbi_image_free(pixels);
    error = std::string("not a readable PNG picture") + (why ? std::string(" (") + why + ")" : std::string());
    return false;
  }
  // `out` is first touched here, so a failed decode leaves the caller's picture as it was.
  out.width = w;
  out.height = h;
  out.rgba.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
  stbi_image_free(pixels);
  return true;
}
}  // namespace ImageIO

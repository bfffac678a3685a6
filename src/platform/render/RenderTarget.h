#pragma once
#include <memory>
#include <string>

#include "platform/assets/ImageIO.h"

// An offscreen framebuffer (RGBA8 colour, 24-bit depth and stencil) in the current context,
// for pictures and measurements without a window.
class RenderTarget {
 public:
  // Nullptr, with the reason in `error`, for a size out of 1..8192 or an incomplete framebuffer.
  static std::unique_ptr<RenderTarget> Create(int width, int height, std::string* error);
  ~RenderTarget();
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Draws go here until another framebuffer is bound.
  void Bind();
  // The pixels, rows top first.
  ImageIO::Image Read() const;

 private:
  RenderTarget() = default;
  int width_ = 0, height_ = 0;
  unsigned fbo_ = 0, color_ = 0, depth_ = 0;
};

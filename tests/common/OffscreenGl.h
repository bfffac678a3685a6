#pragma once
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/assets/ImageIO.h"
#include "platform/device/Window.h"
#include "platform/render/Renderer.h"

// A real window and renderer without a display: SDL's offscreen driver on Mesa.
struct OffscreenGl {
  std::unique_ptr<Window> window;
  std::unique_ptr<Renderer> renderer;

  // Call inside ASSERT_NO_FATAL_FAILURE: a missing context fails the test with its reason.
  void Open(int width, int height, bool withRenderer = true) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    window = Window::Open("test", width, height, &error);
    ASSERT_TRUE(window) << error;
    if (!withRenderer) return;
    renderer = Renderer::Create(&error);
    ASSERT_TRUE(renderer) << error;
  }
  // The renderer needs the context: it goes first.
  void Close() {
    renderer.reset();
    window.reset();
  }
  // The last frame, rows top first (GL reads them bottom first).
  static ImageIO::Image Read(int width, int height) {
    ImageIO::Image image(width, height);
    for (int y = 0; y < height; ++y)
      glReadPixels(0, height - 1 - y, width, 1, GL_RGBA, GL_UNSIGNED_BYTE, image.At(0, y));
    return image;
  }
};

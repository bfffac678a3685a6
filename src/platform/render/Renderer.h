#pragma once
#include <memory>
#include <string>

#include "platform/base/Math.h"

class Camera;
class SceneManager;

// Draws the scenes' mesh renderers from a camera with OpenGL ES 3.0: one light from above,
// each renderer in its material's main colour, translucent ones after the opaque ones. Needs
// the window's context to be current.
class Renderer {
 public:
  // Nullptr, with the reason in `error`, when the shaders do not build.
  static std::unique_ptr<Renderer> Create(std::string* error);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Clears to the sky colour and draws everything active in `scenes` as `camera` sees it.
  void Draw(SceneManager& scenes, const Camera& camera, const Vector2& viewportPixels);
  // Renderers drawn by the last Draw.
  int LastDrawCount() const { return drawn_; }

  struct Impl;

 private:
  Renderer();
  std::unique_ptr<Impl> impl_;
  int drawn_ = 0;
};

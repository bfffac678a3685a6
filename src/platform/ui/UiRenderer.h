#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/Math.h"
#include "platform/ui/UiDrawList.h"

struct UiTexture;

// Draws the canvases' draw list with OpenGL ES 3.0: sprites from UI/Sprites, text from the
// font's distance atlas with its outline, masks as scissor rectangles. Runs as an overlay of the
// renderer, after the 3D scene.
class UiRenderer {
 public:
  static std::unique_ptr<UiRenderer> Create(std::string* error);
  ~UiRenderer();
  UiRenderer(const UiRenderer&) = delete;
  UiRenderer& operator=(const UiRenderer&) = delete;

  // The canvases as a screen of this many pixels shows them.
  void Draw(const Vector2& viewportPixels);
  void Draw(const UiDrawList& list, const Vector2& viewportPixels);
  // The canvases' draw list for such a screen, seen by the current renderer's last camera.
  static UiDrawList BuildList(const Vector2& viewportPixels);
  // Triangles drawn by the last Draw.
  int LastTriangleCount() const { return triangles_; }

  // Registers the canvases as an overlay of every renderer (once); the GL side is made in the
  // first frame drawn and again when its context has changed.
  static void InstallOverlay();
  // Takes the canvases off the renderers again and frees their GL objects when their context is
  // the current one (a test's context about to close).
  static void RemoveOverlay();

 private:
  struct Overlay;
  static Overlay& TheOverlay();
  UiRenderer() = default;
  unsigned Texture(const std::string& sprite);
  // A model view's batch, through the current renderer.
  void DrawModels(const UiDrawList::Batch& b, float pixelsPerUnit);
  // A raw image's picture, uploaded again when its version has changed.
  unsigned Texture(const std::shared_ptr<UiTexture>& texture);
  struct RawTexture {
    std::weak_ptr<UiTexture> owner;
    unsigned name = 0;
    uint64_t version = 0;
    int width = 0, height = 0;
  };
  std::vector<RawTexture> rawTextures_;
  unsigned program_ = 0, vao_ = 0, vbo_ = 0, ibo_ = 0, white_ = 0, font_ = 0;
  int uCanvas_ = -1, uTexture_ = -1, uMode_ = -1, uDistance_ = -1, uOutline_ = -1, uOutlineColor_ = -1;
  std::unordered_map<std::string, unsigned> textures_;
  int triangles_ = 0;
};

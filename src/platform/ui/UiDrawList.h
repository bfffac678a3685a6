#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Math.h"
#include "platform/scene/Object.h"
#include "platform/ui/RectTransform.h"

class Canvas;
class UiModelView;
struct UiTexture;

// A sprite's size and nine-slice border (left, bottom, right, top) in pixels, which are canvas
// units: from UI/Sprites/sprites.json, read once. A sprite named by a PNG's path from the asset
// root ("Base/icons/01_House.png", the content's icons) is that picture, drawn whole.
struct UiSpriteInfo {
  Vector2 size{0.0f};
  Vector4 border{0.0f};
};
namespace UiSprites {
const UiSpriteInfo* Find(const std::string& name);
// A content picture's path ("Folder/name.png") rather than a name of the sprite sheet.
bool IsPicture(const std::string& name);
// The PNG file of a sprite; empty when the name would leave the asset folder.
std::string FilePath(const std::string& name);
void Reset();
}  // namespace UiSprites

// What the canvases draw in one frame, in canvas units: textured, coloured triangles in
// batches that share a texture, a clip rectangle and the text's distance settings. Built
// without GL, so tests can read it; the UI renderer only uploads and draws it.
struct UiDrawList {
  struct Vertex {
    Vector2 pos;
    Vector2 uv;
    Color color;
  };
  struct Batch {
    // Model: a UiModelView's 3D models, drawn into `rect` at this place in the order.
    enum class Kind { Image, Text, Model };
    Kind kind = Kind::Image;
    std::string sprite;                  // images: the sprite, empty for a plain colour
    std::shared_ptr<UiTexture> texture;  // raw images: their picture, in place of a sprite
    bool clipped = false;
    UiRect clip;
    float distanceUnits = 0.0f;  // text: canvas units per unit of atlas value (0..1)
    float outlineWidth = 0.0f;   // text: canvas units
    Color outlineColor{0.0f};
    Ref<UiModelView> model;  // models: the view, its rectangle and the groups' alpha
    UiRect rect;
    float alpha = 1.0f;
    uint32_t first = 0, count = 0;  // indices
  };
  Vector2 canvasSize{0.0f};
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
  std::vector<Batch> batches;

  // Every active canvas in draw order; `project` places world canvases (their root's world
  // position to canvas units, false when behind the camera).
  static UiDrawList Build(const Vector2& screenPixels, const std::function<bool(const Vector3&, Vector2&)>& project);
};

#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/ImageIO.h"
#include "platform/base/Math.h"

class Camera;
class GameObject;
class SceneManager;

// Draws the scenes' mesh renderers from a camera with OpenGL ES 3.0, then the registered
// overlays (screen canvases and the like). Needs its context to be current.
class Renderer {
 public:
  // Nullptr, with the reason in `error`, when the shaders do not build.
  static std::unique_ptr<Renderer> Create(std::string* error);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  // The renderer made last that still exists, or nullptr.
  static Renderer* Current();

  // Clears to the sky colour and draws everything active in `scenes` as `camera` sees it into
  // the bound framebuffer, then the overlays; ends with a flush, so a software driver does not
  // keep queueing frames that nothing presents.
  void Draw(SceneManager& scenes, const Camera& camera, const Vector2& viewportPixels);
  // The same frame drawn at width × height into a framebuffer of its own and read back (rows
  // top first). False, with the reason in `error`, when the framebuffer cannot be made.
  bool DrawToImage(SceneManager& scenes, const Camera& camera, int width, int height, ImageIO::Image& out,
                   std::string* error);
  // The camera of the last Draw, while it exists.
  const Camera* LastCamera() const;
  // Renderers drawn by the last Draw.
  int LastDrawCount() const { return drawn_; }
  // What the last Draw cost: draw calls of all passes, of the shadow pass alone, triangles
  // and instances.
  struct FrameStats {
    int drawCalls = 0;
    int shadowDrawCalls = 0;
    long triangles = 0;
    int instances = 0;
  };
  const FrameStats& LastStats() const;

  // Models shown inside the interface (UiModelView): what lies under `roots`, on any layer, as
  // `viewProjection` sees it, into the pixel rectangle `viewport` of the bound framebuffer and
  // only inside `scissor` (x, y from the bottom left, width, height). Depth-tested among
  // themselves only (the depth under the scissor is cleared first), lit by the pass's own light,
  // never shadowed, faded by `alpha`. Meant for overlay drawers; leaves the depth test off.
  struct ModelPass {
    std::vector<const GameObject*> roots;
    Matrix4 viewProjection{1.0f};
    Vector3 eye{0.0f};
    Vector3 forward{0.0f, 0.0f, 1.0f};
    Vector3 toLight{0.0f, 1.0f, 0.0f};
    Color lightColor{1.0f};
    Color skyAmbient{0.5f, 0.5f, 0.5f, 1.0f};
    Color groundAmbient{0.3f, 0.3f, 0.3f, 1.0f};
    // What the jellies' rims add; white over the 3D view.
    Color rimColor{1.0f};
    glm::ivec4 viewport{0}, scissor{0};
    float alpha = 1.0f;
  };
  void DrawModels(const ModelPass& pass);

  // Drawers called after the 3D scene of every Draw, lowest order first (equal orders in the
  // order they were added), with the viewport's size in pixels; the depth test is off and
  // alpha blending on when they run. Returns an id for RemoveOverlayDrawer.
  using OverlayDrawer = std::function<void(const Vector2& viewportPixels)>;
  static int AddOverlayDrawer(OverlayDrawer drawer, int order = 0);
  static void RemoveOverlayDrawer(int id);

  struct Impl;

 private:
  Renderer();
  void DrawOverlays(const Vector2& viewport);
  std::unique_ptr<Impl> impl_;
  int drawn_ = 0;
};

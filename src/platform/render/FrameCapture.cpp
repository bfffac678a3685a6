/*
 * Draws the scenes into an image through the current renderer, or through a private one on a
 * windowless context when there is none. Render settles engine, renderer and camera in that order,
 * because the camera choice asks the other two, and then leaves the drawing to DrawToImage;
 * WritePng puts a file on top. The private pair lives in one static, which Release empties.
 */
#include "platform/render/FrameCapture.h"

#include <memory>

#include "platform/render/Camera.h"
#include "platform/render/OffscreenContext.h"
#include "platform/render/Renderer.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"

namespace {
// Made on the first picture taken without a renderer; the renderer goes before its context.
struct Offscreen {
  std::unique_ptr<OffscreenContext> context;
  // Members are destroyed in reverse order of declaration, so this one has to stay below the
  // context.
  std::unique_ptr<Renderer> renderer;
};
Offscreen& Own() {
  static Offscreen own;
  return own;
}

const Camera* FindCamera(const GameObject& go) {
  // An inactive object rules out everything beneath it; otherwise the object comes before its
  // children, depth first.
  if (!go.ActiveSelf()) return nullptr;
  if (const auto* c = go.GetComponent<Camera>(); c && c->Enabled()) return c;
  const Transform* t = go.GetTransform();
  for (int i = 0; i < t->ChildCount(); ++i)
    if (const Camera* c = FindCamera(*t->GetChild(i)->GetGameObject())) return c;
  return nullptr;
}

const Camera* FindCamera(SceneManager& scenes) {
  for (Scene* scene : {scenes.ActiveScene(), scenes.PersistentScene()})
    if (scene)
      for (const auto& root : scene->Roots())
        if (const Camera* c = FindCamera(*root)) return c;
  return nullptr;
}
}  // namespace

namespace FrameCapture {
bool Render(int width, int height, ImageIO::Image& out, std::string* error, const Camera* camera) {
  Engine* engine = Engine::Current();
  if (!engine) {
    if (error) *error = "no engine to take a picture of";
    return false;
  }
  Renderer* renderer = Renderer::Current();
  if (!renderer) {
    Offscreen& own = Own();
    std::string why;
    if (!own.context) own.context = OffscreenContext::Create(&why);
    if (!own.context) {
      if (error) *error = "no OpenGL ES context: " + why;
      return false;
    }
    // GL calls act on the context current on this thread, so this has to come before
    // Renderer::Create.
    own.context->MakeCurrent();
    own.renderer = Renderer::Create(&why);
    if (!own.renderer) {
      if (error) *error = "no renderer: " + why;
      return false;
    }
    renderer = own.renderer.get();
  }
  if (!camera) camera = renderer->LastCamera();
  if (!camera) camera = FindCamera(engine->Scenes());
  if (!camera) {
    if (error) *error = "no camera in the scenes";
    return false;
  }
  return renderer->DrawToImage(engine->Scenes(), *camera, width, height, out, error);
}

bool WritePng(const std::string& path, int width, int height, std::string* error, const Camera* camera) {
  ImageIO::Image image;
  if (!Render(width, height, image, error, camera)) return false;
  // ImageIO::WritePng takes a string and error may be null, so the reason goes through a local.
  std::string why;
  if (!ImageIO::WritePng(path, image, why)) {
    if (error) *error = why;
    return false;
  }
  return true;
}

void Release() {
  Offscreen& own = Own();
  own.renderer.reset();
  own.context.reset();
}
}  // namespace FrameCapture

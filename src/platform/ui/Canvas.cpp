/*
 * Keeps a process-wide list of constructed canvases and answers questions about them: draw order,
 * conversion between pixels and canvas units, and how much of a widget can be seen. Conversions
 * scale by height alone, from the override size when one is set and from Input's size otherwise.
 * The Ui helpers climb from a widget through its parents on each call and cache nothing, so they
 * follow changes to the hierarchy.
 */
#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/device/Input.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/EventSystem.h"

namespace {
// A function-local static, so the list exists before the first canvas registers, whatever the
// order of static initialisation.
std::vector<Canvas*>& Live() {
  static std::vector<Canvas*> list;
  return list;
}
uint64_t g_nextOrder = 0;
Vector2 g_override(0.0f);

const GameObject* ParentObject(const GameObject* go) {
  const Transform* p = go->GetTransform()->Parent();
  return p ? p->GetGameObject() : nullptr;
}
}  // namespace

Canvas::Canvas() : order_(++g_nextOrder) {
  Live().push_back(this);
  EventSystem::Install();
}
// The list holds raw pointers, so a canvas has to leave it before its memory goes.
Canvas::~Canvas() { Live().erase(std::remove(Live().begin(), Live().end(), this), Live().end()); }

Vector2 Canvas::ReferenceSizeFor(const Vector2& px) {
  if (px.x <= 0.0f || px.y <= 0.0f) return {RectTransform::REFERENCE_WIDTH, RectTransform::REFERENCE_HEIGHT};
  // With a reference height of 2688, a 1000 x 2000 screen is 1344 units wide.
  return {RectTransform::REFERENCE_HEIGHT * px.x / px.y, RectTransform::REFERENCE_HEIGHT};
}

Vector2 Canvas::ScreenPixels() { return g_override.x > 0.0f ? g_override : Input::ScreenSize(); }
void Canvas::SetScreenPixelsOverride(const Vector2& pixels) { g_override = pixels; }

Vector2 Canvas::ScreenToCanvas(const Vector2& pixels) {
  Vector2 s = ScreenPixels();
  return s.y > 0.0f ? pixels * (RectTransform::REFERENCE_HEIGHT / s.y) : pixels;
}
Vector2 Canvas::CanvasToScreen(const Vector2& units) {
  Vector2 s = ScreenPixels();
  return s.y > 0.0f ? units * (s.y / RectTransform::REFERENCE_HEIGHT) : units;
}

std::vector<Canvas*> Canvas::AllInDrawOrder() {
  std::vector<Canvas*> out;
  for (Canvas* c : Live())
    if (!c->IsDestroyed() && c->GetGameObject() && !c->GetGameObject()->IsDestroyed()) out.push_back(c);
  std::stable_sort(out.begin(), out.end(), [](const Canvas* a, const Canvas* b) {
    if (a->IsScreenSpace() != b->IsScreenSpace()) return !a->IsScreenSpace();
    if (a->sortOrder_ != b->sortOrder_) return a->sortOrder_ < b->sortOrder_;
    // Creation numbers are unique, so two different canvases never compare equal.
    return a->order_ < b->order_;
  });
  return out;
}

namespace Ui {
float GroupAlpha(const GameObject* go) {
  float a = 1.0f;
  for (const GameObject* o = go; o; o = ParentObject(o))
    for (auto* g : o->GetComponents<CanvasGroup>())
      if (g->Enabled()) a *= g->Alpha();
  return a;
}

bool GroupsLetInput(const GameObject* go) {
  for (const GameObject* o = go; o; o = ParentObject(o))
    for (auto* g : o->GetComponents<CanvasGroup>())
      if (g->Enabled() && (g->Alpha() <= 0.0f || !g->Interactable() || !g->BlocksRaycasts())) return false;
  return true;
}

bool ClipRect(const GameObject* go, UiRect& out) {
  bool any = false;
  UiRect clip;
  for (const GameObject* o = go; o; o = ParentObject(o)) {
    auto* mask = o->GetComponent<RectMask>();
    auto* rect = o->GetComponent<RectTransform>();
    if (!mask || !mask->Enabled() || !rect) continue;
    UiRect r = rect->CanvasRect();
    clip = any ? clip.Intersect(r) : r;
    any = true;
  }
  if (!any) {
    // With no mask the rectangle runs from -1e9 to 1e9 on both axes, so callers can intersect with
    // it as usual.
    out = {Vector2(-1e9f), Vector2(2e9f)};
    return true;
  }
  out = clip;
  return clip.size.x > 0.0f && clip.size.y > 0.0f;
}

bool IsVisible(const GameObject* go) {
  if (!go || go->IsDestroyed() || !go->ActiveInHierarchy()) return false;
  auto* rect = go->GetComponent<RectTransform>();
  if (!rect) return false;
  Canvas* canvas = rect->GetCanvas();
  if (!canvas || !canvas->IsActiveAndEnabled()) return false;
  if (GroupAlpha(go) <= 0.0f) return false;
  for (const GameObject* o = go; o; o = ParentObject(o)) {
    Vector3 s = o->GetTransform()->LocalScale();
    if (s.x == 0.0f || s.y == 0.0f) return false;
  }
  // A world canvas is not tested against the screen or the masks.
  if (!canvas->IsScreenSpace()) return true;
  UiRect r = rect->CanvasRect();
  UiRect screen{Vector2(0.0f), canvas->ReferenceSize()};
  UiRect clip;
  if (!ClipRect(go, clip)) return false;
  // A widget of zero size has no area to overlap with, so it counts as visible when its point lies
  // on the screen.
  return (r.Overlaps(screen) && r.Overlaps(clip)) || (r.size == Vector2(0.0f) && screen.Contains(r.min));
}

std::string PathOf(const GameObject* go) {
  std::string path;
  for (const GameObject* o = go; o; o = ParentObject(o)) {
    path = path.empty() ? o->Name() : o->Name() + "/" + path;
    if (o->GetComponent<Canvas>() && !ParentObject(o)) break;
  }
  return path;
}
}  // namespace Ui

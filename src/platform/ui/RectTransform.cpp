/*
 * Works out a widget's size and place from its anchors, pivot and parent, and converts between its
 * own units and canvas units. Nothing is cached: Size and ToCanvas climb the parents on each call,
 * so a change higher up shows at once and the cost grows with depth. Corners, bounding box and hit
 * test are all built from ToCanvas and LocalRect, so they agree with one another.
 */
#include "platform/ui/RectTransform.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/GameObject.h"
#include "platform/ui/Canvas.h"

namespace {
RectTransform* ParentRect(const RectTransform* r) {
  Transform* p = r->GetTransform()->Parent();
  return p ? p->GetGameObject()->GetComponent<RectTransform>() : nullptr;
}

glm::mat3 Translation(Vector2 t) {
  glm::mat3 m(1.0f);
  m[2] = glm::vec3(t, 1.0f);
  return m;
}
}  // namespace

// Rectangles that do not meet give size zero, not a negative one: x spans 0..10 and 20..30 yield
// min 20, size 0.
UiRect UiRect::Intersect(const UiRect& o) const {
  Vector2 a = glm::max(min, o.min), b = glm::min(Max(), o.Max());
  return {a, glm::max(b - a, Vector2(0.0f))};
}

Vector2 RectTransform::AnchoredPosition() const {
  Vector3 p = GetTransform()->LocalPosition();
  return Vector2(p.x, p.y);
}

void RectTransform::SetAnchoredPosition(const Vector2& p) {
  Vector3 lp = GetTransform()->LocalPosition();
  GetTransform()->SetLocalPosition(Vector3(p.x, p.y, lp.z));
}

// A quaternion about z holds the sine and cosine of half the angle, hence the doubling. The result
// can lie beyond 180 either way.
float RectTransform::RotationDegrees() const {
  const Quaternion& q = GetTransform()->LocalRotation();
  // Widgets turn about z only.
  return glm::degrees(2.0f * std::atan2(q.z, q.w));
}

void RectTransform::SetRotationDegrees(float deg) {
  GetTransform()->SetLocalRotation(math::AngleAxis(deg, Vector3(0, 0, 1)));
}

Vector2 RectTransform::Scale2D() const {
  Vector3 s = GetTransform()->LocalScale();
  return Vector2(s.x, s.y);
}

void RectTransform::SetScale2D(const Vector2& s) {
  Vector3 ls = GetTransform()->LocalScale();
  GetTransform()->SetLocalScale(Vector3(s.x, s.y, ls.z));
}

Vector2 RectTransform::Size() const {
  if (Canvas* c = GetComponent<Canvas>(); c && c->IsScreenSpace()) return c->ReferenceSize();
  RectTransform* parent = ParentRect(this);
  Vector2 parentSize = parent ? parent->Size() : Vector2(0.0f);
  // Anchors 0 and 1 in a parent 1000 wide with a size delta of -100 give 900; equal anchors leave
  // the size delta alone.
  return (anchorMax_ - anchorMin_) * parentSize + sizeDelta_;
}

UiRect RectTransform::LocalRect() const {
  Vector2 size = Size();
  if (Canvas* c = GetComponent<Canvas>(); c && c->IsScreenSpace()) return {Vector2(0.0f), size};
  // With pivot 0.5 a width of 200 runs from -100 to 100.
  return {-pivot_ * size, size};
}

glm::mat3 RectTransform::ToCanvas() const {
  // A screen canvas is the frame of reference itself; a world canvas draws its own rectangle
  // around its projected position, so its matrix stops at its root too.
  if (Canvas* c = GetComponent<Canvas>(); c && (c->IsScreenSpace() || !ParentRect(this))) return glm::mat3(1.0f);
  RectTransform* parent = ParentRect(this);
  Vector2 anchorPoint(0.0f);
  glm::mat3 parentMatrix(1.0f);
  if (parent) {
    UiRect pr = parent->LocalRect();
    Vector2 amin = pr.min + anchorMin_ * pr.size, amax = pr.min + anchorMax_ * pr.size;
    // The pivot also picks the point between the anchors. In a parent spanning -500..500, anchors
    // 0.5 and 1 span 0..500, and pivot 0.5 puts the point at 250.
    anchorPoint = amin + (amax - amin) * pivot_;
    parentMatrix = parent->ToCanvas();
  }
  const float rad = glm::radians(RotationDegrees());
  const float c = std::cos(rad), s = std::sin(rad);
  glm::mat3 rot(1.0f);
  rot[0] = glm::vec3(c, s, 0.0f);
  rot[1] = glm::vec3(-s, c, 0.0f);
  glm::mat3 scale(1.0f);
  Vector2 sc = Scale2D();
  scale[0][0] = sc.x;
  scale[1][1] = sc.y;
  // Read from the right: scale and turn happen about the pivot, which is the origin, before the
  // move. Another order would swing the widget around its parent's anchor point.
  return parentMatrix * Translation(anchorPoint + AnchoredPosition()) * rot * scale;
}

void RectTransform::CanvasCorners(Vector2 out[4]) const {
  glm::mat3 m = ToCanvas();
  UiRect r = LocalRect();
  const Vector2 local[4] = {r.min, {r.Max().x, r.min.y}, r.Max(), {r.min.x, r.Max().y}};
  for (int i = 0; i < 4; ++i) out[i] = Vector2(m * glm::vec3(local[i], 1.0f));
}

UiRect RectTransform::CanvasRect() const {
  Vector2 c[4];
  CanvasCorners(c);
  Vector2 a = c[0], b = c[0];
  for (auto& p : c) {
    a = glm::min(a, p);
    b = glm::max(b, p);
  }
  return {a, b - a};
}

bool RectTransform::ContainsCanvasPoint(const Vector2& p) const {
  glm::mat3 m = ToCanvas();
  // A widget scaled to nothing has no inside.
  if (std::abs(glm::determinant(m)) < 1e-12f) return false;
  // Testing in the widget's own units keeps the hit exact for a turned widget, where CanvasRect
  // would be too large.
  Vector2 local(glm::inverse(m) * glm::vec3(p, 1.0f));
  return LocalRect().Contains(local);
}

Canvas* RectTransform::GetCanvas() const {
  // The search starts at the widget itself, so a canvas finds itself and a nested one hides those
  // above.
  for (Transform* t = GetTransform(); t; t = t->Parent())
    if (auto* c = t->GetGameObject()->GetComponent<Canvas>()) return c;
  return nullptr;
}

/*
 * Works out the camera that fits a set of 3D models into a widget's rectangle. FramedBounds merges
 * the world boxes of the renderers to fit, and Frame turns that box, the view direction and the
 * rectangle's aspect into one view-projection matrix and a world light direction. Frame also
 * remembers the box it last fitted, in the widget's own space, so its result depends on earlier
 * calls as well as on where the models are now.
 */
#include "platform/ui/UiModelView.h"

#include <cmath>
#include <glm/gtx/component_wise.hpp>
#include <limits>
#include <vector>

#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"

void UiModelView::SetViewDirection(const Vector3& d) {
  // A vector of almost no length has no direction to normalize, so it leaves the previous
  // direction in place.
  if (glm::dot(d, d) > 1e-12f) direction_ = glm::normalize(d);
}

bool UiModelView::FramedBounds(Bounds& out) const {
  GameObject* root = fitTarget.Get() ? fitTarget.Get() : GetGameObject();
  if (!root) return false;
  bool any = false;
  if (!root->ActiveInHierarchy()) return false;
  // Without a target the view's own object is searched with its children, whatever
  // fitTargetChildren says.
  const std::vector<MeshRenderer*> renderers = fitTargetChildren || !fitTarget.Get()
                                                   ? root->GetComponentsInChildren<MeshRenderer>()
                                                   : root->GetComponents<MeshRenderer>();
  for (MeshRenderer* r : renderers) {
    if (!r->Enabled() || !r->GetMesh() || r->GetMesh()->indices.empty()) continue;
    const Bounds b = r->WorldBounds();
    // The first box replaces whatever the caller left in `out`; merging it instead would keep that
    // old content in the result.
    if (!any) {
      out = b;
      any = true;
    } else {
      out.Encapsulate(b.Min());
      out.Encapsulate(b.Max());
    }
  }
  return any;
}

namespace {
// The box around `b` after `m`.
Bounds Transformed(const Matrix4& m, const Bounds& b) {
  // Each column's absolute values are weighted by the half size on that axis: a 2 x 2 x 2 box
  // turned 45 degrees about z reaches 0.707 + 0.707 = 1.414 in x and y.
  Vector3 extent(0.0f);
  for (int i = 0; i < 3; ++i) extent += glm::abs(Vector3(m[i])) * b.Extents()[i];
  return Bounds{Vector3(m * Vector4(b.center, 1.0f)), extent * 2.0f};
}
}  // namespace

bool UiModelView::Frame(float aspect, Shot& out) const {
  Bounds box;
  if (aspect <= 0.0f || !FramedBounds(box)) return false;
  // Held in the widget's own space, so moving the widget moves the framing with it.
  const Matrix4& toWorld = GetTransform()->LocalToWorldMatrix();
  // A widget scaled flat has no usable inverse, so the world box is then framed directly and the
  // remembered one is left alone.
  if (std::abs(glm::determinant(glm::mat3(toWorld))) > 1e-12f) {
    const Bounds local = Transformed(GetTransform()->WorldToLocalMatrix(), box);
    // With a half diagonal of 2 the slack is 0.1: the box is fitted again once a side moves out by
    // more than 0.1 or in by more than 0.2.
    const float slack = glm::length(framed_.Extents()) * FRAME_SLACK;
    const Vector3 outgrown = glm::max(local.Max() - framed_.Max(), framed_.Min() - local.Min());
    const Vector3 shrunk = glm::min(local.Max() - framed_.Max(), framed_.Min() - local.Min());
    if (!hasFramed_ || glm::compMax(outgrown) > slack || glm::compMin(shrunk) < -slack * 2.0f) {
      framed_ = local;
      hasFramed_ = true;
    }
    box = Transformed(toWorld, framed_);
  }
  const Vector3 forward = direction_;
  // Looking almost straight up or down, y would be nearly parallel to forward and their cross
  // product close to zero.
  const Vector3 hint = std::abs(forward.y) > 0.99f ? Vector3(0.0f, 0.0f, 1.0f) : Vector3(0.0f, 1.0f, 0.0f);
  // Left-handed world: right = up × forward.
  const Vector3 right = glm::normalize(glm::cross(hint, forward));
  const Vector3 up = glm::cross(forward, right);
  const float radius = std::max(glm::length(box.Extents()), 1e-3f);
  const bool perspective = fov_ > 0.0f;
  // Far enough for the box's bounding sphere to fit the field of view, so every corner has a
  // positive z for the division below.
  const float distance =
      perspective ? radius / std::sin(glm::radians(std::min(fov_, 170.0f)) * 0.5f) + radius * 0.1f : radius * 2.0f;
  const Vector3 eye = box.center - forward * distance;

  // The box's corners as the view sees them: slopes (x/z, y/z) in perspective, else plain x, y.
  float lo[2] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  float hi[2] = {-lo[0], -lo[1]};
  float nearest = std::numeric_limits<float>::max(), farthest = 0.0f;
  const Vector3 e = box.Extents();
  for (int i = 0; i < 8; ++i) {
    const Vector3 corner = box.center + Vector3(i & 1 ? e.x : -e.x, i & 2 ? e.y : -e.y, i & 4 ? e.z : -e.z);
    const Vector3 rel = corner - eye;
    const float z = glm::dot(rel, forward);
    const float k = perspective ? 1.0f / z : 1.0f;
    const float xy[2] = {glm::dot(rel, right) * k, glm::dot(rel, up) * k};
    for (int a = 0; a < 2; ++a) {
      lo[a] = std::min(lo[a], xy[a]);
      hi[a] = std::max(hi[a], xy[a]);
    }
    nearest = std::min(nearest, z);
    farthest = std::max(farthest, z);
  }
  // Grow the models' extent to the rectangle's shape, centred, with the padding around it.
  const float fill = 1.0f - 2.0f * padding_;
  const float cx = (lo[0] + hi[0]) * 0.5f, cy = (lo[1] + hi[1]) * 0.5f;
  // With padding 0.06 the fill is 0.88, so a half height of 0.44 becomes 0.5. The half width is
  // divided by the aspect first, to compare both as heights.
  const float halfH = std::max({(hi[1] - lo[1]) * 0.5f, (hi[0] - lo[0]) * 0.5f / aspect, 1e-6f}) / fill;
  const float halfW = halfH * aspect;
  // Room in depth for the wobble and whatever sticks out of the boxes.
  const float nearPlane = std::max(nearest - radius * 0.5f, distance * 0.05f);
  const float farPlane = farthest + radius * 0.5f;
  Matrix4 projection;
  if (perspective) {
    // Slopes times the near distance give the window's edges on the near plane, which is what
    // glm::frustum takes.
    projection = glm::frustum((cx - halfW) * nearPlane, (cx + halfW) * nearPlane, (cy - halfH) * nearPlane,
                              (cy + halfH) * nearPlane, nearPlane, farPlane);
  } else {
    projection = glm::ortho(cx - halfW, cx + halfW, cy - halfH, cy + halfH, nearPlane, farPlane);
  }
  // Into GL's right-handed view looking down -z, as the renderer's cameras are.
  Matrix4 placed(1.0f);
  placed[0] = Vector4(right, 0.0f);
  placed[1] = Vector4(up, 0.0f);
  placed[2] = Vector4(forward, 0.0f);
  placed[3] = Vector4(eye, 1.0f);
  const Matrix4 view = glm::scale(Matrix4(1.0f), Vector3(1.0f, 1.0f, -1.0f)) * glm::inverse(placed);
  out.viewProjection = projection * view;
  out.eye = eye;
  out.forward = forward;
  out.toLight = glm::normalize(right * toLight.x + up * toLight.y + forward * toLight.z);
  return true;
}

/*
 * Gives a renderer its own material copy when one is asked for, and derives its world box from the
 * box stored in the mesh.
 */
#include "platform/render/MeshRenderer.h"

#include "platform/scene/GameObject.h"

Material* MeshRenderer::GetMaterial() {
  // SetSharedMaterial clears this flag, so the next call after it copies again.
  if (!ownsMaterial_) {
    material_ = material_ ? std::make_shared<Material>(*material_) : std::make_shared<Material>("Default");
    ownsMaterial_ = true;
  }
  return material_.get();
}

void MeshRenderer::SetMaterial(const MaterialPtr& m) {
  material_ = m ? std::make_shared<Material>(*m) : std::make_shared<Material>("Default");
  ownsMaterial_ = true;
}

Bounds MeshRenderer::WorldBounds() const {
  const Transform* t = GetTransform();
  if (!t) return {};
  if (!mesh_) return Bounds{t->Position(), Vector3(0.0f)};
  const Bounds& b = mesh_->GetBounds();
  const Matrix4& m = t->LocalToWorldMatrix();
  Vector3 c = Vector3(m * Vector4(b.center, 1.0f));
  Vector3 e = b.Extents();
  // Extent of a transformed box: sum of the absolute axis contributions.
  Vector3 we(0.0f);
  // Column i of m is local axis i in the world, scale included. A unit cube turned 45 degrees
  // about y reaches 2 * 0.707 * 0.5 = 0.707 along x.
  for (int i = 0; i < 3; ++i) we += glm::abs(Vector3(m[i])) * e[i];
  return Bounds{c, we * 2.0f};
}

/*
 * Bakes the meshes of the active objects under the batch's object into one mesh in that object's
 * space. A call to Merged gathers a fresh list of parts and compares it with the list of the last
 * build, so vertices are transformed and copied only when the two differ.
 */
#include "platform/render/StaticBatch.h"

#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"

namespace {
Color PartColor(const MeshRenderer& r) {
  const Material* m = r.SharedMaterial().get();
  if (!m) return Color(1.0f);
  auto it = m->Colors().find("_MainColor");
  return it != m->Colors().end() ? it->second : m->MainColor();
}

template <class F>
void EachRenderer(const GameObject& go, F&& f) {
  // An inactive object leaves out its whole subtree, while a disabled renderer leaves out only
  // itself.
  if (!go.ActiveSelf()) return;
  for (const auto& c : go.Components())
    if (const auto* r = dynamic_cast<const MeshRenderer*>(c.get()); r && r->Enabled() && r->GetMesh()) f(*r);
  const Transform* t = go.GetTransform();
  for (int i = 0; i < t->ChildCount(); ++i) EachRenderer(*t->GetChild(i)->GetGameObject(), f);
}
}  // namespace

const MeshPtr& StaticBatch::Merged(bool* castShadows) {
  const GameObject* root = GetGameObject();
  const Matrix4 toRoot = glm::inverse(GetTransform()->LocalToWorldMatrix());
  std::vector<Part> now;
  std::vector<MeshPtr> meshes;
  bool casts = false;
  EachRenderer(*root, [&](const MeshRenderer& r) {
    now.push_back({r.GetMesh().get(), PartColor(r), toRoot * r.GetTransform()->LocalToWorldMatrix()});
    meshes.push_back(r.GetMesh());
    casts = casts || r.CastShadows();
  });
  casts_ = casts;
  if (castShadows) *castShadows = casts_;
  // A batch that never had parts matches its empty list here and returns nullptr without counting
  // a build.
  if (now == parts_ && (merged_ || now.empty())) return merged_;
  parts_ = std::move(now);
  // Parts are compared by mesh address, so holding the meshes also keeps a freed address from
  // being reused by a different mesh.
  keep_ = std::move(meshes);
  ++builds_;
  if (parts_.empty()) {
    merged_.reset();
    return merged_;
  }
  auto m = std::make_shared<Mesh>();
  m->name = root->Name() + " (merged)";
  for (size_t i = 0; i < parts_.size(); ++i) {
    const Mesh& part = *keep_[i];
    const Matrix4& local = parts_[i].local;
    // The inverse transpose keeps normals perpendicular to their surface under uneven scale.
    const glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(local)));
    // Shifts the part's indices past the vertices already merged: after a 24-vertex part, index 0
    // becomes 24.
    const uint32_t base = static_cast<uint32_t>(m->vertices.size());
    for (size_t v = 0; v < part.vertices.size(); ++v) {
      m->vertices.push_back(Vector3(local * Vector4(part.vertices[v], 1.0f)));
      const Vector3 n = v < part.normals.size() ? part.normals[v] : Vector3(0.0f, 1.0f, 0.0f);
      m->normals.push_back(math::Normalized(normal * n));
      m->colors.push_back(parts_[i].color);
    }
    for (uint32_t index : part.indices) m->indices.push_back(base + index);
  }
  m->RecalculateBounds();
  merged_ = m;
  return merged_;
}

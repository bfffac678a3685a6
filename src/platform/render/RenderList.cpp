#include "platform/render/RenderList.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/StaticBatch.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"

namespace {
// Boxes up to this size get their edges darkened; the ground and such large slabs do not.
constexpr float EDGE_BOX_LIMIT = 60.0f;
constexpr float EDGE_DARKENING = 0.28f;

struct Item {
  const Material* material;
  const MeshPtr* mesh;
  RenderList::Shader shader;
  int queue;
  bool blended;
  bool large;
  float depth;
  RenderList::Instance instance;
};

bool IsBox(const Mesh& mesh) { return mesh.vertices.size() == 24 && mesh.indices.size() == 36; }

// A jelly's body keeps its tint in "_MainColor"; everything else in the main colour.
Color ColorOf(const Material* m) {
  if (!m) return Color(1.0f);
  auto it = m->Colors().find("_MainColor");
  return it != m->Colors().end() ? it->second : m->MainColor();
}

// Consecutive items of one mesh and shader become one instanced batch; a jelly is a batch of its own.
void AppendBatches(const std::vector<Item>& items, bool merge, std::vector<RenderList::Instance>& instances,
                   std::vector<RenderList::Batch>& out) {
  for (const Item& it : items) {
    RenderList::Batch* last = out.empty() ? nullptr : &out.back();
    const bool joins = merge && last && last->mesh == *it.mesh && last->shader == it.shader &&
                       it.shader == RenderList::Shader::Lit && last->queue == it.queue && last->blended == it.blended &&
                       last->first + last->count == static_cast<int>(instances.size());
    if (!joins) {
      RenderList::Batch b;
      b.mesh = *it.mesh;
      b.shader = it.shader;
      b.queue = it.queue;
      b.blended = it.blended;
      b.material = it.material;
      b.first = static_cast<int>(instances.size());
      out.push_back(b);
    }
    instances.push_back(it.instance);
    ++out.back().count;
  }
}

// Groups opaque items by (queue, shader, mesh) in the order each group is first met, so the
// batches come out the same run to run.
void AppendGrouped(std::vector<Item>& items, std::vector<RenderList::Instance>& instances,
                   std::vector<RenderList::Batch>& out) {
  std::unordered_map<const Mesh*, int> group;
  std::vector<std::vector<const Item*>> groups;
  for (const Item& it : items) {
    auto [at, fresh] = group.try_emplace(it.mesh->get(), static_cast<int>(groups.size()));
    if (fresh) groups.emplace_back();
    groups[at->second].push_back(&it);
  }
  for (auto& g : groups) {
    std::vector<Item> run;
    run.reserve(g.size());
    for (const Item* it : g) run.push_back(*it);
    AppendBatches(run, true, instances, out);
  }
}
}  // namespace

bool BoxInFrustum(const Matrix4& vp, const Bounds& box) {
  // The frustum's planes from the rows of the matrix; a box is out when wholly behind one.
  const glm::mat4 t = glm::transpose(vp);
  const Vector4 planes[6] = {t[3] + t[0], t[3] - t[0], t[3] + t[1], t[3] - t[1], t[3] + t[2], t[3] - t[2]};
  const Vector3 c = box.center, e = box.Extents();
  for (const Vector4& p : planes) {
    const float r = e.x * std::abs(p.x) + e.y * std::abs(p.y) + e.z * std::abs(p.z);
    if (glm::dot(Vector3(p), c) + p.w + r < 0.0f) return false;
  }
  return true;
}

void RenderList::Clear() {
  instances.clear();
  main.clear();
  shadow.clear();
  particleFirst = particleCount = 0;
  renderers = 0;
}

void RenderList::Build(SceneManager& scenes, const View& view, const Matrix4* lightViewProjection) {
  std::vector<const GameObject*> roots;
  for (Scene* scene : {scenes.PersistentScene(), scenes.ActiveScene()})
    if (scene)
      for (const auto& root : scene->Roots()) roots.push_back(root.get());
  Build(roots, view, lightViewProjection);
}

void RenderList::Build(const std::vector<const GameObject*>& roots, const View& view,
                       const Matrix4* lightViewProjection) {
  Clear();
  // Per queue: opaque and blended items; casters by mesh for the shadow pass.
  std::vector<int> queues;
  std::unordered_map<int, std::pair<std::vector<Item>, std::vector<Item>>> byQueue;
  std::vector<Item> casters;
  std::vector<const ParticleSystem*> systems;

  // One renderer's mesh at `model` becomes an item of the passes it shows in.
  auto add = [&](const Material* m, const MeshPtr* mesh, const Matrix4& model, const Bounds& box, bool castsShadow) {
    const Shader shader = m && m->ShaderName() == "Jelly" ? Shader::Jelly : Shader::Lit;
    const bool seen = BoxInFrustum(view.viewProjection, box);
    const bool casts = lightViewProjection && castsShadow && BoxInFrustum(*lightViewProjection, box);
    if (!seen && !casts) return;
    Item it;
    it.material = m;
    it.mesh = mesh;
    it.shader = shader;
    it.queue = m ? m->RenderQueue() : 2000;
    it.instance.model = model;
    it.instance.color = ColorOf(m);
    it.instance.color.w *= view.alpha;
    const float largest = std::max(box.size.x, std::max(box.size.y, box.size.z));
    it.large = largest >= EDGE_BOX_LIMIT;
    it.instance.params.x = shader == Shader::Lit && IsBox(**it.mesh) && !it.large ? EDGE_DARKENING : 0.0f;
    it.blended = shader == Shader::Jelly || it.instance.color.w < 0.999f;
    it.depth = glm::dot(box.center - view.eye, view.forward);
    if (casts) casters.push_back(it);
    if (!seen) return;
    auto [slot, fresh] = byQueue.try_emplace(it.queue);
    if (fresh) queues.push_back(it.queue);
    (it.blended ? slot->second.second : slot->second.first).push_back(it);
    ++renderers;
  };
  // Merged meshes of static batches, kept alive for the frame; their colours are in the vertices.
  std::vector<std::unique_ptr<MeshPtr>> merged;

  auto visit = [&](auto& self, const GameObject& go, bool batched) -> void {
    if (!go.ActiveSelf()) return;
    const bool shown = (view.layers >> (go.Layer() & 31) & 1u) != 0;
    // A batch on a layer left out leaves out what it merged.
    if (!batched)
      if (auto* batch = go.GetComponent<StaticBatch>(); batch && batch->Enabled()) {
        bool casts = false;
        const MeshPtr& mesh = shown ? batch->Merged(&casts) : MeshPtr();
        if (mesh && !mesh->indices.empty()) {
          merged.push_back(std::make_unique<MeshPtr>(mesh));
          const Matrix4& world = go.GetTransform()->LocalToWorldMatrix();
          const Bounds& b = mesh->GetBounds();
          Vector3 extent(0.0f);
          for (int i = 0; i < 3; ++i) extent += glm::abs(Vector3(world[i])) * b.Extents()[i];
          add(nullptr, merged.back().get(), world, Bounds{Vector3(world * Vector4(b.center, 1.0f)), extent * 2.0f},
              casts);
        }
        batched = true;
      }
    for (const auto& comp : go.Components()) {
      if (!shown) break;
      if (const auto* ps = dynamic_cast<const ParticleSystem*>(comp.get())) {
        if (ps->Enabled() && ps->ParticleCount() > 0) systems.push_back(ps);
        continue;
      }
      if (batched) continue;
      const auto* r = dynamic_cast<const MeshRenderer*>(comp.get());
      if (!r || !r->Enabled() || !r->GetMesh() || r->GetMesh()->indices.empty()) continue;
      add(r->SharedMaterial().get(), &r->GetMesh(), go.GetTransform()->LocalToWorldMatrix(), r->WorldBounds(),
          r->CastShadows());
    }
    const Transform* t = go.GetTransform();
    for (int i = 0; i < t->ChildCount(); ++i) self(self, *t->GetChild(i)->GetGameObject(), batched);
  };
  for (const GameObject* root : roots)
    if (root) visit(visit, *root, false);

  std::sort(queues.begin(), queues.end());
  for (int q : queues) {
    auto& [opaque, blended] = byQueue[q];
    // Slabs as large as the ground go after the rest, so whatever stands on them hides their
    // pixels before they are shaded.
    std::stable_partition(opaque.begin(), opaque.end(), [](const Item& it) { return !it.large; });
    AppendGrouped(opaque, instances, main);
    // Far to near, so each blended body shows what lies behind it; ties keep the scene's order.
    std::stable_sort(blended.begin(), blended.end(), [](const Item& a, const Item& b) { return a.depth > b.depth; });
    AppendBatches(blended, true, instances, main);
  }
  // Casters only need depth: one batch per mesh, whatever the material.
  for (Item& c : casters) {
    c.shader = Shader::Lit;
    c.queue = 0;
    c.blended = false;
  }
  AppendGrouped(casters, instances, shadow);

  particleFirst = static_cast<int>(instances.size());
  for (const ParticleSystem* ps : systems) {
    for (const ParticleSystem::Particle& p : ps->Particles()) {
      const float life = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
      Instance in;
      const float size = p.size * glm::mix(1.0f, ps->EndSizeScale(), life);
      in.model = glm::translate(Matrix4(1.0f), ps->WorldPosition(p)) *
                 glm::rotate(Matrix4(1.0f), p.spin * p.age, p.axis) * glm::scale(Matrix4(1.0f), Vector3(size));
      in.color = p.color;
      // Full for most of the life, then fading out.
      in.color.w *= std::clamp((1.0f - life) * 3.0f, 0.0f, 1.0f);
      instances.push_back(in);
    }
  }
  particleCount = static_cast<int>(instances.size()) - particleFirst;
}

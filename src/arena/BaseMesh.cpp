/*
 * Turns the child objects of a model being authored into the part list of its BaseModel. The steps
 * share `datas`: SortChild orders the children by height, InitData makes one entry per child in
 * that order, ReplacePosition takes over positions from a reference object, and Write hands the
 * entries to `baseModel`. SortChild and InitData do nothing once the counts add up to more than
 * zero, so they belong before any Count is filled in.
 */
#include "arena/BaseMesh.h"

#include <cmath>

#include "arena/ArenaAssets.h"
#include "core/Util.h"
#include "platform/assets/Assets.h"

namespace {
const char* const INIT_PALETTES[] = {"Color/RGB", "Color/Color02", "Color/Color03"};

// (b.y - a.y) * 1000 rounded: highest first, heights closer than 0.0005 equal.
long CompareHeight(Transform* a, Transform* b) {
  return std::lround((static_cast<double>(b->Position().y) - a->Position().y) * 1000.0);
}
}  // namespace

int BaseMesh::TotalCount() const {
  int sum = 0;
  for (const Data& d : datas) sum += d.Count;
  return sum;
}

void BaseMesh::SortChild() {
  if (TotalCount() > 0) return;
  Transform* self = GetTransform();
  if (!self) return;
  std::vector<Transform*> children;
  for (int i = 0; i < self->ChildCount(); ++i) children.push_back(self->GetChild(i));
  // Insertion sort: stable, and well defined although "equal within 0.0005" is not transitive.
  for (size_t i = 1; i < children.size(); ++i) {
    Transform* t = children[i];
    size_t j = i;
    while (j > 0 && CompareHeight(t, children[j - 1]) < 0) {
      children[j] = children[j - 1];
      --j;
    }
    children[j] = t;
  }
  // Moving each child to the front in turn reverses the sorted list: heights 1, 3, 2 sort to 3, 2,
  // 1 and end as siblings 1, 2, 3, so InitData lists the lowest part first.
  for (Transform* t : children) t->SetAsFirstSibling();
}

void BaseMesh::InitData() {
  // Rebuilding `datas` would wipe counts and colour choices already entered, so a total above zero
  // stops it.
  if (TotalCount() > 0) return;
  Transform* self = GetTransform();
  if (!self) return;
  RegisterArenaAssetTypes();
  std::vector<ColorGroupPtr> palettes;
  // A palette that fails to load still takes its place as null, so colour entries keep the order
  // of INIT_PALETTES.
  for (const char* key : INIT_PALETTES) palettes.push_back(Assets::Load<ColorGroup>(key));
  datas.clear();
  std::vector<GameObject*> children;
  for (int i = 0; i < self->ChildCount(); ++i) children.push_back(self->GetChild(i)->GetGameObject());
  for (GameObject* child : children) {
    Data d;
    for (const ColorGroupPtr& p : palettes) d.ColorRef.push_back({p, 0});
    d.Position = child->GetTransform()->LocalPosition();
    d.Mesh = child->GetComponent<MeshRenderer>();
    datas.push_back(std::move(d));
    child->SetActive(false);
  }
}

void BaseMesh::ReplacePosition() {
  GameObject* ref = posRef.Get();
  Transform* self = GetTransform();
  if (!ref || !self) return;
  Transform* refT = ref->GetTransform();
  for (int i = 0; i < refT->ChildCount(); ++i) {
    Transform* c = refT->GetChild(i);
    Transform* mine = self->Find(c->GetGameObject()->Name());
    if (!mine) continue;
    mine->SetLocalPosition(c->LocalPosition());
    MeshRenderer* renderer = mine->GetGameObject()->GetComponent<MeshRenderer>();
    // The matching entry must follow the child, since Write and BuildPreview read the position
    // from `datas`.
    for (Data& d : datas)
      if (renderer && d.Mesh == renderer) {
        d.Position = c->LocalPosition();
        break;
      }
  }
}

void BaseMesh::Write() {
  if (!baseModel) return;
  std::vector<BaseModel::ModelData> out;
  for (const Data& d : datas) {
    BaseModel::ModelData m;
    m.ColorRefs = d.ColorRef;
    m.Count = d.Count;
    m.Position = d.Position;
    if (MeshRenderer* r = d.Mesh.Get()) {
      m.Mesh = r->GetMesh();
      // Taken in world space, so the scale of the object and its parents counts, whereas Position
      // is local.
      m.Size = r->WorldBounds().size;
    }
    out.push_back(std::move(m));
  }
  baseModel->SetModelPosition(std::move(out));
}

BaseMesh::Preview BaseMesh::BuildPreview() const {
  Preview preview;
  Transform* self = GetTransform();
  if (!self) return preview;
  float widest = 0.0f, top = 0.0f;
  bool any = false;
  for (const Data& d : datas)
    if (MeshRenderer* r = d.Mesh.Get()) {
      Bounds b = r->WorldBounds();
      widest = std::max(widest, b.size.x);
      // The first mesh sets the top outright; comparing it with the initial 0 would give a wrong
      // top for a model wholly below y = 0.
      top = any ? std::max(top, b.Max().y) : b.Max().y;
      any = true;
    }
  // With a widest part of 4, the copies for colour entries 0, 1 and 2 stand at x offsets 0, 8 and
  // 16.
  const float w = 2.0f * widest;
  for (size_t i = 0; i < datas.size(); ++i) {
    const Data& d = datas[i];
    MeshRenderer* r = d.Mesh.Get();
    if (!r) continue;
    Vector3 place = self->TransformPoint(d.Position);
    for (size_t e = 0; e < 3 && e < d.ColorRef.size(); ++e) {
      const auto& ref = d.ColorRef[e];
      Color c(1.0f);
      if (ref.Ref && ref.ColorID >= 0 && ref.ColorID < ref.Ref->GetCubeMaterialCount())
        c = ref.Ref->cubeMaterials[ref.ColorID]->GetColor("_BaseColor");
      preview.wires.push_back({r->GetMesh(), place + Vector3(w * static_cast<float>(e), 0.0f, 0.0f), c});
    }
    std::string meshName = r->GetMesh() ? r->GetMesh()->name : std::string();
    preview.labels.push_back(
        {std::to_string(i) + " " + meshName + " " + std::to_string(d.Count), r->WorldBounds().center});
  }
  preview.labels.push_back(
      {"Total " + std::to_string(TotalCount()), Vector3(self->Position().x, top + 5.0f, self->Position().z)});
  return preview;
}

void BaseMesh::DrawGizmos() const {
  for (const Label& l : BuildPreview().labels) Util::GizmoText(l.text, l.position, Color(1.0f), 14);
}

/*
 * Builds voxel models on a team's plate out of the cubes handed to it. NewBaseModel sets up a root
 * with one hidden object per part and moves the previous model aside; AddCube then sends cubes
 * flying to the current part, and reveals that part once its count is exceeded. Both work on the
 * same current model, part index and cube count, so a model must be set before cubes can build
 * anything. Finished models stay on the plate until Clean destroys them.
 */
#include "arena/TeamPlate.h"

#include <string>

#include "arena/StageSetting.h"
#include "core/GameManager.h"
#include "core/Util.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/StaticBatch.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Tween.h"
#include "units/GameCube.h"

MeshRenderer* TeamPlate::GetRenderer() const { return render.Get(); }

void TeamPlate::ShowConfetti() {
  if (GameObject* confetti = confettiObj.Get()) confetti->SetActive(true);
}

// Cancels the plate's own scale for a child root: a plate scaled by 4 gives 0.25. Only x is read,
// so the plate is taken to be scaled evenly; a zero scale falls back to 1 to avoid the division.
Vector3 TeamPlate::GetRootScale() const {
  const float sx = GetTransform()->LocalScale().x;
  return sx != 0.0f ? Vector3(1.0f / sx) : Vector3(1.0f);
}

// Slot 0 is the building spot toward the front; 1 to 4 form a back row spaced 0.27 of the width,
// and 5 to 7 a second row in the gaps. With width and depth 10, slot 1 lies 4.05 left and 2 back.
// Any other index gives the middle of the back row, and without a renderer every slot collapses
// onto the plate's position.
Vector3 TeamPlate::GetPlatePos(int index) const {
  const Transform* t = GetTransform();
  const Vector3 p = t->Position(), f = t->Forward(), r = t->Right();
  Vector3 size(0.0f);
  if (MeshRenderer* renderer = render.Get()) size = renderer->WorldBounds().size;
  const float w = size.x, d = size.z;
  const Vector3 b = p - f * (0.2f * d);
  switch (index) {
    case 0:
      return p + f * (0.3f * d);
    case 1:
      return b - r * (0.405f * w);
    case 2:
      return b - r * (0.135f * w);
    case 3:
      return b + r * (0.135f * w);
    case 4:
      return b + r * (0.405f * w);
    // The second row uses the width for its forward offset too.
    case 5:
      return b - r * (0.27f * w) + f * (0.2f * w);
    case 6:
      return b + r * (0.27f * w) + f * (0.2f * w);
    case 7:
      return b + f * (0.2f * w);
    default:
      return b;
  }
}

// The stage above the plate in the hierarchy wins over the game manager's. The result may be null,
// and the stage keeps ownership of it.
const ColorGroup* TeamPlate::Palette() const {
  if (auto* stage = GetGameObject()->GetComponentInParent<StageSetting>()) return stage->GetColorGroup().get();
  if (GameManager* gm = GameManager::Instance())
    if (StageSetting* stage = gm->GetStageSetting()) return stage->GetColorGroup().get();
  return nullptr;
}

void TeamPlate::NewBaseModel(const BaseModelPtr& model) {
  // A model without parts could never be finished; the plate keeps what it has.
  if (!model || model->GetModelCount() == 0) {
    Log::Warning("TeamPlate: no voxel model with parts to build" +
                 std::string(model ? " (\"" + model->name + "\" has none)" : ""));
    return;
  }
  const Vector3 rootScale = GetRootScale();
  if (currentPlateModel)
    if (GameObject* oldRoot = currentPlateModel->Root.Get()) {
      Transform* t = oldRoot->GetTransform();
      Tweens::Scale(t, rootScale * 0.5f, MOVE_ASIDE_TIME).SetEase(Ease::OutQuad);
      // The count is taken before the new model is appended, so the first model retires to slot 1,
      // the second to slot 2.
      Tweens::Move(t, GetPlatePos(static_cast<int>(plateModels.size())), MOVE_ASIDE_TIME).SetEase(Ease::InBack);
      Tweens::LocalRotate(t, Quaternion(1, 0, 0, 0), MOVE_ASIDE_TIME);
    }

  auto plateModel = std::make_shared<PlateModel>();
  plateModel->Model = model;
  GameObject* root = GameObject::Create("Root " + std::to_string(plateModels.size()), GetTransform());
  Transform* rootT = root->GetTransform();
  rootT->SetLocalScale(rootScale);
  rootT->SetPosition(GetPlatePos(0));
  rootT->SetLocalRotation(math::Euler(0.0f, ROOT_YAW, 0.0f));
  plateModel->Root = root;

  const ColorGroup* palette = Palette();
  for (int i = 0; i < model->GetModelCount(); ++i) {
    const BaseModel::ModelData* data = model->GetModelData(i);
    GameObject* part = GameObject::Create(data->Mesh ? data->Mesh->name : std::string(), rootT);
    Transform* pt = part->GetTransform();
    pt->SetLocalPosition(data->Position);
    pt->SetLocalScale(Vector3(0.0f));
    pt->SetLocalRotation(Quaternion(1, 0, 0, 0));
    auto* renderer = part->AddComponent<MeshRenderer>();
    renderer->SetMesh(data->Mesh);
    if (palette)
      if (MaterialPtr m = data->GetColorMaterial(palette)) renderer->SetSharedMaterial(m);
    // Parts stay hidden until their last cube is followed by one more.
    part->SetActive(false);
    plateModel->Models.emplace_back(part);
  }
  // Sized to match the parts, because AddCube and the landing callbacks index it by part.
  plateModel->Complete.assign(plateModel->Models.size(), false);

  currentPlateModel = plateModel;
  plateModels.push_back(plateModel);
  modelIndex = 0;
  cubeIndex = 0;
}

// Returns true only when this cube completes the last part of a model, even if no new model could
// be started after it.
bool TeamPlate::AddCube(GameCube* cube) {
  if (!cube) return false;
  bool finished = false;
  PlateModelPtr model = currentPlateModel;
  auto building = [this](const PlateModelPtr& m) { return m && m->Root && modelIndex < m->Model->GetModelCount(); };
  // With a Count of 8, eight cubes fly to the part; the ninth call reveals it and that cube goes
  // on to the next part. At most one part completes per call.
  if (building(model) && cubeIndex >= model->Model->GetModelData(modelIndex)->Count) {
    // This cube is the first past the part: the part shows complete, its landed cubes go.
    for (auto& c : model->Cubes)
      if (GameCube* landed = c.Get(); landed && landed->GetCubeState() == GameCube::CubeState::TEAM_PLATE)
        landed->GetGameObject()->SetActive(false);
    // Cubes still in the air were skipped above; they read this flag on landing and hide
    // themselves.
    model->Complete[modelIndex] = true;
    if (GameObject* part = model->Models[modelIndex].Get()) {
      part->SetActive(true);
      part->GetTransform()->SetLocalScale(Vector3(0.0f));
      Tweens::Scale(part->GetTransform(), 1.0f, REVEAL_TIME).SetEase(Ease::OutBack);
    }
    ++modelIndex;
    cubeIndex = 0;
    if (modelIndex >= model->Model->GetModelCount()) {
      // A finished model is drawn as one merged mesh from now on.
      if (GameObject* root = model->Root.Get(); root && !root->GetComponent<StaticBatch>())
        root->AddComponent<StaticBatch>();
      NewBaseModel(StageSetting::GetRandomBaseModel());
      finished = true;
    }
    // NewBaseModel may have swapped the current model, and the cube must fly to the new one. If it
    // refused, the part index stays past the end and the cube is hidden below.
    model = currentPlateModel;
  }

  if (!building(model)) {
    // Nothing to build (no content): the cube lands on the plate out of sight.
    cube->SetCubeState(GameCube::CubeState::TEAM_PLATE);
    cube->GetGameObject()->SetActive(false);
    return finished;
  }

  // Target in the root's space: the centre of the part's box at its full size, scattered
  // within 75 % of half the part's authored size.
  const int partIndex = modelIndex;
  const BaseModel::ModelData* data = model->Model->GetModelData(partIndex);
  Vector3 target = data->Position;
  if (data->Mesh) target += data->Mesh->GetBounds().center;
  const Vector3 s = data->Size;
  const float sx = Random::Range(-s.x * 0.5f, s.x * 0.5f);
  const float sy = Random::Range(-s.y * 0.5f, s.y * 0.5f);
  const float sz = Random::Range(-s.z * 0.5f, s.z * 0.5f);
  target += Vector3(sx, sy, sz) * SCATTER;
  // Flights last 0.5 to 1.5 seconds, so cubes can land in a different order than they were sent.
  const float duration = Random::Value() + 0.5f;

  Transform* ct = cube->GetTransform();
  ct->SetParent(model->Root->GetTransform(), true);
  // Read after the parent change, so that start and target are both in the root's space.
  const Vector3 start = ct->LocalPosition();
  Ref<GameCube> ref(cube);
  // The flight keeps its own model and part: a late cube lands where it was sent, then hides.
  Util::ManualTo(
      [ref, start, target](float t) {
        if (GameCube* c = ref.Get())
          c->GetTransform()->SetLocalPosition(Util::CalcJumpPos(t, start, target, target.y + JUMP_HEIGHT));
      },
      duration,
      [ref, model, partIndex] {
        GameCube* c = ref.Get();
        if (!c) return;
        c->SetCubeState(GameCube::CubeState::TEAM_PLATE);
        if (model->Complete[partIndex]) c->GetGameObject()->SetActive(false);
      })
      .SetTarget(Ref<Component>(cube));
  Tweens::LocalRotate(ct, Quaternion(1, 0, 0, 0), duration);
  if (const ColorGroup* palette = Palette())
    if (MaterialPtr m = data->GetColorMaterial(palette))
      if (MeshRenderer* r = cube->GetRenderer()) Tweens::Color(r, m->GetColor("_BaseColor"), duration, "_BaseColor");

  model->Cubes.emplace_back(cube);
  // Counts cubes sent, not landed, so a part can complete while some are still flying.
  ++cubeIndex;
  return finished;
}

// The part and cube counters are left as they are; with no current model AddCube just hides cubes,
// and NewBaseModel resets both. Flights under way share ownership of their model record, so it
// outlives this clearing.
void TeamPlate::Clean() {
  currentPlateModel.reset();
  for (auto& m : plateModels)
    if (GameObject* root = m->Root.Get()) Destroy(root);
  plateModels.clear();
}

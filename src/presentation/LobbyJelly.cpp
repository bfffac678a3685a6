/*
 * Dresses the lobby's jelly in the saved skin and builds the scenery around it. Start subscribes
 * to skin changes and then calls the same handler itself, so the first skin and later ones take
 * one path. The handler fills skinParts, which Update reads every frame to keep the parts placed
 * on the body.
 */
#include "presentation/LobbyJelly.h"

#include "arena/StageSetting.h"
#include "core/Callback.h"
#include "core/SaveManager.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderSettings.h"
#include "platform/scene/GameObject.h"
#include "presentation/SkinAssets.h"
#include "units/GameCube.h"

void LobbyJelly::Start() {
  if (Callback* bus = Callback::Instance()) {
    bus->SetListener(CallbackType::ON_CHANGE_SKIN, this, &LobbyJelly::OnChangeSkin);
  }
  OnChangeSkin();
  CreateBackgorund();
}

void LobbyJelly::OnChangeSkin() {
  SaveManager* save = SaveManager::Instance();
  if (!save) return;
  const int id = save->GetCurrentSkinID();
  // LoadSkins returns each id once, so the first match is the only one. With no match the jelly
  // keeps the skin and parts it had.
  for (const JellySkinPtr& skin : LoadSkins())
    if (skin->GetID() == id) {
      currentSkin = skin;
      skinParts = skin->Apply(render.Get());
      return;
    }
  Log::Warning("Lobby: there is no skin " + std::to_string(id) + " to wear");
}

void LobbyJelly::Update() {
  if (!currentSkin) return;
  MeshRenderer* mesh = render.Get();
  for (auto& [obj, data] : skinParts)
    if (GameObject* o = obj.Get()) o->GetTransform()->SetLocalPosition(JellySkin::GetSkinPartsPosition(mesh, data));
}

void LobbyJelly::CubeClear() {
  GameObject* root = cubeRoot.Get();
  if (!root) return;
  // The loop ends only because DestroyImmediate removes the child at once and ChildCount falls
  // with each pass.
  Transform* t = root->GetTransform();
  while (t->ChildCount() > 0) DestroyImmediate(t->GetChild(t->ChildCount() - 1)->GetGameObject());
}

void LobbyJelly::CreateBackgorund() {
  const float W = GameCube::GetSize(GameCube::CubeType::WALL);
  const float C = GameCube::GetSize(GameCube::CubeType::CUBE);
  const int N = planeSize;
  const ColorGroupPtr palette = StageSetting::GetRandomColorGroup();
  if (palette) {
    if (MeshRenderer* floor = planeRender.Get()) floor->SetSharedMaterial(palette->GroundMaterial());
    // The fog toward the garden's edge and the sky beyond take the floor's colour, as in the arena.
    if (const MaterialPtr& ground = palette->GroundMaterial()) {
      RenderSettings& look = RenderSettings::Current();
      look.fogColor = look.skyColor = ground->MainColor();
    }
  }
  // Clearing first means a repeated call replaces the old cubes instead of adding to them.
  CubeClear();
  GameObject* root = cubeRoot.Get();
  if (!cubePrefab || !root) return;

  MeshRenderer* jelly = render.Get();
  const Vector3 jellyPos = jelly ? jelly->GetTransform()->Position() : Vector3(0.0f);
  // The space around the jelly stays free.
  const float keepFree = jelly ? 2.0f * jelly->WorldBounds().size.x : 0.0f;
  for (int z = 0; z < N; ++z)
    for (int x = 0; x < N; ++x) {
      if (Random::Range(0.0f, 1.0f) <= SCULPTURE_THRESHOLD) continue;
      // The centre of cell (x, z), with the grid centred on the origin: for N = 4, x = 0 gives
      // -1.5 W and x = 3 gives 1.5 W. The height C / 2 rests a cube with no offset on y = 0.
      const Vector3 p(W * x + W / 2 - W * N / 2, C / 2, W * z + W / 2 - W * N / 2);
      for (const auto& [offset, rotation] : StageSetting::GetRandomCubeModel()) {
        // Measured from the cell's centre, not from the single cube, so a sculpture is kept or
        // dropped whole.
        if (glm::distance(p, jellyPos) <= keepFree) continue;
        GameObject* obj = cubePrefab->Instantiate(p + rotation * (offset * C), rotation, root->GetTransform());
        if (auto* cube = obj->GetComponent<GameCube>()) cube->SetColorGroup(palette.get(), ColorGroupType::CUBE);
        if (auto* body = obj->GetComponent<Rigidbody>()) body->SetIsKinematic(true);
      }
    }
}

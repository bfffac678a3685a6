/*
 * Builds the lobby in code: a preview jelly on a floor slab, a camera rig that follows it, and the
 * canvas on top. The jelly object is created first, inactive, because the rig needs its transform
 * as a target; its LobbyJelly component is then given the body, cube prefab, cube root and floor
 * before the object is switched on.
 */
#include "app/LobbyScene.h"

#include "arena/ArenaTemplates.h"
#include "core/GameLayers.h"
#include "platform/assets/Assets.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "presentation/CameraManager.h"
#include "presentation/CameraTemplates.h"
#include "presentation/LobbyCanvas.h"
#include "presentation/LobbyJelly.h"
#include "presentation/SkinElement.h"
#include "units/GameCube.h"
#include "units/JellyTemplates.h"

namespace LobbyScene {
namespace {
// The floor: a slab whose top is y = 0, its material the palette's ground.
MeshRenderer* CreateFloor(float side) {
  GameObject* floor = GameObject::Create("Floor");
  floor->SetLayer(GameLayers::GROUND);
  // The slab is centred on its own origin, so it goes down by half its thickness: with 10 it sits
  // at -5 and reaches from -10 to 0.
  floor->GetTransform()->SetLocalPosition(Vector3(0.0f, -FLOOR_THICKNESS * 0.5f, 0.0f));
  MeshPtr mesh = Mesh::Cube(1.0f);
  // The size goes into the vertices and not into the transform, whose scale stays 1.
  for (auto& v : mesh->vertices) v *= Vector3(side, FLOOR_THICKNESS, side);
  mesh->name = "Floor";
  // The bounds still describe the unit cube until they are computed again.
  mesh->RecalculateBounds();
  auto* renderer = floor->AddComponent<MeshRenderer>();
  renderer->SetMesh(mesh);
  auto material = std::make_shared<Material>("Floor");
  material->SetMainColor(Color(0.8f, 0.85f, 0.9f, 1.0f));
  renderer->SetSharedMaterial(material);
  return renderer;
}
}  // namespace

void Register() { SkinElement::RegisterTemplate(); }

void Build() {
  Register();
  // The preview jelly: a body like a match jelly's, resting on the floor at the origin.
  GameObject* jellyObj = GameObject::Create("LobbyJelly");
  jellyObj->SetActive(false);
  GameObject* mesh = GameObject::Create("Mesh", jellyObj->GetTransform());
  mesh->SetLayer(GameLayers::JELLY);
  mesh->GetTransform()->SetLocalScale(Vector3(3.0f));
  // Goes with the scale above: a body reaching one unit below its centre reaches 3 when scaled, so
  // a height of 3 puts its underside at y = 0. Change both together.
  mesh->GetTransform()->SetLocalPosition(Vector3(0.0f, 3.0f, 0.0f));
  auto* body = mesh->AddComponent<MeshRenderer>();
  body->SetMesh(JellyTemplates::BodyMesh());
  GameObject::Create("Skin", mesh->GetTransform());

  // The lobby camera looks at the jelly, closer in than at a match's start.
  CameraManager* cameras = CameraTemplates::CreateCameraRig(jellyObj->GetTransform());
  // A rig without a lobby camera is left with its own settings.
  if (VirtualCamera* cam = cameras->GetVirtualCamera(CameraType::LOBBY)) {
    cam->SetFieldOfView(LENS);
    cam->SetFollowOffset(CAMERA_OFFSET);
  }

  auto* jelly = jellyObj->AddComponent<LobbyJelly>();
  jelly->render = body;
  // Build registers only the skin cell itself, so the cube's key must have been registered before
  // the lobby is built.
  jelly->cubePrefab = Assets::Load<Prefab>(ArenaTemplates::CUBE_KEY);
  // A root of its own, not a child of the jelly, so the cubes do not move or scale with it.
  jelly->cubeRoot = GameObject::Create("CubeRoot");
  jelly->planeSize = PLANE_SIZE;
  // The garden's cells times the size of a wall cube, so the floor grows with either.
  jelly->planeRender = CreateFloor(PLANE_SIZE * GameCube::GetSize(GameCube::CubeType::WALL));
  jellyObj->SetActive(true);

  LobbyCanvas::Create({"step", "stepDone"});
}
}  // namespace LobbyScene

/*
 * Builds the camera rig as one object tree: a root holding the CameraManager, three virtual
 * cameras beneath it, and a main camera object that carries both the Camera and the CameraBrain.
 * Each piece is stored in the manager's public fields as it is made, and the manager is returned
 * to the caller.
 */
#include "presentation/CameraTemplates.h"

#include <string>

#include "core/GameLayers.h"
#include "platform/scene/GameObject.h"
#include "presentation/CameraManager.h"

namespace CameraTemplates {
CameraManager* CreateCameraRig(Transform* target) {
  GameObject* rig = GameObject::Create("CameraManager");
  auto* cameras = rig->AddComponent<CameraManager>();
  cameras->fadeObjectLayer = (1u << GameLayers::CUBE) | (1u << GameLayers::WALL);

  struct Setup {
    const char* name;
    VirtualCamera::Body body;
    Vector3 offset;
  };
  // Row order must follow CameraType: the loop stores row i in virtualCameras[i], which is indexed
  // by that enum, and compares i with LOBBY to choose the live camera.
  const Setup setups[] = {
      {"CM Lobby", VirtualCamera::Body::FollowOffset, Vector3(0.0f, LOBBY_HEIGHT, -LOBBY_BACK)},
      {"CM Play", VirtualCamera::Body::FollowOffset, CameraManager::PLAY_GAME_OFFSET},
      {"CM End", VirtualCamera::Body::Orbital, Vector3(0.0f, END_HEIGHT, -END_BACK)},
  };
  for (int i = 0; i < 3; ++i) {
    GameObject* obj = GameObject::Create(setups[i].name, rig->GetTransform());
    // Only the lobby camera is live at first; the manager switches the others on.
    obj->SetActive(i == static_cast<int>(CameraType::LOBBY));
    auto* cam = obj->AddComponent<VirtualCamera>();
    cam->SetBody(setups[i].body);
    cam->SetFollowOffset(setups[i].offset);
    cam->SetAim(VirtualCamera::Aim::LookAt);
    cam->SetFollow(target);
    cameras->virtualCameras[i] = cam;
  }

  GameObject* mainCam = GameObject::Create("Main Camera", rig->GetTransform());
  cameras->mainCamera = mainCam->AddComponent<Camera>();
  cameras->cameraBrain = mainCam->AddComponent<CameraBrain>();
  return cameras;
}
}  // namespace CameraTemplates

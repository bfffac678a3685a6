#pragma once
#include <array>

#include "core/GameTypes.h"
#include "platform/render/CameraRig.h"
#include "platform/scene/Component.h"

// Access point to the camera rig: three virtual cameras (lobby, play, ending) and the
// camera that renders. Switching, field-of-view changes and the see-through fade come with
// the screens; for now it keeps the cameras' state so the match flow can drive it.
class CameraManager : public Component {
 public:
  static const Vector3 PLAY_GAME_OFFSET;
  static CameraManager* Instance();

  void Awake() override;
  void OnDestroy() override;

  void ActionCamChange(CameraType type, float actionSpeed, BlendStyle style);
  CameraType GetCurrentType() const { return currentRenderCamera; }
  VirtualCamera* GetVirtualCamera(CameraType type) const;
  VirtualCamera* GetCurrentVirtualCamera() const { return GetVirtualCamera(currentRenderCamera); }
  Camera* GetMainCamera() const { return mainCamera.Get(); }
  void CameraFOVChange(CameraType type, float fov, float time);

  std::array<Ref<VirtualCamera>, 3> virtualCameras;
  Ref<Camera> mainCamera;

 private:
  CameraType currentRenderCamera = CameraType::LOBBY;
};

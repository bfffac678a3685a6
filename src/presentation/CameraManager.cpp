#include "presentation/CameraManager.h"

#include "core/Singleton.h"

const Vector3 CameraManager::PLAY_GAME_OFFSET = Vector3(0.0f, 65.0f, -35.0f);

CameraManager* CameraManager::Instance() { return InstanceSlot<CameraManager>::Get(); }
void CameraManager::Awake() { InstanceSlot<CameraManager>::Set(this); }
void CameraManager::OnDestroy() { InstanceSlot<CameraManager>::ClearIf(this); }

void CameraManager::ActionCamChange(CameraType type, float, BlendStyle) {
  if (type == currentRenderCamera) return;
  currentRenderCamera = type;
}

VirtualCamera* CameraManager::GetVirtualCamera(CameraType type) const {
  return virtualCameras[static_cast<int>(type)].Get();
}

void CameraManager::CameraFOVChange(CameraType type, float fov, float) {
  if (auto* cam = GetVirtualCamera(type)) cam->SetFieldOfView(fov);
}

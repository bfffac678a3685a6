#include "presentation/WorldCanvas.h"

#include <cmath>

#include "platform/scene/GameObject.h"
#include "presentation/CameraManager.h"

void WorldCanvas::LateUpdate() {
  CameraManager* cams = CameraManager::Instance();
  Camera* camera = cams ? cams->GetMainCamera() : nullptr;
  if (!camera) return;
  Transform* t = GetTransform();
  const Vector3 d = math::Normalized(t->Position() - camera->GetTransform()->Position());
  if (d == Vector3(0.0f)) return;
  // The pitch of the look from the camera: positive X turns forward downward.
  const float pitch = glm::degrees(std::asin(std::clamp(-d.y, -1.0f, 1.0f)));
  t->SetRotation(math::Euler(pitch, 0.0f, 0.0f));
}

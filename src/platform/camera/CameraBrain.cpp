/*
 * Asks for the live virtual camera on each update and starts a blend or a cut when it has changed.
 * The resulting state is kept in output_ and given to the Camera component. A new blend starts
 * from output_, so Switch has to run before the update overwrites it.
 */
#include "platform/camera/CameraBrain.h"

#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"

void CameraBrain::LateUpdate() { ManualUpdate(); }

double CameraBrain::Now() const { return ignoreTimeScale_ ? Time::UnscaledTime() : Time::GameTime(); }

void CameraBrain::Switch(VirtualCamera* live) {
  VirtualCamera* previous = active_.Get();
  active_ = live;
  // Until placed_ is set, output_ holds only defaults and is no place to blend from.
  if (!placed_ || !live || defaultBlend_.IsCut()) {
    blending_ = false;
    return;
  }
  // Mid-blend, or with the outgoing camera gone, the blend starts from the camera's place now.
  from_ = blending_ ? nullptr : previous;
  fromState_ = output_;
  blend_ = defaultBlend_;
  blendStart_ = Now();
  weight_ = 0.0f;
  blending_ = true;
}

void CameraBrain::ManualUpdate() {
  VirtualCamera* live = VirtualCamera::Live();
  if (live != active_.Get()) Switch(live);
  // With none live, output_ keeps its last value, and a camera that comes on later blends from
  // there.
  if (!live) return;

  CameraState target = live->State();
  if (blending_) {
    const float elapsed = static_cast<float>(Now() - blendStart_);
    if (elapsed >= blend_.time) {
      blending_ = false;
    } else {
      weight_ = blend_.Weight(elapsed);
      // The outgoing camera is asked again on each update, so its motion continues during the
      // blend; fromState_ stands in when there is none.
      const VirtualCamera* from = from_.Get();
      target = CameraState::Lerp(from ? from->State() : fromState_, target, weight_);
    }
  }
  output_ = target;
  placed_ = true;
  if (Camera* camera = GetComponent<Camera>()) {
    camera->GetTransform()->SetPositionAndRotation(output_.position, output_.rotation);
    camera->SetFieldOfView(output_.fieldOfView);
  }
}

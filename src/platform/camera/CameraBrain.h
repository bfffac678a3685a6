#pragma once
#include <optional>

#include "platform/camera/CameraBlend.h"
#include "platform/camera/VirtualCamera.h"
#include "platform/scene/Component.h"
#include "platform/scene/Object.h"

class Camera;

// Sits beside the rendering camera and, after every per-frame update, places it where the live
// virtual camera says. When the live camera changes, the brain blends from what the outgoing
// camera shows (still following its target) to the new one, with the default blend as it is at
// the switch. A switch during a blend starts from where the camera is at that moment. Before any
// virtual camera was live the first one is cut to; with none live the camera stays put.
class CameraBrain : public Component {
 public:
  void LateUpdate() override;

  const CameraBlendDefinition& DefaultBlend() const { return defaultBlend_; }
  void SetDefaultBlend(const CameraBlendDefinition& blend) { defaultBlend_ = blend; }
  // Blends on real time instead of game time (a camera that moves while the game stands still).
  bool IgnoreTimeScale() const { return ignoreTimeScale_; }
  void SetIgnoreTimeScale(bool on) { ignoreTimeScale_ = on; }

  // The virtual camera shown (blended to), or nullptr.
  VirtualCamera* ActiveVirtualCamera() const { return active_.Get(); }
  bool IsBlending() const { return blending_; }
  // The running blend: its definition and the new camera's weight now (1 when not blending).
  const CameraBlendDefinition& ActiveBlend() const { return blend_; }
  float BlendWeight() const { return blending_ ? weight_ : 1.0f; }
  // What the camera was given by the last update.
  const CameraState& Output() const { return output_; }

  // Places the camera now (the engine does it after the per-frame updates).
  void ManualUpdate();

 private:
  double Now() const;
  void Switch(VirtualCamera* live);

  CameraBlendDefinition defaultBlend_;
  bool ignoreTimeScale_ = false;
  Ref<VirtualCamera> active_;
  // The blend's start: the outgoing camera, or where the camera stood when that is gone or was
  // itself blending.
  Ref<VirtualCamera> from_;
  CameraState fromState_;
  CameraBlendDefinition blend_;
  double blendStart_ = 0.0;
  float weight_ = 1.0f;
  bool blending_ = false;
  bool placed_ = false;
  CameraState output_;
};

#pragma once
#include <array>
#include <vector>

#include "core/GameTypes.h"
#include "platform/camera/CameraBrain.h"
#include "platform/camera/VirtualCamera.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "platform/scene/Component.h"
#include "platform/time/Cancellation.h"
#include "platform/time/Task.h"
#include "platform/time/Tween.h"

class GameCube;

// The game's access point to the camera rig: switches between the lobby, play and ending
// cameras, sets and animates their fields of view, runs the orbiting ending shot, and keeps the
// player's jelly in sight by fading the cubes and wall blocks that stand in front of it.
class CameraManager : public Component {
 public:
  static const Vector3 PLAY_GAME_OFFSET;
  static constexpr float FADE_ALPHA = 0.2f;
  static constexpr float FADE_SECONDS = 0.3f;
  static constexpr int FADE_RENDER_QUEUE = 3002;
  static constexpr double FADE_PASS_MS = 300.0;
  static CameraManager* Instance();

  // Indexed by CameraType.
  std::array<Ref<VirtualCamera>, 3> virtualCameras;
  Ref<CameraBrain> cameraBrain;
  Ref<Camera> mainCamera;
  // The layers whose objects may be faded.
  LayerMask fadeObjectLayer = 0;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void ActionCamChange(CameraType type, float actionSpeed, BlendStyle style);
  // The ending shot: the ending camera circles the player's jelly once.
  void ActionEndingCam();
  CameraType GetCurrentType() const { return currentRenderCamera; }
  VirtualCamera* GetVirtualCamera(CameraType type) const;
  VirtualCamera* GetCurrentVirtualCamera() const { return GetVirtualCamera(currentRenderCamera); }
  Camera* GetMainCamera() const { return mainCamera.Get(); }
  // Sets the field of view of a camera at once (time <= 0) or over `time` seconds.
  void CameraFOVChange(CameraType type, float fov, float time);
  // Widens or narrows the field of view of a camera to `fov` and back, in `time` seconds in all.
  void CameraFOVPingPong(CameraType type, float fov, float time);

  // The cubes faded at the moment.
  const std::vector<Ref<GameCube>>& GetFadeCubes() const { return fadeCubes; }

 private:
  static Task FadeObjectTask(Ref<CameraManager> self, CancellationToken token);
  void FadePass();
  static void FadeOut(GameCube* cube);
  static void FadeIn(GameCube* cube);
  // Stops the running field-of-view tween of a camera, and puts back the lens that an unfinished
  // ping-pong left.
  void StopFovTweens(int index, VirtualCamera* cam);

  std::vector<Ref<GameCube>> fadeCubes;
  CancellationSourcePtr fadeToken;
  std::array<Tween, 3> fovTween;
  std::array<Sequence, 3> pingpongSeq;
  // The lens each camera's last ping-pong returns to.
  std::array<float, 3> pingpongOrigFov{};
  CameraType currentRenderCamera = CameraType::LOBBY;
};

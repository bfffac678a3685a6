#pragma once
#include "platform/base/Math.h"
#include "platform/render/Frustum.h"
#include "platform/scene/Component.h"
#include "platform/time/Cancellation.h"
#include "platform/time/Task.h"

class GameCube;
class MeshRenderer;

// The two arrows at the edge of the match screen: one toward the player's own team plate, one
// toward the nearest loose cube, each shown only while its target is off screen. They sit on a
// circle around the canvas centre and turn toward their targets on the ground plane; the
// screen's widgets draw them. Off screen means outside a narrower view than the camera's, so
// what lies at the screen border counts as off screen.
class MatchArrows : public Component {
 public:
  static constexpr float NARROW_FOV = 50.0f;
  static constexpr float RADIUS = 500.0f;  // canvas units from the arrows' parent's origin
  static constexpr float FOLLOW_RATE = 5.0f;
  static constexpr float ROTATION_OFFSET = 90.0f;
  static constexpr double SCAN_MS = 500.0;

  // Each with one child, the icon, which stays upright while the arrow turns.
  Ref<GameObject> gameBaseArrow;
  Ref<GameObject> gameCubeArrow;

  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // Steers both arrows; every frame of play.
  void UpdateArrow();
  // The cube the cube arrow points at; nullptr when none.
  GameCube* GetNearCube() const;

  // The main camera's planes for the narrowed view; false without a camera.
  static bool NarrowPlanes(FrustumPlanes& out);
  static bool InView(const FrustumPlanes& planes, const MeshRenderer* renderer);
  // Moves an arrow toward the ground-plane direction from `from` to `to` and turns it that way.
  static void Arrow(GameObject* arrow, const Vector3& from, const Vector3& to, float rotationOffset);

 private:
  static Task NearCubeFindTask(Ref<MatchArrows> self, CancellationToken token);
  void ScanNearCube();

  Ref<GameCube> gameNearCube;
  CancellationSourcePtr gameNearCubeToken;
};

/*
 * Steers the two target arrows during play at two rates. Update moves and turns them every frame,
 * while a task started in Start looks for the nearest cube at the slower SCAN_MS interval. They
 * meet in gameNearCube, which the scan writes and UpdateArrow reads. The scan also shows and hides
 * the cube arrow, whereas the base arrow's visibility is decided every frame. OnDestroy cancels
 * the task's token.
 */
#include "presentation/MatchArrows.h"

#include <cmath>

#include "arena/StageSetting.h"
#include "arena/TeamPlate.h"
#include "core/GameManager.h"
#include "core/Util.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"
#include "presentation/CameraManager.h"
#include "units/GameCube.h"
#include "units/JellyUnit.h"

namespace {
// Fills `gm` even when the answer is false, so callers may use it only after a true result.
bool Playing(GameManager*& gm) {
  gm = GameManager::Instance();
  return gm && gm->State() == GameState::GAME;
}
}  // namespace

void MatchArrows::Start() {
  gameNearCubeToken = NewCancellationSource();
  NearCubeFindTask(Ref<MatchArrows>(this), gameNearCubeToken->Token());
}

void MatchArrows::Update() {
  GameManager* gm = nullptr;
  if (Playing(gm)) UpdateArrow();
}

void MatchArrows::OnDestroy() {
  if (gameNearCubeToken) gameNearCubeToken->Cancel();
}

GameCube* MatchArrows::GetNearCube() const { return gameNearCube.Get(); }

bool MatchArrows::NarrowPlanes(FrustumPlanes& out) {
  CameraManager* cams = CameraManager::Instance();
  Camera* camera = cams ? cams->GetMainCamera() : nullptr;
  if (!camera) return false;
  out = camera->CalculateFrustumPlanes(NARROW_FOV);
  return true;
}

bool MatchArrows::InView(const FrustumPlanes& planes, const MeshRenderer* renderer) {
  // A missing renderer counts as out of view, so its target still gets an arrow.
  return renderer && TestPlanesAABB(planes, renderer->WorldBounds());
}

void MatchArrows::Arrow(GameObject* arrow, const Vector3& from, const Vector3& to, float rotationOffset) {
  if (!arrow) return;
  // World x to screen x and world z to screen y.
  const Vector3 d = math::Normalized(Vector3(to.x - from.x, to.z - from.z, 0.0f));
  Transform* t = arrow->GetTransform();
  const Vector3 p = t->LocalPosition();
  // Covers a share of the remaining way each frame: at 0.02 s the share is 5 * 0.02 = 0.1, so an
  // arrow at the origin first moves 50 of the 500 units.
  t->SetLocalPosition(p + (d * RADIUS - p) * FOLLOW_RATE * Time::DeltaTime());
  // A target toward +x gives 0 + 90 = 90 degrees, one toward -z gives -90 + 90 = 0, so the
  // unturned arrow stands for -z.
  const float angle = glm::degrees(std::atan2(d.y, d.x)) + rotationOffset;
  t->SetLocalRotation(math::AngleAxis(angle, Vector3(0.0f, 0.0f, 1.0f)));
  // The icon is set upright after its parent has turned; done earlier, it would be carried round
  // by that turn.
  if (t->ChildCount() > 0) t->GetChild(0)->SetRotation(Quaternion(1.0f, 0.0f, 0.0f, 0.0f));
}

void MatchArrows::UpdateArrow() {
  GameManager* gm = GameManager::Instance();
  JellyUnit* player = gm ? gm->GetPlayerUnit() : nullptr;
  if (!player) return;
  const Vector3 p = player->GetTransform()->Position();

  StageSetting* stage = gm->GetStageSetting();
  TeamPlate* plate = stage ? stage->GetBluePlate() : nullptr;
  GameObject* baseArrow = gameBaseArrow.Get();
  FrustumPlanes planes;
  // Without a plate, an arrow or a camera the base arrow stays as it was last shown.
  if (plate && baseArrow && NarrowPlanes(planes)) {
    if (InView(planes, plate->GetRenderer())) {
      baseArrow->SetActive(false);
    } else {
      baseArrow->SetActive(true);
      Arrow(baseArrow, p, plate->GetTransform()->Position(), ROTATION_OFFSET);
    }
  }
  // Showing and hiding the cube arrow is the scan's.
  if (GameCube* cube = gameNearCube.Get())
    Arrow(gameCubeArrow.Get(), p, cube->GetTransform()->Position(), ROTATION_OFFSET);
}

void MatchArrows::ScanNearCube() {
  GameManager* gm = nullptr;
  if (!Playing(gm)) return;
  StageSetting* stage = gm->GetStageSetting();
  FrustumPlanes planes;
  if (!stage || !NarrowPlanes(planes)) return;
  const std::vector<GameCube*>& cubes = stage->GetPlaceCubes();
  // An empty list counts as seen, so the arrow is hidden and FindNearest is not asked about no
  // cubes.
  bool seen = cubes.empty();
  for (GameCube* cube : cubes)
    if (cube && InView(planes, cube->GetRenderer())) {
      seen = true;
      break;
    }
  GameObject* arrow = gameCubeArrow.Get();
  JellyUnit* player = gm->GetPlayerUnit();
  if (seen || !player) {
    if (arrow) arrow->SetActive(false);
    gameNearCube = nullptr;
    return;
  }
  if (arrow) arrow->SetActive(true);
  // Reached only when no cube is in view, so the nearest one is sure to be off screen.
  gameNearCube = Util::FindNearest(cubes, player->GetTransform()->Position());
}

// The parameters are taken by value because the coroutine runs on after Start has returned; the
// Ref lets it notice after each wait that the component is gone.
Task MatchArrows::NearCubeFindTask(Ref<MatchArrows> self, CancellationToken token) {
  for (;;) {
    if (MatchArrows* arrows = self.Get()) arrows->ScanNearCube();
    co_await WaitMs(SCAN_MS, token);
    if (!self) co_return;
  }
}

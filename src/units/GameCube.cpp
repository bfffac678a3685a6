/*
 * Moves a cube between lying loose, riding in a jelly and flying to a plate, and adjusts its
 * physics for each. Jellies and plates call TweenJelly, DropJelly and TeamPlate; delayed steps run
 * as cancellable tasks that hold a Ref and test it after waiting. Each transition stops timers of
 * the former state that would disturb the new one. Two watchers, one for falling and one for wall
 * contact, end in RemoveAsError. The arena's loose-cube list, which computer jellies search for
 * targets, is updated along the way.
 */
#include "units/GameCube.h"

#include <algorithm>

#include "arena/ColorGroup.h"
#include "arena/StageSetting.h"
#include "core/GameLayers.h"
#include "core/GameManager.h"
#include "core/Util.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "units/JellyUnit.h"

namespace {
constexpr double FALL_CHECK_MS = 1000.0;
constexpr double CONTACT_ERROR_MS = 2000.0;
constexpr double FREEZE_MS = 1000.0;
constexpr double DROP_REST_MS = 750.0;
constexpr float CHAIN_IMPULSE = 10.0f;
constexpr float DROP_IMPULSE = 40.0f;
// A loose cube at rest sleeps soon, so that a maze full of lying cubes costs the physics little;
// a free fall is far shorter than this below the sleeping speeds.
constexpr float LOOSE_SLEEP_DELAY = 0.5f;
}  // namespace

void GameCube::Awake() {
  rb = GetComponent<Rigidbody>();
  if (Rigidbody* body = rb.Get()) body->SetSleepDelay(LOOSE_SLEEP_DELAY);
  render = GetComponent<MeshRenderer>();
  col = GetComponent<BoxCollider>();
}

// Switched off, the collider leaves the physics world without exit notifications, so its
// contact timers would never be cancelled.
void GameCube::OnDisable() { CancelContactErrors(); }

void GameCube::OnDestroy() {
  // Destroyed while a jelly still lists it (a loose cube swallowed in the frame its arena is
  // torn down): the jelly must not reach for it again.
  if (JellyUnit* jelly = owner.Get()) jelly->RemoveCube(this);
  CancelContactErrors();
  if (cubeFallToken) cubeFallToken->Cancel();
  cubeFallToken.reset();
  RemoveFromPlaceCubes();
}

Rigidbody* GameCube::GetRigidbody() const { return rb.Get(); }
BoxCollider* GameCube::GetCollider() const { return col.Get(); }
MeshRenderer* GameCube::GetRenderer() const { return render.Get(); }
void GameCube::SetOwner(JellyUnit* jelly) { owner = jelly; }
JellyUnit* GameCube::GetOwner() const { return owner.Get(); }
void GameCube::SetStageSetting(StageSetting* s) { stage = s; }
StageSetting* GameCube::GetStageSetting() const { return stage.Get(); }

void GameCube::SetColorGroup(const ColorGroup* group, ColorGroupType type) {
  MeshRenderer* r = render.Get();
  // Works before Awake too, when the cached renderer is still empty.
  if (!r) r = GetComponent<MeshRenderer>();
  switch (type) {
    case ColorGroupType::WALL:
      if (group && r) r->SetSharedMaterial(group->WallMaterial());
      GetTransform()->SetLocalScale(Vector3(WALL_SCALE));
      break;
    case ColorGroupType::CUBE:
      if (group && r) r->SetSharedMaterial(group->CubeMaterial());
      GetTransform()->SetLocalScale(Vector3(1.0f));
      break;
    case ColorGroupType::GROUND:
      break;
  }
}

// Edge length in world units: 2 for a cube, 2 * 10 = 20 for a wall.
float GameCube::GetSize(CubeType type) {
  switch (type) {
    case CubeType::CUBE:
      return CUBE_SIZE;
    case CubeType::WALL:
      return CUBE_SIZE * WALL_SCALE;
  }
  return 0.0f;
}

void GameCube::AddKinematicChainCube(GameCube* cube) {
  if (cube && cube != this) kinematicChainCubes.emplace_back(cube);
}

void GameCube::AddKinematicChainGroup(const std::vector<Ref<GameCube>>& group) {
  kinematicChainCubes.reserve(kinematicChainCubes.size() + group.size());
  for (const Ref<GameCube>& cube : group)
    if (cube.Raw() && cube.Raw() != this) kinematicChainCubes.push_back(cube);
}

void GameCube::KinematicChain() {
  // A partner with an empty list returns here without hopping, so links must run both ways. The
  // flag, set before the recursion, ends cycles: A calls B, B calls A, and A returns at once.
  if (isKinematicChain || kinematicChainCubes.empty()) return;
  isKinematicChain = true;
  // Only a lying cube is pushed, but the release still passes through the others to their
  // partners.
  if (cubeState == CubeState::PLACE) {
    if (Rigidbody* body = rb.Get()) {
      body->SetIsKinematic(false);
      Vector3 d = Util::RandomDirection();
      // The upward part is fixed at 1, so each released cube hops whatever its random direction.
      d.y = 1.0f;
      body->AddForce(d * CHAIN_IMPULSE, ForceMode::Impulse);
    }
    StartFallCheck();
  }
  // The recursion empties each partner's list, so every cube of the group is visited once.
  std::vector<Ref<GameCube>> partners;
  // Moved to a local list first, so the recursion can't change the list being walked.
  partners.swap(kinematicChainCubes);
  for (auto& p : partners)
    if (GameCube* c = p.Get()) c->KinematicChain();
}

// The owner must be set before this call, because OwnedByPlayer decides whether the cube will
// freeze.
void GameCube::TweenJelly() {
  Unfold();
  StopRoutine(tweenKinematicRoutine);
  // A cube swallowed again within 750 ms of its drop would otherwise go back to PLACE and lose its
  // new owner.
  StopRoutine(dropPlaceRoutine);
  CancelContactErrors();
  cubeState = CubeState::TWEEN_JELLY;
  WriteRenderQueue(QUEUE_IN_JELLY);
  if (MeshRenderer* r = render.Get()) r->SetCastShadows(false);
  if (Rigidbody* body = rb.Get()) {
    body->SetUseGravity(false);
    body->SetIsKinematic(false);
    // Held inside the jelly by its containment: no sweeps ahead of the step needed.
    body->SetContinuousCollision(false);
    body->SetSleepDelay(Rigidbody::DEFAULT_SLEEP_DELAY);
  }
  // Computer jellies' cubes are frozen after a second to keep the physics cheap.
  if (!OwnedByPlayer()) {
    tweenKinematicRoutine = NewRoutineSource();
    FreezeRoutine(Ref<GameCube>(this), tweenKinematicRoutine->Token());
  }
  RemoveFromPlaceCubes();
}

void GameCube::DropJelly() {
  Unfold();
  // A freeze still pending would pin the loose cube where it happens to be.
  StopRoutine(tweenKinematicRoutine);
  StopRoutine(dropPlaceRoutine);
  WriteRenderQueue(QUEUE_DEFAULT);
  if (MeshRenderer* r = render.Get()) r->SetCastShadows(true);
  if (Rigidbody* body = rb.Get()) {
    body->SetIsKinematic(false);
    body->SetUseGravity(true);
    body->SetContinuousCollision(true);
    body->SetSleepDelay(LOOSE_SLEEP_DELAY);
    Vector3 d = Util::RandomDirection();
    // Flattened and then normalised, so the full impulse goes sideways.
    d.y = 0.0f;
    body->AddForce(math::Normalized(d) * DROP_IMPULSE, ForceMode::Impulse);
  }
  // cubeState isn't changed here. Until the routine sets PLACE, Decide doesn't choose the cube and
  // wall contacts start no timer.
  dropPlaceRoutine = NewRoutineSource();
  DropPlaceRoutine(Ref<GameCube>(this), dropPlaceRoutine->Token());
}

void GameCube::TeamPlate() {
  Unfold();
  // A late freeze could fold the cube while the plate is moving it.
  StopRoutine(tweenKinematicRoutine);
  CancelContactErrors();
  cubeState = CubeState::TWEEN_PLATE;
  if (Rigidbody* body = rb.Get()) body->SetIsKinematic(true);
  if (BoxCollider* c = col.Get()) c->SetEnabled(false);
}

void GameCube::OnCollisionEnter(const Collision& collision) {
  if (!isInteractable || cubeState != CubeState::PLACE) return;
  if (!collision.gameObject || collision.gameObject->Layer() != GameLayers::WALL) return;
  // A repeated contact with the same collider restarts the full 2 s instead of adding a second
  // timer.
  auto& slot = cubeErrorTokens[collision.collider];
  if (slot) slot->Cancel();
  slot = NewCancellationSource();
  CubeErrorTask(Ref<GameCube>(this), Ref<Collider>(collision.collider), slot->Token());
}

void GameCube::OnCollisionExit(const Collision& collision) {
  // Uses find, since many contacts never had a timer and indexing would add an empty entry for
  // them.
  auto it = cubeErrorTokens.find(collision.collider);
  if (it == cubeErrorTokens.end()) return;
  it->second->Cancel();
  cubeErrorTokens.erase(it);
}

Task GameCube::ErrorFallTask(Ref<GameCube> self, CancellationToken token) {
  for (;;) {
    co_await WaitMs(FALL_CHECK_MS, token);
    GameCube* cube = self.Get();
    if (!cube) co_return;
    // A lying cube below height 0 is removed at the next check, about a second later at most. In
    // other states the loop merely waits on, ready for when the cube lies loose again.
    if (cube->isInteractable && cube->cubeState == CubeState::PLACE && cube->GetTransform()->Position().y < 0.0f)
      cube->RemoveAsError();
  }
}

// Runs to its end only if the contact lasts 2 s, as OnCollisionExit cancels it earlier.
Task GameCube::CubeErrorTask(Ref<GameCube> self, Ref<Collider> other, CancellationToken token) {
  co_await WaitMs(CONTACT_ERROR_MS, token);
  GameCube* cube = self.Get();
  // The cube may have been swallowed or switched off meanwhile; only a lying cube is stuck.
  if (!cube || !cube->isInteractable || cube->cubeState != CubeState::PLACE) co_return;
  if (!cube->GetGameObject()->ActiveInHierarchy()) co_return;
  // A body that left the world ended the contact without telling.
  Collider* body = other.Get();
  if (!body || !body->IsActiveAndEnabled()) co_return;
  cube->RemoveAsError();
}

Task GameCube::FreezeRoutine(Ref<GameCube> self, CancellationToken token) {
  co_await WaitMs(FREEZE_MS, token);
  GameCube* cube = self.Get();
  if (!cube) co_return;
  // Kinematic first, because Fold refuses a body that still moves freely.
  if (Rigidbody* body = cube->rb.Get()) body->SetIsKinematic(true);
  cube->Fold();
}

void GameCube::Fold() {
  Rigidbody* body = rb.Get();
  Transform* parent = GetTransform()->Parent();
  if (!body || !body->Enabled() || !body->IsKinematic() || !parent) return;
  Rigidbody* carrier = parent->GetGameObject()->GetComponent<Rigidbody>();
  // Without an active kinematic carrier the cube stays frozen with its own body, which works but
  // saves less.
  if (!carrier || !carrier->IsKinematic() || !carrier->IsActiveAndEnabled()) return;
  body->SetEnabled(false);
}

void GameCube::Unfold() {
  // Does nothing on a cube that isn't folded, so the transitions can call it unconditionally.
  if (Rigidbody* body = rb.Get(); body && !body->Enabled()) body->SetEnabled(true);
}

bool GameCube::IsFolded() const {
  const Rigidbody* body = rb.Get();
  return body && !body->Enabled();
}

Task GameCube::DropPlaceRoutine(Ref<GameCube> self, CancellationToken token) {
  co_await WaitMs(DROP_REST_MS, token);
  GameCube* cube = self.Get();
  if (!cube) co_return;
  cube->cubeState = CubeState::PLACE;
  // ManualUpdate chases only cubes without an owner, so the old one must be cleared before the
  // cube is listed again.
  cube->owner.Reset();
  if (Rigidbody* body = cube->rb.Get()) body->SetIsKinematic(false);
  cube->AddToPlaceCubes();
  // A swallowed cube never had a fall check of its own; one knocked over the wall must not stay
  // listed for ever.
  if (!cube->cubeFallToken || cube->cubeFallToken->IsCancellationRequested()) cube->StartFallCheck();
}

void GameCube::WriteRenderQueue(int queue) {
  renderQueue = queue;
  if (MeshRenderer* r = render.Get()) r->GetMaterial()->SetRenderQueue(queue);
}

void GameCube::RemoveFromPlaceCubes() {
  if (StageSetting* s = stage.Get()) std::erase(s->GetPlaceCubes(), this);
}

void GameCube::AddToPlaceCubes() {
  StageSetting* s = stage.Get();
  // Decorative cubes have no stage, and a cube taken out of play must not be listed again.
  if (!s || !isInteractable) return;
  auto& list = s->GetPlaceCubes();
  if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void GameCube::RemoveAsError() {
  isInteractable = false;
  RemoveFromPlaceCubes();
  // Switching off also runs OnDisable, which cancels the remaining contact timers.
  GetGameObject()->SetActive(false);
  cubeState = CubeState::DEACTIVE;
}

void GameCube::StartFallCheck() {
  // Keeps a single fall check per cube, however often it is released or dropped.
  if (cubeFallToken) cubeFallToken->Cancel();
  cubeFallToken = NewCancellationSource();
  ErrorFallTask(Ref<GameCube>(this), cubeFallToken->Token());
}

void GameCube::CancelContactErrors() {
  for (auto& [other, source] : cubeErrorTokens)
    if (source) source->Cancel();
  cubeErrorTokens.clear();
}

// False without a manager or an owner, so TweenJelly then treats the cube like a computer jelly's
// and freezes it.
bool GameCube::OwnedByPlayer() const {
  GameManager* gm = GameManager::Instance();
  JellyUnit* jelly = owner.Get();
  return gm && jelly && gm->GetPlayerUnit() == jelly;
}

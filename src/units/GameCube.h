#pragma once
#include <map>
#include <vector>

#include "core/GameTypes.h"
#include "platform/scene/Component.h"
#include "platform/scene/Object.h"
#include "platform/time/Cancellation.h"
#include "platform/time/Task.h"

class BoxCollider;
class ColorGroup;
class JellyUnit;
class MeshRenderer;
class Rigidbody;
class StageSetting;

// The one block of the arena: a loose cube (swallowed, carried, delivered) or a wall block.
// Its transitions are called by the jellies, the match flow and the plates; the cube itself
// only keeps its body, collider, shadow and render queue in step, keeps its arena's loose-cube
// list in step, and takes itself out of play when it falls out of the arena or gets stuck.
class GameCube final : public Component {
 public:
  enum class CubeType { CUBE, WALL };
  enum class CubeState { PLACE, TWEEN_JELLY, IN_JELLY, TWEEN_PLATE, TEAM_PLATE, DEACTIVE };

  static constexpr float CUBE_SIZE = 2.0f;
  static constexpr float WALL_SCALE = 10.0f;
  static constexpr int QUEUE_IN_JELLY = 2000;
  static constexpr int QUEUE_DEFAULT = 3000;

  void Awake() override;
  void OnDisable() override;
  void OnDestroy() override;
  void OnCollisionEnter(const Collision& collision) override;
  void OnCollisionExit(const Collision& collision) override;

  Rigidbody* GetRigidbody() const;
  BoxCollider* GetCollider() const;
  MeshRenderer* GetRenderer() const;
  int GetRenderQueue() const { return renderQueue; }
  void SetOwner(JellyUnit* jelly);
  JellyUnit* GetOwner() const;
  CubeState GetCubeState() const { return cubeState; }
  void SetCubeState(CubeState state) { cubeState = state; }
  bool IsInteractable() const { return isInteractable; }
  void SetInteractable(bool interactable) { isInteractable = interactable; }
  // The arena whose loose-cube list this cube keeps in step; none for decorative cubes.
  void SetStageSetting(StageSetting* stage);
  StageSetting* GetStageSetting() const;

  // WALL: the palette's wall material and scale 10; CUBE: a random cube material and scale 1.
  void SetColorGroup(const ColorGroup* group, ColorGroupType type);
  static float GetSize(CubeType type);

  void AddKinematicChainCube(GameCube* cube);
  // The same as adding every cube of the group in turn (itself left out), with one allocation.
  void AddKinematicChainGroup(const std::vector<Ref<GameCube>>& group);
  const std::vector<Ref<GameCube>>& GetKinematicChainCubes() const { return kinematicChainCubes; }
  bool IsKinematicChain() const { return isKinematicChain; }
  // Releases this cube's spawn group: every still-lying partner hops and tumbles.
  void KinematicChain();

  // PLACE -> TWEEN_JELLY: swallowed by its owner.
  void TweenJelly();
  // Knocked out of a smashed jelly; PLACE again 0.75 s later.
  void DropJelly();
  // -> TWEEN_PLATE: delivered; the plate flies it into place.
  void TeamPlate();
  // A frozen cube rides in the kinematic body of the object it hangs under (a jelly's eat root):
  // its own body leaves the world and its collider becomes part of that body, so the jelly's
  // moves re-file one body instead of one per cube. Unfolded it is a body of its own again.
  void Fold();
  void Unfold();
  bool IsFolded() const;

  // Contact timers still running (one per layer-11 body the cube touches).
  int PendingContactErrors() const { return static_cast<int>(cubeErrorTokens.size()); }

 private:
  static Task ErrorFallTask(Ref<GameCube> self, CancellationToken token);
  static Task CubeErrorTask(Ref<GameCube> self, Ref<Collider> other, CancellationToken token);
  static Task FreezeRoutine(Ref<GameCube> self, CancellationToken token);
  static Task DropPlaceRoutine(Ref<GameCube> self, CancellationToken token);

  void WriteRenderQueue(int queue);
  void RemoveFromPlaceCubes();
  void AddToPlaceCubes();
  // Takes the cube out of play for good (fallen out or stuck).
  void RemoveAsError();
  void CancelContactErrors();
  void StartFallCheck();
  bool OwnedByPlayer() const;

  bool isInteractable = true;
  std::vector<Ref<GameCube>> kinematicChainCubes;
  bool isKinematicChain = false;
  int renderQueue = QUEUE_DEFAULT;
  Ref<Rigidbody> rb;
  Ref<MeshRenderer> render;
  Ref<BoxCollider> col;
  Ref<JellyUnit> owner;
  CubeState cubeState = CubeState::PLACE;
  // One timer per touching layer-11 collider, so that the end of one contact cancels its own
  // timer and never another's.
  std::map<const Collider*, CancellationSourcePtr> cubeErrorTokens;
  CancellationSourcePtr cubeFallToken;
  CancellationSourcePtr tweenKinematicRoutine;
  CancellationSourcePtr dropPlaceRoutine;
  Ref<StageSetting> stage;
};

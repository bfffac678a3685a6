#pragma once
#include <string>
#include <utility>
#include <vector>

#include "core/GameTypes.h"
#include "platform/base/Math.h"
#include "platform/scene/Component.h"
#include "platform/time/Cancellation.h"
#include "platform/time/Tween.h"
#include "presentation/JellySkin.h"

class GameCube;
class TriggerEvent;
class MeshRenderer;
class Rigidbody;
class SphereCollider;
class ParticleSystem;
class Collider;

// The base of every jelly: body, growth and speed laws, movement with wall push-back, the
// carried cubes, contacts (swallow, smash, delivery) and scores. Subclasses supply the carried
// list, the direction and the name.
class JellyUnit : public Component {
 public:
  static constexpr float BASE_SCALE = 2.0f;
  static constexpr float JELLY_SIZE = 2.0f;
  static constexpr float SQRT2 = 1.4142135f;
  static constexpr float BASE_MOVESPEED = 40.0f;
  static constexpr float Tolerance = 0.1f;
  static constexpr int MaxPushbackIterations = 2;

  struct ScoreData {
    int Eat = 0;
    int Team = 0;
    int Smash = 0;
    int Total() const { return Eat + Team + Smash; }
    void Clear() { Eat = Team = Smash = 0; }
  };

  // Template references.
  Ref<MeshRenderer> jellyMeshRenderer;
  Ref<TriggerEvent> jellyTrigger;
  Ref<GameObject> jellyEatRoot;
  Ref<ParticleSystem> jellyMoveParticle;
  Ref<Rigidbody> rb;
  Ref<SphereCollider> col;

  // Slots overridden by the player's and the computer jellies.
  virtual std::vector<GameCube*>& GetCubes() = 0;
  virtual Vector3 GetMoveDirection() = 0;
  virtual std::string GetName() = 0;
  virtual void OnUpdateScale(float scale) {}
  virtual void GameStart() {}
  virtual void Init(const Vector3& pos, TeamType teamType);
  virtual void UpdateMoveSpeed(float ratio);
  virtual void AddCube(GameCube* cube);
  virtual void RemoveCube(GameCube* cube);

  void Start() override;
  void Update() override;
  void FixedUpdate() override;
  void OnDestroy() override;

  float GetScale() const { return lastJellyScale; }
  float GetScaleRatio() const { return lastJellyScale * 0.5f; }
  float GetJellyRenderSize() const { return lastJellyScale * JELLY_SIZE; }
  TeamType GetTeamType() const { return teamType; }
  MeshRenderer* GetRenderer() const;
  bool IsContribution() const { return isContribution; }
  bool IsKnockback() const { return isKnockback; }
  ScoreData& GetScoreData() { return scoreData; }
  float GetMoveSpeed() const { return moveSpeed; }

  void ChangeSkin(const JellySkin& skin);
  static float CalculateJellyScale(const std::vector<GameCube*>* cubes);
  float GetJellyScale();
  void UpdateScale();
  void JellyWave(bool enable);
  void MoveUpdate();
  void JellyUpdate();
  void RecursivePushback(int depth, int maxDepth);

  // Contacts and delivery.
  void OnJellyEnter(Collider* col);
  void OnJellyExit(Collider* col);
  void KnockBack(JellyUnit* victim);
  void RestartContribution();
  void OnChangeGameState();
  void CancelContribution();
  // One pulse of a delivery: hands over up to c carried cubes to the team plate.
  void DeliveryPulse(int c);

  static Vector3 ClosestPointOnSurface(const Collider* box, const Vector3& point);
  // Whether `point` lies so far outside the block that the push-back's cast from it would find the
  // block: the answer the cast gives there, without the cast.
  static bool ClearlyOutside(const Collider* block, const Vector3& point);

 protected:
  std::vector<JellySkin::AttachedPart> skinParts;
  TeamType teamType = TeamType::BLUE;
  Sequence jellyScaleSeq;
  float lastJellyScale = 3.0f;
  float moveSpeed = 44.0f;
  bool isKnockback = false;
  Tween knockbackTween;
  bool fixedUpdate = false;
  ScoreData scoreData;
  CancellationSourcePtr contributionToken;
  bool isContribution = false;

 private:
  void StartContribution();
  void ContainmentPass();
  bool IsPlayer() const;
};

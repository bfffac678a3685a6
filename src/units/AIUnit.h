#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/ObjectPoolTag.h"
#include "platform/time/Task.h"
#include "units/JellyUnit.h"

class PathRequester;
struct PathResult;
class Text;

// A computer-driven jelly: a slow decision loop picks a loose cube to chase or sends the
// jelly home to deliver; every frame it asks for a path to the goal and eases its direction
// toward the path's next way-point.
class AIUnit : public JellyUnit, public IObjectPoolClean {
 public:
  static const char* const NAMES;

  Ref<GameObject> nameCanvas;

  AIUnit();
  ~AIUnit() override;

  std::vector<GameCube*>& GetCubes() override { return cubes; }
  Vector3 GetMoveDirection() override { return moveDir; }
  std::string GetName() override { return unitName; }
  void OnUpdateScale(float scale) override;
  void GameStart() override;
  void Init(const Vector3& pos, TeamType teamType) override;
  void UpdateMoveSpeed(float ratio) override;
  void Clean() override;
  void OnDestroy() override;

  void ManualUpdate();
  void PathDirection(const Vector3& target, std::function<void(Vector3)> callback);
  // Applies one path answer: the normalised ground direction to its second way-point goes to
  // callback; an error or fewer than two way-points does nothing.
  void PathAnswer(const PathResult& result, const std::function<void(Vector3)>& callback);

  // Read by tests and the ranking.
  bool NeedContribution() const { return needContribution; }
  bool NoCube() const { return noCube; }
  GameCube* TargetCube() const;
  int BaseMoveCount() const { return baseMoveCount; }
  float ActionInterval() const { return actionInterval; }
  void SetTemperament(int moveCount, float interval) {
    baseMoveCount = moveCount;
    actionInterval = interval;
  }
  void StartDecisions();
  // One pass of the decision loop's body (without its wait).
  void Decide();

 private:
  static Task ActionTask(Ref<AIUnit> self, CancellationToken token);
  void EaseToward(const Vector3& direction, float rate);

  Vector3 moveDir{0.0f};
  std::unique_ptr<PathRequester> pathRequester;
  Ref<GameCube> targetNearCube;
  std::vector<GameCube*> cubes;
  CancellationSourcePtr actionToken;
  float actionInterval = 1.0f;
  int baseMoveCount = 20;
  bool needContribution = false;
  bool noCube = false;
  std::string unitName;
};

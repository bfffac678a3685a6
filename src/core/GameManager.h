#pragma once
#include <utility>
#include <vector>

#include "core/GameTypes.h"
#include "platform/scene/Component.h"
#include "platform/time/Cancellation.h"
#include "platform/time/Task.h"

class GameCube;
class StageSetting;
class GameCanvas;
class AIManager;
class PlayerUnit;
class JellyUnit;

// Runs one match from loading the arena to the result: the state, the play clock, the cubes
// delivered to each plate, and the references the rest of the match reaches through it.
class GameManager : public Component {
 public:
  static constexpr float PLAY_TIME = 120.0f;
  static constexpr float MORE_TIME = 30.0f;
  static constexpr int TEAM_PLAYER = 5;

  static GameManager* Instance();

  // Scene references.
  Ref<GameCanvas> gameCanvas;
  Ref<AIManager> aiManager;
  Ref<JellyUnit> playerUnit;
  // Load the first arena when first active (scenes); tests that drive the hub by hand turn it off.
  bool loadOnStart = true;
  // Jellies per team, the player's included, up to the arena's start positions; benchmarks of
  // smaller and larger matches change it.
  int teamPlayers = TEAM_PLAYER;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  float GetPlayTime() const { return playTime; }
  GameObject* GetStageObject() const { return stageObject.Get(); }
  StageSetting* GetStageSetting() const;
  int GetCurrentStage() const { return currentLevel; }
  std::vector<GameCube*>& GetCubes() { return cubeList; }
  JellyUnit* GetPlayerUnit() const;
  // The player's jelly as the player unit (nullptr when the player is some other jelly).
  PlayerUnit* GetPlayer() const;
  GameCanvas* GetGameCanvas() const;
  AIManager* GetAIManager() const;
  void SetPlayerUnit(JellyUnit* unit);
  void SetGameCanvas(GameCanvas* canvas);
  void SetAIManager(AIManager* manager);
  std::pair<int, int> GetTeamCubeCount() const;
  const std::vector<Ref<GameCube>>& GetTeamCubes(TeamType team) const;
  GameState State() const { return state; }
  GameState PrevState() const { return prevState; }
  void SetState(GameState value);

  void LoadStage(int level);
  void Restart() { LoadStage(currentLevel); }
  void NextStage() { LoadStage(currentLevel + 1); }
  void PrevStage() { LoadStage(currentLevel - 1); }
  void GameStart();
  void StartHalfTime(bool rv);
  void StartMoreTime(bool rv);
  void AddTeamCube(GameCube* cube, TeamType team);
  void CleanStage();
  void GameEnd();

  // The result of the last GameEnd (DRAW before any).
  GameResult LastResult() const { return lastResult; }
  // The physics step for a frame of `frameSeconds` scaled seconds.
  static float PhysicsStepFor(float frameSeconds);

 private:
  void ResumeAfterHalfTime();
  void RestartClock(Task (*routine)(Ref<GameManager>, CancellationToken));
  static Task PlayTimeTask(Ref<GameManager> self, CancellationToken token);
  static Task PlayHalfTimeTask(Ref<GameManager> self, CancellationToken token);
  static Task PlayMoreTimeTask(Ref<GameManager> self, CancellationToken token);
  static Task CountDown(Ref<GameManager> self, CancellationToken token, float stopAt);
  void UnlockModelIfDue();

  Ref<GameObject> stageObject;
  Ref<StageSetting> stageSetting;
  int currentLevel = 0;
  float playTime = 0.0f;
  CancellationSourcePtr playTimeToken;
  std::vector<Ref<GameCube>> teamBlueCubes;
  std::vector<Ref<GameCube>> teamRedCubes;
  std::vector<GameCube*> cubeList;
  GameState state = GameState::READY;
  GameState prevState = GameState::READY;
  GameResult lastResult = GameResult::DRAW;
  uint64_t loadGeneration = 0;
};

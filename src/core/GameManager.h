#pragma once
#include <utility>
#include <vector>

#include "core/GameTypes.h"
#include "platform/Component.h"
#include "platform/Object.h"

class GameCanvas;
class GameCube;
class GameObject;
class JellyUnit;
class Prefab;
class StageSetting;

// The hub of a match. For now: the arena it instantiated, the match state, the delivered-cube
// lists and the hand-over of delivered cubes to the plates; the clock, the jellies and the
// result come with the match flow.
class GameManager : public Component {
 public:
  static GameManager* Instance();
  void Awake() override;
  void OnDestroy() override;

  // Tears down the current arena and instantiates a fresh one from the template "Map".
  void LoadStage(int level);
  // Destroys the arena and empties the delivered-cube lists; the state is left as it is.
  void CleanStage();

  GameObject* GetStageObject() const;
  StageSetting* GetStageSetting() const;
  int GetCurrentStage() const { return currentLevel; }
  std::vector<GameCube*>& GetCubes() { return cubeList; }
  JellyUnit* GetPlayerUnit() const;
  GameCanvas* GetGameCanvas() const;
  // Scene wiring: set where the scene is built.
  void SetPlayerUnit(JellyUnit* unit);
  void SetGameCanvas(GameCanvas* canvas);

  GameState State() const { return state; }
  // Raises ON_CHANGE_GAMESTATE, also when the state does not change.
  void SetState(GameState s);
  GameState PrevState() const { return prevState; }

  // A cube delivered at its team's plate: onto the plate, into the team's list, score event.
  void AddTeamCube(GameCube* cube, TeamType team);
  // (BLUE delivered, RED delivered).
  std::pair<int, int> GetTeamCubeCount() const;
  const std::vector<Ref<GameCube>>& GetTeamCubes(TeamType team) const;

 private:
  void OnStageLoaded(const Prefab* stageTemplate);

  Ref<GameCanvas> gameCanvas;
  Ref<JellyUnit> playerUnit;
  Ref<GameObject> stageObject;
  Ref<StageSetting> stageSetting;
  int currentLevel = 0;
  std::vector<Ref<GameCube>> teamBlueCubes;
  std::vector<Ref<GameCube>> teamRedCubes;
  std::vector<GameCube*> cubeList;
  GameState state = GameState::READY;
  GameState prevState = GameState::READY;
  int loadGeneration = 0;
};

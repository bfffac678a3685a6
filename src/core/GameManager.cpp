#include "core/GameManager.h"

#include "arena/StageSetting.h"
#include "arena/TeamPlate.h"
#include "core/Callback.h"
#include "core/Singleton.h"
#include "core/Util.h"
#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/Prefab.h"
#include "presentation/GameCanvas.h"
#include "units/GameCube.h"
#include "units/JellyUnit.h"

namespace {
constexpr const char* STAGE_KEY = "Map";
}

GameManager* GameManager::Instance() { return InstanceSlot<GameManager>::Get(); }
void GameManager::Awake() { InstanceSlot<GameManager>::Set(this); }
void GameManager::OnDestroy() { InstanceSlot<GameManager>::ClearIf(this); }

void GameManager::LoadStage(int level) {
  CleanStage();
  currentLevel = level;
  // A later LoadStage supersedes a load that has not completed yet.
  const int generation = ++loadGeneration;
  Ref<GameManager> self(this);
  Util::LoadAsset<Prefab>(STAGE_KEY, [self, generation](std::shared_ptr<Prefab> stageTemplate) {
    GameManager* gm = self.Get();
    if (!gm || gm->loadGeneration != generation) return;
    gm->OnStageLoaded(stageTemplate.get());
  });
}

void GameManager::OnStageLoaded(const Prefab* stageTemplate) {
  if (!stageTemplate) {
    Log::Error("GameManager: the arena template \"Map\" could not be loaded; the match stays where it was");
    return;
  }
  GameObject* obj = stageTemplate->Instantiate();
  stageObject = obj;
  stageSetting = obj->GetComponent<StageSetting>();
  SetState(GameState::READY);
}

void GameManager::CleanStage() {
  for (GameCube* cube : cubeList)
    if (cube) Destroy(cube->GetGameObject());
  cubeList.clear();
  if (GameObject* obj = stageObject.Get()) {
    Destroy(obj);
    stageSetting.Reset();
  }
  stageObject.Reset();
  teamBlueCubes.clear();
  teamRedCubes.clear();
}

GameObject* GameManager::GetStageObject() const { return stageObject.Get(); }
StageSetting* GameManager::GetStageSetting() const { return stageSetting.Get(); }
JellyUnit* GameManager::GetPlayerUnit() const { return playerUnit.Get(); }
GameCanvas* GameManager::GetGameCanvas() const { return gameCanvas.Get(); }
void GameManager::SetPlayerUnit(JellyUnit* unit) { playerUnit = unit; }
void GameManager::SetGameCanvas(GameCanvas* canvas) { gameCanvas = canvas; }

void GameManager::SetState(GameState s) {
  prevState = state;
  state = s;
  if (Callback* bus = Callback::Instance()) bus->Call(CallbackType::ON_CHANGE_GAMESTATE);
}

void GameManager::AddTeamCube(GameCube* cube, TeamType team) {
  StageSetting* stage = stageSetting.Get();
  if (!cube || !stage) return;
  auto& list = team == TeamType::BLUE ? teamBlueCubes : teamRedCubes;
  TeamPlate* plate = team == TeamType::BLUE ? stage->GetBluePlate() : stage->GetRedPlate();
  if (!plate) return;
  cube->GetTransform()->SetParent(plate->GetTransform(), true);
  list.emplace_back(cube);
  cube->TeamPlate();
  if (plate->AddCube(cube)) {
    JellyUnit* player = GetPlayerUnit();
    if (GameCanvas* canvas = gameCanvas.Get(); canvas && player && cube->GetOwner() == player)
      canvas->BuiltText(plate->GetTransform()->Position());
  }
  if (Callback* bus = Callback::Instance()) bus->Call(CallbackType::ON_CHANGE_TEAM_SCORE);
}

std::pair<int, int> GameManager::GetTeamCubeCount() const {
  return {static_cast<int>(teamBlueCubes.size()), static_cast<int>(teamRedCubes.size())};
}

const std::vector<Ref<GameCube>>& GameManager::GetTeamCubes(TeamType team) const {
  return team == TeamType::BLUE ? teamBlueCubes : teamRedCubes;
}

/*
 * Connects a UI script to the running match by registering a switch, a camera source, named
 * numbers and named objects on the runner. The callbacks capture nothing and look up the managers
 * anew on each call, so they stay valid across scene changes. Where the match objects they need
 * are absent, the numbers fall back to a fixed value and the targets to nullptr, so a script can
 * wait on them before a match has begun. The helpers above the registration hold the lookups that
 * several callbacks share.
 */
#include "app/ScriptHooks.h"

#include "app/Autopilot.h"
#include "app/WindowedGame.h"
#include "arena/BaseModel.h"
#include "arena/StageSetting.h"
#include "arena/TeamPlate.h"
#include "core/GameManager.h"
#include "core/GameSceneManager.h"
#include "platform/render/Camera.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiScript.h"
#include "units/AIManager.h"
#include "units/AIUnit.h"
#include "units/JellyUnit.h"

namespace {
// The jelly carrying the most cubes, the player's first on a tie; nullptr outside a match.
JellyUnit* BiggestJelly() {
  GameManager* gm = GameManager::Instance();
  if (!gm) return nullptr;
  // Without a player unit the first computer jelly found opens the comparison.
  JellyUnit* best = gm->GetPlayerUnit();
  if (AIManager* ai = gm->GetAIManager())
    for (AIUnit* unit : ai->GetAIUnits())
      if (unit && (!best || unit->GetCubes().size() > best->GetCubes().size())) best = unit;
  return best;
}

TeamPlate* Plate(TeamType team) {
  GameManager* gm = GameManager::Instance();
  StageSetting* stage = gm ? gm->GetStageSetting() : nullptr;
  if (!stage) return nullptr;
  return team == TeamType::BLUE ? stage->bluePlate.Get() : stage->redPlate.Get();
}

// The share of the plate's model under construction that has its cubes, 0 to 1.
double Built(TeamType team) {
  TeamPlate* plate = Plate(team);
  // The conditional makes a temporary that this reference keeps alive until the function returns.
  const TeamPlate::PlateModelPtr& model = plate ? plate->GetCurrentPlateModel() : nullptr;
  // A maximum of zero or less gives 0, which also keeps the division below defined. With 30 cubes
  // of 120 the result is 0.25.
  if (!model || !model->Model || model->Model->GetMaxCount() <= 0) return 0.0;
  return static_cast<double>(model->Cubes.size()) / model->Model->GetMaxCount();
}

double Delivered(TeamType team) {
  GameManager* gm = GameManager::Instance();
  if (!gm) return 0.0;
  // The pair holds blue first and red second.
  const auto counts = gm->GetTeamCubeCount();
  return team == TeamType::BLUE ? counts.first : counts.second;
}
}  // namespace

void AddGameScriptHooks(UiScriptRunner& runner) {
  // Steers the player's jelly as autoplay does, leaving the screens to the script's taps.
  runner.AddSwitch("autopilot", [](bool on) {
    Engine* engine = Engine::Current();
    Scene* scene = engine ? engine->Scenes().ActiveScene() : nullptr;
    // The object's name is the only record of the switch, so turning it on twice makes no second
    // pilot and turning it off without one does nothing.
    GameObject* pilot = scene ? scene->FindRoot("ScriptAutopilot") : nullptr;
    if (on && !pilot) {
      auto* autopilot = GameObject::Create("ScriptAutopilot")->AddComponent<Autopilot>();
      autopilot->answerScreens = false;
    } else if (!on && pilot) {
      Destroy(pilot);
    }
  });
  // The camera the pictures are taken from.
  runner.SetCamera([]() -> Camera* { return Engine::Current() ? ViewCamera(*Engine::Current()) : nullptr; });
  runner.AddValue("playerCubes", [] {
    GameManager* gm = GameManager::Instance();
    JellyUnit* player = gm ? gm->GetPlayerUnit() : nullptr;
    return player ? static_cast<double>(player->GetCubes().size()) : 0.0;
  });
  runner.AddValue("mostCubes", [] {
    JellyUnit* jelly = BiggestJelly();
    return jelly ? static_cast<double>(jelly->GetCubes().size()) : 0.0;
  });
  runner.AddValue("playerDelivered", [] {
    GameManager* gm = GameManager::Instance();
    JellyUnit* player = gm ? gm->GetPlayerUnit() : nullptr;
    return player ? static_cast<double>(player->GetScoreData().Team) : 0.0;
  });
  runner.AddValue("confetti", [] {
    // One plate with its confetti showing is enough for 1.
    for (TeamType team : {TeamType::BLUE, TeamType::RED}) {
      TeamPlate* plate = Plate(team);
      GameObject* confetti = plate ? plate->confettiObj.Get() : nullptr;
      if (confetti && confetti->ActiveInHierarchy()) return 1.0;
    }
    return 0.0;
  });
  // The loading mask's diameter while a scene switch shows it, from 3200 (open) to 0 (closed).
  runner.AddValue("loadingMask", []() -> double {
    GameSceneManager* scenes = GameSceneManager::Instance();
    RectTransform* mask = scenes ? scenes->loadingMask.Get() : nullptr;
    // Outside a switch the mask's own size is ignored and the open value is reported, as it is
    // when there is no mask.
    if (!mask || !scenes->IsSwitching()) return GameSceneManager::MASK_OPEN;
    return mask->SizeDelta().x;
  });
  runner.AddValue("blueDelivered", [] { return Delivered(TeamType::BLUE); });
  runner.AddValue("redDelivered", [] { return Delivered(TeamType::RED); });
  runner.AddValue("blueBuilt", [] { return Built(TeamType::BLUE); });
  runner.AddValue("redBuilt", [] { return Built(TeamType::RED); });
  runner.AddTarget("biggestJelly", []() -> GameObject* {
    JellyUnit* jelly = BiggestJelly();
    return jelly ? jelly->GetGameObject() : nullptr;
  });
  runner.AddTarget("winningPlate", []() -> GameObject* {
    // Red has to be strictly ahead, so a tie, 0 to 0 included, picks the blue plate.
    TeamPlate* plate = Plate(Delivered(TeamType::RED) > Delivered(TeamType::BLUE) ? TeamType::RED : TeamType::BLUE);
    return plate ? plate->GetGameObject() : nullptr;
  });
}

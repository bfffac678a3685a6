/*
 * Adds up three time totals while a match is played and turns them into JSON together with the
 * jellies' scores. FrameUpdate adds to the totals only while the game manager is in the GAME
 * state. BeginMatch sets them back to zero, so it has to run before each match that is to be
 * measured on its own. ToJson reads the scores live from the units, so it must be called while
 * they still exist.
 */
#include "app/PlayFigures.h"

#include <cmath>

#include "arena/StageSetting.h"
#include "core/GameManager.h"
#include "platform/time/Time.h"
#include "units/AIManager.h"
#include "units/AIUnit.h"
#include "units/GameCube.h"

namespace {
// Below this share of full speed a jelly's stick counts as let go.
constexpr float STILL = 0.1f;

// Chasing nothing, carrying nothing home, not on its plate and not moving.
bool Idle(AIUnit* unit) {
  if (unit->IsContribution()) return false;
  GameCube* target = unit->TargetCube();
  // A target that another jelly has picked up no longer counts, so a unit still pointing at it can
  // be idle.
  const bool chasing =
      target && target->GetCubeState() == GameCube::CubeState::PLACE && target->IsInteractable() && !target->GetOwner();
  if (chasing) return false;
  const Vector3 dir = unit->GetMoveDirection();
  return std::hypot(dir.x, dir.z) < STILL;
}

// Keeps milliseconds: 12.34567 becomes 12.346.
double Rounded(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }
}  // namespace

void PlayFigures::BeginMatch() { play_ = noLooseCube_ = computerIdle_ = 0.0; }

void PlayFigures::FrameUpdate() {
  GameManager* gm = GameManager::Instance();
  if (!gm || gm->State() != GameState::GAME) return;
  const double dt = Time::DeltaTime();
  play_ += dt;
  if (StageSetting* stage = gm->GetStageSetting(); stage && stage->GetPlaceCubes().empty()) noLooseCube_ += dt;
  // Summed per jelly, so three idle units in a 0.02 s frame add 0.06 s and the total can exceed
  // the play time.
  if (AIManager* ai = gm->GetAIManager())
    for (AIUnit* unit : ai->GetAIUnits())
      if (unit && Idle(unit)) computerIdle_ += dt;
}

nlohmann::ordered_json PlayFigures::ToJson() const {
  JellyUnit::ScoreData player, blue, red;
  int computers = 0;
  GameManager* gm = GameManager::Instance();
  if (gm && gm->GetPlayerUnit()) player = gm->GetPlayerUnit()->GetScoreData();
  if (AIManager* ai = gm ? gm->GetAIManager() : nullptr)
    for (AIUnit* unit : ai->GetAIUnits()) {
      if (!unit) continue;
      ++computers;
      JellyUnit::ScoreData& to = unit->GetTeamType() == TeamType::BLUE ? blue : red;
      const JellyUnit::ScoreData& s = unit->GetScoreData();
      to.Eat += s.Eat;
      to.Team += s.Team;
      to.Smash += s.Smash;
    }
  nlohmann::ordered_json j;
  j["play"] = Rounded(play_);
  j["noLooseCubes"] = Rounded(noLooseCube_);
  j["computerIdle"] = Rounded(computerIdle_);
  j["computers"] = computers;
  j["delivered"] = {{"player", player.Team}, {"blueComputers", blue.Team}, {"redComputers", red.Team}};
  j["smashes"] = {{"player", player.Smash}, {"blueComputers", blue.Smash}, {"redComputers", red.Smash}};
  return j;
}

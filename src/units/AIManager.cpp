/*
 * Fills both teams with pooled computer jellies and drives them through one list. GenerateAI
 * requests them, its callbacks add each to the list once initialised, and GameStart and Update
 * then pass over that list.
 */
#include "units/AIManager.h"

#include <algorithm>

#include "arena/StageSetting.h"
#include "core/GameManager.h"
#include "core/ObjectPool.h"
#include "platform/scene/GameObject.h"
#include "units/AIUnit.h"

void AIManager::GenerateAI(int count) {
  // Emptied before the early return, so a failed call leaves no jellies of an earlier match.
  units.clear();
  GameManager* gm = GameManager::Instance();
  StageSetting* stage = gm ? gm->GetStageSetting() : nullptr;
  ObjectPool* pool = ObjectPool::Instance();
  if (!stage || !pool) return;
  Ref<AIManager> self(this);
  auto spawn = [&](TeamType team, int index) {
    Vector3 pos = stage->GetStartPositon(team, index);
    pool->GetSafePool(
        "AI Jelly",
        [self, pos, team](GameObject* obj) {
          AIManager* m = self.Get();
          AIUnit* unit = obj ? obj->GetComponent<AIUnit>() : nullptr;
          if (!m || !unit) return;
          unit->Init(pos, team);
          m->units.push_back(unit);
        },
        pool->GetPoolTempRoot());
  };
  int blue = std::min(count, stage->GetStartPositionCount(TeamType::BLUE));
  // Blue position 0 is left free: with a count of 5 and enough positions, 4 blue and 5 red are
  // requested.
  for (int i = 1; i < blue; ++i) spawn(TeamType::BLUE, i);
  int red = std::min(count, stage->GetStartPositionCount(TeamType::RED));
  for (int i = 0; i < red; ++i) spawn(TeamType::RED, i);
}

void AIManager::GameStart() {
  // Iterates a copy, so a jelly's call may change the list.
  for (AIUnit* u : std::vector<AIUnit*>(units))
    if (u) u->GameStart();
}

void AIManager::Clean() { units.clear(); }

void AIManager::Update() {
  for (AIUnit* u : std::vector<AIUnit*>(units))
    if (u && !u->IsDestroyed()) u->ManualUpdate();
}

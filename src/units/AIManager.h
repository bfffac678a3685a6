#pragma once
#include <vector>

#include "platform/scene/Component.h"

class AIUnit;

// Makes the computer jellies of a match from the pool, starts them and steps them every frame.
class AIManager : public Component {
 public:
  void GenerateAI(int count);
  void GameStart();
  void Clean();
  const std::vector<AIUnit*>& GetAIUnits() const { return units; }
  void Update() override;

 private:
  std::vector<AIUnit*> units;
};

#pragma once
#include <vector>

#include "core/GameTypes.h"
#include "platform/Component.h"

class GameCube;

// Base of every jelly (the player's and the computer's). For now only what the cubes, the
// plates and the force areas read: the carried cubes, the team and the size.
class JellyUnit : public Component {
 public:
  static constexpr float BASE_SCALE = 2.0f;

  // The carried cubes in swallow order; the first one leaves next.
  virtual std::vector<GameCube*>& GetCubes() = 0;

  TeamType GetTeamType() const { return teamType; }
  float GetScale() const { return lastJellyScale; }
  // Scale 2 counts as ratio 1.
  float GetScaleRatio() const { return lastJellyScale * 0.5f; }

 protected:
  TeamType teamType = TeamType::BLUE;
  // An empty jelly's size.
  float lastJellyScale = 3.0f;
};

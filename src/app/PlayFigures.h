#pragma once
#include <nlohmann/json.hpp>

#include "platform/scene/Engine.h"

// The balance figures of one autoplayed match, gathered as it is played: the game time in play
// (the GAME state), how much of it the arena had no loose cube, how long the computer jellies
// stood idle, and at the end what each kind of jelly delivered and smashed. A few reads a frame.
class PlayFigures : public EngineSystem {
 public:
  // A match scene has started: every figure counts from zero.
  void BeginMatch();
  void FrameUpdate() override;
  // The figures, with the jellies' scores read now (at the match's end).
  nlohmann::ordered_json ToJson() const;

  double PlaySeconds() const { return play_; }
  double NoLooseCubeSeconds() const { return noLooseCube_; }
  double ComputerIdleSeconds() const { return computerIdle_; }

 private:
  double play_ = 0.0;
  double noLooseCube_ = 0.0;
  double computerIdle_ = 0.0;
};

#pragma once
#include <memory>
#include <string>

#include "platform/base/Math.h"
#include "platform/scene/Component.h"

class PathRequester;
class GameCube;

// Plays the player's side of a match without a person: taps the screens' controls (the
// tutorial, the offers at half time and for extra time, the adverts' close controls) as a player
// would, and steers the player's jelly by moving the stick
// with synthetic pointer events, toward the nearest loose cube or home to deliver.
class Autopilot : public Component {
 public:
  // Take the rewarded advert at half time and for extra time.
  bool takeRewards = true;
  // Cubes carried before heading home.
  int homeAt = 24;
  // Off when a person holds the stick: only the screens' controls are answered.
  bool steer = true;

  Autopilot();
  ~Autopilot() override;
  void Update() override;
  void OnDisable() override;

 private:
  void Steer();
  void AnswerScreens();
  GameObject* Tappable(const std::string& path);
  GameObject* TappableAdClose();
  void Tap(GameObject* go);
  void MoveStick(const Vector3& worldDir);
  void ReleaseStick();

  std::unique_ptr<PathRequester> path;
  Vector3 direction{0.0f};
  Ref<GameCube> target;
  bool heldDown = false;
  bool goingHome = false;
  double answeredAt = -1.0;
  double seenAt = -1.0;
  double lastTapAt = -1.0;
  bool tapHeld = false;
  Vector2 tapAt{0.0f};
  int answers = 0;
  int lastState = -1;
  float retargetIn = 0.0f;
};

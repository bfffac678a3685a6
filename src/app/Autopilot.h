#pragma once
#include <memory>
#include <string>

#include "platform/base/Math.h"
#include "platform/scene/Component.h"

class PathRequester;
class GameCube;
class GameManager;

// Plays the player's side of the app without a person: taps the screens' controls as a player
// would (the lobby's start control, the tutorial, the offers at half time and for extra time, the
// ending's continue control and its skin panel, the adverts' close controls), and steers the
// player's jelly by moving the stick with synthetic pointer events, toward the nearest loose cube
// or home to deliver.
class Autopilot : public Component {
 public:
  // Take the rewarded offers: at half time, for extra time and the skin unlock at the end.
  bool takeRewards = true;
  // Cubes carried before heading home.
  int homeAt = 24;
  // Off when a person holds the stick: only the screens' controls are answered.
  bool steer = true;
  // Counting matches from this one, each new match takes the rewarded offers when its number is
  // odd and declines them when even; 0 leaves takeRewards as it is set.
  int firstMatch = 0;
  // Off when a script taps the screens: only the stick is moved.
  bool answerScreens = true;

  // An autopilot that lives through every scene, for the app's whole road.
  static Autopilot* CreateForRoad(int firstMatch);

  Autopilot();
  ~Autopilot() override;
  void Update() override;
  void OnDisable() override;

  // The widget it waits for on the screen now (several, joined by " or "), or empty where there
  // is nothing to tap (the splash, play); for a run that never gets on to say where it stopped.
  const std::string& WaitingFor() const { return waitingFor; }
  // Matches seen so far.
  int Matches() const { return matches; }
  // Retry was tapped on the offline screen as often as a player would, and it stays up.
  bool GaveUpRetrying() const { return retries >= MAX_RETRIES; }
  static constexpr int MAX_RETRIES = 3;

 private:
  void Steer();
  void AnswerScreens();
  void AnswerEnding(double now);
  bool AnswerOfflineScreen(double now);
  GameObject* Tappable(const std::string& path);
  GameObject* Tappable(GameObject* go);
  GameObject* TappableAdClose();
  void Tap(GameObject* go);
  void MoveStick(const Vector3& worldDir);
  void ReleaseStick();

  std::unique_ptr<PathRequester> path;
  Vector3 direction{0.0f};
  Ref<GameCube> target;
  Ref<GameManager> match;
  bool heldDown = false;
  bool goingHome = false;
  bool skinRewardAsked = false;
  double answeredAt = -1.0;
  double seenAt = -1.0;
  double lastTapAt = -1.0;
  bool tapHeld = false;
  Vector2 tapAt{0.0f};
  int answers = 0;
  int matches = 0;
  int retries = 0;
  std::string screen;
  std::string waitingFor;
  float retargetIn = 0.0f;
};

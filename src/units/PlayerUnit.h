#pragma once
#include "platform/time/Task.h"
#include "platform/time/Tween.h"
#include "units/JellyUnit.h"

class Joystick;
class Text;

// The player's jelly: steered by the stick, its carried cubes are the match's cube list, and
// it has the swallow combo, the half-time magnet, the size-driven camera and shadows, and the
// freeze of its cubes when it grows very large.
class PlayerUnit : public JellyUnit {
 public:
  Ref<Joystick> joystick;
  Ref<GameObject> magnetEffect;
  Ref<GameObject> magnetCircleTf;
  Ref<Text> comboText;

  std::vector<GameCube*>& GetCubes() override;
  Vector3 GetMoveDirection() override;
  std::string GetName() override { return "Player"; }
  void OnUpdateScale(float scale) override;
  void GameStart() override;
  void Init(const Vector3& pos, TeamType teamType) override;
  void FixedUpdate() override;
  void AddCube(GameCube* cube) override;
  void RemoveCube(GameCube* cube) override;

  void ActiveMagnet();
  void CheckKinematic();
  bool CheckPerformanceLimit() const;

  bool IsMagnet() const { return isMagnet; }
  int ComboCount() const { return comboCount; }
  bool ComboEnabled() const { return comboEnable; }
  // Shadow settings the renderer reads.
  static float ShadowDistance();
  static float ShadowNearPlaneOffset();

 private:
  static Task MagnetTimer(Ref<PlayerUnit> self, CancellationToken token);
  static Task ComboTimer(Ref<PlayerUnit> self, CancellationToken token);
  void ComboTextShow(GameCube* cube);
  void MagnetStep();

  bool isMagnet = false;
  CancellationSourcePtr magnetRoutine;
  bool comboEnable = false;
  int comboCount = 0;
  CancellationSourcePtr comboRoutine;
  Sequence comboSeq;
  std::vector<GameCube*> fallbackCubes;
};

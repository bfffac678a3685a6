#pragma once
#include <memory>
#include <vector>

#include "arena/BaseModel.h"
#include "core/GameTypes.h"
#include "platform/base/Math.h"
#include "platform/scene/Component.h"
#include "platform/scene/Object.h"

class GameCube;
class GameObject;
class MeshRenderer;

// A team's base: delivered cubes fly onto it and build a voxel model part by part; a finished
// model shrinks to a display place at the back and a new one starts at the front.
class TeamPlate : public Component {
 public:
  // One model of this match.
  struct PlateModel {
    BaseModelPtr Model;
    std::vector<Ref<GameCube>> Cubes;     // delivered into this model, in order
    std::vector<Ref<GameObject>> Models;  // one object per part, in part order
    Ref<GameObject> Root;                 // parent of the parts and the delivered cubes
    std::vector<bool> Complete;           // per part: shown complete
  };
  using PlateModelPtr = std::shared_ptr<PlateModel>;

  static constexpr float MOVE_ASIDE_TIME = 0.7f;
  static constexpr float REVEAL_TIME = 0.5f;
  static constexpr float ROOT_YAW = 30.0f;
  static constexpr float SCATTER = 0.75f;
  static constexpr float JUMP_HEIGHT = 10.0f;

  // Set by the arena template.
  TeamType teamType = TeamType::BLUE;
  Ref<MeshRenderer> render;
  Ref<GameObject> confettiObj;

  TeamType GetTeamType() const { return teamType; }
  MeshRenderer* GetRenderer() const;
  void ShowConfetti();

  // Starts building `model`; the current one (if any) moves to the next display place.
  void NewBaseModel(const BaseModelPtr& model);
  // Flies a delivered cube onto the model; true exactly when this call finished the model.
  bool AddCube(GameCube* cube);
  // Removes every model of the match.
  void Clean();

  Vector3 GetRootScale() const;
  // World position of display place `index` (0: the model under construction).
  Vector3 GetPlatePos(int index) const;

  const PlateModelPtr& GetCurrentPlateModel() const { return currentPlateModel; }
  const std::vector<PlateModelPtr>& GetPlateModels() const { return plateModels; }
  int GetModelIndex() const { return modelIndex; }
  int GetCubeIndex() const { return cubeIndex; }

 private:
  const ColorGroup* Palette() const;

  PlateModelPtr currentPlateModel;
  std::vector<PlateModelPtr> plateModels;
  int modelIndex = 0;
  int cubeIndex = 0;
};

#pragma once
#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/Object.h"
#include "platform/scene/Prefab.h"
#include "presentation/JellySkin.h"

class MeshRenderer;

// The lobby's preview jelly, wearing the current skin, and the cube garden around it: a grid of
// cells on a floor, about a third of them carrying a cube sculpture, in a random palette on
// every visit.
class LobbyJelly : public Component {
 public:
  static constexpr float SCULPTURE_THRESHOLD = 0.7f;  // a cell gets a sculpture when a draw is above it

  Ref<MeshRenderer> render;  // the preview jelly, with a "Skin" child
  PrefabPtr cubePrefab;      // a GameCube template
  std::vector<JellySkin::AttachedPart> skinParts;
  Ref<GameObject> cubeRoot;  // parent of the backdrop's cubes
  int planeSize = 0;         // the backdrop has planeSize x planeSize cells
  Ref<MeshRenderer> planeRender;
  JellySkinPtr currentSkin;

  void Start() override;
  void Update() override;

  void OnChangeSkin();
  void CreateBackgorund();
  void CubeClear();
};

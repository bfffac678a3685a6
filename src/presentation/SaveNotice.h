#pragma once
#include "platform/scene/Component.h"
#include "platform/scene/Object.h"

class GameObject;

// Tells the player once, over any screen, that this run cannot keep their progress; the
// notice fades after a few seconds, since the game goes on without the save.
class SaveNotice : public Component {
 public:
  static constexpr const char* LAYOUT_KEY = "UI/Save Notice";
  static constexpr double SHOW_SECONDS = 4.0;
  static constexpr double FADE_SECONDS = 0.5;
  static SaveNotice* Instance();
  void Awake() override;
  void OnDestroy() override;
  void Update() override;

 private:
  // Keeps the notice's layout through scene loads and writes its text; F5 builds it anew.
  void Bind(GameObject* root);

  Ref<GameObject> root_;
  int reloadHandle_ = 0;
  double shownAt_ = -1.0;
};

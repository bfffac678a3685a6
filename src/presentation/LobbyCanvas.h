#pragma once
#include <string>
#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/Object.h"

class Button;
class Image;
class RectTransform;
class ScrollSnap;
class SkinElement;
class UiAnimation;

// The lobby's screens: the menu (start control, settings panel with the sound and haptics
// options, progress toward the next voxel model, the entry to the skins) and the skin screen
// (a snapping list of all skins, with the control to select, unlock or the lock of the centred
// one). Its widgets come from the layout "UI/LobbyCanvas", each named after its field; controls
// bound to a handler and no field carry the handler's name.
class LobbyCanvas : public Component {
 public:
  static constexpr const char* LAYOUT_KEY = "UI/LobbyCanvas";
  static constexpr int PROGRESS_STEPS = 4;
  static constexpr float ARROW_DROP = 90.0f;  // the arrow sits this far under its step

  // Loads the layout under a new object holding the canvas, binds it and sets the lobby up.
  // `pointSprites` are the steps' sprites: [0] not yet passed, [1] passed.
  static LobbyCanvas* Create(std::vector<std::string> pointSprites);

  // Bound to the controls.
  void StartGame();
  void ShowSkin();
  void ShowMenu();
  void ButtonSelectSkin();
  void ButtonUnlockSkin();
  void ButtonSettingToggle();
  void ButtonSettingSound();
  void ButtonSettingHaptic();
  // The list's notice that a cell has been centred; only `centered` is used.
  void OnCenteredSkin(int centered, int i);

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // Widgets, bound from the layout by name.
  Ref<GameObject> skinObj;
  Ref<RectTransform> skinContent;
  Ref<Button> skinSelectButton, skinUnlockButton, skinLockButton;
  Ref<ScrollSnap> skinScrollSnap;
  Ref<UiAnimation> settingAnim;
  Ref<GameObject> settingSoundToggle, settingHapticToggle;
  Ref<GameObject> progressObj;
  Ref<Image> progressCurrentIcon, progressNextIcon;
  std::vector<Ref<Image>> progressPoints;
  std::vector<std::string> progressPointSpr;
  Ref<Image> progressArrow;
  Ref<GameObject> menuScreen, skinScreen;
  // Built at set-up.
  std::vector<Ref<SkinElement>> skinElements;
  Ref<SkinElement> selectSkinElement;
  bool isSettingOpen = false;

  GameObject* LayoutRoot() const { return layoutRoot.Get(); }

 private:
  bool Bind();
  void InitModelProgress();
  void InitSkinList();
  void OnChangeSkin();
  void OnChangeOption();
  void RefreshSkinControls();

  Ref<GameObject> layoutRoot;
  int reloadHandle = 0;
};

#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/scene/Component.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Tween.h"
#include "platform/ui/Ui.h"

// Switches scenes behind the loading screen: a circular mask closes over the view, the caller's
// clean-up runs while nothing shows, the scene loads, and the mask opens again on the new scene.
// Survives scene loads; fixes the app's frame rate at 60.
//
// The switch runs on unscaled time: the offline gate stops game time and adverts pause the app,
// and neither may leave the screen closed for good.
class GameSceneManager : public Component {
 public:
  static constexpr const char* LAYOUT_KEY = "UI/Loading Canvas";
  static constexpr float MASK_OPEN = 3200.0f;  // the circle's diameter when the view is open
  static constexpr float CLOSE_SECONDS = 0.5f;
  static constexpr float LOADED_PAUSE_SECONDS = 0.5f;
  static constexpr float OPEN_SECONDS = 0.5f;
  static constexpr int TARGET_FRAME_RATE = 60;

  static GameSceneManager* Instance();
  // The manager on an object that outlives the scenes, with its loading canvas from the layout.
  static GameSceneManager* Create();

  // Created: publishes Instance, survives scene loads, sets the target frame rate.
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // onScreenHide runs once the view is covered, before the new scene starts loading. A call
  // while a switch runs is refused (logged): it would run the clean-up and the load twice.
  void LoadSceneAsync(const std::string& name, std::function<void()> onScreenHide = nullptr);
  // Switches at once, without the loading screen.
  void LoadScene(const std::string& name);
  bool IsSwitching() const { return switching_; }

  Ref<GameObject> loadingCanvas;
  Ref<Image> loadingBackground;
  Ref<RectTransform> loadingMask;

 private:
  // The widgets of the loading screen's layout (again after the layouts are reloaded).
  void Bind(GameObject* root);
  void ShowCanvas(bool on);
  void SetMask(float size);
  void Closed(const std::string& name, const std::function<void()>& onScreenHide);
  void Open();
  void Finish();

  bool switching_ = false;
  uint64_t switches_ = 0;  // switches begun or cut short
  int reloadHandle_ = 0;
  Tween tween_;
};

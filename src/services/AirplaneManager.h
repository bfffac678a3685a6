#pragma once
#include "platform/scene/Component.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/Ui.h"

// The network gate: while a check finds the device offline, game time stops behind the
// offline screen; a check that finds it online again restores the saved time scale.
// Survives scene loads.
class AirplaneManager : public Component {
 public:
  static constexpr const char* LAYOUT_KEY = "UI/Offline Canvas";
  static AirplaneManager* Instance();
  // Created: publishes Instance, survives scene loads, loads the offline screen if none is set.
  void Awake() override;
  // First active: hides the offline screen; the retry button checks again.
  void Start() override;
  void OnDestroy() override;

  // True while the offline screen is showing.
  bool CheckNetworkReachability();
  bool IsOfflineScreenShowing() const;

  bool testMode = false;  // the gate never closes
  Ref<Button> retryButton;
  Ref<GameObject> canvas;  // the offline screen
  float defaultTimeScale = 1.0f;

 private:
  // The widgets of the offline screen's layout (again after the layouts are reloaded).
  void BindScreen(GameObject* root);
  void ListenToRetry();

  Ref<GameObject> screenRoot;  // the offline screen's canvas, when loaded from its layout
  Ref<Button> layoutRetry;     // the layout's retry control
  bool shown = false;          // the screen is up (kept across a reload of the layouts)
  int reloadHandle = 0;
};

#include "services/AirplaneManager.h"

#include "core/Singleton.h"
#include "platform/device/AppInfo.h"
#include "platform/time/Time.h"

AirplaneManager* AirplaneManager::Instance() { return InstanceSlot<AirplaneManager>::Get(); }

void AirplaneManager::Awake() {
  InstanceSlot<AirplaneManager>::Set(this);
  DontDestroyOnLoad(GetGameObject());
  // The drawn offline screen comes later; until then it is an object with a retry button.
  if (!canvas) {
    GameObject* screen = GameObject::Create("Offline Screen", GetTransform());
    canvas = screen;
    if (!retryButton) retryButton = GameObject::Create("Retry", screen->GetTransform())->AddComponent<Button>();
  }
}

void AirplaneManager::Start() {
  if (GameObject* screen = canvas.Get()) screen->SetActive(false);
  if (Button* button = retryButton.Get()) {
    Ref<AirplaneManager> self(this);
    button->AddListener([self] {
      if (AirplaneManager* m = self.Get()) m->CheckNetworkReachability();
    });
  }
}

void AirplaneManager::OnDestroy() { InstanceSlot<AirplaneManager>::ClearIf(this); }

bool AirplaneManager::IsOfflineScreenShowing() const {
  GameObject* screen = canvas.Get();
  return screen && screen->ActiveSelf();
}

bool AirplaneManager::CheckNetworkReachability() {
  if (testMode) return false;
  GameObject* screen = canvas.Get();
  if (!screen) return false;
  if (AppInfo::IsInternetReachable()) {
    if (screen->ActiveSelf()) {
      Time::SetTimeScale(defaultTimeScale);
      screen->SetActive(false);
    }
  } else if (!screen->ActiveSelf()) {
    // Saved only when the gate closes, so a second offline check keeps the original scale.
    defaultTimeScale = Time::TimeScale();
    Time::SetTimeScale(0.0f);
    screen->SetActive(true);
  }
  return screen->ActiveSelf();
}

/*
 * Pauses the game behind an offline screen while there is no internet connection.
 * CheckNetworkReachability does the work: it compares reachability with whether the screen is
 * active and changes the screen and the time scale together. The retry button runs the same check.
 * Awake finds or builds the screen, and Start hides it and connects the button.
 */
#include "services/AirplaneManager.h"

#include "core/Singleton.h"
#include "platform/net/Reachability.h"
#include "platform/time/Time.h"

AirplaneManager* AirplaneManager::Instance() { return InstanceSlot<AirplaneManager>::Get(); }

void AirplaneManager::Awake() {
  InstanceSlot<AirplaneManager>::Set(this);
  DontDestroyOnLoad(GetGameObject());
  if (canvas) return;
  BindScreen(Layouts::Load(LAYOUT_KEY));
  // Without its layout the gate still stops the game: an undrawn screen with a retry button.
  if (!canvas) {
    GameObject* screen = GameObject::Create("Offline Screen", GetTransform());
    canvas = screen;
    if (!retryButton) retryButton = GameObject::Create("Retry", screen->GetTransform())->AddComponent<Button>();
  }
  Ref<AirplaneManager> self(this);
  reloadHandle = Layouts::AddReloadListener([self](GameObject* root, const std::string& key) {
    AirplaneManager* m = self.Get();
    if (!m || key != LAYOUT_KEY || root == nullptr) return;
    // The new screen takes over the old one's visibility. If it came up hidden while the game was
    // paused, the next online check would see nothing to close and leave the time scale at 0.
    const bool showing = m->shown;
    m->BindScreen(root);
    if (GameObject* screen = m->canvas.Get()) screen->SetActive(showing);
    m->ListenToRetry();
  });
}

void AirplaneManager::BindScreen(GameObject* root) {
  if (!root) return;
  // The offline screen belongs to the gate and lives as long as it does.
  DontDestroyOnLoad(root);
  screenRoot = root;
  LayoutBinder b(root, LAYOUT_KEY);
  canvas = b.Object("canvas");
  Button* retry = b.Get<Button>("canvas/Panel/retryButton");
  // A button assigned from elsewhere is kept; only an empty reference or the previous layout's own
  // button is replaced. The comparison must come before layoutRetry is updated.
  if (!retryButton || retryButton.Raw() == layoutRetry.Raw()) retryButton = retry;
  layoutRetry = retry;
  b.Report();
}

void AirplaneManager::ListenToRetry() {
  if (Button* button = retryButton.Get()) {
    Ref<AirplaneManager> self(this);
    button->AddListener([self] {
      if (AirplaneManager* m = self.Get()) m->CheckNetworkReachability();
    });
  }
}

void AirplaneManager::Start() {
  if (GameObject* screen = canvas.Get()) screen->SetActive(false);
  shown = false;
  ListenToRetry();
}

void AirplaneManager::OnDestroy() {
  Layouts::RemoveReloadListener(reloadHandle);
  // The root was marked to survive scene loads, so it has to be destroyed here explicitly.
  if (GameObject* root = screenRoot.Get()) Destroy(root);
  InstanceSlot<AirplaneManager>::ClearIf(this);
}

bool AirplaneManager::IsOfflineScreenShowing() const {
  GameObject* screen = canvas.Get();
  return screen && screen->ActiveSelf();
}

// Returns true while the screen is up, that is, while the game is held. For example, going offline
// at scale 1 saves 1 and sets 0; another offline check changes nothing, and the first online check
// restores 1. In test mode or without a screen it returns false and leaves the time scale alone.
bool AirplaneManager::CheckNetworkReachability() {
  if (testMode) return false;
  GameObject* screen = canvas.Get();
  if (!screen) return false;
  if (Reachability::InternetReachable()) {
    if (screen->ActiveSelf()) {
      Time::SetTimeScale(defaultTimeScale);
      screen->SetActive(false);
      shown = false;
    }
  } else if (!screen->ActiveSelf()) {
    // Saved only when the gate closes, so a second offline check keeps the original scale.
    defaultTimeScale = Time::TimeScale();
    Time::SetTimeScale(0.0f);
    screen->SetActive(true);
    shown = true;
  }
  return screen->ActiveSelf();
}

/*
 * Shows the parts of a layout according to what the ad network reports, and passes presses on the
 * close controls back to it. Create makes the controller and loads the layout, both kept across
 * scenes, and Bind looks up the parts by path, again whenever the layout is reloaded. Update reads
 * the network's state afresh each time, so the overlay stores nothing about the advert itself.
 */
#include "presentation/AdOverlay.h"

#include <cmath>
#include <string>

#include "core/Singleton.h"
#include "platform/scene/GameObject.h"
#include "platform/sdk/AdNetwork.h"
#include "platform/ui/Ui.h"

namespace {
// Update calls this for the same parts over and over, so SetActive runs only on a real change; an
// empty reference is passed over.
void Show(const Ref<GameObject>& go, bool on) {
  if (GameObject* o = go.Get(); o && o->ActiveSelf() != on) o->SetActive(on);
}
void SetText(const Ref<GameObject>& go, const std::string& text) {
  if (Text* t = go ? go->GetComponentInChildren<Text>(true) : nullptr) t->SetText(text);
}
}  // namespace

AdOverlay* AdOverlay::Create() {
  GameObject* holder = GameObject::Create("AdOverlay Controller");
  DontDestroyOnLoad(holder);
  auto* overlay = holder->AddComponent<AdOverlay>();
  GameObject* layout = Layouts::Load(LAYOUT_KEY);
  if (layout) DontDestroyOnLoad(layout);
  overlay->Bind(layout);
  AdNetwork::Instance().Settings().waitForClose = true;
  return overlay;
}

bool AdOverlay::RewardEarned() {
  const AdNetwork& ads = AdNetwork::Instance();
  // Both must hold: an interstitial that has run its length earns nothing.
  return ads.ShowingFullScreen() == AdFormat::Rewarded && ads.ShowingEnded();
}

AdOverlay* AdOverlay::Instance() { return InstanceSlot<AdOverlay>::Get(); }

bool AdOverlay::ShowsFullScreen() const {
  // Asks the panels and not the network, so the answer follows what Update last switched on.
  for (const Ref<GameObject>& panel : {interstitial, rewarded})
    if (GameObject* o = panel.Get(); o && o->ActiveInHierarchy()) return true;
  return false;
}

void AdOverlay::Bind(GameObject* layout) {
  root = layout;
  if (!layout) return;
  LayoutBinder b(layout, LAYOUT_KEY);
  banner = b.Object("Banner");
  interstitial = b.Object("Interstitial");
  interstitialClose = b.Object("Interstitial/Close");
  interstitialWait = b.Object("Interstitial/Wait");
  rewarded = b.Object("Rewarded");
  rewardedCountdown = b.Object("Rewarded/Countdown");
  rewardedSkip = b.Object("Rewarded/Skip");
  rewardedClose = b.Object("Rewarded/Close");
  b.Report();
  for (GameObject* close : {interstitialClose.Get(), rewardedSkip.Get(), rewardedClose.Get()})
    if (Button* button = close ? close->GetComponent<Button>() : nullptr) {
      // Cleared first, so that binding the same layout twice does not leave two listeners on a
      // button.
      button->RemoveAllListeners();
      button->AddListener([] { AdNetwork::Instance().CloseFullScreen(); });
    }
}

void AdOverlay::Awake() {
  InstanceSlot<AdOverlay>::Set(this);
  // The listener holds a Ref and tests it, so a reload does not reach an overlay that is gone.
  Ref<AdOverlay> self(this);
  reloadHandle = Layouts::AddReloadListener([self](GameObject* layout, const std::string& key) {
    if (self && key == LAYOUT_KEY) self->Bind(layout);
  });
}

void AdOverlay::OnDestroy() {
  Layouts::RemoveReloadListener(reloadHandle);
  InstanceSlot<AdOverlay>::ClearIf(this);
}

// Runs while the advert pauses the app too: the frame's hooks go on without game time.
void AdOverlay::Update() {
  AdNetwork& ads = AdNetwork::Instance();
  const auto showing = ads.ShowingFullScreen();
  const bool inter = showing == AdFormat::Interstitial;
  const bool reward = showing == AdFormat::Rewarded;
  // The banner gives way while a full-screen advert is up.
  Show(banner, ads.AnyBannerShowing() && !showing);
  Show(interstitial, inter);
  Show(rewarded, reward);
  // Rounded up: 12.4 s into a 30 s advert leaves 17.6 s, shown as 18, so 0 is not reached before
  // the length has run.
  const int left = static_cast<int>(std::ceil(ads.ShowingLength() - ads.ShowingSeconds()));
  if (inter) {
    Show(interstitialClose, ads.ShowingEnded());
    Show(interstitialWait, !ads.ShowingEnded());
    SetText(interstitialWait, "Close in " + std::to_string(left > 0 ? left : 0) + " s");
  }
  if (reward) {
    SetText(rewardedCountdown, ads.ShowingEnded() ? "Reward earned!" : "Reward in " + std::to_string(left) + " s");
    // Skipping before the end forfeits the reward; the close control comes with it.
    Show(rewardedSkip, !ads.ShowingEnded());
    Show(rewardedClose, ads.ShowingEnded());
  }
}

#include "presentation/SaveNotice.h"

#include "core/Singleton.h"
#include "platform/base/Math.h"
#include "platform/scene/GameObject.h"
#include "platform/storage/SaveHealth.h"
#include "platform/time/Time.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Widgets.h"

SaveNotice* SaveNotice::Instance() { return InstanceSlot<SaveNotice>::Get(); }
void SaveNotice::Awake() {
  InstanceSlot<SaveNotice>::Set(this);
  // A reloaded notice keeps its text and fades on time.
  Ref<SaveNotice> self(this);
  reloadHandle_ = Layouts::AddReloadListener([self](GameObject* root, const std::string& key) {
    if (SaveNotice* notice = self.Get(); notice && key == LAYOUT_KEY && root) notice->Bind(root);
  });
}

void SaveNotice::OnDestroy() {
  Layouts::RemoveReloadListener(reloadHandle_);
  InstanceSlot<SaveNotice>::ClearIf(this);
}

void SaveNotice::Bind(GameObject* root) {
  DontDestroyOnLoad(root);
  root_ = root;
  if (GameObject* text = Ui::FindChild(root, "saveNotice/Text"))
    if (auto* t = text->GetComponent<Text>()) t->SetText(SaveHealth::NOTICE);
}

void SaveNotice::Update() {
  if (shownAt_ < 0.0) {
    if (!SaveHealth::TakeNotice()) return;
    shownAt_ = Time::UnscaledTime();
    // Without its layout the log, which names both problems, is all the player's support gets.
    if (GameObject* root = Layouts::Load(LAYOUT_KEY)) Bind(root);
    return;
  }
  GameObject* root = root_.Get();
  if (!root || !root->ActiveSelf()) return;
  // Unscaled: an advert or the offline gate holding the game does not keep the notice up.
  const double age = Time::UnscaledTime() - shownAt_;
  if (GameObject* panel = Ui::FindChild(root, "saveNotice"))
    if (auto* group = panel->GetComponent<CanvasGroup>())
      group->SetAlpha(1.0f - math::Clamp01(static_cast<float>((age - SHOW_SECONDS) / FADE_SECONDS)));
  if (age >= SHOW_SECONDS + FADE_SECONDS) root->SetActive(false);
}

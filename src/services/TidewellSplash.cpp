/*
 * Builds a splash, plays its fade and hands over to the scene loading behind it. Create wires the
 * parts on an inactive holder, Awake subscribes to the fade and to layout reloads, and Start plays
 * the fade. The fade's events then lead to OnFadeComplete and DestroyCanvas; when no fade can
 * play, PlayFade calls both itself, so the game goes on either way.
 */
#include "services/TidewellSplash.h"

#include "platform/assets/Assets.h"
#include "platform/base/Log.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/Ui.h"
#include "services/AsyncSceneTransfer.h"

TidewellSplash* TidewellSplash::Create(int sceneIndex) {
  GameObject* holder = GameObject::Create("Splash");
  // Inactive until the end of Create, so that Awake finds sceneIndex and the bound layout already
  // set.
  holder->SetActive(false);
  auto* transfer = holder->AddComponent<AsyncSceneTransfer>();
  transfer->sceneIndex = sceneIndex;
  auto* splash = holder->AddComponent<TidewellSplash>();
  splash->_sceneTransfer = transfer;
  // Without its picture the splash still hands over to the scene.
  splash->Bind(Layouts::Load(LAYOUT_KEY));
  holder->SetActive(true);
  return splash;
}

void TidewellSplash::Bind(GameObject* root) {
  _layoutRoot = root;
  _canvasGroup = root ? root->GetComponent<CanvasGroup>() : nullptr;
  _fadeAnimator = root ? root->GetComponent<UiAnimation>() : nullptr;
  GameObject* wave = root ? Ui::FindChild(root, "Logo/Wave") : nullptr;
  _logoImage = wave ? wave->GetComponent<Image>() : nullptr;
}

void TidewellSplash::Awake() {
  DontDestroyOnLoad(GetGameObject());
  if (GameObject* root = _layoutRoot.Get()) DontDestroyOnLoad(root);
  ListenToFade();
  Ref<TidewellSplash> self(this);
  // The listener holds a Ref and tests it on each call, so a splash that is gone is left alone.
  reloadHandle_ = Layouts::AddReloadListener([self](GameObject* root, const std::string& key) {
    TidewellSplash* s = self.Get();
    if (!s || key != LAYOUT_KEY || !root) return;
    DontDestroyOnLoad(root);
    s->Bind(root);
    s->ListenToFade();
    // The new canvas knows nothing of an earlier hand-over and could take presses meant for the
    // scene.
    if (s->handedOver_)
      if (CanvasGroup* group = s->_canvasGroup.Get()) group->SetBlocksRaycasts(false);
    s->PlayFade(s->fadeTime_);
  });
}

void TidewellSplash::ListenToFade() {
  if (UiAnimation* fade = _fadeAnimator.Get()) {
    Ref<TidewellSplash> self(this);
    fade->SetEventReceiver("OnFadeComplete", [self] {
      if (self) self->OnFadeComplete();
    });
    fade->SetEventReceiver("DestroyCanvas", [self] {
      if (self) self->DestroyCanvas();
    });
  }
}

void TidewellSplash::Start() { PlayFade(0.0f); }

void TidewellSplash::PlayFade(float from) {
  UiAnimation* fade = _fadeAnimator.Get();
  if (fade && fade->Play(FADE_CLIP, from)) return;
  // No fade to wait for: hand over at once.
  Log::Warning("[TidewellSplash] The splash has no fade; the first scene comes at once");
  OnFadeComplete();
  DestroyCanvas();
}

void TidewellSplash::Update() {
  // Written only while the fade plays; a reload at 1.2 s therefore resumes at 1.2 s.
  if (UiAnimation* fade = _fadeAnimator.Get(); fade && fade->IsPlaying()) fadeTime_ = fade->PlayTime();
}

void TidewellSplash::OnFadeComplete() {
  handedOver_ = true;
  if (AsyncSceneTransfer* transfer = _sceneTransfer.Get()) transfer->Transfer();
  // The scene under it is the player's from now on, while the splash fades away.
  if (CanvasGroup* group = _canvasGroup.Get()) group->SetBlocksRaycasts(false);
}

void TidewellSplash::DestroyCanvas() {
  if (GameObject* root = _layoutRoot.Get()) Destroy(root);
  Destroy(GetGameObject());
  Assets::ReleaseUnused();
}

void TidewellSplash::OnDestroy() {
  Layouts::RemoveReloadListener(reloadHandle_);
  // The layout root is a separate object and would outlive the holder.
  if (GameObject* root = _layoutRoot.Get()) Destroy(root);
}

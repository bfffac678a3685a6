#include "services/TidewellSplash.h"

#include "platform/assets/Assets.h"
#include "platform/base/Log.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/Ui.h"
#include "services/AsyncSceneTransfer.h"

TidewellSplash* TidewellSplash::Create(int sceneIndex) {
  GameObject* root = Layouts::Load(LAYOUT_KEY);
  // Without its picture the splash is an empty object that still hands over to the scene.
  if (!root) root = GameObject::Create("Splash Canvas");
  root->SetActive(false);
  auto* transfer = root->AddComponent<AsyncSceneTransfer>();
  transfer->sceneIndex = sceneIndex;
  auto* splash = root->AddComponent<TidewellSplash>();
  splash->_sceneTransfer = transfer;
  splash->_canvasGroup = root->GetComponent<CanvasGroup>();
  splash->_fadeAnimator = root->GetComponent<UiAnimation>();
  if (GameObject* wave = Ui::FindChild(root, "Logo/Wave")) splash->_logoImage = wave->GetComponent<Image>();
  root->SetActive(true);
  return splash;
}

void TidewellSplash::Awake() {
  if (AsyncSceneTransfer* transfer = _sceneTransfer.Get()) DontDestroyOnLoad(transfer->GetGameObject());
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

void TidewellSplash::Start() {
  UiAnimation* fade = _fadeAnimator.Get();
  if (fade && fade->Play(FADE_CLIP)) return;
  // No fade to wait for: hand over at once.
  Log::Warning("[TidewellSplash] The splash has no fade; the first scene comes at once");
  OnFadeComplete();
  DestroyCanvas();
}

void TidewellSplash::OnFadeComplete() {
  if (AsyncSceneTransfer* transfer = _sceneTransfer.Get()) transfer->Transfer();
  // The scene under it is the player's from now on, while the splash fades away.
  if (CanvasGroup* group = _canvasGroup.Get()) group->SetBlocksRaycasts(false);
}

void TidewellSplash::DestroyCanvas() {
  if (AsyncSceneTransfer* transfer = _sceneTransfer.Get()) Destroy(transfer->GetGameObject());
  Assets::ReleaseUnused();
}

#pragma once
#include "platform/scene/Component.h"
#include "platform/scene/Object.h"

class AsyncSceneTransfer;
class CanvasGroup;
class GameObject;
class Image;
class UiAnimation;

// The publisher's splash: the word mark fades in and out on white while the first scene loads
// held back. Its fade calls OnFadeComplete, which lets that scene in under the splash, and at
// its end DestroyCanvas, which removes the splash and the assets nothing uses any more. Presses
// go to that scene from the hand-over on. The splash and the transfer live on an object of their
// own beside the layout, so that a reload of the layout (F5) keeps them: the new one is bound and
// its fade goes on from where the old one was.
class TidewellSplash : public Component {
 public:
  static constexpr const char* LAYOUT_KEY = "UI/Splash";
  static constexpr const char* FADE_CLIP = "Splash";
  // The splash canvas from its layout, loading the scene at `sceneIndex`.
  static TidewellSplash* Create(int sceneIndex);

  // Created: the splash's objects survive scene loads; the fade's events reach us.
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void OnFadeComplete();
  void DestroyCanvas();

  Ref<AsyncSceneTransfer> _sceneTransfer;
  Ref<GameObject> _layoutRoot;
  Ref<CanvasGroup> _canvasGroup;
  Ref<UiAnimation> _fadeAnimator;
  Ref<Image> _logoImage;

 private:
  // Takes the widgets of a layout root (none without the layout) and keeps it through loads.
  void Bind(GameObject* root);
  void ListenToFade();
  // Plays the fade from `from` seconds on; without one the scene comes at once.
  void PlayFade(float from);

  int reloadHandle_ = 0;
  float fadeTime_ = 0.0f;  // where the fade was in the last frame
  bool handedOver_ = false;
};

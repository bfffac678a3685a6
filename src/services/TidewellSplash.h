#pragma once
#include "platform/scene/Component.h"
#include "platform/scene/Object.h"

class AsyncSceneTransfer;
class CanvasGroup;
class Image;
class UiAnimation;

// The publisher's splash: the word mark fades in and out on white while the first scene loads
// held back. Its fade calls OnFadeComplete, which lets that scene in under the splash, and at
// its end DestroyCanvas, which removes the splash and the assets nothing uses any more. Presses
// go to that scene from the hand-over on.
class TidewellSplash : public Component {
 public:
  static constexpr const char* LAYOUT_KEY = "UI/Splash";
  static constexpr const char* FADE_CLIP = "Splash";
  // The splash canvas from its layout, loading the scene at `sceneIndex`.
  static TidewellSplash* Create(int sceneIndex);

  // Created: the scene-transfer object survives scene loads; the fade's events reach us.
  void Awake() override;
  void Start() override;
  void OnFadeComplete();
  void DestroyCanvas();

  Ref<AsyncSceneTransfer> _sceneTransfer;
  Ref<CanvasGroup> _canvasGroup;
  Ref<UiAnimation> _fadeAnimator;
  Ref<Image> _logoImage;
};

/*
 * Runs a scene switch as a chain of tween callbacks: LoadSceneAsync shrinks the mask, Closed runs
 * the caller's clean-up and starts the load, Open grows the mask again, and Finish hides the
 * canvas and allows the next switch. The chain shares switching_, which refuses overlapping
 * requests, and switches_, which lets a late load callback notice that its switch was cut short.
 * LoadScene breaks off the chain and switches directly.
 */
#include "core/GameSceneManager.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/Singleton.h"
#include "platform/base/Log.h"
#include "platform/scene/Engine.h"

GameSceneManager* GameSceneManager::Instance() { return InstanceSlot<GameSceneManager>::Get(); }

GameSceneManager* GameSceneManager::Create() {
  GameObject* holder = GameObject::Create("GameSceneManager");
  // Kept inactive while the component is added and bound, so that the canvas and mask are in place
  // once the object is switched on.
  holder->SetActive(false);
  auto* manager = holder->AddComponent<GameSceneManager>();
  manager->Bind(Layouts::Load(LAYOUT_KEY));
  holder->SetActive(true);
  return manager;
}

void GameSceneManager::Bind(GameObject* root) {
  if (!root) return;
  // The loading screen belongs to the manager and lives as long as it does.
  DontDestroyOnLoad(root);
  LayoutBinder b(root, LAYOUT_KEY);
  loadingCanvas = root;
  loadingMask = b.Get<RectTransform>("loadingMask");
  loadingBackground = b.Get<Image>("loadingMask");
  b.Report();
}

void GameSceneManager::Awake() {
  InstanceSlot<GameSceneManager>::Set(this);
  DontDestroyOnLoad(GetGameObject());
  if (Engine* engine = Engine::Current()) engine->SetTargetFrameRate(TARGET_FRAME_RATE);
  Ref<GameSceneManager> self(this);
  // Reloads of other layouts are ignored by key. The handle is kept so that OnDestroy can
  // unregister the listener.
  reloadHandle_ = Layouts::AddReloadListener([self](GameObject* root, const std::string& key) {
    if (self && key == LAYOUT_KEY) self->Bind(root);
  });
}

void GameSceneManager::Start() {
  // A switch may have been requested before Start; hiding the canvas then would uncover it.
  if (!switching_) ShowCanvas(false);
}

void GameSceneManager::OnDestroy() {
  Layouts::RemoveReloadListener(reloadHandle_);
  tween_.Kill();
  // The canvas is a separate object that survives scene loads, so it has to be destroyed
  // explicitly along with the manager.
  if (GameObject* canvas = loadingCanvas.Get()) Destroy(canvas);
  InstanceSlot<GameSceneManager>::ClearIf(this);
}

void GameSceneManager::ShowCanvas(bool on) {
  if (GameObject* canvas = loadingCanvas.Get(); canvas && canvas->ActiveSelf() != on) canvas->SetActive(on);
}

void GameSceneManager::SetMask(float size) {
  RectTransform* mask = loadingMask.Get();
  if (!mask) return;
  mask->SetSizeDelta(Vector2(size, size));
}

void GameSceneManager::LoadSceneAsync(const std::string& name, std::function<void()> onScreenHide) {
  if (switching_) {
    Log::Warning("[GameSceneManager] A scene switch is running; the switch to " + name + " is refused");
    return;
  }
  switching_ = true;
  ++switches_;
  ShowCanvas(true);
  SetMask(MASK_OPEN);
  if (RectTransform* mask = loadingMask.Get()) {
    // A window wider than the phone's shape needs a larger circle to start fully open.
    const Vector2 canvas = Canvas::ReferenceSizeFor(Canvas::ScreenPixels());
    const float diagonal = std::sqrt(canvas.x * canvas.x + canvas.y * canvas.y);
    // The scale stretches the mask while its size still runs from 3200 to 0. A canvas diagonal of
    // 4000 gives 1.25; one of 2500 is clamped to 1.
    const float scale = std::max(1.0f, diagonal / MASK_OPEN);
    mask->GetTransform()->SetLocalScale(Vector3(scale, scale, 1.0f));
  }
  Ref<GameSceneManager> self(this);
  // Starts from the size just set. Without a mask the getter returns 0 and the setter does
  // nothing, so the switch does not depend on the widget.
  tween_ = Tweens::To([self] { return self ? self->loadingMask ? self->loadingMask->SizeDelta().x : 0.0f : 0.0f; },
                      [self](float v) {
                        if (self) self->SetMask(v);
                      },
                      0.0f, CLOSE_SECONDS)
               .SetUpdate(true)
               .SetTarget(Ref<Component>(this))
               .OnComplete([self, name, onScreenHide] {
                 if (self) self->Closed(name, onScreenHide);
               });
}

void GameSceneManager::Closed(const std::string& name, const std::function<void()>& onScreenHide) {
  if (onScreenHide) {
    // A failing clean-up must not leave the view covered for good.
    try {
      onScreenHide();
    } catch (const std::exception& e) {
      Log::Error(std::string("[GameSceneManager] The clean-up before loading ") + name + " threw: " + e.what());
    }
  }
  Engine* engine = Engine::Current();
  Ref<GameSceneManager> self(this);
  // Identifies this switch for the load callback. If it is 3 and LoadScene raises switches_ to 4
  // during the load, the callback does nothing.
  const uint64_t switchNumber = switches_;
  // A LoadScene meanwhile ends this switch: its load then opens nothing.
  if (!engine || !engine->Scenes().LoadSceneAsync(name, [self, switchNumber] {
        if (self && self->switching_ && self->switches_ == switchNumber) self->Open();
      }))
    Open();  // nothing to load: show the scene that is there
}

void GameSceneManager::Open() {
  Ref<GameSceneManager> self(this);
  Sequence seq = Tweens::NewSequence();
  // Holds the view covered for half a second after loading before the mask opens.
  seq.AppendInterval(LOADED_PAUSE_SECONDS);
  seq.Append(Tweens::To([self] { return self && self->loadingMask ? self->loadingMask->SizeDelta().x : MASK_OPEN; },
                        [self](float v) {
                          if (self) self->SetMask(v);
                        },
                        MASK_OPEN, OPEN_SECONDS));
  seq.SetUpdate(true).SetTarget(Ref<Component>(this)).OnComplete([self] {
    if (self) self->Finish();
  });
  // Stored so that LoadScene and OnDestroy can kill the opening as they would the closing.
  tween_ = seq;
}

void GameSceneManager::Finish() {
  ShowCanvas(false);
  switching_ = false;
}

void GameSceneManager::LoadScene(const std::string& name) {
  // Ends a running switch before loading: the tween is killed, new requests are accepted again,
  // and the raised number disowns a load still under way. The canvas is hidden here because Finish
  // will not run for that switch.
  tween_.Kill();
  switching_ = false;
  ++switches_;
  ShowCanvas(false);
  if (Engine* engine = Engine::Current()) engine->Scenes().LoadScene(name);
}

/*
 * Turns a touch anywhere on the screen into a direction that the player's unit reads for its
 * movement. The listener added in Start only records press and release. While the game state is
 * GAME, Update does the measuring each frame: finger against pad, then knob, pad and stickValue,
 * then the indicator. Outside GAME, or on release, the value goes back to zero.
 */
#include "units/Joystick.h"

#include <cmath>

#include "core/GameManager.h"
#include "platform/device/Input.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/Ui.h"
#include "presentation/CameraManager.h"
#include "units/PlayerUnit.h"

void Joystick::Start() {
  if (Image* pad = stickPad.Get()) pad->GetGameObject()->SetActive(false);
  // The whole screen is the stick's input area.
  Ref<Joystick> self(this);
  // The listener holds a Ref and looks it up on each event, so an event that finds no joystick is
  // dropped.
  inputHandle = Input::AddListener([self](const Input::PointerEvent& e) {
    Joystick* j = self.Get();
    if (!j || !j->IsActiveAndEnabled()) return;
    // Further fingers don't move the pad while one holds it, and release waits until no touch is
    // left.
    if (e.type == Input::PointerEvent::Type::Down && !j->down)
      j->OnPointerDown(e.position);
    else if (e.type == Input::PointerEvent::Type::Up && Input::TouchCount() == 0)
      j->OnPointerUp();
  });
}

void Joystick::OnDestroy() {
  if (inputHandle) Input::RemoveListener(inputHandle);
  inputHandle = 0;
}

void Joystick::OnPointerDown(const Vector2& screenPos) {
  down = true;
  touch = screenPos;
  Image* pad = stickPad.Get();
  if (!pad) return;
  pad->GetGameObject()->SetActive(true);
  pad->GetTransform()->SetPosition(Vector3(screenPos.x, screenPos.y, 0.0f));
  if (GameObject* knob = stick.Get()) knob->GetTransform()->SetLocalPosition(Vector3(0.0f));
}

void Joystick::OnPointerUp() {
  down = false;
  stickValue = Vector2(0.0f);
  if (Image* pad = stickPad.Get()) pad->GetGameObject()->SetActive(false);
}

void Joystick::Update() {
  GameManager* gm = GameManager::Instance();
  Image* pad = stickPad.Get();
  if (!gm || gm->State() != GameState::GAME) {
    stickValue = Vector2(0.0f);
    if (pad) pad->GetGameObject()->SetActive(false);
    if (GameObject* p = point.Get()) p->SetActive(false);
    return;
  }
  if (!down) {
    if (GameObject* p = point.Get()) p->SetActive(false);
    return;
  }
  if (!pad) return;
  auto* rect = pad->GetComponent<RectTransform>();
  float reach = (rect ? rect->Width() : 100.0f) * 0.5f;
  if (reach <= 0.0f) return;
  Vector2 f = Input::TouchCount() > 0 ? Input::GetTouch(0) : touch;
  Vector3 padPos = pad->GetTransform()->Position();
  float screenH = Input::ScreenSize().y > 0 ? Input::ScreenSize().y : RectTransform::REFERENCE_HEIGHT;
  // On a screen twice the reference height this is 0.5, so a drag of 200 pixels counts as 100
  // units.
  const float unitsPerPixel = RectTransform::REFERENCE_HEIGHT / screenH;
  Vector2 d = (f - Vector2(padPos.x, padPos.y)) * unitsPerPixel;
  Vector2 knob = math::ClampMagnitude(d, reach);
  if (GameObject* k = stick.Get()) k->GetTransform()->SetLocalPosition(Vector3(knob, 0.0f));
  float len = glm::length(d);
  // With reach 50 and a drag of 80 units the pad moves 30 units towards the finger, which leaves
  // the finger exactly at the rim.
  if (len > reach && padFollow) {
    // The overshoot is in interface units and the pad sits at a screen position: whatever the
    // canvas's scale, it moves by that many units' worth of pixels.
    Vector2 dir = math::Normalized(knob);
    pad->GetTransform()->SetPosition(padPos + Vector3(dir * ((len - reach) / unitsPerPixel), 0.0f));
  }
  stickValue = knob / reach;
  if (GameObject* p = point.Get()) {
    JellyUnit* player = gm->GetPlayerUnit();
    CameraManager* cam = CameraManager::Instance();
    Camera* main = cam ? cam->GetMainCamera() : nullptr;
    if (player && main) {
      Vector3 world = player->GetTransform()->Position() + Vector3(stickValue.x * 10.0f, 0.0f, stickValue.y * 10.0f);
      Vector3 screen = main->WorldToScreenPoint(world);
      p->GetTransform()->SetPosition(Vector3(screen.x, screen.y, 0.0f));
      // A push straight up gives 90 - 90 = 0 and one to the right gives -90, so the unrotated
      // indicator has to point up.
      float angle = glm::degrees(std::atan2(knob.y, knob.x)) - 90.0f;
      p->GetTransform()->SetLocalRotation(math::AngleAxis(angle, Vector3(0, 0, 1)));
    }
  }
}

/*
 * Extends the jelly with what only the player has. Each change to the carried cubes passes through
 * AddCube or RemoveCube, which call the base first and then decide through CheckKinematic whether
 * the whole load is frozen. A swallow also restarts the combo timer and its text, while a change
 * of scale drives the camera offset and the shadow settings. The magnet and combo timers are
 * coroutines that switch their flag off after a wait.
 */
#include "units/PlayerUnit.h"

#include "arena/StageSetting.h"
#include "core/GameManager.h"
#include "core/SaveManager.h"
#include "platform/assets/Assets.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/QualitySettings.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"
#include "platform/ui/Ui.h"
#include "presentation/CameraManager.h"
#include "presentation/JellySkin.h"
#include "units/GameCube.h"
#include "units/Joystick.h"

float PlayerUnit::ShadowDistance() { return QualitySettings::ShadowDistance(); }
float PlayerUnit::ShadowNearPlaneOffset() { return QualitySettings::ShadowNearPlaneOffset(); }

// Callers get a reference to the manager's own list, so their changes reach the match; without a
// manager they get this unit's private list.
std::vector<GameCube*>& PlayerUnit::GetCubes() {
  GameManager* gm = GameManager::Instance();
  return gm ? gm->GetCubes() : fallbackCubes;
}

Vector3 PlayerUnit::GetMoveDirection() {
  Joystick* j = joystick.Get();
  return j ? j->GetValue3D() : Vector3(0.0f);
}

// Scale 2 is neutral: r and k are 1, giving the plain camera offset and the same shadow values
// that Init sets. At scale 4, r is 2 and k is 1.5, so the camera's y and z offsets grow by half
// while the shadow distance doubles to 300.
void PlayerUnit::OnUpdateScale(float scale) {
  float r = scale * 0.5f;
  float k = (r - 1.0f) * 0.5f + 1.0f;
  if (CameraManager* cam = CameraManager::Instance()) {
    if (VirtualCamera* play = cam->GetVirtualCamera(CameraType::PLAY_GAME)) {
      Vector3 o = CameraManager::PLAY_GAME_OFFSET;
      Ref<VirtualCamera> camRef(play);
      // The tween runs for half a second and reaches the camera through a Ref, so both callbacks
      // check that it still exists.
      Tweens::To([camRef] { return camRef ? camRef->FollowOffset() : Vector3(0.0f); },
                 [camRef](Vector3 v) {
                   if (camRef) camRef->SetFollowOffset(v);
                 },
                 Vector3(o.x, k * o.y, k * o.z), 0.5f)
          .SetEase(Ease::OutBack)
          .SetTarget(Ref<Component>(play));
    }
  }
  QualitySettings::SetShadowDistance(r * 150.0f);
  QualitySettings::SetShadowNearPlaneOffset(r * 10.0f);
}

void PlayerUnit::GameStart() { OnUpdateScale(lastJellyScale); }

void PlayerUnit::Init(const Vector3& pos, TeamType team) {
  JellyUnit::Init(pos, team);
  QualitySettings::SetShadowDistance(150.0f);
  QualitySettings::SetShadowNearPlaneOffset(10.0f);
  if (CameraManager* cam = CameraManager::Instance()) cam->CameraFOVChange(CameraType::PLAY_GAME, 60.0f, 0.0f);
  int skinId = SaveManager::Instance() ? SaveManager::Instance()->GetCurrentSkinID() : 1;
  for (auto& skin : Assets::LoadAll<JellySkin>("Skin")) {
    if (skin->GetID() == skinId) {
      ChangeSkin(*skin);
      break;
    }
  }
  isMagnet = false;
  if (GameObject* fx = magnetEffect.Get()) fx->SetActive(false);
  // A timer left running from before would otherwise switch off a magnet started later.
  StopRoutine(magnetRoutine);
  if (Text* t = comboText.Get()) t->GetGameObject()->SetActive(false);
}

void PlayerUnit::FixedUpdate() {
  JellyUnit::FixedUpdate();
  if (isMagnet) MagnetStep();
}

void PlayerUnit::MagnetStep() {
  GameManager* gm = GameManager::Instance();
  StageSetting* stage = gm ? gm->GetStageSetting() : nullptr;
  GameObject* circle = magnetCircleTf.Get();
  if (!stage || !circle) return;
  Vector3 origin = GetTransform()->Position();
  // The circle object's distance from the player is the magnet's range, so moving that object
  // changes both range and pull.
  float reach = glm::distance(origin, circle->GetTransform()->Position());
  float step = Time::FixedDeltaTime();
  // At a step of 0.033 s the step factors cancel to 1 and the impulse is 0.75 * reach. The step
  // enters twice, so half that step gives a quarter of the impulse.
  float size = reach * 0.75f * (step / 0.033f) * 30.30303f * step;
  // A copy: releasing a chain does not change the list, but swallows triggered later may.
  std::vector<GameCube*> loose = stage->GetPlaceCubes();
  for (GameCube* cube : loose) {
    if (!cube) continue;
    Vector3 p = cube->GetTransform()->Position();
    if (glm::distance(p, origin) >= reach) continue;
    cube->KinematicChain();
    if (Rigidbody* body = cube->GetRigidbody()) body->AddForce(math::Normalized(origin - p) * size, ForceMode::Impulse);
  }
}

void PlayerUnit::AddCube(GameCube* cube) {
  JellyUnit::AddCube(cube);
  CheckKinematic();
  if (SaveManager* save = SaveManager::Instance()) save->Haptic(HapticType::LightImpact);
  // Each swallow opens a new window of 1000 ms. Swallows at 0, 0.8 and 1.6 s count 1, 2, 3; one at
  // 2.7 s comes after the window has closed and starts again at 1.
  StopRoutine(comboRoutine);
  comboRoutine = NewRoutineSource();
  ComboTimer(Ref<PlayerUnit>(this), comboRoutine->Token());
  if (comboEnable) {
    comboCount += 1;
  } else {
    comboEnable = true;
    comboCount = 1;
    if (Text* t = comboText.Get()) t->GetGameObject()->SetActive(true);
  }
  ComboTextShow(cube);
}

void PlayerUnit::ComboTextShow(GameCube* cube) {
  // The old sequence has to stop first, or it would go on moving and fading the text that is
  // placed anew below.
  comboSeq.Kill();
  Text* t = comboText.Get();
  if (!t) return;
  t->SetText("+" + std::to_string(comboCount));
  CameraManager* cam = CameraManager::Instance();
  if (Camera* main = cam ? cam->GetMainCamera() : nullptr) {
    Vector3 s = main->WorldToScreenPoint(cube->GetTransform()->Position());
    t->GetTransform()->SetPosition(Vector3(s.x, s.y, 0.0f));
  }
  // A killed sequence can leave the text partly punched and faded, so scale and colour start
  // afresh.
  t->GetTransform()->SetLocalScale(Vector3(1.0f));
  t->SetColor(Color(1.0f));
  Transform* tt = t->GetTransform();
  comboSeq = Tweens::NewSequence();
  comboSeq.Append(Tweens::MoveY(tt, tt->Position().y + 100.0f, 0.5f).SetEase(Ease::OutQuad));
  comboSeq.Join(Tweens::PunchScale(tt, Vector3(0.2f), 0.5f, 8, 1.0f));
  // The rise and punch share the first 0.5 s and the fade takes the next 0.5 s, matching the combo
  // window.
  comboSeq.Append(Tweens::Fade(t, 0.0f, 0.5f));
}

void PlayerUnit::RemoveCube(GameCube* cube) {
  JellyUnit::RemoveCube(cube);
  // A cube dropped to the ground takes back the collider that the freeze took from it.
  if (cube && cube->GetCubeState() != GameCube::CubeState::TWEEN_PLATE)
    if (Collider* c = cube->GetCollider()) c->SetEnabled(true);
  CheckKinematic();
}

bool PlayerUnit::CheckPerformanceLimit() const {
  return GetJellyRenderSize() > 0.9f * GameCube::GetSize(GameCube::CubeType::WALL);
}

// Applies one state to the whole list, so a newly added cube takes on the freeze and a shrinking
// load is released again. If a wall cube measured 10, the freeze would begin above 9, not at 9.
void PlayerUnit::CheckKinematic() {
  // The size of what is carried now: removals run before the jelly's size is updated.
  bool freeze = CalculateJellyScale(&GetCubes()) * JELLY_SIZE > 0.9f * GameCube::GetSize(GameCube::CubeType::WALL);
  for (GameCube* cube : GetCubes()) {
    if (!cube) continue;
    if (Rigidbody* body = cube->GetRigidbody()) body->SetIsKinematic(freeze);
    if (Collider* c = cube->GetCollider()) c->SetEnabled(!freeze);
  }
}

void PlayerUnit::ActiveMagnet() {
  isMagnet = true;
  if (GameObject* fx = magnetEffect.Get()) fx->SetActive(true);
  magnetRoutine = NewRoutineSource();
  MagnetTimer(Ref<PlayerUnit>(this), magnetRoutine->Token());
}

// Static with a Ref, because the unit may be gone when the wait ends; it is looked up again only
// then.
Task PlayerUnit::MagnetTimer(Ref<PlayerUnit> self, CancellationToken token) {
  co_await WaitMs(15000, token);
  if (PlayerUnit* p = self.Get()) {
    p->isMagnet = false;
    if (GameObject* fx = p->magnetEffect.Get()) fx->SetActive(false);
  }
}

Task PlayerUnit::ComboTimer(Ref<PlayerUnit> self, CancellationToken token) {
  co_await WaitMs(1000, token);
  if (PlayerUnit* p = self.Get()) {
    // The count keeps its last value here; clearing the flag is what makes the next swallow
    // restart it at 1.
    p->comboEnable = false;
    if (Text* t = p->comboText.Get()) t->GetGameObject()->SetActive(false);
  }
}

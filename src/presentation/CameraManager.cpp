/*
 * Switches between virtual cameras, animates their lenses and the ending's turn, and fades cubes
 * that hide the player's jelly. A CameraType is the index into virtualCameras and into the tween
 * slots, and currentRenderCamera tells which one is on. Start launches a task that repeats
 * FadePass until OnDestroy cancels its token; fadeCubes carries the faded cubes from one pass to
 * the next. Tweens and the task hold Refs and test them, since a camera or the manager may go
 * while they run.
 */
#include "presentation/CameraManager.h"

#include <algorithm>
#include <cmath>

#include "core/GameManager.h"
#include "core/Singleton.h"
#include "platform/physics/Collider.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "units/GameCube.h"
#include "units/JellyUnit.h"

const Vector3 CameraManager::PLAY_GAME_OFFSET = Vector3(0.0f, 65.0f, -35.0f);

CameraManager* CameraManager::Instance() { return InstanceSlot<CameraManager>::Get(); }

void CameraManager::Awake() { InstanceSlot<CameraManager>::Set(this); }

void CameraManager::Start() {
  fadeToken = NewCancellationSource();
  FadeObjectTask(Ref<CameraManager>(this), fadeToken->Token());
}

void CameraManager::OnDestroy() {
  if (fadeToken) fadeToken->Cancel();
  fadeCubes.clear();
  InstanceSlot<CameraManager>::ClearIf(this);
}

// Gives null for a type outside the list as well as for an empty slot, so callers test the result.
VirtualCamera* CameraManager::GetVirtualCamera(CameraType type) const {
  const int i = static_cast<int>(type);
  return i >= 0 && i < static_cast<int>(virtualCameras.size()) ? virtualCameras[i].Get() : nullptr;
}

void CameraManager::ActionCamChange(CameraType type, float actionSpeed, BlendStyle style) {
  if (type == currentRenderCamera) return;
  // Set before the cameras are switched, so that the style and time are in place when the change
  // happens.
  if (CameraBrain* brain = cameraBrain.Get()) brain->SetDefaultBlend({style, actionSpeed});
  if (VirtualCamera* old = GetVirtualCamera(currentRenderCamera)) old->GetGameObject()->SetActive(false);
  if (VirtualCamera* next = GetVirtualCamera(type)) next->GetGameObject()->SetActive(true);
  currentRenderCamera = type;
}

void CameraManager::ActionEndingCam() {
  ActionCamChange(CameraType::END_GAME, 0.5f, BlendStyle::EaseOut);
  VirtualCamera* play = GetVirtualCamera(CameraType::PLAY_GAME);
  VirtualCamera* end = GetVirtualCamera(CameraType::END_GAME);
  if (!play || !end) return;
  const Vector3 g = play->FollowOffset();
  const Vector3 o(g.x, g.y, g.z * 0.5f);
  end->SetFollowOffset(o);
  // The turn starts at 70 degrees and runs to 360, so it covers 290.
  end->SetHeading(70.0f);
  GameManager* gm = GameManager::Instance();
  const JellyUnit* player = gm ? gm->GetPlayerUnit() : nullptr;
  // The point looked at rises with the jelly: 2 units at scale 1, 6 at scale 3. Without a player
  // it counts as scale 1.
  end->SetTrackedObjectOffset(Vector3(0.0f, 2.0f * (player ? player->GetScale() : 1.0f), 0.0f));

  Ref<VirtualCamera> cam(end);
  Tweens::To([cam] { return cam ? cam->Heading() : 360.0f; },
             [cam, o, g](float h) {
               VirtualCamera* c = cam.Get();
               if (!c) return;
               c->SetHeading(h);
               // Closes in from the halved distance as it turns, swinging out on the way.
               const float z = math::Lerp(o.z, g.z, h / 360.0f) + std::sin(h * glm::pi<float>() / 180.0f * 0.5f) * g.z;
               // With a play offset of z = -35 the halved one is -17.5. At 180 degrees the blend
               // gives -26.25 and the sine adds a full -35, so the camera is furthest out near
               // there, at -61.25; at 360 the sine is 0 and z ends on -35, the play distance.
               c->SetFollowOffset(Vector3(o.x, o.y, z));
             },
             360.0f, 3.0f)
      .SetEase(Ease::InOutCubic)
      .SetTarget(Ref<Component>(end));
}

// Both lens changes call this first, so that two tweens do not write to the same lens.
void CameraManager::StopFovTweens(int index, VirtualCamera* cam) {
  fovTween[index].Kill();
  // A ping-pong cut short would leave the lens half way: it goes back to where it began.
  if (pingpongSeq[index].IsActive()) {
    pingpongSeq[index].Kill();
    cam->SetFieldOfView(pingpongOrigFov[index]);
  }
}

void CameraManager::CameraFOVChange(CameraType type, float fov, float time) {
  VirtualCamera* cam = GetVirtualCamera(type);
  if (!cam) return;
  const int i = static_cast<int>(type);
  StopFovTweens(i, cam);
  // With no time to run, the lens is set directly and no tween is made.
  if (time <= 0.0f) {
    cam->SetFieldOfView(fov);
    return;
  }
  Ref<VirtualCamera> ref(cam);
  fovTween[i] = Tweens::To([ref] { return ref ? ref->FieldOfView() : 0.0f; },
                           [ref](float v) {
                             if (ref) ref->SetFieldOfView(v);
                           },
                           fov, time)
                    .SetTarget(Ref<Component>(cam));
}

void CameraManager::CameraFOVPingPong(CameraType type, float fov, float time) {
  VirtualCamera* cam = GetVirtualCamera(type);
  if (!cam) return;
  const int i = static_cast<int>(type);
  StopFovTweens(i, cam);
  // Must be read after StopFovTweens. If a ping-pong from 40 to 50 is cut short at 47, the lens is
  // first put back to 40, so the new one returns to 40 and not to 47.
  const float orig = cam->FieldOfView();
  pingpongOrigFov[i] = orig;
  Ref<VirtualCamera> ref(cam);
  auto lens = [ref](float end, float seconds) {
    return Tweens::To([ref] { return ref ? ref->FieldOfView() : 0.0f; },
                      [ref](float v) {
                        if (ref) ref->SetFieldOfView(v);
                      },
                      end, seconds)
        .SetTarget(Ref<Component>(ref.Get()));
  };
  pingpongSeq[i] = Tweens::NewSequence();
  // Half the time goes out and half comes back: 0.4 s gives two tweens of 0.2 s.
  pingpongSeq[i].Append(lens(fov, time * 0.5f).SetEase(Ease::OutCirc));
  pingpongSeq[i].Append(lens(orig, time * 0.5f).SetEase(Ease::InCirc));
  pingpongSeq[i].SetTarget(Ref<Component>(cam));
}

// Takes the Ref and the token by value, so the coroutine keeps its own copies across the waits;
// the manager is looked up again after each one.
Task CameraManager::FadeObjectTask(Ref<CameraManager> self, CancellationToken token) {
  for (;;) {
    if (CameraManager* manager = self.Get()) manager->FadePass();
    co_await WaitMs(FADE_PASS_MS, token);
    if (!self) co_return;
  }
}

void CameraManager::FadeOut(GameCube* cube) {
  MeshRenderer* r = cube->GetRenderer();
  if (!r) return;
  Tweens::Fade(r, FADE_ALPHA, FADE_SECONDS);
  // The queue changes at once while the alpha is still on its way; FadeIn puts the cube's own
  // queue back.
  r->GetMaterial()->SetRenderQueue(FADE_RENDER_QUEUE);
}

void CameraManager::FadeIn(GameCube* cube) {
  MeshRenderer* r = cube->GetRenderer();
  if (!r) return;
  Tweens::Fade(r, 1.0f, FADE_SECONDS);
  r->GetMaterial()->SetRenderQueue(cube->GetRenderQueue());
}

void CameraManager::FadePass() {
  Camera* camera = mainCamera.Get();
  GameManager* gm = GameManager::Instance();
  JellyUnit* player = gm ? gm->GetPlayerUnit() : nullptr;
  // Without a camera or a player the pass changes nothing: cubes already faded stay so until a
  // later pass.
  if (!camera || !player) return;
  const Vector3 from = camera->GetTransform()->Position();
  const Vector3 toPlayer = player->GetTransform()->Position() - from;
  // Only what stands between the camera and the jelly hides it; what lies beyond stays solid.
  std::vector<RaycastHit> hits =
      Physics::RaycastAll(from, toPlayer, glm::length(toPlayer), fadeObjectLayer, QueryTriggers::Ignore);

  // Cubes destroyed since the last pass must go first, because FadeIn uses its pointer without a
  // test.
  std::erase_if(fadeCubes, [](const Ref<GameCube>& c) { return !c; });
  if (hits.empty()) {
    for (const Ref<GameCube>& c : fadeCubes) FadeIn(c.Get());
    fadeCubes.clear();
    return;
  }
  const std::vector<GameCube*>& carried = player->GetCubes();
  // Say A and B are faded and the ray now meets B and C: C is faded out and added, B is left
  // alone, and A, not in blocking, is faded in and dropped, leaving B and C.
  std::vector<GameCube*> blocking;
  for (const RaycastHit& hit : hits) {
    GameCube* cube = hit.collider ? hit.collider->GetComponent<GameCube>() : nullptr;
    // Cubes the jelly carries do not count as blocking. One that was faded before it was picked up
    // is therefore missing from blocking and fades back in below.
    if (!cube || std::find(carried.begin(), carried.end(), cube) != carried.end()) continue;
    // A cube fades out only on the pass that first meets it; otherwise each pass would start its
    // fade again.
    if (std::find(fadeCubes.begin(), fadeCubes.end(), Ref<GameCube>(cube)) == fadeCubes.end()) {
      fadeCubes.push_back(cube);
      FadeOut(cube);
    }
    blocking.push_back(cube);
  }
  std::erase_if(fadeCubes, [&](const Ref<GameCube>& c) {
    if (std::find(blocking.begin(), blocking.end(), c.Get()) != blocking.end()) return false;
    FadeIn(c.Get());
    return true;
  });
}

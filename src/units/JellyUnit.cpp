/*
 * Runs a jelly from its carried cubes: their number sets its size, and the size sets speed, wave,
 * collision radius and the room inside. Each frame moves the root, pushes it out of blocks, then
 * places the mesh, collider and cube root around it. Trigger contacts swallow cubes, start
 * deliveries on the team's own plate or knock back a smaller jelly. Code that changes the cube
 * list has to call UpdateScale afterwards, since lastJellyScale is a stored value that nearly
 * everything here reads. Tweens, pool callbacks and the delivery coroutine outlive a call, so they
 * hold a Ref and test it.
 */
#include "units/JellyUnit.h"

#include <algorithm>
#include <cmath>

#include "arena/StageSetting.h"
#include "arena/TeamPlate.h"
#include "core/Callback.h"
#include "core/GameLayers.h"
#include "core/GameManager.h"
#include "core/ObjectPool.h"
#include "core/SaveManager.h"
#include "core/Util.h"
#include "platform/base/Random.h"
#include "platform/navigation/Pathfinding.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Task.h"
#include "platform/time/Time.h"
#include "presentation/GameCanvas.h"
#include "presentation/SoundManager.h"
#include "units/GameCube.h"
#include "units/TeamColors.h"
#include "units/TriggerEvent.h"

namespace {
// Without a manager the state counts as READY, in which the body parts are still placed but the
// jelly does not move.
GameState CurrentState() {
  GameManager* gm = GameManager::Instance();
  return gm ? gm->State() : GameState::READY;
}

// Declared early for StartContribution. It takes a Ref because the jelly can be destroyed during
// one of its waits.
Task ContributionRoutine(Ref<JellyUnit> self, CancellationToken token);
}  // namespace

MeshRenderer* JellyUnit::GetRenderer() const { return jellyMeshRenderer.Get(); }

bool JellyUnit::IsPlayer() const {
  GameManager* gm = GameManager::Instance();
  return gm && gm->GetPlayerUnit() == static_cast<const JellyUnit*>(this);
}

void JellyUnit::Start() {
  // The handlers capture a Ref and not this, so an event that arrives after the jelly is gone does
  // nothing.
  Ref<JellyUnit> self(this);
  if (TriggerEvent* trigger = jellyTrigger.Get()) {
    trigger->onTriggerEnter.Add([self](Collider* c) {
      if (self) self->OnJellyEnter(c);
    });
    trigger->onTriggerExit.Add([self](Collider* c) {
      if (self) self->OnJellyExit(c);
    });
  }
  if (Callback* bus = Callback::Instance())
    bus->SetListener(CallbackType::ON_CHANGE_GAMESTATE, this, &JellyUnit::OnChangeGameState);
}

void JellyUnit::OnDestroy() {
  // The delivery and both tweens run on their own clock, so they are stopped here instead of going
  // on without their jelly.
  CancelContribution();
  jellyScaleSeq.Kill();
  knockbackTween.Kill();
}

// Returns the body's radius, from the cube root of the carried volume. No cubes give a raw 2,
// lifted to 3; a volume of 1000 gives (100 + 33.51) / 33.51 * 2, about 7.97; the cap of 10 is
// reached near a volume of 2408. The first few cubes may therefore not change the size: growth
// shows once the volume passes about 4.7.
float JellyUnit::CalculateJellyScale(const std::vector<GameCube*>* cubes) {
  float s = 0.0f;
  if (cubes) {
    float edge = GameCube::GetSize(GameCube::CubeType::CUBE);
    s = static_cast<float>(cubes->size()) * edge * edge * edge;
  }
  float raw = (std::pow(s, 0.33333334f) * 10.0f + 33.510323f) / 33.510323f * 2.0f;
  return std::clamp(raw, 3.0f, 10.0f);
}

// Not a plain getter: it stores the new size, which the collider and push-back use from then on,
// but leaves the mesh scale, speed and wave as they were. UpdateScale brings those along.
float JellyUnit::GetJellyScale() {
  lastJellyScale = CalculateJellyScale(&GetCubes());
  return lastJellyScale;
}

// The stored size changes at once while the mesh follows over 0.1 s and then punches for 0.2 s, so
// the physics never waits for the animation. lastJellyScale must be set before the speed and wave
// calls below, which read it.
void JellyUnit::UpdateScale() {
  float next = CalculateJellyScale(&GetCubes());
  lastJellyScale = next;
  // A sequence still running from the previous cube would write the same scale, so it is stopped
  // before the new one starts.
  jellyScaleSeq.Kill();
  if (MeshRenderer* mesh = jellyMeshRenderer.Get()) {
    Transform* t = mesh->GetTransform();
    jellyScaleSeq = Tweens::NewSequence();
    jellyScaleSeq.Append(Tweens::Scale(t, next, 0.1f).SetEase(Ease::Linear));
    jellyScaleSeq.Append(Tweens::PunchScale(t, Vector3(0.3f * next), 0.2f, 8, 1.0f));
    jellyScaleSeq.SetTarget(Ref<GameObject>(GetGameObject()));
  }
  UpdateMoveSpeed(1.0f);
  OnUpdateScale(next);
  JellyWave(next >= 5.0f);
}

// Large bodies get twice the amplitude and a frequency that rises with size: 20 at scale 5, 40 at
// scale 10. Below the threshold UpdateScale passes false and the calm values return.
void JellyUnit::JellyWave(bool enable) {
  MeshRenderer* mesh = jellyMeshRenderer.Get();
  if (!mesh) return;
  Material* m = mesh->GetMaterial();
  if (enable) {
    m->SetFloat("_Frequency", lastJellyScale * 0.5f * 8.0f);
    m->SetFloat("_Amplitude", 0.1f);
  } else {
    m->SetFloat("_Frequency", 8.0f);
    m->SetFloat("_Amplitude", 0.05f);
  }
}

void JellyUnit::UpdateMoveSpeed(float ratio) {
  // Bigger jellies are faster: scale 3 gives 1.1 * 40 = 44, scale 10 gives 1.8 * 40 = 72, before
  // ratio. UpdateScale calls this with ratio 1, so another ratio lasts until the next size change.
  moveSpeed = ((lastJellyScale * 0.5f - 1.0f) * 0.2f + 1.0f) * BASE_MOVESPEED * ratio;
}

// The attached parts are kept because JellyUpdate has to place them again each frame.
void JellyUnit::ChangeSkin(const JellySkin& skin) { skinParts = skin.Apply(jellyMeshRenderer.Get()); }

// Prepares the jelly for a start at pos. The cube list is not emptied here: cubes still in it
// count towards the starting size.
void JellyUnit::Init(const Vector3& pos, TeamType team) {
  jellyScaleSeq.Kill();
  teamType = team;
  MeshRenderer* mesh = jellyMeshRenderer.Get();
  // The player's body keeps the colour it has; the others take their team's.
  if (!IsPlayer() && mesh)
    mesh->GetMaterial()->SetColor(
        "_MainColor", Util::ToColor(team == TeamType::RED ? TeamColors::RED_BODY : TeamColors::BLUE_BODY, 0.7f));
  scoreData.Clear();
  // May come before the size is computed below, because the calm branch does not read
  // lastJellyScale.
  JellyWave(false);
  GetTransform()->SetPosition(pos);
  if (mesh) mesh->GetTransform()->SetLocalPosition(Vector3(0.0f));
  lastJellyScale = CalculateJellyScale(&GetCubes());
  // Set directly and not tweened, which is why the old scale sequence was killed first: it would
  // overwrite this value.
  if (mesh) mesh->GetTransform()->SetLocalScale(Vector3(lastJellyScale));
  if (Rigidbody* body = rb.Get()) body->SetVelocity(Vector3(0.0f));
  if (ParticleSystem* trail = jellyMoveParticle.Get())
    trail->SetStartColor(Util::ToColor(team == TeamType::RED ? TeamColors::RED : TeamColors::BLUE_TRAIL, 0.5f));
  UpdateMoveSpeed(1.0f);
  CancelContribution();
}

void JellyUnit::Update() {
  GameState state = CurrentState();
  if (state == GameState::GAME) MoveUpdate();
  if (state == GameState::READY || state == GameState::GAME) JellyUpdate();
  // FixedUpdate raises the flag, so containment runs at most once a frame and just in frames that
  // follow a physics step, however many steps there were.
  if (fixedUpdate) {
    ContainmentPass();
    fixedUpdate = false;
  }
}

void JellyUnit::FixedUpdate() {
  // Caps the speed of the loose carried cubes by the body's size, 1.59 at scale 3 and 8.59 at
  // scale 10, so a small jelly keeps them slower. Kinematic cubes are not driven by velocity and
  // are passed over.
  const float limit = lastJellyScale - 1.4142135f;
  for (GameCube* cube : GetCubes()) {
    if (!cube) continue;
    Rigidbody* body = cube->GetRigidbody();
    if (body && !body->IsKinematic()) body->SetVelocity(math::ClampMagnitude(body->Velocity(), limit));
  }
  fixedUpdate = true;
}

// Keeps the carried cubes inside the body: those that reached the rim bounce back inward.
void JellyUnit::ContainmentPass() {
  // How far a cube's centre may lie from the body's centre: 0.88 at scale 3, 7.88 at scale 10.
  // Local positions serve as the distance because the cubes hang from the eat root, which sits at
  // the mesh's centre.
  const float limit = lastJellyScale - 2.1213203f;
  for (GameCube* cube : GetCubes()) {
    // Cubes still being drawn in by the swallow tween start outside the limit; clamping them would
    // cut that movement short.
    if (!cube || cube->GetCubeState() != GameCube::CubeState::IN_JELLY) continue;
    Transform* t = cube->GetTransform();
    Vector3 p = t->LocalPosition();
    float len = glm::length(p);
    Rigidbody* body = cube->GetRigidbody();
    const bool kinematic = body && body->IsKinematic();
    if (len >= limit && len > 0.0f && body && !kinematic) {
      Vector3 n = -p / len;
      body->SetVelocity(glm::reflect(body->Velocity(), n));
    }
    const Vector3 kept = math::ClampMagnitude(p, std::max(limit, 0.0f));
    // A frozen cube that stays where it is is not touched: it would be placed in its body again.
    if (!kinematic || kept != p) t->SetLocalPosition(kept);
  }
}

void JellyUnit::MoveUpdate() {
  // During a knockback the tween moves the root and does its own push-back.
  if (isKnockback) return;
  // The direction is not normalised, so its length scales the speed: length 0.5 at speed 44 moves
  // 22 units a second.
  Vector3 d = GetMoveDirection();
  const float dt = Time::DeltaTime();
  Transform* t = GetTransform();
  t->SetPosition(t->Position() + d * moveSpeed * dt);
  // A zero direction has no heading to look along, so a jelly at rest keeps its last rotation.
  if (MeshRenderer* mesh = jellyMeshRenderer.Get(); mesh && glm::length(d) > 0.0f) {
    Transform* mt = mesh->GetTransform();
    mt->SetRotation(math::Lerp(mt->Rotation(), math::LookRotation(d), dt * 10.0f));
  }
  // Comes after the step, so the frame ends with the root already moved out of blocks it ran into.
  RecursivePushback(0, MaxPushbackIterations);
}

void JellyUnit::JellyUpdate() {
  const float scale = lastJellyScale;
  MeshRenderer* mesh = jellyMeshRenderer.Get();
  // The root stays at ground height and the body is lifted by its own radius, so its lowest point
  // rests at the root however large it grows.
  if (mesh) mesh->GetTransform()->SetLocalPosition(Vector3(0.0f, scale, 0.0f));
  if (SphereCollider* sphere = col.Get()) sphere->SetCenterAndRadius(Vector3(0.0f, scale, 0.0f), scale);
  GameObject* eat = jellyEatRoot.Get();
  if (eat && mesh) {
    Transform* et = eat->GetTransform();
    // Follows the mesh after it was placed above; taken earlier, the cubes would trail the body by
    // a frame.
    et->SetPosition(mesh->GetTransform()->Position());
    Vector3 d = GetMoveDirection();
    // Rolls the cubes like a ball on the ground: the axis is level and at right angles to the
    // movement, and the angle is the distance over the circumference. At scale 3 and speed 44, a
    // frame of 0.02 s covers 0.88 of 18.85 units, about 17 degrees.
    Vector3 axis(d.z, 0.0f, -d.x);
    float degrees = moveSpeed * glm::length(d) / (scale * 2.0f * 3.14159265f) * 360.0f * Time::DeltaTime();
    if (glm::length(axis) > 1e-6f && degrees != 0.0f) et->RotateAround(et->Position(), axis, degrees);
  }
  if (mesh)
    for (auto& [obj, data] : skinParts)
      if (GameObject* o = obj.Get()) o->GetTransform()->SetLocalPosition(JellySkin::GetSkinPartsPosition(mesh, data));
}

Vector3 JellyUnit::ClosestPointOnSurface(const Collider* collider, const Vector3& point) {
  // Other collider kinds use their own closest point. For a box the work is done in its local
  // space, so a turned or scaled block is handled like an upright one.
  const auto* box = dynamic_cast<const BoxCollider*>(collider);
  if (!box) return collider->ClosestPoint(point);
  const Transform* t = box->GetTransform();
  Vector3 q = t->InverseTransformPoint(point) - box->Center();
  Vector3 h = box->Size() * 0.5f;
  // A point within the block's height span is measured in the ground plane: a jelly's centre
  // on the ground lies on a block's bottom face, which would otherwise count as the nearest and
  // leave the jelly where it is, inside the block.
  const bool level = std::abs(q.y) <= h.y;
  // An outside point lands on the surface here; an inside point is unchanged and still has to be
  // moved to a face below.
  q = glm::clamp(q, -h, h);
  float dx = std::min(std::abs(h.x - q.x), std::abs(-h.x - q.x));
  float dy = std::min(std::abs(h.y - q.y), std::abs(-h.y - q.y));
  float dz = std::min(std::abs(h.z - q.z), std::abs(-h.z - q.z));
  auto sign = [](float v) { return v < 0.0f ? -1.0f : 1.0f; };
  // With half size 2, the local point (1.5, 0, 0.5) is 0.5 from the x face and 1.5 from the z
  // face, so it moves to x = 2. A point above or below the block was clamped onto its top or
  // bottom and is on the surface already, so a tie that moves no axis does no harm.
  if (level) {
    if (dx <= dz)
      q.x = h.x * sign(q.x);
    else
      q.z = h.z * sign(q.z);
  } else if (dx < dy && dx < dz)
    q.x = h.x * sign(q.x);
  else if (dy < dx && dy < dz)
    q.y = h.y * sign(q.y);
  else if (dz < dx && dz < dy)
    q.z = h.z * sign(q.z);
  return t->TransformPoint(q + box->Center());
}

bool JellyUnit::ClearlyOutside(const Collider* collider, const Vector3& point) {
  // False means undecided, not inside: the caller then settles it with the cast.
  if (collider->GetKind() != Collider::Kind::Box) return false;
  // The cast of a sphere of radius Tolerance from a point this far off the box, aimed at a point
  // of its surface and running past it, cannot start in the box and cannot miss it.
  return glm::length(collider->ClosestPoint(point) - point) > 3.0f * Tolerance;
}

// Moves the root until its distance to each blocking cube is at least the body's radius. Leaving
// one block can enter another, so after a push the overlap is queried again, up to maxDepth more
// times: with 2, three passes at most. The distance is taken from the root on the ground, not from
// the raised centre of the body.
void JellyUnit::RecursivePushback(int depth, int maxDepth) {
  const float r = lastJellyScale;
  Transform* self = GetTransform();
  LayerMask mask = Pathfinding::Instance().ObstacleLayerMask();
  bool pushed = false;
  for (Collider* c : Physics::OverlapSphere(self->Position(), r, mask, QueryTriggers::Collide)) {
    if (!c || c->IsTrigger()) continue;
    GameCube* cube = c->GetComponent<GameCube>();
    // Just cubes that are neither owned nor interactable act as walls; carried cubes and those
    // that can be swallowed must not push the jelly away.
    if (!cube || cube->GetOwner() || cube->IsInteractable()) continue;
    // Read again for each collider, since an earlier one in this loop may have moved the root.
    Vector3 o = self->Position();
    Vector3 cp = ClosestPointOnSurface(c, o);
    Vector3 v = cp - o;
    // With no distance there is no direction to push along, and the division below would produce
    // invalid numbers.
    if (cp == Vector3(0.0f) || glm::length(v) == 0.0f) continue;
    float len = glm::length(v);
    Vector3 dir = v / len;
    bool outside = ClearlyOutside(c, o);
    // The cheap distance test answers for points well off a box. Nearer ones are settled by a cast
    // towards the surface point, where a miss is read as being inside.
    if (!outside) {
      RaycastHit hit;
      outside = Physics::SphereCastCollider(c, o, Tolerance, dir, len + Tolerance, hit, QueryTriggers::Ignore);
    }
    if (outside) {
      // Outside, the root backs off by the overlap: radius 3 at distance 2 moves it 1 away.
      if (glm::distance(o, cp) < r)
        self->SetPosition(o - dir * (r - len));
      else
        continue;
    } else {
      // Inside, it leaves through the nearest face and goes a full radius beyond: 0.5 from the
      // face with radius 3 moves it 3.5.
      self->SetPosition(o + dir * (r + len));
    }
    pushed = true;
  }
  if (depth < maxDepth && pushed) RecursivePushback(depth + 1, maxDepth);
}

// The cube joins the list before UpdateScale so that it counts towards the new size. There is no
// test for duplicates: the caller must pass a cube without an owner, as OnJellyEnter does.
void JellyUnit::AddCube(GameCube* cube) {
  if (GameObject* eat = jellyEatRoot.Get()) cube->GetTransform()->SetParent(eat->GetTransform(), true);
  cube->SetOwner(this);
  cube->TweenJelly();
  cube->KinematicChain();
  GetCubes().push_back(cube);
  UpdateScale();
  scoreData.Eat += 1;
}

void JellyUnit::RemoveCube(GameCube* cube) {
  // Does not resize the jelly, so that callers can remove several cubes and then call UpdateScale
  // once. A cube that is not in the list is ignored.
  auto& cubes = GetCubes();
  auto it = std::find(cubes.begin(), cubes.end(), cube);
  if (it != cubes.end()) cubes.erase(it);
}

// ---- Contacts ---------------------------------------------------------------------------

void JellyUnit::OnJellyEnter(Collider* other) {
  // The contact is tried as a cube, then a plate, then a jelly, and the first match ends the call.
  if (!other) return;
  GameObject* obj = other->GetGameObject();
  GameManager* gm = GameManager::Instance();

  if (GameCube* cube = obj->GetComponent<GameCube>()) {
    if (cube->GetOwner() || !cube->IsInteractable() || cube->GetCubeState() != GameCube::CubeState::PLACE) return;
    AddCube(cube);
    if (teamType == TeamType::BLUE && gm && gm->GetGameCanvas()) gm->GetGameCanvas()->RankingUpdate(false);
    // Swallow movement toward the centre, then the cube rides inside.
    Transform* t = cube->GetTransform();
    Vector3 p = t->LocalPosition();
    Vector3 n = -math::Normalized(p);
    Ref<GameCube> cubeRef(cube);
    Ref<JellyUnit> self(this);
    // Local position is measured from the eat root, so moving against it draws the cube towards
    // the centre, and keeps doing so while the jelly travels. AddCube has to set the parent first
    // for p to have this meaning.
    Tweens::LocalMove(t, p + n * (GameCube::CUBE_SIZE * SQRT2 * 2.0f), 0.3f)
        .SetEase(Ease::OutQuad)
        .OnComplete([cubeRef, self] {
          // A cube delivered or dropped meanwhile keeps its newer state.
          GameCube* c = cubeRef.Get();
          if (!c || !self || c->GetCubeState() != GameCube::CubeState::TWEEN_JELLY) return;
          auto& carried = self->GetCubes();
          if (std::find(carried.begin(), carried.end(), c) != carried.end())
            c->SetCubeState(GameCube::CubeState::IN_JELLY);
        });
    Vector3 center = jellyMeshRenderer ? jellyMeshRenderer->GetTransform()->Position() : GetTransform()->Position();
    Tweens::Rotate(t, math::LookRotation(center - t->Position()), 0.3f);
    return;
  }

  if (TeamPlate* plate = obj->GetComponent<TeamPlate>()) {
    if (plate->GetTeamType() != teamType) return;
    // Remembered even with nothing to deliver: RestartContribution reads it to learn whether the
    // jelly is still on its plate.
    isContribution = true;
    if (!GetCubes().empty()) StartContribution();
    return;
  }

  if (JellyUnit* otherJelly = obj->GetComponent<JellyUnit>()) {
    if (otherJelly == this || otherJelly->teamType == teamType) return;
    // The larger jelly's trigger does the work and the smaller one's returns here, so a meeting is
    // not handled twice. Equal sizes do nothing to each other.
    if (!(otherJelly->GetJellyRenderSize() < GetJellyRenderSize())) return;
    otherJelly->KnockBack(this);
    if (ObjectPool* pool = ObjectPool::Instance()) {
      Vector3 at =
          otherJelly->GetTransform()->Position() + Vector3(0.0f, otherJelly->GetJellyRenderSize() * 0.5f, 0.0f);
      Vector3 scale = jellyMeshRenderer ? jellyMeshRenderer->GetTransform()->LocalScale() * 1.5f : Vector3(1.5f);
      // The pool hands over the object through a callback, so place and scale are copied now and
      // the pool is held by Ref.
      Ref<ObjectPool> poolRef(pool);
      pool->GetSafePool(
          "Knockback",
          [poolRef, at, scale](GameObject* fx) {
            if (!fx || !poolRef) return;
            fx->GetTransform()->SetPosition(at);
            fx->GetTransform()->SetLocalScale(scale);
            ParticleSystem* ps = fx->GetComponentInChildren<ParticleSystem>(true);
            poolRef->AddPool(fx, ps ? ps->Duration() : 1.0f);
          },
          pool->GetPoolTempRoot());
    }
    if (IsPlayer() || otherJelly->IsPlayer()) {
      if (SoundManager* sound = SoundManager::Instance()) sound->PlaySFX("SMASH", 0.5f, 1.0f);
      if (SaveManager* save = SaveManager::Instance()) save->Haptic(HapticType::MediumImpact);
    }
  }
}

void JellyUnit::OnJellyExit(Collider* other) {
  if (!other) return;
  TeamPlate* plate = other->GetGameObject()->GetComponent<TeamPlate>();
  if (!plate || plate->GetTeamType() != teamType) return;
  // Leaving the plate stops the remaining pulses, and clearing the flag keeps a later restart from
  // delivering away from it.
  CancelContribution();
  isContribution = false;
}

// Throws this jelly; despite its name, victim is the jelly that struck it and earns the Smash
// points.
void JellyUnit::KnockBack(JellyUnit* victim) {
  // A jelly already in flight cannot be hit again, so it does not lose a second share of its
  // cubes.
  if (knockbackTween.IsPlaying()) return;
  knockbackTween.Kill();
  isKnockback = true;
  Transform* t = GetTransform();
  // Straight away from the striker along the ground, height removed, for 30 units.
  Vector3 d = math::Normalized(Util::SetY(t->Position() - victim->GetTransform()->Position(), 0.0f));
  Vector3 start = t->Position();
  Vector3 end = start + d * 30.0f;
  // The arc is applied as steps from the last arc point and not as absolute positions, so
  // push-back corrections survive. If the arc goes from 10 to 12 while a wall has held the jelly
  // at 8, it moves to 10 and is not thrown back to 12.
  auto prev = std::make_shared<Vector3>(start);
  Ref<JellyUnit> self(this);
  knockbackTween = Util::ManualTo(
      [self, start, end, prev](float progress) {
        JellyUnit* j = self.Get();
        if (!j) return;
        Vector3 jump = Util::CalcJumpPos(progress, start, end, 10.0f);
        Transform* tt = j->GetTransform();
        Vector3 p = tt->Position();
        p.x += jump.x - prev->x;
        p.z += jump.z - prev->z;
        p.y = std::max(0.0f, p.y + (jump.y - prev->y));
        tt->SetPosition(p);
        *prev = jump;
        // MoveUpdate is idle during the flight, so walls have to be checked here.
        j->RecursivePushback(0, MaxPushbackIterations);
      },
      0.7f,
      [self] {
        if (JellyUnit* j = self.Get()) {
          // Landing ends the block on movement, and a jelly that is still on its own plate with
          // cubes left begins a fresh delivery.
          j->isKnockback = false;
          j->RestartContribution();
        }
      });
  knockbackTween.SetTarget(Ref<GameObject>(GetGameObject()));

  auto& cubes = GetCubes();
  // An empty jelly is still thrown, but the striker gets no points or text for it.
  if (cubes.empty()) return;
  // Half the cubes, rounded down but at least one: 7 lose 3, and 1 loses 1.
  int k = std::max(static_cast<int>(cubes.size()) / 2, 1);
  GameManager* gm = GameManager::Instance();
  GameObject* stage = gm ? gm->GetStageObject() : nullptr;
  for (int i = 0; i < k && !cubes.empty(); ++i) {
    // The front is the cube carried longest. It is moved out of the eat root so that it no longer
    // rides along, and removing it brings the next one to the front.
    GameCube* cube = cubes.front();
    cube->GetTransform()->SetParent(stage ? stage->GetTransform() : nullptr, true);
    cube->DropJelly();
    RemoveCube(cube);
  }
  UpdateScale();
  if (victim->IsPlayer() && gm && gm->GetGameCanvas()) gm->GetGameCanvas()->KnockbackText(k, t->Position());
  victim->scoreData.Smash += k;
  if (victim->teamType == TeamType::BLUE && gm && gm->GetGameCanvas()) gm->GetGameCanvas()->RankingUpdate(false);
}

void JellyUnit::CancelContribution() {
  // Cancelling comes before letting go of the source, because the running routine listens to that
  // source's token. With no delivery under way this does nothing.
  if (contributionToken) contributionToken->Cancel();
  contributionToken.reset();
}

void JellyUnit::StartContribution() {
  // Ends an earlier routine first, so two deliveries never drain the same list together.
  CancelContribution();
  contributionToken = NewCancellationSource();
  // The task itself is not kept; the token is the one handle for stopping it.
  ContributionRoutine(Ref<JellyUnit>(this), contributionToken->Token());
}

void JellyUnit::RestartContribution() {
  if (isContribution && !GetCubes().empty()) StartContribution();
}

void JellyUnit::OnChangeGameState() {
  GameManager* gm = GameManager::Instance();
  if (!gm) return;
  GameState s = gm->State();
  GameState prev = gm->PrevState();
  // Coming back from a break resumes a delivery the break had cancelled, provided the jelly is
  // still on its plate with cubes. Other ways into GAME start nothing.
  if (s == GameState::GAME && (prev == GameState::GAME_HALF_TIME || prev == GameState::GAME_MORE_TIME))
    RestartContribution();
  else if (s == GameState::GAME_HALF_TIME || s == GameState::GAME_MORE_TIME || s == GameState::END)
    CancelContribution();
}

namespace {
// Three pulses: at 0.5 s, 0.8 s and 1.1 s, each handing over a third (rounded up) of what
// was carried when the delivery began.
Task ContributionRoutine(Ref<JellyUnit> self, CancellationToken token) {
  co_await WaitMs(500, token);
  JellyUnit* j = self.Get();
  if (!j) co_return;
  // Counted after the first wait, so cubes swallowed during it are included. The added one makes
  // three pulses enough for that count: 9 cubes give 4, handed over as 4, 4 and 1; 3 cubes give 2,
  // handed over as 2, 1 and none.
  int c = static_cast<int>(j->GetCubes().size()) / 3 + 1;
  for (int pulse = 0; pulse < 3; ++pulse) {
    // Fetched again on each round, since the jelly may have been destroyed during the wait.
    j = self.Get();
    if (!j) co_return;
    j->DeliveryPulse(c);
    co_await WaitMs(300, token);
  }
}
}  // namespace

void JellyUnit::DeliveryPulse(int c) {
  auto& cubes = GetCubes();
  // c was fixed when the delivery began, and cubes may have been lost since, so it is cut to what
  // is left. An empty pulse ends without score, sound or effect.
  int n = std::min(c, static_cast<int>(cubes.size()));
  if (n <= 0) return;
  GameManager* gm = GameManager::Instance();
  for (int i = 0; i < n && !cubes.empty(); ++i) {
    GameCube* cube = cubes.front();
    if (gm) gm->AddTeamCube(cube, teamType);
    RemoveCube(cube);
  }
  scoreData.Team += n;
  GameCanvas* canvas = gm ? gm->GetGameCanvas() : nullptr;
  if (teamType == TeamType::BLUE && canvas) canvas->RankingUpdate(false);
  // Once for the whole pulse, after the removals. The effect's height below then uses the new
  // size, which is stored at once.
  UpdateScale();
  Vector3 position = GetTransform()->Position();
  if (IsPlayer()) {
    if (SaveManager* save = SaveManager::Instance()) save->Haptic(HapticType::MediumImpact);
    if (SoundManager* sound = SoundManager::Instance()) sound->PlaySFX("CONTRIBUTION", 0.5f, 1.0f);
    if (canvas) canvas->ContributionText(n, position);
  }
  ObjectPool* pool = ObjectPool::Instance();
  if (!pool) return;
  Vector3 at = position + Vector3(0.0f, lastJellyScale, 0.0f);
  Vector3 scale = jellyMeshRenderer ? jellyMeshRenderer->GetTransform()->LocalScale() : Vector3(1.0f);
  // Stays white when the stage, its colour group or the material is absent.
  Color tint(1.0f);
  StageSetting* stage = gm ? gm->GetStageSetting() : nullptr;
  if (stage && stage->GetColorGroup()) {
    if (MaterialPtr m = stage->GetColorGroup()->GetCubeMaterial(Random::Range(0, 3))) tint = m->GetColor("_BaseColor");
  }
  Ref<ObjectPool> poolRef(pool);
  pool->GetSafePool(
      "Contribution",
      [poolRef, at, scale, tint](GameObject* fx) {
        if (!fx || !poolRef) return;
        fx->GetTransform()->SetPosition(at);
        fx->GetTransform()->SetLocalScale(scale);
        ParticleSystem* ps = fx->GetComponentInChildren<ParticleSystem>(true);
        if (ps) ps->SetStartColor(tint);
        poolRef->AddPool(fx, ps ? ps->Duration() : 1.0f);
      },
      pool->GetPoolTempRoot());
}

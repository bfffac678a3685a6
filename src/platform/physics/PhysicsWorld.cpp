#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/physics/PhysicsInternal.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "platform/time/Stopwatch.h"

using physics_internal::BodyRecord;
using physics_internal::ColliderRecord;
using physics_internal::Track;

namespace {
PhysicsWorld* g_current = nullptr;

// A solid pair starts touching a little before exact contact, so resting contacts do not flicker.
constexpr float kSolidTouch = 0.005f;

// Solver rounds for an island of carried bodies only (the others get Bullet's default of 10).
constexpr int kCarriedIterations = 4;

btVector3 Bt(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
btQuaternion Bt(const Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
Vector3 Glm(const btVector3& v) { return Vector3(v.x(), v.y(), v.z()); }
Quaternion Glm(const btQuaternion& q) { return Quaternion(q.w(), q.x(), q.y(), q.z()); }

Vector3 CenterOf(const Collider* c) {
  switch (c->GetKind()) {
    case Collider::Kind::Box:
      return static_cast<const BoxCollider*>(c)->Center();
    case Collider::Kind::Sphere:
      return static_cast<const SphereCollider*>(c)->Center();
    case Collider::Kind::Mesh:
      return Vector3(0.0f);
  }
  return Vector3(0.0f);
}

// A trigger that ignores its body's riders (user index 3 set) and a body carried by that body
// (user index 2, the id of the body above it, or user index 3, the id of the body above that one).
bool RidesIn(const btCollisionObject* body, const btCollisionObject* trigger) {
  return trigger->getUserIndex3() == 1 && trigger->getUserIndex() > 0 &&
         body->getInternalType() == btCollisionObject::CO_RIGID_BODY &&
         (body->getUserIndex2() == trigger->getUserIndex() || body->getUserIndex3() == trigger->getUserIndex());
}

// Keeps idle kinematic and static things out of the narrow phase: two solid colliders meet only
// when one of them is simulated; a trigger meets anything that is not static like itself.
struct PairFilter : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
        !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
      return false;
    auto* a = static_cast<const btCollisionObject*>(p0->m_clientObject);
    auto* b = static_cast<const btCollisionObject*>(p1->m_clientObject);
    if (a->getUserIndex() != 0 && a->getUserIndex() == b->getUserIndex()) return false;  // parts of one body
    if (RidesIn(a, b) || RidesIn(b, a)) return false;
    if (!a->hasContactResponse() || !b->hasContactResponse()) return !(a->isStaticObject() && b->isStaticObject());
    return !(a->isStaticOrKinematicObject() && b->isStaticOrKinematicObject());
  }
};

template <class T>
void SwapRemove(std::vector<T*>& list, int& index, int T::*indexField) {
  if (index < 0) return;
  T* last = list.back();
  list[index] = last;
  last->*indexField = index;
  list.pop_back();
  index = -1;
}

template <class T>
void Append(std::vector<T*>& list, T* item, int T::*indexField) {
  item->*indexField = static_cast<int>(list.size());
  list.push_back(item);
}

bool IsSimulated(const ColliderRecord* r) { return r->body && !r->body->kinematic; }

void LogHandlerError(const char* what, Component* c, const std::exception& e) {
  Log::Error(std::string(what) + " of " + c->Name() + " threw: " + e.what());
}
}  // namespace

namespace physics_internal {
void SetSleepDelay(BodyRecord* b, float seconds) {
  b->extraRestRate = seconds == gDeactivationTime ? 0.0f : gDeactivationTime / seconds - 1.0f;
}

bool Usable(const Component* c) {
  if (!c || c->IsDestroyed() || !c->Enabled()) return false;
  GameObject* go = c->GetGameObject();
  if (!go || go->IsDestroyed()) return false;
  for (const Transform* t = go->GetTransform(); t; t = t->Parent())
    if (!t->GetGameObject()->ActiveSelf()) return false;
  return true;
}

Rigidbody* FindBodyFor(const Collider* c, const Rigidbody* exclude) {
  for (Transform* t = c->GetTransform(); t; t = t->Parent())
    for (auto& comp : t->GetGameObject()->Components())
      if (auto* rb = ComponentCast<Rigidbody>(comp.get()))
        if (rb != exclude && Usable(rb)) return rb;
  return nullptr;
}
}  // namespace physics_internal

// ---------------------------------------------------------------------------------------------
// Set-up and tear-down

PhysicsWorld::Impl::Impl() {
  config = new btDefaultCollisionConfiguration();
  dispatcher = new btCollisionDispatcher(config);
  physics_internal::RegisterTriggerContacts(dispatcher, config, createFuncs);
  physics_internal::RegisterCompoundContacts(dispatcher, config, createFuncs);
  physics_internal::RegisterBoxContacts(dispatcher, createFuncs);
  pairCache = physics_internal::NewPairCache();
  btDbvtBroadphase* tree = physics_internal::NewBroadphase(pairCache);
  // A moving box's broadphase volume reaches one half-size ahead along its motion, so a body
  // that moves steadily (a carried cube riding its jelly) is re-filed every few steps, not every step.
  tree->m_prediction = 1.0f;
  broadphase = tree;
  solver = physics_internal::NewSolver(kCarriedIterations);
  world = physics_internal::NewWorld(dispatcher, broadphase, solver, config);
  // Islands go to the solver one by one (not gathered into batches), so that each gets its own
  // iteration count; the sums per island are the same either way.
  world->getSolverInfo().m_minimumSolverBatchSize = 1;
  filter = new PairFilter();
  broadphase->getOverlappingPairCache()->setOverlapFilterCallback(filter);
  world->setGravity(Bt(gravity));
  // Only awake objects need their boxes refreshed; moved sleepers are refreshed by hand.
  world->setForceUpdateAllAabbs(false);
}

PhysicsWorld::Impl::~Impl() {
  std::vector<BodyRecord*> bodies = kinematicBodies;
  bodies.insert(bodies.end(), simulatedBodies.begin(), simulatedBodies.end());
  for (BodyRecord* b : bodies)
    if (b->inWorld) world->removeRigidBody(b->body);
  for (ColliderRecord* rec : allColliders) {
    if (rec->object) {
      world->removeCollisionObject(rec->object);
      delete rec->object;
    }
    rec->collider->record_ = nullptr;
  }
  for (BodyRecord* b : bodies) {
    b->transform->SetPhysicsTag(nullptr);
    if (!b->kinematic) {
      b->rigidbody->velocity_ = Glm(b->body->getLinearVelocity());
      b->rigidbody->angularVelocity_ = Glm(b->body->getAngularVelocity());
    }
    b->rigidbody->record_ = nullptr;
    delete b->body;
    delete b->compound;
    delete b;
  }
  for (ColliderRecord* rec : allColliders) {
    delete rec->shape;
    delete rec->triangles;
    delete rec;
  }
  delete world;
  delete filter;
  delete solver;
  delete broadphase;
  delete pairCache;  // the broadphase leaves a cache it was given to its owner
  delete dispatcher;
  for (btCollisionAlgorithmCreateFunc* f : createFuncs) delete f;
  delete config;
}

PhysicsWorld::PhysicsWorld() {
  if (g_current) Log::Warning("A second physics world replaces the current one");
  g_current = this;
  impl_ = std::make_unique<Impl>();
  GameObject::LayerChangedHook() = [](GameObject* go) {
    if (g_current) g_current->impl_->LayerChanged(go);
  };
  Transform::SetMovedHook([](void* tag) {
    auto* b = static_cast<BodyRecord*>(tag);
    b->world->BodyMoved(b);
  });
  // Pick up what is active already, parents before children.
  if (Engine* e = Engine::Current()) {
    std::vector<GameObject*> stack;
    for (Scene* s : {e->Scenes().ActiveScene(), e->Scenes().PersistentScene()})
      if (s)
        for (auto it = s->Roots().rbegin(); it != s->Roots().rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
      GameObject* go = stack.back();
      stack.pop_back();
      for (auto& c : go->Components()) {
        if (auto* rb = ComponentCast<Rigidbody>(c.get())) BodyEnabled(rb);
        if (auto* col = ComponentCast<Collider>(c.get())) ColliderEnabled(col);
      }
      auto& children = go->GetTransform()->ChildObjects();
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    }
  }
}

PhysicsWorld::~PhysicsWorld() {
  if (Engine* e = Engine::Current()) e->RemoveSystem(this);
  if (g_current == this) {
    g_current = nullptr;
    GameObject::LayerChangedHook() = nullptr;
  }
  impl_.reset();
}

PhysicsWorld* PhysicsWorld::Current() { return g_current; }

Vector3 PhysicsWorld::Gravity() const { return impl_->gravity; }

void PhysicsWorld::SetGravity(const Vector3& g) {
  impl_->gravity = g;
  impl_->world->setGravity(Bt(g));
  // Bullet only updates awake bodies; sleepers must fall the new way when they wake.
  for (BodyRecord* b : impl_->simulatedBodies)
    if (b->rigidbody->UseGravity()) b->body->setGravity(Bt(g));
}

void PhysicsWorld::SetAutoSyncTransforms(bool on) { impl_->autoSync = on; }
bool PhysicsWorld::AutoSyncTransforms() const { return impl_->autoSync; }
void PhysicsWorld::SyncTransforms() { impl_->Sync(false); }

void PhysicsWorld::ColliderEnabled(Collider* c) { impl_->AddCollider(c); }
void PhysicsWorld::ColliderDisabled(Collider* c) { impl_->RemoveCollider(c); }
void PhysicsWorld::ColliderGeometryChanged(Collider* c) {
  if (c->record_) impl_->GeometryChanged(c->record_);
}
void PhysicsWorld::ColliderRebuild(Collider* c) {
  if (c->record_) impl_->RebuildCollider(c->record_);
}
void PhysicsWorld::BodyEnabled(Rigidbody* rb) {
  if (physics_internal::Usable(rb)) impl_->EnsureBody(rb);
}
void PhysicsWorld::BodyDisabled(Rigidbody* rb) { impl_->RemoveBody(rb); }
void PhysicsWorld::BodyTypeChanged(Rigidbody* rb) {
  if (rb->record_) impl_->ChangeBodyType(rb->record_);
}
void PhysicsWorld::BodyPropertiesChanged(Rigidbody* rb) {
  if (rb->record_) impl_->ApplyBodyProperties(rb->record_);
}

PhysicsWorld::Stats PhysicsWorld::GetStats() const {
  Stats s;
  s.collisionObjects = impl_->world->getNumCollisionObjects();
  s.simulatedBodies = static_cast<int>(impl_->simulatedBodies.size());
  for (BodyRecord* b : impl_->simulatedBodies) s.awakeSimulatedBodies += b->body->isActive() ? 1 : 0;
  s.kinematicBodies = static_cast<int>(impl_->kinematicBodies.size());
  s.staticColliders = static_cast<int>(impl_->statics.size());
  s.triggers = static_cast<int>(impl_->triggers.size());
  s.overlappingPairs = impl_->broadphase->getOverlappingPairCache()->getNumOverlappingPairs();
  s.manifolds = impl_->dispatcher->getNumManifolds();
  s.contactPairs = static_cast<int>(impl_->pairs.size());
  return s;
}

std::vector<PhysicsWorld::Manifold> PhysicsWorld::Manifolds() const {
  impl_->DropStaleContacts();
  std::vector<Manifold> out;
  // Contacts ahead of a body's sweep stay listed until the next step, also when the body was
  // switched off since and is gone: only manifolds whose objects still exist are read.
  std::vector<const btCollisionObject*> live;
  live.reserve(impl_->kinematicBodies.size() + impl_->simulatedBodies.size() + impl_->allColliders.size());
  for (auto* list : {&impl_->kinematicBodies, &impl_->simulatedBodies})
    for (const BodyRecord* b : *list) live.push_back(b->body);
  for (const ColliderRecord* r : impl_->allColliders)
    if (r->object) live.push_back(r->object);
  std::sort(live.begin(), live.end());
  auto exists = [&](const btCollisionObject* o) { return std::binary_search(live.begin(), live.end(), o); };
  const int n = impl_->dispatcher->getNumManifolds();
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = impl_->dispatcher->getManifoldByIndexInternal(i);
    if (!exists(m->getBody0()) || !exists(m->getBody1())) continue;
    const int np = m->getNumContacts();
    const int i0 = np ? m->getContactPoint(0).m_index0 : -1, i1 = np ? m->getContactPoint(0).m_index1 : -1;
    const int p0 = np ? m->getContactPoint(0).m_partId0 : -1, p1 = np ? m->getContactPoint(0).m_partId1 : -1;
    const ColliderRecord* r0 = impl_->RecordOf(m->getBody0(), i0, p0);
    const ColliderRecord* r1 = impl_->RecordOf(m->getBody1(), i1, p1);
    Manifold& made = out.emplace_back();
    made.a = r0 ? r0->collider : nullptr;
    made.b = r1 ? r1->collider : nullptr;
    made.points = np;
    for (int j = 0; j < np && j < 4; ++j) made.depth[j] = -m->getContactPoint(j).getDistance();
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The step

void PhysicsWorld::SetProfiling(bool on) {
  impl_->profiling = on;
  if (on) impl_->times = Times{};
}
const PhysicsWorld::Times& PhysicsWorld::GetTimes() const { return impl_->times; }

void PhysicsWorld::FixedStep(float dt) {
  Impl& m = *impl_;
  if (dt <= 0.0f) return;
  const bool on = m.profiling;
  double mark = on ? SteadySeconds() : 0.0;
  m.ApplyLayers();
  m.Sync(true);
  m.SleepIdle();
  for (BodyRecord* b : m.simulatedBodies) {
    btRigidBody* body = b->body;
    // A body that was slow in the last step (its time at rest runs) and has a delay of its own.
    if (b->extraRestRate != 0.0f && body->getActivationState() == ACTIVE_TAG && body->getDeactivationTime() > 0.0f)
      body->setDeactivationTime(std::max(0.0f, body->getDeactivationTime() + dt * b->extraRestRate));
    b->wasActive = body->isActive();
    b->preVelocity = b->wasActive ? Glm(b->body->getLinearVelocity()) : Vector3(0.0f);
    b->preAngular = b->wasActive ? Glm(b->body->getAngularVelocity()) : Vector3(0.0f);
  }
  m.DropStaleContacts();
  Lap(on, mark, m.times.sync);
  m.world->stepSimulation(dt, 0);
  ++m.step;
  Lap(on, mark, m.times.simulate);
  m.Pull();
  m.WakeUnsupported();
  Lap(on, mark, m.times.pull);
  m.DispatchContacts();
  Lap(on, mark, m.times.contacts);
  if (on) ++m.times.steps;
}

void PhysicsWorld::Impl::Sync(bool inStep) {
  Settle();
  std::vector<ColliderRecord*> moved;  // colliders that may now belong elsewhere
  // Only bodies whose transform was told to move are looked at, in the order of a walk over the
  // kinematic list and then the simulated one.
  std::sort(movedBodies.begin(), movedBodies.end(), [](const BodyRecord* x, const BodyRecord* y) {
    return x->kinematic != y->kinematic ? x->kinematic : x->listIndex < y->listIndex;
  });
  for (BodyRecord* b : movedBodies) {
    b->moved = false;
    if (b->transform->ChangeStamp() != b->stamp) PlaceBody(b, inStep);
  }
  movedBodies.clear();
  for (ColliderRecord* rec : offsets) {
    uint64_t stamp = rec->collider->GetTransform()->ChangeStamp();
    if (stamp == rec->stamp) continue;
    rec->stamp = stamp;
    // Only the body or something above it moved: the collider keeps its place in the body.
    const uint64_t chain = ChainStampOf(rec);
    if (chain == rec->chainStamp) continue;
    rec->chainStamp = chain;
    if (physics_internal::FindBodyFor(rec->collider) != rec->body->rigidbody) {
      moved.push_back(rec);
      continue;
    }
    if (PlaceChild(rec)) RefreshBody(rec->body, true);
  }
  for (auto* list : {&statics, &triggers}) {
    for (ColliderRecord* rec : *list) {
      if (rec->collider->GetTransform()->ChangeStamp() == rec->stamp) continue;
      // A trigger below its body keeps that body while nothing between them changed, as offsets do.
      bool keepsBody = rec->body && rec->body->rigidbody->GetGameObject() == rec->collider->GetGameObject();
      if (!keepsBody && rec->body) {
        const uint64_t chain = ChainStampOf(rec);
        keepsBody = chain == rec->chainStamp;
        rec->chainStamp = chain;
      }
      if (!keepsBody && physics_internal::FindBodyFor(rec->collider) != (rec->body ? rec->body->rigidbody : nullptr)) {
        rec->stamp = rec->collider->GetTransform()->ChangeStamp();
        moved.push_back(rec);
        continue;
      }
      PlaceOwnObject(rec, inStep);
    }
  }
  for (ColliderRecord* rec : moved) {
    Unplace(rec);
    Place(rec);
  }
}

// Kinematic bodies and own objects that were not moved for this step go to sleep, so pairs of
// sleepers cost nothing; a kinematic body stops with zero velocity, so it pushes nothing.
void PhysicsWorld::Impl::SleepIdle() {
  for (size_t i = awakeKinematic.size(); i-- > 0;) {
    BodyRecord* b = awakeKinematic[i];
    if (b->touchStep == step) continue;
    btRigidBody* body = b->body;
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
    body->setInterpolationLinearVelocity(btVector3(0, 0, 0));
    body->setInterpolationAngularVelocity(btVector3(0, 0, 0));
    body->setInterpolationWorldTransform(body->getWorldTransform());
    body->forceActivationState(ISLAND_SLEEPING);
    SwapRemove(awakeKinematic, b->awakeIndex, &BodyRecord::awakeIndex);
  }
  for (size_t i = awakeObjects.size(); i-- > 0;) {
    ColliderRecord* rec = awakeObjects[i];
    if (rec->touchStep == step) continue;
    rec->object->forceActivationState(ISLAND_SLEEPING);
    SwapRemove(awakeObjects, rec->awakeIndex, &ColliderRecord::awakeIndex);
  }
}

void PhysicsWorld::Impl::Pull() {
  fellAsleep.clear();
  for (BodyRecord* b : simulatedBodies) {
    // A body that fell asleep in this step still moved in it.
    if (!b->body->isActive()) {
      if (!b->wasActive) continue;
      if (b->rigidbody->useGravity_ && gravity != Vector3(0.0f)) fellAsleep.push_back(b);
    }
    const btTransform& w = b->body->getWorldTransform();
    Transform* t = b->transform;
    pulling = b;  // its own move comes from the world; bodies below it are still told
    t->SetPositionAndRotation(Glm(w.getOrigin()), Glm(w.getRotation()));
    pulling = nullptr;
    b->stamp = t->ChangeStamp();
  }
}

// Bullet lets an island fall asleep again at once when it was only woken by a neighbour, so a body
// whose support went away in that time would hang in the air: one under gravity that touches
// nothing is woken again, and must stay slow for its whole delay before it sleeps.
void PhysicsWorld::Impl::WakeUnsupported() {
  if (fellAsleep.empty()) return;
  for (BodyRecord* b : fellAsleep) b->supported = false;
  const int n = dispatcher->getNumManifolds();
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
    // A trigger holds nothing up.
    if (m->getNumContacts() == 0 || !m->getBody0()->hasContactResponse() || !m->getBody1()->hasContactResponse())
      continue;
    for (const btCollisionObject* o : {m->getBody0(), m->getBody1()})
      if (o->getInternalType() == btCollisionObject::CO_RIGID_BODY && !o->isActive())
        if (auto* b = static_cast<BodyRecord*>(o->getUserPointer())) b->supported = true;
  }
  for (BodyRecord* b : fellAsleep)
    if (!b->supported) b->body->activate(true);
}

void PhysicsWorld::Impl::BodyMoved(BodyRecord* b) {
  if (b->moved || b == pulling) return;
  b->moved = true;
  movedBodies.push_back(b);
}

void PhysicsWorld::Impl::TouchKinematic(BodyRecord* b) {
  b->body->forceActivationState(DISABLE_DEACTIVATION);
  b->touchStep = step;
  if (b->awakeIndex < 0) Append(awakeKinematic, b, &BodyRecord::awakeIndex);
}

void PhysicsWorld::Impl::TouchObject(ColliderRecord* rec) {
  rec->object->forceActivationState(ACTIVE_TAG);
  rec->touchStep = step;
  if (rec->awakeIndex < 0) Append(awakeObjects, rec, &ColliderRecord::awakeIndex);
}

// Contact points keep positions in each object's frame; when a shape changes in place they go
// stale (a shrinking sphere would keep touching). Dropping them lets the next step find fresh ones.
// Only a step makes points, so they are marked here and dropped together just before it.
void PhysicsWorld::Impl::FlushContacts(BodyRecord* b) {
  if (b->staleContacts) return;
  b->staleContacts = true;
  staleBodies.push_back(b);
}

void PhysicsWorld::Impl::FlushContacts(ColliderRecord* rec) {
  if (rec->staleContacts) return;
  rec->staleContacts = true;
  staleObjects.push_back(rec);
}

// The manifolds' bodies are only compared, never read: a body's contacts ahead of its sweep stay
// listed after the body left the world and may name one that is gone.
void PhysicsWorld::Impl::DropStaleContacts() {
  if (staleBodies.empty() && staleObjects.empty()) return;
  staleList.clear();
  for (BodyRecord* b : staleBodies)
    if (b->inWorld) staleList.push_back(reinterpret_cast<uintptr_t>(b->body));
  for (ColliderRecord* rec : staleObjects)
    if (rec->object) staleList.push_back(reinterpret_cast<uintptr_t>(rec->object));
  for (BodyRecord* b : staleBodies) b->staleContacts = false;
  for (ColliderRecord* rec : staleObjects) rec->staleContacts = false;
  staleBodies.clear();
  staleObjects.clear();
  if (staleList.empty()) return;
  // One to eight objects as a rule (growing jellies' triggers, reshaped children): a bit per
  // object in a 64-bit mask rules out nearly every manifold before the list is searched.
  std::sort(staleList.begin(), staleList.end());
  auto bit = [](uintptr_t at) { return uint64_t{1} << ((at * 0x9E3779B97F4A7C15ull) >> 58); };
  uint64_t mask = 0;
  for (uintptr_t at : staleList) mask |= bit(at);
  auto listed = [&](uintptr_t at) { return std::binary_search(staleList.begin(), staleList.end(), at); };
  const int n = dispatcher->getNumManifolds();
  btPersistentManifold** manifolds = dispatcher->getInternalManifoldPointer();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = manifolds[i];
    const auto a = reinterpret_cast<uintptr_t>(m->getBody0());
    const auto b = reinterpret_cast<uintptr_t>(m->getBody1());
    if (((bit(a) | bit(b)) & mask) && (listed(a) || listed(b))) m->clearManifold();
  }
}

// ---------------------------------------------------------------------------------------------
// Placement of bodies and colliders

namespace {
btTransform PoseOf(const Transform* t) { return btTransform(Bt(t->Rotation()), Bt(t->Position())); }

btTransform WorldPoseOf(const Collider* c) {
  const Transform* t = c->GetTransform();
  return btTransform(Bt(t->Rotation()), Bt(t->TransformPoint(CenterOf(c))));
}

// The collider's placement in its body's frame (the body's world position and rotation, without
// its scale), built from local placements so that it does not drift while the body moves.
void ChildPlacementOf(const ColliderRecord* rec, Vector3& position, Quaternion& rotation) {
  const Transform* bodyT = rec->body->rigidbody->GetTransform();
  Vector3 p = CenterOf(rec->collider);
  Quaternion q(1, 0, 0, 0);
  for (const Transform* x = rec->collider->GetTransform(); x && x != bodyT; x = x->Parent()) {
    p = x->LocalPosition() + x->LocalRotation() * (x->LocalScale() * p);
    q = x->LocalRotation() * q;
  }
  position = p * bodyT->LossyScale();
  rotation = glm::normalize(q);
}

// The placement last taken for the solid, as its body's compound holds it.
btTransform ChildPoseOf(const ColliderRecord* rec) {
  return btTransform(Bt(rec->childRotation), Bt(rec->childPosition));
}

void TakeChildPlacement(ColliderRecord* rec) { ChildPlacementOf(rec, rec->childPosition, rec->childRotation); }
}  // namespace

void PhysicsWorld::Impl::PlaceBody(BodyRecord* b, bool inStep) {
  Transform* t = b->rigidbody->GetTransform();
  if (t->Parent() != b->parent) {
    // Climbed into or out of another body: pairs with that body's triggers are made or dropped.
    const auto [carrier, outer] = CarriersOf(b);
    b->parent = t->Parent();
    if (carrier != b->carrierId || outer != b->outerCarrierId) {
      SetCarriers(b, carrier, outer);
      if (b->inWorld) {
        TakeOutOfWorld(b);
        AddBodyToWorld(b);
      }
    }
  }
  Vector3 scale = t->LossyScale();
  if (scale != b->scale) {
    b->scale = scale;
    for (ColliderRecord* s : b->solids) {
      ApplyShape(s);
      TakeChildPlacement(s);
      if (b->compound) b->compound->updateChildTransform(s->childIndex, ChildPoseOf(s), false);
    }
    RefreshBody(b, true);
    // Out of the world (a cube flying to its plate) it has no contacts to drop.
    if (b->inWorld) FlushContacts(b);
  }
  btTransform pose = PoseOf(t);
  btRigidBody* body = b->body;
  body->setWorldTransform(pose);
  if (b->kinematic) {
    TouchKinematic(b);
  } else {
    // Game code moved a simulated body: teleport it, keeping its velocity.
    body->setInterpolationWorldTransform(pose);
    body->activate(true);
  }
  if (!inStep && b->inWorld) world->updateSingleAabb(body);
  b->stamp = t->ChangeStamp();
}

bool PhysicsWorld::Impl::PlaceChild(ColliderRecord* rec) {
  bool shapeChanged = ApplyShape(rec);
  Vector3 p;
  Quaternion q;
  ChildPlacementOf(rec, p, q);
  const btTransform pose(Bt(q), Bt(p));
  if (!shapeChanged && ChildPoseOf(rec) == pose) return false;
  rec->childPosition = p;
  rec->childRotation = q;
  if (btCompoundShape* compound = rec->body->compound) compound->updateChildTransform(rec->childIndex, pose, true);
  FlushContacts(rec->body);
  return true;
}

void PhysicsWorld::Impl::PlaceOwnObject(ColliderRecord* rec, bool inStep) {
  if (ApplyShape(rec)) FlushContacts(rec);
  rec->object->setWorldTransform(WorldPoseOf(rec->collider));
  TouchObject(rec);
  if (!inStep) world->updateSingleAabb(rec->object);
  rec->stamp = rec->collider->GetTransform()->ChangeStamp();
}

// ---------------------------------------------------------------------------------------------
// Shapes

void PhysicsWorld::Impl::MakeShape(ColliderRecord* rec) {
  Collider* c = rec->collider;
  rec->appliedScale = Vector3(-1.0f);  // forces the first ApplyShape
  switch (c->GetKind()) {
    case Collider::Kind::Box:
      rec->shape = new btBoxShape(btVector3(1, 1, 1));
      break;
    case Collider::Kind::Sphere:
      rec->shape = new btSphereShape(1.0f);
      break;
    case Collider::Kind::Mesh: {
      auto* mc = static_cast<MeshCollider*>(c);
      const MeshPtr& mesh = mc->GetMesh();
      const size_t nv = mesh ? mesh->vertices.size() : 0;
      if (!mesh || nv == 0 || mesh->indices.size() < 3) {
        rec->shape = new btEmptyShape();
      } else if (mc->Convex()) {
        auto* hull = new btConvexHullShape();
        for (const Vector3& v : mesh->vertices) hull->addPoint(Bt(v), false);
        hull->recalcLocalAabb();
        rec->shape = hull;
      } else {
        auto* tm = new btTriangleMesh(true, false);
        const auto& idx = mesh->indices;
        for (size_t i = 0; i + 2 < idx.size(); i += 3) {
          if (idx[i] >= nv || idx[i + 1] >= nv || idx[i + 2] >= nv) continue;
          tm->addTriangle(Bt(mesh->vertices[idx[i]]), Bt(mesh->vertices[idx[i + 1]]), Bt(mesh->vertices[idx[i + 2]]));
        }
        if (tm->getNumTriangles() == 0) {
          delete tm;
          rec->shape = new btEmptyShape();
        } else {
          rec->triangles = tm;
          rec->shape = new btBvhTriangleMeshShape(tm, true, true);
        }
      }
      break;
    }
  }
  rec->shape->setUserPointer(rec);
}

// Brings the shape in line with the collider's settings and its object's lossy scale, in place.
// True when anything changed.
bool PhysicsWorld::Impl::ApplyShape(ColliderRecord* rec) {
  Collider* c = rec->collider;
  const Vector3 scale = glm::abs(c->GetTransform()->LossyScale());
  switch (c->GetKind()) {
    case Collider::Kind::Box: {
      auto* box = static_cast<btBoxShape*>(rec->shape);
      Vector3 half = glm::max(glm::abs(static_cast<BoxCollider*>(c)->Size()) * 0.5f * scale, Vector3(1e-4f));
      btVector3 want = Bt(half);
      if (box->getHalfExtentsWithMargin() == want) break;
      // The margin lies inside the box; small boxes get a smaller one.
      btScalar margin = std::min(btScalar(0.04), btScalar(0.5) * want[want.minAxis()]);
      box->setMargin(margin);
      box->setImplicitShapeDimensions(want - btVector3(margin, margin, margin));
      rec->appliedScale = scale;
      return true;
    }
    case Collider::Kind::Sphere: {
      auto* sphere = static_cast<btSphereShape*>(rec->shape);
      auto* sc = static_cast<SphereCollider*>(c);
      btScalar r = std::max(1e-4f, std::abs(sc->Radius()) * std::max({scale.x, scale.y, scale.z}));
      if (sphere->getRadius() == r) break;
      sphere->setUnscaledRadius(r);
      rec->appliedScale = scale;
      return true;
    }
    case Collider::Kind::Mesh: {
      if (scale == rec->appliedScale) break;
      rec->appliedScale = scale;
      if (rec->shape->getShapeType() != EMPTY_SHAPE_PROXYTYPE) rec->shape->setLocalScaling(Bt(scale));
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Records

ColliderRecord* PhysicsWorld::Impl::NewRecord(Collider* c) {
  auto* rec = new ColliderRecord();
  rec->collider = c;
  rec->ref = Ref<Collider>(c);
  rec->serial = c->Serial();
  rec->layer = c->GetGameObject()->Layer();
  rec->trigger = c->IsTrigger();
  c->record_ = rec;
  Append(allColliders, rec, &ColliderRecord::allIndex);
  return rec;
}

void PhysicsWorld::Impl::DeleteRecord(ColliderRecord* rec) {
  Unplace(rec);
  if (rec->layerPending) {
    std::erase(layerPending, rec);
    rec->layerPending = false;
  }
  if (rec->pending) {
    pending.erase(std::find(pending.begin(), pending.end(), rec));
    rec->pending = false;
  }
  rec->collider->record_ = nullptr;
  SwapRemove(allColliders, rec->allIndex, &ColliderRecord::allIndex);
  delete rec->shape;
  delete rec->triangles;
  delete rec;
}

void PhysicsWorld::Impl::SetTrack(ColliderRecord* rec, Track t) {
  auto listOf = [this](Track k) -> std::vector<ColliderRecord*>* {
    switch (k) {
      case Track::Static:
        return &statics;
      case Track::Trigger:
        return &triggers;
      case Track::Offset:
        return &offsets;
      case Track::None:
        return nullptr;
    }
    return nullptr;
  };
  if (rec->track == t) return;
  if (auto* from = listOf(rec->track)) SwapRemove(*from, rec->trackIndex, &ColliderRecord::trackIndex);
  rec->track = t;
  if (auto* to = listOf(t)) Append(*to, rec, &ColliderRecord::trackIndex);
}

void PhysicsWorld::Impl::AddCollider(Collider* c) {
  if (ColliderRecord* rec = c->record_) {
    if (!rec->Placed()) {
      if (rec->pending) {
        pending.erase(std::find(pending.begin(), pending.end(), rec));
        rec->pending = false;
      }
      Place(rec);
    }
    return;
  }
  if (!physics_internal::Usable(c)) return;
  Place(NewRecord(c));
}

void PhysicsWorld::Impl::RemoveCollider(Collider* c) {
  if (c->record_) DeleteRecord(c->record_);
}

// Finds where the collider belongs (the nearest body, else static) and puts it there.
void PhysicsWorld::Impl::Place(ColliderRecord* rec) {
  if (rec->Placed()) return;
  if (!rec->shape) MakeShape(rec);
  rec->layer = rec->collider->GetGameObject()->Layer();
  rec->trigger = rec->collider->IsTrigger();
  if (Rigidbody* rb = physics_internal::FindBodyFor(rec->collider)) {
    BodyRecord* b = rb->record_;
    if (!b) b = EnsureBody(rb);  // gathers this collider too
    if (!rec->Placed()) {
      AttachToBody(rec, b);
      RefreshBody(b, true);
    }
    return;
  }
  ApplyShape(rec);
  MakeOwnObject(rec);
  SetTrack(rec, rec->trigger ? Track::Trigger : Track::Static);
}

void PhysicsWorld::Impl::Unplace(ColliderRecord* rec) {
  if (rec->body) {
    BodyRecord* b = rec->body;
    DetachFromBody(rec);
    RefreshBody(b, true);
  } else if (rec->object) {
    DestroyOwnObject(rec);
  }
  SetTrack(rec, Track::None);
}

void PhysicsWorld::Impl::MakeOwnObject(ColliderRecord* rec) {
  auto* obj = new btCollisionObject();
  obj->setCollisionShape(rec->shape);
  obj->setUserPointer(rec);
  obj->setUserIndex(rec->body ? rec->body->id : 0);
  obj->setUserIndex3(rec->trigger && rec->collider->IgnoresCarriedBodies() ? 1 : 0);
  int flags = rec->body ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
  if (rec->trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  obj->setCollisionFlags(flags);
  obj->setWorldTransform(WorldPoseOf(rec->collider));
  rec->object = obj;
  world->addCollisionObject(obj, static_cast<int>(1u << rec->layer),
                            static_cast<int>(Physics::CollisionMaskOf(rec->layer)));
  TouchObject(rec);
  rec->stamp = rec->collider->GetTransform()->ChangeStamp();
}

void PhysicsWorld::Impl::DestroyOwnObject(ColliderRecord* rec) {
  if (!rec->object) return;
  world->removeCollisionObject(rec->object);
  delete rec->object;
  rec->object = nullptr;
  if (rec->staleContacts) {
    std::erase(staleObjects, rec);
    rec->staleContacts = false;
  }
  SwapRemove(awakeObjects, rec->awakeIndex, &ColliderRecord::awakeIndex);
}

void PhysicsWorld::Impl::AttachToBody(ColliderRecord* rec, BodyRecord* b) {
  rec->body = b;
  ApplyShape(rec);
  const bool onBodyObject = rec->collider->GetGameObject() == b->rigidbody->GetGameObject();
  if (rec->trigger) {
    MakeOwnObject(rec);
    b->triggers.push_back(rec);
    SetTrack(rec, Track::Trigger);
    rec->chainStamp = ChainStampOf(rec);
    return;
  }
  if (rec->collider->GetKind() == Collider::Kind::Mesh && !static_cast<MeshCollider*>(rec->collider)->Convex() &&
      !b->kinematic)
    Log::Warning("A non-convex MeshCollider on simulated body " + b->rigidbody->Name() + " collides poorly");
  rec->childIndex = static_cast<int>(b->solids.size());
  TakeChildPlacement(rec);
  if (b->compound) b->compound->addChildShape(ChildPoseOf(rec), rec->shape);
  b->solids.push_back(rec);
  SetTrack(rec, onBodyObject ? Track::None : Track::Offset);
  rec->stamp = rec->collider->GetTransform()->ChangeStamp();
  rec->chainStamp = ChainStampOf(rec);
}

// The latest own change of the transforms from the collider's up to its body's (that one left
// out): the collider's placement in the body and its owner follow from these alone.
uint64_t PhysicsWorld::Impl::ChainStampOf(const ColliderRecord* rec) {
  const Transform* top = rec->body->transform;
  uint64_t latest = 0;
  for (const Transform* t = rec->collider->GetTransform(); t && t != top; t = t->Parent())
    latest = std::max(latest, t->LocalChangeStamp());
  return latest;
}

void PhysicsWorld::Impl::DetachFromBody(ColliderRecord* rec) {
  BodyRecord* b = rec->body;
  if (rec->trigger) {
    DestroyOwnObject(rec);
    b->triggers.erase(std::find(b->triggers.begin(), b->triggers.end(), rec));
  } else {
    // Bullet fills the gap with the last child; the list follows suit.
    const int i = rec->childIndex;
    if (b->compound) b->compound->removeChildShapeByIndex(i);
    b->solids[i] = b->solids.back();
    b->solids[i]->childIndex = i;
    b->solids.pop_back();
  }
  rec->body = nullptr;
  rec->childIndex = -1;
  SetTrack(rec, Track::None);
}

void PhysicsWorld::Impl::RebuildCollider(ColliderRecord* rec) {
  Unplace(rec);
  delete rec->shape;
  delete rec->triangles;
  rec->shape = nullptr;
  rec->triangles = nullptr;
  if (physics_internal::Usable(rec->collider))
    Place(rec);
  else
    DeleteRecord(rec);
}

void PhysicsWorld::Impl::GeometryChanged(ColliderRecord* rec) {
  if (rec->body && !rec->trigger) {
    if (PlaceChild(rec)) RefreshBody(rec->body, true);
  } else if (rec->object) {
    PlaceOwnObject(rec, false);
  }
}

void PhysicsWorld::Impl::FlushPending() {
  while (!pending.empty()) {
    std::vector<ColliderRecord*> list;
    list.swap(pending);
    for (ColliderRecord* rec : list) rec->pending = false;
    for (ColliderRecord* rec : list) {
      if (rec->Placed() || rec->collider->record_ != rec) continue;
      if (physics_internal::Usable(rec->collider))
        Place(rec);
      else
        DeleteRecord(rec);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Bodies

BodyRecord* PhysicsWorld::Impl::EnsureBody(Rigidbody* rb) {
  if (rb->record_) return rb->record_;
  auto* b = new BodyRecord();
  b->rigidbody = rb;
  b->transform = rb->GetTransform();
  b->world = this;
  b->transform->SetPhysicsTag(b);
  b->id = nextBodyId++;
  b->kinematic = rb->isKinematic_;
  rb->record_ = b;
  btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, nullptr);
  b->body = new btRigidBody(info);
  b->body->setUserPointer(b);
  b->body->setUserIndex(b->id);
  b->parent = rb->GetTransform()->Parent();
  const auto [carrier, outer] = CarriersOf(b);
  SetCarriers(b, carrier, outer);
  Transform* t = rb->GetTransform();
  btTransform pose = PoseOf(t);
  b->body->setWorldTransform(pose);
  b->body->setInterpolationWorldTransform(pose);
  b->scale = t->LossyScale();
  GatherColliders(b, rb->GetGameObject());
  b->body->setCollisionShape(ShapeFor(b));
  UpdateMassProperties(b);
  AddBodyToWorld(b);
  Append(b->kinematic ? kinematicBodies : simulatedBodies, b, &BodyRecord::listIndex);
  physics_internal::SetSleepDelay(b, rb->sleepDelay_);
  if (b->kinematic) {
    TouchKinematic(b);
  } else {
    b->body->setLinearVelocity(Bt(rb->velocity_) * b->body->getLinearFactor());
    b->body->setAngularVelocity(Bt(rb->angularVelocity_) * b->body->getAngularFactor());
    if (rb->sleepRequested_) b->body->setActivationState(ISLAND_SLEEPING);
  }
  rb->sleepRequested_ = false;
  b->stamp = t->ChangeStamp();
  return b;
}

// Takes the usable colliders of this object and its children (down to the next usable body).
void PhysicsWorld::Impl::GatherColliders(BodyRecord* b, GameObject* go) {
  // Placing colliders adds or removes no components: the list is walked in place.
  const auto& components = go->Components();
  for (size_t i = 0; i < components.size(); ++i) {
    auto* c = ComponentCast<Collider>(components[i].get());
    if (!c || !physics_internal::Usable(c)) continue;
    ColliderRecord* rec = c->record_ ? c->record_ : NewRecord(c);
    if (rec->body == b) continue;
    Unplace(rec);
    if (rec->pending) {
      pending.erase(std::find(pending.begin(), pending.end(), rec));
      rec->pending = false;
    }
    if (!rec->shape) MakeShape(rec);
    rec->layer = c->GetGameObject()->Layer();
    rec->trigger = c->IsTrigger();
    AttachToBody(rec, b);
  }
  for (auto& child : go->GetTransform()->ChildObjects()) {
    bool ownBody = false;
    for (auto& comp : child->Components())
      if (auto* rb = ComponentCast<Rigidbody>(comp.get()))
        if (rb != b->rigidbody && physics_internal::Usable(rb)) ownBody = true;
    if (!ownBody) GatherColliders(b, child.get());
  }
}

std::pair<int, int> PhysicsWorld::Impl::CarriersOf(const BodyRecord* b) const {
  for (Transform* t = b->transform->Parent(); t; t = t->Parent())
    for (auto& comp : t->GetGameObject()->Components())
      if (auto* rb = ComponentCast<Rigidbody>(comp.get()))
        if (physics_internal::Usable(rb)) {
          const BodyRecord* up = rb->record_;
          return up ? std::pair{up->id, up->carrierId} : std::pair{0, 0};
        }
  return {0, 0};
}

void PhysicsWorld::Impl::SetCarriers(BodyRecord* b, int carrier, int outer) {
  b->carrierId = carrier;
  b->outerCarrierId = outer;
  b->body->setUserIndex2(carrier);
  b->body->setUserIndex3(outer);
}

// A kinematic body without colliders (a cube frozen in a jelly, one flying to its plate) meets
// nothing, yet moved it would cost a broadphase update every step: it waits outside the world.
void PhysicsWorld::Impl::AddBodyToWorld(BodyRecord* b) {
  b->group = 0;
  b->mask = 0;
  for (ColliderRecord* s : b->solids) {
    b->group |= static_cast<int>(1u << s->layer);
    b->mask |= static_cast<int>(Physics::CollisionMaskOf(s->layer));
  }
  if (b->kinematic && b->solids.empty() && b->triggers.empty()) {
    // Out of the world no step measures its moves: it reports standing still.
    b->body->setLinearVelocity(btVector3(0, 0, 0));
    b->body->setAngularVelocity(btVector3(0, 0, 0));
    return;
  }
  world->addRigidBody(b->body, b->group, b->mask);
  b->inWorld = true;
}

void PhysicsWorld::Impl::TakeOutOfWorld(BodyRecord* b) {
  if (!b->inWorld) return;
  world->removeRigidBody(b->body);
  b->inWorld = false;
}

void PhysicsWorld::Impl::UpdateMassProperties(BodyRecord* b) {
  btRigidBody* body = b->body;
  Rigidbody* rb = b->rigidbody;
  if (b->kinematic) {
    body->setMassProps(0.0f, btVector3(0, 0, 0));
    body->setCollisionFlags((body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                            btCollisionObject::CF_KINEMATIC_OBJECT);
    body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body->setGravity(btVector3(0, 0, 0));
    return;
  }
  const btScalar mass = rb->mass_;
  btVector3 inertia(0, 0, 0);
  const btCollisionShape* shape = body->getCollisionShape();
  const bool empty = shape == b->compound && b->compound->getNumChildShapes() == 0;
  if (!empty) {
    shape->calculateLocalInertia(mass, inertia);
  } else {
    inertia = btVector3(1, 1, 1) * (0.1f * mass);  // a half-unit ball
  }
  body->setCollisionFlags(body->getCollisionFlags() &
                          ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT));
  body->setMassProps(mass, inertia);
  body->updateInertiaTensor();
  if (rb->useGravity_) {
    body->setFlags(body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    body->setGravity(Bt(gravity));
  } else {
    body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body->setGravity(btVector3(0, 0, 0));
  }
  // Drag as a rate: v' = -drag v gives the fraction lost per second 1 - e^-drag.
  body->setDamping(1.0f - std::exp(-rb->drag_), 1.0f - std::exp(-rb->angularDrag_));
  body->setAngularFactor(rb->freezeRotation_ ? 0.0f : 1.0f);
  // A fast body sweeps its inscribed sphere ahead of it, so that at a long step it does
  // not sink deep into what it lands on before the contact is seen.
  btScalar inner = 0.0f;
  if (!empty) {
    btVector3 lo, hi;
    shape->getAabb(btTransform::getIdentity(), lo, hi);
    btVector3 half = (hi - lo) * 0.5f;
    inner = half[half.minAxis()];
  }
  body->setCcdMotionThreshold(rb->continuous_ ? inner * 0.25f : 0.0f);
  body->setCcdSweptSphereRadius(inner);
}

// A body of one convex collider at its origin (a cube) uses that shape itself: cheaper pairs,
// and Bullet sweeps only convex bodies against tunnelling. Others use the compound.
btCollisionShape* PhysicsWorld::Impl::ShapeFor(BodyRecord* b) {
  if (b->solids.size() == 1 && b->solids[0]->shape->isConvex() &&
      ChildPoseOf(b->solids[0]) == btTransform::getIdentity())
    return b->solids[0]->shape;
  return CompoundOf(b);
}

// Most bodies (a cube) never use their compound: it is made, with the solids the body holds, the
// first time the body needs it.
btCompoundShape* PhysicsWorld::Impl::CompoundOf(BodyRecord* b) {
  if (!b->compound) {
    // With its own box tree: a body that holds many colliders (the frozen cubes a jelly carries)
    // meets a neighbour only through the children near it, and changing one child does not
    // remake the pair's tests for all the others.
    b->compound = new btCompoundShape(true);
    for (ColliderRecord* s : b->solids) b->compound->addChildShape(ChildPoseOf(s), s->shape);
  }
  return b->compound;
}

void PhysicsWorld::Impl::RefreshBody(BodyRecord* b, bool shapeChanged) {
  int group = 0, mask = 0;
  for (ColliderRecord* s : b->solids) {
    group |= static_cast<int>(1u << s->layer);
    mask |= static_cast<int>(Physics::CollisionMaskOf(s->layer));
  }
  btCollisionShape* shape = ShapeFor(b);
  const bool wanted = !(b->kinematic && b->solids.empty() && b->triggers.empty());
  if (group != b->group || mask != b->mask || shape != b->body->getCollisionShape() || wanted != b->inWorld) {
    // A new shape kind needs new collision algorithms: out and in again.
    TakeOutOfWorld(b);
    b->body->setCollisionShape(shape);
    AddBodyToWorld(b);
  }
  if (shapeChanged) {
    if (b->compound) b->compound->recalculateLocalAabb();
    if (!b->kinematic) UpdateMassProperties(b);
    if (b->inWorld) world->updateSingleAabb(b->body);
  }
  if (b->kinematic)
    TouchKinematic(b);
  else
    b->body->activate(true);
}

void PhysicsWorld::Impl::ApplyBodyProperties(BodyRecord* b) {
  if (b->kinematic) return;
  UpdateMassProperties(b);
  b->body->activate(true);
}

// Bullet leaves a body floating when its flags change in place: take it out, change it, put it back.
void PhysicsWorld::Impl::ChangeBodyType(BodyRecord* b) {
  btRigidBody* body = b->body;
  TakeOutOfWorld(b);
  SwapRemove(b->kinematic ? kinematicBodies : simulatedBodies, b->listIndex, &BodyRecord::listIndex);
  b->kinematic = b->rigidbody->isKinematic_;
  Append(b->kinematic ? kinematicBodies : simulatedBodies, b, &BodyRecord::listIndex);
  body->setLinearVelocity(btVector3(0, 0, 0));
  body->setAngularVelocity(btVector3(0, 0, 0));
  body->setInterpolationLinearVelocity(btVector3(0, 0, 0));
  body->setInterpolationAngularVelocity(btVector3(0, 0, 0));
  body->clearForces();
  btTransform pose = PoseOf(b->rigidbody->GetTransform());
  body->setWorldTransform(pose);
  body->setInterpolationWorldTransform(pose);
  UpdateMassProperties(b);
  if (b->kinematic) {
    TouchKinematic(b);
  } else {
    SwapRemove(awakeKinematic, b->awakeIndex, &BodyRecord::awakeIndex);
    body->forceActivationState(ACTIVE_TAG);
    body->activate(true);
  }
  AddBodyToWorld(b);
  b->stamp = b->rigidbody->GetTransform()->ChangeStamp();
}

void PhysicsWorld::Impl::DeleteBody(BodyRecord* b) {
  b->transform->SetPhysicsTag(nullptr);
  if (b->moved) std::erase(movedBodies, b);
  if (b->staleContacts) std::erase(staleBodies, b);
  SwapRemove(b->kinematic ? kinematicBodies : simulatedBodies, b->listIndex, &BodyRecord::listIndex);
  SwapRemove(awakeKinematic, b->awakeIndex, &BodyRecord::awakeIndex);
  b->rigidbody->record_ = nullptr;
  delete b->body;
  delete b->compound;
  delete b;
}

// The body's colliders wait in `pending` until the next step or query places them again (on an
// ancestor's body or as statics), unless their own OnDisable comes first, as when the object is
// switched off or destroyed.
void PhysicsWorld::Impl::RemoveBody(Rigidbody* rb) {
  BodyRecord* b = rb->record_;
  if (!b) return;
  if (!b->kinematic) {
    rb->velocity_ = Glm(b->body->getLinearVelocity());
    rb->angularVelocity_ = Glm(b->body->getAngularVelocity());
  }
  TakeOutOfWorld(b);
  for (ColliderRecord* rec : b->triggers) {
    DestroyOwnObject(rec);
    rec->body = nullptr;
    SetTrack(rec, Track::None);
  }
  for (ColliderRecord* rec : b->solids) {
    rec->body = nullptr;
    rec->childIndex = -1;
    SetTrack(rec, Track::None);
  }
  for (auto* list : {&b->triggers, &b->solids})
    for (ColliderRecord* rec : *list) {
      rec->pending = true;
      pending.push_back(rec);
    }
  DeleteBody(b);
}

// ---------------------------------------------------------------------------------------------
// Layers

void PhysicsWorld::Impl::Refilter(ColliderRecord* rec) {
  if (rec->object) {
    world->removeCollisionObject(rec->object);
    world->addCollisionObject(rec->object, static_cast<int>(1u << rec->layer),
                              static_cast<int>(Physics::CollisionMaskOf(rec->layer)));
    TouchObject(rec);
  } else if (rec->body) {
    RefreshBody(rec->body, false);
  }
}

// A layer flipped and flipped back between two steps (a probe on a private layer) costs Bullet
// nothing: the filters follow at the next step, and only if the layer really changed.
void PhysicsWorld::Impl::LayerChanged(GameObject* go) {
  for (auto& comp : go->Components()) {
    auto* c = ComponentCast<Collider>(comp.get());
    if (!c || !c->record_) continue;
    ColliderRecord* rec = c->record_;
    const bool differs = go->Layer() != rec->layer;
    if (differs == rec->layerPending) continue;
    rec->layerPending = differs;
    if (differs)
      layerPending.push_back(rec);
    else
      std::erase(layerPending, rec);
  }
}

void PhysicsWorld::Impl::ApplyLayers() {
  std::vector<ColliderRecord*> list;
  list.swap(layerPending);
  for (ColliderRecord* rec : list) {
    rec->layerPending = false;
    rec->layer = rec->collider->GetGameObject()->Layer();
    Refilter(rec);
  }
}

void PhysicsWorld::Impl::MatrixChanged(LayerMask layers) { dirtyLayers |= layers; }

// Puts the objects on layers whose matrix row changed back into the broadphase with their new
// masks. Done once before the next step or query, however many rows changed since.
void PhysicsWorld::Impl::Settle() {
  if (dirtyLayers) {
    const LayerMask layers = dirtyLayers;
    dirtyLayers = 0;
    // Only what filters differently now goes out and in: a matrix set up before the arena was
    // made (the game's layer table) costs the arena's bodies nothing.
    for (ColliderRecord* rec : allColliders)
      if (rec->object && (layers & (1u << rec->layer)) &&
          rec->object->getBroadphaseHandle()->m_collisionFilterMask !=
              static_cast<int>(Physics::CollisionMaskOf(rec->layer)))
        Refilter(rec);
    for (auto* list : {&kinematicBodies, &simulatedBodies}) {
      for (BodyRecord* b : *list) {
        if (!(static_cast<LayerMask>(b->group) & layers)) continue;
        int mask = 0;
        for (ColliderRecord* solid : b->solids) mask |= static_cast<int>(Physics::CollisionMaskOf(solid->layer));
        if (mask == b->mask) continue;
        TakeOutOfWorld(b);
        AddBodyToWorld(b);
        if (b->kinematic)
          TouchKinematic(b);
        else
          b->body->activate(true);
      }
    }
  }
  FlushPending();
}

// ---------------------------------------------------------------------------------------------
// Contacts

ColliderRecord* PhysicsWorld::Impl::RecordOf(const btCollisionObject* obj, int childIndex, int partId) const {
  if (!obj) return nullptr;
  if (obj->getInternalType() != btCollisionObject::CO_RIGID_BODY)
    return static_cast<ColliderRecord*>(obj->getUserPointer());
  auto* b = static_cast<BodyRecord*>(obj->getUserPointer());
  if (!b || b->solids.empty()) return nullptr;
  if (obj->getCollisionShape() != b->compound) return b->solids[0];
  // A triangle mesh child reports its triangle instead of its place in the compound.
  if (partId != -1) {
    for (ColliderRecord* s : b->solids)
      if (s->collider->GetKind() == Collider::Kind::Mesh) return s;
    return b->solids[0];
  }
  if (childIndex < 0 || childIndex >= static_cast<int>(b->solids.size())) return b->solids[0];
  return b->solids[childIndex];
}

namespace {
uint32_t HookOf(PhysicsWorld::Impl::EventKind kind) {
  using K = PhysicsWorld::Impl::EventKind;
  switch (kind) {
    case K::TriggerEnter:
      return kHookTriggerEnter;
    case K::TriggerStay:
      return kHookTriggerStay;
    case K::TriggerExit:
      return kHookTriggerExit;
    case K::CollisionEnter:
      return kHookCollisionEnter;
    case K::CollisionExit:
      return kHookCollisionExit;
  }
  return 0;
}

// True when a component of the object overrides the hook: only those are called, the others
// would run the empty default.
bool HasListener(const GameObject* go, uint32_t hook) { return (go->Hooks() & hook) != 0; }
}  // namespace

// In the world and taking part: notifications go only between such colliders.
bool PhysicsWorld::Impl::InWorld(const Collider* c) {
  return c && c->record_ && c->record_->Placed() && c->IsActiveAndEnabled();
}

// Velocity of the collider's body at p; simulated bodies as they moved before the step, so an
// impact reports the speed it hit with.
Vector3 PhysicsWorld::Impl::VelocityAt(const Collider* c, const Vector3& p) {
  const BodyRecord* b = c->record_ ? c->record_->body : nullptr;
  if (!b) return Vector3(0.0f);
  const Vector3 arm = p - Glm(b->body->getCenterOfMassPosition());
  if (!b->kinematic) return b->preVelocity + glm::cross(b->preAngular, arm);
  return Glm(b->body->getLinearVelocity()) + glm::cross(Glm(b->body->getAngularVelocity()), arm);
}

void PhysicsWorld::Impl::DispatchContacts() {
  // 1. Every manifold with points gives a candidate pair of colliders.
  candidates.clear();
  const int n = dispatcher->getNumManifolds();
  candidates.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
    const int np = m->getNumContacts();
    if (np == 0) continue;
    const btManifoldPoint& first = m->getContactPoint(0);
    ColliderRecord* r0 = RecordOf(m->getBody0(), first.m_index0, first.m_partId0);
    ColliderRecord* r1 = RecordOf(m->getBody1(), first.m_index1, first.m_partId1);
    if (!r0 || !r1 || r0 == r1) continue;
    const bool trigger = r0->trigger || r1->trigger;
    if (!trigger && !IsSimulated(r0) && !IsSimulated(r1)) continue;
    int best = 0;
    for (int j = 1; j < np; ++j)
      if (m->getContactPoint(j).getDistance() < m->getContactPoint(best).getDistance()) best = j;
    const btManifoldPoint& pt = m->getContactPoint(best);
    const bool swap = r0->serial > r1->serial;
    Candidate c;
    c.a = swap ? r1 : r0;
    c.b = swap ? r0 : r1;
    c.keyA = c.a->serial;
    c.keyB = c.b->serial;
    c.trigger = trigger;
    c.distance = pt.getDistance();
    c.point = Glm(pt.getPositionWorldOnB());
    // Bullet's normal points from body 1 towards body 0.
    c.normal = Glm(pt.m_normalWorldOnB) * (swap ? -1.0f : 1.0f);
    candidates.push_back(c);
  }
  // Sorted through small keys; the same comparisons give the same order as sorting the candidates.
  // While every serial fits in 32 bits a pair's two serials make one 64-bit key, which compares
  // the same way and sorts faster.
  const size_t nc = candidates.size();
  uint64_t serials = 0;
  for (const Candidate& c : candidates) serials |= c.keyA | c.keyB;
  order.resize(nc);
  if ((serials >> 32) == 0) {
    packed.resize(nc);
    for (size_t i = 0; i < nc; ++i)
      packed[i] = {(candidates[i].keyA << 32) | candidates[i].keyB, static_cast<uint32_t>(i)};
    std::sort(packed.begin(), packed.end(), [](const PackedKey& x, const PackedKey& y) { return x.key < y.key; });
    for (size_t i = 0; i < nc; ++i) {
      const Candidate& c = candidates[packed[i].index];
      order[i] = {c.keyA, c.keyB, packed[i].index};
    }
  } else {
    for (size_t i = 0; i < nc; ++i) order[i] = {candidates[i].keyA, candidates[i].keyB, static_cast<uint32_t>(i)};
    std::sort(order.begin(), order.end(),
              [](const SortKey& x, const SortKey& y) { return x.keyA != y.keyA ? x.keyA < y.keyA : x.keyB < y.keyB; });
  }
  // 2. One per pair (Bullet keeps up to four points per manifold, and a manifold per child pair).
  size_t w = 0;
  for (size_t r = 0; r < order.size(); ++r) {
    if (w > 0 && order[w - 1].keyA == order[r].keyA && order[w - 1].keyB == order[r].keyB) {
      if (candidates[order[r].index].distance < candidates[order[w - 1].index].distance) order[w - 1] = order[r];
      continue;
    }
    order[w++] = order[r];
  }
  order.resize(w);

  // 3. Compare with the pairs in contact after the last step. A new pair enters once it really
  // touches; a known pair stays while Bullet keeps a point for it. Events name their pair by its
  // place in the new list (enter, stay) or in the old one (exit).
  events.clear();
  std::vector<Pair>& next = lastPairs;
  next.clear();
  next.reserve(order.size());
  auto touching = [](const Candidate& c) { return c.distance < (c.trigger ? 0.0f : kSolidTouch); };
  auto enter = [&](const Candidate& c) {
    if (!touching(c)) return;
    events.push_back({c.trigger ? EventKind::TriggerEnter : EventKind::CollisionEnter, false,
                      static_cast<uint32_t>(next.size()), c.point, c.normal});
    uint32_t slot;
    if (freePairRefs.empty()) {
      slot = static_cast<uint32_t>(pairRefs.size());
      pairRefs.push_back({c.a->ref, c.b->ref});
    } else {
      slot = freePairRefs.back();
      freePairRefs.pop_back();
      pairRefs[slot] = {c.a->ref, c.b->ref};
    }
    next.push_back({c.keyA, c.keyB, slot, c.trigger});
  };
  auto exit = [&](size_t old) {
    events.push_back(
        {pairs[old].trigger ? EventKind::TriggerExit : EventKind::CollisionExit, true, static_cast<uint32_t>(old)});
  };
  const size_t oldCount = pairs.size(), newCount = order.size();
  size_t i = 0, j = 0;
  while (i < oldCount || j < newCount) {
    const bool hasOld = i < oldCount, hasNew = j < newCount;
    int sign = 0;
    if (!hasNew) {
      sign = -1;
    } else if (!hasOld) {
      sign = 1;
    } else {
      const Pair& p = pairs[i];
      const SortKey& c = order[j];
      sign = p.keyA != c.keyA ? (p.keyA < c.keyA ? -1 : 1) : (p.keyB != c.keyB ? (p.keyB < c.keyB ? -1 : 1) : 0);
    }
    if (sign < 0) {
      exit(i++);
    } else if (sign > 0) {
      enter(candidates[order[j++].index]);
    } else if (pairs[i].trigger != candidates[order[j].index].trigger) {
      exit(i++);
      enter(candidates[order[j++].index]);
    } else {
      const Pair& p = pairs[i++];
      if (p.trigger) events.push_back({EventKind::TriggerStay, false, static_cast<uint32_t>(next.size())});
      next.push_back(p);
      ++j;
    }
  }
  // The new pairs become current; the old ones stay readable for the exits until delivery ends.
  pairs.swap(next);
  const std::vector<Pair>& old = next;

  // 4. Deliver, checking before every call that both colliders are still in the world: a
  // handler may destroy or switch off anything.
  dispatching = true;
  for (const Event& e : events) {
    // While nothing overrides OnTriggerStay, a stay calls nobody.
    if (e.kind == EventKind::TriggerStay && Component::TriggerStayListeners() == 0) continue;
    const PairRefs& pair = pairRefs[(e.old ? old[e.pair] : pairs[e.pair]).refs];
    const uint32_t hook = HookOf(e.kind);
    const bool isCollision = e.kind == EventKind::CollisionEnter || e.kind == EventKind::CollisionExit;
    for (int side = 0; side < 2; ++side) {
      Collider* self = (side == 0 ? pair.a : pair.b).Get();
      Collider* other = (side == 0 ? pair.b : pair.a).Get();
      if (!InWorld(self) || !InWorld(other)) break;
      // The collider's object, then its body's object when the body sits on an ancestor. Until a
      // handler runs nothing can change, so objects without listeners cost no more than a look.
      GameObject* objects[2] = {self->GetGameObject(), nullptr};
      if (Rigidbody* rb = self->AttachedRigidbody())
        if (rb->GetGameObject() != self->GetGameObject()) objects[1] = rb->GetGameObject();
      if (!HasListener(objects[0], hook) && !(objects[1] && HasListener(objects[1], hook))) continue;
      // Both are kept alive while handlers run; the second's listeners are read after the first's ran.
      std::shared_ptr<GameObject> keep[2];
      keep[0] = objects[0]->shared_from_this();
      if (objects[1]) keep[1] = objects[1]->shared_from_this();
      Collision collision;
      if (isCollision) {
        collision.collider = other;
        collision.rigidbody = other->AttachedRigidbody();
        collision.gameObject = other->GetGameObject();
        collision.point = e.point;
        collision.normal = side == 0 ? e.normal : -e.normal;
        collision.relativeVelocity = VelocityAt(other, e.point) - VelocityAt(self, e.point);
      }
      bool stop = false;
      for (auto& go : keep) {
        if (!go || stop) continue;
        listeners.clear();
        for (const auto& comp : go->Components())
          if (comp->Hooks() & hook) listeners.push_back(comp);
        for (auto& comp : listeners) {
          if (!InWorld(pair.a.Get()) || !InWorld(pair.b.Get())) {
            stop = true;
            break;
          }
          if (comp->IsDestroyed() || !comp->IsActiveAndEnabled()) continue;
          try {
            switch (e.kind) {
              case EventKind::TriggerEnter:
                comp->OnTriggerEnter(other);
                break;
              case EventKind::TriggerStay:
                comp->OnTriggerStay(other);
                break;
              case EventKind::TriggerExit:
                comp->OnTriggerExit(other);
                break;
              case EventKind::CollisionEnter:
                comp->OnCollisionEnter(collision);
                break;
              case EventKind::CollisionExit:
                comp->OnCollisionExit(collision);
                break;
            }
          } catch (const std::exception& ex) {
            LogHandlerError("Contact notification", comp.get(), ex);
          }
        }
      }
      listeners.clear();
      if (stop) break;
    }
  }
  dispatching = false;
  // The pairs that ended give their slots back.
  for (const Event& e : events) {
    if (!e.old) continue;
    const uint32_t slot = old[e.pair].refs;
    pairRefs[slot] = {};
    freePairRefs.push_back(slot);
  }
  next.clear();
}

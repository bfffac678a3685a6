/*
 * Answers rays, sphere sweeps and sphere overlaps against the Bullet world, and turns what Bullet
 * reports back into colliders. An entry point checks its input, starts a timer, runs PrepareQuery,
 * and only then fills a collector and hands it to Bullet. The collectors share one filter with two
 * stages: needsCollision tests a whole Bullet object cheaply, then addSingleResult has Accept
 * judge the exact collider. The fraction a ray or sweep collector returns tells Bullet how far it
 * still has to look. Lists are sorted before they go out, so their order doesn't depend on
 * Bullet's traversal or on hashing.
 */
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>

#include "platform/physics/PhysicsInternal.h"
#include "platform/scene/GameObject.h"

using physics_internal::ColliderRecord;

namespace {
constexpr float kMaxQueryDistance = 1e5f;
// A shape within this distance of the query sphere counts as touching it.
constexpr float kOverlapSlop = 1e-3f;

btVector3 Bt(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
Vector3 Glm(const btVector3& v) { return Vector3(v.x(), v.y(), v.z()); }

bool HitTriggers(QueryTriggers q) {
  return q == QueryTriggers::UseGlobal ? Physics::QueriesHitTriggers() : q == QueryTriggers::Collide;
}

// Infinity, NaN, zero and negative distances all mean "as far as possible": 5 stays 5, while 0 and
// 200000 both become 100000. The end point of a cast is origin + dir * length, so the length has
// to be finite.
float ClampDistance(float d) {
  return (std::isfinite(d) && d > 0.0f) ? std::min(d, kMaxQueryDistance) : kMaxQueryDistance;
}

// What every query callback filters by: the colliders' current layers and the trigger choice.
struct QueryFilter {
  const PhysicsWorld::Impl* impl;
  LayerMask mask;
  bool triggers;
  const Collider* only = nullptr;  // when set, the one collider that may be hit

  // Broad test on the Bullet object: a body's group holds the layers of all its solid colliders.
  // While a layer change waits for the next step, the objects' own layers are read instead.
  bool Object(const btBroadphaseProxy* proxy) const {
    auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    // An object without a user pointer has no record behind it, and the casts below would
    // dereference null.
    if (!obj->getUserPointer()) return false;
    // This drops a whole object without contact response. Triggers that get past it are refused
    // one by one in Accept.
    if (!triggers && !obj->hasContactResponse()) return false;
    if (impl->layerPending.empty()) return (static_cast<LayerMask>(proxy->m_collisionFilterGroup) & mask) != 0;
    LayerMask group = 0;
    // The user pointer's type depends on the kind of object: a BodyRecord for rigid bodies, a
    // ColliderRecord for the rest. With solids on layers 3 and 5 the group becomes 8 | 32 = 40, so
    // a mask of 8 lets the body through, and Accept then refuses a hit on its layer 5 collider.
    if (obj->getInternalType() == btCollisionObject::CO_RIGID_BODY) {
      for (const ColliderRecord* s : static_cast<const physics_internal::BodyRecord*>(obj->getUserPointer())->solids)
        group |= 1u << s->collider->GetGameObject()->Layer();
    } else {
      group = 1u << static_cast<const ColliderRecord*>(obj->getUserPointer())->collider->GetGameObject()->Layer();
    }
    return (group & mask) != 0;
  }
  // Exact test on the collider that was hit.
  ColliderRecord* Accept(const btCollisionObject* obj, int childIndex, int partId) const {
    ColliderRecord* rec = impl->RecordOf(obj, childIndex, partId);
    if (!rec || rec->collider->IsDestroyed()) return nullptr;
    if (!triggers && rec->trigger) return nullptr;
    // A query for one collider ignores the layer mask, but the destroyed and trigger tests above
    // still hold for it.
    if (only) return rec->collider == only ? rec : nullptr;
    const int layer = rec->collider->GetGameObject()->Layer();
    return (mask & (1u << layer)) ? rec : nullptr;
  }
};

// Adds the query's wall time to the world's debug timers when profiling is on.
class QueryTimer {
 public:
  // Whether profiling is on is decided once, here; when it is off the clock is never read. Callers
  // build the timer before PrepareQuery, so the time that call takes is counted too.
  explicit QueryTimer(PhysicsWorld::Impl* impl) : impl_(impl->profiling ? impl : nullptr) {
    if (impl_) start_ = std::chrono::steady_clock::now();
  }
  ~QueryTimer() {
    if (!impl_) return;
    impl_->times.queryTime += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    ++impl_->times.queries;
  }

 private:
  PhysicsWorld::Impl* impl_;
  std::chrono::steady_clock::time_point start_;
};

// Bullet puts the child index of a compound in m_triangleIndex. A hit without shape info gives -1
// for both, which RecordOf has to accept.
void ShapeInfo(const btCollisionWorld::LocalShapeInfo* info, int& childIndex, int& partId) {
  childIndex = info ? info->m_triangleIndex : -1;
  partId = info ? info->m_shapePart : -1;
}

struct RayCollector : btCollisionWorld::RayResultCallback {
  QueryFilter filter;
  btVector3 from, to;
  bool all = false;
  float length = 0.0f;
  std::unordered_map<Collider*, RaycastHit> hits;  // nearest per collider
  RaycastHit closest;

  bool needsCollision(btBroadphaseProxy* proxy) const override { return filter.Object(proxy); }

  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    int child, part;
    ShapeInfo(r.m_localShapeInfo, child, part);
    ColliderRecord* rec = filter.Accept(r.m_collisionObject, child, part);
    // Returning the unchanged fraction makes a refused hit invisible: it doesn't shorten the ray,
    // so a collider behind it is still found.
    if (!rec) return m_closestHitFraction;
    RaycastHit hit;
    hit.collider = rec->collider;
    // The fraction runs from 0 to 1 along the ray: 0.25 of a length of 40 is a distance of 10.
    hit.distance = r.m_hitFraction * length;
    hit.point = Glm(from.lerp(to, r.m_hitFraction));
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    hit.normal = math::Normalized(Glm(n));
    if (all) {
      auto [it, fresh] = hits.emplace(rec->collider, hit);
      // One collider can report several hits, for example a mesh with many triangles. Hits at 7
      // and then 4 leave the one at 4.
      if (!fresh && hit.distance < it->second.distance) it->second = hit;
      m_collisionObject = r.m_collisionObject;
      return m_closestHitFraction;  // keep looking
    }
    if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    // Raycast asks hasHit(), which looks at this pointer, so it must be set along with the
    // fraction.
    m_collisionObject = r.m_collisionObject;
    closest = hit;
    return r.m_hitFraction;
  }
};

struct SweepCollector : btCollisionWorld::ConvexResultCallback {
  QueryFilter filter;
  Vector3 origin{0.0f};
  float radius = 0.0f;
  float length = 0.0f;
  RaycastHit closest;
  bool found = false;

  bool needsCollision(btBroadphaseProxy* proxy) const override { return filter.Object(proxy); }

  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
    int child, part;
    ShapeInfo(r.m_localShapeInfo, child, part);
    ColliderRecord* rec = filter.Accept(r.m_hitCollisionObject, child, part);
    if (!rec) return m_closestHitFraction;
    // A collider the sphere already overlaps at the start is no hit.
    if (r.m_hitFraction * length < 1e-3f && glm::length(rec->collider->ClosestPoint(origin) - origin) < radius)
      return m_closestHitFraction;
    // A collider overlapped at the start has returned above without lowering the fraction, so it
    // can't hide the ones further on. With a radius of 0.5 and an origin 0.3 from the collider,
    // 0.3 < 0.5 passes it over; at exactly 0.5 it only touches, and counts as a hit.
    m_closestHitFraction = r.m_hitFraction;
    found = true;
    closest.collider = rec->collider;
    closest.distance = r.m_hitFraction * length;
    closest.point = Glm(r.m_hitPointLocal);  // world space for sweeps, despite the name
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    closest.normal = math::Normalized(Glm(n));
    return r.m_hitFraction;
  }
};

// Bullet calls back per contact point, so `found` may hold a collider several times until
// OverlapSphere removes the repeats.
struct OverlapCollector : btCollisionWorld::ContactResultCallback {
  QueryFilter filter;
  const btCollisionObject* probe = nullptr;
  std::vector<Collider*> found;

  bool needsCollision(btBroadphaseProxy* proxy) const override { return filter.Object(proxy); }

  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0, int index0,
                           const btCollisionObjectWrapper* w1, int part1, int index1) override {
    // The distance is negative when the shapes penetrate. A gap of 0.0005 still counts as
    // touching, one of 0.002 doesn't.
    if (cp.getDistance() > kOverlapSlop) return 0;
    // The probe can come as either of the two objects; the index and part must be taken from the
    // other side, or RecordOf would look up the wrong child.
    const bool firstIsProbe = w0->getCollisionObject() == probe;
    const btCollisionObject* obj = firstIsProbe ? w1->getCollisionObject() : w0->getCollisionObject();
    ColliderRecord* rec = filter.Accept(obj, firstIsProbe ? index1 : index0, firstIsProbe ? part1 : part0);
    if (rec) found.push_back(rec->collider);
    return 0;
  }
};
}  // namespace

void PhysicsWorld::Impl::PrepareQuery() {
  if (autoSync)
    Sync(false);
  else
    Settle();
}

std::vector<Collider*> Physics::OverlapSphere(const Vector3& center, float radius, LayerMask layerMask,
                                              QueryTriggers triggers) {
  PhysicsWorld* w = PhysicsWorld::Current();
  if (!w || radius < 0.0f) return {};
  PhysicsWorld::Impl* impl = w->GetImpl();
  QueryTimer timer(impl);
  impl->PrepareQuery();
  // A radius of zero is allowed and acts as a point query, with a tiny sphere in place of an empty
  // one.
  btSphereShape sphere(std::max(radius, 1e-4f));
  btCollisionObject probe;
  probe.setCollisionShape(&sphere);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), Bt(center)));
  OverlapCollector cb;
  cb.filter = {impl, layerMask, HitTriggers(triggers)};
  cb.probe = &probe;
  impl->world->contactTest(&probe, cb);
  // Sorting by serial puts repeats next to each other, which std::unique needs, and gives callers
  // a stable order.
  std::sort(cb.found.begin(), cb.found.end(), [](Collider* a, Collider* b) { return a->Serial() < b->Serial(); });
  cb.found.erase(std::unique(cb.found.begin(), cb.found.end()), cb.found.end());
  return cb.found;
}

bool Physics::SphereCast(const Vector3& origin, float radius, const Vector3& direction, float maxDistance,
                         LayerMask layerMask, RaycastHit& hit, QueryTriggers triggers) {
  PhysicsWorld* w = PhysicsWorld::Current();
  Vector3 dir = math::Normalized(direction);
  if (!w || dir == Vector3(0.0f) || radius <= 0.0f) return false;
  PhysicsWorld::Impl* impl = w->GetImpl();
  QueryTimer timer(impl);
  impl->PrepareQuery();
  const float length = ClampDistance(maxDistance);
  btSphereShape sphere(radius);
  SweepCollector cb;
  cb.filter = {impl, layerMask, HitTriggers(triggers)};
  cb.origin = origin;
  cb.radius = radius;
  cb.length = length;
  btTransform from(btQuaternion::getIdentity(), Bt(origin));
  btTransform to(btQuaternion::getIdentity(), Bt(origin + dir * length));
  impl->world->convexSweepTest(&sphere, from, to, cb, 0.0f);
  // `hit` is written only on success; after a miss the caller's value is untouched.
  if (!cb.found) return false;
  hit = cb.closest;
  return true;
}

bool Physics::SphereCastCollider(const Collider* target, const Vector3& origin, float radius, const Vector3& direction,
                                 float maxDistance, RaycastHit& hit, QueryTriggers triggers) {
  PhysicsWorld* w = PhysicsWorld::Current();
  Vector3 dir = math::Normalized(direction);
  if (!w || !target || dir == Vector3(0.0f) || radius <= 0.0f) return false;
  PhysicsWorld::Impl* impl = w->GetImpl();
  QueryTimer timer(impl);
  impl->PrepareQuery();
  // Read after PrepareQuery, so the checks below see the record as that call left it.
  const ColliderRecord* rec = target->record_;
  if (!rec || rec->pending || !rec->Placed()) return false;
  // A collider without an object of its own is part of its body's shape. The sweep then runs over
  // the whole body, and the filter's `only` refuses the hits on its other colliders.
  btCollisionObject* obj = rec->object ? rec->object : rec->body->body;
  // The cast holds only while the world's broadphase is a btDbvtBroadphase, whose proxies carry
  // the tree leaf used below.
  auto* proxy = obj ? static_cast<btDbvtProxy*>(obj->getBroadphaseHandle()) : nullptr;
  if (!proxy || !proxy->leaf) return false;
  const float length = ClampDistance(maxDistance);
  btSphereShape sphere(radius);
  SweepCollector cb;
  cb.filter = {impl, ~LayerMask{0}, HitTriggers(triggers), target};
  cb.origin = origin;
  cb.radius = radius;
  cb.length = length;
  const btTransform from(btQuaternion::getIdentity(), Bt(origin));
  const btTransform to(btQuaternion::getIdentity(), Bt(origin + dir * length));
  // The broadphase's test of a world sweep, on this object's box alone: the sweep's box as the
  // world computes it, then the ray against the object's tree leaf grown by it. A box that
  // contains the leaf (the leaf's parents) passes whenever the leaf does.
  btVector3 castMin, castMax;
  {
    btVector3 linVel, angVel;
    btTransformUtil::calculateVelocity(from, to, 1.0f, linVel, angVel);
    btTransform rotation;
    rotation.setIdentity();
    rotation.setRotation(from.getRotation());
    sphere.calculateTemporalAabb(rotation, btVector3(0, 0, 0), angVel, 1.0f, castMin, castMax);
  }
  const btVector3 path = to.getOrigin() - from.getOrigin();
  const btVector3 rayDir = path.fuzzyZero() ? btVector3(0, 0, 0) : path.normalized();
  btVector3 inverse;
  unsigned int signs[3];
  for (int k = 0; k < 3; ++k) {
    // A zero component gets a huge inverse in place of a division by zero, as btRayAabb2 expects.
    inverse[k] = rayDir[k] == btScalar(0.0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / rayDir[k];
    signs[k] = inverse[k] < 0.0;
  }
  // The direction has unit length, so this is the length of the path: (0, 0, 8) gives 8.
  const btScalar lambdaMax = rayDir.dot(path);
  // Growing the leaf by the sphere's box lets the sphere's centre be tested as a plain ray. On one
  // axis, a leaf from 4 to 6 and a cast box from -1 to 1 give 3 to 7.
  const btVector3 bounds[2] = {proxy->leaf->volume.Mins() - castMax, proxy->leaf->volume.Maxs() - castMin};
  btScalar tmin = 1.0f;
  if (!btRayAabb2(from.getOrigin(), inverse, signs, bounds, tmin, 0.0f, lambdaMax)) return false;
  // objectQuerySingle doesn't ask needsCollision itself, as a world sweep does, so the coarse
  // filter is applied by hand.
  if (!cb.needsCollision(proxy)) return false;
  btCollisionWorld::objectQuerySingle(&sphere, from, to, obj, obj->getCollisionShape(), obj->getWorldTransform(), cb,
                                      0.0f);
  if (!cb.found) return false;
  hit = cb.closest;
  return true;
}

namespace {
// One ray query into `cb` (nearest hit, or every collider's nearest with `all`); false when
// there is no world or no direction.
bool CastRay(const Vector3& origin, const Vector3& direction, float maxDistance, LayerMask layerMask,
             QueryTriggers triggers, bool all, RayCollector& cb) {
  PhysicsWorld* w = PhysicsWorld::Current();
  Vector3 dir = math::Normalized(direction);
  if (!w || dir == Vector3(0.0f)) return false;
  PhysicsWorld::Impl* impl = w->GetImpl();
  QueryTimer timer(impl);
  impl->PrepareQuery();
  const float length = ClampDistance(maxDistance);
  cb.filter = {impl, layerMask, HitTriggers(triggers)};
  // The collector interpolates hit points between these ends and scales distances by `length`, so
  // all three must describe the ray given to rayTest.
  cb.from = Bt(origin);
  cb.to = Bt(origin + dir * length);
  cb.length = length;
  cb.all = all;
  impl->world->rayTest(cb.from, cb.to, cb);
  return true;
}
}  // namespace

bool Physics::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, LayerMask layerMask,
                      RaycastHit& hit, QueryTriggers triggers) {
  RayCollector cb;
  // CastRay returns true even when the ray met nothing; hasHit() tells the two apart.
  if (!CastRay(origin, direction, maxDistance, layerMask, triggers, false, cb) || !cb.hasHit()) return false;
  hit = cb.closest;
  return true;
}

std::vector<RaycastHit> Physics::RaycastAll(const Vector3& origin, const Vector3& direction, float maxDistance,
                                            LayerMask layerMask, QueryTriggers triggers) {
  RayCollector cb;
  if (!CastRay(origin, direction, maxDistance, layerMask, triggers, true, cb)) return {};
  std::vector<RaycastHit> out;
  out.reserve(cb.hits.size());
  for (auto& [c, h] : cb.hits) out.push_back(h);
  // The map's order is unspecified. Hits go nearest first, and at equal distance the lower serial
  // wins: serials 9 and 7, both at 3, come out as 7, 9.
  std::sort(out.begin(), out.end(), [](const RaycastHit& a, const RaycastHit& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.collider->Serial() < b.collider->Serial();
  });
  return out;
}

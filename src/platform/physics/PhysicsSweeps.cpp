// The world's sweeps against tunnelling, as Bullet runs them: a fast body casts its inscribed
// sphere along its step, before the solver (a contact ahead of it) and after (its move cut short
// at the first hit). The broadphase hands each cast whatever its padded boxes meet along the path;
// most of those (the neighbours of a heap of falling cubes) lie farther from the path than the
// sphere's radius, and the cast against them, several rounds of the narrow phase, cannot hit.
// Those are left out, so every sweep finds the same first hit for less.
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <LinearMath/btAabbUtil2.h>
#include <LinearMath/btTransformUtil.h>
#include <btBulletDynamicsCommon.h>

#ifdef __SSE__
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/physics/PhysicsInternal.h"

namespace {

// A cast counts a hit once its shapes come within a thousandth of a unit; what the path passes
// farther off than the radius plus this is out of reach, with room for rounding.
constexpr btScalar kReachSlack = 0.05f;

btScalar PointBoxDistance2(const btVector3& p, const btVector3& h) {
  btScalar sum = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const btScalar out = std::abs(p[i]) - h[i];
    if (out > 0.0f) sum += out * out;
  }
  return sum;
}

// The least squared distance from the segment a + t d (t from 0 to 1) to the box |x| <= h.
// Between the points where the segment crosses a face's plane the squared distance is one
// quadratic, so the least value is that of some piece's own minimum.
btScalar SegmentBoxDistance2(const btVector3& a, const btVector3& d, const btVector3& h) {
  btScalar cuts[8] = {0.0f, 1.0f};  // the piece ends, in order
  int n = 2;
  for (int i = 0; i < 3; ++i) {
    if (d[i] == 0.0f) continue;
    for (const btScalar face : {-h[i], h[i]}) {
      const btScalar t = (face - a[i]) / d[i];
      if (!(t > 0.0f && t < 1.0f)) continue;
      int k = n++;
      for (; cuts[k - 1] > t; --k) cuts[k] = cuts[k - 1];  // kept in order; cuts[0] is 0
      cuts[k] = t;
    }
  }
  btScalar least = std::numeric_limits<btScalar>::infinity();
  for (int k = 0; k + 1 < n; ++k) {
    // Within the piece each axis stays below, inside or above its slab.
    const btScalar mid = (cuts[k] + cuts[k + 1]) * 0.5f;
    btScalar num = 0.0f, den = 0.0f;
    for (int i = 0; i < 3; ++i) {
      const btScalar p = a[i] + d[i] * mid;
      if (p > h[i] || p < -h[i]) {
        num += ((p > h[i] ? h[i] : -h[i]) - a[i]) * d[i];
        den += d[i] * d[i];
      }
    }
    const btScalar t = den > 0.0f ? btClamped(num / den, cuts[k], cuts[k + 1]) : mid;
    least = std::min(least, PointBoxDistance2(a + d * t, h));
  }
  return least;
}

// Bullet's rules for a sweep's hits (not the body itself, only what responds to contacts, no hit
// for a motion away from the surface met), and no cast at what lies out of the sphere's reach.
class SweepResult : public btCollisionWorld::ClosestConvexResultCallback {
 public:
  SweepResult(const btCollisionObject* me, const btVector3& from, const btVector3& to, btDispatcher* dispatcher,
              btScalar radius, btScalar allowedPenetration)
      : ClosestConvexResultCallback(from, to),
        me(me),
        dispatcher(dispatcher),
        reach(radius + kReachSlack),
        allowedPenetration(allowedPenetration) {}

  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
    if (result.m_hitCollisionObject == me) return 1.0f;
    if (!result.m_hitCollisionObject->hasContactResponse()) return 1.0f;
    const btVector3 motion = m_convexToWorld - m_convexFromWorld;
    if (result.m_hitNormalLocal.dot(motion) >= -allowedPenetration) return 1.0f;
    return ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
  }

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    if (proxy->m_clientObject == me) return false;
    if (!ClosestConvexResultCallback::needsCollision(proxy)) return false;
    auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (!dispatcher->needsResponse(me, other)) return false;
    return !OutOfReach(other);
  }

 private:
  // Whether the sphere's centre passes farther than its reach from the object's shape, taken as
  // the box of its own bounds in its own frame (a cube's box itself; a heap's compound its hull).
  bool OutOfReach(const btCollisionObject* other) const {
    btVector3 lo, hi;
    other->getCollisionShape()->getAabb(btTransform::getIdentity(), lo, hi);
    const btTransform& pose = other->getWorldTransform();
    const btVector3 centre = (lo + hi) * 0.5f;
    const btVector3 a = pose.invXform(m_convexFromWorld) - centre;
    const btVector3 b = pose.invXform(m_convexToWorld) - centre;
    const btVector3 half = (hi - lo) * 0.5f;
    // No shortcut on bad numbers (a body's NaN pose, a huge shape): Bullet's cast decides.
    if (!std::isfinite(a.dot(a) + b.dot(b) + half.dot(half))) return false;
    // Most lie wholly beyond one face's plane, farther than the reach: no need for the distance.
    for (int i = 0; i < 3; ++i)
      if (std::min(a[i], b[i]) > half[i] + reach || std::max(a[i], b[i]) < -half[i] - reach) return true;
    return SegmentBoxDistance2(a, b - a, half) > reach * reach;
  }

  const btCollisionObject* me;
  btDispatcher* dispatcher;
  btScalar reach;
  btScalar allowedPenetration;
};

// The broadphase's walk along a sweep's (or a ray's) path. Bullet runs its slab test at every
// node it reaches, some seventy a sweep, most of them inner nodes. A parent's box holds its
// children's and the test only grows with the box, so an inner node Bullet's test turns down has
// no leaf below that it would pass: inner nodes need only a cheap test that never turns down what
// Bullet's passes (their boxes against the path's box with room to spare), and the leaves get
// Bullet's own. The children go on the stack in Bullet's order, so the leaves handed on, and their
// order (which settles ties between equal hits), are Bullet's.
class Broadphase : public btDbvtBroadphase {
 public:
  using btDbvtBroadphase::btDbvtBroadphase;

  void rayTest(const btVector3& rayFrom, const btVector3& rayTo, btBroadphaseRayCallback& callback,
               const btVector3& aabbMin, const btVector3& aabbMax) override {
    if (bulletsWalk) {
      btDbvtBroadphase::rayTest(rayFrom, rayTo, callback, aabbMin, aabbMax);
      return;
    }
    // The path runs from rayFrom to rayTo, as the world's rays and sweeps hand it on. A box, grown
    // by the cast shape's, that misses the path's box grown by this much fails Bullet's test too
    // (its rounding is far finer); bad numbers turn nothing down.
    btVector3 lo, hi;
    for (int i = 0; i < 3; ++i) {
      const btScalar a = std::min(rayFrom[i], rayTo[i]), b = std::max(rayFrom[i], rayTo[i]);
      const btScalar slack = 1e-3f + 1e-4f * std::max(std::abs(a), std::abs(b));
      lo[i] = a - slack + aabbMin[i];
      hi[i] = b + slack + aabbMax[i];
    }
    lo[3] = hi[3] = 0.0f;
    for (const btDbvt& set : m_sets) Walk(set.m_root, rayFrom, lo, hi, callback, aabbMin, aabbMax);
  }

  bool bulletsWalk = false;

 private:
  static bool Misses(const btDbvtAabbMm& box, const btVector3& lo, const btVector3& hi) {
#ifdef __SSE__
    const __m128 below = _mm_cmplt_ps(_mm_loadu_ps(&box.Maxs()[0]), _mm_loadu_ps(&lo[0]));
    const __m128 above = _mm_cmpgt_ps(_mm_loadu_ps(&box.Mins()[0]), _mm_loadu_ps(&hi[0]));
    return (_mm_movemask_ps(_mm_or_ps(below, above)) & 7) != 0;
#else
    const btVector3& mi = box.Mins();
    const btVector3& mx = box.Maxs();
    return (mi.x() > hi.x()) | (mi.y() > hi.y()) | (mi.z() > hi.z()) | (mx.x() < lo.x()) | (mx.y() < lo.y()) |
           (mx.z() < lo.z());
#endif
  }

  void Walk(const btDbvtNode* root, const btVector3& rayFrom, const btVector3& lo, const btVector3& hi,
            btBroadphaseRayCallback& callback, const btVector3& aabbMin, const btVector3& aabbMax) {
    if (root == nullptr) return;
    if (stack.size() < 64) stack.resize(64);
    size_t depth = 0;
    stack[depth++] = root;
    do {
      const btDbvtNode* node = stack[--depth];
      if (Misses(node->volume, lo, hi)) continue;
      if (node->isinternal()) {
        if (depth + 2 > stack.size()) stack.resize(stack.size() * 2);
        stack[depth++] = node->childs[0];
        stack[depth++] = node->childs[1];
        continue;
      }
      // Bullet's own test, as its walk does it.
      const btVector3 bounds[2] = {node->volume.Mins() - aabbMax, node->volume.Maxs() - aabbMin};
      btScalar tmin = 1.0f;
      if (btRayAabb2(rayFrom, callback.m_rayDirectionInverse, callback.m_signs, bounds, tmin, 0.0f,
                     callback.m_lambda_max))
        callback.process(static_cast<const btBroadphaseProxy*>(node->data));
    } while (depth != 0);
  }

  std::vector<const btDbvtNode*> stack;
};

class World : public btDiscreteDynamicsWorld {
 public:
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

  std::vector<physics_internal::SweepRecord>* log = nullptr;

 protected:
  void integrateTransforms(btScalar timeStep) override {
    if (m_applySpeculativeContactRestitution) {
      btDiscreteDynamicsWorld::integrateTransforms(timeStep);
      return;
    }
    btTransform predicted;
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
      btRigidBody* body = m_nonStaticRigidBodies[i];
      body->setHitFraction(1.0f);
      if (!body->isActive() || body->isStaticOrKinematicObject()) continue;
      // The sweep needs only where the step ends; the turn is worked out once, for the move taken.
      const btVector3 end = PredictedOrigin(body, timeStep);
      btScalar fraction = 1.0f;
      const bool hit = Sweeps(body, end) && Sweep(body, end, false, fraction);
      if (hit) body->setHitFraction(fraction);
      // The library's own prediction, inlined here (a call into it costs more than its sums).
      btTransformUtil::integrateTransform(body->getWorldTransform(), body->getLinearVelocity(),
                                          body->getAngularVelocity(), hit ? timeStep * fraction : timeStep, predicted);
      if (hit) body->setHitFraction(0.0f);
      body->proceedToTransform(predicted);
    }
  }

  void createPredictiveContacts(btScalar timeStep) override {
    releasePredictiveContacts();
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
      btRigidBody* body = m_nonStaticRigidBodies[i];
      body->setHitFraction(1.0f);
      if (!body->isActive() || body->isStaticOrKinematicObject()) continue;
      const btVector3 end = PredictedOrigin(body, timeStep);
      btScalar fraction = 1.0f;
      if (Sweeps(body, end)) Sweep(body, end, true, fraction);
    }
  }

 private:
  // Where the body's predicted step ends, rounded as the library's own prediction rounds it.
  static btVector3 PredictedOrigin(const btRigidBody* body, btScalar timeStep) {
    return body->getWorldTransform().getOrigin() + body->getLinearVelocity() * timeStep;
  }

  bool Sweeps(const btRigidBody* body, const btVector3& end) const {
    const btScalar motion2 = (end - body->getWorldTransform().getOrigin()).length2();
    const btScalar threshold2 = body->getCcdSquareMotionThreshold();
    return getDispatchInfo().m_useContinuous && threshold2 != 0.0f && threshold2 < motion2 &&
           body->getCollisionShape()->isConvex();
  }

  // Casts the body's sphere from its place to `end`, turned as it is now. The first hit's
  // fraction of the way goes to `fraction`; with `contact` it also becomes a predictive contact.
  bool Sweep(btRigidBody* body, const btVector3& end, bool contact, btScalar& fraction) {
    const btTransform& from = body->getWorldTransform();
    const btScalar radius = body->getCcdSweptSphereRadius();
    SweepResult result(body, from.getOrigin(), end, getDispatcher(), radius, getDispatchInfo().m_allowedCcdPenetration);
    result.m_collisionFilterGroup = body->getBroadphaseProxy()->m_collisionFilterGroup;
    result.m_collisionFilterMask = body->getBroadphaseProxy()->m_collisionFilterMask;
    btSphereShape sphere(radius);
    const btTransform to(from.getBasis(), end);
    convexSweepTest(&sphere, from, to, result);
    if (log) Record(body, contact, result);
    if (!result.hasHit() || !(result.m_closestHitFraction < 1.0f)) return false;
    fraction = result.m_closestHitFraction;
    if (contact) AddPredictiveContact(body, end, result);
    return true;
  }

  void Record(const btRigidBody* body, bool contact, const SweepResult& result) {
    const bool hit = result.hasHit();
    physics_internal::SweepRecord r{};
    r.body = body->getWorldArrayIndex();
    r.contact = contact;
    r.hit = hit ? result.m_hitCollisionObject->getWorldArrayIndex() : -1;
    r.fraction = result.m_closestHitFraction;
    for (int i = 0; hit && i < 3; ++i) {  // without a hit they stay zero
      r.normal[i] = result.m_hitNormalWorld[i];
      r.point[i] = result.m_hitPointWorld[i];
    }
    log->push_back(r);
  }

  // A contact at the hit, for the solver to stop the body there (no bounce).
  void AddPredictiveContact(btRigidBody* body, const btVector3& end, const SweepResult& hit) {
    const btTransform& from = body->getWorldTransform();
    const btCollisionObject* other = hit.m_hitCollisionObject;
    const btVector3 travel = (end - from.getOrigin()) * hit.m_closestHitFraction;
    const btVector3 pointB = from.getOrigin() + travel;
    btPersistentManifold* manifold = m_dispatcher1->getNewManifold(body, other);
    m_predictiveManifolds.push_back(manifold);
    btManifoldPoint point(btVector3(0, 0, 0), other->getWorldTransform().inverse() * pointB, hit.m_hitNormalWorld,
                          travel.dot(-hit.m_hitNormalWorld));
    btManifoldPoint& added = manifold->getContactPoint(manifold->addManifoldPoint(point, true));
    added.m_combinedRestitution = 0.0f;
    added.m_combinedFriction = gCalculateCombinedFrictionCallback(body, other);
    added.m_positionWorldOnA = from.getOrigin();
    added.m_positionWorldOnB = pointB;
  }
};

}  // namespace

namespace physics_internal {
btDbvtBroadphase* NewBroadphase(btOverlappingPairCache* pairCache) { return new Broadphase(pairCache); }

void UseBulletRayWalk(PhysicsWorld& world, bool on) {
  static_cast<Broadphase*>(world.GetImpl()->broadphase)->bulletsWalk = on;
}

void LogSweeps(PhysicsWorld& world, std::vector<SweepRecord>* log) {
  static_cast<World*>(world.GetImpl()->world)->log = log;
}

btDiscreteDynamicsWorld* NewWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                                  btConstraintSolver* solver, btCollisionConfiguration* config) {
  return new World(dispatcher, broadphase, solver, config);
}
}  // namespace physics_internal

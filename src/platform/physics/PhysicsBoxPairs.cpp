// Contacts of two boxes. Our own detector (PhysicsBoxBox.cpp) finds the points (Bullet's, in a test
// that compares); what it hands them to is ours: it does what Bullet's manifold
// result does with each point (the local points, the nearest old point to replace or a new one to
// add, the combined materials through Bullet's callbacks) and what the manifold's refresh does
// afterwards, with the same float operations in the same order, so the points are the same to the
// last bit. Bullet's versions go through several calls per point that reload the bodies' placements
// and the manifold's threshold; these work them out once per pair.
#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <btBulletDynamicsCommon.h>

#include <new>

#include "platform/physics/PhysicsAlgorithmBlock.h"
#include "platform/physics/PhysicsBoxBox.h"
#include "platform/physics/PhysicsInternal.h"

namespace {

class BoxPointsResult : public btManifoldResult {
 public:
  explicit BoxPointsResult(const btManifoldResult& from) : btManifoldResult(from) {}

  void addContactPoint(const btVector3& normalOnBInWorld, const btVector3& pointInWorld, btScalar depth) override {
    btPersistentManifold* manifold = m_manifoldPtr;
    const btScalar breaking = manifold->getContactBreakingThreshold();
    if (depth > breaking) return;

    const btCollisionObject* body0 = m_body0Wrap->getCollisionObject();
    const btCollisionObject* body1 = m_body1Wrap->getCollisionObject();
    const bool swapped = manifold->getBody0() != body0;
    const int count = manifold->getNumContacts();
    const bool first = count == 0;

    const btVector3 pointA = pointInWorld + normalOnBInWorld * depth;
    const btTransform& onA = (swapped ? body1 : body0)->getWorldTransform();
    const btTransform& onB = (swapped ? body0 : body1)->getWorldTransform();
    btManifoldPoint point(onA.invXform(pointA), onB.invXform(pointInWorld), normalOnBInWorld, depth);
    point.m_positionWorldOnA = pointA;
    point.m_positionWorldOnB = pointInWorld;

    // The old point nearest on A within the breaking distance is the one this replaces.
    btScalar nearest = breaking * breaking;
    int slot = -1;
    for (int i = 0; i < count; ++i) {
      const btVector3 apart = manifold->getContactPoint(i).m_localPointA - point.m_localPointA;
      const btScalar d = apart.dot(apart);
      if (d < nearest) {
        nearest = d;
        slot = i;
      }
    }

    point.m_combinedFriction = gCalculateCombinedFrictionCallback(body0, body1);
    point.m_combinedRestitution = gCalculateCombinedRestitutionCallback(body0, body1);
    point.m_combinedRollingFriction = gCalculateCombinedRollingFrictionCallback(body0, body1);
    point.m_combinedSpinningFriction = gCalculateCombinedSpinningFrictionCallback(body0, body1);
    const int flags = body0->getCollisionFlags() | body1->getCollisionFlags();
    if (flags & btCollisionObject::CF_HAS_CONTACT_STIFFNESS_DAMPING) {
      point.m_combinedContactDamping1 = gCalculateCombinedContactDampingCallback(body0, body1);
      point.m_combinedContactStiffness1 = gCalculateCombinedContactStiffnessCallback(body0, body1);
      point.m_contactPointFlags |= BT_CONTACT_FLAG_CONTACT_STIFFNESS_DAMPING;
    }
    if (flags & btCollisionObject::CF_HAS_FRICTION_ANCHOR) point.m_contactPointFlags |= BT_CONTACT_FLAG_FRICTION_ANCHOR;
    btPlaneSpace1(point.m_normalWorldOnB, point.m_lateralFrictionDir1, point.m_lateralFrictionDir2);

    point.m_partId0 = swapped ? m_partId1 : m_partId0;
    point.m_partId1 = swapped ? m_partId0 : m_partId1;
    point.m_index0 = swapped ? m_index1 : m_index0;
    point.m_index1 = swapped ? m_index0 : m_index1;

    if (slot >= 0)
      manifold->replaceContactPoint(point, slot);
    else
      slot = manifold->addManifoldPoint(point);

    if (gContactAddedCallback && (flags & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK))
      gContactAddedCallback(manifold->getContactPoint(slot), swapped ? m_body1Wrap : m_body0Wrap, point.m_partId0,
                            point.m_index0, swapped ? m_body0Wrap : m_body1Wrap, point.m_partId1, point.m_index1);
    if (gContactStartedCallback && first) gContactStartedCallback(manifold);
  }

  // The manifold's refresh: every point's world positions and distance anew, then, from the last
  // point down, those too far apart along or across the normal dropped. Inlined into both pair
  // algorithms, as it was into the one.
  [[gnu::always_inline]] void Refresh() {
    btPersistentManifold* manifold = m_manifoldPtr;
    if (!manifold->getNumContacts()) return;
    const bool swapped = manifold->getBody0() != m_body0Wrap->getCollisionObject();
    const btTransform& trA = (swapped ? m_body1Wrap : m_body0Wrap)->getCollisionObject()->getWorldTransform();
    const btTransform& trB = (swapped ? m_body0Wrap : m_body1Wrap)->getCollisionObject()->getWorldTransform();
    for (int i = manifold->getNumContacts() - 1; i >= 0; --i) {
      btManifoldPoint& p = manifold->getContactPoint(i);
      p.m_positionWorldOnA = trA(p.m_localPointA);
      p.m_positionWorldOnB = trB(p.m_localPointB);
      p.m_distance1 = (p.m_positionWorldOnA - p.m_positionWorldOnB).dot(p.m_normalWorldOnB);
      p.m_lifeTime++;
    }
    const btScalar breaking = manifold->getContactBreakingThreshold();
    for (int i = manifold->getNumContacts() - 1; i >= 0; --i) {
      btManifoldPoint& p = manifold->getContactPoint(i);
      if (!(p.m_distance1 <= breaking)) {
        manifold->removeContactPoint(i);
        continue;
      }
      const btVector3 projected = p.m_positionWorldOnA - p.m_normalWorldOnB * p.m_distance1;
      const btVector3 across = p.m_positionWorldOnB - projected;
      if (across.dot(across) > breaking * breaking)
        manifold->removeContactPoint(i);
      else if (gContactProcessedCallback)
        gContactProcessedCallback(p, const_cast<btCollisionObject*>(manifold->getBody0()),
                                  const_cast<btCollisionObject*>(manifold->getBody1()));
    }
  }
};

// Bullet's box-box algorithm with the result above: its own manifold made when the pair needs
// collision, the detector run (ours, or Bullet's where a test asks for it), the manifold refreshed.
template <bool ownDetector>
class BoxPair : public btActivatingCollisionAlgorithm {
 public:
  BoxPair(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
          const btCollisionObjectWrapper* w1)
      : btActivatingCollisionAlgorithm(ci, w0, w1) {
    if (m_dispatcher->needsCollision(w0->getCollisionObject(), w1->getCollisionObject()))
      manifold_ = m_dispatcher->getNewManifold(w0->getCollisionObject(), w1->getCollisionObject());
  }
  ~BoxPair() override {
    if (manifold_) m_dispatcher->releaseManifold(manifold_);
  }

  void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                        const btDispatcherInfo& info, btManifoldResult* resultOut) override {
    if (!manifold_) return;
    resultOut->setPersistentManifold(manifold_);
    BoxPointsResult result(*resultOut);
    const auto* box0 = static_cast<const btBoxShape*>(w0->getCollisionShape());
    const auto* box1 = static_cast<const btBoxShape*>(w1->getCollisionShape());
    if constexpr (ownDetector) {
      physics_internal::BoxBoxContacts contacts;
      physics_internal::FindBoxBoxContacts(w0->getWorldTransform(), box0->getHalfExtentsWithMargin(),
                                           w1->getWorldTransform(), box1->getHalfExtentsWithMargin(), contacts);
      for (int i = 0; i < contacts.count; ++i)
        result.addContactPoint(contacts.normalOnB, contacts.pointsOnB[i], contacts.depths[i]);
    } else {
      btDiscreteCollisionDetectorInterface::ClosestPointInput input;
      input.m_maximumDistanceSquared = BT_LARGE_FLOAT;
      input.m_transformA = w0->getWorldTransform();
      input.m_transformB = w1->getWorldTransform();
      btBoxBoxDetector detector(box0, box1);
      detector.getClosestPoints(input, result, info.m_debugDraw);
    }
    result.Refresh();
  }

  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    return 1.0f;
  }

  void getAllContactManifolds(btManifoldArray& manifolds) override {
    if (manifold_) manifolds.push_back(manifold_);
  }

 private:
  btPersistentManifold* manifold_ = nullptr;
};

template <bool ownDetector>
struct BoxPairCreateFunc : btCollisionAlgorithmCreateFunc {
  btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                 const btCollisionObjectWrapper* w0,
                                                 const btCollisionObjectWrapper* w1) override {
    static_assert(sizeof(BoxPair<ownDetector>) <= physics_internal::kPairAlgorithmBlock,
                  "outgrew Bullet's algorithm block");
    void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BoxPair<ownDetector>));
    return new (memory) BoxPair<ownDetector>(ci, w0, w1);
  }
};
}  // namespace

void physics_internal::RegisterBoxContacts(btCollisionDispatcher* dispatcher,
                                           std::vector<btCollisionAlgorithmCreateFunc*>& owned) {
  auto* f = new BoxPairCreateFunc<true>();
  owned.push_back(f);
  dispatcher->registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, f);
}

void physics_internal::UseBulletBoxContacts(PhysicsWorld& world) {
  PhysicsWorld::Impl* impl = world.GetImpl();
  impl->dispatcher->registerCollisionCreateFunc(
      BOX_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE,
      impl->config->getCollisionAlgorithmCreateFunc(BOX_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE));
}

void physics_internal::UseBulletBoxDetector(PhysicsWorld& world) {
  PhysicsWorld::Impl* impl = world.GetImpl();
  auto* f = new BoxPairCreateFunc<false>();
  impl->createFuncs.push_back(f);
  impl->dispatcher->registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, f);
}

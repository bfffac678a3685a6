// Contacts of trigger pairs: a sphere against a box, measured exactly instead of by the general
// convex test (an iterative search that goes on to a penetration solver once the box lies deep
// inside the sphere, as the cubes a jelly carries lie inside its trigger). A trigger only needs
// the signed distance; the box is taken as Bullet's general test sees it, the core box grown by
// its margin (edges rounded by the margin).
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <new>

#include "platform/physics/PhysicsAlgorithmBlock.h"
#include "platform/physics/PhysicsInternal.h"

namespace {

class TriggerSphereBox : public btActivatingCollisionAlgorithm {
 public:
  TriggerSphereBox(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
                   const btCollisionObjectWrapper* w1)
      : btActivatingCollisionAlgorithm(ci, w0, w1) {}
  ~TriggerSphereBox() override {
    if (manifold_) m_dispatcher->releaseManifold(manifold_);
  }

  void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1, const btDispatcherInfo&,
                        btManifoldResult* resultOut) override {
    // Made on the first pass, like the general test's, so manifolds keep their order.
    if (!manifold_) manifold_ = m_dispatcher->getNewManifold(w0->getCollisionObject(), w1->getCollisionObject());
    resultOut->setPersistentManifold(manifold_);
    const bool sphereFirst = w0->getCollisionShape()->getShapeType() == SPHERE_SHAPE_PROXYTYPE;
    const btCollisionObjectWrapper* sw = sphereFirst ? w0 : w1;
    const btCollisionObjectWrapper* bw = sphereFirst ? w1 : w0;
    const auto* sphere = static_cast<const btSphereShape*>(sw->getCollisionShape());
    const auto* box = static_cast<const btBoxShape*>(bw->getCollisionShape());
    const btTransform& tb = bw->getWorldTransform();
    const btVector3 core = box->getHalfExtentsWithoutMargin();
    const btScalar margin = box->getMargin();
    const btScalar radius = sphere->getRadius();
    const btVector3 c = tb.invXform(sw->getWorldTransform().getOrigin());

    // Distance from the centre to the core box, less both margins; inside the core, out through
    // the nearest face.
    btVector3 q(btClamped(c.x(), -core.x(), core.x()), btClamped(c.y(), -core.y(), core.y()),
                btClamped(c.z(), -core.z(), core.z()));
    btVector3 normal, onBox;  // box frame; the normal points from the box toward the sphere
    btScalar distance;
    const btVector3 out = c - q;
    const btScalar len2 = out.length2();
    if (len2 > SIMD_EPSILON * SIMD_EPSILON) {
      const btScalar len = btSqrt(len2);
      normal = out / len;
      onBox = q + normal * margin;
      distance = len - margin - radius;
    } else {
      int axis = 0;
      btScalar depth = core[0] - btFabs(c[0]);
      for (int i = 1; i < 3; ++i)
        if (core[i] - btFabs(c[i]) < depth) {
          depth = core[i] - btFabs(c[i]);
          axis = i;
        }
      const btScalar s = c[axis] < 0 ? btScalar(-1) : btScalar(1);
      normal = btVector3(0, 0, 0);
      normal[axis] = s;
      onBox = c;
      onBox[axis] = s * (core[axis] + margin);
      distance = -(depth + margin + radius);
    }
    if (distance < manifold_->getContactBreakingThreshold()) {
      const btVector3 n = tb.getBasis() * normal;
      const btVector3 p = tb * onBox;
      // The point and normal are those of the second body of the pair.
      if (sphereFirst)
        resultOut->addContactPoint(n, p, distance);
      else
        resultOut->addContactPoint(-n, p + n * distance, distance);
    }
    resultOut->refreshContactPoints();
  }

  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    return btScalar(1);
  }

  void getAllContactManifolds(btManifoldArray& manifolds) override {
    if (manifold_) manifolds.push_back(manifold_);
  }

 private:
  btPersistentManifold* manifold_ = nullptr;
};

// Trigger pairs get the exact test; pairs that respond keep the configuration's own algorithm.
struct TriggerSphereBoxCreateFunc : btCollisionAlgorithmCreateFunc {
  explicit TriggerSphereBoxCreateFunc(btCollisionAlgorithmCreateFunc* general) : general(general) {}
  btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                 const btCollisionObjectWrapper* w0,
                                                 const btCollisionObjectWrapper* w1) override {
    if (w0->getCollisionObject()->hasContactResponse() && w1->getCollisionObject()->hasContactResponse())
      return general->CreateCollisionAlgorithm(ci, w0, w1);
    static_assert(sizeof(TriggerSphereBox) <= physics_internal::kPairAlgorithmBlock,
                  "outgrew Bullet's algorithm block");
    void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(TriggerSphereBox));
    return new (memory) TriggerSphereBox(ci, w0, w1);
  }
  btCollisionAlgorithmCreateFunc* general;
};
}  // namespace

namespace physics_internal {
void RegisterTriggerContacts(btCollisionDispatcher* dispatcher, btCollisionConfiguration* config,
                             std::vector<btCollisionAlgorithmCreateFunc*>& owned) {
  for (auto [a, b] : {std::pair{SPHERE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE},
                      std::pair{BOX_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE}}) {
    auto* f = new TriggerSphereBoxCreateFunc(config->getCollisionAlgorithmCreateFunc(a, b));
    owned.push_back(f);
    dispatcher->registerCollisionCreateFunc(a, b, f);
  }
}
}  // namespace physics_internal

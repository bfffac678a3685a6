#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/physics/BareWorld.h"
#include "platform/physics/PhysicsInternal.h"

namespace {

// One scene in a bare dynamics world, either the library's or ours: fast cubes swept into a thin
// wall (stopped by a predictive contact) and into each other (cut short), tumbling and spinning blocks, one
// with locked turns, a kinematic block pushed through them and a cube that falls asleep.
class MotionScene : BareWorld {
 public:
  explicit MotionScene(bool ours) : BareWorld(ours ? physics_internal::NewWorld : nullptr) {
    Add(new btBoxShape(btVector3(30, 1, 30)), 0.0f, {0, -1, 0});
    Add(new btBoxShape(btVector3(0.05f, 3, 8)), 0.0f, {6, 3, 0});
    for (int i = 0; i < 5; ++i) {
      btRigidBody* fast =
          Add(new btBoxShape(btVector3(0.3f, 0.3f, 0.3f)), 0.5f, {-3.0f + 0.4f * i, 1.0f + 0.4f * i, -6.0f + 3.0f * i});
      fast->setLinearVelocity(btVector3(45.0f + 7.0f * i, 2.0f - i, 0.3f * i));
      fast->setAngularVelocity(btVector3(3.0f - i, 1.0f + 2.0f * i, -2.0f));
      fast->setCcdMotionThreshold(0.1f);
      fast->setCcdSweptSphereRadius(0.25f);
    }
    // Head-on in the air: the second's sweep meets the first only where that one has just moved.
    for (const btScalar side : {-1.0f, 1.0f}) {
      btRigidBody* fast = Add(new btBoxShape(btVector3(0.3f, 0.3f, 0.3f)), 0.5f, {10.1f * side, 8, 12});
      fast->setLinearVelocity(btVector3(-60.0f * side, 0, 0));
      fast->setCcdMotionThreshold(0.1f);
      fast->setCcdSweptSphereRadius(0.25f);
    }
    btRigidBody* cube = Add(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), 1.0f, {-6, 3, 2});
    cube->setAngularVelocity(btVector3(7, -4, 11));
    btRigidBody* slab = Add(new btBoxShape(btVector3(1.2f, 0.2f, 0.5f)), 2.0f, {-6, 5, -3});
    slab->getWorldTransform().setRotation(btQuaternion(btVector3(1, 2, 3).normalized(), 0.7f));
    slab->setAngularVelocity(btVector3(0.2f, 9, 0.5f));
    btRigidBody* locked = Add(new btBoxShape(btVector3(0.4f, 0.6f, 0.4f)), 2.0f, {-2, 0.7f, 4});
    locked->setAngularFactor(btVector3(0, 1, 0));
    locked->setLinearFactor(btVector3(1, 1, 0));
    locked->setAngularVelocity(btVector3(1, 5, 1));
    locked->setLinearVelocity(btVector3(3, 0, 2));
    Add(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), 1.0f, {-10, 0.5f, -8});  // comes to rest, then sleeps
    kinematic = Add(new btBoxShape(btVector3(1, 0.5f, 1)), 0.0f, {-8, 0.5f, 0});
    kinematic->setCollisionFlags(kinematic->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    kinematic->setActivationState(DISABLE_DEACTIVATION);
  }

  void Step(int i) {
    btTransform t = kinematic->getWorldTransform();
    t.setOrigin(btVector3(-8 + 0.1f * i, 0.5f, 0.03f * i));
    t.setRotation(btQuaternion(btVector3(0, 1, 0), 0.05f * i));
    kinematic->getMotionState()->setWorldTransform(t);
    world->stepSimulation(1.0f / 60, 0, 1.0f / 60);
  }

  // Each body's motion state, as bytes: where it is, where it was, how it moves, its bounds, how
  // far its last step went, whether it sleeps.
  std::vector<std::string> State() const {
    std::vector<std::string> out;
    for (const Body& b : bodies) {
      const btRigidBody& r = *b.body;
      std::string s;
      for (const btTransform* t : {&r.getWorldTransform(), &r.getInterpolationWorldTransform()}) {
        for (int row = 0; row < 3; ++row) s += Bytes(&t->getBasis()[row], 3 * sizeof(btScalar));
        s += Bytes(&t->getOrigin(), 3 * sizeof(btScalar));
      }
      for (const btVector3* v : {&r.getLinearVelocity(), &r.getAngularVelocity(), &r.getInterpolationLinearVelocity(),
                                 &r.getInterpolationAngularVelocity()})
        s += Bytes(v, 3 * sizeof(btScalar));
      // The broadphase's box spans where the body is and where its unhindered move would take it.
      s += Bytes(&r.getBroadphaseHandle()->m_aabbMin, 3 * sizeof(btScalar));
      s += Bytes(&r.getBroadphaseHandle()->m_aabbMax, 3 * sizeof(btScalar));
      const btScalar fraction = r.getHitFraction();
      const int activation = r.getActivationState();
      s += Bytes(&fraction, sizeof fraction) + Bytes(&activation, sizeof activation);
      out.push_back(s);
    }
    return out;
  }

  int Sleeping() const {
    int n = 0;
    for (const Body& b : bodies) n += b.body->getActivationState() == ISLAND_SLEEPING;
    return n;
  }

  int CutShort() const {
    int n = 0;
    for (const Body& b : bodies) n += b.body->getHitFraction() < 1.0f;
    return n;
  }

 private:
  static std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

  btRigidBody* Add(btCollisionShape* shape, btScalar mass, const btVector3& at) {
    const size_t n = bodies.size();
    return BareWorld::Add(shape, mass, at, [n](btRigidBody::btRigidBodyConstructionInfo& info) {
      info.m_friction = 0.6f;
      info.m_restitution = 0.1f;
      // Dampings that change from body to body, and none.
      info.m_linearDamping = n % 3 == 0 ? 0.0f : 0.05f * static_cast<btScalar>(n);
      info.m_angularDamping = n % 4 == 1 ? 0.0f : 0.03f * static_cast<btScalar>(n);
    });
  }

  btRigidBody* kinematic = nullptr;
};

// Our world's integration and sweeps must move every body as the library's does, to the last bit,
// on every step: from flight through the wall's sweeps to sleep.
TEST(MotionTest, BodiesMoveBitForBitAsInTheLibrarysWorld) {
  MotionScene library(false), ours(true);
  int cut = 0;
  for (int step = 0; step < 180 && !testing::Test::HasFailure(); ++step) {
    library.Step(step);
    ours.Step(step);
    const std::vector<std::string> expected = library.State(), got = ours.State();
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_TRUE(expected[i] == got[i]) << "body " << i << " differs after step " << step;
    cut += library.CutShort();
  }
  EXPECT_GT(cut, 0) << "some step was cut short by a sweep";
  EXPECT_GT(library.Sleeping(), 0) << "a body fell asleep";
}

}  // namespace

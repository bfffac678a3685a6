#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "BareWorld.h"
#include "platform/physics/PhysicsInternal.h"

namespace {

constexpr int kCarrier = 7;  // the id of the body the heap rides in
constexpr int kCarriedRounds = 3;

enum class Neighbour { None, LooseCube, FrozenCube };

// Eight weightless cubes squeezed into each other (a jelly's heap, carried or not) and, touching
// one of them, a neighbour: a loose cube or a kinematic cube riding in the same carrier (a jelly's
// frozen cube). Solved with `rounds` by `solver`, or by the library's own when none is given.
std::unique_ptr<BareWorld> Heap(btConstraintSolver* solver, int rounds, bool carried, Neighbour neighbour) {
  auto w = std::make_unique<BareWorld>(nullptr, solver);
  w->world->setGravity(btVector3(0, 0, 0));
  w->world->getSolverInfo().m_numIterations = rounds;
  w->world->getSolverInfo().m_minimumSolverBatchSize = 1;
  auto cube = [&](float mass, const btTransform& at) {
    btRigidBody* body = w->Add(new btBoxShape(btVector3(1, 1, 1)), mass, at.getOrigin());
    body->setWorldTransform(at);
    static_cast<btDefaultMotionState*>(body->getMotionState())->m_graphicsWorldTrans = at;
    return body;
  };
  for (int i = 0; i < 8; ++i) {
    const btVector3 at(1.3f * (i & 1) + 0.05f * i, 1.3f * ((i >> 1) & 1), 1.3f * (i >> 2) - 0.04f * i);
    cube(1.0f, btTransform(btQuaternion(btVector3(1, 1, 0).normalized(), 0.2f * i), at))
        ->setUserIndex2(carried ? kCarrier : 0);
  }
  const btTransform beside(btQuaternion::getIdentity(), btVector3(3.0f, 0.2f, 0.1f));
  if (neighbour == Neighbour::LooseCube) cube(1.0f, beside)->setUserIndex2(0);
  if (neighbour == Neighbour::FrozenCube) {
    btRigidBody* frozen = cube(0.0f, beside);
    frozen->setCollisionFlags(frozen->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    frozen->setActivationState(DISABLE_DEACTIVATION);
    frozen->setUserIndex2(kCarrier);
  }
  for (int i = 0; i < 20; ++i) w->world->stepSimulation(1.0f / 30.0f, 1, 1.0f / 30.0f);
  return w;
}

// Bodies that do not stand bit for bit where the other world's do.
int Differences(const BareWorld& a, const BareWorld& b) {
  int differ = 0;
  for (size_t i = 0; i < a.bodies.size(); ++i)
    differ += std::memcmp(&a.bodies[i].body->getWorldTransform(), &b.bodies[i].body->getWorldTransform(),
                          sizeof(btTransform)) != 0;
  return differ;
}

// A heap made only of carried cubes gets the carried rounds (the library's solver set to them moves
// it bit for bit the same); a heap that touches a loose cube gets all of the library's rounds, as
// the loose cube would anywhere else; a jelly's frozen cube rides in the same carrier and leaves
// the heap its carried rounds.
TEST(SolverRoundsTest, OnlyAHeapOfCarriedCubesGetsFewerRounds) {
  struct Case {
    const char* name;
    bool carried;
    Neighbour neighbour;
    bool fewer;
  };
  const Case cases[] = {
      {"carried heap", true, Neighbour::None, true},
      {"carried heap with a frozen cube", true, Neighbour::FrozenCube, true},
      {"carried heap touching a loose cube", true, Neighbour::LooseCube, false},
      {"loose heap", false, Neighbour::None, false},
  };
  const int all = btContactSolverInfo().m_numIterations;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ours = Heap(physics_internal::NewSolver(kCarriedRounds), all, c.carried, c.neighbour);
    auto fewer = Heap(nullptr, kCarriedRounds, c.carried, c.neighbour);
    auto full = Heap(nullptr, all, c.carried, c.neighbour);
    EXPECT_EQ(Differences(*ours, c.fewer ? *fewer : *full), 0);
    EXPECT_GT(Differences(*fewer, *full), 4) << "the heap moves otherwise with fewer rounds";
  }
}

}  // namespace

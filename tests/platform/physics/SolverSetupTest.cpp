/*
 * Checks that the contact set-up of ContactSetupSolver writes the same bytes as Bullet's own
 * solver. A small world is stepped, and after each step both solvers set up the same bodies and
 * manifolds through a probe that exposes their pools. The rows, solver bodies and changed contact
 * points are turned into byte strings and compared one by one. Both set-ups write to the shared
 * bodies and manifolds, so the first result has to be collected, and those writes undone, before
 * the second solver runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/physics/BareWorld.h"
#include "platform/physics/PhysicsSolverSetup.h"

namespace {

// Upper bound for the prefilled part of each pool. Rows past it would lie in memory without the
// known pattern, and their unwritten fields could differ by chance.
constexpr int kPrefilledRows = 4096;

// Runs only the solver's set-up of one island and hands out what it filled.
template <class Base>
class SetupProbe : public Base {
 public:
  // Prefills on each call, since a probe is reused over many steps and would otherwise show rows
  // of the step before. No iterations and no finish follow, so bodies keep their companion ids
  // until ClearCompanions.
  void Setup(std::vector<btCollisionObject*>& bodies, std::vector<btPersistentManifold*>& manifolds,
             const btContactSolverInfo& info) {
    Prefill(this->m_tmpSolverContactConstraintPool);
    Prefill(this->m_tmpSolverContactFrictionConstraintPool);
    Prefill(this->m_tmpSolverContactRollingFrictionConstraintPool);
    this->solveGroupCacheFriendlySetup(bodies.data(), static_cast<int>(bodies.size()), manifolds.data(),
                                       static_cast<int>(manifolds.size()), nullptr, 0, info, nullptr);
  }
  // The references look straight into the solver's pools, so their contents last only until the
  // next Setup.
  const btConstraintArray& Contacts() const { return this->m_tmpSolverContactConstraintPool; }
  const btConstraintArray& Frictions() const { return this->m_tmpSolverContactFrictionConstraintPool; }
  const btConstraintArray& Rolling() const { return this->m_tmpSolverContactRollingFrictionConstraintPool; }
  const btAlignedObjectArray<btSolverBody>& Bodies() const { return this->m_tmpSolverBodyPool; }

 private:
  // The set-up leaves some fields of a row unwritten: both solvers start from the same bytes.
  static void Prefill(btConstraintArray& pool) {
    // Growing first allocates the storage; shrinking to zero afterwards keeps it. The set-up then
    // appends its rows over the patterned bytes.
    pool.resizeNoInitialize(kPrefilledRows);
    std::memset(static_cast<void*>(&pool[0]), 0xA5, sizeof(btSolverConstraint) * kPrefilledRows);
    pool.resizeNoInitialize(0);
  }
};

using LibrarySetup = SetupProbe<btSequentialImpulseConstraintSolver>;
using OurSetup = SetupProbe<physics_internal::ContactSetupSolver>;

// Everything the set-up wrote, as bytes.
struct SetupResult {
  // One string per row, body or contact point, in the order the solver or the manifolds hold them,
  // so a different order counts as a difference too.
  std::vector<std::string> contacts, frictions, rolling, bodies, points;
};

std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

std::string BodyBytes(const btSolverBody& b) {
  // Field by field: the struct's padding is not written by the set-up.
  std::string s;
  for (const btVector3* v : {&b.m_deltaLinearVelocity, &b.m_deltaAngularVelocity, &b.m_angularFactor, &b.m_linearFactor,
                             &b.m_invMass, &b.m_pushVelocity, &b.m_turnVelocity, &b.m_linearVelocity,
                             &b.m_angularVelocity, &b.m_externalForceImpulse, &b.m_externalTorqueImpulse})
    s += Bytes(v, sizeof(btVector3));
  // Compared as an address, which works because both solvers are given the same body objects.
  s += Bytes(&b.m_originalBody, sizeof b.m_originalBody);
  return s;
}

template <class Probe>
SetupResult Collect(const Probe& probe, const std::vector<btPersistentManifold*>& manifolds) {
  SetupResult r;
  // Strictly below the bound: a pool that needs more rows than were prefilled is reported here,
  // and collecting goes on.
  EXPECT_LT(probe.Contacts().size(), kPrefilledRows);
  EXPECT_LT(probe.Frictions().size(), kPrefilledRows);
  for (int i = 0; i < probe.Contacts().size(); ++i)
    r.contacts.push_back(Bytes(&probe.Contacts()[i], sizeof(btSolverConstraint)));
  for (int i = 0; i < probe.Frictions().size(); ++i)
    r.frictions.push_back(Bytes(&probe.Frictions()[i], sizeof(btSolverConstraint)));
  for (int i = 0; i < probe.Rolling().size(); ++i) {
    // The library's rolling rows copy the unused fourth lane of directions it leaves unset.
    btSolverConstraint row = probe.Rolling()[i];
    // Cleared in a copy, so the probe stays as it was; all other bytes of the row are still
    // compared.
    for (btVector3* v : {&row.m_relpos1CrossNormal, &row.m_contactNormal1, &row.m_relpos2CrossNormal,
                         &row.m_contactNormal2, &row.m_angularComponentA, &row.m_angularComponentB})
      v->setW(0);
    r.rolling.push_back(Bytes(&row, sizeof row));
  }
  for (int i = 0; i < probe.Bodies().size(); ++i) r.bodies.push_back(BodyBytes(probe.Bodies()[i]));
  // The set-up also writes friction directions and flags back into the manifold points, so these
  // count as output. They must be read before the points are restored or set up again.
  for (btPersistentManifold* m : manifolds)
    for (int j = 0; j < m->getNumContacts(); ++j) {
      const btManifoldPoint& cp = m->getContactPoint(j);
      r.points.push_back(Bytes(&cp.m_lateralFrictionDir1, sizeof(btVector3)) +
                         Bytes(&cp.m_lateralFrictionDir2, sizeof(btVector3)) +
                         Bytes(&cp.m_contactPointFlags, sizeof cp.m_contactPointFlags));
    }
  return r;
}

// Names the first row whose bytes differ, and the byte.
void ExpectSame(const std::vector<std::string>& library, const std::vector<std::string>& ours, const char* what) {
  // Leaves the function when the counts differ, which keeps ours[i] in range below.
  ASSERT_EQ(library.size(), ours.size()) << what;
  for (size_t i = 0; i < library.size(); ++i) {
    if (library[i] == ours[i]) continue;
    // The search needs no end check: both strings have the same length and are known to differ.
    // The offset counts within the joined string, so for a manifold point with 16-byte vectors,
    // byte 20 lies in the second friction direction.
    size_t at = 0;
    while (library[i][at] == ours[i][at]) ++at;
    ADD_FAILURE() << what << " row " << i << " differs at byte " << at;
    return;
  }
}

// A small world with what the game's contacts meet: boxes resting on a static ground and on each
// other, a moving kinematic block, a fast box thrown into the heap, bodies with locked rotation
// or locked axes, and friction and restitution that differ from body to body. A rolling sphere
// and a body with anisotropic friction take the library's path.
class SolverSetupWorld : BareWorld {
 public:
  SolverSetupWorld() {
    Add(new btBoxShape(btVector3(20, 1, 20)), 0.0f, {0, -1, 0}, 0.8f, 0.3f);
    // The ground's top is at y = 0 and the boxes are 1 high, so a spacing of 1.02 leaves gaps of
    // 0.02 to close. For i = 2: mass 3, height 2.54, friction 0.7, restitution 0.2.
    for (int i = 0; i < 4; ++i) {
      btRigidBody* b = Add(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), 1.0f + i,
                           {0.1f * i, 0.5f + 1.02f * i, 0.05f * i}, 0.2f + 0.25f * i, 0.1f * (i % 3));
      b->getWorldTransform().setRotation(btQuaternion(btVector3(0, 1, 0), 0.3f * i));
    }
    btRigidBody* locked = Add(new btBoxShape(btVector3(0.4f, 0.6f, 0.4f)), 2.0f, {3, 0.7f, 0}, 0.6f, 0.5f);
    locked->setAngularFactor(btVector3(0, 1, 0));
    btRigidBody* sliding = Add(new btBoxShape(btVector3(0.5f, 0.25f, 0.5f)), 1.5f, {-3, 0.3f, 1}, 0.3f, 0.0f);
    sliding->setLinearFactor(btVector3(1, 1, 0));
    sliding->setLinearVelocity(btVector3(4, 0, 0));
    btRigidBody* fast = Add(new btBoxShape(btVector3(0.3f, 0.3f, 0.3f)), 0.5f, {-4, 1.6f, 0.1f}, 0.5f, 0.7f);
    // At 1/60 s a step this is about 0.67 units, more than the box's own width of 0.6, so it can
    // arrive deep inside another box.
    fast->setLinearVelocity(btVector3(40, -2, 0));
    fast->setAngularVelocity(btVector3(3, 1, -2));
    kinematic = Add(new btBoxShape(btVector3(1, 0.5f, 1)), 0.0f, {2, 0.5f, 2}, 0.4f, 0.2f);
    kinematic->setCollisionFlags(kinematic->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    // Bullet skips the motion of a sleeping kinematic body, so this one must stay awake.
    kinematic->setActivationState(DISABLE_DEACTIVATION);
    btRigidBody* rolling = Add(new btSphereShape(0.5f), 1.0f, {5, 0.5f, -2}, 0.5f, 0.2f);
    rolling->setRollingFriction(0.05f);
    rolling->setAngularVelocity(btVector3(0, 0, -3));
    btRigidBody* grainy = Add(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), 1.0f, {-2, 0.5f, -3}, 0.7f, 0.1f);
    grainy->setAnisotropicFriction(btVector3(1, 1, 0.2f));
    grainy->setLinearVelocity(btVector3(0, 0, 2));
  }

  // The pose follows from i alone: at step 25 the block is at (0, 0.5, 0.75), turned by 1 radian,
  // pushing through the stack.
  void Step(int i) {
    btTransform t = kinematic->getWorldTransform();
    t.setOrigin(btVector3(2 - 0.08f * i, 0.5f, 2 - 0.05f * i));
    t.setRotation(btQuaternion(btVector3(0, 1, 0), 0.04f * i));
    // Bullet fetches a kinematic body's pose from its motion state and derives its velocity from
    // the change, here 4.8 units/s along x.
    kinematic->getMotionState()->setWorldTransform(t);
    // Zero substeps makes Bullet take exactly one step of the given length, without interpolation.
    world->stepSimulation(1.0f / 60, 0, 1.0f / 60);
  }

  std::vector<btPersistentManifold*> Manifolds() {
    std::vector<btPersistentManifold*> out;
    // The dispatcher owns the manifolds and may release them in the next step, so the list is
    // fetched anew each time.
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i) out.push_back(dispatcher->getManifoldByIndexInternal(i));
    return out;
  }

  std::vector<btCollisionObject*> SimulatedBodies() {
    std::vector<btCollisionObject*> out;
    // Static and kinematic bodies are left out, as in Bullet's islands; the solver meets them
    // through the manifolds.
    for (Body& b : bodies)
      if (!b.body->isStaticOrKinematicObject()) out.push_back(b.body.get());
    return out;
  }

  // The set-up leaves solver indices in the bodies; the solver's finish clears them.
  void ClearCompanions() {
    // -1 is Bullet's mark for a body that has no solver body assigned.
    for (Body& b : bodies) b.body->setCompanionId(-1);
  }

 private:
  btRigidBody* Add(btCollisionShape* shape, float mass, btVector3 at, float friction, float restitution) {
    btRigidBody* b = BareWorld::Add(shape, mass, at);
    // Setting these after the body has joined the world is early enough, because Bullet combines
    // them when a contact point is made.
    b->setFriction(friction);
    b->setRestitution(restitution);
    return b;
  }

  btRigidBody* kinematic = nullptr;
};

struct SolverCase {
  const char* name;
  // Applied on top of the library's defaults and the 1/60 s time step, so a case may override
  // either.
  void (*tune)(btContactSolverInfo&);
};

TEST(SolverSetupTest, ContactRowsAreBitForBitTheLibrarysOnEveryStepOfATumblingHeap) {
  const SolverCase cases[] = {
      {"defaults", [](btContactSolverInfo&) {}},
      {"no warm start", [](btContactSolverInfo& i) { i.m_solverMode &= ~SOLVER_USE_WARMSTARTING; }},
      {"no split impulse", [](btContactSolverInfo& i) { i.m_splitImpulse = 0; }},
      {"fixed friction direction",
       [](btContactSolverInfo& i) { i.m_solverMode |= SOLVER_DISABLE_VELOCITY_DEPENDENT_FRICTION_DIRECTION; }},
      {"other constants",
       [](btContactSolverInfo& i) {
         i.m_sor = 0.9f;
         i.m_globalCfm = 0.001f;
         i.m_erp2 = 0.45f;
         i.m_linearSlop = 0.01f;
         i.m_warmstartingFactor = 0.7f;
         i.m_restitutionVelocityThreshold = 0.5f;
         i.m_splitImpulsePenetrationThreshold = -0.01f;
         // Only the set-up sees this step length; the world itself goes on stepping by 1/60 s.
         i.m_timeStep = 1.0f / 90;
       }},
      {"two friction directions (the library's path)",
       [](btContactSolverInfo& i) { i.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS; }},
  };
  for (const SolverCase& c : cases) {
    SCOPED_TRACE(c.name);
    SolverSetupWorld w;
    btContactSolverInfo info;
    info.m_timeStep = 1.0f / 60;
    c.tune(info);
    LibrarySetup library;
    OurSetup ours;
    int rows = 0;
    // HasFailure covers the whole test, so after the first differing step the later cases take no
    // steps either.
    for (int step = 0; step < 45 && !testing::Test::HasFailure(); ++step) {
      w.Step(step);
      std::vector<btPersistentManifold*> manifolds = w.Manifolds();
      std::vector<btCollisionObject*> simulated = w.SimulatedBodies();
      // Copies of the points as the step left them, taken before a solver can change them.
      std::vector<std::vector<btManifoldPoint>> before;
      for (btPersistentManifold* m : manifolds) {
        before.emplace_back();
        for (int j = 0; j < m->getNumContacts(); ++j) before.back().push_back(m->getContactPoint(j));
      }

      library.Setup(simulated, manifolds, info);
      w.ClearCompanions();
      SetupResult expected = Collect(library, manifolds);
      // Without this the second solver would start from the friction directions and flags the
      // first one wrote, and could take another branch.
      for (size_t i = 0; i < manifolds.size(); ++i)
        for (size_t j = 0; j < before[i].size(); ++j) manifolds[i]->getContactPoint(static_cast<int>(j)) = before[i][j];
      ours.Setup(simulated, manifolds, info);
      w.ClearCompanions();
      SetupResult got = Collect(ours, manifolds);

      SCOPED_TRACE("step " + std::to_string(step));
      ExpectSame(expected.contacts, got.contacts, "contact");
      ExpectSame(expected.frictions, got.frictions, "friction");
      ExpectSame(expected.rolling, got.rolling, "rolling friction");
      ExpectSame(expected.bodies, got.bodies, "solver body");
      ExpectSame(expected.points, got.points, "manifold point");
      rows += static_cast<int>(got.contacts.size());
    }
    // Guards against empty lists comparing equal: over 45 steps this asks for about 4.5 contact
    // rows a step.
    EXPECT_GT(rows, 200) << "the heap touched";
  }
}

}  // namespace

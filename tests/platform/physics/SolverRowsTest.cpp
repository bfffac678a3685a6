#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/physics/PhysicsInternal.h"
#include "platform/physics/PhysicsSolverRows.h"

namespace {

// Bullet's own scalar rows, as a fresh solver holds them.
struct BulletRows : btSequentialImpulseConstraintSolver {
  btSingleConstraintRowSolver Push() const { return m_resolveSplitPenetrationImpulse; }
};

struct RowKind {
  const char* name;
  btSingleConstraintRowSolver ours;
  btSingleConstraintRowSolver bullets;
};

// What a table row sets up; everything else is drawn at random.
struct Case {
  const char* name;
  bool weightlessB = false;  // zero mass: no inverse mass, no angular part
  bool fixedB = false;       // Bullet's fixed body: no rigid body behind it
  bool cfm = false;
  float rhsScale = 1.0f;     // far below or above the limits when large
  bool tightLimits = false;  // limits close around the applied impulse
  bool noPenetration = false;
  bool alignedBodies = false;  // both bodies on 16-byte boundaries
};

// Values over many magnitudes, so that any other order of the operations rounds differently.
class Draw {
 public:
  explicit Draw(uint32_t seed) : rng(seed) {}
  float Value() {
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-8, 8);
    return std::ldexp(mantissa(rng), exponent(rng));
  }
  float Positive() { return std::fabs(Value()) + 1e-3f; }
  btVector3 Vector() { return btVector3(Value(), Value(), Value()); }
  // A body's linear or angular factor: ones, any scale, or one axis locked.
  btVector3 Factor() {
    std::uniform_int_distribution<int> pick(0, 4);
    const int p = pick(rng);
    if (p == 0) return btVector3(1, 1, 1);
    btVector3 f(Positive(), Positive(), Positive());
    if (p < 4) f[p - 1] = 0.0f;
    return f;
  }

 private:
  std::mt19937 rng;
};

btRigidBody* const kSomeBody = reinterpret_cast<btRigidBody*>(uintptr_t{64});

// A fixed body keeps a mass and factors here: Bullet's rows must leave it alone all the same.
void FillBody(btSolverBody& body, Draw& draw, bool weightless, bool fixed) {
  std::memset(static_cast<void*>(&body), 0, sizeof(body));
  body.m_deltaLinearVelocity = draw.Vector();
  body.m_deltaAngularVelocity = draw.Vector();
  body.m_pushVelocity = draw.Vector();
  body.m_turnVelocity = draw.Vector();
  body.m_linearFactor = draw.Factor();
  body.m_angularFactor = draw.Factor();
  const float invMass = weightless ? 0.0f : draw.Positive();
  body.m_invMass = btVector3(invMass, invMass, invMass) * body.m_linearFactor;
  body.m_originalBody = fixed ? nullptr : kSomeBody;
}

void FillRow(btSolverConstraint& row, Draw& draw, const Case& c) {
  std::memset(static_cast<void*>(&row), 0, sizeof(row));
  row.m_contactNormal1 = draw.Vector().normalized();
  row.m_contactNormal2 = -row.m_contactNormal1;
  if (draw.Value() > 0.0f) row.m_contactNormal2 = draw.Vector();  // not always the opposite
  row.m_relpos1CrossNormal = draw.Vector();
  row.m_relpos2CrossNormal = draw.Vector();
  row.m_angularComponentA = draw.Vector();
  row.m_angularComponentB = c.weightlessB ? btVector3(0, 0, 0) : draw.Vector();
  row.m_appliedImpulse = draw.Value();
  row.m_appliedPushImpulse = std::fabs(draw.Value());
  row.m_friction = draw.Positive();
  row.m_jacDiagABInv = draw.Positive();
  row.m_rhs = draw.Value() * c.rhsScale;
  row.m_rhsPenetration = c.noPenetration ? 0.0f : draw.Value() * c.rhsScale;
  row.m_cfm = c.cfm ? draw.Positive() : 0.0f;
  if (c.tightLimits) {
    row.m_lowerLimit = row.m_appliedImpulse - std::fabs(draw.Value()) * 1e-3f;
    row.m_upperLimit = row.m_appliedImpulse + std::fabs(draw.Value()) * 1e-3f;
  } else {
    row.m_lowerLimit = -std::fabs(draw.Value());
    row.m_upperLimit = std::fabs(draw.Value());
  }
}

// The first float that differs between two copies of the same object, or an empty string.
template <typename T>
std::string FirstDifference(const T& a, const T& b, const char* what) {
  if (std::memcmp(&a, &b, sizeof(T)) == 0) return {};
  const auto* fa = reinterpret_cast<const uint32_t*>(&a);
  const auto* fb = reinterpret_cast<const uint32_t*>(&b);
  for (size_t i = 0; i < sizeof(T) / 4; ++i)
    if (fa[i] != fb[i]) return std::string(what) + " differs at byte " + std::to_string(i * 4);
  return std::string(what) + " differs";
}

struct State {
  // Two bodies back to back as in Bullet's pool (248 bytes each, so the second sits 8 bytes off
  // a 16-byte boundary) or 16 bytes apart.
  alignas(16) unsigned char memory[2 * sizeof(btSolverBody) + 16];
  btSolverConstraint row;
  bool apart = false;
  btSolverBody& A() { return *reinterpret_cast<btSolverBody*>(memory); }
  btSolverBody& B() { return *reinterpret_cast<btSolverBody*>(memory + (apart ? 256 : sizeof(btSolverBody))); }
};

TEST(SolverRowsTest, RowsGiveBulletsResultsBitForBit) {
  BulletRows bullet;
  const RowKind kinds[] = {
      {"bounded", physics_internal::SolveBoundedRow, bullet.getScalarConstraintRowSolverGeneric()},
      {"contact", physics_internal::SolveContactRow, bullet.getScalarConstraintRowSolverLowerLimit()},
      {"push", physics_internal::SolvePushRow, bullet.Push()},
  };
  static_assert(sizeof(btSolverBody) % 16 == 8, "the bodies of Bullet's pool alternate between alignments");
  const Case cases[] = {
      {"two moving bodies"},
      {"second body weightless", true},
      {"second body fixed", false, true},
      {"with cfm", false, false, true},
      {"limits hit", false, false, false, 1000.0f},
      {"limits hit with cfm", false, false, true, 1000.0f},
      {"tight limits", false, false, false, 1.0f, true},
      {"no penetration", false, false, false, 1.0f, false, true},
      {"both bodies on 16-byte boundaries", false, false, false, 1.0f, false, false, true},
  };
  uint32_t seed = 1;
  for (const RowKind& kind : kinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
      int clamped = 0;
      for (int i = 0; i < 200; ++i, ++seed) {
        Draw draw(seed);
        State theirs;
        theirs.apart = c.alignedBodies;
        FillBody(theirs.A(), draw, false, false);
        FillBody(theirs.B(), draw, c.weightlessB, c.fixedB);
        FillRow(theirs.row, draw, c);
        State ours = theirs;
        const float expected = kind.bullets(theirs.A(), theirs.B(), theirs.row);
        const float got = kind.ours(ours.A(), ours.B(), ours.row);
        uint32_t e = 0, g = 0;
        std::memcpy(&e, &expected, 4);
        std::memcpy(&g, &got, 4);
        ASSERT_EQ(e, g) << "residual " << expected << " against " << got << ", seed " << seed;
        for (const std::string& d :
             {FirstDifference(theirs.A(), ours.A(), "first body"), FirstDifference(theirs.B(), ours.B(), "second body"),
              FirstDifference(theirs.row, ours.row, "row")})
          ASSERT_TRUE(d.empty()) << d << ", seed " << seed;
        const float applied =
            kind.ours == physics_internal::SolvePushRow ? ours.row.m_appliedPushImpulse : ours.row.m_appliedImpulse;
        clamped += applied == ours.row.m_lowerLimit || applied == ours.row.m_upperLimit;
      }
      // The cases that are meant to meet the limits do.
      if (c.rhsScale > 1.0f || c.tightLimits) {
        EXPECT_GT(clamped, 50);
      }
    }
  }
}

// A heap of boxes and balls dropped on a ground box, in two Bullet worlds: one solved by Bullet's
// own solver, one by ours. Every body ends bit for bit where it does in Bullet's.
TEST(SolverRowsTest, AWorldSolvedWithOurRowsMovesAsWithBullets) {
  struct World {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    btBoxShape box{btVector3(1, 1, 1)};
    btSphereShape ball{0.8f};
    btBoxShape ground{btVector3(20, 1, 20)};
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    explicit World(btSequentialImpulseConstraintSolver* s) : solver(s) {
      world = std::make_unique<btDiscreteDynamicsWorld>(&dispatcher, &broadphase, solver.get(), &config);
      world->getSolverInfo().m_minimumSolverBatchSize = 1;
      Add(&ground, 0.0f, btTransform(btQuaternion::getIdentity(), btVector3(0, -1, 0)));
      std::mt19937 rng(7);
      std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
      for (int i = 0; i < 24; ++i) {
        const btVector3 at(2.1f * (i % 3) + jitter(rng), 1.5f + 2.2f * (i / 6) + jitter(rng), 2.1f * (i / 3 % 2));
        const btQuaternion turn(btVector3(jitter(rng), 1, jitter(rng)).normalized(), jitter(rng) * 3);
        btRigidBody* body =
            Add(i % 4 == 3 ? static_cast<btCollisionShape*>(&ball) : &box, 1.0f + (i % 3), btTransform(turn, at));
        body->setFriction(0.2f + 0.1f * (i % 5));
        body->setRestitution(0.1f * (i % 2));
        if (i % 5 == 0) body->setLinearFactor(btVector3(1, 1, 0));
      }
    }
    btRigidBody* Add(btCollisionShape* shape, float mass, const btTransform& at) {
      btVector3 inertia(0, 0, 0);
      if (mass > 0) shape->calculateLocalInertia(mass, inertia);
      states.push_back(std::make_unique<btDefaultMotionState>(at));
      bodies.push_back(std::make_unique<btRigidBody>(mass, states.back().get(), shape, inertia));
      bodies.back()->setUserIndex2(0);  // not carried: every island gets all rounds
      world->addRigidBody(bodies.back().get());
      return bodies.back().get();
    }
    ~World() {
      for (auto& body : bodies) world->removeRigidBody(body.get());
    }
  };

  World bullets(new btSequentialImpulseConstraintSolver);
  World ours(physics_internal::NewSolver(5));
  for (int step = 0; step < 75; ++step) {
    bullets.world->stepSimulation(1.0f / 30.0f, 1, 1.0f / 30.0f);
    ours.world->stepSimulation(1.0f / 30.0f, 1, 1.0f / 30.0f);
  }
  EXPECT_EQ(ours.solver->getActiveConstraintRowSolverLowerLimit(), physics_internal::SolveContactRow)
      << "Bullet's mode check kept our rows";
  int moved = 0;
  for (size_t i = 0; i < ours.bodies.size(); ++i) {
    SCOPED_TRACE(i);
    const btTransform& a = bullets.bodies[i]->getWorldTransform();
    const btTransform& b = ours.bodies[i]->getWorldTransform();
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(btTransform)), 0);
    EXPECT_EQ(
        std::memcmp(&bullets.bodies[i]->getLinearVelocity(), &ours.bodies[i]->getLinearVelocity(), sizeof(btVector3)),
        0);
    EXPECT_EQ(
        std::memcmp(&bullets.bodies[i]->getAngularVelocity(), &ours.bodies[i]->getAngularVelocity(), sizeof(btVector3)),
        0);
    moved += (b.getOrigin() - bullets.states[i]->m_startWorldTrans.getOrigin()).length() > 0.5f;
  }
  EXPECT_GT(moved, 12) << "the heap fell and tumbled";
}

}  // namespace

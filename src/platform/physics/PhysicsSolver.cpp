// The contact solver: Bullet's sequential impulses, with islands made only of carried bodies (the
// cubes tumbling inside a jelly, without gravity, kept in by its containment) solved in fewer
// iterations than the rest. Such an island is a loose heap pressed together by its carrier, not a
// stack that has to stand, so the extra rounds only refine pushes nobody sees. The rows are our
// own (PhysicsSolverRows.cpp), with the same results as Bullet's, and so are the rounds over them
// and the contact set-up that fills them (PhysicsSolverSetup.cpp).
#include <btBulletDynamicsCommon.h>

#include "platform/physics/PhysicsInternal.h"
#include "platform/physics/PhysicsSolverRows.h"
#include "platform/physics/PhysicsSolverSetup.h"

namespace {

class Solver : public physics_internal::ContactSetupSolver {
 public:
  explicit Solver(int carriedIterations) : carriedIterations(carriedIterations) {
    setConstraintRowSolverGeneric(physics_internal::SolveBoundedRow);
    setConstraintRowSolverLowerLimit(physics_internal::SolveContactRow);
    m_resolveSplitPenetrationImpulse = physics_internal::SolvePushRow;
  }

  btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
                      btTypedConstraint** constraints, int numConstraints, const btContactSolverInfo& info,
                      btIDebugDraw* debugDrawer, btDispatcher* dispatcher) override {
    // Bullet picks its own rows again whenever the solver mode changes; keep ours.
    m_cachedSolverMode = info.m_solverMode;
    if (numConstraints == 0 && carriedIterations < info.m_numIterations && AllCarried(bodies, numBodies)) {
      btContactSolverInfo fewer = info;
      fewer.m_numIterations = carriedIterations;
      return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints,
                                                             numConstraints, fewer, debugDrawer, dispatcher);
    }
    return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints,
                                                           numConstraints, info, debugDrawer, dispatcher);
  }

  // One round as Bullet's: contact rows, then friction rows, in Bullet's order. Rounds that shuffle
  // or interleave rows, or that have joints or rolling friction, are Bullet's own.
  btScalar solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies,
                                btPersistentManifold** manifolds, int numManifolds, btTypedConstraint** constraints,
                                int numConstraints, const btContactSolverInfo& info,
                                btIDebugDraw* debugDrawer) override {
    constexpr int kReordered = SOLVER_RANDMIZE_ORDER | SOLVER_INTERLEAVE_CONTACT_AND_FRICTION_CONSTRAINTS;
    if ((info.m_solverMode & kReordered) || numConstraints > 0 || m_tmpSolverNonContactConstraintPool.size() > 0 ||
        m_tmpSolverContactRollingFrictionConstraintPool.size() > 0)
      return btSequentialImpulseConstraintSolver::solveSingleIteration(
          iteration, bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
    float residual = 0.f;
    if (iteration < info.m_numIterations) {
      residual = physics_internal::SweepContactRows(Data(m_tmpSolverBodyPool), Data(m_tmpSolverContactConstraintPool),
                                                    Data(m_orderTmpConstraintPool),
                                                    m_tmpSolverContactConstraintPool.size(), residual);
      residual = physics_internal::SweepFrictionRows(Data(m_tmpSolverBodyPool), Data(m_tmpSolverContactConstraintPool),
                                                     Data(m_tmpSolverContactFrictionConstraintPool),
                                                     Data(m_orderFrictionConstraintPool),
                                                     m_tmpSolverContactFrictionConstraintPool.size(), residual);
    }
    return residual;
  }

  // The split-impulse rounds as Bullet's, over our push rows.
  void solveGroupCacheFriendlySplitImpulseIterations(btCollisionObject**, int, btPersistentManifold**, int,
                                                     btTypedConstraint**, int, const btContactSolverInfo& info,
                                                     btIDebugDraw*) override {
    if (!info.m_splitImpulse) return;
    for (int iteration = 0; iteration < info.m_numIterations; ++iteration) {
      const float residual =
          physics_internal::SweepPushRows(Data(m_tmpSolverBodyPool), Data(m_tmpSolverContactConstraintPool),
                                          Data(m_orderTmpConstraintPool), m_tmpSolverContactConstraintPool.size(), 0.f);
      if (residual <= info.m_leastSquaresResidualThreshold || iteration >= info.m_numIterations - 1) break;
    }
  }

 private:
  template <typename T>
  static T* Data(btAlignedObjectArray<T>& array) {
    return array.size() > 0 ? &array[0] : nullptr;
  }

  // The island's simulated bodies all ride in another body (user index 2: the carrier's id).
  static bool AllCarried(btCollisionObject** bodies, int numBodies) {
    if (numBodies == 0) return false;
    for (int i = 0; i < numBodies; ++i)
      if (bodies[i]->getUserIndex2() == 0) return false;
    return true;
  }

  int carriedIterations;
};

}  // namespace

namespace physics_internal {
btSequentialImpulseConstraintSolver* NewSolver(int carriedIterations) { return new Solver(carriedIterations); }
}  // namespace physics_internal

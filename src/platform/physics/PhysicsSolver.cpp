// The contact solver: Bullet's sequential impulses, with islands made only of carried bodies (the
// cubes tumbling inside a jelly, without gravity, kept in by its containment) solved in fewer
// iterations than the rest. Such an island is a loose heap pressed together by its carrier, not a
// stack that has to stand, so the extra rounds only refine pushes nobody sees.
#include <btBulletDynamicsCommon.h>

#include "platform/physics/PhysicsInternal.h"

namespace {

class Solver : public btSequentialImpulseConstraintSolver {
 public:
  explicit Solver(int carriedIterations) : carriedIterations(carriedIterations) {}

  btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
                      btTypedConstraint** constraints, int numConstraints, const btContactSolverInfo& info,
                      btIDebugDraw* debugDrawer, btDispatcher* dispatcher) override {
    if (numConstraints == 0 && carriedIterations < info.m_numIterations && AllCarried(bodies, numBodies)) {
      btContactSolverInfo fewer = info;
      fewer.m_numIterations = carriedIterations;
      return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints,
                                                             numConstraints, fewer, debugDrawer, dispatcher);
    }
    return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints,
                                                           numConstraints, info, debugDrawer, dispatcher);
  }

 private:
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

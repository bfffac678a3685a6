// The solver's conversion of contact points into constraint rows, done in one pass per manifold.
#pragma once

#include <btBulletDynamicsCommon.h>

namespace physics_internal {

// Bullet's sequential impulse solver with its contact set-up (convertContacts) written out in one
// function: the same floating-point operations in the same order, so the rows it fills are the
// same bit for bit, without the calls, reloads and repeated look-ups of the library's version
// (a tenth of a match's frames went there). Manifolds and modes it does not cover (rolling or
// anisotropic friction, per-point stiffness, friction anchors, two friction directions, cached
// directions) go to the library's own code.
class ContactSetupSolver : public btSequentialImpulseConstraintSolver {
 protected:
  void convertContacts(btPersistentManifold** manifolds, int numManifolds, const btContactSolverInfo& info) override;

 private:
  void ConvertManifold(btPersistentManifold* manifold, const btContactSolverInfo& info);
};

}  // namespace physics_internal

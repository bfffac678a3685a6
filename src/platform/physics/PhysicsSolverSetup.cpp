// Each step below follows the library's own contact set-up statement by statement (its
// convertContact, setupContactConstraint, addFrictionConstraint, setupFrictionConstraint and
// setFrictionConstraintImpulse): the same vector helpers, the same order of operations and of
// writes, so that the rows and the friction directions stored back in the points are identical.
// What differs is only what a compiler may not do across the library's calls: values are kept in
// locals instead of being stored and read back, the solver bodies are looked up once per manifold.
// Keep any edit here in step with the library; the solver test compares both set-ups bit for bit.
#include "platform/physics/PhysicsSolverSetup.h"

namespace physics_internal {

namespace {

// Modes whose friction rows this copy does not build.
constexpr int kLibraryModes = SOLVER_USE_2_FRICTION_DIRECTIONS | SOLVER_ENABLE_FRICTION_DIRECTION_CACHING;

// Point flags that select other branches of the library's set-up (contact stiffness, CFM or ERP
// given per point, friction anchors).
constexpr int kLibraryPointFlags = BT_CONTACT_FLAG_HAS_CONTACT_CFM | BT_CONTACT_FLAG_HAS_CONTACT_ERP |
                                   BT_CONTACT_FLAG_CONTACT_STIFFNESS_DAMPING | BT_CONTACT_FLAG_FRICTION_ANCHOR;

// A single flagged or rolling point sends the whole manifold to the library, because a manifold is
// converted by one path or the other and its rows have to stay together. An empty manifold without
// anisotropic friction gives false and goes to ConvertManifold, which then registers its bodies
// and adds no rows.
bool NeedsLibrary(const btPersistentManifold* manifold) {
  if (manifold->getBody0()->hasAnisotropicFriction(btCollisionObject::CF_ANISOTROPIC_FRICTION) ||
      manifold->getBody1()->hasAnisotropicFriction(btCollisionObject::CF_ANISOTROPIC_FRICTION))
    return true;
  for (int j = 0; j < manifold->getNumContacts(); j++) {
    const btManifoldPoint& cp = manifold->getContactPoint(j);
    // Points beyond the processing threshold are tested too. That can choose the library for a
    // manifold whose flagged point would get no row, which costs time but leaves the rows the
    // same.
    if ((cp.m_contactPointFlags & kLibraryPointFlags) || cp.m_combinedRollingFriction > 0.f) return true;
  }
  return false;
}

// One friction row along normalAxis (the library's setupFrictionConstraint with no target
// velocity and no slip).
inline void SetupFriction(btSolverConstraint& solverConstraint, const btVector3& normalAxis, int solverBodyIdA,
                          int solverBodyIdB, const btSolverBody& solverBodyA, const btSolverBody& solverBodyB,
                          const btManifoldPoint& cp, const btVector3& rel_pos1, const btVector3& rel_pos2,
                          btScalar relaxation) {
  const btScalar desiredVelocity = 0.;
  const btScalar cfmSlip = 0.;
  // A null body marks a side the solver does not move. The same pointer makes Apply in the row
  // solver return early, so both places must agree on what null means.
  btRigidBody* body0 = solverBodyA.m_originalBody;
  btRigidBody* body1 = solverBodyB.m_originalBody;

  // The row comes from expandNonInitializing, so a field left unwritten would keep whatever the
  // memory held before. m_frictionIndex is the one link set by the caller.
  solverConstraint.m_solverBodyIdA = solverBodyIdA;
  solverConstraint.m_solverBodyIdB = solverBodyIdB;
  solverConstraint.m_friction = cp.m_combinedFriction;
  solverConstraint.m_originalContactPoint = 0;
  // Friction starts from zero even when warm starting is on; the contact row alone takes over an
  // earlier impulse.
  solverConstraint.m_appliedImpulse = 0.f;
  solverConstraint.m_appliedPushImpulse = 0.f;

  btVector3 contactNormal1, relpos1CrossNormal, angularComponentA;
  if (body0) {
    contactNormal1 = normalAxis;
    btVector3 ftorqueAxis1 = rel_pos1.cross(contactNormal1);
    relpos1CrossNormal = ftorqueAxis1;
    // This is the turn the body gains per unit of impulse along the axis, with locked rotation
    // axes masked out by the angular factor.
    angularComponentA = body0->getInvInertiaTensorWorld() * ftorqueAxis1 * body0->getAngularFactor();
  } else {
    // The row solver sums the dot products of both sides without testing for a body, so a missing
    // side needs true zeros here or stale values would leak into the impulse.
    contactNormal1.setZero();
    relpos1CrossNormal.setZero();
    angularComponentA.setZero();
  }
  btVector3 contactNormal2, relpos2CrossNormal, angularComponentB;
  if (body1) {
    contactNormal2 = -normalAxis;
    btVector3 ftorqueAxis1 = rel_pos2.cross(contactNormal2);
    relpos2CrossNormal = ftorqueAxis1;
    angularComponentB = body1->getInvInertiaTensorWorld() * ftorqueAxis1 * body1->getAngularFactor();
  } else {
    contactNormal2.setZero();
    relpos2CrossNormal.setZero();
    angularComponentB.setZero();
  }
  solverConstraint.m_contactNormal1 = contactNormal1;
  solverConstraint.m_relpos1CrossNormal = relpos1CrossNormal;
  solverConstraint.m_angularComponentA = angularComponentA;
  solverConstraint.m_contactNormal2 = contactNormal2;
  solverConstraint.m_relpos2CrossNormal = relpos2CrossNormal;
  solverConstraint.m_angularComponentB = angularComponentB;

  btScalar jacDiagABInv;
  {
    btVector3 vec;
    btScalar denom0 = 0.f;
    btScalar denom1 = 0.f;
    // Each side adds its inverse mass plus its resistance to turning. With inverse mass 0.5, an
    // identity inverse inertia, axis (0,1,0) and offset (1,0,0), the angular part is (0,0,1), the
    // cross product (0,1,0), and denom0 is 0.5 + 1 = 1.5.
    if (body0) {
      vec = (angularComponentA).cross(rel_pos1);
      denom0 = body0->getInvMass() + normalAxis.dot(vec);
    }
    if (body1) {
      // angularComponentB was built from the negated axis, so it is negated back here to give a
      // positive term against normalAxis.
      vec = (-angularComponentB).cross(rel_pos2);
      denom1 = body1->getInvMass() + normalAxis.dot(vec);
    }
    // The divisor is above zero because ConvertManifold has already returned when neither body has
    // inverse mass. Unlike the contact row, no cfm is added. With 1.5 from one body, none from the
    // other and relaxation 1, the result is about 0.667.
    btScalar denom = relaxation / (denom0 + denom1);
    jacDiagABInv = denom;
    solverConstraint.m_jacDiagABInv = denom;
  }

  {
    btScalar rel_vel;
    // The linear part includes the step's external force impulse, but the angular part leaves out
    // the external torque, which the contact row does include. Making the two alike would change
    // the bits of m_rhs.
    btScalar vel1Dotn = contactNormal1.dot(body0 ? solverBodyA.m_linearVelocity + solverBodyA.m_externalForceImpulse
                                                 : btVector3(0, 0, 0)) +
                        relpos1CrossNormal.dot(body0 ? solverBodyA.m_angularVelocity : btVector3(0, 0, 0));
    btScalar vel2Dotn = contactNormal2.dot(body1 ? solverBodyB.m_linearVelocity + solverBodyB.m_externalForceImpulse
                                                 : btVector3(0, 0, 0)) +
                        relpos2CrossNormal.dot(body1 ? solverBodyB.m_angularVelocity : btVector3(0, 0, 0));
    rel_vel = vel1Dotn + vel2Dotn;
    // The row aims for no sliding at all: a relative velocity of 3 with a factor of 0.667 asks for
    // an impulse of about -2, which the limits then cut to what the contact can hold.
    btScalar velocityError = desiredVelocity - rel_vel;
    btScalar velocityImpulse = velocityError * jacDiagABInv;
    btScalar penetrationImpulse = btScalar(0);
    solverConstraint.m_rhs = penetrationImpulse + velocityImpulse;
    solverConstraint.m_rhsPenetration = 0.f;
    solverConstraint.m_cfm = cfmSlip;
    // These limits are provisional. SweepFrictionRows replaces them with friction times the
    // contact's current impulse before solving, so friction 0.5 under an impulse of 4 gives -2 to
    // 2.
    solverConstraint.m_lowerLimit = -cp.m_combinedFriction;
    solverConstraint.m_upperLimit = cp.m_combinedFriction;
  }
}

}  // namespace

// Chooses between the two set-ups, first by solver mode for the whole batch, then by manifold.
// Both append to the same pools, so mixing them within a batch keeps one continuous run of rows.
void ContactSetupSolver::convertContacts(btPersistentManifold** manifolds, int numManifolds,
                                         const btContactSolverInfo& info) {
  if (info.m_solverMode & kLibraryModes) {
    btSequentialImpulseConstraintSolver::convertContacts(manifolds, numManifolds, info);
    return;
  }
  // The order of manifolds fixes the order of the rows and the indices given to bodies on first
  // sight, both of which affect the solved result.
  for (int i = 0; i < numManifolds; i++) {
    if (NeedsLibrary(manifolds[i]))
      convertContact(manifolds[i], info);
    else
      ConvertManifold(manifolds[i], info);
  }
}

// Turns a manifold's points into pairs of rows, one contact and one friction, that point at each
// other by index. Within a point, the sliding velocity is read first, the contact row is filled
// and warm started, and the friction row comes last because it needs the contact's relaxation and
// the chosen direction.
void ContactSetupSolver::ConvertManifold(btPersistentManifold* manifold, const btContactSolverInfo& infoGlobal) {
  btCollisionObject* colObj0 = (btCollisionObject*)manifold->getBody0();
  btCollisionObject* colObj1 = (btCollisionObject*)manifold->getBody1();

  // A body seen before in this island keeps its index in its companion id.
  const int solverBodyIdA =
      colObj0->getCompanionId() >= 0 ? colObj0->getCompanionId() : getOrInitSolverBody(*colObj0, infoGlobal.m_timeStep);
  const int solverBodyIdB =
      colObj1->getCompanionId() >= 0 ? colObj1->getCompanionId() : getOrInitSolverBody(*colObj1, infoGlobal.m_timeStep);

  // The pointers are taken after both look-ups because getOrInitSolverBody can grow the pool and
  // move its elements; a pointer taken between the two could dangle. The loop below adds
  // constraints but no bodies, so they stay valid.
  btSolverBody* solverBodyA = &m_tmpSolverBodyPool[solverBodyIdA];
  btSolverBody* solverBodyB = &m_tmpSolverBodyPool[solverBodyIdB];

  // No response between two static objects.
  if (solverBodyA->m_invMass.fuzzyZero() && solverBodyB->m_invMass.fuzzyZero()) return;

  btRigidBody* rb0 = solverBodyA->m_originalBody;
  btRigidBody* rb1 = solverBodyB->m_originalBody;
  const btScalar threshold = manifold->getContactProcessingThreshold();
  const int numContacts = manifold->getNumContacts();

  for (int j = 0; j < numContacts; j++) {
    btManifoldPoint& cp = manifold->getContactPoint(j);
    // Written as a negated comparison so that a NaN distance is skipped as well.
    if (!(cp.getDistance() <= threshold)) continue;

    btScalar relaxation;
    // Despite its name, this is the index of the contact row about to be added. The friction row
    // stores it so that SweepFrictionRows can find the impulse that sets its limits.
    const int frictionIndex = m_tmpSolverContactConstraintPool.size();
    // The reference holds until this pool grows again, which happens at the next point; the
    // friction row added below goes into a different pool.
    btSolverConstraint& solverConstraint = m_tmpSolverContactConstraintPool.expandNonInitializing();
    solverConstraint.m_solverBodyIdA = solverBodyIdA;
    solverConstraint.m_solverBodyIdB = solverBodyIdB;
    solverConstraint.m_originalContactPoint = &cp;

    const btVector3& pos1 = cp.getPositionWorldOnA();
    const btVector3& pos2 = cp.getPositionWorldOnB();
    const btVector3 rel_pos1 = pos1 - colObj0->getWorldTransform().getOrigin();
    const btVector3 rel_pos2 = pos2 - colObj1->getWorldTransform().getOrigin();

    btVector3 vel1;
    btVector3 vel2;
    solverBodyA->getVelocityInLocalPointNoDelta(rel_pos1, vel1);
    solverBodyB->getVelocityInLocalPointNoDelta(rel_pos2, vel2);
    // This is the velocity of A relative to B, kept for the friction direction. A falling at
    // (0,-3,0) onto a resting B with normal (0,1,0) gives a rel_vel of -3, so negative means
    // closing.
    const btVector3 vel = vel1 - vel2;
    const btScalar rel_vel = cp.m_normalWorldOnB.dot(vel);

    // The contact row (setupContactConstraint).
    {
      const btVector3 normal = cp.m_normalWorldOnB;
      relaxation = infoGlobal.m_sor;
      btScalar invTimeStep = btScalar(1) / infoGlobal.m_timeStep;
      btScalar cfm = infoGlobal.m_globalCfm;
      btScalar erp = infoGlobal.m_erp2;
      // The cfm is scaled by the inverse time step here and by jacDiagABInv when stored, so the
      // row solver can multiply it straight by the applied impulse.
      cfm *= invTimeStep;

      btVector3 torqueAxis0 = rel_pos1.cross(normal);
      const btVector3 angularComponentA =
          rb0 ? rb0->getInvInertiaTensorWorld() * torqueAxis0 * rb0->getAngularFactor() : btVector3(0, 0, 0);
      btVector3 torqueAxis1 = rel_pos2.cross(normal);
      const btVector3 angularComponentB =
          rb1 ? rb1->getInvInertiaTensorWorld() * -torqueAxis1 * rb1->getAngularFactor() : btVector3(0, 0, 0);
      solverConstraint.m_angularComponentA = angularComponentA;
      solverConstraint.m_angularComponentB = angularComponentB;

      btScalar jacDiagABInv;
      {
        btVector3 vec;
        btScalar denom0 = 0.f;
        btScalar denom1 = 0.f;
        if (rb0) {
          vec = (angularComponentA).cross(rel_pos1);
          denom0 = rb0->getInvMass() + normal.dot(vec);
        }
        if (rb1) {
          vec = (-angularComponentB).cross(rel_pos2);
          denom1 = rb1->getInvMass() + normal.dot(vec);
        }
        btScalar denom = relaxation / (denom0 + denom1 + cfm);
        jacDiagABInv = denom;
        solverConstraint.m_jacDiagABInv = denom;
      }

      btVector3 contactNormal1, relpos1CrossNormal, contactNormal2, relpos2CrossNormal;
      if (rb0) {
        contactNormal1 = normal;
        relpos1CrossNormal = torqueAxis0;
      } else {
        contactNormal1.setZero();
        relpos1CrossNormal.setZero();
      }
      if (rb1) {
        contactNormal2 = -normal;
        relpos2CrossNormal = -torqueAxis1;
      } else {
        contactNormal2.setZero();
        relpos2CrossNormal.setZero();
      }
      solverConstraint.m_contactNormal1 = contactNormal1;
      solverConstraint.m_relpos1CrossNormal = relpos1CrossNormal;
      solverConstraint.m_contactNormal2 = contactNormal2;
      solverConstraint.m_relpos2CrossNormal = relpos2CrossNormal;

      btScalar restitution = 0.f;
      // Negative means overlap beyond the allowed slop: a distance of -0.03 with a slop of 0.01
      // gives -0.02, while an overlap smaller than the slop comes out positive and is treated as a
      // gap.
      btScalar penetration = cp.getDistance() + infoGlobal.m_linearSlop;
      {
        btVector3 rvel1, rvel2;
        // Restitution reads the rigid bodies' own velocities, without the external impulses added
        // further down, so the force applied in this step does not feed the bounce.
        rvel1 = rb0 ? rb0->getVelocityInLocalPoint(rel_pos1) : btVector3(0, 0, 0);
        rvel2 = rb1 ? rb1->getVelocityInLocalPoint(rel_pos2) : btVector3(0, 0, 0);
        btVector3 rvel = rvel1 - rvel2;
        btScalar rrel_vel = normal.dot(rvel);
        solverConstraint.m_friction = cp.m_combinedFriction;
        // restitutionCurve
        if (btFabs(rrel_vel) < infoGlobal.m_restitutionVelocityThreshold)
          restitution = 0.;
        else
          restitution = cp.m_combinedRestitution * -rrel_vel;
        // Separating bodies get a negative product and must not be pulled together. Closing at -5
        // with restitution 0.5 gives 2.5, but separating at 5 gives -2.5, which becomes 0.
        if (restitution <= btScalar(0.)) restitution = 0.f;
      }

      if (infoGlobal.m_solverMode & SOLVER_USE_WARMSTARTING) {
        const btScalar appliedImpulse = cp.m_appliedImpulse * infoGlobal.m_warmstartingFactor;
        // The starting impulse has to be recorded in the row and applied to the bodies together.
        // Otherwise the row's clamping would work on a total that the bodies' velocities do not
        // reflect.
        solverConstraint.m_appliedImpulse = appliedImpulse;
        if (rb0)
          solverBodyA->internalApplyImpulse(contactNormal1 * solverBodyA->internalGetInvMass(), angularComponentA,
                                            appliedImpulse);
        // The negated normal and negated impulse cancel, as do the two angular signs, so B moves
        // along contactNormal2 just as it does in the row solver's Apply.
        if (rb1)
          solverBodyB->internalApplyImpulse(-contactNormal2 * solverBodyB->internalGetInvMass(), -angularComponentB,
                                            -appliedImpulse);
      } else {
        solverConstraint.m_appliedImpulse = 0.f;
      }
      solverConstraint.m_appliedPushImpulse = 0.f;

      {
        btVector3 externalForceImpulseA = rb0 ? solverBodyA->m_externalForceImpulse : btVector3(0, 0, 0);
        btVector3 externalTorqueImpulseA = rb0 ? solverBodyA->m_externalTorqueImpulse : btVector3(0, 0, 0);
        btVector3 externalForceImpulseB = rb1 ? solverBodyB->m_externalForceImpulse : btVector3(0, 0, 0);
        btVector3 externalTorqueImpulseB = rb1 ? solverBodyB->m_externalTorqueImpulse : btVector3(0, 0, 0);

        // The velocity changes from warm starting are left out here because the row solver
        // subtracts them itself on each pass; adding them would count them twice.
        btScalar vel1Dotn = contactNormal1.dot(solverBodyA->m_linearVelocity + externalForceImpulseA) +
                            relpos1CrossNormal.dot(solverBodyA->m_angularVelocity + externalTorqueImpulseA);
        btScalar vel2Dotn = contactNormal2.dot(solverBodyB->m_linearVelocity + externalForceImpulseB) +
                            relpos2CrossNormal.dot(solverBodyB->m_angularVelocity + externalTorqueImpulseB);
        btScalar crel_vel = vel1Dotn + vel2Dotn;

        btScalar positionalError = 0.f;
        btScalar velocityError = restitution - crel_vel;
        // Across a gap, the bodies may still close exactly that distance in this step. A gap of
        // 0.02 at 60 steps a second allows 1.2, so a closing speed of 3 without bounce leaves an
        // error of 1.8 to remove.
        if (penetration > 0) {
          positionalError = 0;
          velocityError -= penetration * invTimeStep;
        } else {
          // An overlap is corrected by the erp share per step: 0.02 with an erp of 0.2 at 60 steps
          // a second asks for a speed of 0.24.
          positionalError = -penetration * erp * invTimeStep;
        }
        btScalar penetrationImpulse = positionalError * jacDiagABInv;
        btScalar velocityImpulse = velocityError * jacDiagABInv;
        // Deep overlaps go to the separate push velocities, so the correction adds no lasting
        // speed. With a threshold of -0.04, a penetration of -0.02 stays in m_rhs and -0.1 is
        // split. A zero m_rhsPenetration makes the push row do nothing.
        if (!infoGlobal.m_splitImpulse || (penetration > infoGlobal.m_splitImpulsePenetrationThreshold)) {
          solverConstraint.m_rhs = penetrationImpulse + velocityImpulse;
          solverConstraint.m_rhsPenetration = 0.f;
        } else {
          solverConstraint.m_rhs = velocityImpulse;
          solverConstraint.m_rhsPenetration = penetrationImpulse;
        }
        solverConstraint.m_cfm = cfm * jacDiagABInv;
        // A lower limit of zero lets the contact push but not pull. SolveContactRow does not test
        // the upper limit.
        solverConstraint.m_lowerLimit = 0;
        solverConstraint.m_upperLimit = 1e10f;
      }
    }

    // One friction row: along the sliding velocity, or any direction across the normal when
    // the point does not slide.
    const int frictionRow = m_tmpSolverContactFrictionConstraintPool.size();
    solverConstraint.m_frictionIndex = frictionRow;
    // Removing the normal part leaves the sliding velocity: (3,-2,0) with normal (0,1,0) and
    // rel_vel -2 gives (3,0,0), which is scaled to (1,0,0) below. The result is written into the
    // manifold point itself, so it outlasts this call.
    cp.m_lateralFrictionDir1 = vel - cp.m_normalWorldOnB * rel_vel;
    btScalar lat_rel_vel = cp.m_lateralFrictionDir1.length2();
    if (!(infoGlobal.m_solverMode & SOLVER_DISABLE_VELOCITY_DEPENDENT_FRICTION_DIRECTION) &&
        lat_rel_vel > SIMD_EPSILON) {
      cp.m_lateralFrictionDir1 *= 1.f / btSqrt(lat_rel_vel);
    } else {
      // Dividing by a length near zero would give a meaningless direction, so a perpendicular pair
      // is built from the normal instead. This branch also overwrites the second direction, which
      // the other leaves as it was.
      btPlaneSpace1(cp.m_normalWorldOnB, cp.m_lateralFrictionDir1, cp.m_lateralFrictionDir2);
    }
    btSolverConstraint& friction = m_tmpSolverContactFrictionConstraintPool.expandNonInitializing();
    friction.m_frictionIndex = frictionIndex;
    SetupFriction(friction, cp.m_lateralFrictionDir1, solverBodyIdA, solverBodyIdB, *solverBodyA, *solverBodyB, cp,
                  rel_pos1, rel_pos2, relaxation);
    // setFrictionConstraintImpulse
    m_tmpSolverContactFrictionConstraintPool[frictionRow].m_appliedImpulse = 0.f;
  }
}

}  // namespace physics_internal

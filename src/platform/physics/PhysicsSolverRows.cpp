// Bullet's rows, four lanes at a time. Bullet's scalar rows do, per row: the impulse change
// rhs - applied * cfm; the velocity of each body along the row, n . v + r . w, each dot product
// (x * x + y * y) + z * z; the change less each body's velocity times the row's inverse mass, first
// body first; the limits; then, for each body that is simulated, its velocity plus
// ((n * inverse mass) * change) * linear factor and its turn plus angular part * (change *
// angular factor). The lanes below do the same multiplications and additions on the same values
// (IEEE addition and multiplication give the same bits either way round), never fused.
#include "platform/physics/PhysicsSolverRows.h"

#include <BulletDynamics/ConstraintSolver/btSolverBody.h>
#include <BulletDynamics/ConstraintSolver/btSolverConstraint.h>
#include <LinearMath/btMinMax.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(sizeof(btScalar) == sizeof(float), "the rows are written for Bullet's single precision");

namespace physics_internal {
namespace {

// Which pair of a body's velocities a row moves: the velocity change of the solve, or the push
// and turn of the split impulse.
enum class Target { Velocity, Push };

template <Target T>
btVector3& Linear(btSolverBody& body) {
  return T == Target::Velocity ? body.m_deltaLinearVelocity : body.m_pushVelocity;
}

template <Target T>
btVector3& Angular(btSolverBody& body) {
  return T == Target::Velocity ? body.m_deltaAngularVelocity : body.m_turnVelocity;
}

// What Bullet's rows return: the change over the row's inverse mass, in double precision as
// Bullet writes it (its 1. is a double), then rounded to float.
inline float Residual(float deltaImpulse, float jacDiagABInv) {
  return static_cast<float>(static_cast<double>(deltaImpulse) * (1. / static_cast<double>(jacDiagABInv)));
}

// The limits, then the row's new impulse; returns the change that was applied.
template <bool Bounded>
inline float Clamp(float deltaImpulse, float& applied, const btSolverConstraint& row) {
  const float sum = applied + deltaImpulse;
  if (sum < row.m_lowerLimit) {
    deltaImpulse = row.m_lowerLimit - applied;
    applied = row.m_lowerLimit;
  } else if (Bounded && sum > row.m_upperLimit) {
    deltaImpulse = row.m_upperLimit - applied;
    applied = row.m_upperLimit;
  } else {
    applied = sum;
  }
  return deltaImpulse;
}

#if defined(__SSE2__)

// Bullet built without its own SIMD does not align its vectors to 16 bytes (a solver body is 248
// bytes long), so every load and store is an unaligned one.
inline __m128 Load(const btVector3& v) { return _mm_loadu_ps(v.m_floats); }
inline void Store(btVector3& v, __m128 x) { _mm_storeu_ps(v.m_floats, x); }

// The change in x, y and z and nothing in w, so the bodies' w lanes keep their zero.
inline __m128 Spread(float deltaImpulse) {
  return _mm_and_ps(_mm_set1_ps(deltaImpulse), _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
}

template <Target T>
inline void Apply(btSolverBody& body, __m128 normal, __m128 angularPart, __m128 impulse) {
  if (!body.m_originalBody) return;
  const __m128 linear =
      _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(normal, Load(body.m_invMass)), impulse), Load(body.m_linearFactor));
  const __m128 angular = _mm_mul_ps(angularPart, _mm_mul_ps(impulse, Load(body.m_angularFactor)));
  Store(Linear<T>(body), _mm_add_ps(Load(Linear<T>(body)), linear));
  Store(Angular<T>(body), _mm_add_ps(Load(Angular<T>(body)), angular));
}

template <bool Bounded, Target T>
inline float Row(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row, float rhs, float& applied) {
  const __m128 n1 = Load(row.m_contactNormal1);
  const __m128 n2 = Load(row.m_contactNormal2);
  // The four products n1 v1, r1 w1, n2 v2, r2 w2 turned into x, y and z columns, so that one
  // (x + y) + z sums the four dot products at once.
  const __m128 p1 = _mm_mul_ps(n1, Load(Linear<T>(a)));
  const __m128 p2 = _mm_mul_ps(Load(row.m_relpos1CrossNormal), Load(Angular<T>(a)));
  const __m128 p3 = _mm_mul_ps(n2, Load(Linear<T>(b)));
  const __m128 p4 = _mm_mul_ps(Load(row.m_relpos2CrossNormal), Load(Angular<T>(b)));
  const __m128 lo12 = _mm_unpacklo_ps(p1, p2);
  const __m128 lo34 = _mm_unpacklo_ps(p3, p4);
  const __m128 hi12 = _mm_unpackhi_ps(p1, p2);
  const __m128 hi34 = _mm_unpackhi_ps(p3, p4);
  const __m128 x = _mm_movelh_ps(lo12, lo34);
  const __m128 y = _mm_movehl_ps(lo34, lo12);
  const __m128 z = _mm_movelh_ps(hi12, hi34);
  const __m128 dots = _mm_add_ps(_mm_add_ps(x, y), z);
  // Lane 0: n1 . v1 + r1 . w1, lane 2: n2 . v2 + r2 . w2.
  const __m128 along = _mm_add_ps(dots, _mm_shuffle_ps(dots, dots, _MM_SHUFFLE(2, 3, 0, 1)));
  float deltaImpulse = rhs - applied * row.m_cfm;
  deltaImpulse -= _mm_cvtss_f32(along) * row.m_jacDiagABInv;
  deltaImpulse -= _mm_cvtss_f32(_mm_movehl_ps(along, along)) * row.m_jacDiagABInv;
  deltaImpulse = Clamp<Bounded>(deltaImpulse, applied, row);
  const __m128 impulse = Spread(deltaImpulse);
  Apply<T>(a, n1, Load(row.m_angularComponentA), impulse);
  Apply<T>(b, n2, Load(row.m_angularComponentB), impulse);
  return deltaImpulse;
}

#else

// Other targets: Bullet's own vector arithmetic, written out in its order, and not fused where
// the target could (Bullet's own build decides that for its rows; ours keeps to plain IEEE).
#if defined(__clang__)
#pragma clang fp contract(off)
#endif
template <Target T>
inline void Apply(btSolverBody& body, const btVector3& normal, const btVector3& angularPart, float impulse) {
  if (!body.m_originalBody) return;
  Linear<T>(body) += normal * body.m_invMass * impulse * body.m_linearFactor;
  Angular<T>(body) += angularPart * (impulse * body.m_angularFactor);
}

template <bool Bounded, Target T>
inline float Row(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row, float rhs, float& applied) {
  float deltaImpulse = rhs - applied * row.m_cfm;
  const float along1 = row.m_contactNormal1.dot(Linear<T>(a)) + row.m_relpos1CrossNormal.dot(Angular<T>(a));
  const float along2 = row.m_contactNormal2.dot(Linear<T>(b)) + row.m_relpos2CrossNormal.dot(Angular<T>(b));
  deltaImpulse -= along1 * row.m_jacDiagABInv;
  deltaImpulse -= along2 * row.m_jacDiagABInv;
  deltaImpulse = Clamp<Bounded>(deltaImpulse, applied, row);
  Apply<T>(a, row.m_contactNormal1, row.m_angularComponentA, deltaImpulse);
  Apply<T>(b, row.m_contactNormal2, row.m_angularComponentB, deltaImpulse);
  return deltaImpulse;
}

#endif

inline float Bounded(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row) {
  return Residual(Row<true, Target::Velocity>(a, b, row, row.m_rhs, row.m_appliedImpulse), row.m_jacDiagABInv);
}

inline float Contact(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row) {
  return Residual(Row<false, Target::Velocity>(a, b, row, row.m_rhs, row.m_appliedImpulse), row.m_jacDiagABInv);
}

inline float Push(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row) {
  float deltaImpulse = 0.f;
  if (row.m_rhsPenetration != 0.f)
    deltaImpulse = Row<false, Target::Push>(a, b, row, row.m_rhsPenetration, row.m_appliedPushImpulse);
  return Residual(deltaImpulse, row.m_jacDiagABInv);
}

}  // namespace

float SolveBoundedRow(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row) { return Bounded(a, b, row); }
float SolveContactRow(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row) { return Contact(a, b, row); }
float SolvePushRow(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row) { return Push(a, b, row); }

float SweepContactRows(btSolverBody* bodies, const btSolverConstraint* rows, const int* order, int count,
                       float residual) {
  for (int j = 0; j < count; ++j) {
    const btSolverConstraint& row = rows[order[j]];
    const float r = Contact(bodies[row.m_solverBodyIdA], bodies[row.m_solverBodyIdB], row);
    residual = btMax(residual, r * r);
  }
  return residual;
}

float SweepPushRows(btSolverBody* bodies, const btSolverConstraint* rows, const int* order, int count, float residual) {
  for (int j = 0; j < count; ++j) {
    const btSolverConstraint& row = rows[order[j]];
    const float r = Push(bodies[row.m_solverBodyIdA], bodies[row.m_solverBodyIdB], row);
    residual = btMax(residual, r * r);
  }
  return residual;
}

float SweepFrictionRows(btSolverBody* bodies, const btSolverConstraint* contacts, btSolverConstraint* rows,
                        const int* order, int count, float residual) {
  for (int j = 0; j < count; ++j) {
    btSolverConstraint& row = rows[order[j]];
    const float total = contacts[row.m_frictionIndex].m_appliedImpulse;
    if (total > 0.f) {
      row.m_lowerLimit = -(row.m_friction * total);
      row.m_upperLimit = row.m_friction * total;
      const float r = Bounded(bodies[row.m_solverBodyIdA], bodies[row.m_solverBodyIdB], row);
      residual = btMax(residual, r * r);
    }
  }
  return residual;
}

}  // namespace physics_internal

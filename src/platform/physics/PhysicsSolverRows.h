#pragma once
// The solver's rows: the three kinds of row Bullet's sequential impulses solve, computed with the
// very IEEE operations of Bullet's own scalar versions, in their order (each dot product added
// x, y, z; each impulse applied as Bullet's solver body applies it; no fused multiply-add), so a
// match plays out bit for bit as with Bullet's, only with four lanes at once where the order
// allows it. Each returns the row's residual (the impulse change over the row's inverse mass) as
// Bullet's do; a sweep folds its rows' squared residuals into the largest, as Bullet's rounds do.
struct btSolverBody;
struct btSolverConstraint;

namespace physics_internal {

// A row held between a lower and an upper limit (friction, joints).
float SolveBoundedRow(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row);
// A contact: only the lower limit.
float SolveContactRow(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row);
// A contact's split-impulse push on the bodies' push and turn velocities; nothing for a row that
// does not penetrate.
float SolvePushRow(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row);

// One round over `count` rows taken in `order`, starting from the largest squared residual so far.
float SweepContactRows(btSolverBody* bodies, const btSolverConstraint* rows, const int* order, int count,
                       float residual);
float SweepPushRows(btSolverBody* bodies, const btSolverConstraint* rows, const int* order, int count, float residual);
// Friction rows get their limits from their contact's impulse first; a row whose contact pushes
// nothing is left alone.
float SweepFrictionRows(btSolverBody* bodies, const btSolverConstraint* contacts, btSolverConstraint* rows,
                        const int* order, int count, float residual);

}  // namespace physics_internal

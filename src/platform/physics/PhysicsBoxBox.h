#pragma once
// Contact points of two boxes by separating axes: the three face normals of each box and the nine
// crosses of their edges. A face axis gives the other box's most opposed face clipped to the face's
// sides (at most four points, the deepest kept); an edge axis gives the closest points of the two
// edges. Points come as Bullet's box detector hands them on: on B, with the normal on B (pointing
// from B towards A) and a negative depth for an overlap.
#include <LinearMath/btTransform.h>

namespace physics_internal {

struct BoxBoxContacts {
  btVector3 normalOnB;
  btVector3 pointsOnB[4];
  btScalar depths[4];
  int count = 0;
};

// Fills `out` and returns its point count, 0 when some axis separates the boxes. `halfA` and
// `halfB` are the half extents (the shapes' margins included).
int FindBoxBoxContacts(const btTransform& a, const btVector3& halfA, const btTransform& b, const btVector3& halfB,
                       BoxBoxContacts& out);

}  // namespace physics_internal

// Bullet's pool of pair algorithms hands out blocks the size of its largest own algorithm and does
// not check the size asked for, so an algorithm of ours that outgrew the block would overrun it
// silently. Each of ours is checked against it where it is made.
#pragma once

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvexConcaveCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>

#include <algorithm>
#include <cstddef>

namespace physics_internal {
// The default configuration's block: its largest algorithm's size plus 16, down to a multiple of 16.
inline constexpr size_t kPairAlgorithmBlock =
    (std::max({sizeof(btConvexConvexAlgorithm), sizeof(btConvexConcaveCollisionAlgorithm),
               sizeof(btCompoundCollisionAlgorithm), sizeof(btCompoundCompoundCollisionAlgorithm)}) +
     16) &
    ~size_t{15};
}  // namespace physics_internal

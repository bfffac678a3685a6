#pragma once
#include <array>

#include "platform/base/Math.h"

// A plane as normal · p + distance = 0; the normal points to the side that counts as inside.
struct Plane {
  Vector3 normal{0.0f, 1.0f, 0.0f};
  float distance = 0.0f;
  float SignedDistance(const Vector3& p) const { return glm::dot(normal, p) + distance; }
};

// Left, right, bottom, top, near, far: the world-space planes of a view-projection (GL clip
// space, -w..w on every axis), normals pointing into the view.
using FrustumPlanes = std::array<Plane, 6>;
FrustumPlanes PlanesFromViewProjection(const Matrix4& viewProjection);

// True when the box lies inside or across the planes. Like every plane test it may keep a box
// that sits just outside a corner of the frustum, never drops one that is seen.
bool TestPlanesAABB(const FrustumPlanes& planes, const Bounds& box);

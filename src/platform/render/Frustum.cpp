#include "platform/render/Frustum.h"

FrustumPlanes PlanesFromViewProjection(const Matrix4& vp) {
  // Rows of the matrix: a point is inside where w ± x, w ± y and w ± z are all non-negative.
  const Vector4 r0(vp[0][0], vp[1][0], vp[2][0], vp[3][0]);
  const Vector4 r1(vp[0][1], vp[1][1], vp[2][1], vp[3][1]);
  const Vector4 r2(vp[0][2], vp[1][2], vp[2][2], vp[3][2]);
  const Vector4 r3(vp[0][3], vp[1][3], vp[2][3], vp[3][3]);
  const Vector4 rows[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
  FrustumPlanes planes;
  for (int i = 0; i < 6; ++i) {
    const Vector3 n(rows[i]);
    const float len = glm::length(n);
    planes[i].normal = len > 0.0f ? n / len : n;
    planes[i].distance = len > 0.0f ? rows[i].w / len : rows[i].w;
  }
  return planes;
}

bool TestPlanesAABB(const FrustumPlanes& planes, const Bounds& box) {
  const Vector3 c = box.center, e = box.Extents();
  for (const Plane& p : planes) {
    // The box's reach toward the plane's inside: if even that is behind the plane, it is out.
    const float reach = e.x * std::abs(p.normal.x) + e.y * std::abs(p.normal.y) + e.z * std::abs(p.normal.z);
    if (p.SignedDistance(c) + reach < 0.0f) return false;
  }
  return true;
}

// Separating axes of two boxes, in plain floats. Everything is worked out in A's frame from one
// rotation matrix between the boxes (and its absolute values), so a face axis costs a few products
// and no square root; the first axis that separates ends the test. Edge axes are weighed a little
// deeper than they are, so that a face (or an earlier edge) wins a near tie and a resting box keeps a
// steady set of points.
#include "platform/physics/PhysicsBoxBox.h"

#include <cmath>

namespace {

constexpr btScalar kParallel = 1e-5f;                   // added to |R|: keeps nearly parallel edges from separating
constexpr btScalar kParallelQ = 1 + kParallel - 5e-7f;  // |R| + kParallel above which two edges are parallel
constexpr btScalar kEdgeBias2 = 1.05f * 1.05f;          // an edge axis must overlap 5 % less, squared
constexpr btScalar kEdgeSlack = 1e-3f;                  // how far past its ends an edge may still touch
constexpr int kNext[3] = {1, 2, 0};
constexpr int kPrev[3] = {2, 0, 1};

// A point of the incident face in the reference face's frame: along its two sides and its normal.
struct FacePoint {
  btScalar c[4];  // the fourth pads a point to 16 bytes, one move to copy
};

// Keeps the part of the polygon with sign * c[axis] <= limit, in `out` or, when all of it is
// inside already, where it is (the answer says which).
template <int axis, int sign>
const FacePoint* ClipSide(const FacePoint* in, int& n, FacePoint* out, btScalar limit) {
  bool inside = true;
  for (int i = 0; i < n; ++i) inside &= sign * in[i].c[axis] <= limit;
  if (inside) return in;
  int count = 0;
  btScalar dp = sign * in[0].c[axis] - limit;
  for (int i = 0; i < n; ++i) {
    const FacePoint& p = in[i];
    const FacePoint& q = in[i + 1 == n ? 0 : i + 1];
    const btScalar dq = sign * q.c[axis] - limit;
    if (dp <= 0) out[count++] = p;
    if ((dp < 0 && dq > 0) || (dp > 0 && dq < 0)) {
      const btScalar t = dp / (dp - dq);
      FacePoint& x = out[count++];
      for (int k = 0; k < 3; ++k) x.c[k] = p.c[k] + t * (q.c[k] - p.c[k]);
    }
    dp = dq;
  }
  n = count;
  return out;
}

btScalar Cross2(const FacePoint& o, const FacePoint& a, const FacePoint& b) {
  return (a.c[0] - o.c[0]) * (b.c[1] - o.c[1]) - (a.c[1] - o.c[1]) * (b.c[0] - o.c[0]);
}

// Four of the points (more than four given): the deepest, the one farthest from it, the one that
// makes the widest triangle with those two, and the one farthest outside that triangle.
void KeepFour(FacePoint* points, int n) {
  int pick[4] = {0, 0, 0, 0};
  for (int i = 1; i < n; ++i)
    if (points[i].c[2] < points[pick[0]].c[2]) pick[0] = i;
  const FacePoint& p0 = points[pick[0]];
  btScalar far = -1;
  for (int i = 0; i < n; ++i) {
    const btScalar du = points[i].c[0] - p0.c[0], dw = points[i].c[1] - p0.c[1];
    const btScalar d2 = du * du + dw * dw;
    if (d2 > far) {
      far = d2;
      pick[1] = i;
    }
  }
  const FacePoint& p1 = points[pick[1]];
  btScalar wide = -1;
  btScalar turn = 1;
  for (int i = 0; i < n; ++i) {
    const btScalar a = Cross2(p0, p1, points[i]);
    if (std::fabs(a) > wide) {
      wide = std::fabs(a);
      pick[2] = i;
      turn = a < 0 ? -1 : 1;
    }
  }
  const FacePoint& p2 = points[pick[2]];
  btScalar outside = BT_LARGE_FLOAT;
  pick[3] = -1;
  for (int i = 0; i < n; ++i) {
    if (i == pick[0] || i == pick[1] || i == pick[2]) continue;
    btScalar a = turn * Cross2(p0, p1, points[i]);
    const btScalar b = turn * Cross2(p1, p2, points[i]), c = turn * Cross2(p2, p0, points[i]);
    if (b < a) a = b;
    if (c < a) a = c;
    if (a < outside) {
      outside = a;
      pick[3] = i;
    }
  }
  FacePoint kept[4];
  for (int k = 0; k < 4; ++k) kept[k] = points[pick[k]];
  for (int k = 0; k < 4; ++k) points[k] = kept[k];
}

// What the axis tests share: the rotation from B's frame to A's and its absolute values, the
// centres' offset in each frame, and the best axis so far.
struct Axes {
  btScalar r[3][3], q[3][3], da[3], db[3], ha[3], hb[3];
  btScalar best2 = BT_LARGE_FLOAT;  // the best axis's squared overlap
  btScalar edgeOverlap = 0, edgeLen2 = 1;
  int code = -1;  // 0-2 A's faces, 3-5 B's, 6 + 3 i + j A's edge i across B's edge j
};

// Whether A's edge i across B's edge j separates the boxes; if not, taken as the best axis when it
// overlaps clearly less. Its cross is never longer than 1, so most lose before it is measured.
template <int i, int j>
inline bool SeparatedAcross(Axes& x) {
  constexpr int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
  if (x.q[i][j] > kParallelQ) return false;
  const btScalar s = std::fabs(x.da[i2] * x.r[i1][j] - x.da[i1] * x.r[i2][j]) -
                     (x.ha[i1] * x.q[i2][j] + x.ha[i2] * x.q[i1][j] + x.hb[j1] * x.q[i][j2] + x.hb[j2] * x.q[i][j1]);
  if (s > 0) return true;
  const btScalar weighed = kEdgeBias2 * s * s;
  if (weighed < x.best2) {
    const btScalar len2 = x.r[i1][j] * x.r[i1][j] + x.r[i2][j] * x.r[i2][j];
    if (weighed < x.best2 * len2) {
      x.best2 = s * s / len2;
      x.code = 6 + 3 * i + j;
      x.edgeOverlap = s;
      x.edgeLen2 = len2;
    }
  }
  return false;
}

btVector3 Column(const btMatrix3x3& m, int k) { return btVector3(m[0][k], m[1][k], m[2][k]); }

}  // namespace

int physics_internal::FindBoxBoxContacts(const btTransform& ta, const btVector3& halfA, const btTransform& tb,
                                         const btVector3& halfB, BoxBoxContacts& out) {
  out.count = 0;
  const btMatrix3x3& ma = ta.getBasis();
  const btMatrix3x3& mb = tb.getBasis();
  const btVector3 apart = tb.getOrigin() - ta.getOrigin();
  Axes x;
  for (int k = 0; k < 3; ++k) {
    x.ha[k] = halfA[k];
    x.hb[k] = halfB[k];
  }
  // r[i][j] = A's axis i . B's axis j (the axes are the bases' columns).
  for (int i = 0; i < 3; ++i) {
    x.da[i] = ma[0][i] * apart[0] + ma[1][i] * apart[1] + ma[2][i] * apart[2];
    x.db[i] = mb[0][i] * apart[0] + mb[1][i] * apart[1] + mb[2][i] * apart[2];
    for (int j = 0; j < 3; ++j) {
      x.r[i][j] = ma[0][i] * mb[0][j] + ma[1][i] * mb[1][j] + ma[2][i] * mb[2][j];
      x.q[i][j] = std::fabs(x.r[i][j]) + kParallel;
    }
  }

  // The axis of least overlap, compared as squared overlaps (an edge's divided by its cross's length).
  // An edge axis must overlap 5 % less than the best axis before it, face or edge, to be taken.
  const btScalar* ha = x.ha;
  const btScalar* hb = x.hb;
  for (int i = 0; i < 3; ++i) {
    const btScalar s = std::fabs(x.da[i]) - (ha[i] + hb[0] * x.q[i][0] + hb[1] * x.q[i][1] + hb[2] * x.q[i][2]);
    if (s > 0) return 0;
    if (s * s < x.best2) {
      x.best2 = s * s;
      x.code = i;
    }
  }
  for (int j = 0; j < 3; ++j) {
    const btScalar s = std::fabs(x.db[j]) - (hb[j] + ha[0] * x.q[0][j] + ha[1] * x.q[1][j] + ha[2] * x.q[2][j]);
    if (s > 0) return 0;
    if (s * s < x.best2) {
      x.best2 = s * s;
      x.code = 3 + j;
    }
  }
  const int faceCode = x.code;
  if (SeparatedAcross<0, 0>(x) || SeparatedAcross<0, 1>(x) || SeparatedAcross<0, 2>(x) || SeparatedAcross<1, 0>(x) ||
      SeparatedAcross<1, 1>(x) || SeparatedAcross<1, 2>(x) || SeparatedAcross<2, 0>(x) || SeparatedAcross<2, 1>(x) ||
      SeparatedAcross<2, 2>(x))
    return 0;
  int code = x.code;

  if (code >= 6) {
    // Edge against edge: the closest points of the two edges nearest each other along the axis.
    const int i = (code - 6) / 3, j = (code - 6) % 3;
    const btVector3 ua = Column(ma, i);
    const btVector3 ub = Column(mb, j);
    const btScalar len = std::sqrt(x.edgeLen2);
    btVector3 n = ua.cross(ub) / len;
    if (n.dot(apart) < 0) n = -n;
    btVector3 pa = ta.getOrigin();
    btVector3 pb = tb.getOrigin();
    for (int k = 0; k < 3; ++k) {
      if (k != i) {
        const btVector3 axis = Column(ma, k);
        pa += axis * (n.dot(axis) > 0 ? ha[k] : -ha[k]);
      }
      if (k != j) {
        const btVector3 axis = Column(mb, k);
        pb -= axis * (n.dot(axis) > 0 ? hb[k] : -hb[k]);
      }
    }
    const btVector3 w = pb - pa;
    const btScalar c = x.r[i][j];
    const btScalar q1 = ua.dot(w), q2 = ub.dot(w);
    const btScalar den = x.edgeLen2;  // 1 - c * c for unit axes
    const btScalar onA = (q1 - c * q2) / den, onB = (c * q1 - q2) / den;
    // Closest points beyond an edge's ends: the edges do not meet there, a face holds the contact.
    if (std::fabs(onA) <= ha[i] + kEdgeSlack && std::fabs(onB) <= hb[j] + kEdgeSlack) {
      out.normalOnB = -n;
      out.pointsOnB[0] = pb + ub * (onB < -hb[j] ? -hb[j] : onB > hb[j] ? hb[j] : onB);
      out.depths[0] = x.edgeOverlap / len;
      out.count = 1;
      return 1;
    }
    code = faceCode;
  }

  // Face: the reference face is the one of the axis; the incident face the other box's face that
  // looks most against it. Its corners go into the reference face's frame (u, w along its sides, h
  // along its normal from the face) and are clipped to the face's sides.
  const bool refA = code < 3;
  const int k = refA ? code : code - 3;
  const int k1 = kNext[k], k2 = kPrev[k];
  const btMatrix3x3& mr = refA ? ma : mb;
  const btScalar* hr = refA ? ha : hb;
  const btScalar* hi = refA ? hb : ha;
  // rr[a][b]: the reference box's axis a against the incident box's axis b; toward: the incident
  // centre's offset along the reference axes.
  btScalar rr[3][3], toward[3];
  for (int a = 0; a < 3; ++a) {
    toward[a] = refA ? x.da[a] : -x.db[a];
    for (int b = 0; b < 3; ++b) rr[a][b] = refA ? x.r[a][b] : x.r[b][a];
  }
  const btScalar sign = toward[k] < 0 ? -1.0f : 1.0f;
  int m = 0;
  btScalar most = std::fabs(rr[k][0]);
  for (int b = 1; b < 3; ++b)
    if (std::fabs(rr[k][b]) > most) {
      most = std::fabs(rr[k][b]);
      m = b;
    }
  const int m1 = kNext[m], m2 = kPrev[m];
  const btScalar toFace = sign * rr[k][m] > 0 ? -hi[m] : hi[m];
  const btScalar centre[3] = {toward[k1] + toFace * rr[k1][m], toward[k2] + toFace * rr[k2][m],
                              sign * toward[k] + toFace * sign * rr[k][m] - hr[k]};
  const btScalar e1[3] = {hi[m1] * rr[k1][m1], hi[m1] * rr[k2][m1], hi[m1] * sign * rr[k][m1]};
  const btScalar e2[3] = {hi[m2] * rr[k1][m2], hi[m2] * rr[k2][m2], hi[m2] * sign * rr[k][m2]};
  FacePoint corners[4], one[8], other[8];
  for (int c = 0; c < 3; ++c) {
    corners[0].c[c] = centre[c] + e1[c] + e2[c];
    corners[1].c[c] = centre[c] - e1[c] + e2[c];
    corners[2].c[c] = centre[c] - e1[c] - e2[c];
    corners[3].c[c] = centre[c] + e1[c] - e2[c];
  }
  for (FacePoint& c : corners) c.c[3] = 0;
  int n = 4;
  const FacePoint* clipped = ClipSide<0, 1>(corners, n, one, hr[k1]);
  clipped = ClipSide<0, -1>(clipped, n, clipped == one ? other : one, hr[k1]);
  clipped = ClipSide<1, 1>(clipped, n, clipped == one ? other : one, hr[k2]);
  clipped = ClipSide<1, -1>(clipped, n, clipped == one ? other : one, hr[k2]);

  FacePoint poly[8];
  int below = 0;
  for (int p = 0; p < n; ++p)
    if (clipped[p].c[2] <= 0) poly[below++] = clipped[p];
  if (below == 0) return 0;
  if (below > 4) {
    KeepFour(poly, below);
    below = 4;
  } else if (below == 4) {
    // Round the polygon the points go corner, opposite corner, and the other two: the solver meets
    // them in this order, and a first push at one corner is then balanced by the next at once.
    const FacePoint second = poly[1];
    poly[1] = poly[2];
    poly[2] = second;
  }

  const btVector3 t1 = Column(mr, k1);
  const btVector3 t2 = Column(mr, k2);
  const btVector3 normal = Column(mr, k) * sign;
  const btVector3 faceCentre = (refA ? ta : tb).getOrigin() + normal * hr[k];
  // On B: the clipped points themselves when B holds the incident face, else their feet on B's face.
  out.normalOnB = refA ? -normal : normal;
  for (int p = 0; p < below; ++p) {
    btVector3 at = faceCentre + t1 * poly[p].c[0] + t2 * poly[p].c[1];
    if (refA) at += normal * poly[p].c[2];
    out.pointsOnB[p] = at;
    out.depths[p] = poly[p].c[2];
  }
  out.count = below;
  return below;
}

#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/PhysicsFixture.h"
#include "platform/base/Math.h"
#include "platform/physics/PhysicsBoxBox.h"
#include "platform/physics/PhysicsInternal.h"

namespace {

using physics_internal::BoxBoxContacts;
using physics_internal::FindBoxBoxContacts;

struct Pose {
  btVector3 half;
  btVector3 at;
  btQuaternion turn;
  btTransform Place() const { return btTransform(turn, at); }
};

struct Found {
  std::vector<btVector3> pointsOnB;
  std::vector<btScalar> depths;
  btVector3 normalOnB{0, 0, 0};
  int Count() const { return static_cast<int>(pointsOnB.size()); }
  btScalar Deepest() const { return *std::min_element(depths.begin(), depths.end()); }
};

struct Recorder : btDiscreteCollisionDetectorInterface::Result {
  void setShapeIdentifiersA(int, int) override {}
  void setShapeIdentifiersB(int, int) override {}
  void addContactPoint(const btVector3& normalOnB, const btVector3& pointOnB, btScalar depth) override {
    found.normalOnB = normalOnB;
    found.pointsOnB.push_back(pointOnB);
    found.depths.push_back(depth);
  }
  Found found;
};

Found Bullets(const Pose& a, const Pose& b) {
  btBoxShape boxA(a.half), boxB(b.half);
  btBoxBoxDetector detector(&boxA, &boxB);
  btDiscreteCollisionDetectorInterface::ClosestPointInput input;
  input.m_transformA = a.Place();
  input.m_transformB = b.Place();
  Recorder recorder;
  detector.getClosestPoints(input, recorder, nullptr);
  return recorder.found;
}

Found Ours(const Pose& a, const Pose& b) {
  BoxBoxContacts contacts;
  Found found;
  FindBoxBoxContacts(a.Place(), a.half, b.Place(), b.half, contacts);
  for (int i = 0; i < contacts.count; ++i) {
    found.pointsOnB.push_back(contacts.pointsOnB[i]);
    found.depths.push_back(contacts.depths[i]);
  }
  found.normalOnB = contacts.normalOnB;
  return found;
}

btQuaternion Euler(float x, float y, float z) {
  btQuaternion q;
  q.setEulerZYX(btRadians(z), btRadians(y), btRadians(x));
  return q;
}

// How far a point lies outside the box (0 inside).
btScalar Outside(const Pose& box, const btVector3& point) {
  const btVector3 local = box.Place().invXform(point);
  btScalar worst = 0;
  for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(local[k]) - box.half[k]);
  return worst;
}

// The boxes' overlap along an axis, from their corners.
btScalar Overlap(const Pose& a, const Pose& b, const btVector3& axis) {
  btScalar low[2] = {BT_LARGE_FLOAT, BT_LARGE_FLOAT}, high[2] = {-BT_LARGE_FLOAT, -BT_LARGE_FLOAT};
  const Pose* boxes[2] = {&a, &b};
  for (int k = 0; k < 2; ++k)
    for (int corner = 0; corner < 8; ++corner) {
      const btVector3& h = boxes[k]->half;
      const btVector3 local(corner & 1 ? h.x() : -h.x(), corner & 2 ? h.y() : -h.y(), corner & 4 ? h.z() : -h.z());
      const btScalar x = boxes[k]->Place()(local).dot(axis);
      low[k] = std::min(low[k], x);
      high[k] = std::max(high[k], x);
    }
  return std::min(high[0] - low[1], high[1] - low[0]);
}

// Whether one of the fifteen axes overlaps clearly least (every other axis by a tenth more), and which.
bool ClearAxis(const Pose& a, const Pose& b, btVector3& least) {
  const btMatrix3x3 ra(a.turn), rb(b.turn);
  std::vector<btVector3> axes;
  for (int i = 0; i < 3; ++i) axes.push_back(ra.getColumn(i));
  for (int j = 0; j < 3; ++j) axes.push_back(rb.getColumn(j));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const btVector3 cross = ra.getColumn(i).cross(rb.getColumn(j));
      if (cross.length() > 1e-3f) axes.push_back(cross.normalized());
    }
  std::vector<btScalar> overlaps;
  for (const btVector3& axis : axes) overlaps.push_back(Overlap(a, b, axis));
  const size_t best = std::min_element(overlaps.begin(), overlaps.end()) - overlaps.begin();
  least = axes[best];
  for (size_t k = 0; k < axes.size(); ++k)
    if (k != best && std::fabs(axes[k].dot(least)) < 0.999f && overlaps[k] < 1.1f * overlaps[best]) return false;
  return true;
}

// What must hold of our points whatever Bullet found: at most four, each with an overlap (a
// negative depth) no deeper than the boxes allow, on B and, moved by its depth along the normal, on A.
void ExpectSound(const Pose& a, const Pose& b, const Found& ours, const std::string& what) {
  ASSERT_LE(ours.Count(), 4) << what;
  if (!ours.Count()) return;
  EXPECT_NEAR(ours.normalOnB.length(), 1.0f, 1e-4f) << what;
  for (int i = 0; i < ours.Count(); ++i) {
    EXPECT_LE(ours.depths[i], 1e-5f) << what;
    EXPECT_LE(Outside(b, ours.pointsOnB[i]), 2e-3f) << what << " point " << i << " outside B";
    const btVector3 onA = ours.pointsOnB[i] + ours.normalOnB * ours.depths[i];
    EXPECT_LE(Outside(a, onA), 2e-3f) << what << " point " << i << " outside A";
  }
}

// Against Bullet's detector on poses that show each kind of contact: the same verdict, the same
// normal, the same deepest depth, points inside both boxes.
TEST(BoxBoxTest, PosesAgreeWithBulletsDetector) {
  const btVector3 cube(1, 1, 1);
  const btQuaternion straight = btQuaternion::getIdentity();
  struct Case {
    const char* name;
    Pose a, b;
    bool touching;
    bool clearAxis;  // one axis overlaps least by a clear margin, so the normal is certain
  };
  const Case cases[] = {
      {"stacked face to face", {cube, {0, 0, 0}, straight}, {cube, {0.1f, 1.95f, -0.2f}, straight}, true, true},
      {"stacked, B below", {cube, {0, 0, 0}, straight}, {cube, {0.3f, -1.9f, 0.1f}, straight}, true, true},
      {"side by side, turned 45 degrees",
       {cube, {0, 0, 0}, straight},
       {cube, {2.3f, 0.2f, 0}, Euler(0, 45, 0)},
       true,
       true},
      {"edge across edge", {cube, {0, 0, 0}, Euler(45, 0, 0)}, {cube, {0, 2.75f, 0}, Euler(0, 0, 45)}, true, true},
      {"vertex into face",
       {cube, {0, 0, 0}, straight},
       {cube, {0.2f, 2.5f, 0.1f}, btQuaternion(btVector3(-1, 0, 1).normalized(), std::acos(1 / std::sqrt(3.0f)))},
       true,
       true},
      {"deep overlap of a heap",
       {cube, {0, 0, 0}, Euler(10, 20, 30)},
       {cube, {0.9f, 1.1f, 0.4f}, Euler(-25, 5, 60)},
       true,
       false},
      {"deep overlap, faces nearly parallel",
       {cube, {0, 0, 0}, straight},
       {cube, {0.3f, 1.2f, 0.2f}, Euler(3, 4, 2)},
       true,
       true},
      {"coincident", {cube, {0, 0, 0}, Euler(5, 10, 15)}, {cube, {0, 0, 0}, Euler(5, 10, 15)}, true, false},
      {"cube on a long wall box",
       {btVector3(10, 1, 1), {0, 0, 0}, straight},
       {cube, {4, 1.97f, 0}, Euler(0, 30, 0)},
       true,
       true},
      {"cube against a wall's end",
       {btVector3(10, 1, 1), {0, 0, 0}, straight},
       {cube, {10.9f, 0.5f, 0}, Euler(0, 20, 0)},
       true,
       true},
      {"just apart", {cube, {0, 0, 0}, straight}, {cube, {2.01f, 0.3f, 0}, straight}, false, true},
      {"just apart, turned",
       {cube, {0, 0, 0}, straight},
       {cube, {1 + std::sqrt(2.0f) + 0.01f, 0, 0}, Euler(0, 45, 0)},
       false,
       true},
      {"apart across an edge axis only",
       {cube, {0, 0, 0}, Euler(45, 0, 0)},
       {cube, {0, 2 * std::sqrt(2.0f) + 0.01f, 0}, Euler(0, 0, 45)},
       false,
       true},
      {"just touching", {cube, {0, 0, 0}, straight}, {cube, {0.5f, 0, 1.999f}, straight}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Found bullets = Bullets(c.a, c.b);
    const Found ours = Ours(c.a, c.b);
    ASSERT_EQ(bullets.Count() > 0, c.touching) << "the case itself";
    ASSERT_EQ(ours.Count() > 0, c.touching);
    ExpectSound(c.a, c.b, ours, c.name);
    if (!c.touching) continue;
    if (c.clearAxis) {
      EXPECT_GT(ours.normalOnB.dot(bullets.normalOnB), 0.9999f)
          << "ours " << ours.normalOnB.x() << " " << ours.normalOnB.y() << " " << ours.normalOnB.z();
      EXPECT_NEAR(ours.Deepest(), bullets.Deepest(), 2e-3f);
      EXPECT_EQ(ours.Count(), bullets.Count());
    }
  }
}

// A few thousand seeded poses of cubes and wall boxes, turned anyhow, from apart to deep inside
// each other: away from ties the same verdict, and where one axis overlaps clearly least the normal
// along it and Bullet's deepest depth.
TEST(BoxBoxTest, RandomPosesAgreeWithBulletsDetector) {
  std::mt19937 random(20261225);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::normal_distribution<float> gauss;
  const auto turn = [&] {
    btQuaternion q(gauss(random), gauss(random), gauss(random), gauss(random));
    return q.normalized();
  };
  int touching = 0, compared = 0;
  for (int i = 0; i < 4000; ++i) {
    const bool wall = i % 8 == 7;
    const Pose a{wall ? btVector3(6, 1.5f, 0.5f) : btVector3(1, 1, 1), {0, 0, 0}, turn()};
    const btScalar reach = wall ? 6.5f : 2.2f;
    Pose b{btVector3(1, 1, 1) * (i % 5 == 4 ? 0.6f : 1.0f), {unit(random), unit(random), unit(random)}, turn()};
    b.at *= reach;
    const std::string what = "pose " + std::to_string(i);
    const Found bullets = Bullets(a, b);
    const Found ours = Ours(a, b);
    ExpectSound(a, b, ours, what);

    // A tie: a pose within a millimetre of its verdict changing.
    Pose grown = b, shrunk = b;
    grown.half += btVector3(1e-3f, 1e-3f, 1e-3f);
    shrunk.half -= btVector3(1e-3f, 1e-3f, 1e-3f);
    if ((Ours(a, grown).Count() > 0) != (Ours(a, shrunk).Count() > 0)) continue;
    ASSERT_EQ(ours.Count() > 0, bullets.Count() > 0) << what;
    if (!ours.Count()) continue;
    ++touching;

    btVector3 axis;
    if (!ClearAxis(a, b, axis)) continue;
    ++compared;
    EXPECT_GT(std::fabs(ours.normalOnB.dot(axis)), 0.999f) << what;
    EXPECT_GT(ours.normalOnB.dot(bullets.normalOnB), 0.999f) << what;
    EXPECT_NEAR(ours.Deepest(), bullets.Deepest(), 2e-3f) << what;
  }
  // The poses reach all cases: most touch, and most of those have a clear axis.
  EXPECT_GT(touching, 1500);
  EXPECT_GT(compared, touching / 2);
}

// Through the world's step, which uses our detector: boxes dropped, stacked, turned and started
// inside each other come to rest where they should. A normal turned the wrong way, a point on the
// wrong box or a depth of the wrong sign sinks them, launches them or leaves them tilted.
class BoxBoxWorldTest : public PhysicsTest {};

TEST_F(BoxBoxWorldTest, BoxesComeToRestWhereTheyShould) {
  world->SetGravity({0.0f, -9.81f, 0.0f});
  Ground(200.0f);
  struct Drop {
    const char* name;
    Vector3 at, turn, size;
    float restY;  // its centre's height at rest
  };
  const Drop drops[] = {
      {"flat", {0, 1.5f, 0}, {0, 0, 0}, Vector3(2), 1},
      {"turned about up", {8, 1.2f, 0}, {0, 37, 0}, Vector3(2), 1},
      {"on an edge", {16, 1.6f, 0}, {0, 0, 44}, Vector3(2), 1},
      {"on a corner", {24, 2.0f, 0}, {35, 10, 40}, Vector3(2), 1},
      {"tower 1", {0, 1.0f, 10}, {0, 0, 0}, Vector3(2), 1},
      {"tower 2", {0.2f, 3.05f, 10}, {0, 20, 0}, Vector3(2), 3},
      {"tower 3", {0.1f, 5.1f, 10}, {0, 40, 0}, Vector3(2), 5},
      {"inside a", {10, 1.0f, 10}, {0, 0, 0}, Vector3(2), 1},
      {"inside b", {11.1f, 1.0f, 10.2f}, {0, 10, 0}, Vector3(2), 1},
      {"wall", {0, 1.0f, 20}, {0, 0, 0}, Vector3(20, 2, 2), 1},
      {"on the wall", {5, 3.2f, 20}, {0, 25, 0}, Vector3(1), 2.5f},
  };
  std::vector<GameObject*> boxes;
  for (const Drop& d : drops) {
    GameObject* go = Box(d.name, d.at, d.size, Body::Simulated);
    go->GetTransform()->SetRotation(math::Euler(d.turn.x, d.turn.y, d.turn.z));
    boxes.push_back(go);
  }
  Steps(150);
  for (size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(drops[i].name);
    const Transform* t = boxes[i]->GetTransform();
    EXPECT_NEAR(t->Position().y, drops[i].restY, 0.06f);
    // Resting on a face: one of its axes points straight up.
    const Vector3 up = t->Rotation() * Vector3(0, 1, 0), side = t->Rotation() * Vector3(1, 0, 0),
                  front = t->Rotation() * Vector3(0, 0, 1);
    EXPECT_GT(std::max({std::fabs(up.y), std::fabs(side.y), std::fabs(front.y)}), 0.995f);
    EXPECT_LT(glm::length(boxes[i]->GetComponent<Rigidbody>()->Velocity()), 0.05f);
  }
  // The two started inside each other were pushed apart, the tower stands.
  EXPECT_GT(glm::length(boxes[8]->GetTransform()->Position() - boxes[7]->GetTransform()->Position()), 1.95f);
  EXPECT_LT(std::fabs(boxes[6]->GetTransform()->Position().x - drops[6].at.x), 0.1f);
}

// A box that hits a wall face on at speed stops against it: its four points must not leave it
// drifting back or spinning (the solver meets them one by one).
TEST_F(BoxBoxWorldTest, ABoxThatHitsAWallFaceOnStopsAgainstIt) {
  world->SetGravity(Vector3(0.0f));
  GameObject* wall = Box("Wall", {10.0f, 0.0f, 0.0f}, Vector3(2.0f), Body::Kinematic);
  wall->GetTransform()->SetLocalScale(Vector3(10.0f));
  GameObject* box = Box("Box", {-5.0f, 0.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
  auto* rb = box->GetComponent<Rigidbody>();
  rb->SetVelocity({6.0f, 0.0f, 0.0f});
  Steps(60);
  EXPECT_NEAR(box->GetTransform()->Position().x, -1.0f, 0.02f);
  EXPECT_LT(glm::length(rb->Velocity()), 0.01f);
  EXPECT_LT(glm::length(rb->AngularVelocity()), 0.01f);
}

}  // namespace

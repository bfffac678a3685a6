/*
 * Checks what rays, sphere casts, overlaps and closest points find, in which order and at what
 * distance. Most tests place colliders at round coordinates so that the expected distances can be
 * worked out by hand, run a query through Physics and compare hits or names. New colliders, layer
 * changes and switched-off objects show up in the very next query, but a moved transform needs a
 * step first, or automatic syncing. Layer masks and the trigger setting decide what a query may
 * report.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "common/PhysicsFixture.h"
#include "platform/render/MeshRenderer.h"

namespace {

// Both helpers turn results into object names in the order the query gave them, so one comparison
// checks contents and order together.
class QueryTest : public PhysicsTest {
 protected:
  static std::vector<std::string> Names(const std::vector<Collider*>& cs) {
    std::vector<std::string> out;
    for (Collider* c : cs) out.push_back(c->GetGameObject()->Name());
    return out;
  }
  static std::vector<std::string> Names(const std::vector<RaycastHit>& hits) {
    std::vector<std::string> out;
    for (auto& h : hits) out.push_back(h.collider->GetGameObject()->Name());
    return out;
  }
};

// kTemp holds nothing until a test moves an object there, so a mask of that bit alone picks out
// exactly that object.
constexpr int kA = 8, kB = 9, kC = 11, kTemp = 12;

TEST_F(QueryTest, SphereCastHitsOnlyTheMaskedLayers) {
  // Three kinematic walls across the path, faces at x = 9, 19 and 29.
  GameObject* a = Box("A", {10.0f, 0.0f, 0.0f}, {2.0f, 10.0f, 10.0f}, Body::Kinematic, kA);
  Box("B", {20.0f, 0.0f, 0.0f}, {2.0f, 10.0f, 10.0f}, Body::Kinematic, kB);
  GameObject* c = Box("C", {30.0f, 0.0f, 0.0f}, {2.0f, 10.0f, 10.0f}, Body::Kinematic, kC);
  struct Case {
    LayerMask mask;
    const char* expected;  // nullptr: no hit
    // How far the sphere's centre travels, not where it touches: the face at x = 9 less the radius
    // 0.5 gives 8.5.
    float distance;
  };
  const Case cases[] = {
      {kAllLayers, "A", 8.5f},
      {1u << kA, "A", 8.5f},
      {1u << kB, "B", 18.5f},
      {1u << kC, "C", 28.5f},
      {(1u << kB) | (1u << kC), "B", 18.5f},
      {1u << kTemp, nullptr, 0.0f},
      {1u << kC, nullptr, 0.0f},  // the last one with a short reach
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(i);
    // The last case differs from the fourth in its reach alone: the third wall needs 28.5 and gets
    // 20.
    const float reach = i + 1 == std::size(cases) ? 20.0f : 100.0f;
    RaycastHit hit;
    const bool found = Physics::SphereCast({0.0f, 0.0f, 0.0f}, 0.5f, {1, 0, 0}, reach, k.mask, hit);
    ASSERT_EQ(found, k.expected != nullptr);
    // Without a hit there is nothing to read from the result.
    if (!found) continue;
    EXPECT_EQ(hit.collider->GetGameObject()->Name(), k.expected);
    EXPECT_NEAR(hit.distance, k.distance, 0.01f);
    // The touching point lies one radius ahead of the centre, which brings it back to the wall's
    // face: 8.5 + 0.5 = 9.
    EXPECT_NEAR(hit.point.x, k.distance + 0.5f, 0.01f);
    // The normal points out of the wall towards where the sphere came from.
    EXPECT_NEAR(glm::length(hit.normal - Vector3(-1, 0, 0)), 0.0f, 1e-3f);
  }

  // A wall moved to a private layer just before the cast is the only thing that cast can hit.
  c->SetLayer(kTemp);
  RaycastHit hit;
  ASSERT_TRUE(Physics::SphereCast({0.0f, 0.0f, 0.0f}, 0.5f, {1, 0, 0}, 100.0f, 1u << kTemp, hit));
  EXPECT_EQ(hit.collider->GetGameObject(), c);
  EXPECT_FALSE(Physics::SphereCast({0.0f, 0.0f, 0.0f}, 0.5f, {1, 0, 0}, 100.0f, 1u << kC, hit));
  c->SetLayer(kC);
  // The sphere does not report what it already overlaps at its start.
  ASSERT_TRUE(Physics::SphereCast({9.6f, 0.0f, 0.0f}, 0.5f, {1, 0, 0}, 100.0f, kAllLayers, hit));
  // The start at x = 9.6 with radius 0.5 lies within the first wall, which covers 9 to 11, so the
  // next wall is the first one reported.
  EXPECT_EQ(hit.collider->GetGameObject()->Name(), "B");
  // Nor what is switched off.
  a->SetActive(false);
  ASSERT_TRUE(Physics::SphereCast({0.0f, 0.0f, 0.0f}, 0.5f, {1, 0, 0}, 100.0f, kAllLayers, hit));
  EXPECT_EQ(hit.collider->GetGameObject()->Name(), "B");
}

TEST_F(QueryTest, SphereCastAtOneColliderHitsWhatAWorldCastAtItAloneHits) {
  // Walls of every kind across the path and beside it: a static box, a kinematic one, a piece of a
  // body of two, a trigger and a switched-off box. A cast at one of them must give exactly the
  // hit of a world cast with that one alone on a private layer.
  std::vector<GameObject*> targets = {
      Box("Static", {10.0f, 0.0f, 0.0f}, {2.0f, 10.0f, 10.0f}, Body::Static, kA),
      Box("Kinematic", {20.0f, 0.5f, 0.3f}, {2.0f, 3.0f, 3.0f}, Body::Kinematic, kB),
      Box("Aside", {20.0f, 9.0f, 0.0f}, Vector3(2.0f), Body::Kinematic, kB),
      Box("Zone", {25.0f, 0.0f, 0.0f}, Vector3(2.0f), Body::Kinematic, kC),
      Box("Off", {27.0f, 0.0f, 0.0f}, Vector3(2.0f), Body::Kinematic, kC),
  };
  // The indices follow the order of the list above: 3 is the trigger and 4 the box that gets
  // switched off.
  targets[3]->GetComponent<BoxCollider>()->SetIsTrigger(true);
  targets[4]->SetActive(false);
  GameObject* body = GameObject::Create("Body");
  body->GetTransform()->SetPosition({40.0f, 0.0f, 0.0f});
  body->AddComponent<Rigidbody>()->SetIsKinematic(true);
  // The two pieces share one body, so a cast at one of them must not answer with the hit of the
  // other.
  for (float dx : {0.0f, 4.0f}) {
    GameObject* piece = GameObject::Create("Piece" + std::to_string(static_cast<int>(dx)), body->GetTransform());
    piece->GetTransform()->SetLocalPosition({dx, 0.2f, 0.0f});
    piece->AddComponent<BoxCollider>()->SetSize(Vector3(2.0f));
    targets.push_back(piece);
  }
  struct Cast {
    Vector3 origin, direction;
    float reach, radius;
    QueryTriggers triggers;
  };
  const Cast casts[] = {
      {{0, 0, 0}, {1, 0, 0}, 100.0f, 0.5f, QueryTriggers::Ignore},
      {{0, 0, 0}, {1, 0, 0}, 100.0f, 0.1f, QueryTriggers::Collide},
      {{0, 0, 0}, {1, 0, 0}, 15.0f, 0.5f, QueryTriggers::Ignore},  // reaches the first wall only
      {{30, 0, 0}, {-1, 0.1f, 0}, 30.0f, 0.25f, QueryTriggers::Ignore},
      {{10, 0, 0}, {1, 0, 0}, 100.0f, 0.1f, QueryTriggers::Ignore},  // starts inside the first wall
      {{20, 9, -5}, {0, 0, 1}, 10.0f, 0.1f, QueryTriggers::Ignore},
      {{0, 30, 0}, {0, 1, 0}, 100.0f, 0.5f, QueryTriggers::Ignore},  // away from all of them
  };
  int hits = 0;
  for (GameObject* target : targets) {
    Collider* collider = target->GetComponent<BoxCollider>();
    for (size_t i = 0; i < std::size(casts); ++i) {
      const Cast& k = casts[i];
      SCOPED_TRACE(target->Name() + " cast " + std::to_string(i));
      RaycastHit alone, world;
      // Runs while the target is still on its own layer, so a cast at one collider has to work
      // without any help from a mask.
      const bool hitAlone =
          Physics::SphereCastCollider(collider, k.origin, k.radius, k.direction, k.reach, alone, k.triggers);
      // The layer is kept and put back after the cast, so that the next target is again alone on
      // the private layer.
      const int layer = target->Layer();
      target->SetLayer(kTemp);
      const bool hitWorld =
          Physics::SphereCast(k.origin, k.radius, k.direction, k.reach, 1u << kTemp, world, k.triggers);
      target->SetLayer(layer);
      // Misses have to agree as well, such as the trigger when triggers are ignored or the box
      // that is switched off.
      ASSERT_EQ(hitAlone, hitWorld);
      if (!hitWorld) continue;
      ++hits;
      EXPECT_EQ(alone.collider, collider);
      // Compared exactly and not within a tolerance, as game code may use either call and expect
      // the same numbers.
      EXPECT_EQ(alone.distance, world.distance);
      EXPECT_EQ(alone.point, world.point);
      EXPECT_EQ(alone.normal, world.normal);
    }
  }
  // If both calls found nothing everywhere they would agree in every row; this asks for enough
  // real hits.
  EXPECT_GE(hits, 8);
  RaycastHit hit;
  // A null collider is answered with no hit.
  EXPECT_FALSE(Physics::SphereCastCollider(nullptr, {0, 0, 0}, 0.5f, {1, 0, 0}, 100.0f, hit));
}

TEST_F(QueryTest, RaycastAllReturnsEveryColliderSortedByDistance) {
  // Made out of order; the ray along +x meets their near faces at 9, 19, 29 and 39.
  for (float x : {30.0f, 10.0f, 40.0f, 20.0f}) Box("Box" + std::to_string(static_cast<int>(x)), {x, 0.0f, 0.0f});
  // The near face of this trigger is at 24, between the second and third box.
  GameObject* zone = Box("Zone", {25.0f, 0.0f, 0.0f}, Vector3(2.0f), Body::Kinematic);
  zone->GetComponent<BoxCollider>()->SetIsTrigger(true);
  // A body of two child colliders across the ray gives a hit for each.
  GameObject* body = GameObject::Create("Body");
  body->GetTransform()->SetPosition({50.0f, 0.0f, 0.0f});
  body->AddComponent<Rigidbody>()->SetIsKinematic(true);
  for (float dx : {0.0f, 4.0f}) {
    GameObject* piece = GameObject::Create("Piece" + std::to_string(static_cast<int>(dx)), body->GetTransform());
    piece->GetTransform()->SetLocalPosition({dx, 0.0f, 0.0f});
    piece->AddComponent<BoxCollider>()->SetSize(Vector3(2.0f));
  }

  // With triggers ignored the zone is missing although the ray passes through it. The body at 50
  // gives one hit per piece, at 49 and 53.
  auto hits = Physics::RaycastAll({0.0f, 0.0f, 0.0f}, {1, 0, 0}, 100.0f, kAllLayers, QueryTriggers::Ignore);
  EXPECT_EQ(Names(hits), (std::vector<std::string>{"Box10", "Box20", "Box30", "Box40", "Piece0", "Piece4"}));
  const float expected[] = {9.0f, 19.0f, 29.0f, 39.0f, 49.0f, 53.0f};
  // Bounded by both lengths, because the name check above does not end the test when the number of
  // hits is wrong.
  for (size_t i = 0; i < hits.size() && i < std::size(expected); ++i) {
    EXPECT_NEAR(hits[i].distance, expected[i], 0.01f);
    EXPECT_NEAR(hits[i].point.x, expected[i], 0.01f);
    EXPECT_NEAR(glm::length(hits[i].normal - Vector3(-1, 0, 0)), 0.0f, 1e-3f);
  }

  // A reach of 25 takes in the zone at 24 but not the third box at 29.
  EXPECT_EQ(Names(Physics::RaycastAll({0.0f, 0.0f, 0.0f}, {1, 0, 0}, 25.0f, kAllLayers, QueryTriggers::Collide)),
            (std::vector<std::string>{"Box10", "Box20", "Zone"}));
  EXPECT_EQ(Names(Physics::RaycastAll({0.0f, 0.0f, 0.0f}, {1, 0, 0}, 25.0f)),
            (std::vector<std::string>{"Box10", "Box20", "Zone"}))
      << "queries hit triggers unless told not to";
  // Changes the default for queries that do not say what to do with triggers, as the next call
  // does not.
  Physics::SetQueriesHitTriggers(false);
  EXPECT_EQ(Names(Physics::RaycastAll({0.0f, 0.0f, 0.0f}, {1, 0, 0}, 25.0f)),
            (std::vector<std::string>{"Box10", "Box20"}));

  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({100.0f, 0.0f, 0.0f}, {-1, 0, 0}, 100.0f, kAllLayers, hit));
  EXPECT_EQ(hit.collider->GetGameObject()->Name(), "Piece4");
  // Coming from x = 100 the ray first meets the far side of the second piece, whose centre is 54
  // and whose face is 55.
  EXPECT_NEAR(hit.distance, 45.0f, 0.01f);
  EXPECT_NEAR(glm::length(hit.normal - Vector3(1, 0, 0)), 0.0f, 1e-3f);
  EXPECT_FALSE(Physics::Raycast({0.0f, 5.0f, 0.0f}, {1, 0, 0}, 100.0f, kAllLayers, hit));
}

// Results follow the order in which the cubes were made, from +6 down to -6, and not their
// distance. So X2 comes before X0 although X0 holds the sphere's centre.
TEST_F(QueryTest, OverlapSphereFiltersByLayerInCreationOrder) {
  // A row of touching cubes along x from -6 to 6, alternately on layers A and B.
  std::vector<GameObject*> cubes;
  for (int i = 6; i >= -6; i -= 2)
    cubes.push_back(Box("X" + std::to_string(i), {static_cast<float>(i), 0.0f, 0.0f}, Vector3(2.0f), Body::Kinematic,
                        (i / 2) % 2 == 0 ? kA : kB));
  // Made last, so it comes last in the results, and it shows up just where triggers are asked for.
  GameObject* zone = Ball("Zone", {0.0f, 0.0f, 0.0f}, 0.5f, Body::Static, true, kA);
  struct Case {
    float radius;
    LayerMask mask;
    QueryTriggers triggers;
    std::vector<std::string> expected;
  };
  // The cube at 4 begins at x = 3: a radius of 2.99 falls short of it and 3.01 reaches it. The
  // cubes at 6 and -6 begin 5 away, within the 5.5 of a later row.
  const std::vector<Case> cases = {
      {2.5f, kAllLayers, QueryTriggers::Ignore, {"X2", "X0", "X-2"}},
      {2.5f, 1u << kA, QueryTriggers::Ignore, {"X0"}},
      {2.5f, 1u << kB, QueryTriggers::Ignore, {"X2", "X-2"}},
      {2.5f, 1u << kA, QueryTriggers::Collide, {"X0", "Zone"}},
      {2.99f, 1u << kA, QueryTriggers::Ignore, {"X0"}},
      {3.01f, 1u << kA, QueryTriggers::Ignore, {"X4", "X0", "X-4"}},  // touching counts
      {5.5f, 1u << kB, QueryTriggers::Ignore, {"X6", "X2", "X-2", "X-6"}},
      {2.5f, 1u << kC, QueryTriggers::Collide, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius << " mask " << c.mask);
    EXPECT_EQ(Names(Physics::OverlapSphere({0.0f, 0.0f, 0.0f}, c.radius, c.mask, c.triggers)), c.expected);
  }
  // Current layers and enabled colliders only.
  cubes[3]->SetLayer(kC);  // X0
  zone->GetComponent<SphereCollider>()->SetEnabled(false);
  // X0 is found through its new layer, and the zone is missing because its collider is off.
  EXPECT_EQ(Names(Physics::OverlapSphere({0.0f, 0.0f, 0.0f}, 2.5f, (1u << kA) | (1u << kC), QueryTriggers::Collide)),
            (std::vector<std::string>{"X0"}));
  // X0 has left this layer and the next cubes on it begin at 3, beyond the radius of 2.5.
  EXPECT_EQ(Names(Physics::OverlapSphere({0.0f, 0.0f, 0.0f}, 2.5f, 1u << kA, QueryTriggers::Collide)),
            (std::vector<std::string>{}));
}

TEST_F(QueryTest, ClosestPointAndBoundsOfScaledRotatedColliders) {
  GameObject* go = GameObject::Create("Box");
  go->GetTransform()->SetPosition({5.0f, 1.0f, -2.0f});
  go->GetTransform()->SetRotation(math::Euler(20.0f, 30.0f, 0.0f));
  go->GetTransform()->SetLocalScale({4.0f, 2.0f, 2.0f});
  auto* box = go->AddComponent<BoxCollider>();
  box->SetCenter({0.25f, 0.0f, 0.0f});
  const Transform* t = go->GetTransform();
  // In the box's own (unscaled) frame the box is [-0.25, 0.75] x [-0.5, 0.5]^2.
  auto expected = [&](const Vector3& p) {
    Vector3 local = t->InverseTransformPoint(p);
    Vector3 clamped = glm::clamp(local, Vector3(-0.25f, -0.5f, -0.5f), Vector3(0.75f, 0.5f, 0.5f));
    return t->TransformPoint(clamped);
  };
  const Vector3 points[] = {{5.0f, 1.0f, -2.0f}, {15.0f, 1.0f, -2.0f}, {5.0f, 9.0f, -2.0f}, {-3.0f, -4.0f, 6.0f},
                            {6.0f, 1.5f, -1.5f}, {5.0f, 1.0f, -4.0f},  {9.0f, 3.0f, 2.0f}};
  for (const Vector3& p : points) {
    SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.z);
    EXPECT_NEAR(glm::length(box->ClosestPoint(p) - expected(p)), 0.0f, 1e-4f);
  }
  // Compared exactly, so an inside point has to come back unchanged and not with the rounding of a
  // trip through the local frame.
  EXPECT_EQ(box->ClosestPoint({5.2f, 1.0f, -2.0f}), Vector3(5.2f, 1.0f, -2.0f)) << "a point inside is itself";

  // The world box holds every corner and touches the extreme ones.
  Vector3 lo(1e9f), hi(-1e9f);
  for (int i = 0; i < 8; ++i) {
    // The three bits of i choose a side on each axis: i = 5 gives (0.75, -0.5, 0.5).
    Vector3 corner((i & 1) ? 0.75f : -0.25f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f);
    Vector3 w = t->TransformPoint(corner);
    lo = glm::min(lo, w);
    hi = glm::max(hi, w);
  }
  EXPECT_NEAR(glm::length(box->WorldBounds().Min() - lo), 0.0f, 1e-4f);
  EXPECT_NEAR(glm::length(box->WorldBounds().Max() - hi), 0.0f, 1e-4f);

  // The physics shape matches: rays stop where ClosestPoint says the surface is.
  Steps(1);
  RaycastHit hit;
  const Vector3 from(5.0f, 20.0f, -2.0f);
  ASSERT_TRUE(Physics::Raycast(from, {0, -1, 0}, 40.0f, kAllLayers, hit));
  // Asks from just above the hit, so the point is outside the box and has to be drawn back to the
  // surface the ray found.
  EXPECT_NEAR(glm::length(box->ClosestPoint(hit.point + Vector3(0, 0.01f, 0)) - hit.point), 0.0f, 0.02f);

  // A sphere takes the largest axis of the scale.
  GameObject* ball = GameObject::Create("Ball");
  ball->GetTransform()->SetPosition({0.0f, 10.0f, 0.0f});
  ball->GetTransform()->SetLocalScale({1.0f, 3.0f, 2.0f});
  auto* sc = ball->AddComponent<SphereCollider>();
  // The scale (1, 3, 2) counts as 3 for the radius, giving 1.5. The centre is scaled per axis, so
  // its height is 10 + 1 * 3 = 13.
  sc->SetCenterAndRadius({0.0f, 1.0f, 0.0f}, 0.5f);
  EXPECT_NEAR(sc->WorldRadius(), 1.5f, 1e-6f);
  EXPECT_NEAR(glm::length(sc->ClosestPoint({10.0f, 13.0f, 0.0f}) - Vector3(1.5f, 13.0f, 0.0f)), 0.0f, 1e-4f);
  EXPECT_NEAR(glm::length(sc->WorldBounds().size - Vector3(3.0f)), 0.0f, 1e-5f);
  ASSERT_TRUE(Physics::Raycast({10.0f, 13.0f, 0.0f}, {-1, 0, 0}, 40.0f, kAllLayers, hit));
  EXPECT_EQ(hit.collider, sc);
  EXPECT_NEAR(hit.point.x, 1.5f, 0.01f);
}

TEST_F(QueryTest, MeshCollidersAreHitAndCarryBodies) {
  // A static ground made of a 40 x 40 triangle plane, raised to y = 2.
  GameObject* ground = GameObject::Create("Plane");
  ground->GetTransform()->SetPosition({0.0f, 2.0f, 0.0f});
  ground->AddComponent<MeshCollider>()->SetMesh(Mesh::Plane(40.0f, 40.0f));
  // A cube mesh of side 2 scaled by 3, taken from its renderer.
  GameObject* block = GameObject::Create("Block");
  block->GetTransform()->SetPosition({30.0f, 0.0f, 0.0f});
  block->GetTransform()->SetLocalScale(Vector3(3.0f));
  block->AddComponent<MeshRenderer>()->SetMesh(Mesh::Cube(2.0f));
  auto* blockCol = block->AddComponent<MeshCollider>();
  // The collider was added after the renderer and given no mesh of its own, so it takes the
  // renderer's.
  EXPECT_EQ(blockCol->GetMesh(), block->GetComponent<MeshRenderer>()->GetMesh());

  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({3.0f, 10.0f, 3.0f}, {0, -1, 0}, 40.0f, kAllLayers, hit));
  EXPECT_EQ(hit.collider->GetGameObject(), ground);
  EXPECT_NEAR(hit.point.y, 2.0f, 1e-3f);
  ASSERT_TRUE(Physics::Raycast({50.0f, 0.5f, 0.5f}, {-1, 0, 0}, 40.0f, kAllLayers, hit));
  EXPECT_EQ(hit.collider, blockCol);
  // Side 2 times scale 3 is 6, so the block reaches 3 units to each side of x = 30.
  EXPECT_NEAR(hit.point.x, 33.0f, 1e-3f);
  EXPECT_NEAR(glm::length(blockCol->ClosestPoint({40.0f, 0.0f, 0.0f}) - Vector3(33.0f, 0.0f, 0.0f)), 0.0f, 1e-4f);
  EXPECT_NEAR(glm::length(blockCol->WorldBounds().size - Vector3(6.0f)), 0.0f, 1e-4f);

  GameObject* box = Box("Box", {0.0f, 8.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
  Steps(90);
  // The plane at 2 plus half of the box's height.
  EXPECT_NEAR(box->GetTransform()->Position().y, 3.0f, 0.05f);
}

TEST_F(QueryTest, QueriesWithoutAWorldFindNothing) {
  Box("Box", {0.0f, 0.0f, 0.0f});
  // The box stays in the scene where every one of these queries would meet it, so the empty
  // answers come from the missing world.
  world.reset();
  RaycastHit hit;
  EXPECT_FALSE(Physics::Raycast({0, 10, 0}, {0, -1, 0}, 20.0f, kAllLayers, hit));
  EXPECT_FALSE(Physics::SphereCast({0, 10, 0}, 0.5f, {0, -1, 0}, 20.0f, kAllLayers, hit));
  EXPECT_TRUE(Physics::RaycastAll({0, 10, 0}, {0, -1, 0}, 20.0f).empty());
  EXPECT_TRUE(Physics::OverlapSphere({0, 0, 0}, 5.0f).empty());
}

TEST_F(QueryTest, QueriesSeeMovesAfterTheStepOrAtOnceWithAutoSync) {
  GameObject* box = Box("Box", {0.0f, 0.0f, 0.0f}, Vector3(2.0f), Body::Kinematic);
  Steps(1);
  box->GetTransform()->SetPosition({10.0f, 0.0f, 0.0f});
  RaycastHit hit;
  // The move has been made but no step has passed, so the ray still finds the box at its old
  // place.
  EXPECT_TRUE(Physics::Raycast({0, 10, 0}, {0, -1, 0}, 20.0f, kAllLayers, hit)) << "not synced yet";
  // With syncing on, the query itself brings in pending moves, including this one made before the
  // switch.
  world->SetAutoSyncTransforms(true);
  EXPECT_FALSE(Physics::Raycast({0, 10, 0}, {0, -1, 0}, 20.0f, kAllLayers, hit));
  EXPECT_TRUE(Physics::Raycast({10, 10, 0}, {0, -1, 0}, 20.0f, kAllLayers, hit));
  world->SetAutoSyncTransforms(false);
  box->GetTransform()->SetPosition({20.0f, 0.0f, 0.0f});
  // With syncing off again, it takes a step for the last move to reach the queries.
  Steps(1);
  EXPECT_TRUE(Physics::Raycast({20, 10, 0}, {0, -1, 0}, 20.0f, kAllLayers, hit));
  EXPECT_EQ(Names(Physics::OverlapSphere({20.0f, 0.0f, 0.0f}, 0.5f)), (std::vector<std::string>{"Box"}));
}

}  // namespace

/*
 * Checks rigid bodies and their colliders as time passes: falling, resting, sleeping, pushing,
 * kinematic motion, hierarchy changes and the order of teardown. The tests build objects with Box
 * and Ground, let time pass with Steps, then read transforms, velocities, ray hits, manifolds or
 * the world's counts. A moved transform is given a step before the tests look for it in the world.
 * Thirty steps are one second, since a free body under 9.81 reaches 9.81 units per second after
 * Steps(30), and the step counts and limits in the tests follow from that. The layer test at the
 * end needs no world and works on global tables instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "common/PhysicsFixture.h"

namespace {

struct GravityCase {
  const char* name;
  Vector3 gravity;
};

class BodyTest : public PhysicsTest {};

TEST_F(BodyTest, FallingBoxRestsOnTheGroundBoxWithoutSinking) {
  // The strong case is where a thin ground (a plane) lets boxes sink at this step length.
  const GravityCase cases[] = {{"earth", {0.0f, -9.81f, 0.0f}}, {"strong", {0.0f, -60.0f, 0.0f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world->SetGravity(c.gravity);
    // The ground is made again in every round and destroyed at its end, so neither gravity case
    // starts from contacts left by the other.
    Ground();
    GameObject* box = Box("Box", {0.0f, 12.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
    auto* rb = box->GetComponent<Rigidbody>();
    // Any value above the start height of 12 does, as the first step replaces it.
    float lowest = 100.0f;
    for (int i = 0; i < 150; ++i) {
      Steps(1);
      // The height is sampled after each step because a box that sinks in and is pushed out again
      // would look right at the end.
      lowest = std::min(lowest, box->GetTransform()->Position().y);
    }
    EXPECT_NEAR(box->GetTransform()->Position().y, 1.0f, 0.05f);
    // 0.9 lets the bottom face dip at most 0.1 below the ground's top at any sampled moment.
    EXPECT_GT(lowest, 0.9f);
    EXPECT_LT(glm::length(rb->Velocity()), 0.05f);
    EXPECT_TRUE(rb->IsSleeping()) << "a box at rest falls asleep";
    DestroyImmediate(box);
    DestroyImmediate(engine->Scenes().ActiveScene()->FindRoot("Ground"));
  }
}

// One second of free fall gives a speed of 9.81 and a drop of about 5 units, from 50 to roughly
// 45. The weightless box is compared exactly, since nothing may touch its velocity or position at
// all.
TEST_F(BodyTest, GravityFollowsTheWorldAndTheBody) {
  GameObject* free = Box("Free", {0.0f, 50.0f, 0.0f}, Vector3(1.0f), Body::Simulated);
  GameObject* weightless = Box("Weightless", {10.0f, 50.0f, 0.0f}, Vector3(1.0f), Body::Simulated);
  weightless->GetComponent<Rigidbody>()->SetUseGravity(false);
  Steps(30);
  EXPECT_NEAR(free->GetComponent<Rigidbody>()->Velocity().y, -9.81f, 0.05f);
  EXPECT_LT(free->GetTransform()->Position().y, 46.0f);
  EXPECT_EQ(weightless->GetComponent<Rigidbody>()->Velocity(), Vector3(0.0f));
  EXPECT_EQ(weightless->GetTransform()->Position(), Vector3(10.0f, 50.0f, 0.0f));

  // A new world gravity reaches every body, sleeping or not.
  world->SetGravity({3.0f, 0.0f, 0.0f});
  // Clears the downward speed of the first second, so that what is measured next comes from the
  // new gravity alone.
  free->GetComponent<Rigidbody>()->SetVelocity(Vector3(0.0f));
  Steps(30);
  EXPECT_NEAR(free->GetComponent<Rigidbody>()->Velocity().x, 3.0f, 0.02f);
  // A y speed of zero shows that the new gravity replaces the old one and is not added to it.
  EXPECT_NEAR(free->GetComponent<Rigidbody>()->Velocity().y, 0.0f, 1e-4f);
  // This body has sat through 30 steps of the new gravity with its own switch off. Had any of it
  // leaked in, the speed below would come out near 6 and not 3. Turning the switch on must also
  // set a body moving that has been still so far.
  weightless->GetComponent<Rigidbody>()->SetUseGravity(true);
  Steps(30);
  EXPECT_NEAR(weightless->GetComponent<Rigidbody>()->Velocity().x, 3.0f, 0.02f);
}

// An impulse is divided by the mass at once, a velocity change ignores the mass, a force is
// divided by the mass and spread over the step, and an acceleration is spread over the step
// without the mass.
TEST_F(BodyTest, ForceModesChangeVelocityByTheirRules) {
  struct Case {
    ForceMode mode;
    float mass;
    Vector3 push;
    Vector3 expected;  // velocity after one step
  };
  // Worked through: impulse 5 on mass 2.5 gives 2; force 60 on mass 2 is an acceleration of 30,
  // which over a thirtieth of a second gives 1; acceleration 30 on mass 4 also gives 1, as the
  // mass plays no part.
  const Case cases[] = {
      {ForceMode::Impulse, 1.0f, {4, 0, 0}, {4, 0, 0}},
      {ForceMode::Impulse, 2.5f, {0, 5, 0}, {0, 2, 0}},
      {ForceMode::Impulse, 10.0f, {0, 0, -20}, {0, 0, -2}},
      {ForceMode::VelocityChange, 10.0f, {3, 0, 0}, {3, 0, 0}},
      {ForceMode::Force, 2.0f, {60, 0, 0}, {60 / 2.0f * kStep, 0, 0}},
      {ForceMode::Acceleration, 4.0f, {0, 30, 0}, {0, 30 * kStep, 0}},
  };
  world->SetGravity(Vector3(0.0f));
  float x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << " mass " << c.mass);
    // Bodies of earlier rows are still in the world, so each new one is placed 10 units further
    // along x, where it cannot touch them.
    GameObject* go = Box("Body", {x += 10.0f, 0.0f, 0.0f}, Vector3(1.0f), Body::Simulated);
    auto* rb = go->GetComponent<Rigidbody>();
    rb->SetMass(c.mass);
    rb->SetAngularDrag(0.0f);
    // The body goes through one step before the push, so the push meets a body already at rest in
    // the world.
    Steps(1);
    rb->AddForce(c.push, c.mode);
    // Force and Acceleration are left out here because they change the velocity during the step
    // and not in the call.
    if (c.mode == ForceMode::Impulse || c.mode == ForceMode::VelocityChange) {
      EXPECT_NEAR(glm::length(rb->Velocity() - c.expected), 0.0f, 1e-4f) << "impulses act at once";
    }
    Steps(1);
    EXPECT_NEAR(glm::length(rb->Velocity() - c.expected), 0.0f, 1e-3f);
    // No further push is given. A force that was kept would double the speed in this step, from 1
    // to 2 in the last two rows.
    Steps(1);
    EXPECT_NEAR(glm::length(rb->Velocity() - c.expected), 0.0f, 1e-3f) << "a force lasts one step";
  }
}

TEST_F(BodyTest, SwitchingKinematicAndBackNeverLeavesAFloatingBody) {
  Ground();
  GameObject* box = Box("Box", {0.0f, 20.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
  auto* rb = box->GetComponent<Rigidbody>();
  // Twenty steps drop the box by about 2.3 units to near 17.7, so it is switched in mid-air and
  // while moving. The assertion below makes sure of that, as the rest of the test would mean
  // little for a box at rest.
  Steps(20);
  const float caught = box->GetTransform()->Position().y;
  ASSERT_LT(caught, 18.5f);

  rb->SetIsKinematic(true);
  Steps(20);
  // Compared exactly: a kinematic body keeps the height it was caught at, without even one more
  // step of falling.
  EXPECT_EQ(box->GetTransform()->Position().y, caught) << "a kinematic body stays where it was put";
  EXPECT_EQ(rb->Velocity(), Vector3(0.0f));

  // Kinematic: it follows its transform, and queries find it there.
  box->GetTransform()->SetPosition({30.0f, 15.0f, 0.0f});
  // The step carries the new transform into the world, where the ray looks for it. The box is 2
  // high, so with its centre at 15 the ray from above stops at 16.
  Steps(1);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({30.0f, 40.0f, 0.0f}, {0, -1, 0}, 100.0f, kAllLayers, hit));
  EXPECT_EQ(hit.collider, box->GetComponent<BoxCollider>());
  EXPECT_NEAR(hit.point.y, 16.0f, 0.01f);

  // From here the simulation owns the position again and must start from where the transform was
  // put, not from where the body was last simulated.
  rb->SetIsKinematic(false);
  Steps(1);
  EXPECT_LT(box->GetTransform()->Position().y, 15.0f) << "simulated again, it falls at once";
  Steps(120);
  EXPECT_NEAR(box->GetTransform()->Position().y, 1.0f, 0.05f);
  // The jump from x = 0 to 30 within one step would be 900 units per second if it were kept as
  // speed. Landing at x = 30 shows that none of it is left once the body is simulated again.
  EXPECT_NEAR(box->GetTransform()->Position().x, 30.0f, 0.05f);

  // Switching a resting body to kinematic and back twice in one frame changes nothing.
  rb->SetIsKinematic(true);
  rb->SetIsKinematic(false);
  Steps(30);
  EXPECT_NEAR(box->GetTransform()->Position().y, 1.0f, 0.05f);
}

// The simulation normally writes a simulated body's transform, but a position set by game code has
// to win over it, even while the body is asleep and no longer updated.
TEST_F(BodyTest, GameCodeTeleportsASimulatedBody) {
  Ground();
  GameObject* box = Box("Box", {0.0f, 1.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
  // Three seconds at rest outlast the sleep delay, and the assertion below confirms it. Without a
  // sleeping body the wake-up would go untested.
  Steps(90);
  ASSERT_TRUE(box->GetComponent<Rigidbody>()->IsSleeping());
  box->GetTransform()->SetPosition({40.0f, 10.0f, 0.0f});
  Steps(1);
  EXPECT_NEAR(box->GetTransform()->Position().x, 40.0f, 1e-4f);
  EXPECT_LT(box->GetTransform()->Position().y, 10.0f) << "the sleeper woke up where it was put and falls";
  Steps(120);
  EXPECT_NEAR(box->GetTransform()->Position().y, 1.0f, 0.05f);
}

// Eight weightless unit cubes squeezed into each other, loose or riding in a kinematic carrier
// (as a jelly's cubes do, whose heap gets fewer solver rounds): within a second they stand apart
// and have not flown off.
TEST_F(BodyTest, SqueezedCubesPushApartWhetherCarriedOrLoose) {
  // Both rounds build the same eight cubes and the same carrier; in the loose round the carrier
  // stays empty.
  for (bool carried : {false, true}) {
    SCOPED_TRACE(carried ? "carried" : "loose");
    GameObject* carrier = GameObject::Create("Carrier");
    carrier->AddComponent<Rigidbody>()->SetIsKinematic(true);
    std::vector<GameObject*> cubes;
    for (int i = 0; i < 8; ++i) {
      // The three low bits of i choose the corner of a small cube grid: i = 5 is binary 101 and
      // gives (0.6, 0, 0.6). Neighbours are 0.6 apart with sides of 1, so they start 0.4 deep in
      // each other.
      const Vector3 at(0.6f * (i & 1), 0.6f * ((i >> 1) & 1), 0.6f * ((i >> 2) & 1));
      GameObject* cube = Box("Cube" + std::to_string(i), at, Vector3(1.0f), Body::Simulated);
      cube->GetComponent<Rigidbody>()->SetUseGravity(false);
      // A carried cube keeps its own simulated body below the kinematic one of its parent, so it
      // is still free to be pushed by its neighbours.
      if (carried) cube->GetTransform()->SetParent(carrier->GetTransform(), true);
      cubes.push_back(cube);
    }
    Steps(30);
    float closest = 1e9f, farthest = 0.0f;
    for (size_t i = 0; i < cubes.size(); ++i) {
      const Vector3 p = cubes[i]->GetTransform()->Position();
      // (0.3, 0.3, 0.3) is the middle of the eight start points, each of which lies about 0.52
      // from it. A cube more than 4 away was thrown out, not pushed apart.
      farthest = std::max(farthest, glm::length(p - Vector3(0.3f)));
      for (size_t j = i + 1; j < cubes.size(); ++j)
        closest = std::min(closest, glm::distance(p, cubes[j]->GetTransform()->Position()));
    }
    // Two unit cubes that do not overlap keep their centres at least one unit apart.
    EXPECT_GT(closest, 0.95f);
    EXPECT_LT(farthest, 4.0f);
    // Destroying the carrier takes the carried cubes with it, so just the loose ones are destroyed
    // one by one below.
    DestroyImmediate(carrier);
    for (GameObject* c : cubes)
      if (!carried) DestroyImmediate(c);
    // Lets the world run once with the cubes gone before the next round puts new ones in the same
    // places.
    Steps(1);
  }
}

TEST_F(BodyTest, SleepAndWakeUp) {
  // Without gravity the body would drift on for ever at its set speed, so any stop comes from
  // Sleep.
  world->SetGravity(Vector3(0.0f));
  GameObject* box = Box("Box", {0.0f, 0.0f, 0.0f}, Vector3(1.0f), Body::Simulated);
  auto* rb = box->GetComponent<Rigidbody>();
  rb->SetVelocity({1.0f, 0.0f, 0.0f});
  Steps(1);
  EXPECT_FALSE(rb->IsSleeping());
  // Sleep takes effect in the call, without waiting for a step, and drops the velocity of 1 the
  // body had.
  rb->Sleep();
  EXPECT_TRUE(rb->IsSleeping());
  EXPECT_EQ(rb->Velocity(), Vector3(0.0f));
  const Vector3 at = box->GetTransform()->Position();
  Steps(10);
  // Ten steps at the old speed would have moved it by a third of a unit; asleep it must not move
  // at all.
  EXPECT_EQ(box->GetTransform()->Position(), at);
  rb->WakeUp();
  EXPECT_FALSE(rb->IsSleeping());
  // Ten steps at 2 units per second carry the body 0.67 up, a little more than the 0.5 asked for
  // below.
  rb->AddForce({0.0f, 2.0f, 0.0f}, ForceMode::VelocityChange);
  Steps(10);
  EXPECT_GT(box->GetTransform()->Position().y, at.y + 0.5f);
}

// A box set down at rest on the ground falls asleep once it has lain still for its delay.
TEST_F(BodyTest, ABodyAtRestSleepsAfterItsOwnDelay) {
  // The box is created exactly at its resting height, so the time counted is the delay itself and
  // not a fall before it.
  Ground();
  for (float delay : {Rigidbody::DEFAULT_SLEEP_DELAY, 0.5f, 0.25f}) {
    SCOPED_TRACE(delay);
    GameObject* box = Box("Box", {0.0f, 1.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
    auto* rb = box->GetComponent<Rigidbody>();
    rb->SetSleepDelay(delay);
    int steps = 0;
    // The limit of 200 steps ends the loop for a body that stays awake. Its 6.7 seconds then fail
    // the upper check for the half and quarter second delays, where an endless loop would hang the
    // run.
    while (!rb->IsSleeping() && steps < 200) {
      Steps(1);
      ++steps;
    }
    // A body may not sleep early: a delay of 0.25 s is 7.5 steps, so the eighth is the first one
    // allowed. The upper limit of 0.15 s more leaves four whole steps for the body to settle and
    // for rounding.
    EXPECT_GE(steps * kStep, delay);
    EXPECT_LE(steps * kStep, delay + 0.15f);
    DestroyImmediate(box);
  }
}

// A box asleep on another: when the one below goes away, the sleeper falls to the ground instead
// of hanging where it lay, also when the one below was nudged first (which wakes the sleeper
// only for as long as they stay near) and then taken far away.
TEST_F(BodyTest, ASleeperWhoseSupportGoesAwayFalls) {
  Ground();
  // Each row takes the support away in a different manner; the text goes into the trace so that a
  // failure names the row and the delay.
  struct Row {
    const char* how;
    std::function<void(GameObject*)> away;
  };
  const Row rows[] = {
      {"switched off", [](GameObject* below) { below->SetActive(false); }},
      {"collider off", [](GameObject* below) { below->GetComponent<BoxCollider>()->SetEnabled(false); }},
      {"made kinematic and lifted off",
       [](GameObject* below) {
         // Made kinematic first, so that the lower box stays where it is put and does not fall or
         // get pushed afterwards.
         below->GetComponent<Rigidbody>()->SetIsKinematic(true);
         below->GetTransform()->SetPosition({60.0f, 1.0f, 0.0f});
       }},
      {"nudged, then moved far away",
       [this](GameObject* below) {
         // A shift of 0.3 between boxes 2 wide leaves the upper one still supported, so this wakes
         // it without letting it fall.
         below->GetTransform()->SetPosition({0.3f, 1.0f, 0.0f});
         // Without a step here the second position would overwrite the first before the world had
         // seen the nudge.
         Steps(1);
         below->GetTransform()->SetPosition({60.0f, 1.0f, 0.0f});
       }},
  };
  for (float delay : {Rigidbody::DEFAULT_SLEEP_DELAY, 0.5f}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.how) + " " + std::to_string(delay));
      // Centres at 1 and 3 with a height of 2 make the boxes touch without a gap, so the stack can
      // settle at once.
      GameObject* below = Box("Below", {0.0f, 1.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
      GameObject* above = Box("Above", {0.0f, 3.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
      for (GameObject* b : {below, above}) b->GetComponent<Rigidbody>()->SetSleepDelay(delay);
      // The delay turned into steps plus ten to settle: for 0.5 s about 25 steps. Both boxes get
      // the same delay, and the upper one has to be asleep or the row would prove nothing.
      Steps(static_cast<int>(delay / kStep) + 10);
      ASSERT_TRUE(above->GetComponent<Rigidbody>()->IsSleeping());
      row.away(below);
      // The fall from 3 to 1 takes about 0.64 s, some 20 steps, so 45 leave time to come to rest.
      Steps(45);
      EXPECT_NEAR(above->GetTransform()->Position().y, 1.0f, 0.05f);
      // Both go before the next row, whatever state the row left them in, because the next pair is
      // built in the same place.
      DestroyImmediate(below);
      DestroyImmediate(above);
    }
  }
}

TEST_F(BodyTest, BodiesAreBuiltFromTheCollidersOfTheirHierarchy) {
  Ground();
  // No collider on the body's own object: a box child one unit above its origin.
  GameObject* body = GameObject::Create("Body");
  // The box child is 2 high and centred one unit above this origin, so its bottom is level with
  // the origin. The body therefore rests at y = 0 and not at 1.
  body->GetTransform()->SetPosition({0.0f, 10.0f, 0.0f});
  body->AddComponent<Rigidbody>();
  GameObject* piece = GameObject::Create("Piece", body->GetTransform());
  piece->GetTransform()->SetLocalPosition({0.0f, 1.0f, 0.0f});
  piece->AddComponent<BoxCollider>()->SetSize(Vector3(2.0f));
  // A sphere whose centre lies off the object's origin (as a jelly's does).
  GameObject* jelly = GameObject::Create("Jelly");
  jelly->GetTransform()->SetPosition({10.0f, 10.0f, 0.0f});
  auto* jellyRb = jelly->AddComponent<Rigidbody>();
  // Keeps the off-centre sphere upright. If it rolled, the origin would swing away from the lowest
  // point and its height would say nothing about where the sphere rests.
  jellyRb->SetFreezeRotation(true);
  auto* sc = jelly->AddComponent<SphereCollider>();
  sc->SetCenterAndRadius({0.0f, 1.5f, 0.0f}, 1.5f);
  Steps(120);
  // A collider finds its body through its ancestors, not just on its own object.
  EXPECT_EQ(piece->GetComponent<BoxCollider>()->AttachedRigidbody(), body->GetComponent<Rigidbody>());
  EXPECT_NEAR(body->GetTransform()->Position().y, 0.0f, 0.05f);
  EXPECT_NEAR(jelly->GetTransform()->Position().y, 0.0f, 0.05f);

  // Growing the sphere at run time lifts the body.
  for (int i = 0; i < 30; ++i) {
    // Centre and radius grow by the same 0.05 a step, up to 2.95, so the sphere's lowest point
    // stays at the origin. The sphere's middle has to rise with it, or the body would sink into
    // the ground.
    sc->SetCenterAndRadius({0.0f, 1.5f + i * 0.05f, 0.0f}, 1.5f + i * 0.05f);
    Steps(1);
  }
  Steps(60);
  EXPECT_NEAR(jelly->GetTransform()->Position().y, 0.0f, 0.1f);
  // The bounds come from the collider and the height above from the body; both have to agree that
  // the grown sphere touches the ground.
  EXPECT_NEAR(sc->WorldBounds().Min().y, 0.0f, 0.1f);
}

TEST_F(BodyTest, WallBlockOfScaleTenIsATwentyUnitBox) {
  // The wall template: a 2-unit cube, placed with local scale 10.
  GameObject* wall = Box("Wall", {0.0f, 10.0f, 0.0f}, Vector3(2.0f), Body::Kinematic);
  // The scale is set after the collider was made, so the next step has to bring the larger shape
  // into the world.
  wall->GetTransform()->SetLocalScale(Vector3(10.0f));
  Steps(1);
  auto* col = wall->GetComponent<BoxCollider>();
  EXPECT_NEAR(glm::length(col->WorldBounds().size - Vector3(20.0f)), 0.0f, 1e-4f);
  RaycastHit hit;
  // A box 20 wide around x = 0 has its near face at -10.
  ASSERT_TRUE(Physics::Raycast({-50.0f, 10.0f, 0.0f}, {1, 0, 0}, 100.0f, kAllLayers, hit));
  EXPECT_NEAR(hit.point.x, -10.0f, 0.01f);
  // The half depth is 10: a ray down at z = 9 meets the top at y = 20, while the one at 10.5
  // passes beside the wall.
  ASSERT_TRUE(Physics::Raycast({0.0f, 50.0f, 9.0f}, {0, -1, 0}, 100.0f, kAllLayers, hit));
  EXPECT_NEAR(hit.point.y, 20.0f, 0.01f);
  EXPECT_FALSE(Physics::Raycast({0.0f, 50.0f, 10.5f}, {0, -1, 0}, 100.0f, kAllLayers, hit));

  // A box dropped on it rests on its top.
  GameObject* box = Box("Box", {0.0f, 30.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
  Steps(120);
  // The top at 20 plus half of the dropped box's height.
  EXPECT_NEAR(box->GetTransform()->Position().y, 21.0f, 0.05f);
}

TEST_F(BodyTest, MovingAKinematicParentCarriesItsChildrensColliders) {
  GameObject* parent = GameObject::Create("Parent");
  parent->AddComponent<Rigidbody>()->SetIsKinematic(true);
  GameObject* child = GameObject::Create("Child", parent->GetTransform());
  child->GetTransform()->SetLocalPosition({5.0f, 0.0f, 0.0f});
  auto* col = child->AddComponent<BoxCollider>();
  // The collider is 1 unit wide by default, so its top lies at 0.5 in the checks that follow.
  Steps(1);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({5.0f, 10.0f, 0.0f}, {0, -1, 0}, 20.0f, kAllLayers, hit));
  EXPECT_EQ(hit.collider, col);

  // A yaw of 90 degrees turns local +x into world -z, so the child 5 units out lands at (20, 0,
  // -5).
  parent->GetTransform()->SetPositionAndRotation({20.0f, 0.0f, 0.0f}, math::Euler(0.0f, 90.0f, 0.0f));
  Steps(1);
  const Vector3 expected = parent->GetTransform()->TransformPoint({5.0f, 0.0f, 0.0f});
  EXPECT_NEAR(glm::length(expected - Vector3(20.0f, 0.0f, -5.0f)), 0.0f, 1e-4f);
  // The old place has to be empty; a stale copy of the shape left there would still be hit.
  EXPECT_FALSE(Physics::Raycast({5.0f, 10.0f, 0.0f}, {0, -1, 0}, 20.0f, kAllLayers, hit));
  ASSERT_TRUE(Physics::Raycast(expected + Vector3(0, 10, 0), {0, -1, 0}, 20.0f, kAllLayers, hit));
  EXPECT_EQ(hit.collider, col);
  EXPECT_NEAR(hit.point.y, 0.5f, 0.01f);

  // Scaling the parent scales and spreads its children's shapes.
  parent->GetTransform()->SetLocalScale(Vector3(2.0f));
  Steps(1);
  const Vector3 far = parent->GetTransform()->TransformPoint({5.0f, 0.0f, 0.0f});
  ASSERT_TRUE(Physics::Raycast(far + Vector3(0, 10, 0), {0, -1, 0}, 20.0f, kAllLayers, hit));
  // Scale 2 doubles both the distance of the child, now 10 from the parent, and its size, so the
  // top rises from 0.5 to 1.
  EXPECT_NEAR(hit.point.y, 1.0f, 0.01f);

  // Moved within the body in the step the body moves too, directly or through a level between:
  // each collider is found where it is now, not where the body's move alone would carry it.
  parent->GetTransform()->SetLocalScale(Vector3(1.0f));
  GameObject* level = GameObject::Create("Level", parent->GetTransform());
  GameObject* deep = GameObject::Create("Deep", level->GetTransform());
  // On the other side of the parent from the first child, so that the two colliders cannot be
  // mistaken for each other.
  deep->GetTransform()->SetLocalPosition({-5.0f, 0.0f, 0.0f});
  auto* deepCol = deep->AddComponent<BoxCollider>();
  Steps(2);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    parent->GetTransform()->Translate({0.0f, 0.0f, 10.0f});
    // In round 0 the collider's own object moves. In round 1 its parent object moves, so the deep
    // collider changes place although its own local position does not. The other collider just
    // follows the body each time.
    if (round == 0) child->GetTransform()->SetLocalPosition({5.0f, 0.0f, 3.0f});
    if (round == 1) level->GetTransform()->SetLocalPosition({0.0f, 0.0f, -3.0f});
    Steps(1);
    // The casts give both entries one type, which a braced list in a range loop needs.
    for (Collider* c : {static_cast<Collider*>(col), static_cast<Collider*>(deepCol)}) {
      const Vector3 at = c->GetTransform()->Position();
      ASSERT_TRUE(Physics::Raycast(at + Vector3(0, 10, 0), {0, -1, 0}, 20.0f, kAllLayers, hit));
      EXPECT_EQ(hit.collider, c);
      EXPECT_NEAR(hit.point.y, 0.5f, 0.01f);
    }
  }
}

// A body of one box at its origin uses the box alone; given a second collider it needs a compound
// of both, and losing that one it is the box alone again.
TEST_F(BodyTest, ABodyOfOneBoxTakesASecondColliderAndLosesItAgain) {
  GameObject* body = GameObject::Create("Body");
  body->AddComponent<Rigidbody>()->SetIsKinematic(true);
  auto* own = body->AddComponent<BoxCollider>();
  Steps(1);
  // Returns the collider met by a ray dropped from 10 above the point, or null when nothing is
  // there.
  auto hitAt = [](const Vector3& p) -> Collider* {
    RaycastHit hit;
    return Physics::Raycast(p + Vector3(0, 10, 0), {0, -1, 0}, 20.0f, kAllLayers, hit) ? hit.collider : nullptr;
  };
  EXPECT_EQ(hitAt({0.0f, 0.0f, 0.0f}), own);

  GameObject* second = GameObject::Create("Second", body->GetTransform());
  second->GetTransform()->SetLocalPosition({5.0f, 0.0f, 0.0f});
  auto* other = second->AddComponent<BoxCollider>();
  Steps(1);
  EXPECT_EQ(hitAt({0.0f, 0.0f, 0.0f}), own);
  EXPECT_EQ(hitAt({5.0f, 0.0f, 0.0f}), other);

  body->GetTransform()->Translate({0.0f, 0.0f, 10.0f});
  Steps(1);
  EXPECT_EQ(hitAt({0.0f, 0.0f, 10.0f}), own);
  EXPECT_EQ(hitAt({5.0f, 0.0f, 10.0f}), other);
  // Once the body has moved, no part of it may be left behind at z = 0.
  EXPECT_EQ(hitAt({5.0f, 0.0f, 0.0f}), nullptr);

  DestroyImmediate(second);
  // The body moves in the same step in which it loses a collider, so the changed shape has to
  // appear at the new place.
  body->GetTransform()->Translate({0.0f, 0.0f, 10.0f});
  Steps(1);
  EXPECT_EQ(hitAt({0.0f, 0.0f, 20.0f}), own);
  EXPECT_EQ(hitAt({5.0f, 0.0f, 20.0f}), nullptr);
}

TEST_F(BodyTest, AKinematicBodyWithoutCollidersStandsStillAndMeetsThingsOnceItHasOne) {
  Ground();
  GameObject* box = Box("Box", {0.0f, 1.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
  Steps(30);
  GameObject* pusher = GameObject::Create("Pusher");
  pusher->GetTransform()->SetPosition({-6.0f, 1.0f, 0.0f});
  auto* rb = pusher->AddComponent<Rigidbody>();
  rb->SetIsKinematic(true);
  for (int i = 0; i < 10; ++i) {
    // Ten moves of 0.3 bring the pusher from x = -6 to -3, still short of the box, whose side is
    // at -1.
    pusher->GetTransform()->Translate({0.3f, 0.0f, 0.0f});
    Steps(1);
  }
  EXPECT_NEAR(glm::length(rb->Velocity()), 0.0f, 1e-6f) << "no collider, nothing measured";
  // Given a collider right in the box's way, it pushes the box as it moves on.
  pusher->AddComponent<BoxCollider>()->SetSize(Vector3(2.0f));
  for (int i = 0; i < 20; ++i) {
    // Twenty more moves bring the centre to 3 and the front face to 4, so a box pushed ahead of it
    // ends with its centre near 5 or beyond.
    pusher->GetTransform()->Translate({0.3f, 0.0f, 0.0f});
    Steps(1);
  }
  EXPECT_GT(box->GetTransform()->Position().x, 1.5f);
  // A kinematic body's velocity is measured from its moves: 0.3 a step is 9 units per second.
  EXPECT_GT(rb->Velocity().x, 1.0f);
}

TEST_F(BodyTest, IgnoredLayerPairsPassThroughAtOnce) {
  constexpr int kGround = 8, kCube = 10;
  Ground(200.0f, kGround);
  GameObject* resting = Box("Resting", {0.0f, 1.0f, 0.0f}, Vector3(2.0f), Body::Simulated, kCube);
  GameObject* mover = Box("Mover", {10.0f, 1.0f, 0.0f}, Vector3(2.0f), Body::Simulated, 0);
  Steps(90);
  ASSERT_NEAR(resting->GetTransform()->Position().y, 1.0f, 0.05f);
  // Asleep on purpose: ignoring the pair has to reach a body that the simulation no longer
  // updates.
  ASSERT_TRUE(resting->GetComponent<Rigidbody>()->IsSleeping());

  Physics::IgnoreLayerCollision(kGround, kCube);
  // Asked with the layers swapped, as a pair is ignored in both directions.
  EXPECT_TRUE(Physics::GetIgnoreLayerCollision(kCube, kGround));
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(kCube, 0));
  Steps(30);
  // Below -1 the whole box, 2 high, is under the ground's top. A second of free fall takes it
  // about 5 units down.
  EXPECT_LT(resting->GetTransform()->Position().y, -1.0f) << "the existing body falls through";
  EXPECT_NEAR(mover->GetTransform()->Position().y, 1.0f, 0.05f);

  // Moving an object to an ignored layer takes effect at once too.
  mover->SetLayer(kCube);
  Steps(30);
  EXPECT_LT(mover->GetTransform()->Position().y, -1.0f);

  // False makes the pair collide again. A new box is used because the earlier two have already
  // fallen through.
  Physics::IgnoreLayerCollision(kGround, kCube, false);
  GameObject* late = Box("Late", {20.0f, 1.0f, 0.0f}, Vector3(2.0f), Body::Simulated, kCube);
  Steps(30);
  EXPECT_NEAR(late->GetTransform()->Position().y, 1.0f, 0.05f);
}

TEST_F(BodyTest, IdleKinematicAndStaticNeighboursMakeNoPairs) {
  Ground();
  // The cubes are 2 wide and 2 apart, so they touch their neighbours as well as the ground.
  for (int x = 0; x < 10; ++x)
    for (int z = 0; z < 10; ++z) Box("Cube", {x * 2.0f, 1.0f, z * 2.0f}, Vector3(2.0f), Body::Kinematic);
  Steps(3);
  auto stats = world->GetStats();
  EXPECT_EQ(stats.kinematicBodies, 100);
  EXPECT_EQ(stats.overlappingPairs, 0) << "touching kinematic cubes and the ground never reach the narrow phase";
  EXPECT_EQ(stats.manifolds, 0);

  // A simulated box dropped on them does pair with the few it touches, then sleeps.
  GameObject* box = Box("Box", {5.0f, 6.0f, 5.0f}, Vector3(2.0f), Body::Simulated);
  Steps(120);
  // The counts were copied at the earlier call and do not follow the world, so they are fetched
  // again.
  stats = world->GetStats();
  EXPECT_GT(stats.overlappingPairs, 0);
  // The box covers x and z from 4 to 6 and so stands on the four cubes centred at 4 and 6. The
  // limit of nine leaves some slack but is far below the hundred cubes.
  EXPECT_LE(stats.overlappingPairs, 9);
  EXPECT_NEAR(box->GetTransform()->Position().y, 3.0f, 0.05f);
  EXPECT_TRUE(box->GetComponent<Rigidbody>()->IsSleeping()) << "idle kinematic cubes do not keep it awake";
  EXPECT_EQ(stats.awakeSimulatedBodies, 0);
}

TEST_F(BodyTest, TheWorldMayGoBeforeOrAfterTheSceneObjects) {
  // Objects made before the world are picked up by it.
  world.reset();
  Ground();
  GameObject* box = Box("Box", {0.0f, 5.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
  world = std::make_unique<PhysicsWorld>();
  // The engine gets a plain pointer and the test keeps the ownership, which is why the world can
  // be destroyed on its own later.
  engine->AddSystem(world.get());
  Steps(90);
  EXPECT_NEAR(box->GetTransform()->Position().y, 1.0f, 0.05f);

  // The world goes first: components outlive it quietly, also when changed or destroyed.
  world.reset();
  auto* rb = box->GetComponent<Rigidbody>();
  rb->SetIsKinematic(true);
  rb->SetVelocity({1, 2, 3});
  rb->AddForce({1, 0, 0});
  box->GetComponent<BoxCollider>()->SetSize(Vector3(3.0f));
  box->SetActive(false);
  box->SetActive(true);
  // Time also goes on without a world, with the changed components still in the scene.
  Steps(5);
  RaycastHit hit;
  EXPECT_FALSE(Physics::Raycast({0, 10, 0}, {0, -1, 0}, 20.0f, kAllLayers, hit));
  DestroyImmediate(box);

  // The objects go first: destroying the world afterwards is clean too.
  world = std::make_unique<PhysicsWorld>();
  engine->AddSystem(world.get());
  GameObject* other = Box("Other", {0.0f, 5.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
  Steps(2);
  // Destroy is followed by steps before the counts are read, where DestroyImmediate is not waited
  // for elsewhere.
  Destroy(other);
  Steps(2);
  EXPECT_EQ(world->GetStats().simulatedBodies, 0);
  // The one left is the ground, made before either of the two worlds and picked up by both.
  EXPECT_EQ(world->GetStats().staticColliders, 1);
}

TEST_F(BodyTest, EngineTornDownWithTheWorldStillAlive) {
  Ground();
  Box("Box", {0.0f, 5.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
  // Gives the kinematic object a trigger besides its box, so the teardown meets a body with two
  // colliders of different kinds.
  Box("Kin", {5.0f, 5.0f, 0.0f}, Vector3(2.0f), Body::Kinematic)->AddComponent<SphereCollider>()->SetIsTrigger(true);
  Steps(3);
  engine.reset();  // unloads the scene while the world is alive
  // No step follows the unloading, so the components have to take themselves out of the world as
  // they are destroyed.
  EXPECT_EQ(world->GetStats().collisionObjects, 0);
  world.reset();
}

TEST_F(BodyTest, DisablingRigidbodyMakesItsCollidersStatic) {
  GameObject* box = Box("Box", {0.0f, 5.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
  auto* rb = box->GetComponent<Rigidbody>();
  auto* col = box->GetComponent<BoxCollider>();
  Steps(5);
  // Taken in mid-fall, so a body that is still simulated would give itself away by moving on.
  const float y = box->GetTransform()->Position().y;
  rb->SetEnabled(false);
  Steps(10);
  EXPECT_EQ(box->GetTransform()->Position().y, y);
  EXPECT_EQ(col->AttachedRigidbody(), nullptr);
  // This test has no ground, so the one static collider is the box itself. The count returns to
  // zero when the body is enabled again.
  EXPECT_EQ(world->GetStats().staticColliders, 1);
  rb->SetEnabled(true);
  Steps(10);
  EXPECT_LT(box->GetTransform()->Position().y, y);
  EXPECT_EQ(col->AttachedRigidbody(), rb);
  EXPECT_EQ(world->GetStats().staticColliders, 0);
}

TEST_F(BodyTest, CollidersFollowReparentingAndTheTriggerFlag) {
  Ground();
  GameObject* body = Box("Body", {0.0f, 1.0f, 0.0f}, Vector3(2.0f), Body::Kinematic);
  GameObject* loose = Box("Loose", {10.0f, 1.0f, 0.0f});
  auto* looseCol = loose->GetComponent<BoxCollider>();
  EXPECT_EQ(looseCol->AttachedRigidbody(), nullptr);
  loose->GetTransform()->SetParent(body->GetTransform());
  Steps(1);
  EXPECT_EQ(looseCol->AttachedRigidbody(), body->GetComponent<Rigidbody>());
  body->GetTransform()->Translate({0.0f, 0.0f, 20.0f});
  Steps(1);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({10.0f, 10.0f, 20.0f}, {0, -1, 0}, 20.0f, kAllLayers, hit));
  EXPECT_EQ(hit.collider, looseCol) << "the former static collider moves with its new body";
  loose->GetTransform()->SetParent(nullptr);
  // The child is detached and the body moved before the same step. The collider has to stay at z =
  // 20, where it was let go, and not follow the body to 40.
  body->GetTransform()->Translate({0.0f, 0.0f, 20.0f});
  Steps(1);
  EXPECT_EQ(looseCol->AttachedRigidbody(), nullptr);
  ASSERT_TRUE(Physics::Raycast({10.0f, 10.0f, 20.0f}, {0, -1, 0}, 20.0f, kAllLayers, hit));
  EXPECT_EQ(hit.collider, looseCol) << "static again, it stays behind";

  // A resting box whose collider turns into a trigger falls through the ground, and back.
  std::vector<std::string> log;
  GameObject* box = Box("Box", {30.0f, 1.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
  box->AddComponent<ContactLog>(&log, "Box");
  Steps(30);
  box->GetComponent<BoxCollider>()->SetIsTrigger(true);
  Steps(10);
  // Ten steps of free fall are about 0.6 units, from 1 down to 0.4.
  EXPECT_LT(box->GetTransform()->Position().y, 0.5f);
  // One entry although the two overlap for many steps: entering is reported when the overlap
  // begins and is not repeated.
  EXPECT_EQ(CountOf(log, "Box trigger-enter Ground"), 1);
  box->GetComponent<BoxCollider>()->SetIsTrigger(false);
  // Raised clear of the ground first, since the box would otherwise become solid while sunk into
  // it.
  box->GetTransform()->SetPosition({30.0f, 3.0f, 0.0f});
  Steps(60);
  EXPECT_NEAR(box->GetTransform()->Position().y, 1.0f, 0.05f);
}

TEST_F(BodyTest, ManifoldsLeaveOutABodySwitchedOffAfterItsStep) {
  // A fast body with continuous collision gets contacts ahead of its sweep in the step; switched
  // off before the next step, it is gone while Bullet still lists them until then.
  Box("Wall", {6.0f, 0.0f, 0.0f}, {2.0f, 20.0f, 20.0f});
  GameObject* bullet = Box("Bullet", {0.0f, 0.0f, 0.0f}, Vector3(1.0f), Body::Simulated);
  Rigidbody* rb = bullet->GetComponent<Rigidbody>();
  rb->SetUseGravity(false);
  rb->SetContinuousCollision(true);
  // 240 units per second are 8 units a step. The wall covers x = 5 to 7, so without the sweep the
  // body could pass from one side to the other within a single step.
  rb->SetVelocity({240.0f, 0.0f, 0.0f});
  Steps(1);
  bool named = false;
  // Either side of a manifold may be null, so both are tested before their object is asked for.
  for (const PhysicsWorld::Manifold& m : world->Manifolds())
    named = named || (m.a && m.a->GetGameObject() == bullet) || (m.b && m.b->GetGameObject() == bullet);
  ASSERT_TRUE(named) << "the sweep should meet the wall in the step";
  rb->SetEnabled(false);
  // No step lies between the switch-off and this reading, so the list itself has to leave the body
  // out.
  for (const PhysicsWorld::Manifold& m : world->Manifolds()) {
    EXPECT_FALSE(m.a && m.a->GetGameObject() == bullet);
    EXPECT_FALSE(m.b && m.b->GetGameObject() == bullet);
  }
  // The next step has to cope with contacts that belonged to the body switched off.
  Steps(1);
}

TEST_F(BodyTest, ManifoldsTellHowFarEachPointOverlaps) {
  // Two weightless unit cubes side by side, overlapping deeply or a little: the points measured in
  // the step (before the solver moves the cubes) tell the overlap.
  const struct {
    float overlap;
    const char* name;
  } cases[] = {{0.3f, "deep"}, {0.05f, "shallow"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* a = Box("A", {0.0f, 0.0f, 0.0f}, Vector3(1.0f), Body::Simulated);
    // Unit cubes whose centres are 1 - 0.3 = 0.7 apart overlap by 0.3, and the depth is reported
    // as a positive number.
    GameObject* b = Box("B", {1.0f - c.overlap, 0.0f, 0.0f}, Vector3(1.0f), Body::Simulated);
    for (GameObject* o : {a, b}) o->GetComponent<Rigidbody>()->SetUseGravity(false);
    Steps(1);
    int points = 0;
    for (const PhysicsWorld::Manifold& m : world->Manifolds())
      for (int i = 0; i < m.points; ++i, ++points) EXPECT_NEAR(m.depth[i], c.overlap, 0.005f);
    // Makes sure that some point was measured, as the loop would pass without a word if there were
    // none.
    EXPECT_GT(points, 0);
    DestroyImmediate(a);
    DestroyImmediate(b);
  }
}

TEST(Layers, NamesAndMasks) {
  // The names are global, so the test starts from the defaults whatever ran before it, and puts
  // them back further down.
  Layers::ResetToDefaults();
  const std::pair<int, const char*> defaults[] = {
      {0, "Default"}, {1, "TransparentFX"}, {2, "Ignore Raycast"}, {4, "Water"}, {5, "UI"}};
  for (auto [layer, name] : defaults) {
    EXPECT_EQ(Layers::LayerToName(layer), name);
    EXPECT_EQ(Layers::NameToLayer(name), layer);
  }
  EXPECT_EQ(Layers::LayerToName(3), "");
  // 32 is one past the last bit of a layer mask and is answered like a layer without a name.
  EXPECT_EQ(Layers::LayerToName(32), "");
  EXPECT_EQ(Layers::NameToLayer("Wall"), -1);
  EXPECT_EQ(Layers::NameToLayer(""), -1);
  Layers::SetName(11, "Wall");
  Layers::SetName(12, "Temp");
  EXPECT_EQ(Layers::NameToLayer("Wall"), 11);
  // Bits 11, 12 and 0 together: 2048 + 4096 + 1 = 6145. The order of the names does not matter,
  // and an unknown name adds no bit.
  EXPECT_EQ(Layers::GetMask({"Wall", "Temp", "Default"}), (1u << 11) | (1u << 12) | 1u);
  EXPECT_EQ(Layers::GetMask({"Nothing"}), 0u);
  EXPECT_EQ(Layers::GetMask(std::vector<std::string>{"UI"}), 1u << 5);
  Layers::ResetToDefaults();
  EXPECT_EQ(Layers::NameToLayer("Wall"), -1);

  Physics::ResetCollisionMatrix();
  Physics::IgnoreLayerCollision(3, 7);
  EXPECT_TRUE(Physics::GetIgnoreLayerCollision(7, 3));
  // Ignoring the pair clears bit 7 in the mask of layer 3 and leaves the other 31 bits set.
  EXPECT_EQ(Physics::CollisionMaskOf(3), ~(1u << 7));
  Physics::ResetCollisionMatrix();
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(7, 3));
  EXPECT_EQ(Physics::CollisionMaskOf(3), kAllLayers);
}

}  // namespace

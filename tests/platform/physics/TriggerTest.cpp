#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/PhysicsFixture.h"

namespace {

class TriggerTest : public PhysicsTest {
 protected:
  // Logged kinematic 2-unit cubes at y = 1, named Cube0, Cube1, ... in creation order.
  std::vector<GameObject*> Cubes(const std::vector<float>& xs) {
    std::vector<GameObject*> out;
    for (size_t i = 0; i < xs.size(); ++i) {
      std::string name = "Cube" + std::to_string(i);
      GameObject* go = Box(name, {xs[i], 1.0f, 0.0f}, Vector3(2.0f), Body::Kinematic);
      go->AddComponent<ContactLog>(&log, name);
      out.push_back(go);
    }
    return out;
  }
  GameObject* Jelly(Vector3 pos, float radius) {
    GameObject* go = Ball("Jelly", pos, radius, Body::Kinematic, true);
    go->AddComponent<ContactLog>(&log, "Jelly");
    return go;
  }
  size_t IndexOf(const std::string& line) const {
    return static_cast<size_t>(std::find(log.begin(), log.end(), line) - log.begin());
  }
  int Mentions(const std::string& name) const {
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(name) != std::string::npos; }));
  }
  // A kinematic carrier with a logged trigger zone (radius 4) and a level between, "Hold" (a
  // kinematic body of its own when asked, as the body a jelly's frozen cubes ride in), carrying a
  // rider cube inside the zone.
  struct Carrier {
    GameObject* carrier;
    GameObject* hold;
    GameObject* rider;
  };
  Carrier CarrierWithRider(bool ignoreRiders, Body rider, bool holdIsBody) {
    GameObject* carrier = GameObject::Create("Carrier");
    carrier->AddComponent<Rigidbody>()->SetIsKinematic(true);
    GameObject* zone = GameObject::Create("Zone", carrier->GetTransform());
    auto* zoneCol = zone->AddComponent<SphereCollider>();
    zoneCol->SetRadius(4.0f);
    zoneCol->SetIsTrigger(true);
    zoneCol->SetIgnoresCarriedBodies(ignoreRiders);
    zone->AddComponent<ContactLog>(&log, "Zone");
    GameObject* hold = GameObject::Create("Hold", carrier->GetTransform());
    if (holdIsBody) hold->AddComponent<Rigidbody>()->SetIsKinematic(true);
    GameObject* cube = Box("Rider", {1.0f, 0.0f, 0.0f}, Vector3(1.0f), rider);
    if (Rigidbody* rb = cube->GetComponent<Rigidbody>()) rb->SetUseGravity(false);
    cube->GetTransform()->SetParent(hold->GetTransform(), true);
    return {carrier, hold, cube};
  }
  std::vector<std::string> log;
};

TEST_F(TriggerTest, KinematicTriggerCrossingKinematicCubesEntersAndExitsEachOnce) {
  auto cubes = Cubes({0.0f, 2.0f, 4.0f, 6.0f, 8.0f});  // side by side, touching
  GameObject* jelly = Jelly({-6.0f, 1.0f, 0.0f}, 0.8f);
  for (int i = 0; i < 80; ++i) {
    jelly->GetTransform()->Translate({0.25f, 0.0f, 0.0f});
    Steps(1);
  }
  for (size_t i = 0; i < cubes.size(); ++i) {
    const std::string cube = "Cube" + std::to_string(i);
    SCOPED_TRACE(cube);
    EXPECT_EQ(CountOf(log, "Jelly trigger-enter " + cube), 1);
    EXPECT_EQ(CountOf(log, "Jelly trigger-exit " + cube), 1);
    EXPECT_EQ(CountOf(log, cube + " trigger-enter Jelly"), 1);
    EXPECT_EQ(CountOf(log, cube + " trigger-exit Jelly"), 1);
    EXPECT_GT(CountOf(log, cube + " trigger-stay Jelly"), 2);
    EXPECT_LT(IndexOf("Jelly trigger-enter " + cube), IndexOf("Jelly trigger-stay " + cube));
    EXPECT_LT(IndexOf("Jelly trigger-stay " + cube), IndexOf("Jelly trigger-exit " + cube));
    if (i > 0) {
      EXPECT_LT(IndexOf("Jelly trigger-enter Cube" + std::to_string(i - 1)), IndexOf("Jelly trigger-enter " + cube));
    }
  }
  EXPECT_TRUE(LinesStarting(log, "Jelly collision").empty());
  // Once gone, nothing more is heard.
  const size_t before = log.size();
  Steps(10);
  EXPECT_EQ(log.size(), before);
}

TEST_F(TriggerTest, ATriggerChildAndItsBodysOwnerBothHear) {
  GameObject* jelly = GameObject::Create("Jelly");
  jelly->AddComponent<Rigidbody>()->SetIsKinematic(true);
  jelly->AddComponent<SphereCollider>()->SetRadius(1.0f);
  jelly->AddComponent<ContactLog>(&log, "Owner");
  GameObject* zone = GameObject::Create("Zone", jelly->GetTransform());
  auto* zoneCol = zone->AddComponent<SphereCollider>();
  zoneCol->SetRadius(3.0f);
  zoneCol->SetIsTrigger(true);
  zone->AddComponent<ContactLog>(&log, "Zone");
  Cubes({10.0f});
  Steps(2);
  EXPECT_TRUE(log.empty()) << "a body's trigger never meets the body itself";

  jelly->GetTransform()->SetPosition({8.0f, 1.0f, 0.0f});
  Steps(1);
  EXPECT_EQ(CountOf(log, "Zone trigger-enter Cube0"), 1);
  EXPECT_EQ(CountOf(log, "Owner trigger-enter Cube0"), 1);
  EXPECT_EQ(CountOf(log, "Cube0 trigger-enter Zone"), 1);
  EXPECT_EQ(zoneCol->AttachedRigidbody(), jelly->GetComponent<Rigidbody>());

  jelly->GetTransform()->SetPosition({0.0f, 1.0f, 0.0f});
  Steps(1);
  EXPECT_EQ(CountOf(log, "Zone trigger-exit Cube0"), 1);
  EXPECT_EQ(CountOf(log, "Owner trigger-exit Cube0"), 1);
  EXPECT_EQ(CountOf(log, "Cube0 trigger-exit Zone"), 1);
  EXPECT_TRUE(LinesStarting(log, "Owner collision").empty()) << "two kinematic solids never collide";
}

// A trigger zone a level below its body rides with the body while only the body moves, and
// belongs to another body once the level between is moved under that one.
TEST_F(TriggerTest, ATriggerBelowItsBodyRidesWithItAndFollowsANewParent) {
  auto body = [](const char* name, Vector3 at) {
    GameObject* go = GameObject::Create(name);
    go->GetTransform()->SetPosition(at);
    go->AddComponent<Rigidbody>()->SetIsKinematic(true);
    return go;
  };
  GameObject* a = body("A", {0.0f, 1.0f, 0.0f});
  GameObject* b = body("B", {40.0f, 1.0f, 0.0f});
  GameObject* level = GameObject::Create("Level", a->GetTransform());
  GameObject* zone = GameObject::Create("Zone", level->GetTransform());
  auto* zoneCol = zone->AddComponent<SphereCollider>();
  zoneCol->SetRadius(1.5f);
  zoneCol->SetIsTrigger(true);
  zone->AddComponent<ContactLog>(&log, "Zone");
  Cubes({20.0f, 60.0f});
  Steps(2);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(zoneCol->AttachedRigidbody(), a->GetComponent<Rigidbody>());

  a->GetTransform()->SetPosition({20.0f, 1.0f, 0.0f});
  Steps(1);
  EXPECT_EQ(CountOf(log, "Zone trigger-enter Cube0"), 1);

  level->GetTransform()->SetParent(b->GetTransform(), false);  // the zone now sits at B
  Steps(1);
  EXPECT_EQ(zoneCol->AttachedRigidbody(), b->GetComponent<Rigidbody>());
  EXPECT_EQ(CountOf(log, "Zone trigger-exit Cube0"), 1);
  b->GetTransform()->SetPosition({60.0f, 1.0f, 0.0f});
  a->GetTransform()->SetPosition({0.0f, 1.0f, 0.0f});
  Steps(1);
  EXPECT_EQ(CountOf(log, "Zone trigger-enter Cube1"), 1);
  EXPECT_EQ(CountOf(log, "Zone trigger-enter Cube0"), 1);
}

// A carrier with a trigger zone and a rider cube placed inside the zone, under the carrier; a
// loose cube inside the zone beside it. The zone ignores riders when asked, for both a simulated
// rider and a kinematic one, also when the level between is a kinematic body of its own (as the
// body a jelly's frozen cubes ride in); a rider that climbs out meets it, one that climbs back in
// exits.
TEST_F(TriggerTest, ATriggerThatIgnoresItsBodysRidersMeetsThemOnlyWhileTheyAreOut) {
  struct Case {
    bool ignore;
    Body rider;
    bool holdIsBody;
  };
  const Case cases[] = {{true, Body::Kinematic, false},
                        {true, Body::Simulated, false},
                        {false, Body::Kinematic, false},
                        {true, Body::Simulated, true},
                        {true, Body::Kinematic, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ignore " << c.ignore << " simulated " << (c.rider == Body::Simulated)
                                    << " hold body " << c.holdIsBody);
    log.clear();
    const auto [carrier, hold, rider] = CarrierWithRider(c.ignore, c.rider, c.holdIsBody);
    GameObject* loose = Box("Loose", {-1.0f, 0.0f, 0.0f}, Vector3(1.0f), Body::Kinematic);
    Steps(3);
    EXPECT_EQ(CountOf(log, "Zone trigger-enter Loose"), 1);
    EXPECT_EQ(CountOf(log, "Zone trigger-enter Rider"), c.ignore ? 0 : 1);

    // Out of the carrier, still inside the zone: now it is met.
    rider->GetTransform()->SetParent(nullptr, true);
    Steps(2);
    EXPECT_EQ(CountOf(log, "Zone trigger-enter Rider"), 1);
    EXPECT_EQ(CountOf(log, "Zone trigger-exit Rider"), 0);
    EXPECT_GT(CountOf(log, "Zone trigger-stay Rider"), 0);

    // Back in: it leaves the zone's company (at once, without moving), and the carrier's moves
    // take it along without a word.
    rider->GetTransform()->SetParent(hold->GetTransform(), true);
    Steps(1);
    EXPECT_EQ(CountOf(log, "Zone trigger-exit Rider"), c.ignore ? 1 : 0);
    const int heard = CountOf(log, "Zone trigger-stay Rider");
    for (int i = 0; i < 5; ++i) {
      carrier->GetTransform()->Translate({0.2f, 0.0f, 0.0f});
      Steps(1);
    }
    EXPECT_EQ(CountOf(log, "Zone trigger-stay Rider") > heard, !c.ignore);
    EXPECT_EQ(CountOf(log, "Zone trigger-enter Rider"), 1);
    EXPECT_EQ(CountOf(log, "Zone trigger-exit Loose"), 0);
    DestroyImmediate(carrier);
    DestroyImmediate(loose);
    Steps(1);
  }
}

// The filter follows a rider's carriers in the step it climbs: out of the carrier, still inside
// the zone and not moving, it is met in the very next step; back in, the zone lets it go in the
// next step too. Carried straight by the zone's body or through a body in between, simulated or kinematic.
TEST_F(TriggerTest, ARiderClimbingOutOrInIsMetOrLetGoInTheNextStep) {
  struct Case {
    Body rider;
    bool holdIsBody;
  };
  const Case cases[] = {
      {Body::Simulated, false}, {Body::Kinematic, false}, {Body::Simulated, true}, {Body::Kinematic, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "simulated " << (c.rider == Body::Simulated) << " hold body " << c.holdIsBody);
    log.clear();
    const auto [carrier, hold, rider] = CarrierWithRider(true, c.rider, c.holdIsBody);
    Steps(3);
    ASSERT_EQ(CountOf(log, "Zone trigger-enter Rider"), 0);
    for (int round = 1; round <= 2; ++round) {
      rider->GetTransform()->SetParent(nullptr, true);
      Steps(1);
      EXPECT_EQ(CountOf(log, "Zone trigger-enter Rider"), round) << "met as soon as it is out";
      rider->GetTransform()->SetParent(hold->GetTransform(), true);
      Steps(1);
      EXPECT_EQ(CountOf(log, "Zone trigger-exit Rider"), round) << "let go as soon as it is in";
    }
    DestroyImmediate(carrier);
    Steps(1);
  }
}

TEST_F(TriggerTest, NotificationsFollowTheCreationOrderOfTheColliders) {
  // The same cubes in two different places: the order of the notifications does not change.
  const std::vector<std::vector<float>> layouts = {{0.0f, 2.0f, 4.0f, 6.0f}, {6.0f, 0.0f, 4.0f, 2.0f}};
  std::vector<std::string> first;
  for (const auto& xs : layouts) {
    log.clear();
    auto cubes = Cubes(xs);
    GameObject* jelly = Jelly({3.0f, 30.0f, 0.0f}, 5.0f);
    Steps(1);
    jelly->GetTransform()->SetPosition({3.0f, 1.0f, 0.0f});  // meets all four in one step
    Steps(1);
    const std::vector<std::string> expected = {"Cube0 trigger-enter Jelly", "Jelly trigger-enter Cube0",
                                               "Cube1 trigger-enter Jelly", "Jelly trigger-enter Cube1",
                                               "Cube2 trigger-enter Jelly", "Jelly trigger-enter Cube2",
                                               "Cube3 trigger-enter Jelly", "Jelly trigger-enter Cube3"};
    EXPECT_EQ(log, expected);
    for (GameObject* c : cubes) DestroyImmediate(c);
    DestroyImmediate(jelly);
    Steps(1);
  }
}

TEST_F(TriggerTest, ASwitchedOffColliderEndsItsContactsQuietly) {
  struct Case {
    const char* name;
    std::function<void(GameObject* cube, GameObject* jelly)> off;
    std::function<void(GameObject* cube, GameObject* jelly)> on;  // empty: gone for good
  };
  const Case cases[] = {
      {"collider disabled", [](GameObject* c, GameObject*) { c->GetComponent<BoxCollider>()->SetEnabled(false); },
       [](GameObject* c, GameObject*) { c->GetComponent<BoxCollider>()->SetEnabled(true); }},
      {"object switched off", [](GameObject* c, GameObject*) { c->SetActive(false); },
       [](GameObject* c, GameObject*) { c->SetActive(true); }},
      {"trigger disabled", [](GameObject*, GameObject* j) { j->GetComponent<SphereCollider>()->SetEnabled(false); },
       [](GameObject*, GameObject* j) { j->GetComponent<SphereCollider>()->SetEnabled(true); }},
      {"destroyed", [](GameObject* c, GameObject*) { Destroy(c); }, nullptr},
      {"destroyed at once", [](GameObject* c, GameObject*) { DestroyImmediate(c); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    GameObject* cube = Cubes({0.0f})[0];
    GameObject* jelly = Jelly({0.0f, 1.0f, 0.0f}, 1.5f);
    Steps(3);
    ASSERT_EQ(CountOf(log, "Jelly trigger-enter Cube0"), 1);
    c.off(cube, jelly);
    Steps(1);
    const size_t before = log.size();
    Steps(5);
    EXPECT_EQ(log.size(), before) << "no exit, no stay after it went";
    EXPECT_EQ(CountOf(log, "Jelly trigger-exit Cube0"), 0);
    if (c.on) {
      c.on(cube, jelly);
      Steps(2);
      EXPECT_EQ(CountOf(log, "Jelly trigger-enter Cube0"), 2) << "back on, it enters again";
      EXPECT_EQ(CountOf(log, "Cube0 trigger-enter Jelly"), 2);
      DestroyImmediate(cube);
    }
    DestroyImmediate(jelly);
    Steps(1);
  }
}

// Does something drastic in its first trigger notification.
class Vandal : public Component {
 public:
  explicit Vandal(std::function<void(Vandal*, Collider*)> act) : act_(std::move(act)) {}
  void OnTriggerEnter(Collider* other) override {
    if (done_) return;
    done_ = true;
    act_(this, other);
  }

 private:
  std::function<void(Vandal*, Collider*)> act_;
  bool done_ = false;
};

TEST_F(TriggerTest, DestroyingOrSwitchingOffInsideANotificationIsSafe) {
  struct Case {
    const char* name;
    std::function<void(Vandal*, Collider*)> act;
    int jellyEnters;  // how many of the three cubes the jelly still hears of
  };
  const Case cases[] = {
      {"destroys itself at once", [](Vandal* v, Collider*) { DestroyImmediate(v->GetGameObject()); }, 1},
      {"switches itself off", [](Vandal* v, Collider*) { v->GetGameObject()->SetActive(false); }, 1},
      {"destroys itself at the end of the frame", [](Vandal* v, Collider*) { Destroy(v->GetGameObject()); }, 3},
      {"destroys the other at once", [](Vandal*, Collider* o) { DestroyImmediate(o->GetGameObject()); }, 3},
      {"removes its own collider", [](Vandal* v, Collider*) { DestroyImmediate(v->GetComponent<SphereCollider>()); },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    Cubes({0.0f, 2.0f, 4.0f});
    GameObject* jelly = Jelly({2.0f, 30.0f, 0.0f}, 4.0f);
    jelly->AddComponent<Vandal>(c.act);
    Steps(1);
    jelly->GetTransform()->SetPosition({2.0f, 1.0f, 0.0f});
    Steps(1);
    EXPECT_EQ(static_cast<int>(LinesStarting(log, "Jelly trigger-enter").size()), c.jellyEnters);
    Steps(3);
    for (const char* name : {"Cube0", "Cube1", "Cube2", "Jelly"})
      if (auto* live = engine->Scenes().ActiveScene()->FindRoot(name)) DestroyImmediate(live);
    Steps(1);
  }
}

TEST_F(TriggerTest, AGrowingTriggerMeetsCubesInTurn) {
  Cubes({4.0f, 7.0f, 10.0f});  // apart, nearest faces at 3, 6 and 9
  GameObject* jelly = Jelly({0.0f, 1.0f, 0.0f}, 0.4f);
  auto* sc = jelly->GetComponent<SphereCollider>();
  std::vector<int> enteredAt(3, -1);
  for (int i = 0; i < 40; ++i) {  // a jelly resizes its collider every frame
    sc->SetRadius(0.4f + 0.25f * static_cast<float>(i));
    Steps(1);
    for (int k = 0; k < 3; ++k)
      if (enteredAt[k] < 0 && CountOf(log, "Jelly trigger-enter Cube" + std::to_string(k)) > 0) enteredAt[k] = i;
  }
  // The first radius past each face: 3.15, 6.15, 9.15.
  EXPECT_EQ(enteredAt, (std::vector<int>{11, 23, 35}));
  EXPECT_EQ(LinesStarting(log, "Jelly trigger-enter").size(), 3u);
  EXPECT_TRUE(LinesStarting(log, "Jelly trigger-exit").empty());
  for (int i = 40; i-- > 0;) {
    sc->SetRadius(0.4f + 0.25f * static_cast<float>(i));
    Steps(1);
  }
  EXPECT_EQ(
      LinesStarting(log, "Jelly trigger-exit"),
      (std::vector<std::string>{"Jelly trigger-exit Cube2", "Jelly trigger-exit Cube1", "Jelly trigger-exit Cube0"}));
}

TEST_F(TriggerTest, StaticTriggersHearMovingBodiesButNotOtherStatics) {
  Ground();
  GameObject* zone = Box("Zone", {0.0f, 5.0f, 0.0f}, Vector3(4.0f));
  zone->GetComponent<BoxCollider>()->SetIsTrigger(true);
  zone->AddComponent<ContactLog>(&log, "Zone");
  GameObject* post = Box("Post", {0.0f, 5.0f, 0.0f}, Vector3(1.0f, 10.0f, 1.0f));  // static, inside the zone
  post->AddComponent<ContactLog>(&log, "Post");
  GameObject* cube = Box("Kinematic", {-10.0f, 5.0f, 1.5f}, Vector3(1.0f), Body::Kinematic);
  GameObject* box = Box("Falling", {1.2f, 12.0f, 1.2f}, Vector3(1.0f), Body::Simulated);
  for (int i = 0; i < 40; ++i) {
    cube->GetTransform()->Translate({0.5f, 0.0f, 0.0f});
    Steps(1);
  }
  Steps(60);
  EXPECT_EQ(CountOf(log, "Zone trigger-enter Kinematic"), 1);
  EXPECT_EQ(CountOf(log, "Zone trigger-exit Kinematic"), 1);
  EXPECT_EQ(CountOf(log, "Zone trigger-enter Falling"), 1);
  EXPECT_EQ(CountOf(log, "Zone trigger-exit Falling"), 1);
  EXPECT_NEAR(box->GetTransform()->Position().y, 0.5f, 0.05f) << "a trigger does not stop a body";
  EXPECT_EQ(Mentions("Post"), 0) << "two static colliders never meet";
}

TEST_F(TriggerTest, LayerMatrixSilencesTriggers) {
  constexpr int kJelly = 14, kCube = 10;
  Physics::IgnoreLayerCollision(kJelly, kCube);
  GameObject* cube = Cubes({0.0f})[0];
  cube->SetLayer(kCube);
  GameObject* jelly = Jelly({0.0f, 1.0f, 0.0f}, 1.5f);
  jelly->SetLayer(kJelly);
  Steps(3);
  EXPECT_TRUE(log.empty());
  Physics::IgnoreLayerCollision(kJelly, kCube, false);
  Steps(1);
  EXPECT_EQ(CountOf(log, "Jelly trigger-enter Cube0"), 1);
  cube->SetLayer(kCube);
  jelly->SetLayer(0);
  Steps(1);
  EXPECT_EQ(CountOf(log, "Jelly trigger-exit Cube0"), 0) << "a layer change that keeps the pair keeps the contact";
  Physics::IgnoreLayerCollision(0, kCube);
  Steps(1);
  EXPECT_EQ(CountOf(log, "Jelly trigger-exit Cube0"), 1) << "a newly ignored pair ends its contact";
}

TEST_F(TriggerTest, ALayerFlippedAwayAndBackBetweenStepsKeepsTheContactAndQueriesSeeTheFlip) {
  constexpr int kCube = 10, kTemp = 12;
  Physics::IgnoreLayerCollision(kTemp, 0);
  GameObject* cube = Cubes({0.0f})[0];
  cube->SetLayer(kCube);
  Jelly({0.0f, 1.0f, 0.0f}, 1.5f);
  Steps(2);
  ASSERT_EQ(CountOf(log, "Jelly trigger-enter Cube0"), 1);
  for (int i = 0; i < 5; ++i) {
    cube->SetLayer(kTemp);  // a probe on a private layer, as a jelly's push-back makes
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0.0f, 10.0f, 0.0f}, {0, -1, 0}, 20.0f, 1u << kTemp, hit));
    EXPECT_EQ(hit.collider->GetGameObject(), cube);
    EXPECT_FALSE(Physics::Raycast({0.0f, 10.0f, 0.0f}, {0, -1, 0}, 20.0f, 1u << kCube, hit));
    cube->SetLayer(kCube);
    Steps(1);
  }
  EXPECT_EQ(CountOf(log, "Jelly trigger-exit Cube0"), 0);
  EXPECT_EQ(CountOf(log, "Jelly trigger-enter Cube0"), 1);
  // Left on the ignored layer, the next step ends the contact.
  cube->SetLayer(kTemp);
  Steps(1);
  EXPECT_EQ(CountOf(log, "Jelly trigger-exit Cube0"), 1);
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/JellyFixture.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"

namespace {
using CubeState = GameCube::CubeState;
constexpr float NONE = std::numeric_limits<float>::quiet_NaN();

class JellyUnitTest : public JellyTest {
 protected:
  static Material* Body(JellyUnit* j) { return j->GetRenderer()->GetMaterial(); }
  static Transform* Mesh(JellyUnit* j) { return j->GetRenderer()->GetTransform(); }
  static Transform* EatRoot(JellyUnit* j) { return j->jellyEatRoot->GetTransform(); }
};

TEST_F(JellyUnitTest, SizeSpeedAndWobbleFollowTheNumberOfCarriedCubes) {
  struct Row {
    int cubes;
    float scale, tolerance;
    float playerSpeed, computerSpeed;  // NONE where not checked
  };
  const Row rows[] = {
      {0, 3.0f, 1e-6f, 44.0f, 33.0f},    {1, 3.194f, 1e-3f, NONE, NONE},    {8, 4.387f, 1e-3f, NONE, NONE},
      {15, 4.944f, 1e-3f, NONE, NONE},   {16, 5.008f, 1e-3f, 52.03f, NONE}, {100, 7.541f, 1e-3f, NONE, NONE},
      {201, 8.992f, 1e-3f, NONE, NONE},  {202, 9.004f, 1e-3f, NONE, NONE},  {301, 9.9996f, 1e-4f, NONE, NONE},
      {302, 10.0f, 1e-6f, 72.0f, 54.0f}, {320, 10.0f, 1e-6f, 72.0f, 54.0f},
  };
  AIUnit* computer = Computer(TeamType::RED, Vector3(20, 0, 20));
  Frames(1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cubes);
    for (JellyUnit* jelly : {static_cast<JellyUnit*>(player), static_cast<JellyUnit*>(computer)}) {
      Feed(jelly, row.cubes - static_cast<int>(jelly->GetCubes().size()));
      ASSERT_EQ(jelly->GetCubes().size(), static_cast<size_t>(row.cubes));
      EXPECT_NEAR(jelly->GetScale(), row.scale, row.tolerance);
      EXPECT_FLOAT_EQ(jelly->GetJellyRenderSize(), 2.0f * jelly->GetScale());
      EXPECT_FLOAT_EQ(jelly->GetScaleRatio(), 0.5f * jelly->GetScale());
      EXPECT_FLOAT_EQ(jelly->GetJellyScale(), jelly->GetScale());
      // The wobble is on from 16 cubes (scale 5) on.
      const bool wobble = row.cubes >= 16;
      EXPECT_FLOAT_EQ(Body(jelly)->GetFloat("_Frequency"), wobble ? jelly->GetScale() * 4.0f : 8.0f);
      EXPECT_FLOAT_EQ(Body(jelly)->GetFloat("_Amplitude"), wobble ? 0.1f : 0.05f);
    }
    if (!std::isnan(row.playerSpeed)) {
      EXPECT_NEAR(player->GetMoveSpeed(), row.playerSpeed, 0.01f);
    }
    if (!std::isnan(row.computerSpeed)) {
      EXPECT_NEAR(computer->GetMoveSpeed(), row.computerSpeed, 0.01f);
    }
    // Same count, same size, whoever carries it.
    EXPECT_EQ(player->GetScale(), computer->GetScale());
    EXPECT_EQ(player->GetScoreData().Eat, row.cubes);
  }
  EXPECT_EQ(JellyUnit::CalculateJellyScale(nullptr), 3.0f);
}

TEST_F(JellyUnitTest, TheBodyTweensToItsNewSizeThenSettlesThere) {
  AIUnit* jelly = Computer(TeamType::RED, Vector3(20, 0, 20));
  Frames(1);
  Feed(jelly, 16);
  const float target = jelly->GetScale();
  // The rules use the new size at once; the mesh follows within 0.1 s, then punches out and back.
  EXPECT_NEAR(Mesh(jelly)->LocalScale().x, 3.0f, 1e-4f);
  Seconds(0.1);
  EXPECT_NEAR(Mesh(jelly)->LocalScale().x, target, 0.05f * target);
  float widest = 0.0f;
  for (int i = 0; i < 12; ++i) {
    Frames(1);
    widest = std::max(widest, Mesh(jelly)->LocalScale().x);
  }
  EXPECT_GT(widest, target * 1.05f);
  EXPECT_LE(widest, target * 1.3f + 1e-3f);
  Seconds(0.2);
  EXPECT_NEAR(Mesh(jelly)->LocalScale().x, target, 1e-4f);
  // The body stands on the jelly's origin, its sphere matching it.
  EXPECT_NEAR(glm::distance(Mesh(jelly)->LocalPosition(), Vector3(0, target, 0)), 0.0f, 1e-5f);
  EXPECT_NEAR(glm::distance(jelly->col->Center(), Vector3(0, target, 0)), 0.0f, 1e-5f);
  EXPECT_FLOAT_EQ(jelly->col->Radius(), target);
  EXPECT_NEAR(glm::distance(EatRoot(jelly)->Position(), Mesh(jelly)->Position()), 0.0f, 1e-4f);
}

TEST_F(JellyUnitTest, PlacementTintsByTeamAndStartsAFreshScore) {
  struct Row {
    TeamType team;
    const char* body;
    const char* trail;
  };
  for (Row row : {Row{TeamType::RED, "#FF7060", "#FF4040"}, Row{TeamType::BLUE, "#92B2FF", "#7394FF"}}) {
    SCOPED_TRACE(row.body);
    AIUnit* jelly = Computer(row.team, Vector3(20, 0, 20));
    Frames(1);
    Feed(jelly, 16);
    jelly->GetScoreData().Smash = 3;
    jelly->GetScoreData().Team = 2;
    Frames(3);
    jelly->Init(Vector3(-20, 0, 10), row.team);
    EXPECT_EQ(jelly->GetTeamType(), row.team);
    EXPECT_EQ(Body(jelly)->GetColor("_MainColor"), Util::ToColor(row.body, 0.7f));
    EXPECT_EQ(jelly->jellyMoveParticle->StartColor(), Util::ToColor(row.trail, 0.5f));
    EXPECT_EQ(jelly->GetScoreData().Total(), 0);
    EXPECT_EQ(jelly->GetTransform()->Position(), Vector3(-20, 0, 10));
    // The size of what it still carries, at once and without animation; the wobble starts off.
    EXPECT_NEAR(Mesh(jelly)->LocalScale().x, 5.008f, 1e-3f);
    EXPECT_EQ(Mesh(jelly)->LocalPosition(), Vector3(0.0f));
    EXPECT_FLOAT_EQ(Body(jelly)->GetFloat("_Frequency"), 8.0f);
    EXPECT_FLOAT_EQ(Body(jelly)->GetFloat("_Amplitude"), 0.05f);
    Frames(30);
    EXPECT_NEAR(Mesh(jelly)->LocalScale().x, 5.008f, 1e-3f);
  }
  // The player's jelly keeps its skin's colour; its trail is BLUE's.
  JellySkinPtr skin = LoadSkins().front();
  EXPECT_EQ(Body(player)->GetColor("_MainColor"), skin->GetMaterial()->GetColor("_MainColor"));
  EXPECT_EQ(player->jellyMoveParticle->StartColor(), Util::ToColor("#7394FF", 0.5f));
}

TEST_F(JellyUnitTest, AJellyMovesOnlyInPlayAndRollsItsCubesWithoutSlipping) {
  // Before play the stick is dead and nothing moves.
  Stick(Vector2(0, 1));
  Frames(10);
  EXPECT_EQ(player->GetTransform()->Position(), Vector3(0, 0, -18));

  gm->GameStart();
  Stick(Vector2(1, 0));
  Frames(1);
  const Vector3 start = player->GetTransform()->Position();
  const Quaternion roll = EatRoot(player)->Rotation();
  Frames(5);
  const float travelled = player->GetTransform()->Position().x - start.x;
  EXPECT_NEAR(travelled, 44.0f * 5 * DT, 1e-4f);
  // The top of the body turns forward: about the axis (d.z, 0, -d.x) by the distance over the
  // circumference.
  const float degrees = travelled / (2.0f * 3.14159265f * 3.0f) * 360.0f;
  Vector3 up = EatRoot(player)->Rotation() * glm::inverse(roll) * Vector3(0, 1, 0);
  Vector3 expected = math::AngleAxis(degrees, Vector3(0, 0, -1)) * Vector3(0, 1, 0);
  EXPECT_LT(glm::distance(up, expected), 1e-3f) << up.x << " " << up.y;
  EXPECT_GT(expected.x, 0.5f);
  // The body turns to face where it goes.
  Frames(15);
  EXPECT_GT(glm::dot(Mesh(player)->Forward(), Vector3(1, 0, 0)), 0.95f);
}

TEST_F(JellyUnitTest, AJellyPushedAgainstAWallEndsItsScaleFromTheSurface) {
  gm->GameStart();
  // The player driven at the -x wall for a second.
  player->GetTransform()->SetPosition(Vector3(-40, 0, 0));
  Stick(Vector2(-1, 0));
  Seconds(1.0);
  EXPECT_NEAR(player->GetTransform()->Position().x, -INNER_WALL + 3.0f, 1e-4f);
  EXPECT_NEAR(player->GetTransform()->Position().z, 0.0f, 1e-4f);
  EXPECT_EQ(player->GetTransform()->Position().y, 0.0f);
  Release();

  // A bigger computer jelly put half into the +z wall, and one into a corner.
  struct Row {
    Vector3 at;
    Vector3 expected;
  };
  const float s = 4.387f;  // 8 cubes
  for (Row row : {Row{Vector3(5, 0, INNER_WALL - 1.0f), Vector3(5, 0, INNER_WALL - s)},
                  Row{Vector3(INNER_WALL - 2.0f, 0, INNER_WALL - 1.0f), Vector3(INNER_WALL - s, 0, INNER_WALL - s)}}) {
    AIUnit* jelly = Computer(TeamType::RED, Vector3(0, 0, 0));
    Feed(jelly, 8);
    jelly->GetTransform()->SetPosition(row.at);
    Frames(1);
    EXPECT_LT(glm::distance(jelly->GetTransform()->Position(), row.expected), 2e-3f)
        << jelly->GetTransform()->Position().x << " " << jelly->GetTransform()->Position().z;
  }
}

TEST_F(JellyUnitTest, AJellyWhoseCentreIsInsideABlockLeavesThroughTheNearestFaceAndTheBlockKeepsItsLayer) {
  gm->GameStart();
  // The border block of cell (0, 3) spans x -70..-50, y 0..20, z -10..10, that of cell (3, 0)
  // x -10..10, z -70..-50. A centre within the block's height (on the ground, or in flight)
  // leaves by the nearest side face, one radius beyond it; one above the block through the top.
  struct Row {
    Vector3 at;
    Vector3 expected;
  };
  for (Row row : {Row{Vector3(-52, 6, 3), Vector3(-47, 6, 3)},         // in flight, nearest face x = -50
                  Row{Vector3(-52, 0, 3), Vector3(-47, 0, 3)},         // on the ground, on the bottom face
                  Row{Vector3(-50.5f, 0, -5), Vector3(-47, 0, -5)},    // just inside
                  Row{Vector3(-58, 0, 0), Vector3(-47, 0, 0)},         // deep inside
                  Row{Vector3(-60, 0, 0), Vector3(-47, 0, 0)},         // the very centre: a tie, the x face
                  Row{Vector3(4, 0, -51), Vector3(4, 0, -47)},         // nearest face z = -50
                  Row{Vector3(-53, 17, -4), Vector3(-47, 17, -4)},     // high in flight, still beside the top
                  Row{Vector3(-56, 21, -4), Vector3(-56, 23, -4)}}) {  // above the block: out through the top
    SCOPED_TRACE(testing::Message() << row.at.x << ", " << row.at.y << ", " << row.at.z);
    AIUnit* jelly = Computer(TeamType::RED, Vector3(0, 0, 0));
    Frames(1);
    jelly->GetTransform()->SetPosition(row.at);
    Frames(1);
    EXPECT_LT(glm::distance(jelly->GetTransform()->Position(), row.expected), 1e-3f)
        << jelly->GetTransform()->Position().x << " " << jelly->GetTransform()->Position().y;
  }
  for (auto& block : stage->GetWallCubes()) EXPECT_EQ(block->GetGameObject()->Layer(), GameLayers::WALL);
}

TEST_F(JellyUnitTest, ThePushBacksShortcutOffABlockGivesTheCastsAnswer) {
  // Wherever the push-back takes a block for clearly outside without its cast, the cast (aimed at
  // the block's surface point and running past it, as the push-back aims it) finds the block. The
  // blocks: a border block as built, then turned and stretched, then moved away and back.
  GameCube* block = stage->GetWallCubes().front().Get();
  ASSERT_NE(block, nullptr);
  Transform* t = block->GetTransform();
  const Vector3 home = t->Position();
  Collider* box = block->GetComponent<BoxCollider>();
  ASSERT_NE(box, nullptr);
  struct Row {
    const char* name;
    Quaternion rotation;
    Vector3 scale;
    Vector3 offset;
  };
  const Quaternion turned = math::Euler(20.0f, 35.0f, 10.0f);
  const Row rows[] = {
      {"as built", t->Rotation(), t->LocalScale(), Vector3(0.0f)},
      {"turned and stretched", turned, t->LocalScale() * Vector3(0.5f, 1.2f, 0.8f), Vector3(0.0f)},
      {"moved", turned, t->LocalScale(), Vector3(7.0f, 3.0f, -4.0f)},
      {"back", t->Rotation(), t->LocalScale(), Vector3(0.0f)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    t->SetPositionAndRotation(home + row.offset, row.rotation);
    t->SetLocalScale(row.scale);
    PhysicsFrame();
    const Vector3 centre = t->TransformPoint(static_cast<BoxCollider*>(box)->Center());
    int shortcuts = 0, inside = 0;
    auto check = [&](const Vector3& o) {
      const Vector3 cp = JellyUnit::ClosestPointOnSurface(box, o);
      const float len = glm::length(cp - o);
      if (len == 0.0f) return;
      const float off = glm::length(box->ClosestPoint(o) - o);
      if (!JellyUnit::ClearlyOutside(box, o)) {
        EXPECT_LE(off, 3.0f * JellyUnit::Tolerance + 1e-5f);
        if (off == 0.0f) ++inside;
        return;
      }
      ++shortcuts;
      RaycastHit hit;
      ASSERT_TRUE(Physics::SphereCastCollider(box, o, JellyUnit::Tolerance, (cp - o) / len, len + JellyUnit::Tolerance,
                                              hit, QueryTriggers::Ignore))
          << o.x << " " << o.y << " " << o.z;
      EXPECT_EQ(hit.collider, box);
    };
    // A grid from the middle of the block out to a jelly's reach beyond its faces.
    for (float x = -16.0f; x <= 16.0f; x += 1.7f)
      for (float y = -16.0f; y <= 16.0f; y += 3.4f)
        for (float z = -16.0f; z <= 16.0f; z += 1.7f) check(centre + Vector3(x, y, z));
    // Off every face, edge and corner, from just past the shortcut's bound outward.
    for (int i = 0; i < 27; ++i) {
      const Vector3 d(static_cast<float>(i % 3 - 1), static_cast<float>(i / 3 % 3 - 1), static_cast<float>(i / 9 - 1));
      if (d == Vector3(0.0f)) continue;
      const Vector3 far = centre + t->Rotation() * (d * 100.0f) + Vector3(0.3f, -0.2f, 0.1f);
      const Vector3 surface = box->ClosestPoint(far);
      for (float gap : {0.05f, 0.12f, 0.2f, 0.3001f, 0.302f, 0.35f, 0.5f, 1.0f, 3.0f})
        check(surface + math::Normalized(far - surface) * gap);
    }
    EXPECT_GT(shortcuts, 1000);
    EXPECT_GT(inside, 10);
  }
}

// Reads the carried cubes' velocities right after the jellies' own physics-step work.
class VelocityProbe : public Component {
 public:
  explicit VelocityProbe(JellyUnit* j) : jelly(j) {}
  void FixedUpdate() override {
    const float limit = jelly->GetScale() - 1.4142135f;
    for (GameCube* cube : jelly->GetCubes()) {
      Rigidbody* body = cube->GetRigidbody();
      if (body->IsKinematic()) continue;
      worst = std::max(worst, glm::length(body->Velocity()) - limit);
      ++checked;
    }
  }
  JellyUnit* jelly;
  float worst = -1e9f;
  int checked = 0;
};

// How far the riding cubes get from the centre in the physics step itself, before the jelly
// puts them back.
struct RimProbe : EngineSystem {
  explicit RimProbe(JellyUnit* j) : jelly(j) {}
  void FixedStep(float) override {
    for (GameCube* cube : jelly->GetCubes())
      if (cube->GetCubeState() == CubeState::IN_JELLY)
        farthest = std::max(farthest, glm::length(cube->GetTransform()->LocalPosition()));
  }
  JellyUnit* jelly;
  float farthest = 0.0f;
};

TEST_F(JellyUnitTest, CarriedCubesStayInsideTheBodyAndUnderTheSpeedLimit) {
  gm->GameStart();
  player->GetTransform()->SetPosition(Vector3(0, 0, 0));
  Frames(2);
  // A tight heap swallowed at once shoves itself apart.
  for (int i = 0; i < 12; ++i)
    LooseCube(stage, Vector3(-1.5f + 1.0f * (i % 4), 2.0f + 0.6f * (i / 4), 2.5f + 0.2f * (i % 3)));
  auto* speed = GameObject::Create("Probe")->AddComponent<VelocityProbe>(player);
  RimProbe rim(player);
  engine->AddSystem(&rim);
  Seconds(0.4);
  ASSERT_EQ(player->GetCubes().size(), 12u);
  for (GameCube* cube : player->GetCubes()) ASSERT_EQ(cube->GetCubeState(), CubeState::IN_JELLY);
  Frames(2);
  const float limit = player->GetScale() - 2.1213203f;
  // Zigzag, into a wall and back, checking after every frame.
  const Vector2 moves[] = {{1, 0}, {0, 1}, {-1, 0}, {0.7f, -0.7f}, {-1, 0}};
  player->GetTransform()->SetPosition(Vector3(-40, 0, 0));
  for (Vector2 m : moves) {
    Stick(m);
    for (int f = 0; f < 45; ++f) {
      Frames(1);
      for (GameCube* cube : player->GetCubes())
        ASSERT_LE(glm::length(cube->GetTransform()->LocalPosition()), limit + 1e-4f);
    }
  }
  engine->RemoveSystem(&rim);
  EXPECT_GT(speed->checked, 1000);
  EXPECT_LE(speed->worst, 1e-4f);
  // The physics did push cubes past the rim, and the containment brought them back.
  EXPECT_GT(rim.farthest, limit + 0.05f);
}

TEST_F(JellyUnitTest, ACubeFoundBeyondTheRimIsPutBackOnItAndBouncesInward) {
  gm->GameStart();
  LooseCube(stage, player->GetTransform()->Position() + Vector3(0, 2, 3.5f));
  Seconds(0.4);
  ASSERT_EQ(player->GetCubes().size(), 1u);
  GameCube* cube = player->GetCubes().front();
  ASSERT_EQ(cube->GetCubeState(), CubeState::IN_JELLY);
  ASSERT_EQ(EatRoot(player)->Rotation(), Quaternion(1, 0, 0, 0));
  const float scale = player->GetScale();
  const float rim = scale - 2.1213203f;
  // Too fast and outward bound: slowed to the limit in the physics step, then turned back.
  cube->GetTransform()->SetLocalPosition(Vector3(0.0f, 0.0f, rim + 0.5f));
  cube->GetRigidbody()->SetVelocity(Vector3(0.0f, 0.0f, 5.0f));
  cube->GetRigidbody()->SetAngularVelocity(Vector3(0.0f));
  Frames(2);
  EXPECT_NEAR(glm::length(cube->GetTransform()->LocalPosition()), rim, 1e-4f);
  EXPECT_NEAR(cube->GetRigidbody()->Velocity().z, -(scale - 1.4142135f), 0.05f);
}
}  // namespace

#include <gtest/gtest.h>

#include <cmath>

#include "common/JellyFixture.h"
#include "presentation/MatchArrows.h"

namespace {
// The arrows on the match screen during play, the play camera settled on the player's jelly at
// its start (0, 0, -18), from where the team plate (z -51 to -27) is in view.
class MatchArrowsTest : public JellyTest {
 protected:
  void SetUp() override {
    JellyTest::SetUp();
    arrows = canvas->GetGameObject()->AddComponent<MatchArrows>();
    for (Ref<GameObject>* arrow : {&arrows->gameBaseArrow, &arrows->gameCubeArrow}) {
      GameObject* obj = GameObject::Create("Arrow", canvas->GetTransform());
      GameObject::Create("Icon", obj->GetTransform());
      *arrow = obj;
    }
    gm->GameStart();
    Seconds(0.7);
  }
  GameObject* Base() const { return arrows->gameBaseArrow.Get(); }
  GameObject* CubeArrow() const { return arrows->gameCubeArrow.Get(); }
  // Where an arrow settles for a ground-plane direction, and how it is turned.
  static void ExpectPointing(GameObject* arrow, Vector3 from, Vector3 to) {
    const Vector2 d = glm::normalize(Vector2(to.x - from.x, to.z - from.z));
    const Vector3 p = arrow->GetTransform()->LocalPosition();
    EXPECT_NEAR(p.x, d.x * MatchArrows::RADIUS, 1.0f);
    EXPECT_NEAR(p.y, d.y * MatchArrows::RADIUS, 1.0f);
    const Quaternion want = math::AngleAxis(glm::degrees(std::atan2(d.y, d.x)) + 90.0f, Vector3(0, 0, 1));
    EXPECT_NEAR(std::abs(glm::dot(arrow->GetTransform()->LocalRotation(), want)), 1.0f, 1e-5f);
    // The icon stays upright.
    const Quaternion icon = arrow->GetTransform()->GetChild(0)->Rotation();
    EXPECT_NEAR(std::abs(icon.w), 1.0f, 1e-5f);
  }
  void ClearLooseCubes() {
    for (GameCube* c : std::vector<GameCube*>(stage->GetPlaceCubes())) DestroyImmediate(c->GetGameObject());
    stage->GetPlaceCubes().clear();
  }

  MatchArrows* arrows = nullptr;
};

TEST_F(MatchArrowsTest, TheCubeArrowShowsOnlyWhileNoLooseCubeIsInTheNarrowedViewAndPointsAtTheNearest) {
  const Vector3 p = player->GetTransform()->Position();
  ASSERT_EQ(p, Vector3(0.0f, 0.0f, -18.0f));
  // Beside the jelly, a spot on the screen near its right edge, beyond the narrowed view's
  // reach (ndc 0.81 at 50 degrees instead of 60) by more than a cube's half size.
  const Camera* camera = cameras->GetMainCamera();
  const float width = camera->ScreenSize().x;
  Vector3 border(0.0f, 1.0f, p.z);
  while (camera->WorldToScreenPoint(border - Vector3(1.5f, 0.0f, 0.0f)).x < 0.93f * width) border.x += 0.25f;
  ASSERT_LT(camera->WorldToScreenPoint(border + Vector3(1.5f, 0.0f, 0.0f)).x, width) << "on the screen";
  const Vector3 inView(0.0f, 1.0f, -10.0f), far(45.0f, 1.0f, -18.0f), nearer(-35.0f, 1.0f, -10.0f);
  struct Case {
    const char* what;
    std::vector<Vector3> cubes;
    int nearest;  // index into cubes, -1 for a hidden arrow
  };
  const Case cases[] = {
      {"no loose cubes", {}, -1},
      {"one cube in view among cubes off screen", {far, nearer, inView}, -1},
      {"cubes off screen only", {far, nearer}, 1},
      {"a cube at the screen's border counts as off screen", {border, far}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearLooseCubes();
    std::vector<GameCube*> made;
    for (const Vector3& at : c.cubes) made.push_back(LooseCube(stage, at));
    // A scan within half a second, then the arrow's glide.
    Seconds(2.5);
    EXPECT_EQ(CubeArrow()->ActiveSelf(), c.nearest >= 0);
    EXPECT_EQ(arrows->GetNearCube(), c.nearest >= 0 ? made[c.nearest] : nullptr);
    if (c.nearest >= 0) ExpectPointing(CubeArrow(), p, c.cubes[c.nearest]);
  }
}

TEST_F(MatchArrowsTest, TheBaseArrowHidesWhileThePlateIsInViewAndStandsStillOutsidePlay) {
  EXPECT_FALSE(Base()->ActiveSelf());
  const Vector3 plate = stage->GetBluePlate()->GetTransform()->Position();
  for (Vector3 at : {Vector3(0.0f, 0.0f, 30.0f), Vector3(35.0f, 0.0f, 10.0f)}) {
    SCOPED_TRACE(at.x);
    player->GetTransform()->SetPosition(at);
    Seconds(1.5);
    EXPECT_TRUE(Base()->ActiveSelf());
    ExpectPointing(Base(), player->GetTransform()->Position(), plate);
  }
  // At half time the arrows stay where they are, even when the jelly moves on.
  gm->SetState(GameState::GAME_HALF_TIME);
  const Vector3 held = Base()->GetTransform()->LocalPosition();
  player->GetTransform()->SetPosition(Vector3(-35.0f, 0.0f, 10.0f));
  Seconds(1.0);
  EXPECT_EQ(Base()->GetTransform()->LocalPosition(), held);
  gm->SetState(GameState::GAME);
  player->GetTransform()->SetPosition(Vector3(0.0f, 0.0f, -18.0f));
  Seconds(1.0);
  EXPECT_FALSE(Base()->ActiveSelf());
}
}  // namespace

/*
 * Feeds touches into the input layer, runs frames, then checks what the joystick reports, where
 * its pad and knob sit and how far the player travels. Each press, drag, release or state change
 * is followed by Frames before the joystick is read. The first fixture works with one pad spot and
 * reach, the second with several window sizes. Rows share one joystick, so a row that presses also
 * releases.
 */
#include <gtest/gtest.h>

#include "common/JellyFixture.h"
#include "common/MatchFixture.h"

namespace {

class JoystickTest : public JellyTest {
 protected:
  GameObject* Pad() const { return joystick->stickPad->GetGameObject(); }
  // The pad's world x and y are taken as screen pixels as they stand, so they compare directly
  // with finger positions.
  Vector2 PadPixels() const {
    Vector3 p = Pad()->GetTransform()->Position();
    return Vector2(p.x, p.y);
  }
};

TEST_F(JoystickTest, TheJellyMovesAtTheStickDeflection) {
  gm->GameStart();
  struct Row {
    Vector2 value;  // zero: no touch at all
  };
  for (Row row : {Row{{0, 0}}, Row{{1, 0}}, Row{{0.5f, 0}}, Row{{0, -1}}, Row{{0.6f, 0.8f}}, Row{{-0.3f, 0.4f}}}) {
    SCOPED_TRACE(testing::Message() << row.value.x << ", " << row.value.y);
    player->GetTransform()->SetPosition(Vector3(0, 0, 0));
    if (row.value != Vector2(0.0f)) Stick(row.value);
    Frames(1);
    EXPECT_LT(glm::distance(joystick->GetValue(), row.value), 1e-4f);
    EXPECT_LT(glm::distance(joystick->GetValue3D(), Vector3(row.value.x, 0, row.value.y)), 1e-4f);
    // The inverse form swaps the axes: for (-0.3, 0.4) GetValue3D gives (-0.3, 0, 0.4) and this
    // gives (0.4, 0, -0.3).
    EXPECT_LT(glm::distance(joystick->GetValue3DInv(), Vector3(row.value.y, 0, row.value.x)), 1e-4f);
    // Read after the frame that took in the touch, so exactly ten frames of steady deflection are
    // measured.
    const Vector3 from = player->GetTransform()->Position();
    Frames(10);
    const Vector3 moved = player->GetTransform()->Position() - from;
    // Distance scales with deflection: (0.6, 0.8) has length 1 and covers the full 44 * 10 * DT,
    // (-0.3, 0.4) has length 0.5 and covers half.
    const Vector3 expected = Vector3(row.value.x, 0, row.value.y) * (44.0f * 10 * DT);
    EXPECT_LT(glm::distance(moved, expected), 1e-3f) << moved.x << " " << moved.z;
    if (fingerDown) Release();
    Frames(1);
    EXPECT_EQ(joystick->GetValue(), Vector2(0.0f));
  }
}

TEST_F(JoystickTest, ThePadAppearsUnderTheFingerAndGoesWithIt) {
  gm->GameStart();
  Frames(1);
  EXPECT_FALSE(Pad()->ActiveSelf());
  Input::PushDown(POINTER, padSpot);
  Frames(1);
  EXPECT_TRUE(joystick->IsDown());
  EXPECT_TRUE(Pad()->ActiveSelf());
  EXPECT_EQ(PadPixels(), padSpot);
  EXPECT_EQ(joystick->stick->GetTransform()->LocalPosition(), Vector3(0.0f));
  Input::PushUp(POINTER, padSpot);
  Frames(1);
  EXPECT_FALSE(joystick->IsDown());
  EXPECT_FALSE(Pad()->ActiveSelf());
  EXPECT_FALSE(joystick->point->ActiveSelf());
}

TEST_F(JoystickTest, AFingerDraggedBeyondTheReachDragsThePadOnlyWithPadFollow) {
  gm->GameStart();
  const Vector2 dir(0.6f, -0.8f);
  for (bool follow : {true, false}) {
    SCOPED_TRACE(follow);
    joystick->padFollow = follow;
    Stick(dir * 3.0f);
    Frames(1);
    // The knob stops on the rim, in interface units.
    EXPECT_LT(glm::distance(Vector2(joystick->stick->GetTransform()->LocalPosition()), dir * (PAD_WIDTH * 0.5f)),
              1e-3f);
    EXPECT_NEAR(glm::length(joystick->GetValue()), 1.0f, 1e-5f);
    EXPECT_LT(glm::distance(joystick->GetValue(), dir), 1e-5f);
    const Vector2 finger = padSpot + dir * (3.0f * REACH_PIXELS);
    if (follow) {
      // The finger is 3 reaches from the press and may be only 1 from the pad, so the pad moves 3
      // - 1 = 2 reaches.
      EXPECT_LT(glm::distance(PadPixels(), padSpot + dir * (2.0f * REACH_PIXELS)), 1e-3f);
      EXPECT_NEAR(glm::distance(finger, PadPixels()), REACH_PIXELS, 1e-3f);
    } else {
      EXPECT_EQ(PadPixels(), padSpot);
    }
    // Holding still changes nothing more.
    const Vector2 pad = PadPixels();
    Frames(3);
    EXPECT_LT(glm::distance(PadPixels(), pad), 1e-4f);
    EXPECT_LT(glm::distance(joystick->GetValue(), dir), 1e-5f);
    // The next pass needs a fresh press, since following has left the pad 2 reaches away from
    // padSpot.
    Release();
    Frames(1);
  }
}

TEST_F(JoystickTest, OutOfPlayTheStickIsDeadEvenWithTheFingerDown) {
  gm->GameStart();
  for (GameState pause : {GameState::GAME_HALF_TIME, GameState::GAME_MORE_TIME, GameState::END}) {
    SCOPED_TRACE(static_cast<int>(pause));
    Stick(Vector2(1, 0));
    Frames(2);
    // Without full deflection here, the zero readings after the pause would prove nothing.
    ASSERT_EQ(joystick->GetValue(), Vector2(1, 0));
    gm->SetState(pause);
    Frames(1);
    EXPECT_EQ(joystick->GetValue(), Vector2(0.0f));
    EXPECT_FALSE(Pad()->ActiveSelf());
    EXPECT_FALSE(joystick->point->ActiveSelf());
    const Vector3 at = player->GetTransform()->Position();
    Frames(10);
    EXPECT_EQ(player->GetTransform()->Position(), at);
    // The touch outlives the pause and only its effect is suppressed, so no new press is needed
    // below.
    EXPECT_TRUE(joystick->IsDown());
    // Back in play, the held finger steers again.
    gm->SetState(GameState::GAME);
    Frames(1);
    EXPECT_EQ(joystick->GetValue(), Vector2(1, 0));
    Release();
    Frames(1);
    player->GetTransform()->SetPosition(Vector3(0, 0, 0));
  }
}

// The real game scene, whose canvas is not scaled to its screen: at any window height a finger
// dragged past the reach, at once and then on by steps, drags the pad after it so that the finger
// stays on the rim and the value stays at full length in the drag direction.
class GameSceneStickTest : public match_test::MatchTest {
 protected:
  static constexpr int POINTER = 3;
};

TEST_F(GameSceneStickTest, ThePadFollowsTheFingerOnItsRimAtAnyWindowHeight) {
  StartScene();
  gm->GameStart();
  Joystick* stick = Player()->joystick.Get();
  ASSERT_NE(stick, nullptr);
  ASSERT_TRUE(stick->padFollow);
  Transform* pad = stick->stickPad->GetTransform();
  const float reach = stick->stickPad->GetComponent<RectTransform>()->Width() * 0.5f;
  struct Case {
    Vector2 screen;
    Vector2 dir;
  };
  for (const Case& c : {Case{{1280, 720}, {0.6f, -0.8f}}, Case{{480, 1040}, {-1, 0}}, Case{{1242, 2688}, {0, 1}}}) {
    SCOPED_TRACE(testing::Message() << c.screen.x << " x " << c.screen.y);
    Input::SetScreenSize(c.screen);
    // Only the height counts: the rim at 2688 is 2688 / 720, about 3.7 times, the rim at 720.
    const float rim = reach * c.screen.y / RectTransform::REFERENCE_HEIGHT;  // the reach in pixels
    const Vector2 press = c.screen * 0.5f;
    Input::PushDown(POINTER, press);
    Frames(1);
    Vector2 finger = press + c.dir * (3.0f * rim);
    for (int frame = 0; frame < 6; ++frame) {
      SCOPED_TRACE(frame);
      Input::PushMove(POINTER, finger);
      Frames(1);
      const Vector2 padAt(pad->Position().x, pad->Position().y);
      EXPECT_NEAR(glm::distance(finger, padAt), rim, 0.01f);
      EXPECT_NEAR(glm::length(stick->GetValue()), 1.0f, 1e-5f);
      EXPECT_LT(glm::distance(stick->GetValue(), c.dir), 1e-4f);
      // Half a rim per step takes the checked finger from 3 to 5.5 rims out, and the pad from 2 to
      // 4.5.
      finger += c.dir * (0.5f * rim);
    }
    Input::PushUp(POINTER, finger);
    Frames(1);
    EXPECT_EQ(stick->GetValue(), Vector2(0.0f));
  }
}
}  // namespace

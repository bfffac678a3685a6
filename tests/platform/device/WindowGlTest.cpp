/*
 * Drives the window with events pushed into SDL's queue and checks what reaches Input, the engine
 * and the on-screen stick. PumpEvents turns the queued events into pointer events and application
 * state, then Step runs the frame that uses them. SDL measures y downwards from the top and Input
 * upwards from the bottom, so expected heights are the window's height minus the pushed y.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/EngineFixture.h"
#include "common/HookRecorder.h"
#include "common/JellyFixture.h"
#include "common/OffscreenGl.h"
#include "platform/device/Input.h"
#include "platform/device/Window.h"

namespace {
// What SDL would send for the window: events pushed into its queue, as the desktop does.
void PushMouse(Uint32 type, int x, int y, Uint32 which = 0) {
  SDL_Event e{};
  e.type = type;
  // Motion and button data share memory in SDL's event union, so just the member that fits the
  // type may be filled in.
  if (type == SDL_MOUSEMOTION) {
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.which = which;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
  }
  SDL_PushEvent(&e);
}
// Finger positions are fractions of the window's size, not pixels as for the mouse.
void PushFinger(Uint32 type, SDL_FingerID finger, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = finger;
  e.tfinger.x = x;
  e.tfinger.y = y;
  SDL_PushEvent(&e);
}
void PushWindowEvent(Uint8 what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  SDL_PushEvent(&e);
}

class WindowTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(gl.Open(320, 240, false));
    // The listener captures `this`, so TearDown must remove it before the fixture goes away.
    listener = Input::AddListener([this](const Input::PointerEvent& e) { events.push_back(e); });
  }
  void TearDown() override {
    Input::RemoveListener(listener);
    gl.Close();
    EngineTest::TearDown();
  }
  void Frame() {
    // Pumped before the step, so that the frame already sees the input.
    gl.window->PumpEvents(*engine);
    engine->Step();
  }
  OffscreenGl gl;
  std::vector<Input::PointerEvent> events;
  int listener = 0;
  HookLog log;  // outlives the engine's tear-down, which the recorders still write to
};

TEST_F(WindowTest, AMouseDragBecomesPointerEventsWithTheOriginAtTheBottomLeft) {
  EXPECT_EQ(Input::ScreenSize(), Vector2(320.0f, 240.0f));
  PushMouse(SDL_MOUSEMOTION, 10, 10);  // no button held: nothing
  PushMouse(SDL_MOUSEBUTTONDOWN, 100, 40);
  PushMouse(SDL_MOUSEMOTION, 150, 60);
  PushMouse(SDL_MOUSEBUTTONUP, 150, 60);
  Frame();
  using T = Input::PointerEvent::Type;
  ASSERT_EQ(events.size(), 3u);
  const T types[] = {T::Down, T::Move, T::Up};
  // With a height of 240, the pushed y of 40 becomes 200 and 60 becomes 180.
  const Vector2 places[] = {{100.0f, 200.0f}, {150.0f, 180.0f}, {150.0f, 180.0f}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].type, types[i]) << i;
    EXPECT_EQ(events[i].id, 0);
    EXPECT_EQ(events[i].position, places[i]) << i;
  }
  EXPECT_EQ(Input::TouchCount(), 0);
}

TEST_F(WindowTest, LosingTheFocusMidDragEndsTheDragWhereTheMouseWas) {
  PushMouse(SDL_MOUSEBUTTONDOWN, 100, 40);
  PushMouse(SDL_MOUSEMOTION, 120, 50);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  PushMouse(SDL_MOUSEBUTTONUP, 300, 10);  // the release comes late, from elsewhere
  Frame();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].type, Input::PointerEvent::Type::Up);
  // The last known place, (120, 50), flipped to y 190. The late release at (300, 10) must add no
  // fourth event.
  EXPECT_EQ(events[2].position, Vector2(120.0f, 190.0f));
  EXPECT_EQ(Input::TouchCount(), 0);
}

TEST_F(WindowTest, FingersHaveTheirOwnIdsAndMouseEventsMadeFromTouchesAreIgnored) {
  PushFinger(SDL_FINGERDOWN, 0, 0.25f, 0.5f);
  // SDL makes such mouse events from touches and marks them with this id. Taken as real, it would
  // press a second pointer on the first finger's spot, since 0.25 × 320 is 80 and 0.5 × 240 is
  // 120.
  PushMouse(SDL_MOUSEBUTTONDOWN, 80, 120, SDL_TOUCH_MOUSEID);
  PushFinger(SDL_FINGERDOWN, 1, 0.75f, 0.25f);
  Frame();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].id, events[1].id);
  // SDL's finger 0 must not share an id with the mouse, or the two would be taken for one pointer.
  EXPECT_NE(events[0].id, 0) << "the mouse's id";
  EXPECT_EQ(events[0].position, Vector2(80.0f, 120.0f));
  EXPECT_EQ(events[1].position, Vector2(240.0f, 180.0f));
  EXPECT_EQ(Input::TouchCount(), 2);
  PushFinger(SDL_FINGERUP, 0, 0.25f, 0.5f);
  PushFinger(SDL_FINGERUP, 1, 0.75f, 0.25f);
  Frame();
  EXPECT_EQ(Input::TouchCount(), 0);
}

TEST_F(WindowTest, MinimisingPausesTheAppClosingQuitsAndEscapeIsSeen) {
  MakeRecorded(log, "A");
  // Lets the recorder go through its start-up hooks, which are then cleared from the log.
  Frame();
  log.Clear();
  PushWindowEvent(SDL_WINDOWEVENT_RESTORED);  // not minimised: nothing to resume
  PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  Frame();
  EXPECT_TRUE(engine->ApplicationPaused());
  PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
  Frame();
  EXPECT_EQ(log.Only(".Pause").size(), 1u);
  // Two restores were pushed, but only the one after the minimising may resume.
  EXPECT_EQ(log.Only(".Resume").size(), 1u);
  EXPECT_FALSE(engine->ApplicationPaused());

  EXPECT_FALSE(gl.window->EscapePressed());
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_ESCAPE;
  SDL_PushEvent(&key);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  Frame();
  EXPECT_TRUE(gl.window->EscapePressed());
  EXPECT_TRUE(engine->QuitRequested());
}

// The stick is played with the mouse through the window as with a finger.
class WindowStickTest : public JellyTest {
 protected:
  // The window has the height that Y subtracts from; changing one means changing the other.
  void SetUp() override {
    JellyTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(gl.Open(621, 1344, false));
  }
  void TearDown() override {
    gl.Close();
    JellyTest::TearDown();
  }
  void Frame() {
    gl.window->PumpEvents(*engine);
    engine->Step();
  }
  // Screen pixels (origin bottom-left) to the window's mouse coordinates (origin top-left).
  static int X(float x) { return static_cast<int>(x); }
  static int Y(float y) { return static_cast<int>(1344.0f - y); }
  OffscreenGl gl;
};

TEST_F(WindowStickTest, AMouseDragDeflectsTheStickAndMovesTheJelly) {
  gm->GameStart();
  Frame();
  player->GetTransform()->SetPosition(Vector3(0.0f));
  // Press, move and release each get a frame of their own, so the stick is seen in its state after
  // each.
  PushMouse(SDL_MOUSEBUTTONDOWN, X(padSpot.x), Y(padSpot.y));
  Frame();
  PushMouse(SDL_MOUSEMOTION, X(padSpot.x + REACH_PIXELS), Y(padSpot.y));
  Frame();
  EXPECT_TRUE(joystick->IsDown());
  // A pull of REACH_PIXELS to the right is full deflection along x.
  EXPECT_LT(glm::distance(joystick->GetValue(), Vector2(1.0f, 0.0f)), 1e-3f);
  const Vector3 from = player->GetTransform()->Position();
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_GT(player->GetTransform()->Position().x - from.x, 5.0f);
  PushMouse(SDL_MOUSEBUTTONUP, X(padSpot.x + REACH_PIXELS), Y(padSpot.y));
  Frame();
  EXPECT_FALSE(joystick->IsDown());
  // Letting go must bring the stick back to exactly zero, or the jelly would keep drifting.
  EXPECT_EQ(joystick->GetValue(), Vector2(0.0f));
}

}  // namespace

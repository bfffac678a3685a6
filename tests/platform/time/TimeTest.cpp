#include <gtest/gtest.h>

#include "common/EngineFixture.h"
#include "common/HookRecorder.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Task.h"
#include "platform/time/Time.h"
#include "platform/time/Tween.h"

namespace {

// Notes what the clock says inside each physics step.
class StepCounter : public Component {
 public:
  int steps = 0;
  std::vector<float> deltas;
  std::vector<float> fixedTimes;
  bool alwaysInFixedStep = true;
  void FixedUpdate() override {
    ++steps;
    deltas.push_back(Time::DeltaTime());
    fixedTimes.push_back(Time::FixedTime());
    alwaysInFixedStep = alwaysInFixedStep && Time::InFixedStep();
  }
};

class StepSystem : public EngineSystem {
 public:
  std::vector<float> steps;
  int frames = 0;
  int ends = 0;
  void FixedStep(float dt) override { steps.push_back(dt); }
  void FrameUpdate() override { ++frames; }
  void EndFrame() override { ++ends; }
};

class TimeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Populate();
  }
  void Populate() {
    counter = GameObject::Create("Counter")->AddComponent<StepCounter>();
    engine->AddSystem(&system);
  }
  // A fresh engine and clock, so no step remainder carries over.
  void Restart() {
    engine.reset();
    Time::Reset();
    engine = std::make_unique<Engine>();
    system = StepSystem();
    Populate();
  }
  void TearDown() override {
    engine->RemoveSystem(&system);
    EngineTest::TearDown();
  }
  // Physics steps taken over `frames` frames.
  int StepsOver(int frames) {
    const int before = counter->steps;
    Frames(frames);
    return counter->steps - before;
  }
  StepCounter* counter = nullptr;
  StepSystem system;
  HookLog log;
};

TEST_F(TimeTest, SimulatedFramesAdvanceTheClocks) {
  Frames(60);
  EXPECT_EQ(Time::FrameCount(), 60);
  EXPECT_FLOAT_EQ(Time::DeltaTime(), 1.0f / 60.0f);
  EXPECT_NEAR(Time::GameTime(), 1.0, 1e-5);
  EXPECT_NEAR(Time::UnscaledTime(), 1.0, 1e-5);
  EXPECT_NEAR(Time::RealtimeSinceStartup(), 1.0, 1e-5);

  Time::SetTimeScale(0.25f);
  Frames(60);
  EXPECT_FLOAT_EQ(Time::DeltaTime(), 0.25f / 60.0f);
  EXPECT_FLOAT_EQ(Time::UnscaledDeltaTime(), 1.0f / 60.0f);
  EXPECT_NEAR(Time::GameTime(), 1.25, 1e-5);
  EXPECT_NEAR(Time::UnscaledTime(), 2.0, 1e-5);

  engine->Step(0.5f);
  EXPECT_FLOAT_EQ(Time::UnscaledDeltaTime(), 0.5f);
  EXPECT_FLOAT_EQ(Time::DeltaTime(), 0.125f);

  Time::SetTimeScale(-3.0f);
  EXPECT_EQ(Time::TimeScale(), 0.0f);
}

TEST_F(TimeTest, PhysicsStepsComeFromTheAccumulator) {
  struct Case {
    float scale;
    float fixedStep;
    int frames;
    int steps;
  };
  // Frames are 1/60 s; the default step is 0.02 s.
  const Case cases[] = {
      {1.0f, 0.02f, 60, 50},  {1.0f, 1.0f / 30.0f, 60, 30}, {1.0f, 0.01f, 30, 50},
      {2.0f, 0.02f, 60, 100}, {0.5f, 0.02f, 60, 25},        {0.0f, 0.02f, 600, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " step " << c.fixedStep);
    Restart();
    Time::SetTimeScale(c.scale);
    Time::SetFixedDeltaTime(c.fixedStep);
    const size_t systemBefore = system.steps.size();
    EXPECT_EQ(StepsOver(c.frames), c.steps);
    EXPECT_EQ(system.steps.size() - systemBefore, static_cast<size_t>(c.steps));
    if (c.steps > 0) { EXPECT_FLOAT_EQ(system.steps.back(), c.fixedStep); }
  }
}

TEST_F(TimeTest, TheStepLengthCanChangeBetweenFrames) {
  EXPECT_EQ(StepsOver(30), 25);
  Time::SetFixedDeltaTime(0.005f);
  EXPECT_EQ(StepsOver(30), 100);
  EXPECT_FLOAT_EQ(system.steps.back(), 0.005f);
  Time::SetFixedDeltaTime(0.0f);  // refused
  EXPECT_FLOAT_EQ(Time::FixedDeltaTime(), 0.005f);
}

TEST_F(TimeTest, ASlowFrameRunsAtMostTheCappedNumberOfSteps) {
  engine->Step(1.0f);
  // maximumDeltaTime is a third of a second: 16 steps of 0.02 s.
  EXPECT_EQ(counter->steps, 16);
}

TEST_F(TimeTest, InsideAStepTheClockShowsTheStep) {
  Time::SetFixedDeltaTime(0.01f);
  Frames(6);  // 0.1 s: ten steps
  ASSERT_EQ(counter->steps, 10);
  EXPECT_TRUE(counter->alwaysInFixedStep);
  EXPECT_FALSE(Time::InFixedStep());
  for (int i = 0; i < 10; ++i) {
    EXPECT_FLOAT_EQ(counter->deltas[i], 0.01f) << "step " << i;
    // The step's own time: it grows by one step each time.
    if (i > 0) { EXPECT_NEAR(counter->fixedTimes[i] - counter->fixedTimes[i - 1], 0.01f, 1e-5f) << "step " << i; }
  }
  EXPECT_NEAR(counter->fixedTimes.back(), 0.1f, 1e-4f);
  // Back in the frame, the frame's own length.
  EXPECT_FLOAT_EQ(Time::DeltaTime(), 1.0f / 60.0f);
}

TEST_F(TimeTest, SystemsAreDrivenOncePerFrame) {
  Frames(5);
  EXPECT_EQ(system.frames, 5);
  EXPECT_EQ(system.ends, 5);
}

TEST_F(TimeTest, RunGameSecondsStopsWhenGameTimeStandsStill) {
  LogCapture log;
  Time::SetTimeScale(0.0f);
  engine->RunGameSeconds(1.0);  // must not run its whole frame budget
  EXPECT_LE(Time::FrameCount(), 61 * 60);
  EXPECT_TRUE(log.Contains("stood still", Log::Level::Warning));

  // A pause lifted in real time is run through.
  struct Resume {
    static Task After(double ms) {
      co_await WaitRealtimeMs(ms);
      Time::SetTimeScale(1.0f);
    }
  };
  Resume::After(2000);
  const double start = Time::GameTime();
  engine->RunGameSeconds(0.5);
  EXPECT_NEAR(Time::GameTime() - start, 0.5, 1.0 / 60.0);
  Time::SetTimeScale(1.0f);
  engine->RunGameSeconds(0.5);
  EXPECT_NEAR(Time::GameTime() - start, 1.0, 1.0 / 60.0);
}

// While anything pauses the app, frames go on but game time does not: physics steps, routines and
// tweens on game time stand still and take up where they were; those on unscaled or real time
// run. The time scale stays as it was, and the app is paused until every reason has let go.
TEST_F(TimeTest, ThePausedAppPassesNoGameTimeUntilEveryReasonLetsGo) {
  using Reason = Engine::PauseReason;
  GameObject::Create("Listener")->AddComponent<HookRecorder>(&log, "L");
  Time::SetTimeScale(0.5f);
  Frames(1);
  struct Waits {
    static Task Game(double ms, int* done) {
      co_await WaitMs(ms);
      ++*done;
    }
    static Task Real(double ms, int* done) {
      co_await WaitRealtimeMs(ms);
      ++*done;
    }
  };
  int gameDone = 0, realDone = 0;
  Waits::Game(100, &gameDone);
  Waits::Real(100, &realDone);
  float gameValue = 0.0f, unscaledValue = 0.0f;
  Tweens::To([&] { return gameValue; }, [&](float v) { gameValue = v; }, 1.0f, 1.0f).SetEase(Ease::Linear);
  Tweens::To([&] { return unscaledValue; }, [&](float v) { unscaledValue = v; }, 1.0f, 1.0f)
      .SetEase(Ease::Linear)
      .SetUpdate(true);
  log.Clear();

  engine->SetApplicationPaused(true, Reason::FullScreenAdvert);
  engine->SetApplicationPaused(true, Reason::Background);  // minimised under the advert
  const double game = Time::GameTime(), unscaled = Time::UnscaledTime(), real = Time::RealtimeSinceStartup();
  const int steps = counter->steps;
  Frames(60);
  engine->SetApplicationPaused(false, Reason::Background);  // restored; the advert still shows
  Frames(60);
  EXPECT_TRUE(engine->ApplicationPaused());
  EXPECT_EQ(Time::GameTime(), game);
  EXPECT_EQ(Time::DeltaTime(), 0.0f);
  EXPECT_FLOAT_EQ(Time::TimeScale(), 0.5f);
  EXPECT_EQ(counter->steps, steps);
  EXPECT_EQ(gameDone, 0);
  EXPECT_EQ(gameValue, 0.0f);
  EXPECT_NEAR(Time::UnscaledTime() - unscaled, 2.0, 1e-5);
  EXPECT_NEAR(Time::RealtimeSinceStartup() - real, 2.0, 1e-5);
  EXPECT_EQ(realDone, 1);
  EXPECT_EQ(unscaledValue, 1.0f);
  EXPECT_EQ(log.Only(".Pause").size(), 1u);
  EXPECT_EQ(log.Only(".Resume").size(), 0u);
  EXPECT_EQ(log.Count("L.Update"), 120);

  engine->SetApplicationPaused(false, Reason::FullScreenAdvert);
  EXPECT_FALSE(engine->ApplicationPaused());
  EXPECT_EQ(log.Only(".Resume").size(), 1u);
  Frames(12);  // 0.1 s of game time at half speed
  EXPECT_EQ(gameDone, 1);
  EXPECT_NEAR(Time::GameTime() - game, 0.1, 1e-5);
  EXPECT_GT(counter->steps, steps);
  EXPECT_GT(gameValue, 0.0f);
  EXPECT_LT(gameValue, 0.2f);
}

TEST_F(TimeTest, RunUntilAndQuit) {
  EXPECT_TRUE(engine->RunUntil([] { return Time::FrameCount() == 7; }, 100));
  EXPECT_EQ(Time::FrameCount(), 7);
  EXPECT_FALSE(engine->RunUntil([] { return false; }, 3));
  EXPECT_EQ(Time::FrameCount(), 10);
  engine->Quit(3);
  engine->RunFrames(5);
  EXPECT_EQ(Time::FrameCount(), 10);
  EXPECT_TRUE(engine->QuitRequested());
  EXPECT_EQ(engine->ExitCode(), 3);
}

}  // namespace

/*
 * Checks loading by build index, loads that are held back until allowed, and the announcement of
 * each new active scene. The fixture registers three scenes whose builders append their name to a
 * list, so that list shows which scenes were really built and in what order. A load handle reports
 * progress while frames are stepped, and the scene changes on a frame after activation is allowed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/EngineFixture.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"

namespace {
class SceneLoadTest : public EngineTest {
 protected:
  // The base creates the engine, so it has to run first. Registration gives a scene its builder;
  // the build list gives it an index, here 0 to 2.
  void SetUp() override {
    EngineTest::SetUp();
    for (const char* name : {"Splash", "Lobby", "Game"})
      engine->Scenes().Register(name, [this, name] { built.push_back(name); });
    engine->Scenes().SetBuildScenes({"Splash", "Lobby", "Game"});
  }
  std::string Active() { return engine->Scenes().ActiveScene()->Name(); }
  std::vector<std::string> built;
};

TEST_F(SceneLoadTest, BuildIndicesNameTheScenesInOrder) {
  SceneManager& scenes = engine->Scenes();
  EXPECT_EQ(scenes.SceneCountInBuildSettings(), 3);
  EXPECT_EQ(scenes.BuildSceneName(1), "Lobby");
  EXPECT_EQ(scenes.BuildIndexOf("Game"), 2);
  EXPECT_EQ(scenes.BuildIndexOf("Nowhere"), -1);
  // Just outside the valid range of 0 to 2 on both sides. The capture is made anew for each, so
  // both must log their own error.
  for (int bad : {-1, 3}) {
    LogCapture log;
    EXPECT_EQ(scenes.BuildSceneName(bad), "");
    EXPECT_EQ(scenes.StartSceneLoad(bad), nullptr) << bad;
    EXPECT_TRUE(log.Contains("build index", Log::Level::Error));
  }
  // Listed but never registered: the load cannot start.
  scenes.SetBuildScenes({"Splash", "Missing"});
  LogCapture log;
  EXPECT_EQ(scenes.StartSceneLoad(1), nullptr);
  EXPECT_TRUE(log.Contains("Missing", Log::Level::Error));
  Frames(2);
  EXPECT_TRUE(built.empty());
}

TEST_F(SceneLoadTest, AHeldLoadWaitsReadyUntilItsActivationIsAllowed) {
  ASSERT_TRUE(engine->Scenes().LoadScene("Splash"));
  Ref<GameObject> splashThing = GameObject::Create("SplashThing");
  // Index 1 is Lobby; false holds its activation back.
  auto load = engine->Scenes().StartSceneLoad(1, false);
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->SceneName(), "Lobby");
  Frames(30);
  EXPECT_EQ(Active(), "Splash");
  EXPECT_TRUE(splashThing);
  EXPECT_FALSE(load->IsDone());
  // A held load stops at 0.9; the last tenth comes only with activation.
  EXPECT_FLOAT_EQ(load->Progress(), 0.9f);
  load->SetAllowSceneActivation(true);
  EXPECT_EQ(Active(), "Splash");  // not before the next frame
  Frames(1);
  EXPECT_EQ(Active(), "Lobby");
  EXPECT_TRUE(load->IsDone());
  EXPECT_FLOAT_EQ(load->Progress(), 1.0f);
  EXPECT_FALSE(splashThing);
  EXPECT_EQ(built, (std::vector<std::string>{"Splash", "Lobby"}));
}

TEST_F(SceneLoadTest, ListenersHearEverySceneThatBecomesActiveWithTheUnscaledTime) {
  std::vector<std::pair<std::string, double>> heard;
  const int handle = engine->Scenes().AddActiveSceneListener([&](const std::string& name, double t) {
    // The scene is in place when it is announced.
    EXPECT_EQ(Active(), name);
    EXPECT_EQ(built.back(), name);
    heard.emplace_back(name, t);
  });
  Time::SetTimeScale(0.0f);  // the time is not game time
  Frames(6);
  engine->Scenes().LoadScene("Lobby");
  // The load before this runs at once, at the time of 6 frames; this one waits for the next frame
  // and is announced at 7. With 60 frames a second those are 0.1 and about 0.117 seconds, although
  // game time stands still.
  engine->Scenes().LoadSceneAsync("Game");
  Frames(1);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].first, "Lobby");
  EXPECT_NEAR(heard[0].second, 6.0 / 60.0, 1e-6);
  EXPECT_EQ(heard[1].first, "Game");
  EXPECT_NEAR(heard[1].second, 7.0 / 60.0, 1e-6);
  // Once removed, the listener no longer hears of loads, so the count stays at 2.
  engine->Scenes().RemoveActiveSceneListener(handle);
  engine->Scenes().LoadScene("Splash");
  EXPECT_EQ(heard.size(), 2u);
}
}  // namespace

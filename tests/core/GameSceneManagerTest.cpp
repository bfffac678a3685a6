/*
 * Tests the scene switcher and its loading screen, first between two tiny scenes that note when
 * they are built, then with a real match. LoadSceneAsync closes a mask, runs a callback while the
 * old scene is still there, loads the next scene and opens again; LoadScene switches directly. The
 * tests read the mask's width and the canvas to tell how far a switch has got, and unscaled time
 * to tell when. The order matters to callers, because the callback is their chance to clean up the
 * old scene under cover.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/EngineFixture.h"
#include "common/MatchFixture.h"
#include "core/GameSceneManager.h"
#include "platform/scene/GameObject.h"
#include "services/AirplaneManager.h"

namespace {
// The scene switcher from its layout, between two scenes that record when they are built.
class GameSceneManagerTest : public EngineTest {
 protected:
  // The assets root has to be set before Create, since the loading screen is drawn from a layout
  // file. Loading "Game" here makes it the first entry in the record of built scenes.
  void SetUp() override {
    EngineTest::SetUp();
    previousRoot = Assets::Root();
    Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
    // The pointer is captured by value and stays good after the loop, because string literals live
    // as long as the program.
    for (const char* name : {"Game", "Lobby"})
      engine->Scenes().Register(name, [this, name] {
        built.push_back(name);
        GameObject::Create(std::string(name) + " Thing");
      });
    engine->Scenes().AddActiveSceneListener([this](const std::string&, double t) { loadedAt = t; });
    ASSERT_TRUE(engine->Scenes().LoadScene("Game"));
    manager = GameSceneManager::Create();
    Frames(1);
  }
  void TearDown() override {
    // One case ends with the app paused, and lifting the pause here keeps it out of the next test.
    // The assets root is shared as well and is put back last.
    engine->SetApplicationPaused(false, Engine::PauseReason::FullScreenAdvert);
    EngineTest::TearDown();
    Assets::SetRoot(previousRoot);
  }
  bool CanvasShowing() const { return manager->loadingCanvas && manager->loadingCanvas->ActiveInHierarchy(); }
  // A width of 3200 is fully open and 0 is fully closed.
  float Mask() const { return manager->loadingMask->SizeDelta().x; }
  std::string Active() { return engine->Scenes().ActiveScene()->Name(); }

  std::string previousRoot;
  GameSceneManager* manager = nullptr;
  std::vector<std::string> built;
  double loadedAt = -1.0;
};

TEST_F(GameSceneManagerTest, TheManagerIsPublishedSurvivesLoadsAndFixesTheFrameRate) {
  EXPECT_EQ(GameSceneManager::Instance(), manager);
  EXPECT_EQ(engine->TargetFrameRate(), 60);
  ASSERT_NE(manager->loadingCanvas.Get(), nullptr);
  ASSERT_NE(manager->loadingMask.Get(), nullptr);
  ASSERT_NE(manager->loadingBackground.Get(), nullptr);
  EXPECT_FALSE(CanvasShowing());
  // The handle follows this one canvas: it must outlive a scene change, yet turn null when the
  // layouts are reloaded and a new canvas takes its place.
  Ref<GameObject> canvas = manager->loadingCanvas.Get();
  manager->LoadScene("Lobby");
  Frames(1);
  EXPECT_EQ(GameSceneManager::Instance(), manager);
  EXPECT_TRUE(canvas);
  // Drawn anew from its file (F5 in the window), the screen is the manager's again.
  EXPECT_GE(Layouts::ReloadAll(), 1);
  EXPECT_FALSE(canvas);
  manager->LoadScene("Game");
  ASSERT_TRUE(manager->loadingCanvas);
  manager->LoadSceneAsync("Lobby");
  EXPECT_TRUE(CanvasShowing());
  // Closing takes 0.5 s and the screen goes one second after the load, so 2 s sees a whole switch
  // through.
  UnscaledSeconds(2.0);
  EXPECT_EQ(Active(), "Lobby");
  EXPECT_FALSE(CanvasShowing());
  EXPECT_FLOAT_EQ(Mask(), 3200.0f);
}

// Closed, cleaned up, loaded, 0.5 s on the new scene, opened: on unscaled time, so neither the
// offline gate's stopped game time nor an advert's pause can hold the screen closed.
TEST_F(GameSceneManagerTest, ASwitchCoversTheCleanUpAndTheLoadAndOpensOneSecondAfterTheLoad) {
  struct Case {
    const char* what;
    float timeScale;
    bool paused;
  };
  const Case cases[] = {{"normal play", 1.0f, false},
                        {"game time stopped by the offline gate", 0.0f, false},
                        {"the app paused by an advert", 1.0f, true}};
  const char* next = "Lobby";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Time::SetTimeScale(c.timeScale);
    engine->SetApplicationPaused(c.paused, Engine::PauseReason::FullScreenAdvert);
    const std::string from = Active();
    const size_t builtBefore = built.size();
    const double start = Time::UnscaledTime();
    int hides = 0;
    double hiddenAt = -1.0;
    manager->LoadSceneAsync(next, [&] {
      ++hides;
      hiddenAt = Time::UnscaledTime();
      EXPECT_FLOAT_EQ(Mask(), 0.0f);  // fully closed
      EXPECT_EQ(Active(), from);      // and the next scene not loaded yet
      EXPECT_EQ(built.size(), builtBefore);
      EXPECT_TRUE(engine->Scenes().ActiveScene()->FindRoot(from + " Thing"));
    });
    EXPECT_TRUE(manager->IsSwitching());
    EXPECT_TRUE(CanvasShowing());
    EXPECT_FLOAT_EQ(Mask(), 3200.0f);
    // Halfway through the close, the default easing (OutQuad) has closed three quarters.
    UnscaledSeconds(0.25);
    // 3200 * (1 - 0.75) = 800. One frame early or late shifts the width by about 110 at this
    // point, which the tolerance of 120 just covers.
    EXPECT_NEAR(Mask(), 800.0f, 120.0f);
    double openedAt = -1.0;
    // Going frame by frame gives the moment the canvas disappears to within one frame. The bound
    // of 300 frames, 5 s at 60 frames a second, ends the loop if the screen stays closed.
    for (int i = 0; i < 300 && openedAt < 0.0; ++i) {
      if (hiddenAt >= 0.0 && !CanvasShowing()) openedAt = Time::UnscaledTime();
      if (openedAt < 0.0) {
        if (hiddenAt >= 0.0) {
          EXPECT_TRUE(CanvasShowing());
        }
        engine->Step();
      }
    }
    ASSERT_GE(openedAt, 0.0);
    EXPECT_EQ(hides, 1);
    EXPECT_NEAR(hiddenAt - start, 0.5, 1.5 / 60.0);
    // If no load took place, loadedAt would still hold the time of an earlier one, which lies
    // before the callback.
    EXPECT_GT(loadedAt, hiddenAt);
    EXPECT_EQ(Active(), next);
    EXPECT_EQ(built.size(), builtBefore + 1);
    // The load here takes a frame; the screen stays for it and one second more.
    EXPECT_NEAR(openedAt - hiddenAt, (loadedAt - hiddenAt) + 1.0, 2.5 / 60.0);
    EXPECT_FALSE(manager->IsSwitching());
    EXPECT_FLOAT_EQ(Mask(), 3200.0f);
    // Turns round for the next case: after Game to Lobby the target is Game, so the switch leads
    // to a different scene each time.
    next = from == "Game" ? "Game" : "Lobby";
  }
}

TEST_F(GameSceneManagerTest, LoadSceneSwitchesAtOnceWithoutTheLoadingScreen) {
  // Starts as true, so the check also fails when the listener is not called.
  bool shownAtLoad = true;
  engine->Scenes().AddActiveSceneListener([&](const std::string&, double) { shownAtLoad = CanvasShowing(); });
  manager->LoadScene("Lobby");
  EXPECT_EQ(Active(), "Lobby");
  EXPECT_FALSE(shownAtLoad);
  for (int i = 0; i < 90; ++i) {
    Frames(1);
    ASSERT_FALSE(CanvasShowing());
  }
  // Called during a switch, it ends that switch: the screen goes now and nothing else loads.
  int hides = 0;
  manager->LoadSceneAsync("Lobby", [&] { ++hides; });
  // 0.2 s lies inside the 0.5 s close, so the callback has not run yet, and the cancelled switch
  // must not run it later either.
  UnscaledSeconds(0.2);
  manager->LoadScene("Game");
  EXPECT_FALSE(CanvasShowing());
  EXPECT_FALSE(manager->IsSwitching());
  UnscaledSeconds(2.0);
  EXPECT_EQ(hides, 0);
  EXPECT_EQ(Active(), "Game");
  EXPECT_FALSE(CanvasShowing());
}

TEST_F(GameSceneManagerTest, ASecondSwitchWhileOneRunsIsRefused) {
  LogCapture log;
  int hides = 0;
  manager->LoadSceneAsync("Lobby", [&] { ++hides; });
  // At 0.3 s the first switch is still closing. The callback of the refused call is dropped, so
  // hides ends at 1 and not 2.
  UnscaledSeconds(0.3);
  manager->LoadSceneAsync("Game", [&] { ++hides; });
  EXPECT_TRUE(log.Contains("switch to Game is refused", Log::Level::Warning));
  UnscaledSeconds(2.0);
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(built, (std::vector<std::string>{"Game", "Lobby"}));
  EXPECT_FALSE(CanvasShowing());
  // Once it is over, the next one runs.
  manager->LoadSceneAsync("Game", [&] { ++hides; });
  UnscaledSeconds(2.0);
  EXPECT_EQ(hides, 2);
  EXPECT_EQ(Active(), "Game");
}

TEST_F(GameSceneManagerTest, AnUnknownSceneOpensTheScreenAgain) {
  LogCapture log;
  manager->LoadSceneAsync("Nowhere");
  UnscaledSeconds(2.0);
  EXPECT_TRUE(log.Contains("Nowhere", Log::Level::Error));
  // A failed load must not leave the screen closed: the old scene stays active and the switcher is
  // free again.
  EXPECT_FALSE(CanvasShowing());
  EXPECT_FALSE(manager->IsSwitching());
  EXPECT_EQ(Active(), "Game");
}

// The way back from a match: the match is torn down behind the closed mask, and what lives
// through scenes lives through this one.
class GameSceneManagerMatchTest : public match_test::MatchTest {};

TEST_F(GameSceneManagerMatchTest, BackToTheLobbyTheMatchIsTornDownCoveredAndTheSurvivorsSurvive) {
  // A fatal assertion inside the helper returns from the helper alone; this wrapper stops the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(StartScene());
  GameObject* gate = GameObject::Create("AirplaneManager");
  gate->AddComponent<AirplaneManager>();
  GameObject* kept = GameObject::Create("Kept");
  DontDestroyOnLoad(kept);
  // Weak handles taken before the switch tell afterwards whether the objects lived. Besides the
  // services, the list has one plain object marked with DontDestroyOnLoad.
  const std::vector<Ref<GameObject>> survivors = {GameSceneManager::Instance()->GetGameObject(),
                                                  GameSceneManager::Instance()->loadingCanvas,
                                                  ObjectPool::Instance()->GetGameObject(),
                                                  Callback::Instance()->GetGameObject(),
                                                  AirplaneManager::Instance()->GetGameObject(),
                                                  save->GetGameObject(),
                                                  ads->GetGameObject(),
                                                  EventsManager::Instance()->GetGameObject(),
                                                  kept};
  // The match hub goes with its scene, so the callback and the later check use a handle, which
  // turns null, instead of the raw pointer.
  Ref<GameManager> match = gm;
  bool cleaned = false;
  GameSceneManager* switcher = GameSceneManager::Instance();
  // An ASSERT in here leaves the lambda and not the test. The flag cleaned then stays false, and
  // the check after the switch reports it.
  switcher->LoadSceneAsync(GameScene::LOBBY, [&] {
    EXPECT_FLOAT_EQ(switcher->loadingMask->SizeDelta().x, 0.0f);
    EXPECT_EQ(engine->Scenes().ActiveScene()->Name(), GameScene::GAME);
    ASSERT_TRUE(match);
    ASSERT_NE(match->GetStageSetting(), nullptr);
    match->CleanStage();
    cleaned = true;
  });
  UnscaledSeconds(2.5);
  EXPECT_TRUE(cleaned);
  EXPECT_EQ(engine->Scenes().ActiveScene()->Name(), GameScene::LOBBY);
  EXPECT_FALSE(match);
  for (const Ref<GameObject>& s : survivors) EXPECT_TRUE(s);
  // The pool outlives the scene, so whatever the match had left under this root would be carried
  // on into the lobby.
  EXPECT_EQ(ObjectPool::Instance()->GetPoolTempRoot()->ChildCount(), 0);
  EXPECT_FALSE(switcher->IsSwitching());
}
}  // namespace

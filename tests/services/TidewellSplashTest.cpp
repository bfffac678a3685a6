/*
 * Runs the splash through real scene loads and checks when the lobby takes over, when the splash
 * disappears and what stays loaded. The fixture registers three scenes and sets their build order;
 * the splash is given index 1, the lobby. Tests read the hand-over and end times from the fade
 * clip's own events, then step unscaled time to just before and just after them. Further tests
 * cover a layout reload during the fade, scene indices that can't be loaded, and an object kept
 * through a load.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/EngineFixture.h"
#include "common/WidgetTap.h"
#include "platform/assets/Assets.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"
#include "platform/ui/Ui.h"
#include "services/AsyncSceneTransfer.h"
#include "services/DontDestroyObj.h"
#include "services/TidewellSplash.h"

namespace {
// An asset that is nothing but its key, enough to see which entries the cache keeps and which it
// drops.
struct Blob {
  std::string key;
};

// The splash scene of its layout in front of a lobby and a game, in build order.
class TidewellSplashTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The asset root is shared by the whole process, so TearDown puts it back, after the engine is
    // gone.
    previousRoot = Assets::Root();
    Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
    SceneManager& scenes = engine->Scenes();
    scenes.Register("Splash", [this] { created = TidewellSplash::Create(1); });
    scenes.Register("Game", [] { GameObject::Create("Game Thing"); });
    // The lobby's start control, under the splash.
    scenes.Register("Lobby", [this] {
      GameObject::Create("Lobby Thing");
      GameObject* lobby = Layouts::LoadText(R"({"name": "Lobby Screen", "canvas": {}, "children": [
          {"name": "Play", "rect": {"size": [600, 200]}, "image": {}, "button": {}}]})",
                                            "lobby.json");
      Ui::FindChild(lobby, "Play")->GetComponent<Button>()->AddListener([this] { ++plays; });
    });
    scenes.SetBuildScenes({"Splash", "Lobby", "Game"});
    // Each change of the active scene is noted in order, so a scene that comes twice or out of
    // turn shows up in the comparison with heard.
    scenes.AddActiveSceneListener([this](const std::string& name, double) { heard.push_back(name); });
  }
  void TearDown() override {
    EngineTest::TearDown();
    Assets::SetRoot(previousRoot);
  }
  std::string Active() { return engine->Scenes().ActiveScene()->Name(); }
  // Returns the time of the first event that calls the function. If there is none, the test is
  // marked as failed and goes on with 0.
  float EventTime(const UiAnimationClip& clip, const std::string& function) {
    for (auto& e : clip.events)
      if (e.function == function) return e.time;
    ADD_FAILURE() << "the splash's fade does not call " << function;
    return 0.0f;
  }

  std::string previousRoot;
  // A Ref turns false once its object is destroyed, which is how the tests see the splash go
  // without touching a dead pointer.
  Ref<TidewellSplash> created;
  std::vector<std::string> heard;
  int plays = 0;
};

TEST_F(TidewellSplashTest, TheLobbyComesOnlyWhenTheFadeEndsAndThenTheSplashGoesWithTheAssetsNothingUses) {
  Assets::RegisterParser<Blob>("Blob", [](const nlohmann::json&, const std::string& key, std::string&) {
    return std::make_shared<Blob>(Blob{key});
  });
  Assets::RegisterFactory<Blob>("Template", [](std::string&) { return std::make_shared<Blob>(Blob{"Template"}); });
  // Three cases for the clean-up at the hand-over: "Map" stays referenced by held, "UI/Splash" is
  // loaded but its pointer is dropped at once, and "Template" comes from a factory instead of the
  // parser.
  auto held = Assets::Load<Blob>("Map");
  ASSERT_NE(Assets::Load<Blob>("UI/Splash"), nullptr);
  ASSERT_NE(Assets::Load<Blob>("Template"), nullptr);

  ASSERT_TRUE(engine->Scenes().LoadScene("Splash"));
  Frames(1);
  GameObject* root = Ui::Find("Splash Canvas");
  ASSERT_NE(root, nullptr);
  Ref<TidewellSplash> splash = created;
  ASSERT_TRUE(splash);
  EXPECT_EQ(splash->_layoutRoot.Get(), root);
  Ref<AsyncSceneTransfer> transfer = splash->_sceneTransfer;
  ASSERT_TRUE(transfer);
  ASSERT_TRUE(splash->_canvasGroup && splash->_logoImage && splash->_fadeAnimator);
  const UiAnimationClip* clip = splash->_fadeAnimator->FindClip(TidewellSplash::FADE_CLIP);
  ASSERT_NE(clip, nullptr);
  const float handOver = EventTime(*clip, "OnFadeComplete"), end = EventTime(*clip, "DestroyCanvas");
  ASSERT_LT(handOver, end);

  // Until the fade ends the lobby waits, loaded and held.
  UnscaledSeconds(handOver - 0.05);
  EXPECT_EQ(Active(), "Splash");
  ASSERT_NE(transfer->asyncOp, nullptr);
  // Progress stops at 0.9 while a loaded scene is held back from activation.
  EXPECT_FLOAT_EQ(transfer->asyncOp->Progress(), 0.9f);
  EXPECT_TRUE(Ui::IsVisible(Ui::FindChild(root, "Logo/Word")));
  // Goes from 0.05 s before the hand-over to 0.05 s after it, so the change of scene must fall in
  // this short step.
  UnscaledSeconds(0.1);
  EXPECT_EQ(Active(), "Lobby");
  EXPECT_NE(engine->Scenes().ActiveScene()->FindRoot("Lobby Thing"), nullptr);
  // The splash outlives its scene to fade away over the lobby, whose controls answer already.
  ASSERT_TRUE(splash);
  EXPECT_EQ(root->GetScene(), engine->Scenes().PersistentScene());
  EXPECT_GT(Ui::GroupAlpha(Ui::FindChild(root, "Background")), 0.0f);
  ASSERT_NO_FATAL_FAILURE(TapWidget(*engine, "Lobby Screen/Play"));
  EXPECT_EQ(plays, 1);
  EXPECT_TRUE(splash);
  // The clock already stands at least 0.05 s past the hand-over, so taking off two frames (0.033
  // s) still ends about 0.017 s beyond the DestroyCanvas event, plus any time the tap took.
  UnscaledSeconds(end - handOver - 2.0 / 60.0);
  EXPECT_FALSE(splash);
  EXPECT_FALSE(transfer);
  EXPECT_EQ(Ui::Find("Splash Canvas"), nullptr);
  EXPECT_EQ(heard, (std::vector<std::string>{"Splash", "Lobby"}));
  // Nothing referenced this asset, so it was unloaded. The held one is still the same object, and
  // the one from the factory stays though nobody holds it.
  EXPECT_EQ(Assets::GetLoaded<Blob>("UI/Splash"), nullptr);
  EXPECT_EQ(Assets::GetLoaded<Blob>("Map"), held);
  EXPECT_NE(Assets::GetLoaded<Blob>("Template"), nullptr);
}

// F5 during the splash builds its layout anew: the splash binds the new one and its fade goes on
// where it was, so the lobby still comes at the hand-over and the splash still goes at its end.
TEST_F(TidewellSplashTest, AReloadMidSplashKeepsTheFadeGoingAndTheRoadGoesOnToTheLobby) {
  struct Case {
    const char* name;
    double at;  // unscaled seconds after the splash showed
  };
  const Case cases[] = {{"while the word mark shows", 1.0}, {"after the hand-over, while it fades away", 2.7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both are reset before the load, because the load itself reports "Splash" and the previous
    // case left its own entries and press.
    heard.clear();
    plays = 0;
    ASSERT_TRUE(engine->Scenes().LoadScene("Splash"));
    Frames(1);
    Ref<TidewellSplash> splash = created;
    ASSERT_TRUE(splash && splash->_fadeAnimator);
    const UiAnimationClip* clip = splash->_fadeAnimator->FindClip(TidewellSplash::FADE_CLIP);
    ASSERT_NE(clip, nullptr);
    const float handOver = EventTime(*clip, "OnFadeComplete"), end = EventTime(*clip, "DestroyCanvas");
    ASSERT_LT(c.at, end);
    // Later waits are worked out from this moment, not from the step before, so frames spent on
    // the reload and the tap don't add up and push the checks past their events.
    const double shown = Time::UnscaledTime();
    // Held as a Ref because the reload destroys this object, and the check after it must be able
    // to ask whether it is gone.
    Ref<GameObject> old = Ui::Find("Splash Canvas");
    ASSERT_TRUE(old);

    UnscaledSeconds(c.at);
    ASSERT_GE(Layouts::ReloadAll(), 1);
    Frames(1);
    ASSERT_TRUE(splash) << "the splash outlives its layout";
    EXPECT_FALSE(old);
    GameObject* root = Ui::Find("Splash Canvas");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(splash->_layoutRoot.Get(), root);
    ASSERT_TRUE(splash->_fadeAnimator && splash->_canvasGroup && splash->_logoImage);
    // The references must point into the new layout; ones left on the old widgets would be dead by
    // now.
    EXPECT_EQ(splash->_fadeAnimator->GetGameObject(), root);
    EXPECT_EQ(splash->_logoImage->GetGameObject(), Ui::FindChild(root, "Logo/Wave"));
    EXPECT_TRUE(splash->_fadeAnimator->IsPlaying());
    // A fade started anew would have played about one frame here instead of 1.0 or 2.7 s. Two
    // frames of difference are allowed.
    EXPECT_NEAR(splash->_fadeAnimator->PlayTime(), Time::UnscaledTime() - shown, 2.0 / 60.0) << "not started again";
    // The rebuilt canvas must be in the persistent scene too, or the lobby's load would take it
    // away in the middle of the fade.
    EXPECT_EQ(root->GetScene(), engine->Scenes().PersistentScene());
    if (c.at < handOver) {
      EXPECT_TRUE(Ui::IsVisible(Ui::FindChild(root, "Logo/Word")));
      EXPECT_EQ(Active(), "Splash");
      // Waits only for what is left until 0.05 s after the hand-over. The second case is already
      // past it and skips this.
      UnscaledSeconds(shown + handOver + 0.05 - Time::UnscaledTime());
    }
    // The lobby has come and takes presses through the new splash canvas.
    EXPECT_EQ(Active(), "Lobby");
    ASSERT_NO_FATAL_FAILURE(TapWidget(*engine, "Lobby Screen/Play"));
    EXPECT_EQ(plays, 1);
    // Stops 0.1 s before the end, where the splash must still exist; the 0.2 s step below then
    // carries it 0.1 s past the end.
    UnscaledSeconds(shown + end - 0.1 - Time::UnscaledTime());
    EXPECT_TRUE(splash) << "the splash lasts as long as without the reload";
    EXPECT_GT(Ui::GroupAlpha(Ui::FindChild(root, "Background")), 0.0f);
    UnscaledSeconds(0.2);
    EXPECT_FALSE(splash);
    EXPECT_EQ(Ui::Find("Splash Canvas"), nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"Splash", "Lobby"}));
  }
}

TEST_F(TidewellSplashTest, AnIndexOutsideTheBuildListOrWithoutASceneLoadsNothing) {
  struct Case {
    int index;
    bool registered;  // the build list names a registered scene there
    const char* message;
    Log::Level level;
  };
  // With three scenes the valid indices are 0 to 2, so -1 and 3 are the nearest values outside.
  // Index 1 is in range, but in its case the name there was never registered.
  const Case cases[] = {{-1, true, "Invalid scene is selected!", Log::Level::Error},
                        {3, true, "Invalid scene is selected!", Log::Level::Error},  // the number of scenes
                        {1, false, "Failed to find scene index 1", Log::Level::Warning}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    engine->Scenes().SetBuildScenes({"Splash", c.registered ? "Lobby" : "Unregistered", "Game"});
    LogCapture log;
    GameObject* go = GameObject::Create("Transfer");
    // The object stays inactive until sceneIndex is set, so the component wakes with the index
    // under test and not its default.
    go->SetActive(false);
    auto* transfer = go->AddComponent<AsyncSceneTransfer>();
    transfer->sceneIndex = c.index;
    go->SetActive(true);
    Frames(60);
    transfer->Transfer();  // nothing pending: nothing happens
    Frames(2);
    EXPECT_TRUE(log.Contains(c.message, c.level));
    EXPECT_EQ(transfer->asyncOp, nullptr);
    // The scene that was active before any load is still there, and the listener has heard of no
    // change.
    EXPECT_EQ(Active(), "Untitled");
    Destroy(go);
  }
  EXPECT_TRUE(heard.empty());
}

TEST_F(TidewellSplashTest, ADontDestroyObjKeepsItsObjectThroughALoad) {
  Ref<GameObject> kept = GameObject::Create("Kept");
  kept->AddComponent<DontDestroyObj>();
  Ref<GameObject> plain = GameObject::Create("Plain");
  // The load destroys the objects of the scene it replaces: the plain object goes, the one
  // carrying the component stays.
  ASSERT_TRUE(engine->Scenes().LoadScene("Lobby"));
  Frames(1);
  EXPECT_TRUE(kept);
  EXPECT_FALSE(plain);
}
}  // namespace

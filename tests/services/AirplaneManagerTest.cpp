/*
 * Checks the gate that stops the game while the device is offline: a check saves the time scale,
 * sets it to 0 and shows the offline screen, and a later check made online puts the saved scale
 * back. The steps force connectivity through an override and then run a check, by a direct call or
 * by the retry button. The first fixture looks at the gate's state and at game time; the second
 * taps the real layout's widgets to see what is drawn and what takes the press.
 */
#include "common/WidgetTap.h"
#include "platform/ui/Ui.h"
#include "services/AirplaneManager.h"
#include "services/ServicesTestUtil.h"

namespace {
using services_test::ServicesTest;

class AirplaneManagerTest : public ServicesTest {
 protected:
  AirplaneManager* StartGate() {
    AirplaneManager* gate = GameObject::Create("AirplaneManager")->AddComponent<AirplaneManager>();
    Frames(1);
    return gate;
  }
  void Online(bool online) { AppInfo::SetReachabilityOverride(online); }
};

TEST_F(AirplaneManagerTest, TheGateFreezesGameTimeWhileOfflineAndRestoresTheExactScale) {
  AirplaneManager* gate = StartGate();
  ASSERT_EQ(AirplaneManager::Instance(), gate);
  EXPECT_FALSE(gate->IsOfflineScreenShowing());
  Time::SetTimeScale(0.75f);
  struct Step {
    bool online;
    bool showing;
    float scale;
  };
  const Step steps[] = {
      {true, false, 0.75f},  // online: nothing to do
      {false, true, 0.0f},   // offline: frozen, 0.75 saved
      {false, true, 0.0f},   // still offline: the saved scale is not overwritten with 0
      {true, false, 0.75f},  // online again: the exact previous scale
  };
  // The steps share one gate and run in order, each starting from the state the last one left.
  for (const auto& s : steps) {
    Online(s.online);
    EXPECT_EQ(gate->CheckNetworkReachability(), s.showing);
    EXPECT_EQ(gate->IsOfflineScreenShowing(), s.showing);
    EXPECT_EQ(Time::TimeScale(), s.scale);
  }
}

TEST_F(AirplaneManagerTest, WhileFrozenGameTimeRoutinesWaitAndTheRetryButtonReopens) {
  AirplaneManager* gate = StartGate();
  bool ran = false;
  // This waits 500 ms of game time: the 120 frozen frames do not count toward it, while the 40
  // after reopening, about 0.67 s, do.
  DelayedCall(500, [&] { ran = true; });
  Online(false);
  gate->CheckNetworkReachability();
  Frames(120);
  EXPECT_FALSE(ran);
  ASSERT_NE(gate->retryButton.Get(), nullptr);
  gate->retryButton->Click();  // still offline
  EXPECT_TRUE(gate->IsOfflineScreenShowing());
  Online(true);
  gate->retryButton->Click();
  EXPECT_FALSE(gate->IsOfflineScreenShowing());
  Frames(40);
  EXPECT_TRUE(ran);
}

TEST_F(AirplaneManagerTest, TestModeNeverCloses) {
  AirplaneManager* gate = StartGate();
  gate->testMode = true;
  Online(false);
  // In test mode being offline neither closes the gate nor touches the time scale.
  EXPECT_FALSE(gate->CheckNetworkReachability());
  EXPECT_EQ(Time::TimeScale(), 1.0f);
}

TEST_F(AirplaneManagerTest, TheGateSurvivesSceneLoads) {
  engine->Scenes().Register("Lobby", [] {});
  AirplaneManager* gate = StartGate();
  ASSERT_TRUE(engine->Scenes().LoadScene("Lobby"));
  Frames(1);
  EXPECT_EQ(AirplaneManager::Instance(), gate);
  Online(false);
  EXPECT_TRUE(gate->CheckNetworkReachability());
}

// The offline screen of its layout, through its widgets: drawn over the game, holding its
// presses, with its retry control checking again.
class OfflineScreenTest : public AirplaneManagerTest {
 protected:
  void SetUp() override {
    AirplaneManagerTest::SetUp();
    // The asset root is static and outlives the test, so the old one is kept and put back.
    previousRoot = Assets::Root();
    Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
  }
  void TearDown() override {
    // The base tears down first, while the root the objects were loaded from still stands.
    AirplaneManagerTest::TearDown();
    Assets::SetRoot(previousRoot);
  }
  std::string previousRoot;
};

TEST_F(OfflineScreenTest, RetryKeepsTheGameFrozenWhileOfflineAndRestoresTheExactScaleOnline) {
  // A full-size button behind the gate, whose tap count shows whether a press gets through.
  GameObject* game = Layouts::LoadText(R"({"name": "Game Screen", "canvas": {}, "children": [
      {"name": "Behind", "rect": {"size": [1242, 2688]}, "image": {"raycast": true}, "button": {}}]})",
                                       "game.json");
  ASSERT_NE(game, nullptr);
  int gameTaps = 0;
  Ui::FindChild(game, "Behind")->GetComponent<Button>()->AddListener([&] { ++gameTaps; });
  AirplaneManager* gate = StartGate();
  ASSERT_NE(gate->retryButton.Get(), nullptr);
  EXPECT_EQ(gate->retryButton->GetGameObject(), Ui::Find("Offline Canvas/canvas/Panel/retryButton"));
  // Find reaches the button though the screen is hidden, so the layout already exists before the
  // gate first closes.
  EXPECT_FALSE(Ui::IsVisible(Ui::Find("retryButton")));

  Time::SetTimeScale(0.75f);
  Online(false);
  // The lobby checks when it opens; opened twice while offline, the gate keeps what it saved.
  EXPECT_TRUE(gate->CheckNetworkReachability());
  EXPECT_TRUE(gate->CheckNetworkReachability());
  Frames(1);
  EXPECT_EQ(Ui::Find("canvas/Panel/Title")->GetComponent<Text>()->GetText(), "No connection");
  EXPECT_TRUE(Ui::IsVisible(Ui::Find("canvas/Panel/Line")));
  ASSERT_NO_FATAL_FAILURE(TapWidget(*engine, "Game Screen/Behind"));
  EXPECT_EQ(gameTaps, 0);  // the gate takes the press

  struct Step {
    bool online;
    bool showing;
    float scale;
  };
  const Step steps[] = {{false, true, 0.0f}, {false, true, 0.0f}, {true, false, 0.75f}};
  for (const Step& s : steps) {
    Online(s.online);
    ASSERT_NO_FATAL_FAILURE(TapWidget(*engine, "retryButton"));
    EXPECT_EQ(gate->IsOfflineScreenShowing(), s.showing);
    EXPECT_EQ(Ui::IsVisible(Ui::Find("retryButton")), s.showing);
    EXPECT_EQ(Time::TimeScale(), s.scale);
  }
  // The same tap now lands, so it was the gate that held it before.
  ASSERT_NO_FATAL_FAILURE(TapWidget(*engine, "Game Screen/Behind"));
  EXPECT_EQ(gameTaps, 1);
}

TEST_F(OfflineScreenTest, TheScreenOutlivesLoadsAndReloadsOfTheLayoutsAndGoesWithItsGate) {
  AirplaneManager* gate = StartGate();
  engine->Scenes().Register("Lobby", [] {});
  ASSERT_TRUE(engine->Scenes().LoadScene("Lobby"));
  Frames(1);
  ASSERT_NE(Ui::Find("Offline Canvas"), nullptr);
  Online(false);
  ASSERT_TRUE(gate->CheckNetworkReachability());
  // Drawn anew from its file (F5 in the window), the screen stays up and its retry still works.
  EXPECT_GE(Layouts::ReloadAll(), 1);
  Frames(1);
  EXPECT_TRUE(Ui::IsVisible(Ui::Find("retryButton")));
  // A second load while the screen is up must lose neither the screen nor the saved scale.
  ASSERT_TRUE(engine->Scenes().LoadScene("Lobby"));
  Frames(1);
  Online(true);
  ASSERT_NO_FATAL_FAILURE(TapWidget(*engine, "retryButton"));
  EXPECT_FALSE(gate->IsOfflineScreenShowing());
  EXPECT_EQ(Time::TimeScale(), 1.0f);
  // The screen is held through a Ref so that its end can be seen once the gate's object is
  // destroyed.
  Ref<GameObject> screen = Ui::Find("Offline Canvas");
  ASSERT_TRUE(screen);
  Destroy(gate->GetGameObject());
  Frames(1);
  EXPECT_FALSE(screen);
}
}  // namespace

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
}  // namespace

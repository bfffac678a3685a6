#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/MatchFixture.h"
#include "platform/device/Input.h"
#include "platform/sdk/AdNetwork.h"
#include "platform/ui/ScrollSnap.h"
#include "platform/ui/Ui.h"
#include "presentation/AdOverlay.h"

namespace {
using match_test::MatchTest;

// The banner strip over the match's screens: while it shows, no control of any open screen lies under it.
class AdBannerLayoutTest : public MatchTest {
 protected:
  static bool TakesPresses(const GameObject* go) {
    if (auto* b = go->GetComponent<Button>(); b && b->Enabled() && b->Interactable()) return true;
    if (auto* t = go->GetComponent<Toggle>(); t && t->Enabled() && t->Interactable()) return true;
    if (auto* s = go->GetComponent<ScrollSnap>(); s && s->Enabled() && s->interactable) return true;
    return false;
  }
  // Every shown control under `go` whose visible part overlaps `strip`, by its path.
  static void Covered(GameObject* go, const GameObject* skip, const UiRect& strip, std::vector<std::string>& out) {
    if (go == skip || !go->ActiveInHierarchy()) return;
    // The masks' clip, cut down to the widget's own rectangle.
    UiRect clip;
    if (TakesPresses(go) && Ui::IsVisible(go) && Ui::GroupsLetInput(go) && Ui::ClipRect(go, clip) &&
        go->GetComponent<RectTransform>()->CanvasRect().Intersect(clip).Overlaps(strip))
      out.push_back(Ui::PathOf(go));
    for (auto& child : go->GetTransform()->ChildObjects())
      if (!child->IsDestroyed()) Covered(child.get(), skip, strip, out);
  }
  // The controls the banner covers now, with the banner checked to be up.
  std::vector<std::string> UnderTheBanner() {
    std::vector<std::string> out;
    GameObject* banner = Ui::Find("AdOverlay/Banner");
    EXPECT_NE(banner, nullptr);
    if (!banner) return out;
    EXPECT_TRUE(Ui::IsVisible(banner));
    const UiRect strip = banner->GetComponent<RectTransform>()->CanvasRect();
    EXPECT_NEAR(strip.size.y, 160.0f, 0.5f);
    EXPECT_NEAR(strip.min.y, 0.0f, 0.5f);
    for (Scene* scene : {engine->Scenes().ActiveScene(), engine->Scenes().PersistentScene()})
      if (scene)
        for (const auto& root : scene->Roots()) Covered(root.get(), banner, strip, out);
    return out;
  }
  static std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& p : v) s += p + "; ";
    return s;
  }
};

// One first match with the banner up from the start: the tutorial, the game screen, the
// half-time and the extra-time popups.
TEST_F(AdBannerLayoutTest, NoControlOfTheMatchScreensLiesUnderTheBanner) {
  AdOverlay::Create();
  // The fixture's adverts close on their own, as before the overlay.
  AdNetwork::Instance().Settings().waitForClose = false;
  AdNetwork::Instance().CreateBanner("test-bn", BannerPosition::BottomCenter);
  AdNetwork::Instance().ShowBanner("test-bn");
  StartScene();
  Frames(2);
  EXPECT_EQ(Join(UnderTheBanner()), "") << "the tutorial";
  Tap("readyTutorialGroup/Next");
  Tap("readyTutorialGroup/Next");
  Run(0.6);
  EXPECT_EQ(Join(UnderTheBanner()), "") << "the tutorial's last page";
  Tap("readyTutorialCloseObj");
  ASSERT_TRUE(RunUntilState(GameState::GAME, 5.0));
  Run(1.0);
  EXPECT_EQ(Join(UnderTheBanner()), "") << "the game screen";
  const float frame = 1.0f / 30.0f;
  ASSERT_TRUE(RunUntilState(GameState::GAME_HALF_TIME, 70.0, frame));
  Run(0.6, frame);
  ASSERT_TRUE(Ui::IsVisible(Canvas()->Widget("gameHalfTimePopup")));
  EXPECT_EQ(Join(UnderTheBanner()), "") << "the half-time popup over the game screen";
  Tap("gameHalfTimePopup/Back");
  ASSERT_TRUE(RunUntilState(GameState::GAME_MORE_TIME, 70.0, frame));
  Run(0.6, frame);
  ASSERT_TRUE(Ui::IsVisible(Canvas()->Widget("gameMoreTimePopup")));
  EXPECT_EQ(Join(UnderTheBanner()), "") << "the extra-time popup";
}
}  // namespace

namespace {
// The ending with the banner up: the score panel's continue control and the skin panel's "Unlock"
// and "No thanks" stay clear of it.
TEST_F(AdBannerLayoutTest, NoControlOfTheEndingLiesUnderTheBanner) {
  AdOverlay::Create();
  AdNetwork::Instance().Settings().waitForClose = false;
  AdNetwork::Instance().CreateBanner("test-bn", BannerPosition::BottomCenter);
  AdNetwork::Instance().ShowBanner("test-bn");
  // The next ending opens a skin that asks for a video.
  for (int id : {2, 3}) save->SkinOpen(id);
  for (int i = 0; i < 3; ++i) save->AddSkinOpenValue();
  save->SetTutorial(true);
  StartScene();
  const float frame = 1.0f / 30.0f;
  ASSERT_TRUE(RunUntilState(GameState::GAME, 5.0, frame));
  gm->GameEnd();
  ASSERT_TRUE(RunUntil([&] { return Ui::IsVisible(Canvas()->Widget("endingNextButton")); }, 8.0, frame));
  Run(0.6, frame);
  EXPECT_EQ(Join(UnderTheBanner()), "") << "the scores";
  Tap("endingNextButton");
  Run(2.0, frame);
  ASSERT_TRUE(Ui::IsVisible(Ui::Find("endingSkinGetButtonObj/No")));
  EXPECT_EQ(Join(UnderTheBanner()), "") << "the skin panel";
}
}  // namespace

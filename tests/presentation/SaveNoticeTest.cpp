/*
 * Tests that a reported save failure brings up one on-screen notice which fades by itself. The
 * fixture creates a SaveNotice component, the tests feed it through SaveHealth::Report, and the
 * result is read back from the widget tree by path. SaveHealth is static state shared by the
 * tests, so it is reset on both sides of each one.
 */
#include <gtest/gtest.h>

#include "common/EngineFixture.h"
#include "platform/scene/GameObject.h"
#include "platform/storage/SaveHealth.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Widgets.h"
#include "presentation/SaveNotice.h"

namespace {
class SaveNoticeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
    SaveHealth::Reset();
    GameObject::Create("SaveNotice")->AddComponent<SaveNotice>();
  }
  void TearDown() override {
    EngineTest::TearDown();
    SaveHealth::Reset();
  }
  static GameObject* Panel() { return Ui::Find("SaveNoticeCanvas/saveNotice"); }
  static bool Shown() {
    // The panel is null until a failure has been reported, and one faded to zero alpha counts as
    // hidden even while still active.
    GameObject* panel = Panel();
    return panel && panel->ActiveInHierarchy() && panel->GetComponent<CanvasGroup>()->Alpha() > 0.0f;
  }
};

TEST_F(SaveNoticeTest, NothingShowsWhileTheSaveWorks) {
  Seconds(2.0);
  EXPECT_EQ(Panel(), nullptr);
}

TEST_F(SaveNoticeTest, AFailedSaveIsToldOnceAndTheNoticeFadesEvenWhileTheGameIsHeld) {
  Frames(2);
  SaveHealth::Report("writing 'PLAY_DATA': disk full");
  Frames(2);
  ASSERT_TRUE(Shown());
  GameObject* text = Ui::FindChild(Panel(), "Text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetComponent<Text>()->GetText(), SaveHealth::NOTICE);
  EXPECT_FALSE(Panel()->GetComponent<CanvasGroup>()->Interactable()) << "the notice never takes a press";

  // A full-screen advert holds game time; the notice goes all the same.
  engine->SetApplicationPaused(true, Engine::PauseReason::FullScreenAdvert);
  // Stops half a second before the fade is due; the next wait brings the total to SHOW_SECONDS +
  // FADE_SECONDS + 0.5, just past its end. Unscaled time is needed because the pause holds game
  // time.
  UnscaledSeconds(SaveNotice::SHOW_SECONDS - 0.5);
  EXPECT_TRUE(Shown());
  UnscaledSeconds(1.0 + SaveNotice::FADE_SECONDS);
  EXPECT_FALSE(Shown());
  engine->SetApplicationPaused(false, Engine::PauseReason::FullScreenAdvert);

  // Later failures are left to the log.
  SaveHealth::Report("writing 'OPTION_DATA': disk full");
  Seconds(1.0);
  EXPECT_FALSE(Shown());
}

// F5 while the notice shows builds it anew: the new one tells the same, outlives scene loads and
// fades when the first would have.
TEST_F(SaveNoticeTest, AReloadedNoticeKeepsItsTextAndFadesOnTime) {
  Frames(2);
  SaveHealth::Report("writing 'PLAY_DATA': disk full");
  Frames(2);
  ASSERT_TRUE(Shown());
  Ref<GameObject> old = Panel();
  UnscaledSeconds(1.0);
  ASSERT_GE(Layouts::ReloadAll(), 1);
  Frames(1);
  // The Ref turns false once its object is destroyed, which proves the panel found next is a new
  // one.
  EXPECT_FALSE(old);
  ASSERT_TRUE(Shown());
  GameObject* text = Ui::FindChild(Panel(), "Text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetComponent<Text>()->GetText(), SaveHealth::NOTICE);
  EXPECT_EQ(Ui::Find("SaveNoticeCanvas")->GetScene(), engine->Scenes().PersistentScene());
  // One second passed before the reload, so this completes the first notice's time; a restarted
  // timer would leave the panel visible here.
  UnscaledSeconds(SaveNotice::SHOW_SECONDS + SaveNotice::FADE_SECONDS - 1.0);
  EXPECT_FALSE(Shown());
}
}  // namespace

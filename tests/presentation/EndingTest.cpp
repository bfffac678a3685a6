#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/MatchFixture.h"
#include "core/GameSceneManager.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/render/Camera.h"
#include "platform/render/ParticleSystem.h"
#include "platform/sdk/AdNetwork.h"
#include "platform/ui/Ui.h"
#include "presentation/CameraManager.h"
#include "presentation/SkinAssets.h"
#include "presentation/SoundManager.h"
#include "units/JellyUnit.h"

namespace {
using match_test::MatchTest;

constexpr float FRAME = 1.0f / 60.0f;

// The ending screen of a match forced to its end, through the engine loop and pointer events.
class EndingTest : public MatchTest {
 protected:
  struct Sound {
    std::string name;
    double t;
  };

  // A match at its end with `blue` and `red` cubes delivered and the player's scores.
  void EndMatch(int blue, int red, JellyUnit::ScoreData score = {12, 30, 3}) {
    save->SetTutorial(true);
    StartScene();
    ASSERT_TRUE(RunUntilState(GameState::GAME, 5.0, 1.0f / 30.0f));
    std::vector<GameCube*> loose = Loose();
    ASSERT_GE(loose.size(), static_cast<size_t>(blue + red));
    for (int i = 0; i < blue + red; ++i) gm->AddTeamCube(loose[i], i < blue ? TeamType::BLUE : TeamType::RED);
    Player()->GetScoreData() = score;
    sounds.clear();
    playing.clear();
    gm->GameEnd();
    endedAt = Time::GameTime();
    PollSounds();
  }
  // Back to the lobby the way tests leave a match, for the next one.
  void LeaveMatch() {
    gm->CleanStage();
    ASSERT_TRUE(engine->Scenes().LoadScene(GameScene::LOBBY));
    Frames(1);
  }
  double Since() const { return Time::GameTime() - endedAt; }

  // Every effect that started, by its clip's name, seconds after the end.
  void PollSounds() {
    SoundManager* sm = SoundManager::Instance();
    if (!sm) return;
    Transform* t = sm->GetTransform();
    for (int i = 0; i < t->ChildCount(); ++i) {
      auto* src = t->GetChild(i)->GetGameObject()->GetComponent<AudioSource>();
      if (!src || t->GetChild(i)->GetGameObject()->Name() != "SFX") continue;
      const bool on = src->GetGameObject()->ActiveSelf() && src->IsPlaying();
      if (on && !playing[src] && src->Clip()) sounds.push_back({src->Clip()->Name(), Since()});
      playing[src] = on;
    }
  }
  std::vector<double> SoundTimes(const std::string& part) const {
    std::vector<double> out;
    for (const Sound& s : sounds)
      if (s.name.find(part) != std::string::npos) out.push_back(s.t);
    return out;
  }
  // Steps until `pred` holds (false after `seconds`), listening to the sounds.
  bool Until(const std::function<bool()>& pred, double seconds, float frame = FRAME) {
    const double end = Time::GameTime() + seconds;
    while (!pred()) {
      if (Time::GameTime() >= end) return false;
      engine->Step(frame);
      PollSounds();
    }
    return true;
  }
  // The time from the end at which `field` first shows, stepping until then.
  double ShownAt(const std::string& field, double within, float frame = FRAME) {
    return Until([&] { return Shown(field); }, within, frame) ? Since() : -1.0;
  }

  GameObject* W(const std::string& field) const {
    GameObject* go = Canvas()->Widget(field);
    EXPECT_NE(go, nullptr) << field;
    return go;
  }
  // A field's widget, or a path's ("endingSkinGetButtonObj/RV").
  bool Shown(const std::string& field) const {
    GameObject* go = field.find('/') == std::string::npos ? Canvas()->Widget(field) : Ui::Find(field);
    return go && Ui::IsVisible(go);
  }
  std::string TextOf(const std::string& field) const { return W(field)->GetComponent<Text>()->GetText(); }
  float ScaleOf(const std::string& field) const { return W(field)->GetTransform()->LocalScale().x; }
  float Fill() const { return W("endingSkinIcon")->GetComponent<Image>()->FillAmount(); }
  int Interstitials() const { return AdNetwork::Instance().ShowCount(AdFormat::Interstitial); }

  // From the end of a match to the skin panel's controls.
  void ToSkinPanel() {
    ASSERT_GE(ShownAt("endingNextButton", 8.0, 1.0f / 30.0f), 0.0);
    Run(0.5, 1.0f / 30.0f);  // it grows in
    Tap("endingNextButton");
  }

  // The scene loader, made as at start-up.
  GameSceneManager* Loader() {
    GameSceneManager* loader = GameSceneManager::Instance();
    return loader ? loader : GameSceneManager::Create();
  }
  Scene* ActiveScene() { return engine->Scenes().ActiveScene(); }
  // Steps until the lobby is the scene and the loading screen has opened again.
  bool UntilLobby(double seconds) {
    GameSceneManager* loader = GameSceneManager::Instance();
    return loader &&
           Until([&] { return ActiveScene() && ActiveScene()->Name() == GameScene::LOBBY && !loader->IsSwitching(); },
                 seconds, 1.0f / 30.0f);
  }
  // Skins opened (and unlocked), then the meter `steps` toward the next one.
  void OpenSkins(std::initializer_list<int> ids, int steps) {
    for (int id : ids) {
      save->SkinOpen(id);
      save->SkinUnlock(id);
    }
    for (int i = 0; i < steps; ++i) save->AddSkinOpenValue();
  }
  static bool Has(const std::vector<int>& list, int id) { return std::count(list.begin(), list.end(), id) > 0; }

  double endedAt = 0.0;
  std::vector<Sound> sounds;
  std::map<AudioSource*, bool> playing;
};

// The three results: the banner, "CLAP" only for a win, five fireworks 0.2 s apart from 1 s with
// the shells bursting in view; the scores at 3.5 s counted up to 120, 300, 30 and 450; the best
// line against the stored best; the continue control at 6.8 s, grown by 7.3 s.
TEST_F(EndingTest, TheResultTheFireworksAndTheCountedScores) {
  struct Case {
    const char* name;
    int blue, red;
    const char* banner;
    int storedBest;
    const char* bestLine;
    int bestAfter;
  };
  const Case cases[] = {
      {"a win over a best of 449", 3, 1, "endingResultWinObj", 449, "New highest score!", 450},
      {"a defeat at a best of 450", 1, 3, "endingResultLoseObj", 450, "Best 450", 450},
      {"a draw under a best of 600", 0, 0, "endingResultDrawObj", 600, "Best 600", 600},
  };
  const char* banners[] = {"endingResultWinObj", "endingResultLoseObj", "endingResultDrawObj"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    save->SetBestScore(c.storedBest);
    EndMatch(c.blue, c.red);
    ASSERT_EQ(gm->State(), GameState::END);
    for (const char* b : banners) EXPECT_EQ(W(b)->ActiveSelf(), std::string(b) == c.banner) << b;
    EXPECT_FALSE(W("endingScoreObj")->ActiveSelf());
    EXPECT_FALSE(W("endingSkinObj")->ActiveSelf());
    EXPECT_FALSE(W("endingNextButton")->ActiveSelf());
    Run(0.65);
    EXPECT_TRUE(Shown(c.banner));
    EXPECT_FLOAT_EQ(ScaleOf(c.banner), 1.0f);
    EXPECT_FLOAT_EQ(Ui::FindChild(W(c.banner), "Image")->GetTransform()->LocalScale().x, 1.0f);

    const double scoresAt = ShownAt("endingScoreObj", 4.0);
    EXPECT_NEAR(scoresAt, 3.5, 1.5 * FRAME);
    EXPECT_FALSE(W(c.banner)->ActiveSelf());
    EXPECT_FALSE(Shown("endingBestScoreText"));
    EXPECT_EQ(TextOf("endingTotalScoreText"), "0");
    EXPECT_EQ(save->GetBestScore(), c.bestAfter) << "stored as the count starts";

    // The shells have burst in front of the camera by now.
    std::vector<double> fireworks = SoundTimes("FIREWORKS");
    ASSERT_EQ(fireworks.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(fireworks[i], 1.0 + 0.2 * i, 1.5 * FRAME) << i;
    EXPECT_EQ(SoundTimes("CLAP").size(), std::string(c.banner) == "endingResultWinObj" ? 1u : 0u);
    if (!SoundTimes("CLAP").empty()) {
      EXPECT_NEAR(SoundTimes("CLAP")[0], 0.0, 1e-9);
    }
    Camera* cam = CameraManager::Instance()->GetMainCamera();
    int burst = 0;
    ASSERT_EQ(Canvas()->endingFireworks.size(), 5u);
    for (auto& shell : Canvas()->endingFireworks) {
      ASSERT_TRUE(shell);
      auto* ps = shell->GetComponent<ParticleSystem>();
      ASSERT_NE(ps, nullptr);
      burst += ps->EmittedCount() > 0;
      const Vector3 s = cam->WorldToScreenPoint(shell->GetTransform()->Position());
      EXPECT_GT(s.z, 0.0f);
      EXPECT_TRUE(s.x > 0 && s.y > 0 && s.x < cam->ScreenSize().x && s.y < cam->ScreenSize().y) << s.x << "," << s.y;
    }
    EXPECT_EQ(burst, 5);

    // Mid-count: the first number runs, the total waits.
    Run(0.2);
    const int eatMid = std::stoi(TextOf("endingScoreEatText"));
    EXPECT_GT(eatMid, 0);
    EXPECT_LT(eatMid, 120);
    EXPECT_EQ(TextOf("endingScoreKnockbackText"), "0");

    const double bestAt = ShownAt("endingBestScoreText", 3.0);
    EXPECT_NEAR(bestAt, 5.5, 1.5 * FRAME);
    EXPECT_EQ(TextOf("endingScoreEatText"), "120");
    EXPECT_EQ(TextOf("endingScoreContributionText"), "300");
    EXPECT_EQ(TextOf("endingScoreKnockbackText"), "30");
    EXPECT_EQ(TextOf("endingTotalScoreText"), "450");
    EXPECT_EQ(TextOf("endingBestScoreText"), c.bestLine);

    ASSERT_TRUE(Until([&] { return W("endingNextButton")->ActiveSelf(); }, 2.0));
    EXPECT_NEAR(Since(), 6.8, 1.5 * FRAME);
    Run(0.5);
    EXPECT_FLOAT_EQ(ScaleOf("endingNextButton"), 1.0f);
    EXPECT_TRUE(Shown("endingNextButton"));
    LeaveMatch();
  }
}

// Four finished matches on a fresh save move the meter toward skin 2 a quarter at a time; the
// fourth opens it and, as it asks for no advert, unlocks it at once and offers only "Next".
TEST_F(EndingTest, FourEndingsFillTheMeterAndOpenTheNextSkin) {
  auto has = Has;
  const float frame = 1.0f / 30.0f;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE("ending " + std::to_string(k + 1));
    EndMatch(0, 0);
    ToSkinPanel();
    EXPECT_TRUE(Shown("endingSkinObj"));
    EXPECT_FALSE(Shown("endingScoreObj"));
    EXPECT_EQ(W("endingSkinIcon")->GetComponent<Image>()->Sprite(), "Skin/icons/skin02.png");
    EXPECT_EQ(TextOf("endingSkinProgressText"), std::to_string(25 * k) + "%");
    EXPECT_FLOAT_EQ(Fill(), 0.25f * k);
    EXPECT_FALSE(W("endingSkinGetButtonObj")->ActiveSelf());
    EXPECT_FALSE(W("endingSkinNextButtonObj")->ActiveSelf());
    const float light = W("endingSkinLightImg")->GetComponent<RectTransform>()->RotationDegrees();
    const double from = Time::GameTime();
    Run(0.75, frame);
    // The light turns a full turn every 4 s, evenly.
    const float turned = W("endingSkinLightImg")->GetComponent<RectTransform>()->RotationDegrees() - light;
    EXPECT_NEAR(std::fmod(turned + 720.0f, 360.0f), 90.0 * (Time::GameTime() - from), 0.1);
    const float midFill = Fill();
    EXPECT_GT(midFill, 0.25f * k);
    EXPECT_LT(midFill, 0.25f * (k + 1));
    EXPECT_FALSE(W("endingSkinNextButtonObj")->ActiveSelf()) << "the controls wait for the meter";
    Run(0.3, frame);
    EXPECT_EQ(TextOf("endingSkinProgressText"), std::to_string(25 * (k + 1)) + "%");
    EXPECT_FLOAT_EQ(Fill(), 0.25f * (k + 1));
    const bool open = k == 3;
    EXPECT_EQ(W("endingSkinOpenTitle")->ActiveSelf(), open);
    EXPECT_EQ(W("endingSkinClearTitle")->ActiveSelf(), !open);
    Run(0.6, frame);
    EXPECT_TRUE(Shown("endingSkinNextButtonObj/Next"));
    EXPECT_FALSE(W("endingSkinGetButtonObj")->ActiveSelf());
    EXPECT_EQ(save->GetSkinOpenValue(), open ? 0 : k + 1);
    EXPECT_EQ(has(save->GetOpenedSkin(), 2), open);
    EXPECT_EQ(has(save->GetUnlockedSkin(), 2), open);
    EXPECT_EQ(save->GetCurrentSkinID(), 1) << "an unlock on its own does not dress the jelly";
    LeaveMatch();
  }
  // The next ending works toward skin 3 from the start.
  EndMatch(0, 0);
  ToSkinPanel();
  EXPECT_EQ(W("endingSkinIcon")->GetComponent<Image>()->Sprite(), "Skin/icons/skin03.png");
  EXPECT_EQ(TextOf("endingSkinProgressText"), "0%");
  Run(1.1, frame);
  EXPECT_EQ(TextOf("endingSkinProgressText"), "25%");
}

// The last step toward a skin that asks for a video offers "RV" and "No" instead of "Next" (an
// earlier step offers "Next"). A watched video unlocks the skin, dresses the jelly in it and goes
// back to the lobby; "No" goes back leaving it opened but locked. Every way back asks for an
// interstitial.
TEST_F(EndingTest, ASkinThatAsksForAVideo) {
  struct Case {
    const char* name;
    std::initializer_list<int> openFirst;
    int steps;  // toward the skin before this ending
    int skin;
    const char* tap;
    bool unlocked;
  };
  const Case cases[] = {
      {"a step short", {2, 3}, 2, 4, "endingSkinNextButtonObj/Next", false},
      {"declined", {}, 0, 4, "endingSkinGetButtonObj/No", false},
      {"watched", {5}, 3, 6, "endingSkinGetButtonObj/RV", true},
  };
  Loader();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenSkins(c.openFirst, c.steps);
    const int before = save->GetSkinOpenValue();
    const bool opens = before == 3;
    EndMatch(0, 0);
    ToSkinPanel();
    char icon[32];
    std::snprintf(icon, sizeof icon, "Skin/icons/skin%02d.png", c.skin);
    EXPECT_EQ(W("endingSkinIcon")->GetComponent<Image>()->Sprite(), icon);
    EXPECT_EQ(TextOf("endingSkinProgressText"), std::to_string(25 * before) + "%");
    EXPECT_EQ(Has(save->GetOpenedSkin(), c.skin), opens) << "opened as the meter fills";
    EXPECT_FALSE(Has(save->GetUnlockedSkin(), c.skin));
    EXPECT_EQ(save->GetSkinOpenValue(), opens ? 0 : before + 1);
    Run(1.05, 1.0f / 30.0f);
    EXPECT_EQ(TextOf("endingSkinProgressText"), std::to_string(25 * (before + 1)) + "%");
    EXPECT_EQ(W("endingSkinOpenTitle")->ActiveSelf(), opens);
    Run(0.8, 1.0f / 30.0f);
    EXPECT_EQ(Shown("endingSkinGetButtonObj/RV"), opens);
    EXPECT_EQ(Shown("endingSkinGetButtonObj/No"), opens);
    EXPECT_EQ(Shown("endingSkinNextButtonObj/Next"), !opens);

    const int interstitials = Interstitials(), skinEvents = CountAnalytics("Skin");
    if (c.unlocked) {
      // A video that fails to show grants nothing and leaves the panel as it was.
      AdNetwork::Instance().Settings().displayFailRate = 1.0;
      Tap(c.tap);
      Run(1.0, 1.0f / 30.0f);
      AdNetwork::Instance().Settings().displayFailRate = 0.0;
      EXPECT_TRUE(Shown("endingSkinGetButtonObj/RV"));
      EXPECT_FALSE(Has(save->GetUnlockedSkin(), c.skin));
      EXPECT_FALSE(GameSceneManager::Instance()->IsSwitching());
      ASSERT_TRUE(Until([&] { return ads->IsRewardedReady(); }, 5.0)) << "the next video loads";
    }
    Tap(c.tap);
    ASSERT_TRUE(UntilLobby(10.0));
    EXPECT_EQ(Interstitials(), interstitials + 1);
    EXPECT_EQ(Has(save->GetOpenedSkin(), c.skin), opens);
    EXPECT_EQ(Has(save->GetUnlockedSkin(), c.skin), c.unlocked);
    EXPECT_EQ(save->GetCurrentSkinID(), c.unlocked ? c.skin : 1);
    EXPECT_EQ(CountAnalytics("Skin"), skinEvents + (c.unlocked ? 1 : 0));
    if (c.unlocked) {
      auto events = Analytics();
      auto it = std::find_if(events.rbegin(), events.rend(), [](auto& e) { return e.first == "Skin"; });
      ASSERT_NE(it, events.rend());
      EXPECT_EQ(it->second, nlohmann::json({{"Game", "Total"}}));
    }
  }
}

// Once every skin is opened the continue control goes straight back and the meter stays put.
TEST_F(EndingTest, WithEverySkinOpenedContinueGoesStraightBack) {
  GameSceneManager* loader = Loader();
  OpenSkins({2, 3, 4, 5, 6}, 2);
  ASSERT_EQ(LoadSkins().size(), 6u);
  EndMatch(0, 0);
  const int interstitials = Interstitials();
  ToSkinPanel();
  EXPECT_FALSE(W("endingSkinObj")->ActiveSelf());
  EXPECT_TRUE(loader->IsSwitching());
  EXPECT_EQ(Interstitials(), interstitials + 1);
  ASSERT_TRUE(UntilLobby(10.0));
  EXPECT_EQ(save->GetSkinOpenValue(), 2);
}

// "Next": the match is torn down only once the mask has closed over the view, and before the
// lobby loads; a second press while the screen closes starts nothing more.
TEST_F(EndingTest, TheWayBackTearsTheMatchDownBehindTheClosedMask) {
  GameSceneManager* loader = Loader();
  EndMatch(2, 1);
  ToSkinPanel();
  Run(1.7, 1.0f / 30.0f);
  ASSERT_TRUE(Shown("endingSkinNextButtonObj/Next"));
  Ref<GameManager> hub(gm);
  const int interstitials = Interstitials();
  Tap("endingSkinNextButtonObj/Next");
  Tap("endingSkinNextButtonObj/Next");
  EXPECT_EQ(Interstitials(), interstitials + 1);
  float maskAtTearDown = -1.0f;
  std::string sceneAtTearDown;
  ASSERT_TRUE(Until(
      [&] {
        if (maskAtTearDown < 0.0f && (!hub || !hub->GetStageObject())) {
          maskAtTearDown = loader->loadingMask->SizeDelta().x;
          sceneAtTearDown = ActiveScene()->Name();
        }
        return ActiveScene()->Name() == GameScene::LOBBY;
      },
      5.0, FRAME));
  EXPECT_EQ(maskAtTearDown, 0.0f);
  EXPECT_EQ(sceneAtTearDown, GameScene::GAME);
  EXPECT_TRUE(UntilLobby(3.0));
}
}  // namespace

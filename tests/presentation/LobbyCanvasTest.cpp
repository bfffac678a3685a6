#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arena/ArenaAssets.h"
#include "common/LobbyFixture.h"
#include "platform/render/MeshRenderer.h"
#include "presentation/SkinAssets.h"

namespace {
using lobby_test::LobbyTest;
namespace fs = std::filesystem;

std::string IconOf(int id) {
  for (const BaseModelPtr& m : LoadBaseModels())
    if (m->GetID() == id) return m->GetIcon();
  return "?";
}

// The strip counts the matches toward the next model: shown from the first finished match on
// while a model is still to come.
TEST_F(LobbyTest, TheModelProgressStripCountsTheMatchesTowardTheNextModel) {
  // Only the first three voxel models in the game.
  UseAssets([](const std::string& root) {
    for (const char* name : {"04_Duck", "05_Robot", "06_Mushroom", "07_Car", "08_Castle"})
      fs::remove(root + "/Base/" + name + ".json");
  });
  struct Case {
    const char* name;
    SaveState save;
    bool shown;
    int currentModel;
    std::vector<bool> passed;
    int arrowUnder;
  };
  const Case cases[] = {
      {"before the first match", {0, {1}}, false, 0, {}, 0},
      {"five matches, models 1 and 2", {5, {1, 2}}, true, 2, {true, false, false, false}, 1},
      {"three matches, model 1", {3, {1}}, true, 1, {true, true, true, false}, 3},
      {"eight matches, model 2", {8, {2, 1}}, true, 2, {false, false, false, false}, 0},
      {"every model unlocked", {9, {1, 2, 3}}, false, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSave(c.save);
    lobby = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenLobby());
    EXPECT_EQ(Shown("progressObj"), c.shown);
    if (!c.shown) continue;
    EXPECT_EQ(lobby->progressCurrentIcon->Sprite(), IconOf(c.currentModel));
    EXPECT_EQ(lobby->progressNextIcon->Sprite(), IconOf(c.currentModel + 1));
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(W("progressPoints/Point" + std::to_string(k))->GetComponent<Image>()->Sprite(),
                c.passed[k] ? "stepDone" : "step")
          << "step " << k;
    const Vector3 step = W("progressPoints/Point" + std::to_string(c.arrowUnder))->GetTransform()->LocalPosition();
    EXPECT_EQ(W("progressArrow")->GetTransform()->LocalPosition(), step - Vector3(0.0f, 90.0f, 0.0f));
  }
}

// Before the first finished match the menu has no skins entry and no strip, and Play starts a match.
TEST_F(LobbyTest, BeforeTheFirstMatchTheMenuOffersOnlyPlay) {
  ASSERT_NO_FATAL_FAILURE(OpenLobby());
  EXPECT_TRUE(Shown("StartGame"));
  EXPECT_FALSE(Shown("skinObj"));
  EXPECT_FALSE(Shown("progressObj"));
  EXPECT_TRUE(lobby->skinElements.empty());
  Tap("StartGame");
  ASSERT_TRUE(RunUntil([] { return GameManager::Instance() != nullptr; }, 5.0));
  EXPECT_EQ(engine->Scenes().ActiveScene()->Name(), GameScene::GAME);
}

// The list holds every skin in id order, whatever order their files load in, and opens on the
// worn one with its check mark.
TEST_F(LobbyTest, TheSkinListIsInIdOrderAndOpensOnTheCurrentSkin) {
  // The files' names run against their ids: skin01.json holds skin 6 and so on.
  UseAssets([](const std::string& root) {
    const std::string dir = root + "/Skin/";
    for (int i = 1; i <= 6; ++i)
      fs::rename(dir + "skin0" + std::to_string(i) + ".json", dir + "tmp" + std::to_string(i));
    for (int i = 1; i <= 6; ++i)
      fs::rename(dir + "tmp" + std::to_string(i), dir + "skin0" + std::to_string(7 - i) + ".json");
  });
  std::vector<std::string> keys;
  Assets::LoadAll<JellySkin>("Skin", &keys);
  ASSERT_EQ(keys.front(), "Skin/skin01");
  ASSERT_EQ(Assets::Load<JellySkin>("Skin/skin01")->GetID(), 6) << "the files load against the id order";

  SetSave({3, {1}, {1, 2, 3}, {1, 3}, 3});
  ASSERT_NO_FATAL_FAILURE(OpenLobby());
  ASSERT_TRUE(Shown("skinObj"));
  Tap("skinObj");
  EXPECT_FALSE(Shown("StartGame"));
  EXPECT_TRUE(Shown("skinScrollSnap"));
  EXPECT_EQ(CellIds(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(CentredId(), 3);
  for (int id = 1; id <= 6; ++id)
    EXPECT_EQ(W("skinContent/Skin" + std::to_string(id) + "/Check")->ActiveSelf(), id == 3) << "skin " << id;
  EXPECT_TRUE(Shown("skinSelectButton"));
  Tap("ShowMenu");
  EXPECT_TRUE(Shown("StartGame"));
  EXPECT_FALSE(Shown("skinScrollSnap"));
}

// Exactly one control under the centred cell, by the skin's state in the save.
TEST_F(LobbyTest, TheCentredSkinShowsOnlyTheControlItsStateAllows) {
  const std::vector<JellySkinPtr> skins = LoadSkins();
  int rvSkin = 0;
  for (auto& s : skins)
    if (s->IsRequireRV() && s->GetID() != 1) rvSkin = rvSkin ? rvSkin : s->GetID();
  ASSERT_NE(rvSkin, 0) << "a skin that needs an advert";
  const int locked = rvSkin == 6 ? 5 : 6;
  SetSave({6, {1}, {1, rvSkin}, {1}, 1});
  ASSERT_NO_FATAL_FAILURE(OpenLobby());
  Tap("skinObj");
  struct Case {
    int id;
    const char* shown;
  };
  const Case cases[] = {{locked, "skinLockButton"}, {rvSkin, "skinUnlockButton"}, {1, "skinSelectButton"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_NO_FATAL_FAILURE(CentreSkin(c.id));
    for (const char* control : {"skinLockButton", "skinUnlockButton", "skinSelectButton"})
      EXPECT_EQ(Shown(control), std::string(control) == c.shown) << control;
  }
  EXPECT_FALSE(W("skinLockButton")->GetComponent<Button>()->Interactable());
}

// A rewarded unlock makes the skin wearable but does not wear it; an advert cut short changes
// nothing.
TEST_F(LobbyTest, UnlockingBySkinAdvertOffersSelectAndKeepsTheWornSkin) {
  int rvSkin = 0;
  for (auto& s : LoadSkins())
    if (s->IsRequireRV() && s->GetID() != 1 && !rvSkin) rvSkin = s->GetID();
  ASSERT_NE(rvSkin, 0);
  SetSave({6, {1}, {1, rvSkin}, {1}, 1});
  ASSERT_NO_FATAL_FAILURE(OpenLobby());
  ASSERT_TRUE(RunUntil([&] { return ads->IsRewardedReady(); }, 5.0));
  Tap("skinObj");
  ASSERT_NO_FATAL_FAILURE(CentreSkin(rvSkin));

  // Skipped before its end: no reward.
  Tap("skinUnlockButton");
  ASSERT_TRUE(engine->RunUntil([&] { return Shown("AdOverlay/Rewarded/Skip"); }, 120));
  Tap("AdOverlay/Rewarded/Skip");
  Frames(2);
  EXPECT_TRUE(Shown("skinUnlockButton"));
  EXPECT_EQ(save->GetUnlockedSkin(), (std::vector<int>{1}));
  EXPECT_EQ(CountAnalytics("Skin"), 0);

  // Watched to its end and closed: unlocked, not worn.
  ASSERT_TRUE(RunUntil([&] { return ads->IsRewardedReady(); }, 10.0));
  Tap("skinUnlockButton");
  ASSERT_TRUE(engine->RunUntil([&] { return Shown("AdOverlay/Rewarded/Close"); }, 600));
  Tap("AdOverlay/Rewarded/Close");
  Frames(2);
  EXPECT_TRUE(Shown("skinSelectButton"));
  EXPECT_FALSE(Shown("skinUnlockButton"));
  EXPECT_EQ(save->GetUnlockedSkin(), (std::vector<int>{1, rvSkin}));
  EXPECT_EQ(save->GetCurrentSkinID(), 1);
  EXPECT_TRUE(W("skinContent/Skin1/Check")->ActiveSelf());
  EXPECT_FALSE(W("skinContent/Skin" + std::to_string(rvSkin) + "/Check")->ActiveSelf());
  auto events = Analytics();
  ASSERT_EQ(CountAnalytics("Skin"), 1);
  for (auto& [name, params] : events)
    if (name == "Skin") {
      EXPECT_EQ(params, (nlohmann::json{{"Game", "Total"}}));
    }
  EXPECT_EQ(store->GetRecord(SaveManager::UNLOCK_DATA_KEY).value()["_unlockedSkinIdList"], (nlohmann::json{1, rvSkin}));
}

// Selecting moves the check mark and dresses the preview jelly in the new skin's parts only.
TEST_F(LobbyTest, SelectingASkinMovesTheCheckAndRedressesThePreviewJelly) {
  const std::vector<JellySkinPtr> skins = LoadSkins();
  // From a skin with parts to one with another number of parts.
  int from = 0, to = 0;
  for (auto& a : skins)
    for (auto& b : skins)
      if (!from && a != b && !a->GetParts().empty() && a->GetParts().size() != b->GetParts().size()) {
        from = a->GetID();
        to = b->GetID();
      }
  ASSERT_NE(from, 0);
  std::vector<int> wearable{1};
  for (int id : {from, to})
    if (id != 1) wearable.push_back(id);
  SetSave({6, {1}, wearable, wearable, from});
  ASSERT_NO_FATAL_FAILURE(OpenLobby());
  Transform* worn = jelly->render->GetTransform()->Find("Skin");
  ASSERT_EQ(worn->ChildCount(), static_cast<int>(skins[from - 1]->GetParts().size()));
  Tap("skinObj");
  ASSERT_NO_FATAL_FAILURE(CentreSkin(to));
  Tap("skinSelectButton");
  EXPECT_EQ(save->GetCurrentSkinID(), to);
  EXPECT_EQ(store->GetRecord(SaveManager::UNLOCK_DATA_KEY).value()["_currentSkinId"], to);
  for (int id : {from, to})
    EXPECT_EQ(W("skinContent/Skin" + std::to_string(id) + "/Check")->ActiveSelf(), id == to) << "skin " << id;
  Frames(1);  // parts destroyed by the re-dressing go at the end of the frame
  ASSERT_EQ(worn->ChildCount(), static_cast<int>(skins[to - 1]->GetParts().size()));
  EXPECT_EQ(jelly->currentSkin->GetID(), to);
  EXPECT_EQ(jelly->render->SharedMaterial()->Name(), skins[to - 1]->GetMaterial()->Name());
  for (int i = 0; i < worn->ChildCount(); ++i)
    EXPECT_EQ(worn->GetChild(i)->GetGameObject()->Name(), skins[to - 1]->GetParts()[i].Model->Name());
}

// Each tap of an option flips it in the save at once; its mark follows.
TEST_F(LobbyTest, TheSettingsTogglesFlipTheOptionsAndTheGearAlternatesTheClips) {
  ASSERT_NO_FATAL_FAILURE(OpenLobby());
  auto stored = [&](const char* field) { return store->GetRecord(SaveManager::OPTION_DATA_KEY).value()[field]; };
  std::vector<std::string> clips;
  Tap("ButtonSettingToggle");
  clips.push_back(lobby->settingAnim->CurrentClip());
  Frames(30);
  struct Case {
    const char* control;
    const char* mark;
    const char* field;
  };
  for (const Case& c : {Case{"ButtonSettingSound", "settingSoundToggle", "_sounds"},
                        Case{"ButtonSettingHaptic", "settingHapticToggle", "_haptics"}}) {
    SCOPED_TRACE(c.control);
    const bool first = stored(c.field).get<bool>();
    EXPECT_EQ(Shown(c.mark), first);
    Tap(c.control);
    EXPECT_EQ(stored(c.field).get<bool>(), !first);
    EXPECT_EQ(Shown(c.mark), !first);
    Tap(c.control);
    EXPECT_EQ(stored(c.field).get<bool>(), first);
    EXPECT_EQ(Shown(c.mark), first);
  }
  for (int i = 0; i < 3; ++i) {
    Tap("ButtonSettingToggle");
    clips.push_back(lobby->settingAnim->CurrentClip());
    Frames(30);
  }
  EXPECT_EQ(clips, (std::vector<std::string>{"Setting Open", "Setting Close", "Setting Open", "Setting Close"}));
  // Closed, the panel takes no presses.
  EXPECT_FALSE(Shown("ButtonSettingSound"));
}
}  // namespace

namespace {
// F5 builds the layout anew: the lobby binds the new widgets and sets its screens up again.
TEST_F(LobbyTest, AReloadedLayoutIsBoundAndSetUpAgain) {
  SetSave({5, {1, 2}, {1, 2}, {1, 2}, 2});
  ASSERT_NO_FATAL_FAILURE(OpenLobby());
  Tap("skinObj");
  ASSERT_GE(Layouts::ReloadAll(), 1);
  Frames(1);
  EXPECT_TRUE(Shown("StartGame")) << "back on the menu";
  EXPECT_TRUE(Shown("progressObj"));
  EXPECT_EQ(W("progressPoints/Point0")->GetComponent<Image>()->Sprite(), "stepDone");
  Tap("ButtonSettingToggle");
  Frames(30);
  Tap("ButtonSettingSound");
  EXPECT_FALSE(save->GetSounds());
  EXPECT_FALSE(Shown("settingSoundToggle"));
  Tap("skinObj");
  EXPECT_EQ(CellIds().size(), LoadSkins().size());
  EXPECT_EQ(CentredId(), 2);
  EXPECT_TRUE(W("skinContent/Skin2/Check")->ActiveSelf());
}
}  // namespace

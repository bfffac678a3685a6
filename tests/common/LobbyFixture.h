#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/MatchFixture.h"
#include "platform/assets/Assets.h"
#include "platform/device/Input.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiDrawList.h"
#include "presentation/AdOverlay.h"
#include "presentation/LobbyCanvas.h"
#include "presentation/LobbyJelly.h"
#include "presentation/SkinElement.h"

namespace lobby_test {

// The lobby scene with the save, the ads (drawn by their overlay, closed by its controls) and
// analytics, through the real engine loop and pointer events.
class LobbyTest : public match_test::MatchTest {
 protected:
  struct SaveState {
    int plays = 0;
    std::vector<int> models{1};
    std::vector<int> opened{1};
    std::vector<int> unlocked{1};
    int current = 1;
  };

  void SetUp() override {
    MatchTest::SetUp();
    AdOverlay::Create();
    // The save reads its records in its first frame.
    Frames(1);
  }
  void TearDown() override {
    MatchTest::TearDown();
    Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
    UiSprites::Reset();
  }

  void SetSave(const SaveState& s) {
    auto& unlock = save->GetUnlockData();
    unlock.UnlockedModelIDList() = s.models;
    unlock.OpenedSkinIDList() = s.opened;
    unlock.UnlockedSkinIDList() = s.unlocked;
    unlock.SetCurrentSkinID(s.current);
    save->GetPlayData().SetPlayCount(s.plays);
    save->Save();
  }

  // A copy of the game's assets, changed by `edit`, as the asset folder from now on.
  void UseAssets(const std::function<void(const std::string& root)>& edit) {
    namespace fs = std::filesystem;
    const std::string root = assetCopy / "assets";
    fs::copy(WOBBLE_SOURCE_ASSETS, root, fs::copy_options::recursive);
    edit(root);
    Assets::SetRoot(root);
    Assets::UnloadAll();
    UiSprites::Reset();
  }

  // Loads the lobby and runs its first frames.
  void OpenLobby() {
    ASSERT_TRUE(engine->Scenes().LoadScene(GameScene::LOBBY));
    Frames(2);
    for (auto& root : engine->Scenes().ActiveScene()->Roots()) {
      if (!lobby) lobby = root->GetComponent<LobbyCanvas>();
      if (!jelly) jelly = root->GetComponent<LobbyJelly>();
    }
    ASSERT_NE(lobby, nullptr);
    ASSERT_NE(jelly, nullptr);
  }

  GameObject* W(const std::string& path) const {
    GameObject* go = Ui::Find(path);
    EXPECT_NE(go, nullptr) << path;
    return go;
  }
  bool Shown(const std::string& path) const {
    GameObject* go = Ui::Find(path);
    return go && Ui::IsVisible(go);
  }

  // The skin ids of the list's cells, in their order.
  std::vector<int> CellIds() const {
    std::vector<int> ids;
    Transform* content = lobby->skinContent->GetTransform();
    for (int i = 0; i < content->ChildCount(); ++i) {
      auto* cell = content->GetChild(i)->GetGameObject()->GetComponent<SkinElement>();
      ids.push_back(cell && cell->GetSkinData() ? cell->GetSkinData()->GetID() : -1);
    }
    return ids;
  }
  int CentredId() const { return CellIds()[lobby->skinScrollSnap->CenteredCell()]; }
  // Swipes the list a cell at a time, as a finger would, until the skin is centred and still.
  void CentreSkin(int id) {
    const std::vector<int> ids = CellIds();
    const int target = static_cast<int>(std::find(ids.begin(), ids.end(), id) - ids.begin());
    ASSERT_LT(target, static_cast<int>(ids.size())) << "no cell for skin " << id;
    ScrollSnap* list = lobby->skinScrollSnap.Get();
    const Vector2 centre = list->GetComponent<RectTransform>()->CanvasRect().Center();
    for (int guard = 0; guard < 12 && list->CenteredCell() != target; ++guard) {
      const float dx = list->CenteredCell() < target ? -260.0f : 260.0f;
      Input::PushDown(4, Canvas::CanvasToScreen(centre));
      Frames(1);
      for (int i = 1; i <= 20; ++i) {
        Input::PushMove(4, Canvas::CanvasToScreen(centre + Vector2(dx * i / 20.0f, 0.0f)));
        Frames(1);
      }
      Input::PushUp(4, Canvas::CanvasToScreen(centre + Vector2(dx, 0.0f)));
      ASSERT_TRUE(engine->RunUntil([&] { return list->Settled(); }, 300));
    }
    ASSERT_EQ(list->CenteredCell(), target);
    Frames(1);
  }

  platform_test::TempDir assetCopy;
  LobbyCanvas* lobby = nullptr;
  LobbyJelly* jelly = nullptr;
};

}  // namespace lobby_test

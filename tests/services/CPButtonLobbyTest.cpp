#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/LobbyFixture.h"
#include "platform/device/UrlOpener.h"
#include "platform/video/VideoClip.h"
#include "platform/video/VideoPlayer.h"
#include "services/CPButton.h"
#include "services/CPVideoList.h"

namespace {
using lobby_test::LobbyTest;

// The lobby with its cross-promotion tile's button and video player at hand.
class CPTileTest : public LobbyTest {
 protected:
  void FindTile() {
    GameObject* tile = W("LobbyCanvas/menuScreen/CPButton");
    ASSERT_NE(tile, nullptr);
    button = tile->GetComponent<CPButton>();
    player = tile->GetComponent<VideoPlayer>();
    ASSERT_NE(button, nullptr);
    ASSERT_NE(player, nullptr);
  }
  CPButton* button = nullptr;
  VideoPlayer* player = nullptr;
};

// The lobby's tile with the committed list and clips: it plays, stops behind the skin screen and
// while the app is away, picks again on its return, and a tap opens the shown entry's link.
TEST_F(CPTileTest, TheCrossPromotionTilePlaysStopsAndOpensTheShownLink) {
  std::vector<std::string> opened;
  UrlOpener::SetRecorder([&](const std::string& url) { opened.push_back(url); });
  // A player with more than one skin, so the skins entry shows.
  SetSave({3, {1}, {1, 2}, {1, 2}, 1});
  ASSERT_NO_FATAL_FAILURE(OpenLobby());
  ASSERT_NO_FATAL_FAILURE(FindTile());
  EXPECT_TRUE(Shown("menuScreen/CPButton/Button/Video"));
  Frames(60);
  EXPECT_TRUE(player->IsPlaying());
  ASSERT_TRUE(player->Clip());
  EXPECT_EQ(player->Clip(), button->_videoList->list[button->_mediaIndex].videoClip);
  EXPECT_EQ(player->Clip()->Width(), 240);
  // Nothing draws a headless lobby, so nothing was decoded.
  EXPECT_EQ(player->FramesDecoded(), 0);

  Tap("menuScreen/CPButton/Button");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], button->_videoList->list[button->_mediaIndex].url());

  Tap("menuScreen/skinObj");
  EXPECT_FALSE(player->IsPlaying());
  Tap("skinScreen/ShowMenu");
  EXPECT_TRUE(player->IsPlaying());
  engine->SetApplicationPaused(true);
  Frames(5);
  EXPECT_FALSE(player->IsPlaying());
  engine->SetApplicationPaused(false);
  Frames(1);
  EXPECT_TRUE(player->IsPlaying());
  UrlOpener::SetRecorder(nullptr);
  VideoClip::UnloadAll();
}

// F5 builds the lobby's layout anew: its tile is a cross-promotion tile again, one picture in its
// button, playing, and a tap opens the shown entry's link.
TEST_F(CPTileTest, AReloadedLobbysTileIsACrossPromotionTileAgain) {
  std::vector<std::string> opened;
  UrlOpener::SetRecorder([&](const std::string& url) { opened.push_back(url); });
  ASSERT_NO_FATAL_FAILURE(OpenLobby());
  Ref<GameObject> old = W("LobbyCanvas/menuScreen/CPButton");
  ASSERT_GE(Layouts::ReloadAll(), 1);
  Frames(60);
  EXPECT_FALSE(old);
  ASSERT_NO_FATAL_FAILURE(FindTile());
  EXPECT_EQ(Ui::FindAll("menuScreen/CPButton/Button/Video").size(), 1u);
  EXPECT_TRUE(Shown("menuScreen/CPButton/Button/Video"));
  EXPECT_TRUE(player->IsPlaying());
  Tap("menuScreen/CPButton/Button");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], button->_videoList->list[button->_mediaIndex].url());
  UrlOpener::SetRecorder(nullptr);
  VideoClip::UnloadAll();
}
}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/PlatformTestUtil.h"
#include "platform/device/UrlOpener.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiFixture.h"
#include "platform/video/VideoClip.h"
#include "platform/video/VideoEncoder.h"
#include "platform/video/VideoPlayer.h"
#include "services/CPButton.h"
#include "services/CPVideoList.h"

namespace {
using nlohmann::json;
using platform_test::TempDir;

// A tile like the lobby's (240 x 240 at the right, a child "Button" over it) on an asset folder
// of its own: two small clips, A and B, a broken one, and the VideoList each case writes.
class CPButtonTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Assets::SetRoot(dir.Path());
    std::filesystem::create_directories(dir / "Video");
    for (const char* name : {"A", "B"}) {
      VideoEncoder::Settings settings;
      settings.width = settings.height = 16;
      std::string error;
      auto encoder = VideoEncoder::Create(dir / ("Video/" + std::string(name) + ".webm"), settings, &error);
      ASSERT_TRUE(encoder) << error;
      std::vector<uint8_t> rgba(16 * 16 * 4, name[0] == 'A' ? 60 : 200);
      for (int i = 0; i < 15; ++i) ASSERT_TRUE(encoder->AddFrame(rgba.data(), 16, 16, 64, &error)) << error;
      ASSERT_TRUE(encoder->Finish(&error)) << error;
    }
    std::ofstream(dir / "Video/Broken.webm") << "not a clip";
    UrlOpener::SetRecorder([this](const std::string& url) { opened.push_back(url); });
  }
  void TearDown() override {
    UrlOpener::SetRecorder(nullptr);
    VideoClip::UnloadAll();
    UiTest::TearDown();
  }
  static json Entry(const std::string& name, const std::string& clip, double weight,
                    const std::string& url = "https://tidewell.example/") {
    json e = {{"name", name}, {"weight", weight}, {"iosUrl", url + "ios/" + name}};
    if (!clip.empty()) e["clip"] = clip;
    if (!url.empty()) e["androidUrl"] = url + name;
    return e;
  }
  void WriteList(const json& entries) { std::ofstream(dir / "VideoList.json") << json{{"list", entries}}.dump(2); }
  // The tile, made inactive and switched on once the button is on it, as a layout wakes.
  CPButton* MakeTile() {
    GameObject* canvas = GameObject::Create("Lobby");
    canvas->AddComponent<Canvas>();
    canvas->AddComponent<RectTransform>();
    tile = GameObject::Create("CPButton", canvas->GetTransform());
    tile->SetActive(false);
    auto* rect = tile->AddComponent<RectTransform>();
    rect->SetAnchors(Vector2(1.0f, 0.5f), Vector2(1.0f, 0.5f));
    rect->SetSizeDelta(Vector2(240.0f));
    rect->SetAnchoredPosition(Vector2(-200.0f, 0.0f));
    GameObject* child = GameObject::Create("Button", tile->GetTransform());
    auto* childRect = child->AddComponent<RectTransform>();
    childRect->SetAnchors(Vector2(0.0f), Vector2(1.0f));
    childRect->SetSizeDelta(Vector2(0.0f));
    child->AddComponent<Image>()->SetRaycastTarget(true);
    child->AddComponent<Button>();
    CPButton* button = CPButton::AttachTo(tile);
    tile->SetActive(true);
    made = tile;
    Frames(1);
    return button;
  }
  // The name of the entry whose clip plays ("" when none does).
  std::string Playing() const {
    auto* player = tile->GetComponent<VideoPlayer>();
    if (!player || !player->IsPlaying() || !player->Clip()) return "";
    return std::filesystem::path(player->Clip()->Path()).stem().string();
  }

  TempDir dir;
  GameObject* tile = nullptr;
  Ref<GameObject> made;  // the tile, which may destroy itself
  std::vector<std::string> opened;
};

TEST_F(CPButtonTest, WeightsThreeAndOneArePickedAboutThreeTimesInFour) {
  WriteList({Entry("one", "Video/B", 1), Entry("three", "Video/A", 3)});
  MakeTile();
  // Every showing picks again: switched off and on, a frame apart.
  constexpr int PICKS = 2000;
  std::map<std::string, int> shown;
  for (int i = 0; i < PICKS; ++i) {
    tile->SetActive(false);
    Frames(1);
    tile->SetActive(true);
    Frames(1);
    ++shown[Playing()];
  }
  EXPECT_EQ(shown["A"] + shown["B"], PICKS);
  // Binomial with p = 3/4: a standard deviation of about 19 picks; four of them either way.
  const double sd = std::sqrt(PICKS * 0.75 * 0.25);
  EXPECT_NEAR(shown["A"], PICKS * 0.75, 4.0 * sd);
}

TEST_F(CPButtonTest, EntriesWithoutALinkOrAClipAreRemovedBeforeSortingAndNeverShown) {
  // The invalid entries are the heaviest: kept, they would sort first and be picked nearly always.
  WriteList({Entry("light", "Video/B", 1.0), Entry("no link", "Video/A", 100, ""), Entry("no clip", "", 100),
             Entry("missing clip", "Video/Nowhere", 100), Entry("broken clip", "Video/Broken", 100),
             Entry("heavier", "Video/A", 1.6), Entry("heaviest", "Video/A", 2.2), Entry("light too", "Video/B", 1.0)});
  platform_test::LogCapture log;
  CPButton* button = MakeTile();
  for (const char* name : {"no link", "no clip", "missing clip", "broken clip"})
    EXPECT_EQ(log.Count(Log::Level::Warning,
                        {std::string("Removing ") + name + " because it does not contain store url or video"}),
              1)
        << name;
  EXPECT_EQ(log.Count(Log::Level::Warning, {"Removing "}), 4);
  EXPECT_EQ(log.CountErrors({"Video/Broken.webm"}), 1);
  // Heaviest first; the two of weight 1 keep their order (1.0 and 1.6 are less than 1 apart,
  // and so are 1.6 and 2.2, which a comparison by the ceiling of the difference would call equal).
  std::vector<std::string> order;
  for (auto& v : button->_videoList->list) order.push_back(v.name);
  EXPECT_EQ(order, (std::vector<std::string>{"heaviest", "heavier", "light", "light too"}));
  std::map<std::string, int> shown;
  for (int i = 0; i < 300; ++i) {
    engine->SetApplicationPaused(true);
    Frames(1);
    engine->SetApplicationPaused(false);
    Frames(1);
    ++shown[Playing()];
    EXPECT_FALSE(button->_videoList->list[button->_mediaIndex].url().empty());
  }
  EXPECT_EQ(shown[""], 0);
  EXPECT_GT(shown["A"], 0);
  EXPECT_GT(shown["B"], 0);
  // The asset itself is left as it was loaded.
  EXPECT_EQ(CPVideoList::Load()->count(), 8);
}

TEST_F(CPButtonTest, AListWithNothingValidDestroysTheTileAtStart) {
  struct Case {
    const char* what;
    std::string file;                 // the VideoList file's text; empty: no file
    std::vector<std::string> logged;  // errors naming what is wrong, one line each
  };
  const std::string link = R"("androidUrl": "https://x.example/", "clip": "Video/A")";
  const std::vector<Case> cases = {
      {"every entry invalid",
       json{{"list", {Entry("no link", "Video/A", 1, ""), Entry("broken", "Video/Broken", 1)}}}.dump(),
       {"Video/Broken.webm"}},
      {"an empty list", R"({"list": []})", {}},
      {"entries of the wrong shape",
       R"({"list": [{"name": "x", "weight": "heavy", )" + link + R"(}, 3, {"weight": -1, )" + link +
           R"(}, {"weight": 1e39, )" + link + R"(}, {"weight": 1, "colour": 2, )" + link + "}]}",
       {"VideoList.json: list[0]: weight: not a number", "VideoList.json: list[1]: not an object",
        "VideoList.json: list[2]: weight: must be from 0", "VideoList.json: list[3]: weight: must be from 0",
        "VideoList.json: list[4]: colour: not a field"}},
      {"no list", R"({"videos": []})", {"VideoList.json): needs a \"list\""}},
      {"no file", "", {"VideoList.json): missing file"}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir / "VideoList.json");
    if (!c.file.empty()) std::ofstream(dir / "VideoList.json") << c.file;
    Assets::UnloadAll();
    platform_test::LogCapture log;
    MakeTile();
    EXPECT_FALSE(made) << c.what;
    EXPECT_EQ(log.CountErrors({"[CPButton] No CP video and url found!"}), 1) << c.what;
    for (const auto& fragment : c.logged) EXPECT_EQ(log.CountErrors({fragment}), 1) << c.what << ": " << fragment;
  }
}

TEST_F(CPButtonTest, ATapOpensTheShownEntrysWebLinkAndNoOtherKind) {
  struct Case {
    std::string url;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"https://tidewell.example/games/wobble", true},
      {"HTTP://tidewell.example/x?y=1", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"intent://store#Intent;end", false},
      {"market://details?id=com.example", false},
      {"https://", false},
      {"https:///path", false},
      {"http://tide well.example/", false},
      {"https://tidewell.example/\n--flag", false},
  };
  for (const auto& c : cases) {
    json entry = Entry("only", "Video/A", 1);
    entry["androidUrl"] = c.url;
    WriteList(json::array({entry}));
    Assets::UnloadAll();
    opened.clear();
    ::LogCapture log;
    MakeTile();
    Tap(CentreOf("Lobby/CPButton/Button"));
    EXPECT_EQ(opened, c.opens ? std::vector<std::string>{c.url} : std::vector<std::string>{}) << c.url;
    EXPECT_EQ(log.Contains("only http and https links are opened", Log::Level::Warning), !c.opens) << c.url;
    DestroyImmediate(tile->GetTransform()->Parent()->GetGameObject());
  }
}

TEST_F(CPButtonTest, StopsWhenSwitchedOffOrSentAwayAndPicksAgainWhenBack) {
  WriteList({Entry("three", "Video/A", 3), Entry("one", "Video/B", 1)});
  MakeTile();
  auto* player = tile->GetComponent<VideoPlayer>();
  EXPECT_TRUE(player->IsPlaying());
  Frames(30);
  EXPECT_GT(player->Time(), 0.4);
  // Off and on: stopped while off, playing a fresh pick from its start when back.
  std::map<std::string, int> afterEnable, afterFocus;
  for (int i = 0; i < 400; ++i) {
    tile->SetActive(false);
    EXPECT_FALSE(player->IsPlaying());
    Frames(2);
    tile->SetActive(true);
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_EQ(player->Time(), 0.0);
    Frames(2);
    ++afterEnable[Playing()];
    engine->SetApplicationPaused(true);
    EXPECT_FALSE(player->IsPlaying());
    Frames(2);
    engine->SetApplicationPaused(false);
    EXPECT_TRUE(player->IsPlaying());
    Frames(2);
    ++afterFocus[Playing()];
  }
  // Both kinds of return pick anew each time, so both clips come up.
  for (auto* shown : {&afterEnable, &afterFocus}) {
    EXPECT_GT((*shown)["A"], 200);
    EXPECT_GT((*shown)["B"], 40);
  }
  // A full-screen advert holds the app the same way.
  engine->SetApplicationPaused(true, Engine::PauseReason::FullScreenAdvert);
  EXPECT_FALSE(player->IsPlaying());
  engine->SetApplicationPaused(false, Engine::PauseReason::FullScreenAdvert);
  EXPECT_TRUE(player->IsPlaying());
}

TEST_F(CPButtonTest, TheCommittedListPlaysTheCommittedClips) {
  Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
  platform_test::LogCapture log;
  CPButton* button = MakeTile();
  ASSERT_TRUE(made);
  EXPECT_EQ(log.Count(Log::Level::Warning, {"Removing "}), 0);
  ASSERT_EQ(button->_videoList->count(), 3);
  for (auto& v : button->_videoList->list) {
    ASSERT_TRUE(v.videoClip) << v.name;
    EXPECT_EQ(v.videoClip->Width(), 240);
    EXPECT_TRUE(UrlOpener::IsWebLink(v.url())) << v.url();
    EXPECT_TRUE(UrlOpener::IsWebLink(v.iosUrl)) << v.iosUrl;
  }
  EXPECT_GT((*button->_videoList)[0].weight, (*button->_videoList)[1].weight);
  EXPECT_GT((*button->_videoList)[1].weight, (*button->_videoList)[2].weight);
  Tap(CentreOf("Lobby/CPButton/Button"));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], button->_videoList->list[button->_mediaIndex].url());
}
}  // namespace

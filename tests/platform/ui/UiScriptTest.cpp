#include <filesystem>
#include <fstream>

#include "platform/PlatformTestUtil.h"
#include "platform/time/Time.h"
#include "platform/time/Tween.h"
#include "platform/ui/UiFixture.h"
#include "platform/ui/UiScript.h"

namespace {
using platform_test::TempDir;

struct ParseCase {
  const char* name;
  const char* text;
  const char* error;  // a part of the message
};

TEST(UiScriptParseTest, AScriptThatDoesNotReadNamesTheFileAndTheLine) {
  const ParseCase cases[] = {
      {"not JSON", "[\n  {\"at\": 1},\n  {\"tap\": }\n]", "s.json:3: not JSON"},
      {"not a list", "{\"tap\": \"RV\"}", "s.json:1: a script is a list of steps"},
      {"unknown key", "[\n {\"at\": 1},\n\n {\"tap\": \"RV\", \"when\": 2}\n]",
       "s.json:4: step 2: unknown key \"when\""},
      {"two actions", "[{\"tap\": \"RV\", \"dump\": \"x.json\"}]", "s.json:1: step 1: one step does one thing"},
      {"nothing to do", "[\n  {}\n]", "s.json:2: step 1: a step needs one of"},
      {"a drag with one point", "[\n\n  {\"drag\": [[1, 2]]}]", "s.json:3: step 1: \"drag\" must be [[x, y], [x, y]]"},
      {"a point of text", "[{\"drag\": [[1, 2], [\"a\", 2]]}]", "a drag's end must be [x, y]"},
      {"time before start-up", "[{\"at\": -1}]", "\"at\" must be seconds, not below 0"},
      {"a tap of nothing", "[{\"tap\": \"\"}]", "\"tap\" must be a name"},
      {"a picture too big", "[{\"shot\": \"a.png\", \"size\": [100000, 10]}]", "\"size\" must be 1 to 4096"},
      {"a step of a number", "[1]", "a step must be an object"},
      {"brackets in strings do not shift lines", "[{\"tap\": \"[a, {b\"},\n {\"tip\": 1}]", "s.json:2: step 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UiScript script;
    std::string error;
    EXPECT_FALSE(UiScript::Parse(c.text, "s.json", script, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  UiScript script;
  std::string error;
  ASSERT_TRUE(UiScript::Parse(R"([{"at": 1.5}, {"tap": "RV", "at": 2}, {"drag": [[0, 0], [10, 10]], "seconds": 1},
      {"wait_for": "X", "timeout": 3}, {"shot": "a.png", "size": [54, 117]}, {"dump": "d.json"}])",
                              "s.json", script, error))
      << error;
  ASSERT_EQ(script.steps.size(), 6u);
  EXPECT_EQ(script.steps[1].kind, "tap");
  EXPECT_DOUBLE_EQ(*script.steps[1].at, 2.0);
  EXPECT_EQ(script.steps[2].to, Vector2(10, 10));
  EXPECT_DOUBLE_EQ(script.steps[3].timeout, 3.0);
  EXPECT_EQ(script.steps[4].size, Vector2(54, 117));
}

class UiScriptTest : public UiTest {
 protected:
  UiScriptRunner::State Play(const std::string& text, int maxFrames = 6000) {
    UiScript script;
    std::string error;
    EXPECT_TRUE(UiScript::Parse(text, "test.json", script, error)) << error;
    runner = std::make_unique<UiScriptRunner>(script);
    for (int i = 0; i < maxFrames && runner->Tick() == UiScriptRunner::State::Running; ++i) engine->Step();
    return runner->GetState();
  }
  std::unique_ptr<UiScriptRunner> runner;
};

TEST_F(UiScriptTest, StepsTapDragWaitAndDumpThroughTheRealPointerPath) {
  LoadTestLayout();
  TempDir dir;
  int magnets = 0;
  Get("Popup/RV")->GetComponent<Button>()->AddListener([&] { ++magnets; });
  double tappedAt = -1.0;
  Get("TestCanvas/Play")->GetComponent<Button>()->AddListener([&] { tappedAt = Time::UnscaledTime(); });
  // The popup opens at 2 s; game time stands meanwhile, the script's clock does not.
  GameObject* popup = Get("TestCanvas/Popup");
  popup->SetActive(false);
  Time::SetTimeScale(0.0f);
  Tweens::NewSequence().AppendInterval(2.0f).AppendCallback([popup] { popup->SetActive(true); }).SetUpdate(true);
  const std::string dump = dir / "ui.json";
  ASSERT_EQ(Play(R"([
    {"tap": "TestCanvas/Play", "at": 0.5},
    {"wait_for": "Popup/RV", "timeout": 5},
    {"tap": "Popup/RV"},
    {"drag": [[621, 530], [321, 530]], "seconds": 0.5},
    {"at": 4},
    {"dump": ")" +
                 dump + R"("}
  ])"),
            UiScriptRunner::State::Done)
      << runner->Error();
  Time::SetTimeScale(1.0f);
  EXPECT_NEAR(tappedAt, 0.5, 0.05);
  EXPECT_EQ(magnets, 1);
  EXPECT_EQ(Get("TestCanvas/Skins")->GetComponent<ScrollSnap>()->CenteredCell(), 2);
  EXPECT_GE(Time::UnscaledTime(), 4.0);

  std::ifstream in(dump);
  auto doc = nlohmann::json::parse(in);
  std::map<std::string, nlohmann::json> byPath;
  for (auto& w : doc["widgets"]) byPath[w["path"].get<std::string>()] = w;
  ASSERT_TRUE(byPath.count("TestCanvas/Popup/RV/Label"));
  EXPECT_EQ(byPath["TestCanvas/Popup/RV/Label"]["text"], "Magnet");
  EXPECT_EQ(byPath["TestCanvas/Popup/RV"]["text"], nullptr);
  EXPECT_EQ(byPath["TestCanvas/Popup/RV"]["interactable"], true);
  EXPECT_EQ(byPath["TestCanvas/Popup/Title"]["interactable"], false);
  EXPECT_DOUBLE_EQ(byPath["TestCanvas/Popup/RV"]["alpha"].get<double>(), 1.0);
  // Rectangles in canvas units from the bottom left: the Play button sits 60 above the bottom.
  auto rect = byPath["TestCanvas/Play"]["rect"];
  EXPECT_NEAR(rect[0].get<double>(), 621 - 350, 0.01);
  EXPECT_NEAR(rect[1].get<double>(), 60, 0.01);
  EXPECT_NEAR(rect[2].get<double>(), 700, 0.01);
  // Inactive widgets are not listed.
  EXPECT_FALSE(byPath.count("TestCanvas/Skins/Content/Cell2/Check"));
  EXPECT_TRUE(byPath.count("TestCanvas/Skins/Content/Cell2"));
}

TEST_F(UiScriptTest, AStepThatCannotBeDoneStopsTheRunNamingTheStepAndTheWidget) {
  struct Case {
    const char* name;
    std::function<void(UiScriptTest&)> setup;
    const char* script;
    const char* error;
    double failsAt;  // unscaled seconds, < 0 for any
  };
  const std::vector<Case> cases = {
      {"no such widget", nullptr, R"([{"tap": "Popup/Magnet"}])",
       "test.json: step 1 (tap Popup/Magnet): no widget 'Popup/Magnet'", -1},
      {"an ending that names several", nullptr, R"([{"at": 0.2}, {"tap": "Back"}])",
       "step 2 (tap Back): 'Back' names 7 widgets: TestCanvas/Back TestCanvas/Popup/Back", -1},
      {"hidden by its group",
       [](UiScriptTest& t) { t.Get("TestCanvas/Popup")->GetComponent<CanvasGroup>()->SetAlpha(0.0f); },
       R"([{"tap": "Popup/RV"}])", "step 1 (tap Popup/RV): 'TestCanvas/Popup/RV' is not visible", -1},
      {"inactive", [](UiScriptTest& t) { t.Get("TestCanvas/Play")->SetActive(false); },
       R"([{"tap": "TestCanvas/Play"}])", "'TestCanvas/Play' is not visible", -1},
      {"not interactable", nullptr, R"([{"tap": "Popup/Title"}])", "'TestCanvas/Popup/Title' is not interactable", -1},
      {"a disabled button",
       [](UiScriptTest& t) { t.Get("TestCanvas/Play")->GetComponent<Button>()->SetInteractable(false); },
       R"([{"tap": "TestCanvas/Play"}])", "'TestCanvas/Play' is not interactable", -1},
      {"covered by another widget",
       [](UiScriptTest& t) {
         GameObject* cover = GameObject::Create("Cover", t.Get("TestCanvas")->GetTransform());
         cover->AddComponent<RectTransform>()->SetSizeDelta(Vector2(3000.0f, 3000.0f));
         cover->AddComponent<Image>()->SetRaycastTarget(true);
       },
       R"([{"tap": "Popup/RV"}])", "'TestCanvas/Popup/RV' is covered by 'TestCanvas/Cover'", -1},
      {"a wait that times out", [](UiScriptTest& t) { t.Get("TestCanvas/Popup")->SetActive(false); },
       R"([{"at": 1}, {"wait_for": "Popup/RV", "timeout": 2}])",
       "step 2 (wait_for Popup/RV): 'TestCanvas/Popup/RV' is not visible after 2 s", 3.0},
      {"a wait for what never comes", nullptr, R"([{"wait_for": "gameMoreTimePopup", "timeout": 1}])",
       "no widget 'gameMoreTimePopup' after 1 s", 1.0},
      {"a picture without a renderer", nullptr, R"([{"shot": "a.png"}])", "step 1 (shot a.png): no pictures", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    LoadTestLayout();
    if (c.setup) c.setup(*this);
    EXPECT_EQ(Play(c.script), UiScriptRunner::State::Failed);
    EXPECT_NE(runner->Error().find(c.error), std::string::npos) << runner->Error();
    if (c.failsAt >= 0) EXPECT_NEAR(Time::UnscaledTime(), c.failsAt, 0.05);
  }
}
}  // namespace

/*
 * Checks JSON UI scripts in two stages: the text is parsed into a list of steps, then a runner
 * carries those steps out against a live scene. Parsing needs no engine, so those checks run on
 * plain strings. The others load a scene, let the script press, drag and wait while frames
 * advance, and compare what the game heard with the unscaled clock. Values, switches, camera
 * targets and the picture taker come from the game through callbacks, which must be registered
 * before the first tick. A failing step ends the run, and its message stays readable on the runner
 * afterwards.
 */
#include <filesystem>
#include <fstream>

#include "platform/PlatformTestUtil.h"
#include "platform/render/Camera.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshRenderer.h"
#include "platform/time/Time.h"
#include "platform/time/Tween.h"
#include "platform/ui/UiFixture.h"
#include "platform/ui/UiScript.h"

namespace {
using platform_test::TempDir;

// One script that must be refused. The message is matched as a substring, so a case can pin the
// whole prefix with file, line and step, or just the words about the fault.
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
      {"a wait before the last step", "[{\"after\": -2}]", "\"after\" must be seconds, not below 0"},
      {"a wait for no widget", "[\n{\"wait_for\": []}]",
       "s.json:2: step 1: \"wait_for\" must name a widget or list some"},
      {"a wait for a number", "[{\"wait_for\": [\"A\", 2]}]", "each of \"wait_for\" must be a name"},
      {"a value without a bound", "[{\"wait_until\": \"playerCubes\"}]", "\"wait_until\" needs \"min\" or \"max\""},
      {"a bound of text", "[{\"wait_until\": \"playerCubes\", \"min\": \"9\"}]", "\"min\" must be a number"},
      {"a bound on a widget wait", "[{\"wait_for\": \"RV\", \"min\": 1}]", "unknown key \"min\" in a wait_for step"},
      {"an optional that is not a flag", "[{\"tap\": \"RV\", \"optional\": 1}]", "\"optional\" must be true or false"},
      {"a camera looking straight down", "[{\"camera\": \"Player\", \"pitch\": 90}]", "\"pitch\" must be -89 to 89"},
      {"a camera inside its object", "[{\"camera\": \"Player\", \"distance\": 0}]", "\"distance\" must be above 0"},
      {"a camera on a number", "[{\"camera\": 3}]", "\"camera\" must be a name"},
      {"a switch without a state", "[{\"set\": \"autopilot\", \"to\": 1}]", "\"set\" needs \"to\": true or false"},
      {"a reload of something else", "[{\"reload\": \"scenes\"}]", "\"reload\" reloads \"layouts\", not \"scenes\""},
  };
  // Script and message are new for each case, so text left by one refusal cannot satisfy the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UiScript script;
    std::string error;
    EXPECT_FALSE(UiScript::Parse(c.text, "s.json", script, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // The accepted script uses each kind of step with its options, and the checks below index into
  // it by position. A step added in the middle shifts every index after it.
  UiScript script;
  std::string error;
  ASSERT_TRUE(UiScript::Parse(R"([{"at": 1.5}, {"tap": "RV", "at": 2}, {"drag": [[0, 0], [10, 10]], "seconds": 1},
      {"wait_for": "X", "timeout": 3}, {"shot": "a.png", "size": [54, 117]}, {"dump": "d.json"},
      {"after": 2}, {"wait_for": ["A", "B"]}, {"wait_until": "n", "min": 2, "max": 4, "after": 1},
      {"camera": "Player", "pitch": 70}, {"camera": null}, {"tap": "Go", "optional": true},
      {"set": "autopilot", "to": false}])",
                              "s.json", script, error))
      << error;
  // Fatal on a wrong count, because the lines below index as far as steps[12].
  ASSERT_EQ(script.steps.size(), 13u);
  EXPECT_EQ(script.steps[1].kind, "tap");
  EXPECT_DOUBLE_EQ(*script.steps[1].at, 2.0);
  EXPECT_EQ(script.steps[2].to, Vector2(10, 10));
  EXPECT_DOUBLE_EQ(script.steps[3].timeout, 3.0);
  EXPECT_EQ(script.steps[4].size, Vector2(54, 117));
  // A step holding nothing but "after" is a pure wait and gets the kind "at", the same as an
  // absolute time. What tells them apart is which of the two optional fields is set.
  EXPECT_EQ(script.steps[6].kind, "at");
  EXPECT_DOUBLE_EQ(*script.steps[6].after, 2.0);
  EXPECT_EQ(script.steps[7].widgets, (std::vector<std::string>{"A", "B"}));
  EXPECT_DOUBLE_EQ(*script.steps[8].min, 2.0);
  EXPECT_DOUBLE_EQ(*script.steps[8].max, 4.0);
  EXPECT_EQ(script.steps[9].target, "Player");
  EXPECT_FLOAT_EQ(script.steps[9].pitch, 70.0f);
  // An angle left out stays unset instead of becoming 0, so the runner can tell "keep the game
  // camera's heading" from "face yaw 0".
  EXPECT_FALSE(script.steps[9].yaw.has_value());
  EXPECT_EQ(script.steps[10].kind, "camera");
  // A null camera is kept as an empty target, which is how a script hands the view back to the
  // game. An empty name can therefore not stand for an object.
  EXPECT_TRUE(script.steps[10].target.empty());
  EXPECT_TRUE(script.steps[11].optional);
  EXPECT_EQ(script.steps[12].value, "autopilot");
  EXPECT_FALSE(script.steps[12].on);
}

// Runs scripts against the fixture's engine one frame at a time. A test sets up its scene and, if
// the script needs game values or a camera, `prepare`, and then calls Play.
class UiScriptTest : public UiTest {
 protected:
  // Returns the state the run ended in. Running means the frames ran out first, which matches
  // neither Done nor Failed, so a stuck script fails its test instead of hanging it.
  UiScriptRunner::State Play(const std::string& text, int maxFrames = 6000) {
    UiScript script;
    std::string error;
    EXPECT_TRUE(UiScript::Parse(text, "test.json", script, error)) << error;
    runner = std::make_unique<UiScriptRunner>(script);
    // Has to come before the first tick, since the first step may already ask for a value, a
    // switch or the camera.
    if (prepare) prepare(*runner);
    // The runner ticks before each frame, and no frame follows the tick that ends the run. The
    // clock therefore still shows the moment of success or failure when Play returns, which the
    // tests rely on when they compare times.
    for (int i = 0; i < maxFrames && runner->Tick() == UiScriptRunner::State::Running; ++i) engine->Step();
    return runner->GetState();
  }
  // Kept after Play so that a test can read the error. The next Play replaces it.
  std::unique_ptr<UiScriptRunner> runner;

 public:
  // Gives the runner its game: values, targets, a camera.
  std::function<void(UiScriptRunner&)> prepare;
};

// Game time is frozen throughout, so everything that happens here has to run on unscaled time: the
// script's waits, the popup's opening and the list's snapping.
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
  // SetUpdate(true) puts the sequence on unscaled time. Without it the interval would not advance
  // at time scale 0, the popup would stay hidden and the wait below would time out.
  Tweens::NewSequence().AppendInterval(2.0f).AppendCallback([popup] { popup->SetActive(true); }).SetUpdate(true);
  const std::string dump = dir / "ui.json";
  // The tap comes at 0.5 s, the wait ends when the popup opens at 2 s, and the drag pulls the list
  // 300 units to the left in half a second. The step at 4 s gives the list over a second to settle
  // on a cell before the dump is written.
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
  // Exactly one: the drag that follows the tap must not count as a second press of the button.
  EXPECT_EQ(magnets, 1);
  EXPECT_EQ(Get("TestCanvas/Skins")->GetComponent<ScrollSnap>()->CenteredCell(), 2);
  EXPECT_GE(Time::UnscaledTime(), 4.0);

  std::ifstream in(dump);
  auto doc = nlohmann::json::parse(in);
  std::map<std::string, nlohmann::json> byPath;
  // The dump names widgets by their full path from the canvas, while a script may use just the
  // ending, such as Popup/RV.
  for (auto& w : doc["widgets"]) byPath[w["path"].get<std::string>()] = w;
  ASSERT_TRUE(byPath.count("TestCanvas/Popup/RV/Label"));
  EXPECT_EQ(byPath["TestCanvas/Popup/RV/Label"]["text"], "Magnet");
  // A widget without a text reads as JSON null here, not as an empty string.
  EXPECT_EQ(byPath["TestCanvas/Popup/RV"]["text"], nullptr);
  EXPECT_EQ(byPath["TestCanvas/Popup/RV"]["interactable"], true);
  EXPECT_EQ(byPath["TestCanvas/Popup/Title"]["interactable"], false);
  EXPECT_DOUBLE_EQ(byPath["TestCanvas/Popup/RV"]["alpha"].get<double>(), 1.0);
  // Rectangles in canvas units from the bottom left: the Play button sits 60 above the bottom.
  auto rect = byPath["TestCanvas/Play"]["rect"];
  // The rectangle is left, bottom, width, height. The button is 700 wide and centred at 621, half
  // of the 1242 wide canvas, so its left edge is at 621 - 350 = 271.
  EXPECT_NEAR(rect[0].get<double>(), 621 - 350, 0.01);
  EXPECT_NEAR(rect[1].get<double>(), 60, 0.01);
  EXPECT_NEAR(rect[2].get<double>(), 700, 0.01);
  // Inactive widgets are not listed.
  EXPECT_FALSE(byPath.count("TestCanvas/Skins/Content/Cell2/Check"));
  // The parent is listed, so the check mark is absent because it is inactive and not because its
  // whole cell was left out.
  EXPECT_TRUE(byPath.count("TestCanvas/Skins/Content/Cell2"));
}

// Each case spoils one thing in the freshly loaded test layout, runs a script that trips over it,
// and looks for its words in the runner's error.
TEST_F(UiScriptTest, AStepThatCannotBeDoneStopsTheRunNamingTheStepAndTheWidget) {
  struct Case {
    const char* name;
    std::function<void(UiScriptTest&)> setup;
    const char* script;
    const char* error;
    double failsAt;  // unscaled seconds, < 0 for any
  };
  // A timeout counts from the start of its own wait, so a wait of 2 s after a step at 1 s fails at
  // 3 s. "optional" does not excuse a widget that is there but cannot be pressed, nor a name that
  // fits several. The count of 7 widgets called Back comes from the test layout, so adding or
  // removing one there changes two cases here.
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
         // At 3000 by 3000 the cover is larger than the 1242 by 2688 canvas, and as a raycast
         // target it takes the pointer wherever the button lies.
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
      {"a wait for any of several that never come",
       [](UiScriptTest& t) { t.Get("TestCanvas/Popup")->SetActive(false); },
       R"([{"wait_for": ["Popup/Magnet", "Popup/RV"], "timeout": 1}])",
       "no widget 'Popup/Magnet'; 'TestCanvas/Popup/RV' is not visible after 1 s", 1.0},
      {"an optional tap of what cannot take it", nullptr, R"([{"tap": "Popup/Title", "optional": true}])",
       "'TestCanvas/Popup/Title' is not interactable", -1},
      {"an optional tap of an ambiguous name", nullptr, R"([{"tap": "Back", "optional": true}])",
       "'Back' names 7 widgets", -1},
      {"a value the game does not have",
       [](UiScriptTest& t) { t.prepare = [](UiScriptRunner& r) { r.AddValue("score", [] { return 4.0; }); }; },
       R"([{"wait_until": "cubes", "min": 1}])", "step 1 (wait_until cubes): no value 'cubes' (known: score)", -1},
      {"a value that never gets there",
       [](UiScriptTest& t) { t.prepare = [](UiScriptRunner& r) { r.AddValue("score", [] { return 4.0; }); }; },
       R"([{"at": 1}, {"wait_until": "score", "min": 10, "max": 20, "timeout": 2}])",
       "step 2 (wait_until score): 'score' is 4, not at least 10 and at most 20, after 2 s", 3.0},
      {"a switch the game does not have",
       [](UiScriptTest& t) { t.prepare = [](UiScriptRunner& r) { r.AddSwitch("pilot", [](bool) {}); }; },
       R"([{"set": "autopilot", "to": true}])", "step 1 (set autopilot): no switch 'autopilot' (known: pilot)", -1},
      {"a camera in a run without one", nullptr, R"([{"camera": "Play"}])", "no camera can be placed in this run", -1},
      {"a camera on nothing",
       [](UiScriptTest& t) {
         // This run does have a camera, so the step gets past that check and fails on the object's
         // name instead.
         Camera* camera = GameObject::Create("Camera")->AddComponent<Camera>();
         t.prepare = [camera](UiScriptRunner& r) { r.SetCamera([camera] { return camera; }); };
       },
       R"([{"camera": "Nobody"}])", "step 1 (camera Nobody): no object 'Nobody'", -1},
      {"a reload with no layout open", [](UiScriptTest& t) { DestroyImmediate(t.Get("TestCanvas")); },
       R"([{"reload": "layouts"}])", "step 1 (reload layouts): no open layout was built anew", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is rebuilt by hand because all cases share one test body. Each needs an
    // undamaged layout and a clock starting at zero, as `failsAt` is compared with the time since
    // start-up.
    TearDown();
    SetUp();
    LoadTestLayout();
    // Rebuilding the scene does not touch this member, so it is cleared here, or the values and
    // switches of an earlier case would still be registered. It must happen before `setup`, which
    // may assign it.
    prepare = nullptr;
    if (c.setup) c.setup(*this);
    EXPECT_EQ(Play(c.script), UiScriptRunner::State::Failed);
    EXPECT_NE(runner->Error().find(c.error), std::string::npos) << runner->Error();
    if (c.failsAt >= 0) {
      EXPECT_NEAR(Time::UnscaledTime(), c.failsAt, 0.05);
    }
  }
}

// The reload step builds the open layouts anew from their files, as F5 does in the window.
TEST_F(UiScriptTest, AReloadStepBuildsTheOpenLayoutsAnew) {
  // The reference turns false once its object is destroyed, which is how the test can tell a
  // rebuilt canvas from one that was merely kept.
  Ref<GameObject> old = LoadTestLayout();
  // Hidden by hand, the button can become visible again only if it is made anew from the file. The
  // short wait in the script depends on that.
  Get("TestCanvas/Play")->SetActive(false);
  EXPECT_EQ(Play(R"([{"at": 0.5}, {"reload": "layouts"}, {"wait_for": "TestCanvas/Play", "timeout": 0.1}])"),
            UiScriptRunner::State::Done)
      << runner->Error();
  EXPECT_FALSE(old);
  EXPECT_NE(Ui::Find("TestCanvas"), nullptr);
}

// Covers the relative clock: "after" and timeouts count from the step before, unlike "at", which
// counts from start-up. It also covers waits on several names, optional taps and values polled
// from the game.
TEST_F(UiScriptTest, WaitsRunFromTheStepBeforeForAnyOfSeveralWidgetsAndForTheGamesValues) {
  LoadTestLayout();
  GameObject* popup = Get("TestCanvas/Popup");
  popup->SetActive(false);
  int magnets = 0;
  Get("Popup/RV")->GetComponent<Button>()->AddListener([&] { ++magnets; });
  std::vector<double> played;
  Get("TestCanvas/Play")->GetComponent<Button>()->AddListener([&] { played.push_back(Time::UnscaledTime()); });
  // The popup opens at 2 s and the game's count reaches 12 at 4 s, then falls to 2 at 5 s.
  double cubes = 0.0;
  // The script follows this timeline: the popup at 2 s plus "after" 1 taps Play at 3 s, the count
  // of 12 lets the second tap through at 4 s, and its fall to 2 at 5 s plus "after" 0.5 gives the
  // third at 5.5 s.
  Tweens::NewSequence()
      .AppendInterval(2.0f)
      .AppendCallback([popup] { popup->SetActive(true); })
      .AppendInterval(2.0f)
      .AppendCallback([&] { cubes = 12.0; })
      .AppendInterval(1.0f)
      .AppendCallback([&] { cubes = 2.0; })
      .SetUpdate(true);
  std::vector<std::pair<bool, double>> flips;
  // These callbacks refer to locals of the test while the runner is a member that outlives them,
  // so the runner must not be ticked after the test body ends.
  prepare = [&](UiScriptRunner& r) {
    r.AddValue("cubes", [&] { return cubes; });
    r.AddSwitch("pilot", [&](bool on) { flips.push_back({on, Time::UnscaledTime()}); });
  };
  ASSERT_EQ(Play(R"([
    {"wait_for": "Back", "timeout": 0},
    {"wait_for": ["Popup/Magnet", "Popup/RV"], "timeout": 5},
    {"tap": "Missing", "optional": true},
    {"tap": "Play", "after": 1},
    {"tap": "Popup/RV", "optional": true},
    {"wait_until": "cubes", "min": 10, "timeout": 5},
    {"tap": "Play"},
    {"wait_until": "cubes", "max": 3, "timeout": 5},
    {"set": "pilot", "to": true},
    {"tap": "Play", "after": 0.5},
    {"set": "pilot", "to": false}
  ])"),
            UiScriptRunner::State::Done)
      << runner->Error();
  // A wait for a name that several widgets share (pooled copies) takes any of them.
  EXPECT_EQ(magnets, 1) << "an optional tap of a widget that is there is made";
  ASSERT_EQ(played.size(), 3u);
  // A tap is heard a frame after its press.
  EXPECT_NEAR(played[0], 3.0, 0.1) << "a second after the popup showed, not after start-up";
  EXPECT_NEAR(played[1], 4.0, 0.1);
  EXPECT_NEAR(played[2], 5.5, 0.1);
  ASSERT_EQ(flips.size(), 2u);
  EXPECT_TRUE(flips[0].first);
  EXPECT_FALSE(flips[1].first);
  // The switch goes on at about 5 s and off at about 5.5 s. The margin of 0.4 leaves room for a
  // few frames, yet would catch both being thrown in the same tick.
  EXPECT_GT(flips[1].second, flips[0].second + 0.4) << "each when its step comes";
}

// The camera step frames its object for the pictures that follow and leaves the game's camera
// where the game put it.
TEST_F(UiScriptTest, ACameraStepFramesItsObjectForThePicturesAfterIt) {
  // The camera stands well away from both crates and looks along +z, so a view the script placed
  // cannot be mistaken for the game's own.
  GameObject* camObj = GameObject::Create("Camera");
  camObj->GetTransform()->SetPosition(Vector3(0.0f, 10.0f, -30.0f));
  Camera* camera = camObj->AddComponent<Camera>();
  camera->SetScreenSize(Vector2(540.0f, 1170.0f));
  auto crate = [](const char* name, Vector3 at, float scale) {
    GameObject* root = GameObject::Create(name);
    root->GetTransform()->SetPosition(at);
    // Framed on its first drawn mesh, a child as on the game's jellies.
    GameObject* mesh = GameObject::Create("Mesh", root->GetTransform());
    mesh->GetTransform()->SetLocalScale(Vector3(scale));
    mesh->AddComponent<MeshRenderer>()->SetMesh(Mesh::Cube());
    return root;
  };
  GameObject* moving = crate("Crate", Vector3(5.0f, 0.0f, 20.0f), 2.0f);
  GameObject* big = crate("Big", Vector3(0.0f, 3.0f, 40.0f), 6.0f);
  // The crate jumps to the other side half a second after the camera step and before the first
  // picture at 1 s. A view fixed when the step ran would miss it.
  Tweens::NewSequence()
      .AppendInterval(0.5f)
      .AppendCallback([moving] { moving->GetTransform()->SetPosition(Vector3(-5.0f, 0.0f, 20.0f)); })
      .SetUpdate(true);
  struct Seen {
    Vector3 eye, forward, target;
    std::string file;
  };
  std::vector<Seen> seen;
  prepare = [&](UiScriptRunner& r) {
    r.SetCamera([camera] { return camera; });
    r.AddTarget("biggest", [big] { return big; });
    // Stands in for the renderer: it notes where the camera is at the moment of the picture, the
    // one time the script's view can be seen on it. Returning true reports the picture as taken.
    r.SetShotTaker([&](const std::string& file, Vector2, std::string&) {
      Transform* t = camera->GetTransform();
      seen.push_back({t->Position(), t->Forward(), Vector3(0.0f), file});
      return true;
    });
  };
  ASSERT_EQ(Play(R"([
    {"camera": "Crate", "pitch": 45, "yaw": 90, "distance": 4},
    {"shot": "moved.png", "after": 1},
    {"camera": "biggest", "height": 0.5},
    {"shot": "named.png"},
    {"camera": null},
    {"shot": "game.png"}
  ])"),
            UiScriptRunner::State::Done)
      << runner->Error();
  ASSERT_EQ(seen.size(), 3u);
  // The framing radius is half the diagonal of the mesh's box. Scaled by 2 the cube has half sides
  // of 1, giving √3, about 1.73; scaled by 6 they are 3, giving about 5.20.
  const float crateRadius = std::sqrt(3.0f), bigRadius = 3.0f * std::sqrt(3.0f);
  // Followed to where the crate went after the step, from the east and 45 degrees up.
  const Vector3 down45 = glm::normalize(Vector3(1.0f, -1.0f, 0.0f));
  EXPECT_LT(glm::distance(seen[0].forward, down45), 1e-4f);
  // Four radii are about 6.93, which puts the eye near (-9.9, 4.9, 20). Had the crate's old place
  // been used, x would be about 0.1.
  EXPECT_LT(glm::distance(seen[0].eye, Vector3(-5.0f, 0.0f, 20.0f) - down45 * (4.0f * crateRadius)), 1e-3f);
  // A named target; no yaw keeps the game camera's heading (+z), 50 degrees down by default,
  // three radii away, looking at a point half a radius above the middle.
  const float pitch = glm::radians(50.0f);
  const Vector3 forward(0.0f, -std::sin(pitch), std::cos(pitch));
  EXPECT_LT(glm::distance(seen[1].forward, forward), 1e-4f);
  const Vector3 look = Vector3(0.0f, 3.0f + 0.5f * bigRadius, 40.0f);
  // The look point is at height 3 + 2.6 = 5.6. Three radii back along the view, about 15.6, the
  // eye comes to roughly (0, 17.5, 30).
  EXPECT_LT(glm::distance(seen[1].eye, look - forward * (3.0f * bigRadius)), 1e-3f);
  // Handed back: the game's own view, which every picture left as it was.
  EXPECT_EQ(seen[2].eye, Vector3(0.0f, 10.0f, -30.0f));
  EXPECT_LT(glm::distance(seen[2].forward, Vector3(0.0f, 0.0f, 1.0f)), 1e-5f);
  // Read after the run, not during a picture: moving the camera for a shot must leave nothing
  // behind on the game's object.
  EXPECT_EQ(camObj->GetTransform()->Position(), Vector3(0.0f, 10.0f, -30.0f));
}
}  // namespace

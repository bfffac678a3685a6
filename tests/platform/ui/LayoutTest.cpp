/*
 * Checks how JSON layouts become trees of widgets and how those widgets are found, placed,
 * animated, hidden and reloaded. A test loads a layout from text or from a file below the asset
 * root, looks widgets up by path through Ui, and compares their components with worked-out values,
 * in some cases after running frames. Look-ups search whatever is loaded, and the asset root,
 * screen size and time scale are shared too, so what one step leaves behind affects the next.
 * Failures are checked twice over: by the returned value and by the text of the error or log line.
 */
#include <filesystem>
#include <fstream>

#include "platform/PlatformTestUtil.h"
#include "platform/time/Tween.h"
#include "platform/ui/UiFixture.h"

namespace {
using platform_test::TempDir;

// Covers the three outcomes of a look-up: one widget, none, or several. The last two both return
// null, so only the error text tells them apart.
TEST_F(UiTest, TheTestLayoutLoadsAndItsWidgetsAreFoundByPathOrUniqueEnding) {
  GameObject* root = LoadTestLayout();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Ui::PathOf(Get("TestCanvas/Popup/RV")), "TestCanvas/Popup/RV");
  EXPECT_EQ(Get("Popup/RV"), Get("TestCanvas/Popup/RV"));
  EXPECT_EQ(Get("RV/Label")->GetComponent<Text>()->GetText(), "Magnet");
  // Templates become the node: the cells carry the template's children under their own names.
  EXPECT_NE(Get("Skins/Content/Cell3/Model"), nullptr);
  // The node's own name survives the template: the object is called Cell3, while the children
  // below it come from the template's file.
  EXPECT_EQ(Get("Cell3")->Name(), "Cell3");

  std::string error;
  EXPECT_EQ(Ui::Find("Popup/Nope", &error), nullptr);
  EXPECT_NE(error.find("no widget 'Popup/Nope'"), std::string::npos) << error;
  // "Back" is the top-left arrow and the popup's quiet choice: an ending must be unique.
  EXPECT_EQ(Ui::Find("Back", &error), nullptr);
  // The error for an ambiguous ending lists the full path of the candidates, so the caller can
  // pick a longer ending that is unique.
  EXPECT_NE(error.find("TestCanvas/Back"), std::string::npos) << error;
  EXPECT_NE(error.find("TestCanvas/Popup/Back"), std::string::npos) << error;
  // An ending matches whole names only.
  EXPECT_EQ(Ui::Find("V", &error), nullptr);
}

// Writes down what a look-up finds while the object it sits on is being destroyed.
class LooksUpOnDestroy : public Component {
 public:
  // Has to be called before the object is destroyed, because OnDestroy writes through the stored
  // pointer without a check. The vector must outlive the component.
  void Look(std::string p, std::vector<std::string>* into) {
    path = std::move(p);
    out = into;
  }
  // Adds one entry for Find, either the path or the error text, then one for each object FindAll
  // returns. A failed look-up therefore leaves exactly one entry, the error.
  void OnDestroy() override {
    std::string error;
    GameObject* go = Ui::Find(path, &error);
    out->push_back(go ? Ui::PathOf(go) : error);
    for (GameObject* o : Ui::FindAll(path)) out->push_back(Ui::PathOf(o));
  }

 private:
  std::string path;
  std::vector<std::string>* out = nullptr;
};

// Two roots are loaded so that Shop/Back is both a whole path in one tree and an ending in the
// other.
TEST_F(UiTest, AnEndingMatchesWholeNamesAndAnExactPathWinsOverLongerOnes) {
  GameObject* shop = Layouts::LoadText(R"({"name": "Shop", "canvas": {}, "children": [
      {"name": "Back"},
      {"name": "Panel", "children": [{"name": "Back"}, {"name": "Close"}, {"name": "Gone", "children": [{"name": "Inner"}]}]},
      {"name": "xClose"},
      {"name": "Rows", "children": [{"name": "Row"}, {"name": "Row"}]}]})",
                                       "shop.json");
  GameObject* top = Layouts::LoadText(R"({"name": "Top", "canvas": {}, "children": [
      {"name": "Shop", "children": [{"name": "Back"}]}]})",
                                      "top.json");
  ASSERT_NE(shop, nullptr);
  ASSERT_NE(top, nullptr);
  // While an object's own destroy hooks run, its children are destroyed but still below it.
  std::vector<std::string> seenInHook;
  // FindChild takes a path relative to the given object, so Shop itself is not part of it.
  GameObject* gone = Ui::FindChild(shop, "Panel/Gone");
  ASSERT_NE(gone, nullptr);
  gone->AddComponent<LooksUpOnDestroy>()->Look("Inner", &seenInHook);
  // Destroys at once, so the hook has already filled seenInHook when the next line reads it. It
  // also takes Gone and Inner out of the tree for the table below, which expects neither to be
  // found.
  DestroyImmediate(gone);
  EXPECT_EQ(seenInHook, std::vector<std::string>{"no widget 'Inner'"});
  struct Case {
    const char* path;
    const char* found;  // the full path Find returns, or empty for none
    std::string error;
    std::vector<std::string> all;  // FindAll, in order
  };
  // "Shop/Back" ends two paths, Shop/Back and Top/Shop/Back. Find returns the first because the
  // whole path is equal, while FindAll still lists both. "lose" and "anel/Close" fail because they
  // begin in the middle of a name. The two Row objects share one full path, so the error prints it
  // twice and counts both.
  const Case cases[] = {
      {"Close", "Shop/Panel/Close", "", {"Shop/Panel/Close"}},
      {"lose", "", "no widget 'lose'", {}},
      {"anel/Close", "", "no widget 'anel/Close'", {}},
      {"Shop/Back", "Shop/Back", "", {"Shop/Back", "Top/Shop/Back"}},
      {"Shop/Panel/Back", "Shop/Panel/Back", "", {"Shop/Panel/Back"}},
      {"Back",
       "",
       "'Back' names 3 widgets: Shop/Back Shop/Panel/Back Top/Shop/Back",
       {"Shop/Back", "Shop/Panel/Back", "Top/Shop/Back"}},
      {"Row", "", "'Row' names 2 widgets: Shop/Rows/Row Shop/Rows/Row", {"Shop/Rows/Row", "Shop/Rows/Row"}},
      {"Top", "Top", "", {"Top"}},
      {"Gone", "", "no widget 'Gone'", {}},
      {"Inner", "", "no widget 'Inner'", {}},
      {"", "", "no widget ''", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    GameObject* go = Ui::Find(c.path, &error);
    EXPECT_EQ(go ? Ui::PathOf(go) : "", c.found);
    // The message is compared only when nothing was found, so rows with a result leave their error
    // field empty.
    EXPECT_EQ(go ? "" : error, c.error);
    std::vector<std::string> all;
    for (GameObject* o : Ui::FindAll(c.path)) all.push_back(Ui::PathOf(o));
    EXPECT_EQ(all, c.all);
  }
}

// The binder notes each failed look-up and carries on, so a screen can ask for all its widgets
// first and call Report once at the end. A widget that exists without the wanted component counts
// as missing too, and its entry names the component.
TEST_F(UiTest, ABinderNamesEveryMissingWidgetAtOnce) {
  GameObject* root = LoadTestLayout();
  LayoutBinder bind(root, "test screen");
  EXPECT_NE(bind.Get<Button>("Popup/RV"), nullptr);
  EXPECT_EQ(bind.Get<Button>("Popup/Title"), nullptr);  // there, but no button
  EXPECT_EQ(bind.Object("Popup/Gone"), nullptr);
  EXPECT_EQ(bind.Object("Nothing/Here"), nullptr);
  // Capturing starts just before Report, which writes the single line that is checked. That line
  // lists the misses in the order they were asked for.
  LogCapture log;
  EXPECT_FALSE(bind.Report());
  ASSERT_EQ(bind.Missing().size(), 3u);
  EXPECT_TRUE(
      log.Contains("test screen misses 'Popup/Title (no Button)' 'Popup/Gone' 'Nothing/Here'", Log::Level::Error))
      << (log.lines.empty() ? "" : log.lines.back().second);
}

// One faulty layout with what must come of it. A node that is left out takes its children with it,
// while its parent and siblings stay.
struct BadLayoutCase {
  const char* name;
  const char* text;
  // All of these must occur in the same error; spread over several errors they do not count.
  std::vector<std::string> fragments;  // in one error line
  std::vector<std::string> stillThere;
  std::vector<std::string> leftOut;
};

TEST_F(UiTest, ABadNodeIsReportedWithTheFileAndItsPathAndTheRestStillLoads) {
  // A template that names itself, in a folder of its own beside a copy of the cell template.
  TempDir dir;
  // The asset root is moved to this folder, so the templates used by the cases must be put here
  // first. "UI/No Such" is left absent for the missing template case.
  std::filesystem::create_directories(dir / "UI");
  std::filesystem::copy_file(std::string(WOBBLE_SOURCE_ASSETS) + "/UI/Skin Element.json", dir / "UI/Skin Element.json");
  // The stream is a temporary, so it is closed and its text written out at the end of this
  // statement, before anything loads the file.
  std::ofstream(dir / "UI/Loop.json") << R"({"name": "Loop", "children": [{"name": "Again", "template": "UI/Loop"}]})";
  Assets::SetRoot(dir.Path());
  // In the case of the template that holds itself, Root/Loop is built from UI/Loop, whose child
  // Again asks for UI/Loop once more. Only that inner node is refused, so Root/Loop stays, and the
  // error names the template's file but the path in the finished tree. A missing check mark is
  // milder: the error is reported and the toggle's node is kept.
  const std::vector<BadLayoutCase> cases = {
      {"size not a pair",
       R"({"name": "Root", "canvas": {}, "children": [
            {"name": "Panel", "children": [
              {"name": "Broken", "rect": {"size": [1, "x"]}, "children": [{"name": "Inner"}]},
              {"name": "Good", "rect": {"size": [10, 10]}}]}]})",
       {"bad.json: Root/Panel/Broken: rect.size: expected [x, y]"},
       {"Root/Panel/Good", "Root/Panel"},
       {"Root/Panel/Broken", "Root/Panel/Broken/Inner"}},
      {"misspelt field",
       R"({"name": "Root", "canvas": {}, "children": [{"name": "Label", "text": {"colour": "#fff"}}, {"name": "B"}]})",
       {"bad.json: Root/Label: text.colour: unknown field"},
       {"Root/B"},
       {"Root/Label"}},
      {"unknown choice",
       R"({"name": "Root", "canvas": {}, "children": [{"name": "Pic", "image": {"type": "tiled"}}]})",
       {"Root/Pic: image.type: expected one of simple, sliced, filled"},
       {"Root"},
       {"Root/Pic"}},
      {"missing template",
       R"({"name": "Root", "canvas": {}, "children": [{"name": "Cell", "template": "UI/No Such"}]})",
       {"Root/Cell: template: cannot load 'UI/No Such'"},
       {"Root"},
       {"Root/Cell"}},
      {"a template that holds itself",
       R"({"name": "Root", "canvas": {}, "children": [{"name": "Cell", "template": "UI/Skin Element"},
            {"name": "Loop", "template": "UI/Loop"}]})",
       {"UI/Loop.json: Root/Loop/Again: template: 'UI/Loop' would hold itself"},
       {"Root/Cell/Model", "Root/Loop"},
       {"Root/Loop/Again"}},
      {"nameless node",
       R"({"name": "Root", "canvas": {}, "children": [{"rect": {}}, {"name": "Next"}]})",
       {"bad.json: Root/?: name"},
       {"Root/Next"},
       {}},
      {"check mark that is not there",
       R"({"name": "Root", "canvas": {}, "children": [{"name": "T", "toggle": {"checkMark": "Mark"}}]})",
       {"Root/T: toggle.checkMark: no child 'Mark'"},
       {"Root/T"},
       {}},
      {"model view looking nowhere",
       R"({"name": "Root", "canvas": {}, "children": [{"name": "V", "modelView": {"direction": [0, 0, 0]}},
            {"name": "Next"}]})",
       {"bad.json: Root/V: modelView.direction"},
       {"Root/Next"},
       {"Root/V"}},
      {"model view with a misspelt field",
       R"({"name": "Root", "canvas": {}, "children": [{"name": "V", "modelView": {"fov": 30, "pading": 0.1}}]})",
       {"Root/V: modelView.pading: unknown field"},
       {"Root"},
       {"Root/V"}},
      {"animation event back in time",
       R"({"name": "Root", "canvas": {}, "children": [{"name": "A", "animation": {"clips": {"Fade": [
            {"event": "X", "time": 1}, {"event": "Y", "time": 0.5}]}}}, {"name": "B"}]})",
       {"Root/A: animation.clips.Fade[1].time: events must not go back in time"},
       {"Root/B"},
       {"Root/A"}},
      {"animation event without a time",
       R"({"name": "Root", "canvas": {}, "children": [{"name": "A", "animation": {"clips": {"Fade": [
            {"event": "X"}]}}}]})",
       {"Root/A: animation.clips.Fade[0].time: missing"},
       {"Root"},
       {"Root/A"}},
      {"not JSON",
       "{\"name\": \"Root\",\n \"children\": [\n  {\"name\": }\n]}",
       {"bad.json: line 3", "not JSON"},
       {},
       {"Root"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    std::vector<std::string> errors;
    GameObject* root = Layouts::LoadText(c.text, "bad.json", nullptr, &errors);
    ASSERT_FALSE(errors.empty());
    // One error names everything asked for, and the log has it too.
    std::string match;
    // Other errors may be reported beside the expected one, so each is tried and one that holds
    // all the fragments is enough.
    for (auto& e : errors) {
      bool all = true;
      for (auto& f : c.fragments) all = all && e.find(f) != std::string::npos;
      if (all) match = e;
    }
    EXPECT_FALSE(match.empty()) << errors.front();
    if (!match.empty()) {
      EXPECT_TRUE(log.Contains(match, Log::Level::Error)) << match;
    }
    for (auto& p : c.stillThere) EXPECT_NE(Ui::Find(p), nullptr) << p;
    for (auto& p : c.leftOut) EXPECT_EQ(Ui::Find(p), nullptr) << p;
    // The cases reuse the name Root, so a tree left standing would be found by the next case's
    // look-ups and spoil its leftOut checks. Text that is not JSON gives no root to destroy.
    if (root) DestroyImmediate(root);
  }
}

// The expected values come from a canvas of 1242 by 2688 with y growing upwards. Where the anchors
// span an area, size is added to that span: Stretch is 1242 - 100 = 1142 wide and, centred by its
// pivot, starts at 621 - 571 = 50. Half covers the right half of that, 571 wide from 50 + 571 =
// 621.
TEST_F(UiTest, RectanglesFollowAnchorsPivotsScaleAndRotation) {
  GameObject* root = Layouts::LoadText(R"({"name": "C", "canvas": {}, "children": [
      {"name": "TopRight", "rect": {"anchor": [1, 1], "pivot": [1, 1], "size": [200, 100], "pos": [-10, -20]}},
      {"name": "Stretch", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 0], "pivot": [0.5, 0], "size": [-100, 300]},
       "children": [{"name": "Half", "rect": {"anchorMin": [0.5, 0], "anchorMax": [1, 1], "size": [0, 0]}}]},
      {"name": "Scaled", "rect": {"size": [100, 100], "scale": 2}},
      {"name": "Turned", "rect": {"size": [200, 100], "rotation": 90}}]})",
                                       "rects.json");
  ASSERT_NE(root, nullptr);
  struct Case {
    const char* path;
    // The lower left corner and the size of the upright box around the widget, with scale and
    // rotation applied. Turned is 200 by 100 before its quarter turn, so its box is 100 by 200
    // around the canvas centre (621, 1344), starting at (571, 1244).
    UiRect expected;
  };
  const Case cases[] = {
      {"C/TopRight", {{1242 - 10 - 200, 2688 - 20 - 100}, {200, 100}}},
      {"C/Stretch", {{50, 0}, {1142, 300}}},
      {"C/Stretch/Half", {{621, 0}, {571, 300}}},
      {"C/Scaled", {{521, 1244}, {200, 200}}},
      {"C/Turned", {{571, 1244}, {100, 200}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    UiRect r = Get(c.path)->GetComponent<RectTransform>()->CanvasRect();
    EXPECT_NEAR(r.min.x, c.expected.min.x, 0.01f);
    EXPECT_NEAR(r.min.y, c.expected.min.y, 0.01f);
    EXPECT_NEAR(r.size.x, c.expected.size.x, 0.01f);
    EXPECT_NEAR(r.size.y, c.expected.size.y, 0.01f);
  }
  // A wider screen widens the canvas; anchors keep the corner widget in its corner.
  SetScreen(1536, 2048);
  UiRect r = Get("C/TopRight")->GetComponent<RectTransform>()->CanvasRect();
  // The canvas keeps its height of 2688 and takes the screen's proportions: 2688 * 1536 / 2048 =
  // 2016 wide, so the right edge lies at 2006. The tree is not loaded again; the same widget
  // follows the new screen size.
  EXPECT_NEAR(r.Max().x, 2688.0f * 1536 / 2048 - 10, 0.01f);
}

TEST_F(UiTest, EveryControlOfTheTestLayoutStaysOnScreenOnAPhoneAndATablet) {
  for (Vector2 screen : {Vector2(1242, 2688), Vector2(1536, 2048), Vector2(1080, 1920)}) {
    SCOPED_TRACE(std::to_string(screen.x) + "x" + std::to_string(screen.y));
    SetScreen(screen.x, screen.y);
    GameObject* root = LoadTestLayout();
    ASSERT_NE(root, nullptr);
    // CanvasRect answers in canvas units, not in screen pixels, so the limits below must be the
    // canvas size that belongs to this screen.
    const Vector2 canvas = Canvas::ReferenceSizeFor(screen);
    std::vector<RectTransform*> controls;
    for (auto* b : root->GetComponentsInChildren<Button>()) controls.push_back(b->GetComponent<RectTransform>());
    for (auto* t : root->GetComponentsInChildren<Toggle>()) controls.push_back(t->GetComponent<RectTransform>());
    for (auto* t : root->GetComponentsInChildren<Text>()) controls.push_back(t->GetComponent<RectTransform>());
    for (auto* s : root->GetComponentsInChildren<ScrollSnap>()) controls.push_back(s->GetComponent<RectTransform>());
    // Guards against an empty pass: if the search found no controls, the loop below would check
    // nothing and still succeed.
    EXPECT_GT(controls.size(), 8u);
    for (RectTransform* rect : controls) {
      // Cells of the list may lie beyond its mask; the list itself must be on screen.
      if (rect->GetGameObject()->GetComponentInParent<RectMask>() && !rect->GetGameObject()->GetComponent<RectMask>())
        continue;
      UiRect r = rect->CanvasRect();
      const std::string path = Ui::PathOf(rect->GetGameObject());
      EXPECT_GE(r.min.x, -0.01f) << path;
      EXPECT_GE(r.min.y, -0.01f) << path;
      EXPECT_LE(r.Max().x, canvas.x + 0.01f) << path;
      EXPECT_LE(r.Max().y, canvas.y + 0.01f) << path;
    }
    // Each screen size gets a tree of its own. Two copies at once would give every widget a double
    // with the same path.
    DestroyImmediate(root);
  }
}

// With the time scale at zero, a clip driven by scaled time would stand still, so any progress
// here proves that unscaled time moves it.
TEST_F(UiTest, SettingClipsOpenAndCloseThePanelOnUnscaledTime) {
  LoadTestLayout();
  GameObject* popup = Get("TestCanvas/Popup");
  auto* anim = popup->GetComponent<UiAnimation>();
  ASSERT_NE(anim, nullptr);
  Time::SetTimeScale(0.0f);  // the game stands behind the panel
  ASSERT_TRUE(anim->Play("Setting Open"));
  // Few enough frames to land inside the opening clip, where alpha must lie strictly between its
  // two ends.
  Frames(3);
  EXPECT_TRUE(anim->IsPlaying());
  EXPECT_GT(popup->GetComponent<CanvasGroup>()->Alpha(), 0.0f);
  EXPECT_LT(popup->GetComponent<CanvasGroup>()->Alpha(), 1.0f);
  Frames(30);
  EXPECT_FALSE(anim->IsPlaying());
  EXPECT_FLOAT_EQ(popup->GetComponent<CanvasGroup>()->Alpha(), 1.0f);
  EXPECT_FLOAT_EQ(popup->GetComponent<RectTransform>()->Scale2D().x, 1.0f);
  EXPECT_TRUE(Ui::IsVisible(Get("Popup/RV")));
  ASSERT_TRUE(anim->Play("Setting Close"));
  Frames(30);
  // The panel ends at scale 0.6, not at zero, so its scale alone does not account for the button
  // being hidden.
  EXPECT_FLOAT_EQ(popup->GetComponent<RectTransform>()->Scale2D().x, 0.6f);
  EXPECT_FALSE(Ui::IsVisible(Get("Popup/RV")));
  LogCapture log;
  EXPECT_FALSE(anim->Play("Setting Spin"));
  EXPECT_TRUE(log.Contains("no animation clip 'Setting Spin'", Log::Level::Error));
  Time::SetTimeScale(1.0f);
}

// A clip's events call what components offered under their names, once each, in order, on
// unscaled time; a receiver may stop the player for good.
TEST_F(UiTest, AnimationEventsCallTheirReceiversInOrderWhenThePlayheadReachesThem) {
  GameObject* root = Layouts::LoadText(R"({"name": "Root", "canvas": {}, "animation": {"clips": {"Show": [
      {"event": "Begin", "time": 0},
      {"target": "", "property": "alpha", "keys": [[0, 0], [0.3, 1]]},
      {"event": "Middle", "time": 0.2}, {"event": "Unheard", "time": 0.2}, {"event": "Middle", "time": 0.2},
      {"event": "End", "time": 0.5}]}}, "canvasGroup": {"alpha": 0}})",
                                       "events.json");
  ASSERT_NE(root, nullptr);
  auto* anim = root->GetComponent<UiAnimation>();
  // The last key is at 0.3 but the last event is at 0.5, and the clip lasts until the later of the
  // two. Otherwise End would never be reached.
  ASSERT_FLOAT_EQ(anim->FindClip("Show")->Length(), 0.5f);
  std::vector<std::pair<std::string, double>> heard;
  // The name is captured by value because the loop variable changes; it points to a string
  // literal, so it stays valid for as long as the receiver does.
  for (const char* name : {"Begin", "Middle", "End"})
    anim->SetEventReceiver(name, [&heard, name] { heard.emplace_back(name, Time::UnscaledTime()); });
  Time::SetTimeScale(0.0f);
  LogCapture log;
  ASSERT_TRUE(anim->Play("Show"));
  // Read before any frame runs, so the times heard below can be measured from the start of the
  // clip.
  const double start = Time::UnscaledTime();
  Frames(40);
  EXPECT_FALSE(anim->IsPlaying());
  EXPECT_TRUE(log.Contains("clip 'Show' calls 'Unheard', which nothing receives", Log::Level::Warning));
  const std::vector<std::pair<std::string, double>> expected = {
      {"Begin", 0.0}, {"Middle", 0.2}, {"Middle", 0.2}, {"End", 0.5}};
  ASSERT_EQ(heard.size(), expected.size());
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].first, expected[i].first);
    // Called on the first frame that reaches its time.
    EXPECT_GE(heard[i].second - start + 1e-6, expected[i].second) << i;
    // An event may be late by less than one frame of 1/60 s. Middle, due at 0.2, must be heard
    // before about 0.217.
    EXPECT_LT(heard[i].second - start, expected[i].second + 1.0 / 60.0 + 1e-6) << i;
  }
  // Played again, the events come again; a receiver that destroys the player ends them there.
  heard.clear();
  // Setting a receiver under a name already in use replaces the earlier one. After this one has
  // run, neither root nor anim may be used again.
  anim->SetEventReceiver("Middle", [&heard, root] {
    heard.emplace_back("Middle", 0.0);
    DestroyImmediate(root);
  });
  anim->Play("Show");
  Frames(40);
  // Begin and the first Middle only. The second Middle has the same time, yet it must not be
  // called once the player is destroyed, nor may End.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].first, "Begin");
  EXPECT_EQ(heard[1].first, "Middle");
  Time::SetTimeScale(1.0f);
}

// Three of the tweens work on the same rectangle at once, and each must reach its own target
// without stopping the others.
TEST_F(UiTest, WidgetTweensMoveFillTurnAndFade) {
  LoadTestLayout();
  auto* blue = Get("Gauge/Blue")->GetComponent<Image>();
  auto* rect = Get("TestCanvas/Gear")->GetComponent<RectTransform>();
  auto* group = Get("TestCanvas/Popup")->GetComponent<CanvasGroup>();
  Tweens::FillAmount(blue, 0.2f, 0.5f);
  Tweens::Rotation(rect, 90.0f, 0.5f);
  Tweens::AnchorMove(rect, Vector2(-100.0f, -400.0f), 0.5f);
  Tweens::Scale(rect, Vector2(2.0f), 0.5f);
  Tweens::Fade(group, 0.0f, 0.5f);
  // Forty frames of 1/60 s are about 0.67 s, enough for tweens of 0.5 s to finish and rest on
  // their end values.
  Frames(40);
  EXPECT_NEAR(blue->FillAmount(), 0.2f, 1e-4f);
  EXPECT_NEAR(rect->RotationDegrees(), 90.0f, 0.01f);
  EXPECT_NEAR(rect->AnchoredPosition().x, -100.0f, 0.01f);
  EXPECT_NEAR(rect->Scale2D().y, 2.0f, 1e-4f);
  // The faded group sits on Popup, so the alpha of a parent is enough to hide the widgets below
  // it.
  EXPECT_FALSE(Ui::IsVisible(Get("Popup/RV")));
}

// Each step breaks one condition and mends it before the next. Otherwise a later check could pass
// because of an earlier change.
TEST_F(UiTest, VisibilityNeedsActiveObjectsAlphaScaleAndAPlaceOnScreen) {
  LoadTestLayout();
  GameObject* play = Get("TestCanvas/Play");
  EXPECT_TRUE(Ui::IsVisible(play));
  play->GetComponent<RectTransform>()->SetAnchoredPosition(Vector2(0.0f, -1000.0f));
  EXPECT_FALSE(Ui::IsVisible(play));
  play->GetComponent<RectTransform>()->SetAnchoredPosition(Vector2(0.0f, 120.0f));
  // Only x is set to zero: a widget flattened along one axis covers no area and counts as hidden.
  Get("TestCanvas")->GetTransform()->Find("Play")->SetLocalScale(Vector3(0.0f, 1.0f, 1.0f));
  EXPECT_FALSE(Ui::IsVisible(play));
  play->GetTransform()->SetLocalScale(Vector3(1.0f));
  play->SetActive(false);
  EXPECT_FALSE(Ui::IsVisible(play));
  // A skin cell scrolled out of the list's mask is not visible.
  EXPECT_TRUE(Ui::IsVisible(Get("Cell1")));
  EXPECT_FALSE(Ui::IsVisible(Get("Cell4")));
}

TEST_F(UiTest, ReloadingBuildsTheOpenLayoutsAnewFromTheirFiles) {
  TempDir dir;
  std::filesystem::create_directories(dir / "UI");
  // Overwrites the layout file with a new title. The title goes unescaped between the JSON quotes,
  // so it must hold no quotes or backslashes.
  auto write = [&](const std::string& title) {
    std::ofstream(dir / "UI/Screen.json") << R"({"name": "Screen", "canvas": {}, "children": [
        {"name": "Title", "text": {"text": ")"
                                          << title << R"("}}]})";
  };
  write("One");
  Assets::SetRoot(dir.Path());
  GameObject* root = Layouts::Load("UI/Screen");
  ASSERT_NE(root, nullptr);
  std::string heard;
  // The listener keeps a reference to the local string heard, so it has to be removed before this
  // test returns.
  int handle = Layouts::AddReloadListener([&](GameObject* fresh, const std::string& key) { heard = key; });
  write("Two");
  // The result counts the layouts that were rebuilt: one here, and none further down where the
  // file cannot be parsed.
  EXPECT_EQ(Layouts::ReloadAll(), 1);
  EXPECT_EQ(heard, "UI/Screen");
  // Looked up afresh rather than through root, because reloading builds new objects in place of
  // the old ones.
  EXPECT_EQ(Get("Screen/Title")->GetComponent<Text>()->GetText(), "Two");
  // A broken file keeps the screen that is open.
  std::ofstream(dir / "UI/Screen.json") << "{";
  {
    LogCapture log;
    EXPECT_EQ(Layouts::ReloadAll(), 0);
  }
  EXPECT_EQ(Get("Screen/Title")->GetComponent<Text>()->GetText(), "Two");
  Layouts::RemoveReloadListener(handle);
}
}  // namespace

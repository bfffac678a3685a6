/*
 * Sends taps, drags and wheel notches to loaded layouts and checks which widget answers and what
 * is left for the raw input listeners. The fixture loads a layout in SetUp and collects the paths
 * of clicked buttons in `clicks`, while a StickProbe counts the events that got past the widgets.
 * The later tests load the shared test layout instead, for toggles and the snapping list. A push
 * is followed by a frame before its effect is checked.
 */
#include "platform/ui/EventSystem.h"
#include "platform/ui/UiFixture.h"

namespace {
// A button over the stick, a masked list whose button pokes out of its mask, and a group over
// a second button that tests hide or make non-interactable.
constexpr const char* ROUTING_LAYOUT = R"({"name": "C", "canvas": {}, "children": [
  {"name": "Ok", "rect": {"size": [300, 150], "pos": [0, 600]}, "button": {}},
  {"name": "Viewport", "rect": {"size": [400, 200], "pos": [0, 0]}, "mask": true, "children": [
    {"name": "Wide", "rect": {"size": [1000, 100]}, "button": {}}]},
  {"name": "Group", "rect": {"size": [400, 200], "pos": [0, -600]}, "canvasGroup": {}, "children": [
    {"name": "Under", "rect": {"size": [300, 150]}, "button": {}}]},
  {"name": "Off", "rect": {"size": [300, 150], "pos": [0, -1000]}, "button": {"interactable": false}}]})";

class RoutingTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    clicks.clear();
    root = Layouts::LoadText(ROUTING_LAYOUT, "routing.json");
    ASSERT_NE(root, nullptr);
    // `path` points at a string literal, so the listeners may keep the pointer after the loop
    // ends. `clicks` then holds the same full paths that the cases list.
    for (const char* path : {"C/Ok", "C/Viewport/Wide", "C/Group/Under", "C/Off"})
      Get(path)->GetComponent<Button>()->AddListener([this, path] { clicks.push_back(path); });
    Frames(1);
  }
  static Vector2 Centre() { return Vector2(621.0f, 1344.0f); }
  GameObject* root = nullptr;
  std::vector<std::string> clicks;
};

TEST_F(RoutingTest, PressesGoToTheTopmostInteractableWidgetOrOnToTheStick) {
  struct Case {
    const char* name;
    std::function<void(RoutingTest&)> setup;
    Vector2 at;
    std::vector<std::string> clicks;
    bool stick;
  };
  // Offsets are from the screen's centre. Viewport reaches 200 units to each side and Wide 500, so
  // x + 150 hits the visible part of Wide and x + 400 is over Wide but outside the mask. At y +
  // 300 nothing lies, since Viewport ends at 100 and Ok starts at 600 - 75 = 525.
  const std::vector<Case> cases = {
      {"a button over the stick takes the press", nullptr, Centre() + Vector2(0, 600), {"C/Ok"}, false},
      {"empty screen reaches the stick", nullptr, Centre() + Vector2(0, 300), {}, true},
      {"inside the mask the list's button takes it", nullptr, Centre() + Vector2(150, 0), {"C/Viewport/Wide"}, false},
      {"the masked-out part takes none", nullptr, Centre() + Vector2(400, 0), {}, true},
      {"a visible group lets its button take it", nullptr, Centre() + Vector2(0, -600), {"C/Group/Under"}, false},
      {"a hidden group takes none",
       [](RoutingTest& t) { t.Get("C/Group")->GetComponent<CanvasGroup>()->SetAlpha(0.0f); },
       Centre() + Vector2(0, -600),
       {},
       true},
      {"a non-interactable group takes none",
       [](RoutingTest& t) { t.Get("C/Group")->GetComponent<CanvasGroup>()->SetInteractable(false); },
       Centre() + Vector2(0, -600),
       {},
       true},
      {"a non-interactable button takes none", nullptr, Centre() + Vector2(0, -1000), {}, true},
      {"an inactive button takes none",
       [](RoutingTest& t) { t.Get("C/Ok")->SetActive(false); },
       Centre() + Vector2(0, 600),
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has already run SetUp once, so a case tears down before it sets up again, and the last
    // one is left for gtest's own TearDown. Without the rebuild a hidden group or inactive button
    // would carry over.
    TearDown();
    SetUp();
    if (c.setup) c.setup(*this);
    StickProbe stick;
    Tap(c.at);
    EXPECT_EQ(clicks, c.clicks);
    EXPECT_EQ(stick.downs, c.stick ? 1 : 0);
    EXPECT_EQ(stick.ups, c.stick ? 1 : 0);
  }
}

TEST_F(RoutingTest, APressReleasedOutsideItsButtonIsNoClickAndTheStickNeverHearsIt) {
  StickProbe stick;
  auto* ok = Get("C/Ok")->GetComponent<Button>();
  const Vector2 on = Centre() + Vector2(0, 600);
  Input::PushDown(0, Px(on));
  Frames(1);
  EXPECT_TRUE(ok->Pressed());
  EXPECT_NEAR(ok->GetTransform()->LocalScale().x, Button::PRESSED_SCALE, 1e-6f);
  // Ok reaches 75 units up from its centre and the five steps are 80 units each, so the first move
  // already leaves the button.
  Drag(on, on + Vector2(0, 400), 5);
  EXPECT_TRUE(clicks.empty());
  EXPECT_FALSE(ok->Pressed());
  EXPECT_FLOAT_EQ(ok->GetTransform()->LocalScale().x, 1.0f);
  // Moves count too: the widget that took the press keeps the whole gesture, even the part outside
  // its rectangle.
  EXPECT_EQ(stick.downs + stick.moves + stick.ups, 0);
  // Sliding off and back on before the release still clicks.
  Input::PushDown(0, Px(on));
  Frames(1);
  Input::PushMove(0, Px(on + Vector2(0, 400)));
  Frames(1);
  EXPECT_FALSE(ok->Pressed());
  Input::PushMove(0, Px(on));
  Frames(1);
  EXPECT_TRUE(ok->Pressed());
  Input::PushUp(0, Px(on));
  Frames(1);
  EXPECT_EQ(clicks, std::vector<std::string>{"C/Ok"});
}

TEST_F(UiTest, TogglesFlipOnAClickShowTheirMarkAndTellTheirListeners) {
  LoadTestLayout();
  auto* sound = Get("Popup/Sound")->GetComponent<Toggle>();
  std::vector<bool> heard;
  // The toggle starts on, so two taps must report false, then true. A call on registration would
  // add an entry.
  sound->AddListener([&](bool on) { heard.push_back(on); });
  EXPECT_TRUE(sound->IsOn());
  EXPECT_TRUE(Get("Sound/On")->ActiveSelf());
  EXPECT_FALSE(Get("Haptics/On")->ActiveSelf());
  Tap(CentreOf("Popup/Sound"));
  EXPECT_FALSE(sound->IsOn());
  EXPECT_FALSE(Get("Sound/On")->ActiveSelf());
  Tap(CentreOf("Popup/Sound"));
  EXPECT_EQ(heard, (std::vector<bool>{false, true}));
}

TEST_F(UiTest, TheSkinListCentresAndTellsTheCellAfterADragAFlingAndTheWheel) {
  LoadTestLayout();
  auto* list = Get("TestCanvas/Skins")->GetComponent<ScrollSnap>();
  ASSERT_NE(list, nullptr);
  std::vector<int> heard;
  list->onCentered = [&](int cell) { heard.push_back(cell); };
  EXPECT_EQ(list->CenteredCell(), 1);  // the starting cell
  const Vector2 centre = CentreOf("TestCanvas/Skins");
  EXPECT_NEAR(CentreOf("Cell1").x, centre.x, 0.01f);

  // A slow drag past half a cell settles on the next one.
  Drag(centre, centre - Vector2(260, 0), 60);
  // 260 units over 60 frames is about 4 a frame, so distance rather than speed turns the cell
  // here.
  Frames(90);
  EXPECT_EQ(list->CenteredCell(), 2);
  EXPECT_TRUE(list->Settled());
  EXPECT_NEAR(CentreOf("Cell2").x, centre.x, 0.01f);
  // A single entry: neither the starting cell nor the movement during the drag is reported.
  EXPECT_EQ(heard, std::vector<int>{2});

  // A short quick flick still turns a cell; a slow short drag springs back.
  Drag(centre, centre - Vector2(80, 0), 3);
  Frames(90);
  EXPECT_EQ(list->CenteredCell(), 3);
  // The same 80 units as the flick, but at little more than 1 unit a frame instead of about 27.
  Drag(centre, centre + Vector2(80, 0), 60);
  Frames(90);
  EXPECT_EQ(list->CenteredCell(), 3);
  // A long fast fling goes several cells, but not past the last one.
  Drag(centre, centre - Vector2(500, 0), 4);
  Frames(120);
  EXPECT_EQ(list->CenteredCell(), 4);
  EXPECT_EQ(heard.back(), 4);

  // The wheel steps back a cell per notch.
  Input::PushScroll(Px(centre), Vector2(0.0f, 1.0f));
  Frames(90);
  EXPECT_EQ(list->CenteredCell(), 3);
  EXPECT_EQ(heard.back(), 3);
}

TEST_F(UiTest, ATapOnAListCellWithAButtonClicksItAndADragFromItScrolls) {
  LoadTestLayout();
  GameObject* cell = Get("Cell1");
  cell->AddComponent<Button>();
  int clicks = 0;
  cell->GetComponent<Button>()->AddListener([&] { ++clicks; });
  auto* list = Get("TestCanvas/Skins")->GetComponent<ScrollSnap>();
  const Vector2 centre = CentreOf("TestCanvas/Skins");
  Tap(centre);
  EXPECT_EQ(clicks, 1);
  Drag(centre, centre - Vector2(300, 0), 30);
  Frames(90);
  // The count stays at 1 although the press began on the button, because the drag went to the
  // list.
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(list->CenteredCell(), 2);
}
}  // namespace

/*
 * Draws 3D models inside interface widgets with a GL renderer and judges the result by the pixels
 * of the picture read back. A test opens the GL target, loads a layout, hangs meshes under widgets
 * that have a model view, steps the engine and then draws. PixelRect turns a widget's canvas
 * rectangle into picture pixels, and CountIn splits the matching pixels into those inside and
 * outside it, which shows where a model was drawn, clipped or covered. The screen size given to
 * Input must equal the picture's size, or the two would not line up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "common/UiGlFixture.h"
#include "platform/assets/Assets.h"
#include "platform/assets/GltfIO.h"
#include "platform/device/Input.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiRenderer.h"

namespace {
// About a fifth of the 1242 x 2688 canvas each way, so the 700-unit view is about 140 pixels
// across.
constexpr int W = 248, H = 536;

// A dark screen with a white panel, a model view on it holding a red cube, and a green cover
// over the view's right half drawn after it; the view sits in a mask as wide as the screen.
const char* LAYOUT = R"({"name": "C", "canvas": {}, "children": [
    {"name": "Back", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]}, "image": {"color": "#202020"}},
    {"name": "Mask", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]}, "mask": true, "children": [
      {"name": "Panel", "rect": {"size": [700, 700], "pos": [0, 400]}, "image": {"color": "#FFFFFF"}},
      {"name": "View", "rect": {"size": [700, 700], "pos": [0, 400]}, "modelView": {"padding": 0.1}},
      {"name": "Cover", "active": false, "rect": {"size": [350, 700], "pos": [175, 400]}, "image": {"color": "#00FF00"}}
    ]}]})";

class UiModelViewTest : public UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    Input::SetScreenSize(Vector2(W, H));
  }
  static MaterialPtr Plain(Color c) {
    auto m = std::make_shared<Material>();
    m->SetMainColor(c);
    return m;
  }
  static MaterialPtr Jelly(Color c) {
    auto m = std::make_shared<Material>("Jelly");
    m->SetShaderName("Jelly");
    m->SetRenderQueue(3000);
    m->SetColor("_MainColor", c);
    // The fog colour is halfway from the main colour to white, with its own alpha: (0.43, 0.78,
    // 1.0) becomes (0.715, 0.89, 1.0) at 0.6.
    m->SetColor("_FogColor", Color(glm::mix(Vector3(c), Vector3(1.0f), 0.5f), 0.6f));
    m->SetFloat("_Frequency", 6.0f);
    m->SetFloat("_WaveSpeed", 3.0f);
    m->SetFloat("_Amplitude", 0.05f);
    return m;
  }
  // A model under `parent` on the interface layer, `size` across, placed in world units as a
  // widget's child would be.
  static GameObject* Model(GameObject* parent, MeshPtr mesh, MaterialPtr material, float size = 1.0f) {
    GameObject* go = GameObject::Create("Model", parent->GetTransform());
    go->SetLayer(Camera::UI_LAYER);
    go->GetTransform()->SetLocalScale(Vector3(size));
    auto* r = go->AddComponent<MeshRenderer>();
    r->SetMesh(std::move(mesh));
    r->SetSharedMaterial(std::move(material));
    return go;
  }
  // Draws the scene as it stands and does not step the engine, so tests that move a widget run
  // Frames first.
  ImageIO::Image Picture() {
    gl.renderer->Draw(engine->Scenes(), *camera, Vector2(W, H));
    return OffscreenGl::Read(W, H);
  }
  // The widget's rectangle in picture pixels (rows top first): x0, y0, x1, y1, ends excluded.
  static glm::ivec4 PixelRect(const char* path) {
    const UiRect r = Ui::Find(path)->GetComponent<RectTransform>()->CanvasRect();
    const float ppu = H / RectTransform::REFERENCE_HEIGHT;
    // Canvas y grows upwards and picture rows grow downwards, so the rectangle's top edge,
    // Max().y, gives the first row and min.y the end row.
    return {static_cast<int>(std::lround(r.min.x * ppu)), H - static_cast<int>(std::lround(r.Max().y * ppu)),
            static_cast<int>(std::lround(r.Max().x * ppu)), H - static_cast<int>(std::lround(r.min.y * ppu))};
  }
  // Pixels passing `test` inside and outside a pixel rectangle.
  template <class Test>
  static std::pair<int, int> CountIn(const ImageIO::Image& img, glm::ivec4 rect, Test test) {
    int in = 0, out = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        const uint8_t* p = img.At(x, y);
        if (!test(glm::ivec3(p[0], p[1], p[2]))) continue;
        // The ends are excluded, as in PixelRect, so a pixel on the right or bottom edge counts as
        // outside.
        const bool inside = x >= rect.x && x < rect.z && y >= rect.y && y < rect.w;
        ++(inside ? in : out);
      }
    return {in, out};
  }
  // The low limit on red leaves room for shading. The limits on green and blue reject the white
  // panel and a cube blended with it, and the #202020 background fails on red.
  static bool Red(glm::ivec3 c) { return c.x > 100 && c.y < 50 && c.z < 50; }
  static bool White(glm::ivec3 c) { return c.x > 240 && c.y > 240 && c.z > 240; }
};

TEST_F(UiModelViewTest, ACubeUnderAViewIsDrawnInsideTheViewOverThePanelUnderTheCoverAndFollowsTheWidget) {
  // A failed ASSERT inside Open returns from Open alone, so this wrapper is what stops the test
  // from going on without a GL target.
  ASSERT_NO_FATAL_FAILURE(gl.Open(W, H));
  GameObject* root = Layouts::LoadText(LAYOUT, "model-view.json");
  ASSERT_NE(root, nullptr);
  GameObject* view = Ui::Find("C/Mask/View");
  ASSERT_NE(view->GetComponent<UiModelView>(), nullptr);
  Model(view, Mesh::Cube(), Plain(Color(1.0f, 0.0f, 0.0f, 1.0f)), 40.0f);
  Frames(1);

  const glm::ivec4 rect = PixelRect("C/Mask/View");
  auto [inside, outside] = CountIn(Picture(), rect, Red);
  // About 140 x 140 = 19600 pixels, so more than 4900 must be red and, further down, more than
  // 1960 white.
  const int area = (rect.z - rect.x) * (rect.w - rect.y);
  // Framed to fill the rectangle up to its padding, and nothing of it outside.
  EXPECT_GT(inside, area / 4);
  EXPECT_EQ(outside, 0);
  // The panel drawn before the view still shows around the cube.
  EXPECT_GT(CountIn(Picture(), rect, White).first, area / 10);

  // The cover drawn after the view hides the cube's right half.
  Ui::Find("C/Mask/Cover")->SetActive(true);
  // The cover is 350 units wide and shifted by 175, so it spans exactly the view's right half,
  // about 70 x 140 pixels.
  const glm::ivec4 cover = PixelRect("C/Mask/Cover");
  const ImageIO::Image covered = Picture();
  EXPECT_EQ(CountIn(covered, cover, Red).first, 0);
  EXPECT_GT(CountIn(covered, cover, [](glm::ivec3 c) { return c.y > 240 && c.x < 20; }).first,
            (cover.z - cover.x) * (cover.w - cover.y) * 9 / 10);
  // The left half of the cube must remain: an eighth of the area is half of the quarter asked for
  // without the cover.
  EXPECT_GT(CountIn(covered, rect, Red).first, area / 8);
  Ui::Find("C/Mask/Cover")->SetActive(false);

  // Moved with its widget, it leaves its old place.
  view->GetComponent<RectTransform>()->SetAnchoredPosition(Vector2(0.0f, -500.0f));
  Frames(1);
  const glm::ivec4 moved = PixelRect("C/Mask/View");
  // With no overlap, the zero count outside the new rectangle also proves that nothing was left at
  // the old place.
  ASSERT_GT(moved.y, rect.w) << "the rectangles do not overlap";
  auto [there, elsewhere] = CountIn(Picture(), moved, Red);
  // The size on screen may differ by a tenth, since the edges can fall differently on the pixel
  // grid.
  EXPECT_NEAR(there, inside, inside / 10);
  EXPECT_EQ(elsewhere, 0);
}

TEST_F(UiModelViewTest, NothingIsDrawnWhileTheWidgetIsInactiveHiddenByItsGroupOrOutsideItsMask) {
  ASSERT_NO_FATAL_FAILURE(gl.Open(W, H));
  ASSERT_NE(Layouts::LoadText(LAYOUT, "model-view.json"), nullptr);
  GameObject* view = Ui::Find("C/Mask/View");
  Model(view, Mesh::Cube(), Plain(Color(1.0f, 0.0f, 0.0f, 1.0f)), 40.0f);
  auto* mask = Ui::Find("C/Mask")->GetComponent<RectTransform>();
  // The group sits on the mask, so its alpha reaches the panel as well as the view, but not the
  // background.
  auto* group = Ui::Find("C/Mask")->AddComponent<CanvasGroup>();
  Frames(1);
  const glm::ivec4 rect = PixelRect("C/Mask/View");
  // The baseline for the cases below. It must not be zero, or the checks for 0 red pixels would
  // prove nothing.
  const int full = CountIn(Picture(), rect, Red).first;
  ASSERT_GT(full, 0);

  struct Case {
    const char* what;
    std::function<void()> apply, undo;
    int least, most;  // of the red pixels seen in full
  };
  const Case cases[] = {
      {"inactive", [&] { view->SetActive(false); }, [&] { view->SetActive(true); }, 0, 0},
      {"its model inactive", [&] { view->GetTransform()->GetChild(0)->GetGameObject()->SetActive(false); },
       [&] { view->GetTransform()->GetChild(0)->GetGameObject()->SetActive(true); }, 0, 0},
      {"view switched off", [&] { view->GetComponent<UiModelView>()->SetEnabled(false); },
       [&] { view->GetComponent<UiModelView>()->SetEnabled(true); }, 0, 0},
      {"group alpha 0", [&] { group->SetAlpha(0.0f); }, [&] { group->SetAlpha(1.0f); }, 0, 0},
      // The mask's right edge through the view's middle: the left half stays.
      {"half masked",
       [&] {
         mask->SetAnchors(Vector2(0.0f), Vector2(0.5f, 1.0f));
         mask->SetSizeDelta(Vector2(0.0f));
       },
       [&] { mask->SetAnchors(Vector2(0.0f), Vector2(1.0f)); }, 35, 65},
      {"scrolled out of the mask",
       [&] { view->GetComponent<RectTransform>()->SetAnchoredPosition(Vector2(2000.0f, 400.0f)); },
       [&] { view->GetComponent<RectTransform>()->SetAnchoredPosition(Vector2(0.0f, 400.0f)); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.apply();
    Frames(1);
    // `rect` is not measured again after a change, so the count is of red pixels still seen at the
    // view's starting place.
    const int seen = CountIn(Picture(), rect, Red).first;
    // The limits are percentages of the baseline: with 10000 red pixels in full, 35 and 65 allow
    // 3500 to 6500.
    EXPECT_GE(seen, full * c.least / 100);
    EXPECT_LE(seen, full * c.most / 100);
    // Undoing the change keeps the cases independent and the baseline valid for the next one.
    c.undo();
  }
  // Half faded with the panel, the cube is still reddish but what lies behind shows through.
  group->SetAlpha(0.5f);
  const ImageIO::Image faded = Picture();
  // At half alpha the white panel over #202020 gives about 143 in each channel, and a pure red
  // cube at half alpha over that gives about (199, 72, 72). Green above 50 fails Red but passes
  // the reddish test on the next line.
  EXPECT_EQ(CountIn(faded, rect, Red).first, 0);
  EXPECT_GT(CountIn(faded, rect, [](glm::ivec3 c) { return c.x > c.y + 40 && c.y > 50; }).first, full * 3 / 4);
}

TEST_F(UiModelViewTest, TheCellsOfAScrollSnapListShowTheirOwnModelsAndFollowTheList) {
  ASSERT_NO_FATAL_FAILURE(gl.Open(W, H));
  GameObject* root = Layouts::LoadText(R"({"name": "C", "canvas": {}, "children": [
      {"name": "List", "rect": {"anchorMin": [0, 0.5], "anchorMax": [1, 0.5], "size": [0, 500]}, "mask": true,
       "image": {"color": "#FFFFFF"}, "scrollSnap": {"cellStep": 500}, "children": [
        {"name": "Content", "rect": {"size": [400, 400]}, "children": [
          {"name": "A", "rect": {"size": [400, 400]}, "modelView": {}},
          {"name": "B", "rect": {"size": [400, 400]}, "modelView": {}},
          {"name": "C", "rect": {"size": [400, 400]}, "modelView": {}}]}]}]})",
                                       "list.json");
  ASSERT_NE(root, nullptr);
  const Color colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  const char* cells[] = {"List/Content/A", "List/Content/B", "List/Content/C"};
  for (int i = 0; i < 3; ++i) Model(Ui::Find(cells[i]), Mesh::Cube(), Plain(colours[i]), 3.0f);
  Frames(2);
  // The colour at the screen's centre names the centred cell.
  auto centre = [&] {
    const ImageIO::Image img = Picture();
    const uint8_t* p = img.At(W / 2, H / 2);
    return glm::ivec3(p[0], p[1], p[2]);
  };
  auto* list = Ui::Find("C/List")->GetComponent<ScrollSnap>();
  // The order makes the list travel one cell at first, if it starts next to cell 0, then two
  // forwards and one back.
  for (int cell : {0, 2, 1}) {
    SCOPED_TRACE(cell);
    list->SnapTo(cell);
    Seconds(1.0);
    // A list still moving could show a neighbour or the gap between cells at the centre, so the
    // picture waits until it has settled.
    ASSERT_TRUE(list->Settled());
    const glm::ivec3 c = centre();
    // Checking the dark channels as well rules out the list's white background, which would pass
    // the bright one. For cell 2, blue must be above 100 and red and green below 50.
    for (int ch = 0; ch < 3; ++ch)
      if (colours[cell][ch] > 0.5f)
        EXPECT_GT(c[ch], 100);
      else
        EXPECT_LT(c[ch], 50);
  }
}

// Jellies in a row of white panels, as the skin cells show them, and a plain cube: written to
// the build folder to be looked at.
TEST_F(UiModelViewTest, JelliesInWhitePanelsReadAsTranslucentBodiesWithFullerEdges) {
  constexpr int PW = 540, PH = 1170;
  // Replaces the size set by SetUp before GL is opened at the larger one, so canvas and picture
  // agree again.
  Input::SetScreenSize(Vector2(PW, PH));
  ASSERT_NO_FATAL_FAILURE(gl.Open(PW, PH));
  GameObject* root = Layouts::LoadText(R"({"name": "C", "canvas": {}, "children": [
      {"name": "Back", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]}, "image": {"color": "#8FC3F2"}},
      {"name": "Row", "rect": {"size": [1200, 420], "pos": [0, 300]}, "children": [
        {"name": "P0", "rect": {"size": [280, 380], "pos": [-450, 0]}, "image": {"sprite": "panel", "type": "sliced"},
         "children": [{"name": "V", "rect": {"size": [240, 240], "pos": [0, 30]}, "modelView": {}}]},
        {"name": "P1", "rect": {"size": [280, 380], "pos": [-150, 0]}, "image": {"sprite": "panel", "type": "sliced"},
         "children": [{"name": "V", "rect": {"size": [240, 240], "pos": [0, 30]}, "modelView": {}}]},
        {"name": "P2", "rect": {"size": [280, 380], "pos": [150, 0]}, "image": {"sprite": "panel", "type": "sliced"},
         "children": [{"name": "V", "rect": {"size": [240, 240], "pos": [0, 30]}, "modelView": {}},
                      {"name": "Check", "rect": {"anchor": [1, 1], "size": [80, 80], "pos": [-30, -30]},
                       "image": {"sprite": "check", "color": "#3DCB6C"}}]},
        {"name": "P3", "rect": {"size": [280, 380], "pos": [450, 0]}, "image": {"sprite": "panel", "type": "sliced"},
         "children": [{"name": "V", "rect": {"size": [240, 240], "pos": [0, 30]}, "modelView": {}}]}]}]})",
                                       "jellies.json");
  ASSERT_NE(root, nullptr);
  const MeshPtr sphere = Mesh::Sphere(2.0f, 20, 14);
  // The skins' own parts, riding on top as a skin places them.
  auto part = [](const char* file) {
    GltfIO::Scene scene;
    std::string error;
    EXPECT_TRUE(GltfIO::Load(std::string(WOBBLE_SOURCE_ASSETS) + "/Skin/parts/" + file, scene, error)) << error;
    // Takes the mesh of the first node that has one. If the file fails to load, the failure is
    // recorded and a cube stands in, so the picture can still be drawn.
    for (auto& n : scene.nodes)
      if (n.mesh) return n.mesh;
    return Mesh::Cube();
  };
  auto wear = [](GameObject* body, MeshPtr mesh, Color colour, Vector3 at) {
    // The part becomes a child of the jelly's body, so `at` is in the body's local units and the
    // part scales and moves with it.
    Model(body, std::move(mesh), Plain(colour))->GetTransform()->SetLocalPosition(at);
  };
  GameObject* royal = Model(Ui::Find("C/Row/P0/V"), sphere, Jelly(Color(0.61f, 0.55f, 1.0f, 0.7f)));
  wear(royal, part("crown.gltf"), Color(1.0f, 0.83f, 0.3f, 1.0f), Vector3(0.0f, 0.92f, 0.0f));
  Model(Ui::Find("C/Row/P1/V"), sphere, Jelly(Color(0.43f, 0.78f, 1.0f, 0.7f)));
  GameObject* party = Model(Ui::Find("C/Row/P2/V"), sphere, Jelly(Color(1.0f, 0.48f, 0.42f, 0.7f)));
  wear(party, part("hat.gltf"), Color(1.0f, 0.37f, 0.64f, 1.0f), Vector3(0.0f, 0.95f, 0.0f));
  // A skin not yet opened: the dark silhouette.
  GameObject* locked = Model(Ui::Find("C/Row/P3/V"), sphere, Jelly(Color(0.1f, 0.1f, 0.1f, 0.7f)));
  wear(locked, part("crown.gltf"), Color(0.1f, 0.1f, 0.1f, 1.0f), Vector3(0.0f, 0.92f, 0.0f));
  Frames(2);
  // Picture is fixed to W x H, so this test draws and reads back at its own size.
  gl.renderer->Draw(engine->Scenes(), *camera, Vector2(PW, PH));
  const ImageIO::Image img = OffscreenGl::Read(PW, PH);
  std::string error;
  // Written before the colour checks, so the picture is there to look at even when they fail.
  EXPECT_TRUE(ImageIO::WritePng(std::string(WOBBLE_BINARY_DIR) + "/ui-model-views.png", img, error)) << error;

  // The blue jelly: tinted, and paler than its colour where the panel shows through.
  const UiRect r = Ui::Find("C/Row/P1/V")->GetComponent<RectTransform>()->CanvasRect();
  const float ppu = PH / RectTransform::REFERENCE_HEIGHT;
  auto at = [&](Vector2 units) {
    // Flips y as PixelRect does, with a further - 1 because this names one pixel and not an
    // excluded end. A y of 1674 units on a 2688-unit canvas gives 728, so row 1170 - 1 - 728 =
    // 441.
    const uint8_t* p = img.At(static_cast<int>(units.x * ppu), PH - 1 - static_cast<int>(units.y * ppu));
    return glm::ivec3(p[0], p[1], p[2]);
  };
  const glm::ivec3 middle = at(r.Center());
  // The jelly's own colour is about (110, 199, 255), so blue leads red by far more than 40, and
  // the margin leaves room for the white that shows through.
  EXPECT_GT(middle.z, middle.x + 40) << "blue";
  EXPECT_GT(middle.x, 60) << "not opaque blue: the white behind shows";
  const glm::ivec3 dark = at(Ui::Find("C/Row/P3/V")->GetComponent<RectTransform>()->CanvasRect().Center());
  // The three channels together must stay below 450, an average of 150: the near-black tint is
  // itself translucent, so the white panel lightens it.
  EXPECT_LT(dark.x + dark.y + dark.z, 3 * 150) << "the silhouette is dark";
}
}  // namespace

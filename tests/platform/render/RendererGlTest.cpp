/*
 * Draws small scenes with the OpenGL renderer into a 160 by 120 offscreen window and judges them
 * by pixel colours and draw counters. Tests place objects with Box or Jelly, then call Draw, which
 * renders the whole frame anew and reads one pixel back; DrawAt does the same at the pixel where a
 * world point lands. LookDown comes before DrawAt, since the projection needs the camera's pose
 * and screen size. Quality settings and overlay drawers are reached through static calls, so the
 * tests that change them put them back. Colour checks are mostly thresholds, which leaves room for
 * lighting and blending.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/EngineFixture.h"
#include "common/OffscreenGl.h"
#include "platform/render/Camera.h"
#include "platform/render/FrameCapture.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/QualitySettings.h"
#include "platform/render/RenderSettings.h"
#include "platform/scene/GameObject.h"

namespace {
// The sides differ, so a swapped width and height would show up in the viewport size check.
constexpr int W = 160, H = 120;

// Adds an open GL window and one camera to the engine fixture. The camera keeps its initial pose
// unless a test moves it, and in that pose it sees objects placed along +z.
class RendererTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A fatal failure inside Open ends SetUp here, and the test body is then skipped, so no test
    // draws without a window.
    ASSERT_NO_FATAL_FAILURE(gl.Open(W, H));
    camera = GameObject::Create("Camera")->AddComponent<Camera>();
  }
  void TearDown() override {
    // Undoes SetUp in reverse order: the window closes while the engine still exists.
    gl.Close();
    EngineTest::TearDown();
  }
  // Every call makes a new material, so recolouring one box or changing its queue leaves the
  // others alone. The scale of 2 can be replaced afterwards, as the ground and room boxes do.
  static GameObject* Box(const std::string& name, Vector3 pos, Color color) {
    GameObject* go = GameObject::Create(name);
    go->GetTransform()->SetPosition(pos);
    go->GetTransform()->SetLocalScale(Vector3(2.0f));
    auto* r = go->AddComponent<MeshRenderer>();
    r->SetMesh(Mesh::Cube());
    auto m = std::make_shared<Material>();
    m->SetMainColor(color);
    r->SetSharedMaterial(m);
    return go;
  }
  // The frame's colour at a pixel, 0..255, origin bottom-left.
  glm::ivec4 Draw(int x = W / 2, int y = H / 2) {
    // Each call renders a full frame, so reading two pixels of one scene draws it twice. Counters
    // and overlay calls add up or reset accordingly, and a test must read LastStats before drawing
    // again.
    gl.renderer->Draw(engine->Scenes(), *camera, gl.window->DrawableSize());
    unsigned char px[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return glm::ivec4(px[0], px[1], px[2], px[3]);
  }
  // Blue must be bright and clearly above red. White (255, 255, 255) fails because 255 is not
  // above 295, while a bright pure blue surface such as (0, 0, 255) passes, so blue objects need
  // another check.
  static bool IsSky(glm::ivec4 c) { return c.z > 200 && c.z > c.x + 40; }
  // Starts from a Box and then replaces its mesh, scale and material. The amplitude is the one
  // shader value that callers choose; with 0 the test gets its still reference shape.
  static GameObject* Jelly(Vector3 pos, float amplitude) {
    GameObject* go = Box("Jelly", pos, Color(1.0f));
    auto* r = go->GetComponent<MeshRenderer>();
    r->SetMesh(Mesh::Sphere(2.0f, 20, 14));
    go->GetTransform()->SetLocalScale(Vector3(3.0f));
    auto m = std::make_shared<Material>("Jelly");
    m->SetShaderName("Jelly");
    m->SetRenderQueue(3000);
    m->SetColor("_MainColor", Color(0.3f, 0.5f, 1.0f, 0.7f));
    m->SetFloat("_Frequency", 8.0f);
    m->SetFloat("_WaveSpeed", 3.0f);
    m->SetFloat("_Amplitude", amplitude);
    m->SetVector("_ImpactOrigin", Vector4(0.0f, -1.0f, 0.0f, 0.0f));
    r->SetSharedMaterial(m);
    return go;
  }
  // The camera high above the origin, looking straight down (+z up the picture).
  void LookDown(float height) {
    camera->GetTransform()->SetPosition(Vector3(0.0f, height, 0.0f));
    // The up vector cannot be the usual +y here, because it would be parallel to the view
    // direction and leave the roll undefined.
    camera->GetTransform()->SetRotation(math::LookRotation(Vector3(0.0f, -1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f)));
    // DrawAt projects before it draws, so the screen size has to be set by now for the projected
    // point to be in window pixels.
    camera->SetScreenSize(Vector2(W, H));
  }
  // The point must lie in view: the projected coordinates are cut to whole pixels without a range
  // check, and OpenGL leaves pixels read outside the window undefined.
  glm::ivec4 DrawAt(const Vector3& world) {
    const Vector3 s = camera->WorldToScreenPoint(world);
    return Draw(static_cast<int>(s.x), static_cast<int>(s.y));
  }
  // The plain sum of the three channels, 0 to 765, compares light on a grey ground without regard
  // to hue.
  static int Brightness(glm::ivec4 c) { return c.x + c.y + c.z; }

  OffscreenGl gl;
  Camera* camera = nullptr;
};

TEST_F(RendererTest, ABoxAheadOfTheCameraFillsTheCentreInItsColourAndTheSkyShowsAround) {
  Box("Red", {0.0f, 0.0f, 10.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  const glm::ivec4 centre = Draw();
  EXPECT_GT(centre.x, 90);
  EXPECT_LT(centre.y, 10);
  EXPECT_LT(centre.z, 10);
  // Pixel (2, 2) sits in the bottom-left corner, well clear of the box in the middle.
  EXPECT_TRUE(IsSky(Draw(2, 2)));
  EXPECT_EQ(gl.renderer->LastDrawCount(), 1);
}

TEST_F(RendererTest, RightIsRightAndUpIsUpAsTheCameraLooks) {
  // The camera turned to look along +x: a box to its right (-z) shows on the right half.
  camera->GetTransform()->SetRotation(math::LookRotation(Vector3(1, 0, 0)));
  Box("Right", {10.0f, 0.0f, -3.0f}, Color(0.0f, 1.0f, 0.0f, 1.0f));
  Box("Up", {10.0f, 3.0f, 0.0f}, Color(0.0f, 0.0f, 1.0f, 1.0f));
  // The sample columns are mirrored about the centre: 80 + 32 = 112 here and 80 - 32 = 48 for the
  // sky. A mirrored picture would fail both checks.
  const glm::ivec4 right = Draw(W / 2 + W / 5, H / 2);
  EXPECT_GT(right.y, 90);
  EXPECT_TRUE(IsSky(Draw(W / 2 - W / 5, H / 2)));
  // Row 60 + 30 = 90 counts from the bottom, so a picture drawn upside down would miss the box.
  // The box is blue like the sky, and the low red value tells them apart.
  const glm::ivec4 up = Draw(W / 2, H / 2 + H / 4);
  EXPECT_GT(up.z, 90);
  EXPECT_LT(up.x, 10);
}

// The first half leaves three boxes that must not appear, each for a different reason. The second
// half adds two visible ones on the same line of sight, where the nearer green one must win.
TEST_F(RendererTest, WhatIsOffBehindTheCameraOrHiddenByANearerBoxIsNotSeen) {
  Box("Behind", {0.0f, 0.0f, -10.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  GameObject* off = Box("Off", {0.0f, 0.0f, 8.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  off->SetActive(false);
  GameObject* disabled = Box("Disabled", {0.0f, 0.0f, 9.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  disabled->GetComponent<MeshRenderer>()->SetEnabled(false);
  EXPECT_TRUE(IsSky(Draw()));
  // The one behind the camera is culled before drawing.
  EXPECT_EQ(gl.renderer->LastDrawCount(), 0);
  Box("Far", {0.0f, 0.0f, 30.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  Box("Near", {0.0f, 0.0f, 10.0f}, Color(0.0f, 1.0f, 0.0f, 1.0f));
  const glm::ivec4 c = Draw();
  EXPECT_GT(c.y, 90);
  EXPECT_LT(c.x, 10);
}

// Both channels have to be present at once: red alone would mean the front box is missing, and
// blue alone would mean it was drawn as opaque.
TEST_F(RendererTest, ATranslucentBoxShowsWhatLiesBehindIt) {
  Box("Back", {0.0f, 0.0f, 20.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  Box("Glass", {0.0f, 0.0f, 10.0f}, Color(0.0f, 0.0f, 1.0f, 0.5f));
  const glm::ivec4 c = Draw();
  EXPECT_GT(c.x, 40);
  EXPECT_GT(c.z, 40);
}

TEST_F(RendererTest, AJellysTintWinsOverItsMainColour) {
  GameObject* jelly = Box("Jelly", {0.0f, 0.0f, 10.0f}, Color(1.0f));
  // The box starts out white, so a low green value proves that the colour set here replaced the
  // white rather than being mixed with it.
  jelly->GetComponent<MeshRenderer>()->GetMaterial()->SetColor("_MainColor", Color(1.0f, 0.0f, 0.0f, 1.0f));
  const glm::ivec4 c = Draw();
  EXPECT_GT(c.x, 90);
  EXPECT_LT(c.y, 10);
}

TEST_F(RendererTest, AMeshReplacedOnARendererIsDrawnAnew) {
  GameObject* box = Box("Box", {0.0f, 0.0f, 10.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  // This first draw matters: it gives the renderer the cube to cache before the mesh is swapped.
  EXPECT_GT(Draw().x, 90);
  // A flat plane seen edge-on covers nothing: the new mesh, not the cached cube, is drawn.
  box->GetComponent<MeshRenderer>()->SetMesh(Mesh::Plane(1.0f, 1.0f));
  EXPECT_TRUE(IsSky(Draw()));
}

// The drawers fill areas by clearing, which needs no shaders or geometry. The one of order 5
// clears everything to blue, then the one of order 10 clears the left half to green, so the two
// halves show both the order and the overlap.
TEST_F(RendererTest, OverlayDrawersPaintOverTheSceneInTheirOrderWithTheViewportSize) {
  Box("Red", {0.0f, 0.0f, 10.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  std::vector<std::string> calls;
  Vector2 seen(0.0f);
  // The later order paints last, whatever the order of adding.
  const int top = Renderer::AddOverlayDrawer(
      [&](const Vector2& viewport) {
        calls.push_back("top");
        seen = viewport;
        // The scissor limits the clear to columns 0 to 79. It is switched off again below, since
        // it would otherwise also cut the clears of whatever draws next.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, W / 2, H);
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
      },
      10);
  const int under = Renderer::AddOverlayDrawer(
      [&](const Vector2&) {
        calls.push_back("under");
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
      },
      5);
  // Column 40 lies inside the green half and column 120 outside it.
  const glm::ivec4 left = Draw(W / 4, H / 2);
  const glm::ivec4 right = Draw(3 * W / 4, H / 2);
  // The drawers hold references to local variables of this test, so they have to be removed before
  // those go out of scope.
  Renderer::RemoveOverlayDrawer(top);
  Renderer::RemoveOverlayDrawer(under);
  // Two frames were drawn, one for each sampled pixel, and each frame calls both drawers.
  EXPECT_EQ(calls, (std::vector<std::string>{"under", "top", "under", "top"}));
  EXPECT_EQ(seen, Vector2(W, H));
  EXPECT_GT(left.y, 200);
  EXPECT_GT(right.z, 200);
  EXPECT_LT(right.x, 10);
  // Removed drawers are not called again: the red box shows.
  EXPECT_GT(Draw().x, 90);
  EXPECT_EQ(calls.size(), 4u);
}

TEST_F(RendererTest, AFrameCaptureDrawsTheSceneAtTheAskedSizeFromTheLastCamera) {
  Box("Red", {0.0f, 0.0f, 10.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  // Render takes no camera argument, so a frame is drawn first to give it one to use.
  Draw();
  ImageIO::Image image;
  std::string error;
  // The size is tall where the window is wide, so an image that merely copied the window's shape
  // would not match.
  ASSERT_TRUE(FrameCapture::Render(90, 200, image, &error)) << error;
  ASSERT_EQ(image.width, 90);
  ASSERT_EQ(image.height, 200);
  EXPECT_GT(image.At(45, 100)[0], 90);  // the box in the middle
  EXPECT_LT(image.At(45, 100)[2], 10);
  const uint8_t* corner = image.At(1, 1);
  EXPECT_GT(corner[2], 200);  // sky around it
  // Sizes no framebuffer can have are refused with the reason.
  EXPECT_FALSE(FrameCapture::Render(0, 200, image, &error));
  // The message has to name the size as width, an x and height: 0 and 200 give 0x200.
  EXPECT_NE(error.find("0x200"), std::string::npos) << error;
}

TEST_F(RendererTest, TheGroundIsDarkerUnderARaisedCubeThatCastsItsShadowAndNotWhenItCastsNone) {
  LookDown(30.0f);
  GameObject* ground = Box("Ground", {0.0f, -0.5f, 0.0f}, Color(0.8f, 0.8f, 0.8f, 1.0f));
  // The slab is 1 thick and centred at -0.5, which puts its upper face at y = 0, the height the
  // shadow points are worked out for.
  ground->GetTransform()->SetLocalScale(Vector3(80.0f, 1.0f, 80.0f));
  GameObject* cube = Box("Cube", {0.0f, 6.0f, 0.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  // Where the sun's ray through the cube meets the ground, and the same spot mirrored.
  const Vector3 toLight = glm::normalize(RenderSettings::Current().toLight);
  // Steps back along the light direction until the height reaches 0. With a direction of (0.6,
  // 0.8, 0) the factor is 6 / 0.8 = 7.5 and the point is (-4.5, 0, 0). The light must come from
  // above and at a slant: a y of 0 divides by zero, and straight overhead both points coincide
  // under the cube.
  const Vector3 shade = Vector3(0.0f, 6.0f, 0.0f) - toLight * (6.0f / toLight.y);
  const Vector3 beside(-shade.x, 0.0f, -shade.z);
  for (bool casts : {true, false}) {
    SCOPED_TRACE(casts ? "casting" : "not casting");
    cube->GetComponent<MeshRenderer>()->SetCastShadows(casts);
    const int under = Brightness(DrawAt(Vector3(shade.x, 0.0f, shade.z)));
    const int lit = Brightness(DrawAt(beside));
    if (casts) {
      // The shaded spot must lose over a quarter of its brightness: with lit at 600, under has to
      // be below 450.
      EXPECT_LT(under, lit * 3 / 4);
      EXPECT_GE(gl.renderer->LastStats().shadowDrawCalls, 1);
    } else {
      // Without the shadow the two spots are equally lit up to a small rounding difference, which
      // also shows that the cube itself covers neither of them.
      EXPECT_NEAR(under, lit, 6);
    }
  }
}

// Runs the scene of a raised cube over a ground twice, changing only the culling mask, and checks
// the cube's own pixel and its shadow together so that neither can appear without the other.
TEST_F(RendererTest, AnObjectOnTheInterfaceLayerIsNeitherDrawnNorCastsAShadowUnlessTheCameraAsks) {
  LookDown(30.0f);
  GameObject* ground = Box("Ground", {0.0f, -0.5f, 0.0f}, Color(0.8f, 0.8f, 0.8f, 1.0f));
  ground->GetTransform()->SetLocalScale(Vector3(80.0f, 1.0f, 80.0f));
  GameObject* cube = Box("Cube", {0.0f, 6.0f, 0.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  cube->SetLayer(Camera::UI_LAYER);
  const Vector3 toLight = glm::normalize(RenderSettings::Current().toLight);
  const Vector3 shade = Vector3(0.0f, 6.0f, 0.0f) - toLight * (6.0f / toLight.y);
  const Vector3 beside(-shade.x, 0.0f, -shade.z);
  struct Case {
    uint32_t mask;
    bool drawn;
  };
  // The camera's initial mask is read into the first case before the loop changes it.
  for (const Case& c : {Case{camera->CullingMask(), false}, Case{~0u, true}}) {
    SCOPED_TRACE(c.drawn ? "every layer" : "the default mask");
    camera->SetCullingMask(c.mask);
    const glm::ivec4 top = DrawAt(Vector3(0.0f, 6.0f, 0.0f));
    // Ground and cube are told apart by hue. Grey has red equal to green, so 180 against 180 + 60
    // fails, while the red cube passes.
    EXPECT_EQ(top.x > top.y + 60, c.drawn) << top.x << "," << top.y;
    const int under = Brightness(DrawAt(Vector3(shade.x, 0.0f, shade.z)));
    const int lit = Brightness(DrawAt(beside));
    if (c.drawn)
      EXPECT_LT(under, lit * 3 / 4);
    else
      EXPECT_NEAR(under, lit, 6);
  }
}

TEST_F(RendererTest, ACubeFadedToAFifthShowsTheColourBehindIt) {
  Box("Back", {0.0f, 0.0f, 20.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  // The back cube alone gives the baseline, so the limits below do not depend on how strongly the
  // scene is lit.
  const glm::ivec4 alone = Draw();
  Box("Faded", {0.0f, 0.0f, 10.0f}, Color(0.0f, 0.0f, 1.0f, 0.2f));
  const glm::ivec4 c = Draw();
  EXPECT_GT(c.x, c.z) << "mostly the red behind";
  // At an alpha of 0.2 a plain blend keeps about 0.8 of the red behind; half is the lower limit.
  EXPECT_GT(c.x, alone.x / 2);
  EXPECT_GT(c.z, alone.z + 10) << "with a little of the faded blue";
}

// The same half-clear green cube is placed first behind the solid one and then in front. Behind,
// the pixel must stay as it was without the cube; in front, green must be added.
TEST_F(RendererTest, AnOpaqueCubeOfTheFirstQueueHidesATransparentOneBehindItButNotOneInFront) {
  GameObject* solid = Box("Solid", {0.0f, 0.0f, 10.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  solid->GetComponent<MeshRenderer>()->GetMaterial()->SetRenderQueue(2000);
  const glm::ivec4 alone = Draw();
  struct Case {
    const char* what;
    float z;
    bool shows;
  };
  for (const Case& c : {Case{"behind", 20.0f, false}, Case{"in front", 5.0f, true}}) {
    SCOPED_TRACE(c.what);
    GameObject* glass = Box("Glass", {0.0f, 0.0f, c.z}, Color(0.0f, 1.0f, 0.0f, 0.5f));
    glass->GetComponent<MeshRenderer>()->GetMaterial()->SetRenderQueue(3000);
    const glm::ivec4 seen = Draw();
    if (c.shows) {
      EXPECT_GT(seen.y, alone.y + 40);
    } else {
      EXPECT_NEAR(seen.x, alone.x, 2);
      EXPECT_NEAR(seen.y, alone.y, 2);
    }
    // The first glass cube has to be gone before the next is made, or the second case would see
    // both.
    DestroyImmediate(glass);
  }
}

// Compares two pictures pixel by pixel, counting those that switch between sky and body in either
// direction. Only the outline counts; a change of shade inside the body does not.
TEST_F(RendererTest, TheWobbleMovesTheJellysSilhouetteWhenItsAmplitudeChanges) {
  GameObject* jelly = Jelly({0.0f, 0.0f, 12.0f}, 0.0f);
  Draw();
  const ImageIO::Image still = OffscreenGl::Read(W, H);
  int body = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      body += !IsSky(glm::ivec4(still.At(x, y)[0], still.At(x, y)[1], still.At(x, y)[2], 255));
  // Guards the comparison below: if the jelly were missing, there would be no outline to compare.
  EXPECT_GT(body, 300) << "the jelly is drawn";
  // Changes the material already in use, so the renderer has to pick up the new value on the next
  // draw.
  jelly->GetComponent<MeshRenderer>()->SharedMaterial()->SetFloat("_Amplitude", 0.15f);
  Draw();
  const ImageIO::Image wobbling = OffscreenGl::Read(W, H);
  int changed = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool a = IsSky(glm::ivec4(still.At(x, y)[0], still.At(x, y)[1], still.At(x, y)[2], 255));
      const bool b = IsSky(glm::ivec4(wobbling.At(x, y)[0], wobbling.At(x, y)[1], wobbling.At(x, y)[2], 255));
      changed += a != b;
    }
  EXPECT_GT(changed, 20) << "pixels that moved between body and sky";
}

// Draws 20 cubes and then 900 and expects the same number of draw calls, which holds only if cubes
// with one mesh and matching materials are batched together.
TEST_F(RendererTest, DrawCallsDoNotGrowWithTheNumberOfCubes) {
  LookDown(100.0f);
  auto material = std::make_shared<Material>();
  material->SetMainColor(Color(0.9f, 0.6f, 0.2f, 1.0f));
  const MeshPtr mesh = Mesh::Cube();
  std::vector<int> calls;
  std::vector<GameObject*> cubes;
  for (int count : {20, 900}) {
    for (GameObject* go : cubes) DestroyImmediate(go);
    cubes.clear();
    for (int i = 0; i < count; ++i) {
      // Lays the cubes out in rows of 30, 2.5 apart, leaving gaps of 0.5. Cube 31 has column 1 and
      // row 1, so it stands at (-34.5, 0, -34.5); 900 cubes fill 30 rows.
      GameObject* go = Box("Cube", {(i % 30) * 2.5f - 37.0f, 0.0f, (i / 30) * 2.5f - 37.0f}, Color(1.0f));
      cubes.push_back(go);
      auto* r = go->GetComponent<MeshRenderer>();
      r->SetMesh(mesh);
      // Replaces the material Box made, so that the cubes start from one shared material.
      r->SetSharedMaterial(material);
      // Each cube works on its own copy, as the game's cubes do when they change queue.
      if (i % 2) r->GetMaterial()->SetRenderQueue(2000);
    }
    Draw();
    // This counter goes up per object drawn, unlike drawCalls below, and it confirms that all the
    // cubes are in view.
    EXPECT_EQ(gl.renderer->LastDrawCount(), count);
    calls.push_back(gl.renderer->LastStats().drawCalls);
  }
  EXPECT_EQ(calls[0], calls[1]);
  EXPECT_LE(calls[1], 4) << "the cube batch and its shadow";
  // A cube has 12 triangles, so 900 give at least 10800; the shadow pass may add more.
  EXPECT_GE(gl.renderer->LastStats().triangles, 900 * 12);
}

TEST_F(RendererTest, BackFacesAreCulledSoFromInsideAClosedBoxTheSkyShows) {
  GameObject* room = Box("Room", {0.0f, 0.0f, 0.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  room->GetTransform()->SetLocalScale(Vector3(10.0f));
  // The camera stands at the centre of the cube, so it faces the inner sides only.
  EXPECT_TRUE(IsSky(Draw()));
  // From outside its faces show.
  camera->GetTransform()->SetPosition(Vector3(0.0f, 0.0f, -20.0f));
  EXPECT_GT(Draw().x, 90);
}

// Measures the same shaded spot under three settings: the starting ones, a larger map with more
// taps, and a very short shadow range.
TEST_F(RendererTest, ShadowMapAndFilterFollowTheQualitySettings) {
  // The software driver here starts on the cheap settings; the game may ask for more.
  EXPECT_EQ(QualitySettings::ShadowMapSize(), 1024);
  EXPECT_EQ(QualitySettings::ShadowFilterTaps(), 1);
  EXPECT_EQ(QualitySettings::Multisampling(), 1);
  LookDown(30.0f);
  GameObject* ground = Box("Ground", {0.0f, -0.5f, 0.0f}, Color(0.8f, 0.8f, 0.8f, 1.0f));
  ground->GetTransform()->SetLocalScale(Vector3(80.0f, 1.0f, 80.0f));
  Box("Cube", {0.0f, 6.0f, 0.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  const Vector3 toLight = glm::normalize(RenderSettings::Current().toLight);
  const Vector3 shade = Vector3(0.0f, 6.0f, 0.0f) - toLight * (6.0f / toLight.y);
  const int cheap = Brightness(DrawAt(Vector3(shade.x, 0.0f, shade.z)));
  QualitySettings::SetShadowMap(2048, 4);
  const int fine = Brightness(DrawAt(Vector3(shade.x, 0.0f, shade.z)));
  EXPECT_NEAR(fine, cheap, 20) << "the middle of the shadow is as dark either way";
  // A shadow range too short to reach the cube's shadow leaves the ground lit.
  QualitySettings::SetShadowDistance(2.0f);
  const int outOfRange = Brightness(DrawAt(Vector3(shade.x, 0.0f, shade.z)));
  // The inverse of the three-quarter rule used for shadows: with cheap at 300, the unshaded ground
  // must exceed 400.
  EXPECT_GT(outOfRange, cheap * 4 / 3);
  // Later tests share these settings. The checks above are EXPECT, not ASSERT, so a failed one
  // still lets these two lines run.
  QualitySettings::SetShadowDistance(150.0f);
  QualitySettings::SetShadowMap(1024, 1);
}

TEST_F(RendererTest, MultisamplingAskedForSmoothsTheWindowsEdgesAndNeverChangesPictures) {
  // A box turned 30° about the view axis: its slanted edges step from box to sky without multisampling.
  GameObject* box = Box("Tilted", {0.0f, 0.0f, 10.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  box->GetTransform()->SetRotation(math::Euler(0.0f, 0.0f, 30.0f));
  // Counts mixed pixels in the frame last drawn. A half and half mix of (200, 0, 0) and (100, 150,
  // 250) is (150, 75, 125) and counts; either colour alone does not.
  auto blends = [&] {
    const ImageIO::Image image = OffscreenGl::Read(W, H);
    int between = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint8_t* p = image.At(x, y);
        // Neither the box's red nor the sky's blue: a pixel shared by both.
        between += p[0] > 60 && p[2] > 60 && p[2] < 200;
      }
    return between;
  };
  Draw();
  const int plain = blends();
  QualitySettings::SetMultisampling(4);
  // The new sample count needs a fresh frame before the pixels are read again.
  Draw();
  const int smooth = blends();
  ImageIO::Image picture;
  std::string error;
  // This picture is taken while the window still uses 4 samples; the second one is taken after the
  // setting is back at 1.
  ASSERT_TRUE(gl.renderer->DrawToImage(engine->Scenes(), *camera, W, H, picture, &error)) << error;
  QualitySettings::SetMultisampling(1);
  EXPECT_LT(plain, 10);
  EXPECT_GT(smooth, 40);
  // Pictures come out the same whatever the window's setting, so they stay reproducible.
  ImageIO::Image again;
  ASSERT_TRUE(gl.renderer->DrawToImage(engine->Scenes(), *camera, W, H, again, &error)) << error;
  // Compared byte by byte, with no tolerance.
  EXPECT_EQ(picture.rgba, again.rgba);
}

}  // namespace

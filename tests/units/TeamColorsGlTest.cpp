#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/EngineFixture.h"
#include "common/OffscreenGl.h"
#include "core/Util.h"
#include "platform/render/Camera.h"
#include "platform/render/ColourVision.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "units/TeamColors.h"

namespace {
constexpr int W = 160, H = 120;

// CIE76 says 2.3 is just noticeable for two large patches side by side. Team colours are told
// apart at a glance on small, moving, lit shapes on a phone, so they must be far beyond that:
// 20 is where two colours read as different colours rather than shades of one.
constexpr float CLEARLY_APART = 20.0f;

Color Opaque(const char* html) { return Util::ToColor(html, 1.0f); }

float DeuteranopeDifference(const Color& a, const Color& b) {
  return ColourVision::DeltaE76(ColourVision::SimulateDeuteranopia(a), ColourVision::SimulateDeuteranopia(b));
}

TEST(TeamColorsTest, TheTeamColoursStayClearlyApartForADeuteranope) {
  struct Row {
    const char* blue;
    const char* red;
  };
  for (Row row : {Row{TeamColors::BLUE, TeamColors::RED}, Row{TeamColors::BLUE_TRAIL, TeamColors::RED}}) {
    const float seen = DeuteranopeDifference(Opaque(row.blue), Opaque(row.red));
    EXPECT_GT(seen, CLEARLY_APART) << row.blue << " against " << row.red;
  }
}

TEST(TeamColorsTest, TheSimulationKeepsGreysAndFoldsRedOntoGreen) {
  // A model that moved greys or still told red from green apart would make the check above vacuous:
  // this green is far from the team red for normal vision and nearly the same for a deuteranope.
  for (float v : {0.0f, 0.5f, 1.0f})
    EXPECT_LT(ColourVision::DeltaE76(ColourVision::SimulateDeuteranopia(Color(v, v, v, 1.0f)), Color(v, v, v, 1.0f)),
              1.0f)
        << v;
  EXPECT_LT(DeuteranopeDifference(Opaque("#FF4040"), Opaque("#78A830")), CLEARLY_APART / 2.0f);
  EXPECT_GT(ColourVision::DeltaE76(Opaque("#FF4040"), Opaque("#78A830")), 50.0f);
}

class TeamColorsPictureTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(gl.Open(W, H));
    camera = GameObject::Create("Camera")->AddComponent<Camera>();
    camera->SetScreenSize(Vector2(W, H));
  }
  void TearDown() override {
    gl.Close();
    EngineTest::TearDown();
  }
  static void Cube(Vector3 pos, const char* html) {
    GameObject* go = GameObject::Create("Cube");
    go->GetTransform()->SetPosition(pos);
    go->GetTransform()->SetLocalScale(Vector3(2.0f));
    auto* r = go->AddComponent<MeshRenderer>();
    r->SetMesh(Mesh::Cube());
    auto m = std::make_shared<Material>();
    m->SetMainColor(Opaque(html));
    r->SetSharedMaterial(m);
  }
  // The mean colour of a small patch around a point of the picture (rows top first).
  static Color Patch(const ImageIO::Image& image, int cx, int cy) {
    Color sum(0.0f);
    int n = 0;
    for (int y = cy - 2; y <= cy + 2; ++y)
      for (int x = cx - 2; x <= cx + 2; ++x, ++n) {
        const uint8_t* p = image.At(x, y);
        sum += Color(p[0], p[1], p[2], 255.0f) / 255.0f;
      }
    return sum / static_cast<float>(n);
  }

  OffscreenGl gl;
  Camera* camera = nullptr;
};

TEST_F(TeamColorsPictureTest, ABlueAndARedCubeAsDrawnStayClearlyApartForADeuteranope) {
  Cube({-2.5f, 0.0f, 10.0f}, TeamColors::BLUE);
  Cube({2.5f, 0.0f, 10.0f}, TeamColors::RED);
  Frames(1);
  gl.renderer->Draw(engine->Scenes(), *camera, gl.window->DrawableSize());
  const ImageIO::Image image = OffscreenGl::Read(W, H);
  // Both face the camera square on, so the same light falls on the faces sampled.
  const Vector3 blueAt = camera->WorldToScreenPoint({-2.5f, 0.0f, 10.0f});
  const Vector3 redAt = camera->WorldToScreenPoint({2.5f, 0.0f, 10.0f});
  const Color blue = Patch(image, static_cast<int>(blueAt.x), H - 1 - static_cast<int>(blueAt.y));
  const Color red = Patch(image, static_cast<int>(redAt.x), H - 1 - static_cast<int>(redAt.y));
  // Each patch lies on its own cube's lit front face, not on the sky or the other cube.
  const Color blueColor = Opaque(TeamColors::BLUE), redColor = Opaque(TeamColors::RED);
  EXPECT_LT(ColourVision::DeltaE76(blue, blueColor), ColourVision::DeltaE76(blue, redColor));
  EXPECT_LT(ColourVision::DeltaE76(red, redColor), ColourVision::DeltaE76(red, blueColor));
  const float seen = DeuteranopeDifference(blue, red);
  EXPECT_GT(seen, CLEARLY_APART) << "normal vision " << ColourVision::DeltaE76(blue, red);
}
}  // namespace

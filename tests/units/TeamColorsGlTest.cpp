#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/EngineFixture.h"
#include "common/MatchFixture.h"
#include "common/OffscreenGl.h"
#include "core/Util.h"
#include "platform/render/Camera.h"
#include "platform/render/ColourVision.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "presentation/CameraManager.h"
#include "units/JellyUnit.h"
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

 public:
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

 protected:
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

// The match as it is drawn: a BLUE and a RED computer jelly and the player's jelly (BLUE, in the
// skin a fresh save wears) side by side on the arena's ground, in one picture. The translucent
// bodies show much of the light ground through them, which brings their tints closer together
// than the team colours themselves; read from the picture, they must stay clearly apart for a
// deuteranope. (The plates and the models on them wear the same materials for both teams, so there
// is no team colour to compare there.)
class TeamColorsMatchTest : public match_test::MatchTest {
 protected:
  static constexpr int PW = 640, PH = 360;
  void SetUp() override {
    MatchTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(gl.Open(PW, PH));
  }
  void TearDown() override {
    MatchTest::TearDown();
    gl.Close();
  }
  OffscreenGl gl;
};

TEST_F(TeamColorsMatchTest, TheJelliesOfTheTwoTeamsAsDrawnInAMatchStayClearlyApartForADeuteranope) {
  StartScene();
  JellyUnit* blue = nullptr;
  JellyUnit* red = nullptr;
  for (AIUnit* unit : gm->GetAIManager()->GetAIUnits()) {
    if (!blue && unit->GetTeamType() == TeamType::BLUE) blue = unit;
    if (!red && unit->GetTeamType() == TeamType::RED) red = unit;
  }
  JellyUnit* player = gm->GetPlayerUnit();
  ASSERT_TRUE(blue && red && player);
  // In a row on the open ground of the player's start, seen from the front and above; the other
  // jellies out of the way.
  const Vector3 look = player->GetTransform()->Position();
  const float gap = player->GetJellyRenderSize() * 1.6f;
  struct Body {
    const char* name;
    JellyUnit* jelly;
    float x;
  };
  const Body bodies[] = {{"BLUE computer", blue, -gap}, {"player", player, 0.0f}, {"RED computer", red, gap}};
  for (AIUnit* unit : gm->GetAIManager()->GetAIUnits())
    if (unit != blue && unit != red) unit->GetTransform()->SetPosition(Vector3(0.0f, -500.0f, 0.0f));
  for (const Body& b : bodies) b.jelly->GetTransform()->SetPosition(look + Vector3(b.x, 0.0f, 0.0f));
  Camera* camera = CameraManager::Instance()->GetMainCamera();
  const float height = player->GetJellyRenderSize() * 0.5f;
  const Vector3 aim = look + Vector3(0.0f, height * 0.5f, 0.0f);
  camera->GetTransform()->SetPosition(aim + Vector3(0.0f, gap * 1.2f, -gap * 2.2f));
  camera->GetTransform()->SetRotation(math::LookRotation(aim - camera->GetTransform()->Position()));
  camera->SetScreenSize(Vector2(PW, PH));
  gl.renderer->Draw(engine->Scenes(), *camera, gl.window->DrawableSize());
  const ImageIO::Image image = OffscreenGl::Read(PW, PH);
  std::string error;
  // Kept beside the build for a look.
  ImageIO::WritePng(std::string(WOBBLE_BINARY_DIR) + "/team-colours.png", image, error);

  std::map<std::string, Color> seen;
  for (const Body& b : bodies) {
    // Right of the body's middle, clear of the highlight at its upper left, the name label above
    // and the cubes settled at the bottom.
    const Vector3 at = b.jelly->jellyMeshRenderer->WorldBounds().center + Vector3(height * 0.3f, 0.0f, 0.0f);
    const Vector3 s = camera->WorldToScreenPoint(at);
    ASSERT_GT(s.z, 0.0f) << b.name;
    ASSERT_TRUE(s.x > 3 && s.x < PW - 3 && s.y > 3 && s.y < PH - 3) << b.name << " is out of the picture";
    seen[b.name] = TeamColorsPictureTest::Patch(image, static_cast<int>(s.x), PH - 1 - static_cast<int>(s.y));
  }
  const Color ground = TeamColorsPictureTest::Patch(image, PW / 2, PH - 8);
  // Each patch is a jelly's body, not the ground behind it: the tints show.
  for (const auto& [name, colour] : seen)
    EXPECT_GT(ColourVision::DeltaE76(colour, ground), 5.0f) << name << " reads as the ground";
  EXPECT_GT(seen["BLUE computer"].z, seen["BLUE computer"].x);
  EXPECT_GT(seen["RED computer"].x, seen["RED computer"].z);
  const float apart = DeuteranopeDifference(seen["BLUE computer"], seen["RED computer"]);
  EXPECT_GT(apart, CLEARLY_APART) << "normal vision "
                                  << ColourVision::DeltaE76(seen["BLUE computer"], seen["RED computer"]);
  // The player's jelly wears its skin, not a team tint, so it is only reported.
  std::printf("BLUE / RED computer jellies: deuteranope %.1f (normal %.1f); player's skin / RED: deuteranope %.1f\n",
              apart, ColourVision::DeltaE76(seen["BLUE computer"], seen["RED computer"]),
              DeuteranopeDifference(seen["player"], seen["RED computer"]));
}
}  // namespace

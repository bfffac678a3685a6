/*
 * Tests how a team's plate turns delivered cubes into voxel models, part by part, and puts
 * finished models on display. Build() loads a stage through the hub with the given models and
 * fills the fixture's shared pointers, so the tests call it before anything else. Deliver() then
 * takes a cube through the jelly's hands to AddCube(), whose answer tells whether that cube
 * finished a model. Flights and growth run on simulated time, so the tests step the clock past
 * them before checking where things ended up.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "arena/TeamPlate.h"
#include "common/ArenaFixture.h"

namespace {
using CubeState = GameCube::CubeState;

// A small arena behind the match hub, whose plates build the models given to Build().
class TeamPlateTest : public ArenaTest {
 protected:
  // The content must be in `models` before LoadStage: the source installed by the base fixture
  // reads that member when the arena asks for it. The "Map" factory likewise has to be registered
  // first, so that the stage is made from this small template.
  void Build(std::vector<BaseModelPtr> content) {
    models = std::move(content);
    gm = MakeGameManager();
    Assets::RegisterFactory<Prefab>(
        "Map", [](std::string&) { return ArenaTemplates::MakeArenaTemplate(MazeOf(100.0f, 20.0f, 2.0f, 2.0f)); });
    gm->LoadStage(1);
    Frames(1);
    stage = gm->GetStageSetting();
    ASSERT_NE(stage, nullptr);
    plate = stage->GetBluePlate();
    // In front of the plate, since blue faces +z, so that a delivered cube has a real distance to
    // fly.
    jelly = MakeJelly(TeamType::BLUE, plate->GetTransform()->Position() + Vector3(0, 0, 20));
  }
  // A cube carried by the jelly, handed over as the match hub does; returns AddCube's answer.
  bool Deliver(GameCube** made = nullptr) {
    GameCube* cube = LooseCube(stage, jelly->GetTransform()->Position() + Vector3(0, 4, 0));
    jelly->Swallow(cube);
    // Sets the carried state directly, so a delivery needs no frames to pass and several can be
    // made at the same instant of game time.
    cube->SetCubeState(CubeState::IN_JELLY);
    cube->GetTransform()->SetParent(plate->GetTransform(), true);
    cube->TeamPlate();
    if (made) *made = cube;
    return plate->AddCube(cube);
  }
  // `model` counts in order of creation: 0 is the first model begun, and the one under
  // construction is last. Neither index is checked.
  GameObject* Part(int model, int part) const { return plate->GetPlateModels()[model]->Models[part].Get(); }
  GameObject* Root(int model) const { return plate->GetPlateModels()[model]->Root.Get(); }

  // Borrowed pointers, null until Build() has run.
  GameManager* gm = nullptr;
  StageSetting* stage = nullptr;
  TeamPlate* plate = nullptr;
  TestJelly* jelly = nullptr;
};

TEST_F(TeamPlateTest, ANewModelStartsWithHiddenPartsUnderItsNumberedRoot) {
  Build({MakeModel(1, {3, 2})});
  ASSERT_EQ(plate->GetPlateModels().size(), 1u);
  const auto& pm = plate->GetCurrentPlateModel();
  EXPECT_EQ(pm->Model, models[0]);
  GameObject* root = Root(0);
  EXPECT_EQ(root->Name(), "Root 0");
  EXPECT_EQ(root->GetTransform()->Parent(), plate->GetTransform());
  EXPECT_EQ(root->GetTransform()->LocalScale(), plate->GetRootScale());
  EXPECT_LT(glm::length(root->GetTransform()->Position() - plate->GetPlatePos(0)), 1e-4f);
  EXPECT_NEAR(root->GetTransform()->LocalEulerAngles().y, 30.0f, 1e-3f);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const BaseModel::ModelData* data = models[0]->GetModelData(i);
    GameObject* part = Part(0, i);
    EXPECT_EQ(part->Name(), "Part " + std::to_string(i));
    EXPECT_FALSE(part->ActiveSelf());
    // Zero scale is the start of the growth: once revealed, the part grows to 1.
    EXPECT_EQ(part->GetTransform()->LocalScale(), Vector3(0.0f));
    EXPECT_EQ(part->GetTransform()->LocalPosition(), data->Position);
    auto* r = part->GetComponent<MeshRenderer>();
    // Pointer comparisons: the part uses the mesh and palette material of its data themselves, not
    // copies.
    EXPECT_EQ(r->GetMesh(), data->Mesh);
    EXPECT_EQ(r->SharedMaterial(), data->GetColorMaterial(stage->GetColorGroup().get()));
  }
  EXPECT_EQ(pm->Complete, (std::vector<bool>{false, false}));
  EXPECT_EQ(plate->GetModelIndex(), 0);
  EXPECT_EQ(plate->GetCubeIndex(), 0);

  // Content is laid out in world units whatever the plate's own scale.
  plate->GetTransform()->SetLocalScale(Vector3(2.0f));
  // The inverse of the plate's scale: 1 / 2 = 0.5, and 2 * 0.5 gives the content a scale of 1
  // again.
  EXPECT_EQ(plate->GetRootScale(), Vector3(0.5f));
}

TEST_F(TeamPlateTest, APartIsRevealedByTheCubeAfterItsLastAndLateCubesHideOnLanding) {
  Build({MakeModel(1, {3, 2})});
  GameCube *a, *b, *c, *d;
  EXPECT_FALSE(Deliver(&a));
  EXPECT_FALSE(Deliver(&b));
  // Longer than the longest flight of 1.5 s, so a and b have landed while c, delivered next, will
  // still be in the air.
  Seconds(1.6);
  EXPECT_EQ(a->GetCubeState(), CubeState::TEAM_PLATE);
  EXPECT_FALSE(Deliver(&c));
  // Part 0 is now full at 3 of 3, yet stays hidden: filling a part does not reveal it, the next
  // delivery does.
  EXPECT_EQ(plate->GetCubeIndex(), 3);
  EXPECT_FALSE(Part(0, 0)->ActiveSelf());

  // The fourth cube: part 0 shows, the landed cubes go, the fourth flies into part 1.
  EXPECT_FALSE(Deliver(&d));
  EXPECT_TRUE(Part(0, 0)->ActiveSelf());
  EXPECT_TRUE(plate->GetCurrentPlateModel()->Complete[0]);
  EXPECT_FALSE(a->GetGameObject()->ActiveSelf());
  EXPECT_FALSE(b->GetGameObject()->ActiveSelf());
  // c belongs to the revealed part too, but is still flying, so it stays visible until it lands.
  EXPECT_TRUE(c->GetGameObject()->ActiveSelf());
  EXPECT_EQ(c->GetCubeState(), CubeState::TWEEN_PLATE);
  EXPECT_EQ(plate->GetModelIndex(), 1);
  EXPECT_EQ(plate->GetCubeIndex(), 1);
  Seconds(1.6);
  EXPECT_EQ(Part(0, 0)->GetTransform()->LocalScale(), Vector3(1.0f));
  EXPECT_EQ(c->GetCubeState(), CubeState::TEAM_PLATE);
  EXPECT_FALSE(c->GetGameObject()->ActiveSelf());
  EXPECT_EQ(d->GetCubeState(), CubeState::TEAM_PLATE);
  EXPECT_TRUE(d->GetGameObject()->ActiveSelf());
  // Hidden cubes stay listed with their model: three from part 0 and d from part 1.
  EXPECT_EQ(plate->GetCurrentPlateModel()->Cubes.size(), 4u);
}

TEST_F(TeamPlateTest, OnlyTheCubeAfterTheLastPartFinishesTheModelAndItStartsTheNext) {
  Build({MakeModel(1, {3, 2})});
  std::vector<bool> results;
  GameCube* sixth = nullptr;
  // With parts of 3 and 2, cubes 1 to 5 fill the first model and the 6th finishes it. That one
  // counts as cube 1 of the second model, 7 to 10 fill the rest, and the 11th finishes it.
  for (int i = 0; i < 12; ++i) results.push_back(Deliver(i == 5 ? &sixth : nullptr));
  // The finishing cube is also the first cube of the next model, which then needs five more.
  EXPECT_EQ(results,
            (std::vector<bool>{false, false, false, false, false, true, false, false, false, false, true, false}));
  ASSERT_EQ(plate->GetPlateModels().size(), 3u);
  // The finishing cube went into part 0 of the next model.
  const auto& second = plate->GetPlateModels()[1];
  EXPECT_EQ(second->Cubes.front().Get(), sixth);
  EXPECT_TRUE(sixth->GetTransform()->IsChildOf(second->Root->GetTransform()));
  EXPECT_TRUE(plate->GetPlateModels()[0]->Complete[1]);
  EXPECT_EQ(Root(1)->Name(), "Root 1");
  // Time for the finished model to move to display place 1, shrink to half size and turn from its
  // 30 degrees back to zero.
  Seconds(0.8);
  Transform* finished = Root(0)->GetTransform();
  EXPECT_LT(glm::length(finished->Position() - plate->GetPlatePos(1)), 1e-3f);
  EXPECT_LT(glm::length(finished->LocalScale() - plate->GetRootScale() * 0.5f), 1e-4f);
  EXPECT_LT(glm::length(finished->LocalEulerAngles()), 1e-2f);
}

TEST_F(TeamPlateTest, FinishedModelsTakeThePlacesInOrderAndStackAtTheBaseFromTheEighthOn) {
  // A model of one part of count 0 is finished by every delivery.
  Build({MakeModel(4, {0})});
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(Deliver()) << i;
  Seconds(0.8);
  // Ten finished models and the one the last delivery began.
  ASSERT_EQ(plate->GetPlateModels().size(), 11u);
  const Vector3 base = plate->GetPlatePos(8);
  // Indices beyond the last place fall back to the base, so a long match cannot run out of places.
  EXPECT_EQ(base, plate->GetPlatePos(42));
  for (int i = 0; i < 10; ++i) {
    // Models 0 to 6 take places 1 to 7; models 7, 8 and 9 share place 8. Place 0 is kept for the
    // model being built.
    Vector3 expected = plate->GetPlatePos(i < 7 ? i + 1 : 8);
    EXPECT_LT(glm::length(Root(i)->GetTransform()->Position() - expected), 1e-3f) << i;
  }
  EXPECT_LT(glm::length(Root(10)->GetTransform()->Position() - plate->GetPlatePos(0)), 1e-4f);
}

TEST_F(TeamPlateTest, DisplayPlacesFormTwoRowsBehindTheFront) {
  Build({MakeModel(1, {3})});
  struct Case {
    TeamPlate* plate;
    float f;  // the plate's forward along z; its right is then (f, 0, 0)
  };
  for (Case c : {Case{stage->GetBluePlate(), 1.0f}, Case{stage->GetRedPlate(), -1.0f}}) {
    SCOPED_TRACE(c.f);
    const Vector3 p = c.plate->GetTransform()->Position();
    const float w = ArenaTemplates::PLATE_SIZE.x, d = ArenaTemplates::PLATE_SIZE.z;
    // (across, forward) offsets from the plate's centre.
    const float back = -0.2f * d;
    // Index 0 is the building place, 1 to 4 the back row at steps of 0.27 w, 5 to 7 the row in
    // front of it, and 8 the base. Places 5 and 6 stand midway between back-row neighbours:
    // (-0.405 - 0.135) / 2 = -0.27.
    const std::pair<float, float> places[] = {
        {0.0f, 0.3f * d},   {-0.405f * w, back},           {-0.135f * w, back},          {0.135f * w, back},
        {0.405f * w, back}, {-0.27f * w, back + 0.2f * w}, {0.27f * w, back + 0.2f * w}, {0.0f, back + 0.2f * w},
        {0.0f, back},
    };
    for (int i = 0; i < 9; ++i) {
      // Both offsets flip with the facing, so place 1 lies at x - 0.405 w for blue and x + 0.405 w
      // for red.
      Vector3 expected = p + Vector3(c.f * places[i].first, 0.0f, c.f * places[i].second);
      EXPECT_LT(glm::length(c.plate->GetPlatePos(i) - expected), 1e-3f) << i;
    }
  }
}

TEST_F(TeamPlateTest, LandingSpotsStayWithinThreeQuartersOfHalfThePartAroundItsCentre) {
  // One part that takes all 40 cubes: it is never revealed here, so no landed cube gets hidden.
  Build({MakeModel(1, {40})});
  std::vector<GameCube*> cubes(40);
  for (GameCube*& c : cubes) Deliver(&c);
  // Flights last 0.5 to 1.5 s.
  Seconds(0.45);
  for (GameCube* c : cubes) EXPECT_EQ(c->GetCubeState(), CubeState::TWEEN_PLATE);
  // 0.45 + 1.1 = 1.55 s in total, just past the longest flight.
  Seconds(1.1);
  const BaseModel::ModelData* part = models[0]->GetModelData(0);
  const Vector3 centre = part->Position + part->Mesh->GetBounds().center;
  // For a part of 4 x 2 x 4 this is (1.5, 0.75, 1.5) to either side of the centre.
  const Vector3 limit = part->Size * 0.5f * 0.75f;
  const Color colour = part->GetColorMaterial(stage->GetColorGroup().get())->MainColor();
  Vector3 spread(0.0f);
  for (GameCube* c : cubes) {
    EXPECT_EQ(c->GetCubeState(), CubeState::TEAM_PLATE);
    // Measured in local coordinates, like the part's own position, so the root's turn and scale do
    // not enter.
    Vector3 off = c->GetTransform()->LocalPosition() - centre;
    for (int axis = 0; axis < 3; ++axis) EXPECT_LE(std::abs(off[axis]), limit[axis] + 1e-4f) << axis;
    spread = glm::max(spread, glm::abs(off));
    EXPECT_LT(glm::length(c->GetRenderer()->GetMaterial()->MainColor() - colour), 1e-4f);
    // No rotation is left after landing. The sign of w is ignored because q and -q are the same
    // rotation.
    EXPECT_LT(std::abs(std::abs(c->GetTransform()->LocalRotation().w) - 1.0f), 1e-4f);
  }
  // Guards against cubes all landing near the centre, which would pass the limit check: the widest
  // offset must exceed half the limit on each axis.
  for (int axis = 0; axis < 3; ++axis) EXPECT_GT(spread[axis], limit[axis] * 0.5f) << axis;
}

TEST_F(TeamPlateTest, CleanRemovesEveryModelAndItsCubes) {
  Build({MakeModel(1, {1})});
  GameCube* cube = nullptr;
  Deliver(&cube);
  Deliver();
  Deliver();
  // A part of count 1 is filled by the first cube, so the second and third deliveries each finish
  // a model and begin another.
  ASSERT_EQ(plate->GetPlateModels().size(), 3u);
  // Ref handles read null once their object is destroyed, so they can still be queried after
  // Clean(), unlike the raw pointers.
  Ref<GameObject> root(Root(0));
  Ref<GameCube> delivered(cube);
  plate->Clean();
  EXPECT_EQ(plate->GetCurrentPlateModel(), nullptr);
  EXPECT_TRUE(plate->GetPlateModels().empty());
  Frames(1);
  EXPECT_EQ(root.Get(), nullptr);
  EXPECT_EQ(delivered.Get(), nullptr);
  Seconds(1.6);  // the flights of destroyed cubes were dropped with them
}

TEST_F(TeamPlateTest, ConfettiAndModelsWithoutParts) {
  Build({MakeModel(1, {2})});
  GameObject* confetti = plate->confettiObj.Get();
  ASSERT_NE(confetti, nullptr);
  EXPECT_FALSE(confetti->ActiveSelf());
  plate->ShowConfetti();
  EXPECT_TRUE(confetti->ActiveSelf());

  LogCapture logs;
  auto empty = std::make_shared<BaseModel>();
  empty->name = "Empty";
  // A copy, not a reference, so the later comparison would notice a replaced current model.
  auto current = plate->GetCurrentPlateModel();
  plate->NewBaseModel(empty);
  plate->NewBaseModel(nullptr);
  EXPECT_EQ(plate->GetCurrentPlateModel(), current);
  EXPECT_TRUE(logs.Contains("\"Empty\" has none", Log::Level::Warning));
}
}  // namespace

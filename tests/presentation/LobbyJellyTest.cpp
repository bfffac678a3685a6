#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "arena/ArenaAssets.h"
#include "common/LobbyFixture.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshRenderer.h"
#include "units/GameCube.h"

namespace {
using lobby_test::LobbyTest;

// The garden around the preview jelly: sculptures of kinematic 2-unit cubes in one palette's
// cube colours on its ground, none in a cell within twice the jelly's width of it.
TEST_F(LobbyTest, TheCubeGardenLeavesTheJellyRoomAndStandsStill) {
  struct Case {
    const char* name;
    float jellyScale;  // of the jelly's mesh object; 3 is the lobby's own
    int planeSize;
  };
  // An odd grid puts a cell right under the jelly; a big jelly keeps many cells free.
  const Case cases[] = {{"the lobby's jelly", 3.0f, 0}, {"a small grid", 3.0f, 5}, {"a big jelly", 12.0f, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(engine->Scenes().LoadScene(GameScene::LOBBY));
    // The scene's objects set themselves up in their first frame.
    jelly = nullptr;
    for (auto& root : engine->Scenes().ActiveScene()->Roots())
      if (!jelly) jelly = root->GetComponent<LobbyJelly>();
    ASSERT_NE(jelly, nullptr);
    jelly->render->GetTransform()->SetLocalScale(Vector3(c.jellyScale));
    if (c.planeSize) jelly->planeSize = c.planeSize;
    Frames(1);

    const float W = 20.0f, N = static_cast<float>(jelly->planeSize);
    const Vector3 at = jelly->render->GetTransform()->Position();
    const float keepFree = 2.0f * jelly->render->WorldBounds().size.x;
    Transform* root = jelly->cubeRoot->GetTransform();
    ASSERT_GT(root->ChildCount(), 0);
    const ColorGroup* palette = nullptr;
    for (const ColorGroupPtr& g : LoadColorGroups())
      if (g->GroundMaterial() == jelly->planeRender->SharedMaterial()) palette = g.get();
    ASSERT_NE(palette, nullptr) << "the floor wears a palette's ground";
    std::set<const Material*> cubeColours;
    for (int i = 0; i < palette->GetCubeMaterialCount(); ++i) cubeColours.insert(palette->GetCubeMaterial(i).get());

    std::vector<Vector3> before;
    for (int i = 0; i < root->ChildCount(); ++i) {
      GameObject* cube = root->GetChild(i)->GetGameObject();
      const Vector3 p = cube->GetTransform()->Position();
      before.push_back(p);
      // The centre of the cell the cube stands in.
      const Vector3 cell(W * std::floor((p.x + W * N / 2) / W) + W / 2 - W * N / 2, 1.0f,
                         W * std::floor((p.z + W * N / 2) / W) + W / 2 - W * N / 2);
      EXPECT_GT(glm::distance(cell, at), keepFree) << "a cube at " << p.x << ", " << p.z;
      EXPECT_TRUE(cube->GetComponent<Rigidbody>()->IsKinematic());
      EXPECT_EQ(cube->GetComponent<MeshRenderer>()->GetMesh()->GetBounds().size, Vector3(2.0f));
      EXPECT_TRUE(cubeColours.count(cube->GetComponent<MeshRenderer>()->SharedMaterial().get()));
    }
    Seconds(1.0);
    for (int i = 0; i < root->ChildCount(); ++i)
      EXPECT_EQ(root->GetChild(i)->Position(), before[i]) << "the garden stands still";
  }
}
}  // namespace

// What a frame draws, worked out headless: culling, passes, order and instanced batches.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/EngineFixture.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/RenderList.h"
#include "platform/render/StaticBatch.h"
#include "platform/scene/GameObject.h"

namespace {
// The tests place renderers in the engine's scenes and ask Build for a fresh list; no camera
// component or graphics device takes part. The view and the light are plain matrices set here,
// which keeps the borders of both volumes known.
class RenderListTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The camera at the origin looking along +z; the light straight above everything.
    const Matrix4 projection = glm::perspective(glm::radians(60.0f), 1.0f, 0.5f, 500.0f);
    // glm's perspective looks along -z; flipping z in front of it makes +z the direction ahead, in
    // agreement with view.forward.
    view.viewProjection = projection * glm::scale(Matrix4(1.0f), Vector3(1.0f, 1.0f, -1.0f));
    view.eye = Vector3(0.0f);
    view.forward = Vector3(0.0f, 0.0f, 1.0f);
    // The light's box reaches 100 to each side in x and z. The up vector is z because the light
    // looks along y, and an up vector parallel to the view direction would give no valid matrix.
    light = glm::ortho(-100.0f, 100.0f, -100.0f, 100.0f, -100.0f, 100.0f) *
            glm::lookAt(Vector3(0.0f, 50.0f, 0.0f), Vector3(0.0f), Vector3(0.0f, 0.0f, 1.0f));
  }
  MeshRenderer* Add(const std::string& name, const MeshPtr& mesh, const MaterialPtr& material, Vector3 pos,
                    bool ownCopy = false) {
    GameObject* go = GameObject::Create(name);
    go->GetTransform()->SetPosition(pos);
    auto* r = go->AddComponent<MeshRenderer>();
    r->SetMesh(mesh);
    r->SetSharedMaterial(material);
    // Called for its side effect: asking for the renderer's own material gives it a copy separate
    // from the shared one.
    if (ownCopy) r->GetMaterial();
    return r;
  }
  static MaterialPtr Made(Color c, int queue = 2000, const char* shader = "Lit") {
    auto m = std::make_shared<Material>();
    m->SetMainColor(c);
    m->SetRenderQueue(queue);
    m->SetShaderName(shader);
    return m;
  }
  // Builds from the scenes as they are now, so a test can change an object and compare two lists.
  // Without the light the matrix is passed as null and no shadow casters are collected.
  RenderList Build(bool withLight = true) {
    RenderList list;
    list.Build(engine->Scenes(), view, withLight ? &light : nullptr);
    return list;
  }
  // Counts objects and not draws, since one batch may stand for many instances.
  static int Instances(const std::vector<RenderList::Batch>& batches) {
    int n = 0;
    for (auto& b : batches) n += b.count;
    return n;
  }

  RenderList::View view;
  Matrix4 light{1.0f};
  // Two sizes make two distinct meshes. Renderers given the same pointer can share a batch.
  MeshPtr cube = Mesh::Cube(2.0f), wall = Mesh::Cube(20.0f);
};

TEST_F(RenderListTest, CubesBatchByMeshWhateverTheirNumberOrTheirOwnMaterialCopies) {
  const MaterialPtr red = Made(Color(1, 0, 0, 1)), blue = Made(Color(0, 0, 1, 1)), slate = Made(Color(0.3f));
  for (int count : {10, 600}) {
    SCOPED_TRACE(count);
    // Empties the scenes so that the 10 cubes and 5 walls of the first round are not counted in
    // the second.
    engine->Scenes().UnloadAll();
    for (int i = 0; i < count; ++i)
      Add("Cube", cube, i % 2 ? red : blue, Vector3(i % 30 - 15.0f, 0.0f, 40.0f + i / 30), /*ownCopy=*/i % 3 == 0);
    // The outer walls are centred 40 off the axis at depth 70, where the view reaches 40.4, so all
    // five are at least partly visible and none is culled.
    for (int i = 0; i < 5; ++i) Add("Wall", wall, slate, Vector3(i * 20.0f - 40.0f, 0.0f, 70.0f));
    const RenderList list = Build();
    ASSERT_EQ(list.main.size(), 2u) << "one instanced batch per mesh";
    EXPECT_EQ(list.main[0].count + list.main[1].count, count + 5);
    EXPECT_EQ(list.renderers, count + 5);
    EXPECT_EQ(list.shadow.size(), 2u);
    // Each instance keeps its own colour.
    int reds = 0;
    // A batch is a range in the shared instance array, from first up to but not including first +
    // count.
    for (int i = list.main[0].first; i < list.main[0].first + list.main[0].count; ++i)
      reds += list.instances[i].color == Color(1, 0, 0, 1);
    // Odd indices are red, which is 5 of 10 and 300 of 600. Colours live in the instances, which
    // is why different materials can share one draw.
    EXPECT_EQ(reds, count / 2);
  }
}

TEST_F(RenderListTest, QueuesComeInOrderOpaqueFirstThenBlendedFromFarToNear) {
  // Objects are added out of drawing order, so a list that merely kept the order of creation would
  // fail.
  Add("Glass far", cube, Made(Color(1, 1, 1, 0.5f), 3000), {0, 0, 50});
  Add("Lying", cube, Made(Color(1, 0, 0, 1), 3000), {2, 0, 20});
  Add("Overlay", cube, Made(Color(1, 1, 1, 1), 3002), {0, 0, 10});
  Add("Carried", cube, Made(Color(0, 1, 0, 1), 2000), {0, 0, 30});
  Add("Jelly", Mesh::Sphere(2.0f), Made(Color(1, 1, 1, 1), 3000, "Jelly"), {0, 0, 40});
  Add("Glass near", cube, Made(Color(1, 1, 1, 0.5f), 3000), {0, 0, 15});
  const RenderList list = Build();
  struct Want {
    int queue;
    bool blended;
    RenderList::Shader shader;
    float z;
  };
  // Queue 3000 holds both kinds: the opaque cube at 20 comes first, then the blended ones at 50,
  // 40 and 15. The jelly blends although its colour is opaque. It also lies between the two glass
  // cubes, which therefore cannot share a batch without breaking the order. The overlay is nearest
  // but comes last, because the queue outranks depth.
  const Want want[] = {{2000, false, RenderList::Shader::Lit, 30}, {3000, false, RenderList::Shader::Lit, 20},
                       {3000, true, RenderList::Shader::Lit, 50},  {3000, true, RenderList::Shader::Jelly, 40},
                       {3000, true, RenderList::Shader::Lit, 15},  {3002, false, RenderList::Shader::Lit, 10}};
  ASSERT_EQ(list.main.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const RenderList::Batch& b = list.main[i];
    EXPECT_EQ(b.queue, want[i].queue);
    EXPECT_EQ(b.blended, want[i].blended);
    EXPECT_EQ(b.shader, want[i].shader);
    // The fourth column of the model matrix is the translation, so its z tells which object the
    // batch draws.
    EXPECT_FLOAT_EQ(list.instances[b.first].model[3].z, want[i].z);
  }
}

TEST_F(RenderListTest, WhatTheCameraCannotSeeIsLeftOutButStillCastsItsShadowWhenItMay) {
  Add("Ahead", cube, Made(Color(1)), {0, 0, 20});
  // Outside the view but within 100 of the origin, so the light still sees it.
  MeshRenderer* behind = Add("Behind", cube, Made(Color(1)), {0, 0, -20});
  Add("Far off", cube, Made(Color(1)), {0, 0, 900});  // past the far plane and the light's box
  const RenderList list = Build();
  EXPECT_EQ(list.renderers, 1);
  EXPECT_EQ(Instances(list.main), 1);
  EXPECT_EQ(Instances(list.shadow), 2) << "the one behind the camera is still in the light's box";
  // The shadow switch: a cube that casts none is out of the shadow pass, and it can come back.
  behind->SetCastShadows(false);
  // The cube ahead is the one caster left.
  EXPECT_EQ(Instances(Build().shadow), 1);
  behind->SetCastShadows(true);
  EXPECT_EQ(Instances(Build().shadow), 2);
  EXPECT_EQ(Instances(Build(false).shadow), 0) << "no light, no casters";
}

TEST_F(RenderListTest, BoxesAreTestedAgainstEveryPlaneOfTheFrustum) {
  struct Case {
    Vector3 pos;
    bool seen;
  };
  // 60° vertical field of view, square: the edge of the view at depth 20 is 11.5 off the axis.
  const Case cases[] = {{{0, 0, 20}, true},    {{14, 0, 20}, false}, {{-14, 0, 20}, false}, {{0, 14, 20}, false},
                        {{0, -14, 20}, false}, {{12, 0, 20}, true},  {{0, 0, 0.1f}, true},  {{0, 0, -2}, false},
                        {{0, 0, 499}, true},   {{0, 0, 502}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pos.x << "," << c.pos.y << "," << c.pos.z);
    EXPECT_EQ(BoxInFrustum(view.viewProjection, Bounds{c.pos, Vector3(2.0f)}), c.seen);
  }
}

TEST_F(RenderListTest, LiveParticlesBecomeInstancesThatFadeOverTheirLife) {
  GameObject* go = GameObject::Create("Burst");
  go->GetTransform()->SetPosition({0, 0, 20});
  auto* ps = go->AddComponent<ParticleSystem>();
  // Particles that do not move stay at depth 20 in view, so changes in the list come from their
  // age alone.
  ps->SetStartSpeed(0.0f);
  ps->SetStartColor(Color(1, 0.5f, 0, 1));
  ps->SetBursts({{0.0f, 12}});
  ps->SetStartLifetime(1.0f);
  Frames(1);
  RenderList list = Build();
  ASSERT_EQ(list.particleCount, 12);
  const float early = list.instances[list.particleFirst].color.w;
  EXPECT_GT(early, 0.9f);
  Seconds(0.75);
  list = Build();
  // Lifetimes vary, so some of the twelve may already be gone after 0.75 s. The check below
  // therefore averages over those still alive, and this one keeps it from dividing by zero.
  ASSERT_GT(list.particleCount, 0);
  float alpha = 0.0f;
  for (int i = list.particleFirst; i < list.particleFirst + list.particleCount; ++i) alpha += list.instances[i].color.w;
  EXPECT_LT(alpha / list.particleCount, early * 0.9f) << "fading toward the end of their lives";
  // About 1.75 s in total is well past the longest life of a particle with a start lifetime of 1
  // s.
  Seconds(1.0);
  EXPECT_EQ(Build().particleCount, 0);
}

TEST_F(RenderListTest, AStaticBatchDrawsItsPartsAsOneMeshInTheirColoursAndFollowsChanges) {
  GameObject* model = GameObject::Create("Model");
  model->GetTransform()->SetPosition({0, 0, 30});
  const Color colors[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  std::vector<GameObject*> parts;
  for (int i = 0; i < 3; ++i) {
    GameObject* part = GameObject::Create("Part", model->GetTransform());
    // The centres lie at -3, 0 and 3 in the model's space. With parts of size 2 the whole reaches
    // from -4 to 4, which gives the width of 8 expected below.
    part->GetTransform()->SetLocalPosition({i * 3.0f - 3.0f, 0, 0});
    auto* r = part->AddComponent<MeshRenderer>();
    r->SetMesh(i == 1 ? Mesh::Sphere(2.0f) : Mesh::Cube(2.0f));
    r->SetSharedMaterial(Made(colors[i]));
    parts.push_back(part);
  }
  EXPECT_EQ(Build().main.size(), 3u) << "three meshes, three draws";
  auto* batch = model->AddComponent<StaticBatch>();
  RenderList list = Build();
  ASSERT_EQ(list.main.size(), 1u);
  EXPECT_EQ(list.main[0].count, 1);
  EXPECT_EQ(Instances(list.shadow), 1);
  const MeshPtr merged = list.main[0].mesh;
  const size_t cubeVertices = Mesh::Cube(2.0f)->vertices.size(), sphereVertices = Mesh::Sphere(2.0f)->vertices.size();
  ASSERT_EQ(merged->vertices.size(), 2 * cubeVertices + sphereVertices);
  // Merging leaves one instance with one instance colour, so the colours of the parts have to be
  // stored per vertex, one for each.
  ASSERT_EQ(merged->colors.size(), merged->vertices.size());
  // The parts keep their places (in the model's space) and their colours.
  EXPECT_EQ(merged->colors.front(), colors[0]);
  // Parts are appended in child order: the first vertex belongs to the red part and the last to
  // the blue one.
  EXPECT_EQ(merged->colors.back(), colors[2]);
  EXPECT_NEAR(merged->GetBounds().center.x, 0.0f, 1e-4f);
  EXPECT_NEAR(merged->GetBounds().size.x, 8.0f, 1e-4f);
  // Unchanged parts are not merged again; a moved, hidden or recoloured one is.
  Build();
  // Two lists were built since the batch was added, but the merge ran once.
  EXPECT_EQ(batch->Builds(), 1);
  parts[2]->GetTransform()->SetLocalPosition({6, 0, 0});
  // The last cube now reaches 7 while the first still starts at -4, so the width grows to 11.
  EXPECT_NEAR(Build().main[0].mesh->GetBounds().size.x, 11.0f, 1e-4f);
  parts[0]->SetActive(false);
  EXPECT_EQ(Build().main[0].mesh->vertices.size(), cubeVertices + sphereVertices);
  parts[1]->GetComponent<MeshRenderer>()->GetMaterial()->SetMainColor(Color(1, 1, 0, 1));
  // With the first part hidden, the sphere's vertices lead the merged mesh, so its new colour is
  // found at the front.
  EXPECT_EQ(Build().main[0].mesh->colors.front(), Color(1, 1, 0, 1));
  // The first merge plus one for each of the three changes.
  EXPECT_EQ(batch->Builds(), 4);
  // Switched off, the parts are drawn one by one again.
  batch->SetEnabled(false);
  // Two and not three, because the first part is still inactive.
  EXPECT_EQ(Build().main.size(), 2u);
}

}  // namespace

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/ui/UiDrawList.h"
#include "platform/ui/UiFixture.h"

namespace {
using Kind = UiDrawList::Batch::Kind;

class UiModelViewListTest : public UiTest {
 protected:
  static GameObject* Cube(GameObject* parent, Vector3 at = Vector3(0.0f), float size = 1.0f) {
    GameObject* go = GameObject::Create("Cube", parent->GetTransform());
    go->SetLayer(Camera::UI_LAYER);
    go->GetTransform()->SetLocalPosition(at);
    go->GetTransform()->SetLocalScale(Vector3(size));
    go->AddComponent<MeshRenderer>()->SetMesh(Mesh::Cube());
    return go;
  }
  static UiDrawList List() { return UiDrawList::Build(Vector2(1242.0f, 2688.0f), nullptr); }
  // The names of the widgets whose model views are in the list, in its order.
  static std::vector<std::string> Models(const UiDrawList& list) {
    std::vector<std::string> names;
    for (auto& b : list.batches)
      if (b.kind == Kind::Model && b.model.Get()) names.push_back(b.model->GetGameObject()->Name());
    return names;
  }
};

// The cell's panel is drawn before its model and the check mark after it, each at its place.
TEST_F(UiModelViewListTest, AModelTakesItsWidgetsPlaceInTheDrawOrder) {
  GameObject* root = Layouts::LoadText(R"({"name": "C", "canvas": {}, "children": [
      {"name": "Cell", "rect": {"size": [360, 420]}, "children": [
        {"name": "Back", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]}, "image": {"color": "#FFFFFF"}},
        {"name": "Model", "rect": {"size": [260, 260], "pos": [0, 30]}, "modelView": {"fov": 0, "padding": 0.2}},
        {"name": "Check", "rect": {"anchor": [1, 1], "size": [100, 100]}, "image": {"color": "#3DCB6C"}}]}]})",
                                       "cell.json");
  ASSERT_NE(root, nullptr);
  Cube(Get("C/Cell/Model"));
  Frames(1);
  const UiDrawList list = List();
  ASSERT_EQ(list.batches.size(), 3u);
  EXPECT_EQ(list.batches[0].kind, Kind::Image);
  EXPECT_EQ(list.batches[1].kind, Kind::Model);
  EXPECT_EQ(list.batches[2].kind, Kind::Image);
  const UiRect want = Get("C/Cell/Model")->GetComponent<RectTransform>()->CanvasRect();
  EXPECT_EQ(list.batches[1].rect.min, want.min);
  EXPECT_EQ(list.batches[1].rect.size, want.size);
  // The check mark is a batch of its own after the model, not merged into the panel's.
  EXPECT_GT(list.batches[2].first, list.batches[0].first);
  auto* view = Get("C/Cell/Model")->GetComponent<UiModelView>();
  EXPECT_EQ(view->FieldOfView(), 0.0f);
  EXPECT_EQ(view->Padding(), 0.2f);
}

// Only the cells the list's mask shows are drawn; scrolling brings others in.
TEST_F(UiModelViewListTest, CellsOutsideTheListsMaskAreLeftOutOfTheDrawList) {
  GameObject* root = Layouts::LoadText(R"({"name": "C", "canvas": {}, "children": [
      {"name": "List", "rect": {"size": [1000, 500]}, "mask": true, "scrollSnap": {"cellStep": 450}, "children": [
        {"name": "Content", "rect": {"size": [400, 400]}, "children": [
          {"name": "A", "rect": {"size": [400, 400]}, "modelView": {}},
          {"name": "B", "rect": {"size": [400, 400]}, "modelView": {}},
          {"name": "C", "rect": {"size": [400, 400]}, "modelView": {}},
          {"name": "D", "rect": {"size": [400, 400]}, "modelView": {}},
          {"name": "E", "rect": {"size": [400, 400]}, "modelView": {}}]}]}]})",
                                       "list.json");
  ASSERT_NE(root, nullptr);
  for (const char* cell : {"A", "B", "C", "D", "E"}) Cube(Get(std::string("C/List/Content/") + cell));
  Frames(1);
  // Centred on A, the list shows A and B (C starts 700 right of the centre, past the mask's 500).
  EXPECT_EQ(Models(List()), (std::vector<std::string>{"A", "B"}));
  Get("C/List")->GetComponent<ScrollSnap>()->SnapTo(2);
  Seconds(1.0);
  EXPECT_EQ(Models(List()), (std::vector<std::string>{"B", "C", "D"}));
  // Hidden with its canvas, nothing.
  root->GetComponent<Canvas>()->SetEnabled(false);
  EXPECT_TRUE(Models(List()).empty());
}

// Seen from any direction, a box of any size and place fills the rectangle up to the padding.
TEST_F(UiModelViewListTest, TheViewFramesItsModelsBoxInsideThePadding) {
  GameObject* holder = GameObject::Create("Holder");
  auto* view = holder->AddComponent<UiModelView>();
  UiModelView::Shot shot;
  EXPECT_FALSE(view->Frame(1.0f, shot)) << "nothing to frame";
  GameObject* cube = Cube(holder, Vector3(300.0f, -40.0f, 7.0f), 12.0f);
  cube->GetTransform()->SetLocalScale(Vector3(12.0f, 30.0f, 5.0f));
  struct Case {
    Vector3 direction;
    float fov, aspect;
  };
  const Case cases[] = {{{0.0f, -0.35f, 1.0f}, 24.0f, 1.0f},
                        {{1.0f, -1.0f, 0.2f}, 40.0f, 0.5f},
                        {{0.0f, -1.0f, 0.0f}, 24.0f, 2.0f},
                        {{0.0f, 0.0f, 1.0f}, 0.0f, 1.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.direction.x << "," << c.direction.y << "," << c.direction.z << " fov "
                                    << c.fov);
    view->SetViewDirection(c.direction);
    view->SetFieldOfView(c.fov);
    ASSERT_TRUE(view->Frame(c.aspect, shot));
    const Bounds box = cube->GetComponent<MeshRenderer>()->WorldBounds();
    Vector2 lo(10.0f), hi(-10.0f);
    for (int i = 0; i < 8; ++i) {
      const Vector3 e = box.Extents();
      const Vector3 p = box.center + Vector3(i & 1 ? e.x : -e.x, i & 2 ? e.y : -e.y, i & 4 ? e.z : -e.z);
      const Vector4 clip = shot.viewProjection * Vector4(p, 1.0f);
      ASSERT_GT(clip.w, 0.0f);
      const Vector3 ndc = Vector3(clip) / clip.w;
      EXPECT_GT(ndc.z, -1.0f);
      EXPECT_LT(ndc.z, 1.0f);
      lo = glm::min(lo, Vector2(ndc));
      hi = glm::max(hi, Vector2(ndc));
    }
    const float edge = 1.0f - 2.0f * view->Padding();
    EXPECT_GE(lo.x, -edge - 1e-3f);
    EXPECT_GE(lo.y, -edge - 1e-3f);
    EXPECT_LE(hi.x, edge + 1e-3f);
    EXPECT_LE(hi.y, edge + 1e-3f);
    // Centred, and touching the padding on one side or the other.
    EXPECT_NEAR(lo.x + hi.x, 0.0f, 1e-3f);
    EXPECT_NEAR(lo.y + hi.y, 0.0f, 1e-3f);
    EXPECT_NEAR(std::max(hi.x, hi.y), edge, 1e-3f);
  }
}

// A part riding the wobble leaves the framing still; outgrowing it or moving the widget does not.
TEST_F(UiModelViewListTest, TheFramingHoldsStillWhileAPartSwaysAndFollowsTheWidget) {
  GameObject* holder = GameObject::Create("Holder");
  auto* view = holder->AddComponent<UiModelView>();
  Cube(holder, Vector3(0.0f), 2.0f);
  GameObject* part = Cube(holder, Vector3(0.0f, 1.2f, 0.0f), 0.5f);
  UiModelView::Shot first, shot;
  ASSERT_TRUE(view->Frame(1.0f, first));
  auto same = [](const Matrix4& a, const Matrix4& b) {
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r)
        if (std::abs(a[c][r] - b[c][r]) > 1e-4f * (1.0f + std::abs(a[c][r]))) return false;
    return true;
  };
  for (float sway : {0.05f, -0.05f, 0.03f}) {
    part->GetTransform()->SetLocalPosition(Vector3(0.0f, 1.2f + sway, 0.0f));
    ASSERT_TRUE(view->Frame(1.0f, shot));
    EXPECT_TRUE(same(shot.viewProjection, first.viewProjection)) << sway;
  }
  // Moved and grown with its widget, the framing goes along: the same models fill the same view.
  holder->GetTransform()->SetPosition(Vector3(500.0f, 200.0f, 0.0f));
  holder->GetTransform()->SetLocalScale(Vector3(3.0f));
  part->GetTransform()->SetLocalPosition(Vector3(0.0f, 1.2f, 0.0f));
  ASSERT_TRUE(view->Frame(1.0f, shot));
  const Vector4 a = first.viewProjection * Vector4(0.0f, 1.2f, 0.0f, 1.0f);
  const Vector4 b = shot.viewProjection * Vector4(Vector3(500.0f, 200.0f, 0.0f) + Vector3(0.0f, 3.6f, 0.0f), 1.0f);
  EXPECT_NEAR(a.x / a.w, b.x / b.w, 1e-3f);
  EXPECT_NEAR(a.y / a.w, b.y / b.w, 1e-3f);
  // Framed by the body alone, the part may go where it likes.
  GameObject* body = holder->GetTransform()->GetChild(0)->GetGameObject();
  part->GetTransform()->SetParent(body->GetTransform(), false);
  view->fitTarget = body;
  view->fitTargetChildren = false;
  Bounds framed;
  ASSERT_TRUE(view->FramedBounds(framed));
  EXPECT_EQ(framed.size, body->GetComponent<MeshRenderer>()->WorldBounds().size);
  view->fitTargetChildren = true;
  ASSERT_TRUE(view->FramedBounds(framed));
  EXPECT_GT(framed.size.y, body->GetComponent<MeshRenderer>()->WorldBounds().size.y);
  part->GetTransform()->SetParent(holder->GetTransform(), false);
  view->fitTarget = nullptr;
  // A part twice as high is framed anew.
  holder->GetTransform()->SetPosition(Vector3(0.0f));
  holder->GetTransform()->SetLocalScale(Vector3(1.0f));
  part->GetTransform()->SetLocalPosition(Vector3(0.0f, 2.4f, 0.0f));
  ASSERT_TRUE(view->Frame(1.0f, shot));
  EXPECT_FALSE(same(shot.viewProjection, first.viewProjection));
  const Vector4 top = shot.viewProjection * Vector4(0.0f, 2.65f, 0.0f, 1.0f);
  EXPECT_LT(top.y / top.w, 1.0f);
}
}  // namespace

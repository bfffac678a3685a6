/*
 * Checks how a template turns into live objects: when hooks run relative to the building of the
 * hierarchy, where a copy is placed, and how an inactive state, a throwing builder or the asset
 * loader affects it. Apart from the throwing case, the tests share one template maker whose
 * builder attaches recorders; their Awake handlers note what they could see, and the tests compare
 * those notes with the logged hooks. Awake and OnEnable are checked straight after Instantiate,
 * while Start and Update are checked only after a frame has been stepped.
 */
#include <gtest/gtest.h>

#include "common/EngineFixture.h"
#include "common/HookRecorder.h"
#include "platform/assets/Assets.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Prefab.h"

namespace {

// What a component saw of its copy when its first hook ran.
struct Sight {
  // Starts at -1 so that a hook that never ran cannot pass for one that saw no children.
  int childCount = -1;
  bool bodyHasRecorder = false;
  bool rootFound = false;
};

class PrefabTest : public EngineTest {
 protected:
  // Root "Jelly" with a recorder, a child "Body" with a recorder and a grandchild "Eye".
  PrefabPtr MakeJelly() {
    auto prefab = std::make_shared<Prefab>("Jelly", [this](GameObject& root) {
      auto* r = root.AddComponent<HookRecorder>(&log, "Root");
      // Attached after AddComponent has returned, so the handler is reached only if Awake is held
      // back at least until here.
      r->on["Awake"] = [this](HookRecorder& self) {
        Transform* t = self.GetTransform();
        rootSight.childCount = t->ChildCount();
        Transform* body = t->Find("Body");
        rootSight.bodyHasRecorder = body && body->GetGameObject()->GetComponent<HookRecorder>();
      };
      // Body is created after the root's recorder: had Awake run inside AddComponent, the root
      // could not have counted its 1 child.
      GameObject* body = GameObject::Create("Body", root.GetTransform());
      body->GetTransform()->SetLocalPosition({0, 1, 0});
      auto* b = body->AddComponent<HookRecorder>(&log, "Body");
      b->on["Awake"] = [this](HookRecorder& self) {
        bodySight.rootFound = self.GetTransform()->Parent() != nullptr;
        bodySight.childCount = self.GetTransform()->ChildCount();
      };
      // Eye comes last, so Body counts 1 child only when its own Awake waits for the builder to
      // end.
      GameObject::Create("Eye", body->GetTransform());
    });
    // Placement is a property of the template, outside the builder; the three different numbers
    // would show up a swapped axis.
    prefab->localPosition = {1, 2, 3};
    prefab->localRotation = math::Euler(0, 90, 0);
    prefab->localScale = {2, 2, 2};
    return prefab;
  }

  // One log serves all copies of the template, so counts add up over them.
  HookLog log;
  Sight rootSight, bodySight;
};

TEST_F(PrefabTest, InstantiateBuildsTheWholeHierarchyBeforeAnyHookRuns) {
  PrefabPtr prefab = MakeJelly();
  GameObject* copy = prefab->Instantiate();
  EXPECT_EQ(copy->Name(), "Jelly");
  EXPECT_TRUE(copy->ActiveSelf());
  EXPECT_EQ(rootSight.childCount, 1);
  EXPECT_TRUE(rootSight.bodyHasRecorder);
  EXPECT_TRUE(bodySight.rootFound);
  EXPECT_EQ(bodySight.childCount, 1);
  EXPECT_EQ(log.Count("Root.Awake"), 1);
  EXPECT_EQ(log.Count("Body.Awake"), 1);
  EXPECT_EQ(log.Count("Root.OnEnable"), 1);
  EXPECT_EQ(log.Count("Body.OnEnable"), 1);
  // The root wakes before its children.
  EXPECT_LT(log.IndexOf("Root.Awake"), log.IndexOf("Body.Awake"));

  Frames(1);
  EXPECT_EQ(log.Count("Root.Start"), 1);
  EXPECT_EQ(log.Count("Body.Update"), 1);
}

TEST_F(PrefabTest, EveryCopyIsIndependentAtTheTemplatePlacement) {
  PrefabPtr prefab = MakeJelly();
  GameObject* parent = GameObject::Create("Parent");
  parent->GetTransform()->SetPosition({100, 0, 0});
  GameObject* a = prefab->Instantiate(parent->GetTransform());
  GameObject* b = prefab->Instantiate();

  EXPECT_NE(a, b);
  EXPECT_EQ(a->GetTransform()->Parent(), parent->GetTransform());
  EXPECT_EQ(b->GetTransform()->Parent(), nullptr);
  for (GameObject* g : {a, b}) {
    Transform* t = g->GetTransform();
    EXPECT_EQ(t->LocalPosition(), Vector3(1, 2, 3));
    EXPECT_EQ(t->LocalScale(), Vector3(2, 2, 2));
    // The dot product of two unit quaternions is 1 or -1 for the same rotation, hence the absolute
    // value.
    EXPECT_NEAR(std::abs(glm::dot(t->LocalRotation(), math::Euler(0, 90, 0))), 1.0f, 1e-5f);
    ASSERT_EQ(t->ChildCount(), 1);
    EXPECT_EQ(t->GetChild(0)->LocalPosition(), Vector3(0, 1, 0));
  }
  // The parent is neither turned nor scaled, so world x is 100 + 1.
  EXPECT_NEAR(a->GetTransform()->Position().x, 101.0f, 1e-4f);
  a->GetTransform()->Find("Body")->SetLocalPosition({0, 5, 0});
  EXPECT_EQ(b->GetTransform()->Find("Body")->LocalPosition(), Vector3(0, 1, 0));
  // Both copies write to the same log, so a count of 1 also shows that b was left alone.
  DestroyImmediate(a);
  EXPECT_FALSE(b->IsDestroyed());
  EXPECT_EQ(log.Count("Root.OnDestroy"), 1);
}

TEST_F(PrefabTest, InstantiateAtAWorldPlacement) {
  PrefabPtr prefab = MakeJelly();
  GameObject* parent = GameObject::Create("Parent");
  parent->GetTransform()->SetPosition({0, 10, 0});
  parent->GetTransform()->SetLocalRotation(math::Euler(0, 180, 0));
  // Position and rotation are world values and replace the template's own. Read as local values
  // under this turned parent, (5, 0, 5) would land at (-5, 10, -5).
  GameObject* copy = prefab->Instantiate({5, 0, 5}, math::Euler(0, 45, 0), parent->GetTransform());
  Transform* t = copy->GetTransform();
  EXPECT_NEAR(glm::distance(t->Position(), Vector3(5, 0, 5)), 0.0f, 1e-4f);
  EXPECT_NEAR(std::abs(glm::dot(t->Rotation(), math::Euler(0, 45, 0))), 1.0f, 1e-5f);
  EXPECT_EQ(t->LocalScale(), Vector3(2, 2, 2));
}

TEST_F(PrefabTest, ATemplateStoredSwitchedOffMakesSleepingCopies) {
  PrefabPtr prefab = MakeJelly();
  prefab->startActive = false;
  GameObject* copy = prefab->Instantiate();
  EXPECT_FALSE(copy->ActiveSelf());
  // A sleeping copy logs nothing, not even Awake, and stepping a frame does not change that.
  EXPECT_TRUE(log.lines.empty());
  Frames(1);
  EXPECT_TRUE(log.lines.empty());
  copy->SetActive(true);
  EXPECT_EQ(log.Count("Root.Awake"), 1);
  EXPECT_EQ(rootSight.childCount, 1);
}

TEST_F(PrefabTest, ACopyUnderAnInactiveParentWaitsForIt) {
  PrefabPtr prefab = MakeJelly();
  GameObject* parent = GameObject::Create("Parent");
  parent->SetActive(false);
  // The copy's own switch is on but the parent's is off, so its hooks wait for the parent.
  GameObject* copy = prefab->Instantiate(parent->GetTransform());
  EXPECT_TRUE(copy->ActiveSelf());
  EXPECT_FALSE(copy->ActiveInHierarchy());
  EXPECT_TRUE(log.lines.empty());
  parent->SetActive(true);
  EXPECT_EQ(log.Count("Root.Awake"), 1);
  EXPECT_EQ(log.Count("Body.Awake"), 1);
}

TEST_F(PrefabTest, ABuilderThatThrowsIsReported) {
  LogCapture capture;
  // The builder fails with the hierarchy half made. Instantiate keeps the exception to itself,
  // logs the template's name and the exception's text as errors, and still returns an object.
  Prefab broken("Broken", [](GameObject& root) {
    GameObject::Create("Half", root.GetTransform());
    throw std::runtime_error("missing part");
  });
  GameObject* copy = broken.Instantiate();
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(capture.Contains("Broken", Log::Level::Error));
  EXPECT_TRUE(capture.Contains("missing part", Log::Level::Error));
}

TEST_F(PrefabTest, TemplatesAreHandedOutByTheAssetLoader) {
  PrefabPtr prefab = MakeJelly();
  // The factory hands out the template itself, not a copy; the load callback makes the copy.
  Assets::RegisterFactory<Prefab>("Jelly Template", [prefab](std::string&) { return prefab; });
  GameObject* copy = nullptr;
  Assets::LoadAsync<Prefab>("Jelly Template", [&](PrefabPtr p) { copy = p ? p->Instantiate() : nullptr; });
  Frames(1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTransform()->ChildCount(), 1);
  EXPECT_EQ(log.Count("Root.Awake"), 1);
}

}  // namespace

/*
 * Checks the life of pooled game objects: a template is loaded, copies are made and queued idle
 * under the pool, handed out, and returned at once, after a delay or by clearing the temporary
 * root. Templates load on a later frame, so tests run one frame for the pool's Start and one more
 * before they count on copies. Copies are numbered as they are made, which lets a test tell which
 * object came out of the queue. Several tests empty the queue on purpose to bring one known object
 * back to its front.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/EngineFixture.h"
#include "core/ObjectPool.h"
#include "platform/render/ParticleSystem.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Ui.h"

namespace {

// Which copy of the template an object is, in the order the copies were made.
class Serial : public Component {
 public:
  explicit Serial(int id) : id(id) {}
  int id;
};

// Notes its Clean() calls and whether its object was still switched on then.
class Cleaner : public Component, public IObjectPoolClean {
 public:
  int cleans = 0;
  bool onWhenCleaned = false;
  void Clean() override {
    ++cleans;
    onWhenCleaned = GetGameObject()->ActiveSelf();
  }
};

// Neither vector is a default, so an object reset to the origin or to unit scale instead of to its
// template would fail the comparison.
const Vector3 kTemplatePosition(1, 2, 3);
const Vector3 kTemplateScale(2, 2, 2);

// Gives each test a pool with kKey listed for advance copies and a second template, kJellyKey,
// which is loaded only when a test asks for it. Both factories capture the fixture and share the
// counter made.
class ObjectPoolTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    made = 0;
    // An effect: a button on the root, a particle child stored switched off.
    Assets::RegisterFactory<Prefab>(kKey, [this](std::string&) {
      // This function fills the root of each new copy and counts made up, so the Serial id of a
      // copy is its place in the order of creation, starting at 1.
      auto prefab = std::make_shared<Prefab>(kKey, [this](GameObject& root) {
        root.AddComponent<Serial>(++made);
        root.AddComponent<Button>();
        GameObject* sparks = GameObject::Create("Sparks", root.GetTransform());
        sparks->AddComponent<ParticleSystem>();
        // Stored switched off. A reused object is later found with this child on and playing, so
        // it is the pool that switches it on and not the template.
        sparks->SetActive(false);
      });
      prefab->localPosition = kTemplatePosition;
      prefab->localRotation = math::Euler(0, 90, 0);
      prefab->localScale = kTemplateScale;
      return prefab;
    });
    // A computer jelly: the resetting component sits on a child.
    Assets::RegisterFactory<Prefab>(kJellyKey, [this](std::string&) {
      return std::make_shared<Prefab>(kJellyKey, [this](GameObject& root) {
        root.AddComponent<Serial>(++made);
        GameObject::Create("Brain", root.GetTransform())->AddComponent<Cleaner>();
        // The second Cleaner sits on a child that is switched off; its count has to stay at 0 when
        // the jelly is returned.
        GameObject* spare = GameObject::Create("Spare", root.GetTransform());
        spare->AddComponent<Cleaner>();
        spare->SetActive(false);
      });
    });
    GameObject* host = GameObject::Create("ObjectPool");
    pool = host->AddComponent<ObjectPool>();
    // Has to be set before the first frame, because Start is when the templates of the listed keys
    // are asked for.
    pool->poolingAddress = {kKey};
  }

  // Runs until the pool's advance copies exist.
  void Warm() {
    // The first frame runs Start, which asks for the template; by the end of the second the
    // template is loaded and its ten copies exist. A failed ASSERT leaves only this helper, and
    // the calling test goes on.
    Frames(2);
    ASSERT_EQ(pool->IdleCount(kKey), 10);
  }
  // Fetches an object into the temporary root. With a loaded template the completion runs inside
  // GetSafePool; otherwise one frame is run so the load can finish. The completion writes to a
  // local, so the waiting has to happen in here. The result is null if nothing has arrived by
  // then.
  GameObject* Take(const std::string& key = kKey) {
    GameObject* got = nullptr;
    pool->GetSafePool(
        key, [&](GameObject* g) { got = g; }, pool->GetPoolTempRoot());
    if (!got) Frames(1);
    return got;
  }
  // Null gives -1, so a GetPool that came back empty shows up as a wrong id in a list instead of a
  // crash.
  static int IdOf(GameObject* g) { return g ? g->GetComponent<Serial>()->id : -1; }
  static ObjectPoolTag* TagOf(GameObject* g) { return g->GetComponent<ObjectPoolTag>(); }

  static constexpr const char* kKey = "Knockback";
  static constexpr const char* kJellyKey = "AI Jelly";
  ObjectPool* pool = nullptr;
  int made = 0;
};

TEST_F(ObjectPoolTest, APoolingKeyHasTenIdleObjectsOnceItsTemplateHasLoaded) {
  // No frame has run yet: adding the component is enough to set the instance and to place the host
  // in the persistent scene.
  EXPECT_EQ(ObjectPool::Instance(), pool);
  EXPECT_EQ(pool->GetGameObject()->GetScene(), engine->Scenes().PersistentScene());
  Frames(1);  // Start: the temporary root, and the template is asked for
  ASSERT_NE(pool->GetPoolTempRoot(), nullptr);
  EXPECT_EQ(pool->GetPoolTempRoot()->GetGameObject()->Name(), "Temp");
  EXPECT_EQ(pool->GetPoolTempRoot()->Parent(), pool->GetTransform());
  EXPECT_EQ(pool->IdleCount(kKey), 0);
  Frames(1);
  EXPECT_EQ(pool->IdleCount(kKey), 10);
  EXPECT_EQ(pool->CreatedCount(), 10);

  // Idle copies hang under a child of the pool that is named after their key.
  Transform* keyRoot = pool->GetTransform()->Find(kKey);
  ASSERT_NE(keyRoot, nullptr);
  ASSERT_EQ(keyRoot->ChildCount(), 10);
  for (int i = 0; i < 10; ++i) {
    GameObject* idle = keyRoot->GetChild(i)->GetGameObject();
    EXPECT_FALSE(idle->ActiveSelf());
    ASSERT_NE(TagOf(idle), nullptr);
    EXPECT_EQ(TagOf(idle)->AssetKey(), kKey);
    EXPECT_TRUE(TagOf(idle)->IsIdle());
  }
}

TEST_F(ObjectPoolTest, GetPoolGivesTheOldestIdleObjectFirst) {
  Warm();
  Transform* parent = GameObject::Create("Canvas")->GetTransform();
  GameObject* first = pool->GetPool(kKey, parent);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(IdOf(first), 1);
  EXPECT_TRUE(first->ActiveSelf());
  EXPECT_EQ(first->GetTransform()->Parent(), parent);
  EXPECT_FALSE(TagOf(first)->IsIdle());
  EXPECT_EQ(pool->IdleCount(kKey), 9);

  pool->AddPool(first);  // goes to the back of the queue
  std::vector<int> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(IdOf(pool->GetPool(kKey, parent)));
  EXPECT_EQ(ids, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 1}));
  // GetPool makes no new copy when the queue is empty; that is what GetSafePool is for.
  EXPECT_EQ(pool->GetPool(kKey, parent), nullptr);  // queue empty
}

TEST_F(ObjectPoolTest, GetPoolGivesNoneWithoutALoadedTemplateOrAnIdleObject) {
  EXPECT_EQ(pool->GetPool(kKey, nullptr), nullptr);  // template not loaded yet
  Warm();
  EXPECT_EQ(pool->GetPool(kJellyKey, nullptr), nullptr);  // never loaded, no queue
  Assets::Load<Prefab>(kJellyKey);
  EXPECT_EQ(pool->GetPool(kJellyKey, nullptr), nullptr);  // loaded, no queue
  EXPECT_EQ(pool->GetPool("Nothing Here", nullptr), nullptr);
}

TEST_F(ObjectPoolTest, GetSafePoolMakesATaggedCopyWhenNoneIsIdle) {
  // One frame lets Start create the temporary root, which is the parent for every request in this
  // test.
  Frames(1);
  Transform* temp = pool->GetPoolTempRoot();
  GameObject* got = nullptr;
  pool->GetSafePool(
      kJellyKey, [&](GameObject* g) { got = g; }, temp);
  EXPECT_EQ(got, nullptr);  // the template loads on a later frame
  Frames(1);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->GetTransform()->Parent(), temp);
  ASSERT_NE(TagOf(got), nullptr);
  EXPECT_EQ(TagOf(got)->AssetKey(), kJellyKey);
  EXPECT_FALSE(TagOf(got)->IsIdle());
  EXPECT_TRUE(got->ActiveInHierarchy());

  // Loaded now, but still nobody idle: a second new copy, at once.
  GameObject* second = nullptr;
  pool->GetSafePool(
      kJellyKey, [&](GameObject* g) { second = g; }, temp);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, got);

  // Once one is back, it is reused instead.
  const int created = pool->CreatedCount();
  pool->AddPool(got);
  GameObject* third = nullptr;
  pool->GetSafePool(
      kJellyKey, [&](GameObject* g) { third = g; }, temp);
  EXPECT_EQ(third, got);
  EXPECT_EQ(pool->CreatedCount(), created);
  pool->GetSafePool(kJellyKey, nullptr, temp);  // no completion: still fine
}

TEST_F(ObjectPoolTest, GetSafePoolOfAKeyWithoutTemplateReportsItAndGivesNone) {
  LogCapture log;
  bool answered = false;
  // A value that is neither null nor ever followed, so the null check below proves that the
  // completion itself delivered null.
  GameObject* got = reinterpret_cast<GameObject*>(1);
  pool->GetSafePool(
      "Missing Effect",
      [&](GameObject* g) {
        answered = true;
        got = g;
      },
      nullptr);
  Frames(1);
  EXPECT_TRUE(answered);
  EXPECT_EQ(got, nullptr);
  EXPECT_TRUE(log.Contains("Missing Effect", Log::Level::Error));
}

TEST_F(ObjectPoolTest, AReusedObjectComesBackAsTheTemplateMadeIt) {
  Warm();
  Transform* parent = GameObject::Create("Parent")->GetTransform();
  // With the parent away from the origin, local and world positions differ, so the later check
  // shows that the template's local position is restored.
  parent->SetPosition({50, 0, 0});
  GameObject* obj = pool->GetPool(kKey, parent);
  ASSERT_NE(obj, nullptr);
  // A use that moves, turns, scales, listens and switches its particles off.
  obj->GetTransform()->SetLocalPosition({9, 9, 9});
  obj->GetTransform()->SetLocalRotation(math::Euler(45, 0, 0));
  obj->GetTransform()->SetLocalScale({0.1f, 0.1f, 0.1f});
  obj->GetComponent<Button>()->AddListener([] {});
  GameObject* sparks = obj->GetTransform()->Find("Sparks")->GetGameObject();
  // Switched on first, so that the following call is a real change to off whatever state the pool
  // left the child in.
  sparks->SetActive(true);
  sparks->SetActive(false);
  pool->AddPool(obj);
  for (int i = 0; i < 9; ++i) pool->GetPool(kKey, nullptr);  // the others first

  GameObject* again = pool->GetPool(kKey, parent);
  ASSERT_EQ(again, obj);
  Transform* t = again->GetTransform();
  EXPECT_EQ(t->LocalPosition(), kTemplatePosition);
  EXPECT_EQ(t->LocalScale(), kTemplateScale);
  // A quaternion and its negative describe the same rotation, so the dot product may be 1 or -1;
  // the absolute value accepts both.
  EXPECT_NEAR(std::abs(glm::dot(t->LocalRotation(), math::Euler(0, 90, 0))), 1.0f, 1e-5f);
  // A listener left from the last use would otherwise fire for the next user of the button.
  EXPECT_EQ(again->GetComponent<Button>()->ListenerCount(), 0);
  EXPECT_TRUE(sparks->ActiveSelf());
  EXPECT_TRUE(sparks->GetComponent<ParticleSystem>()->IsPlaying());
  EXPECT_TRUE(again->ActiveInHierarchy());
}

TEST_F(ObjectPoolTest, AddPoolWithNoTimeReturnsAtOnce) {
  Warm();
  for (float time : {0.0f, -1.0f}) {
    SCOPED_TRACE(time);
    GameObject* obj = pool->GetPool(kKey, pool->GetPoolTempRoot());
    ASSERT_NE(obj, nullptr);
    // Without a wait there is nothing to cancel, so the result is null. Each pass puts its object
    // back, which is why the count is 10 both times.
    EXPECT_EQ(pool->AddPool(obj, time), nullptr);
    EXPECT_TRUE(TagOf(obj)->IsIdle());
    EXPECT_FALSE(obj->ActiveSelf());
    EXPECT_EQ(pool->IdleCount(kKey), 10);
  }
}

TEST_F(ObjectPoolTest, AddPoolAfterATimeWaitsScaledTimeUnlessCancelled) {
  Warm();
  GameObject* obj = pool->GetPool(kKey, pool->GetPoolTempRoot());
  CancellationSourcePtr source = pool->AddPool(obj, 0.5f);
  ASSERT_NE(source, nullptr);
  // With the time scale at 0, the 120 frames add no game time, so a return that counted frames or
  // real time would fire here and fail the test.
  Time::SetTimeScale(0.0f);
  Frames(120);
  EXPECT_TRUE(obj->ActiveSelf());
  Time::SetTimeScale(1.0f);
  // Just short of the 0.5 seconds; the 0.07 added below makes 0.52 and passes them.
  engine->RunGameSeconds(0.45);
  EXPECT_TRUE(obj->ActiveSelf());
  engine->RunGameSeconds(0.07);
  EXPECT_FALSE(obj->ActiveSelf());
  EXPECT_TRUE(TagOf(obj)->IsIdle());

  // Cancelled before its time: stays out.
  GameObject* kept = pool->GetPool(kKey, pool->GetPoolTempRoot());
  CancellationSourcePtr cancel = pool->AddPool(kept, 0.5f);
  engine->RunGameSeconds(0.2);
  cancel->Cancel();
  engine->RunGameSeconds(1.0);
  EXPECT_TRUE(kept->ActiveSelf());
  EXPECT_FALSE(TagOf(kept)->IsIdle());
}

TEST_F(ObjectPoolTest, ADestroyedObjectIsIgnored) {
  Warm();
  LogCapture log;
  GameObject* later = pool->GetPool(kKey, pool->GetPoolTempRoot());
  pool->AddPool(later, 0.5f);
  Destroy(later);
  engine->RunGameSeconds(1.0);  // the delayed return finds nothing to return
  // Ten copies less the one taken, which was destroyed and so did not come back.
  EXPECT_EQ(pool->IdleCount(kKey), 9);

  GameObject* now = pool->GetPool(kKey, pool->GetPoolTempRoot());
  DestroyImmediate(now);
  pool->AddPool(now);  // same frame: the object is gone, the call does nothing
  pool->AddPool(nullptr);
  EXPECT_EQ(pool->IdleCount(kKey), 8);
  EXPECT_EQ(log.Count(Log::Level::Error), 0);

  // An idle object destroyed in its queue is skipped when handing out.
  Ref<GameObject> front = pool->GetTransform()->Find(kKey)->GetChild(0)->GetGameObject();
  DestroyImmediate(front.Get());
  // IdleCount leaves out destroyed objects: it falls from 8 to 7 although no call took this one
  // out of the queue.
  EXPECT_EQ(pool->IdleCount(kKey), 7);
  GameObject* next = pool->GetPool(kKey, nullptr);
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->IsDestroyed());
}

TEST_F(ObjectPoolTest, AnUntaggedObjectIsDestroyedAtOnce) {
  Frames(1);
  GameObject* stray = GameObject::Create("Stray", pool->GetPoolTempRoot());
  // A Ref turns false once its object is destroyed, which a raw pointer could not show. No frame
  // runs before the check, so the destruction has to be immediate.
  Ref<GameObject> ref = stray;
  pool->AddPool(stray);
  EXPECT_FALSE(ref);
}

TEST_F(ObjectPoolTest, CleanTempRootReturnsEveryChildAndDestroysTheUntagged) {
  Warm();
  Transform* temp = pool->GetPoolTempRoot();
  GameObject* effect = Take(kKey);
  GameObject* jelly = Take(kJellyKey);
  ASSERT_NE(jelly, nullptr);
  Ref<GameObject> stray = GameObject::Create("Stray", temp);
  // The effect, the jelly and the stray. The jelly is a new copy, as its key has no idle objects.
  ASSERT_EQ(temp->ChildCount(), 3);
  // Both components are looked up before the clearing. The jelly is pooled and not destroyed, so
  // the pointers can still be read afterwards.
  Cleaner* brain = jelly->GetTransform()->Find("Brain")->GetGameObject()->GetComponent<Cleaner>();
  Cleaner* spare = jelly->GetTransform()->Find("Spare")->GetGameObject()->GetComponent<Cleaner>();

  pool->CleanTempRoot();
  EXPECT_EQ(temp->ChildCount(), 0);
  EXPECT_FALSE(stray);
  EXPECT_TRUE(TagOf(effect)->IsIdle());
  EXPECT_TRUE(TagOf(jelly)->IsIdle());
  EXPECT_EQ(pool->IdleCount(kKey), 10);
  // The key never had advance copies; the first return starts its queue.
  EXPECT_EQ(pool->IdleCount(kJellyKey), 1);
  // The first switched-on resetting component, before the object was switched off.
  EXPECT_EQ(brain->cleans, 1);
  EXPECT_TRUE(brain->onWhenCleaned);
  EXPECT_EQ(spare->cleans, 0);
  EXPECT_FALSE(jelly->ActiveSelf());

  pool->CleanTempRoot();  // nothing left: nothing happens
  EXPECT_EQ(brain->cleans, 1);
}

TEST_F(ObjectPoolTest, TheResettingComponentOnTheChildItselfComesFirst) {
  Frames(1);
  Transform* temp = pool->GetPoolTempRoot();
  GameObject* jelly = Take(kJellyKey);
  ASSERT_NE(jelly, nullptr);
  // Added after the Cleaner on Brain already exists, so it is the place on the returned object
  // that wins here and not the order of creation. Just one of the two is called.
  Cleaner* own = jelly->AddComponent<Cleaner>();
  Cleaner* brain = jelly->GetTransform()->Find("Brain")->GetGameObject()->GetComponent<Cleaner>();
  pool->CleanTempRoot();
  EXPECT_EQ(own->cleans, 1);
  EXPECT_TRUE(own->onWhenCleaned);
  EXPECT_EQ(brain->cleans, 0);
  EXPECT_EQ(temp->ChildCount(), 0);
}

TEST_F(ObjectPoolTest, ThePoolNeverHoldsOneObjectTwice) {
  Warm();
  GameObject* obj = pool->GetPool(kKey, nullptr);
  // The first return queues the object; the next two find it idle and change nothing, with or
  // without a time argument.
  pool->AddPool(obj);
  pool->AddPool(obj);
  pool->AddPool(obj, 0.0f);
  EXPECT_EQ(pool->IdleCount(kKey), 10);
  std::set<GameObject*> handed;
  for (int i = 0; i < 10; ++i) handed.insert(pool->GetPool(kKey, nullptr));
  // A set drops repeats, so ten entries from ten calls mean that no object came out twice.
  EXPECT_EQ(handed.size(), 10u);
  EXPECT_EQ(pool->GetPool(kKey, nullptr), nullptr);
}

TEST_F(ObjectPoolTest, ALateDelayedReturnNeverSwitchesOffAnObjectInUseAgain) {
  Warm();
  Transform* temp = pool->GetPoolTempRoot();
  GameObject* obj = pool->GetPool(kKey, temp);
  // A delayed return belongs to the use in which it was started. The plain return on the next line
  // ends that use, so the 0.5 seconds running out later must not touch the object in its next one.
  pool->AddPool(obj, 0.5f);
  pool->AddPool(obj);  // back early (say, by a match tear-down)
  // The object was queued last, behind nine others, which have to be taken before it can come out
  // again.
  for (int i = 0; i < 9; ++i) pool->GetPool(kKey, nullptr);
  ASSERT_EQ(pool->GetPool(kKey, temp), obj);  // out again, for a new use
  engine->RunGameSeconds(1.0);
  EXPECT_TRUE(obj->ActiveSelf());
  EXPECT_FALSE(TagOf(obj)->IsIdle());
  EXPECT_EQ(obj->GetTransform()->Parent(), temp);

  // The same through CleanTempRoot, with the object coming back through GetSafePool.
  pool->AddPool(obj, 0.5f);
  pool->CleanTempRoot();
  // The other nine are still out, so this object is the only idle one and GetSafePool has to reuse
  // it.
  GameObject* again = Take(kKey);
  ASSERT_EQ(again, obj);
  engine->RunGameSeconds(1.0);
  EXPECT_TRUE(obj->ActiveSelf());

  // A delayed return of the current use still works.
  pool->AddPool(obj, 0.5f);
  engine->RunGameSeconds(0.6);
  EXPECT_FALSE(obj->ActiveSelf());
}

TEST_F(ObjectPoolTest, ThePoolAndItsObjectsSurviveSceneLoads) {
  engine->Scenes().Register("Game", [] { GameObject::Create("Arena"); });
  Warm();
  GameObject* inUse = Take(kKey);
  engine->Scenes().LoadScene("Game");
  EXPECT_EQ(ObjectPool::Instance(), pool);
  EXPECT_EQ(pool->IdleCount(kKey), 9);
  EXPECT_FALSE(inUse->IsDestroyed());
  // The object in use stayed under the temporary root, which belongs to the pool and outlives the
  // scene with it.
  EXPECT_EQ(pool->GetPoolTempRoot()->ChildCount(), 1);
  // Destroying the host has to clear the static instance, so that Instance() gives null and not a
  // dead component.
  DestroyImmediate(pool->GetGameObject());
  EXPECT_EQ(ObjectPool::Instance(), nullptr);
}

TEST_F(ObjectPoolTest, CreatePoolMakesIdleCopiesOfAnyKey) {
  Frames(1);
  // The key is not in poolingAddress and its template is not loaded yet, so the three copies
  // appear a frame after the call.
  pool->CreatePool(kJellyKey, 3);
  Frames(1);
  EXPECT_EQ(pool->IdleCount(kJellyKey), 3);
  LogCapture log;
  pool->CreatePool("Unknown Key", 2);
  Frames(1);
  EXPECT_EQ(pool->IdleCount("Unknown Key"), 0);
  EXPECT_TRUE(log.Contains("Unknown Key", Log::Level::Error));
}

}  // namespace

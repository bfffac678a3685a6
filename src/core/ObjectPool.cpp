/*
 * Reuses scene objects by key: finished ones wait switched off in a queue, and a request takes
 * from its front before a new copy is made. GetSafePool loads the template, tries GetPool and
 * falls back to MakeCopy, while AddPool puts an object back under a root named after its key. The
 * tag on an object ties both halves together, holding its key, whether it is idle, and a use count
 * that exposes outdated delayed returns. Until Start has run, GetPoolTempRoot gives null.
 */
#include "core/ObjectPool.h"

#include <cmath>

#include "core/Singleton.h"
#include "core/Util.h"
#include "platform/base/Log.h"
#include "platform/render/ParticleSystem.h"
#include "platform/ui/Ui.h"

ObjectPool* ObjectPool::Instance() { return InstanceSlot<ObjectPool>::Get(); }

void ObjectPool::Awake() {
  InstanceSlot<ObjectPool>::Set(this);
  DontDestroyOnLoad(GetGameObject());
}

void ObjectPool::OnDestroy() { InstanceSlot<ObjectPool>::ClearIf(this); }

void ObjectPool::Start() {
  GameObject* temp = GameObject::Create("Temp", GetTransform());
  poolTempRoot = temp;
  for (auto& key : poolingAddress) CreatePool(key, 10);
}

// The new tag starts with idle false and use 0, so the copy counts as in use: CreatePool can pass
// it straight to AddPool, and GetSafePool has to call HandOut on it.
GameObject* ObjectPool::MakeCopy(const Prefab& prefab, const std::string& key, Transform* parent) {
  GameObject* obj = prefab.Instantiate(parent);
  auto* tag = obj->GetComponent<ObjectPoolTag>();
  if (!tag) tag = obj->AddComponent<ObjectPoolTag>();
  tag->SetAssetKey(key);
  ++createdCount;
  return obj;
}

void ObjectPool::CreatePool(const std::string& key, int count) {
  // The load may complete after this component is destroyed, so the callback holds a Ref it can
  // test instead of a bare this.
  Ref<ObjectPool> self(this);
  Util::LoadAsset<Prefab>(key, [self, key, count](std::shared_ptr<Prefab> prefab) {
    if (!self) return;
    if (!prefab) {
      Log::Error("[ObjectPool] No template for key \"" + key + "\"");
      return;
    }
    for (int i = 0; i < count; ++i) self->AddPool(self->MakeCopy(*prefab, key, nullptr));
  });
}

// Clearing idle lets AddPool accept the object again. Raising use outdates returns still pending:
// one scheduled at use 3 is dropped if the object came back early and went out again as use 4.
void ObjectPool::HandOut(GameObject* obj) {
  if (auto* tag = obj->GetComponent<ObjectPoolTag>()) {
    tag->idle = false;
    ++tag->use;
  }
}

// Neither loads nor creates: the result is null when the template is not loaded yet, the key has
// no queue, or its queue holds no living object.
GameObject* ObjectPool::GetPool(const std::string& key, Transform* parent) {
  auto prefab = Assets::GetLoaded<Prefab>(key);
  if (!prefab) return nullptr;
  auto q = poolQueue.find(key);
  if (q == poolQueue.end()) return nullptr;
  GameObject* obj = nullptr;
  while (!q->second.empty() && !obj) {
    obj = q->second.front().Get();  // objects destroyed while idle are skipped
    q->second.pop_front();
  }
  if (!obj) return nullptr;
  obj->GetTransform()->SetParent(parent, false);
  // The last user may have moved or scaled the object, so it gets the template's values back.
  // Button listeners go too, or the previous user's handlers would still fire.
  obj->GetTransform()->SetLocalScale(prefab->localScale);
  obj->GetTransform()->SetLocalPositionAndRotation(prefab->localPosition, prefab->localRotation);
  if (auto* button = obj->GetComponent<Button>()) button->RemoveAllListeners();
  HandOut(obj);
  obj->SetActive(true);
  for (auto* ps : obj->GetComponentsInChildren<ParticleSystem>(true)) ps->GetGameObject()->SetActive(true);
  return obj;
}

void ObjectPool::GetSafePool(const std::string& key, std::function<void(GameObject*)> complete, Transform* parent) {
  Ref<ObjectPool> self(this);
  Ref<GameObject> parentRef(parent ? parent->GetGameObject() : nullptr);
  bool wantParent = parent != nullptr;
  Util::LoadAsset<Prefab>(key, [self, key, complete, parentRef, wantParent](std::shared_ptr<Prefab> prefab) {
    if (!self) return;
    if (!prefab) {
      // Still an answer, so a caller waiting for its object is not left hanging.
      Log::Error("[ObjectPool] No template for key \"" + key + "\"");
      if (complete) complete(nullptr);
      return;
    }
    // The parent may be gone by a later frame; then the copy becomes a root.
    Transform* p = wantParent && parentRef ? parentRef->GetTransform() : nullptr;
    GameObject* obj = nullptr;
    auto q = self->poolQueue.find(key);
    if (q != self->poolQueue.end() && !q->second.empty()) obj = self->GetPool(key, p);
    // A queue that is not empty may hold nothing but destroyed objects, so GetPool can still give
    // null here.
    if (!obj) {
      obj = self->MakeCopy(*prefab, key, p);
      self->HandOut(obj);
    }
    if (complete) complete(obj);
  });
}

void ObjectPool::AddPool(GameObject* obj) {
  if (!obj || obj->IsDestroyed()) return;
  auto* tag = obj->GetComponent<ObjectPoolTag>();
  // Without a tag there is no key to file the object under, so it is destroyed instead of pooled.
  if (!tag) {
    DestroyImmediate(obj);
    return;
  }
  if (tag->idle) return;  // already waiting in its queue
  obj->SetActive(false);
  const std::string& key = tag->AssetKey();
  auto root = poolRoot.find(key);
  // The root is made on the first return for a key, and again if it was destroyed. Naming
  // poolQueue[key] creates an empty queue or leaves the present one as it is.
  if (root == poolRoot.end() || !root->second) {
    GameObject* r = GameObject::Create(key, GetTransform());
    poolRoot[key] = r;
    poolQueue[key];
    root = poolRoot.find(key);
  }
  obj->GetTransform()->SetParent(root->second->GetTransform(), true);
  tag->idle = true;
  poolQueue[key].push_back(obj);
}

namespace {
Task ReturnLater(Ref<ObjectPool> pool, Ref<GameObject> obj, uint64_t use, double ms, CancellationToken token) {
  co_await WaitMs(ms, token);
  GameObject* o = obj.Get();
  if (!o || !pool) co_return;
  // A return that belongs to an earlier use of the object is dropped.
  auto* tag = o->GetComponent<ObjectPoolTag>();
  if (tag && tag->Use() != use) co_return;
  pool->AddPool(o);
}
}  // namespace

// Time is in seconds, so 1.5 waits 1500 ms. Zero or less returns the object at once and gives a
// null source, which callers must expect.
CancellationSourcePtr ObjectPool::AddPool(GameObject* obj, float time) {
  if (time <= 0.0f) {
    AddPool(obj);
    return nullptr;
  }
  auto source = NewCancellationSource();
  auto* tag = obj ? obj->GetComponent<ObjectPoolTag>() : nullptr;
  ReturnLater(Ref<ObjectPool>(this), Ref<GameObject>(obj), tag ? tag->Use() : 0,
              std::round(static_cast<double>(time) * 1000.0), source->Token());
  return source;
}

Transform* ObjectPool::GetPoolTempRoot() { return poolTempRoot ? poolTempRoot->GetTransform() : nullptr; }

void ObjectPool::CleanTempRoot() {
  GameObject* root = poolTempRoot.Get();
  if (!root) return;
  Transform* t = root->GetTransform();
  int n = t->ChildCount();
  // AddPool moves the child away, so the next one is again at index 0. The count taken beforehand
  // limits the number of passes.
  for (int i = 0; i < n && t->ChildCount() > 0; ++i) {
    GameObject* child = t->GetChild(0)->GetGameObject();
    // Just the first IObjectPoolClean found is called, the child's own components coming before
    // those below it.
    IObjectPoolClean* clean = nullptr;
    for (auto& c : child->Components())
      if (!clean && !c->IsDestroyed()) clean = dynamic_cast<IObjectPoolClean*>(c.get());
    if (!clean) {
      for (auto* c : child->GetComponentsInChildren<Component>(false)) {
        if ((clean = dynamic_cast<IObjectPoolClean*>(c))) break;
      }
    }
    if (clean) clean->Clean();
    // An object already marked idle is ignored by AddPool and stays here; it is then destroyed,
    // and GetPool later skips its dead entry in the queue.
    AddPool(child);
    // Whatever AddPool left behind must not block the next pass.
    if (t->ChildCount() > 0 && t->GetChild(0)->GetGameObject() == child) DestroyImmediate(child);
  }
}

int ObjectPool::IdleCount(const std::string& key) const {
  auto q = poolQueue.find(key);
  if (q == poolQueue.end()) return 0;
  int n = 0;
  // Entries whose object was destroyed remain queued until GetPool reaches them, so they are left
  // out of the count.
  for (auto& r : q->second) n += r.Get() != nullptr;
  return n;
}

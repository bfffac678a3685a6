#pragma once
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/ObjectPoolTag.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Prefab.h"
#include "platform/time/Cancellation.h"

// Keeps finished scene objects switched off and hands them out again. Every pooled object
// belongs to the key under which its template is stored; objects in use during a match hang
// under the temporary root, which the match tear-down empties.
//
// An object is never held twice: returning an idle object does nothing, and a delayed return
// that arrives after the object was handed out again is dropped.
class ObjectPool : public Component {
 public:
  static ObjectPool* Instance();

  std::vector<std::string> poolingAddress;  // keys made in advance, 10 each

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // Always answers, possibly on a later frame; with nullptr when the key has no template.
  void GetSafePool(const std::string& key, std::function<void(GameObject*)> complete, Transform* parent);
  GameObject* GetPool(const std::string& key, Transform* parent);
  void AddPool(GameObject* obj);
  CancellationSourcePtr AddPool(GameObject* obj, float time);
  void CreatePool(const std::string& key, int count);
  Transform* GetPoolTempRoot();
  void CleanTempRoot();

  // Counts, for tests and leak checks.
  int IdleCount(const std::string& key) const;
  int CreatedCount() const { return createdCount; }

 private:
  GameObject* MakeCopy(const Prefab& prefab, const std::string& key, Transform* parent);
  void HandOut(GameObject* obj);

  Ref<GameObject> poolTempRoot;
  std::map<std::string, Ref<GameObject>> poolRoot;
  std::map<std::string, std::deque<Ref<GameObject>>> poolQueue;
  int createdCount = 0;
};

#pragma once
#include <cstdint>
#include <string>

#include "platform/scene/Component.h"

// Marks an object made by the pool, with the key it returns to.
class ObjectPoolTag : public Component {
 public:
  const std::string& AssetKey() const { return assetKey; }
  void SetAssetKey(const std::string& key) { assetKey = key; }

  // Pool bookkeeping: whether the object waits in its queue, and how often it was handed out,
  // so that a late delayed return of an earlier use is ignored.
  bool IsIdle() const { return idle; }
  uint64_t Use() const { return use; }

 private:
  friend class ObjectPool;
  std::string assetKey;
  bool idle = false;
  uint64_t use = 0;
};

// Components that reset themselves before their object goes back to the pool.
class IObjectPoolClean {
 public:
  virtual ~IObjectPoolClean() = default;
  virtual void Clean() = 0;
};

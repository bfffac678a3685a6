#include "platform/scene/Scene.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/scene/GameObject.h"

GameObject* Scene::FindRoot(const std::string& name) const {
  for (auto& r : roots_)
    if (!r->IsDestroyed() && r->Name() == name) return r.get();
  return nullptr;
}

void Scene::AddRoot(std::shared_ptr<GameObject> obj, int index) {
  if (index < 0 || index >= RootCount())
    roots_.push_back(std::move(obj));
  else
    roots_.insert(roots_.begin() + index, std::move(obj));
}

std::shared_ptr<GameObject> Scene::DetachRoot(GameObject* obj) {
  for (size_t i = 0; i < roots_.size(); ++i) {
    if (roots_[i].get() == obj) {
      auto sp = roots_[i];
      roots_.erase(roots_.begin() + static_cast<long>(i));
      return sp;
    }
  }
  return nullptr;
}

int Scene::IndexOf(const GameObject* obj) const {
  for (size_t i = 0; i < roots_.size(); ++i)
    if (roots_[i].get() == obj) return static_cast<int>(i);
  return -1;
}

SceneManager::SceneManager()
    : active_(std::make_unique<Scene>("Untitled")), persistent_(std::make_unique<Scene>("DontDestroyOnLoad")) {}

SceneManager::~SceneManager() = default;

void SceneManager::Register(const std::string& name, Builder builder) { builders_[name] = std::move(builder); }
bool SceneManager::Has(const std::string& name) const { return builders_.count(name) > 0; }
std::vector<std::string> SceneManager::Names() const {
  std::vector<std::string> out;
  for (auto& [k, v] : builders_) out.push_back(k);
  return out;
}

void SceneManager::UnloadActive() {
  // Destroy from the last root to the first, like a stack of scene objects.
  while (!active_->Roots().empty()) {
    auto last = active_->Roots().back();
    DestroyImmediate(last.get());
    if (!active_->Roots().empty() && active_->Roots().back() == last) active_->DetachRoot(last.get());
  }
}

bool SceneManager::LoadScene(const std::string& name) {
  auto it = builders_.find(name);
  if (it == builders_.end()) {
    Log::Error("Scene not found: " + name);
    return false;
  }
  UnloadActive();
  active_ = std::make_unique<Scene>(name);
  it->second();
  return true;
}

bool SceneManager::LoadSceneAsync(const std::string& name, std::function<void()> onLoaded) {
  if (!Has(name)) {
    Log::Error("Scene not found: " + name);
    return false;
  }
  pending_.push_back({name, std::move(onLoaded), 1});
  return true;
}

void SceneManager::Update() {
  if (pending_.empty()) return;
  std::vector<Pending> now;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (--it->framesLeft <= 0) {
      now.push_back(std::move(*it));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& p : now) {
    LoadScene(p.name);
    if (p.onLoaded) p.onLoaded();
  }
}

void SceneManager::UnloadAll() {
  pending_.clear();
  UnloadActive();
  while (!persistent_->Roots().empty()) {
    auto last = persistent_->Roots().back();
    DestroyImmediate(last.get());
    if (!persistent_->Roots().empty() && persistent_->Roots().back() == last) persistent_->DetachRoot(last.get());
  }
}

/*
 * Holds the root objects of scenes and replaces the active scene. An asynchronous load waits in
 * pending_ until Update finds it ready and allowed, then takes the same path as a direct one:
 * LoadScene destroys the old roots, installs an empty scene, runs the registered builder to fill
 * it and tells the listeners. The persistent scene stays out of this and is emptied only by
 * UnloadAll.
 */
#include "platform/scene/Scene.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"

GameObject* Scene::FindRoot(const std::string& name) const {
  for (auto& r : roots_)
    if (!r->IsDestroyed() && r->Name() == name) return r.get();
  return nullptr;
}

void Scene::AddRoot(std::shared_ptr<GameObject> obj, int index) {
  // Anything outside the list appends: with three roots, index 1 inserts before the second, while
  // -1, 3 or a huge index goes last.
  if (index < 0 || index >= RootCount())
    roots_.push_back(std::move(obj));
  else
    roots_.insert(roots_.begin() + index, std::move(obj));
}

std::shared_ptr<GameObject> Scene::DetachRoot(GameObject* obj) {
  for (size_t i = 0; i < roots_.size(); ++i) {
    if (roots_[i].get() == obj) {
      // Copied before the erase, so the object survives and the caller receives ownership.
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
    // DestroyImmediate returns early for an object already destroyed or in the middle of it,
    // leaving it in the list. Without this removal the loop would not end.
    if (!active_->Roots().empty() && active_->Roots().back() == last) active_->DetachRoot(last.get());
  }
}

bool SceneManager::LoadScene(const std::string& name) {
  auto it = builders_.find(name);
  // Checked before anything is unloaded, so an unknown name leaves the current scene as it was.
  if (it == builders_.end()) {
    Log::Error("Scene not found: " + name);
    return false;
  }
  UnloadActive();
  // Must be in place before the builder runs, because GameObject::Create adds roots to the active
  // scene.
  active_ = std::make_unique<Scene>(name);
  it->second();
  // A listener may add or remove listeners.
  const auto listeners = activeListeners_;
  for (auto& [handle, fn] : listeners) fn(name, Time::UnscaledTime());
  return true;
}

bool SceneManager::LoadSceneAsync(const std::string& name, std::function<void()> onLoaded) {
  // True means the load was queued, not that the scene is in place.
  return StartSceneLoad(name, true, std::move(onLoaded)) != nullptr;
}

std::shared_ptr<SceneLoad> SceneManager::StartSceneLoad(const std::string& name, bool allowActivation,
                                                        std::function<void()> onLoaded) {
  if (!Has(name)) {
    Log::Error("Scene not found: " + name);
    return nullptr;
  }
  auto load = std::make_shared<SceneLoad>(name, allowActivation);
  load->onLoaded_ = std::move(onLoaded);
  pending_.push_back(load);
  return load;
}

std::shared_ptr<SceneLoad> SceneManager::StartSceneLoad(int buildIndex, bool allowActivation) {
  const std::string name = BuildSceneName(buildIndex);
  if (name.empty()) {
    Log::Error("No scene at build index " + std::to_string(buildIndex));
    return nullptr;
  }
  return StartSceneLoad(name, allowActivation);
}

std::string SceneManager::BuildSceneName(int index) const {
  return index >= 0 && index < SceneCountInBuildSettings() ? buildScenes_[static_cast<size_t>(index)] : "";
}

int SceneManager::BuildIndexOf(const std::string& name) const {
  auto it = std::find(buildScenes_.begin(), buildScenes_.end(), name);
  return it == buildScenes_.end() ? -1 : static_cast<int>(it - buildScenes_.begin());
}

int SceneManager::AddActiveSceneListener(ActiveSceneListener fn) {
  // Handles count up from 1 and are not given out again, so a stale one does not remove a later
  // listener.
  activeListeners_.emplace_back(++nextListener_, std::move(fn));
  return nextListener_;
}

void SceneManager::RemoveActiveSceneListener(int handle) {
  std::erase_if(activeListeners_, [handle](const auto& l) { return l.first == handle; });
}

void SceneManager::Update() {
  if (pending_.empty()) return;
  // Ready loads are collected first and run after the loop, since a builder or callback may queue
  // another load and so invalidate the iterator into pending_.
  std::vector<std::shared_ptr<SceneLoad>> now;
  for (auto it = pending_.begin(); it != pending_.end();) {
    SceneLoad& load = **it;
    // The count starts at 1, so the first Update brings it to 0 and, if activation is allowed,
    // loads the scene in that same call.
    if (load.framesLeft_ > 0) --load.framesLeft_;
    load.ready_ = load.framesLeft_ <= 0;
    // A held load stays ready until its activation is allowed.
    if (load.ready_ && load.allowActivation_) {
      now.push_back(*it);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& load : now) {
    if (!LoadScene(load->name_)) continue;
    // Set before the callback, so onLoaded already sees IsDone as true.
    load->done_ = true;
    if (load->onLoaded_) load->onLoaded_();
  }
}

void SceneManager::UnloadAll() {
  // Loads dropped here do not call onLoaded, and their handles stay not done.
  pending_.clear();
  UnloadActive();
  while (!persistent_->Roots().empty()) {
    auto last = persistent_->Roots().back();
    DestroyImmediate(last.get());
    if (!persistent_->Roots().empty() && persistent_->Roots().back() == last) persistent_->DetachRoot(last.get());
  }
}

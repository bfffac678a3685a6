#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class GameObject;

// A scene owns its root objects.
class Scene {
 public:
  explicit Scene(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  const std::vector<std::shared_ptr<GameObject>>& Roots() const { return roots_; }
  int RootCount() const { return static_cast<int>(roots_.size()); }
  GameObject* FindRoot(const std::string& name) const;

  // Engine side.
  void AddRoot(std::shared_ptr<GameObject> obj, int index = -1);
  std::shared_ptr<GameObject> DetachRoot(GameObject* obj);
  int IndexOf(const GameObject* obj) const;

 private:
  std::string name_;
  std::vector<std::shared_ptr<GameObject>> roots_;
};

// Scenes are built by code registered under a name. Loading replaces the active scene;
// objects marked with DontDestroyOnLoad live in a persistent scene and survive.
class SceneManager {
 public:
  using Builder = std::function<void()>;
  SceneManager();
  ~SceneManager();

  void Register(const std::string& name, Builder builder);
  bool Has(const std::string& name) const;
  std::vector<std::string> Names() const;
  // Replaces the active scene now.
  bool LoadScene(const std::string& name);
  // Replaces the active scene on a later frame, then calls onLoaded.
  bool LoadSceneAsync(const std::string& name, std::function<void()> onLoaded = nullptr);
  Scene* ActiveScene() { return active_.get(); }
  Scene* PersistentScene() { return persistent_.get(); }
  // Engine side: runs pending asynchronous loads.
  void Update();
  void UnloadAll();

 private:
  void UnloadActive();
  std::map<std::string, Builder> builders_;
  std::unique_ptr<Scene> active_;
  std::unique_ptr<Scene> persistent_;
  struct Pending {
    std::string name;
    std::function<void()> onLoaded;
    int framesLeft;
  };
  std::vector<Pending> pending_;
};

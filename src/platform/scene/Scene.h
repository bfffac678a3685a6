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

// A scene load running in the background. With its activation held back it waits, ready,
// until activation is allowed; the scene then replaces the active one on a later frame.
class SceneLoad {
 public:
  explicit SceneLoad(std::string name, bool allowActivation)
      : name_(std::move(name)), allowActivation_(allowActivation) {}
  const std::string& SceneName() const { return name_; }
  bool AllowSceneActivation() const { return allowActivation_; }
  void SetAllowSceneActivation(bool allow) { allowActivation_ = allow; }
  // The scene is in place.
  bool IsDone() const { return done_; }
  // 0 when started, 0.9 once ready and waiting for its activation, 1 when done.
  float Progress() const { return done_ ? 1.0f : (ready_ ? 0.9f : 0.0f); }

 private:
  friend class SceneManager;
  std::string name_;
  bool allowActivation_;
  bool ready_ = false;
  bool done_ = false;
  int framesLeft_ = 1;
  std::function<void()> onLoaded_;
};

// Scenes are built by code registered under a name. Loading replaces the active scene;
// objects marked with DontDestroyOnLoad live in a persistent scene and survive. The build list
// gives some of them an index, in order from 0.
class SceneManager {
 public:
  using Builder = std::function<void()>;
  // Hears every scene that becomes active (its builder has run), with the unscaled time then.
  using ActiveSceneListener = std::function<void(const std::string& name, double unscaledSeconds)>;
  SceneManager();
  ~SceneManager();

  void Register(const std::string& name, Builder builder);
  bool Has(const std::string& name) const;
  std::vector<std::string> Names() const;
  // Replaces the active scene now.
  bool LoadScene(const std::string& name);
  // Replaces the active scene on a later frame, then calls onLoaded.
  bool LoadSceneAsync(const std::string& name, std::function<void()> onLoaded = nullptr);
  // The same, with a handle; nullptr (logged) when the scene is unknown.
  std::shared_ptr<SceneLoad> StartSceneLoad(const std::string& name, bool allowActivation = true,
                                            std::function<void()> onLoaded = nullptr);
  // By build index; nullptr (logged) when the index is out of range or names no known scene.
  std::shared_ptr<SceneLoad> StartSceneLoad(int buildIndex, bool allowActivation = true);

  void SetBuildScenes(std::vector<std::string> names) { buildScenes_ = std::move(names); }
  int SceneCountInBuildSettings() const { return static_cast<int>(buildScenes_.size()); }
  // Empty when out of range.
  std::string BuildSceneName(int index) const;
  // -1 when the scene is not in the build list.
  int BuildIndexOf(const std::string& name) const;

  int AddActiveSceneListener(ActiveSceneListener fn);
  void RemoveActiveSceneListener(int handle);
  Scene* ActiveScene() { return active_.get(); }
  Scene* PersistentScene() { return persistent_.get(); }
  // Engine side: runs pending asynchronous loads.
  void Update();
  void UnloadAll();

 private:
  void UnloadActive();
  std::map<std::string, Builder> builders_;
  std::vector<std::string> buildScenes_;
  std::unique_ptr<Scene> active_;
  std::unique_ptr<Scene> persistent_;
  std::vector<std::shared_ptr<SceneLoad>> pending_;
  std::vector<std::pair<int, ActiveSceneListener>> activeListeners_;
  int nextListener_ = 0;
};

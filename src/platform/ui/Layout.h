#pragma once
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/GameObject.h"

class Transform;

// Widget trees from layout files: JSON under the asset root (README, "Layout files"). A node
// that does not read is left out with its subtree and reported with the file's name and the
// node's path; the rest of the file still loads.
namespace Layouts {
// "UI/Test Layout" reads <asset root>/UI/Test Layout.json. Nullptr when the file or its root
// node cannot be read. Problems are logged and, when asked, appended to `errors`.
GameObject* Load(const std::string& key, Transform* parent = nullptr, std::vector<std::string>* errors = nullptr);
GameObject* LoadText(const std::string& text, const std::string& fileName, Transform* parent = nullptr,
                     std::vector<std::string>* errors = nullptr);
// Builds every layout root that came from a file anew (the screens that are open), in place of
// the old one; listeners hear each new root so they can bind again. Returns how many.
int ReloadAll();
using ReloadListener = std::function<void(GameObject* root, const std::string& key)>;
int AddReloadListener(ReloadListener fn);
void RemoveReloadListener(int handle);
}  // namespace Layouts

// Marks the root of a tree built from a layout file.
class LayoutSource : public Component {
 public:
  std::string key;
};

namespace Ui {
// The object at `path` below `root` ("a/b/c"); nullptr when any step is missing.
GameObject* FindChild(GameObject* root, const std::string& path);
// A widget by its path from its canvas or by any unique ending of it, among every root canvas
// (inactive widgets too). Nullptr with the reason in `error` when none or several match.
GameObject* Find(const std::string& path, std::string* error = nullptr);
// Every widget that `path` names as Find matches them: pooled copies of one template share a path.
std::vector<GameObject*> FindAll(const std::string& path);
}  // namespace Ui

// Finds the widgets a screen uses and reports every missing one at once.
class LayoutBinder {
 public:
  LayoutBinder(GameObject* root, std::string what) : root_(root), what_(std::move(what)) {}
  GameObject* Object(const std::string& path);
  template <class T>
  T* Get(const std::string& path) {
    GameObject* o = Object(path);
    if (!o) return nullptr;
    T* c = o->GetComponent<T>();
    if (!c) missing_.push_back(path + " (no " + TypeName(typeid(T)) + ")");
    return c;
  }
  // Logs the missing paths, naming the screen; true when there are none.
  bool Report() const;
  const std::vector<std::string>& Missing() const { return missing_; }

 private:
  static std::string TypeName(const std::type_info& t);
  GameObject* root_;
  std::string what_;
  std::vector<std::string> missing_;
};

#pragma once
#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/GameObject.h"

// One shared list of "tag.Hook" lines, in the order the engine called the hooks.
struct HookLog {
  std::vector<std::string> lines;

  void Add(const std::string& line) { lines.push_back(line); }
  int Count(const std::string& line) const { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }
  // Position of the first occurrence, -1 when absent.
  int IndexOf(const std::string& line) const {
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
  }
  // The lines that end with `hook` (".Update"...), in order.
  std::vector<std::string> Only(const std::string& hook) const {
    std::vector<std::string> out;
    for (auto& l : lines)
      if (l.size() > hook.size() && l.compare(l.size() - hook.size(), hook.size(), hook) == 0) out.push_back(l);
    return out;
  }
  void Clear() { lines.clear(); }
};

// A component that writes every lifecycle hook to a HookLog and can run extra code in any hook
// (keyed by the hook's name), so tests can create, destroy or switch things at exact moments.
class HookRecorder : public Component {
 public:
  HookRecorder(HookLog* log, std::string tag) : log_(log), tag_(std::move(tag)) {}

  std::map<std::string, std::function<void(HookRecorder&)>> on;
  const std::string& Tag() const { return tag_; }

  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override { Note("Update"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  void OnApplicationPause(bool paused) override { Note(paused ? "Pause" : "Resume"); }

 private:
  void Note(const std::string& hook) {
    if (log_) log_->Add(tag_ + "." + hook);
    auto it = on.find(hook);
    if (it != on.end() && it->second) it->second(*this);
  }
  HookLog* log_;
  std::string tag_;
};

// A component with no per-frame hooks, for counting what the engine keeps in its hook lists.
class PlainComponent : public Component {};

// Makes an object with a recorder tagged like the object.
inline HookRecorder* MakeRecorded(HookLog& log, const std::string& name, Transform* parent = nullptr) {
  GameObject* obj = GameObject::Create(name, parent);
  return obj->AddComponent<HookRecorder>(&log, name);
}

#pragma once
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/Assets.h"
#include "platform/base/Math.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Task.h"
#include "platform/time/Tween.h"

// Stateless helpers shared by the whole game; main thread only.
namespace Util {
// An HTML colour text with its alpha replaced; an unreadable text gives opaque white and an error.
Color ToColor(const std::string& htmlColor, float alpha);
// A point on a jump arc: straight from start to end (t clamped to [0, 1]) plus 4·h·t·(1 − t)
// with t unclamped, so the arc is `height` above the line at t = 0.5.
Vector3 CalcJumpPos(float t, const Vector3& start, const Vector3& end, float height);
// A tween of a private value from 0 to 1 (default ease), calling func(value) on every step.
Tween ManualTo(std::function<void(float)> func, float duration, std::function<void()> onComplete = nullptr);
// Runs action once after `delay` seconds of game time; returns at once.
void DelayFunction(std::function<void()> action, float delay);
// The routine behind DelayFunction; callers may leave it running.
Task DelayFunctionTask(std::function<void()> action, float delay);

// Asynchronous load by key: completes at once when the asset is loaded already.
template <class T>
void LoadAsset(const std::string& key, std::function<void(std::shared_ptr<T>)> complete) {
  Assets::LoadAsync<T>(key, [complete](std::shared_ptr<T> asset) {
    if (complete) complete(asset);
  });
}

// The element nearest to orig of those that pass `keep` (first of equally near ones); nullptr for none.
// Spares building a list of the ones kept.
template <class T, class Keep>
T* FindNearestIf(const std::vector<T*>& list, const Vector3& orig, Keep keep) {
  T* best = nullptr;
  float bestDist = 0.0f;
  for (T* e : list) {
    if (!e || !keep(e)) continue;
    float d = glm::distance(e->GetTransform()->Position(), orig);
    if (!best || d < bestDist) {
      best = e;
      bestDist = d;
    }
  }
  return best;
}

// The element nearest to orig (first of equally near ones); nullptr for an empty list.
template <class T>
T* FindNearest(const std::vector<T*>& list, const Vector3& orig) {
  return FindNearestIf(list, orig, [](const T*) { return true; });
}

inline float GetMaxAxis(const Vector3& v) { return std::max(v.x, std::max(v.y, v.z)); }
inline Vector3 AddX(Vector3 v, float x) { return {v.x + x, v.y, v.z}; }
inline Vector3 AddY(Vector3 v, float y) { return {v.x, v.y + y, v.z}; }
inline Vector3 AddZ(Vector3 v, float z) { return {v.x, v.y, v.z + z}; }
inline Vector3 SetY(Vector3 v, float y) { return {v.x, y, v.z}; }
inline Vector3 SetZ(Vector3 v, float z) { return {v.x, v.y, z}; }
inline Vector3 ToVector3(const Vector4& v) { return {v.x, v.y, v.z}; }
// Three uniform draws in [-1, 1] (x, y, z), normalised; the zero vector stays zero.
Vector3 RandomDirection();
// Debug text for the authoring view; nothing in the game.
inline void GizmoText(const std::string&, const Vector3&, const Color&, int) {}
}  // namespace Util

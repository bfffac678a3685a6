/*
 * Small colour, vector, tween and delay helpers that keep no state between calls; both delay
 * functions run through one coroutine.
 */
#include "core/Util.h"

#include "platform/base/Log.h"
#include "platform/base/Random.h"

namespace Util {
Color ToColor(const std::string& htmlColor, float alpha) {
  Color c(1.0f);
  if (!math::ParseHtmlColor(htmlColor, c)) Log::Error("Not an HTML colour: \"" + htmlColor + "\"");
  c.w = alpha;
  return c;
}

Vector3 CalcJumpPos(float t, const Vector3& start, const Vector3& end, float height) {
  float c = math::Clamp01(t);
  // With both y values 0 and height 2, t = 0.5 gives y = 4 − 2 = 2 and t = 1.5 gives 12 − 18 = −6,
  // while x and z stay at the end.
  return {start.x + (end.x - start.x) * c, start.y + (end.y - start.y) * c + 4.0f * height * t - 4.0f * height * t * t,
          start.z + (end.z - start.z) * c};
}

Tween ManualTo(std::function<void(float)> func, float duration, std::function<void()> onComplete) {
  // On the heap because the getter and setter lambdas outlive this call and must share one value.
  auto value = std::make_shared<float>(0.0f);
  Tween t = Tweens::To([value] { return *value; },
                       [value, func](float v) {
                         *value = v;
                         if (func) func(v);
                       },
                       1.0f, duration);
  if (onComplete) t.OnComplete(std::move(onComplete));
  return t;
}

void DelayFunction(std::function<void()> action, float delay) { DelayFunctionTask(std::move(action), delay); }

Task DelayFunctionTask(std::function<void()> action, float delay) {
  // Rounded so that 0.1f, slightly above a tenth, still waits 100 ms.
  co_await WaitMs(std::round(static_cast<double>(delay) * 1000.0));
  if (action) action();
}

Vector3 RandomDirection() {
  float x = Random::Range(-1.0f, 1.0f);
  float y = Random::Range(-1.0f, 1.0f);
  float z = Random::Range(-1.0f, 1.0f);
  return math::Normalized(Vector3(x, y, z));
}
}  // namespace Util

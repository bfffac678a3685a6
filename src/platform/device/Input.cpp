/*
 * Holds pointer events in a queue until DispatchPending gives them out in order, first to the
 * router and then to the listeners. The held list is updated before an event is given out, so a
 * callback that asks TouchCount or GetTouch sees the state just after its own event. Everything
 * lives in one State object, built on first use and used without a lock.
 */
#include "platform/device/Input.h"

#include <algorithm>
#include <map>

namespace Input {
namespace {
struct State {
  std::vector<PointerEvent> queue;
  std::vector<std::pair<int, Vector2>> held;
  std::map<int, Listener> listeners;
  int nextHandle = 1;
  Router router;
  Vector2 screen{1242.0f, 2688.0f};
};
State& S() {
  static State s;
  return s;
}
}  // namespace

void Push(const PointerEvent& e) { S().queue.push_back(e); }
void PushDown(int id, const Vector2& pos) { Push({PointerEvent::Type::Down, id, pos}); }
void PushMove(int id, const Vector2& pos) { Push({PointerEvent::Type::Move, id, pos}); }
void PushUp(int id, const Vector2& pos) { Push({PointerEvent::Type::Up, id, pos}); }
void PushScroll(const Vector2& pos, const Vector2& notches) { Push({PointerEvent::Type::Scroll, 0, pos, notches}); }
void SetRouter(Router router) { S().router = std::move(router); }

int TouchCount() { return static_cast<int>(S().held.size()); }
Vector2 GetTouch(int index) {
  auto& h = S().held;
  return index >= 0 && index < static_cast<int>(h.size()) ? h[index].second : Vector2(0.0f);
}
Vector2 ScreenSize() { return S().screen; }
void SetScreenSize(const Vector2& pixels) { S().screen = pixels; }

int AddListener(Listener listener) {
  int h = S().nextHandle++;
  S().listeners[h] = std::move(listener);
  return h;
}
void RemoveListener(int handle) { S().listeners.erase(handle); }

void DispatchPending() {
  State& s = S();
  std::vector<PointerEvent> events;
  // Swapped out so that events pushed by a callback wait for the next dispatch and do not disturb
  // this loop.
  events.swap(s.queue);
  for (auto& e : events) {
    auto it = std::find_if(s.held.begin(), s.held.end(), [&](auto& p) { return p.first == e.id; });
    switch (e.type) {
      case PointerEvent::Type::Down:
        if (it == s.held.end())
          s.held.push_back({e.id, e.position});
        else
          it->second = e.position;
        break;
      case PointerEvent::Type::Move:
        if (it != s.held.end()) it->second = e.position;
        break;
      case PointerEvent::Type::Up:
        if (it != s.held.end()) s.held.erase(it);
        break;
      case PointerEvent::Type::Scroll:
        break;
    }
    if (s.router && s.router(e)) continue;
    // A copy, so callbacks may add or remove listeners; one removed during this event is still
    // called for it.
    auto listeners = s.listeners;
    for (auto& [h, l] : listeners)
      if (l) l(e);
  }
}

// The router, screen size and nextHandle stay, so handles given out earlier are not reused.
void Reset() {
  State& s = S();
  s.queue.clear();
  s.held.clear();
  s.listeners.clear();
}
}  // namespace Input

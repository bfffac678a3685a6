/*
 * Turns pointer events into button clicks, toggle clicks and list scrolling. A press raycasts the
 * screen canvases from the topmost back and stores what it found under the pointer's id; moves and
 * the release work on that record instead of picking a new target, and the release removes it.
 * Install hands Route to Input once, and Route's result says whether the UI took the event.
 * Positions are converted from pixels to canvas units at the start of Route, and all hit tests use
 * those units.
 */
#include "platform/ui/EventSystem.h"

#include <map>
#include <vector>

#include "platform/scene/GameObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollSnap.h"
#include "platform/ui/Widgets.h"

namespace {
struct Press {
  // A press lasts over several events, and its widgets may be destroyed meanwhile, so each use
  // goes through Get and tests for null.
  Ref<Button> button;
  Ref<Toggle> toggle;
  Ref<ScrollSnap> list;
  Vector2 start{0.0f};
  bool dragging = false;
};
std::map<int, Press>& Presses() {
  static std::map<int, Press> presses;
  return presses;
}
bool g_installed = false;

bool TakesPresses(const GameObject* go) {
  if (auto* b = go->GetComponent<Button>(); b && b->Enabled() && b->Interactable()) return true;
  if (auto* t = go->GetComponent<Toggle>(); t && t->Enabled() && t->Interactable()) return true;
  if (auto* s = go->GetComponent<ScrollSnap>(); s && s->Enabled() && s->interactable) return true;
  // A plain graphic can stop a press too, even though nothing on it will click.
  for (auto* g : go->GetComponents<Graphic>())
    if (g->Enabled() && g->RaycastTarget()) return true;
  return false;
}

// Depth first in draw order; the last hit is the topmost.
void Collect(GameObject* go, const Vector2& p, GameObject*& top) {
  if (!go->ActiveInHierarchy()) return;
  auto* rect = go->GetComponent<RectTransform>();
  // An object without a RectTransform ends the descent, so widgets below it are not hit.
  if (!rect) return;
  // A group that lets presses through does so for its whole subtree.
  for (auto* g : go->GetComponents<CanvasGroup>())
    if (g->Enabled() && (g->Alpha() <= 0.0f || !g->Interactable() || !g->BlocksRaycasts())) return;
  if (auto* mask = go->GetComponent<RectMask>(); mask && mask->Enabled() && !rect->ContainsCanvasPoint(p)) return;
  // The search goes on into the children, which draw later and may replace this hit; without a
  // mask, a child outside this rectangle can still be hit.
  if (TakesPresses(go) && rect->ContainsCanvasPoint(p)) top = go;
  for (auto& child : go->GetTransform()->ChildObjects())
    if (!child->IsDestroyed()) Collect(child.get(), p, top);
}

template <class T>
T* InParents(GameObject* go) {
  for (Transform* t = go ? go->GetTransform() : nullptr; t; t = t->Parent())
    if (auto* c = t->GetGameObject()->GetComponent<T>()) return c;
  return nullptr;
}

// Climbs from the hit object, so a press on a label inside a button finds the button. A list on
// the way ends the climb: pressing a row does not press a button that encloses the whole list.
Button* ButtonOf(GameObject* go) {
  for (Transform* t = go ? go->GetTransform() : nullptr; t; t = t->Parent()) {
    GameObject* o = t->GetGameObject();
    if (auto* b = o->GetComponent<Button>(); b && b->Enabled() && b->Interactable()) return b;
    if (o->GetComponent<ScrollSnap>()) return nullptr;
  }
  return nullptr;
}

Toggle* ToggleOf(GameObject* go) {
  for (Transform* t = go ? go->GetTransform() : nullptr; t; t = t->Parent()) {
    GameObject* o = t->GetGameObject();
    if (auto* tg = o->GetComponent<Toggle>(); tg && tg->Enabled() && tg->Interactable()) return tg;
    if (o->GetComponent<ScrollSnap>()) return nullptr;
  }
  return nullptr;
}

ScrollSnap* ListOf(GameObject* go) {
  ScrollSnap* s = InParents<ScrollSnap>(go);
  // Only the nearest list counts; if it is disabled, an outer list does not take over.
  return s && s->Enabled() && s->interactable ? s : nullptr;
}

// True when the topmost hit is the widget or something inside it, so another widget covering it at
// this point makes it false.
bool InsideAndOnTop(Component* c, const Vector2& p) {
  GameObject* top = EventSystem::Raycast(p);
  for (Transform* t = top ? top->GetTransform() : nullptr; t; t = t->Parent())
    if (t->GetGameObject() == c->GetGameObject()) return true;
  return false;
}
}  // namespace

namespace EventSystem {
void Install() {
  if (g_installed) return;
  g_installed = true;
  Input::SetRouter(&Route);
}

void Reset() { Presses().clear(); }

GameObject* Raycast(const Vector2& p) {
  std::vector<Canvas*> canvases = Canvas::AllInDrawOrder();
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
    Canvas* c = *it;
    // A canvas with a parent is skipped as a starting point; Collect reaches it while descending
    // from above.
    if (!c->IsScreenSpace() || !c->IsActiveAndEnabled() || c->GetTransform()->Parent()) continue;
    GameObject* top = nullptr;
    Collect(c->GetGameObject(), p, top);
    if (top) return top;
  }
  return nullptr;
}

bool Route(const Input::PointerEvent& e) {
  using Type = Input::PointerEvent::Type;
  const Vector2 p = Canvas::ScreenToCanvas(e.position);
  auto& presses = Presses();
  if (e.type == Type::Scroll) {
    ScrollSnap* list = ListOf(Raycast(p));
    if (!list) return false;
    list->ScrollWheel(e.scroll.y);
    return true;
  }
  if (e.type == Type::Down) {
    // Drops a record left under this id even if the new press hits nothing; otherwise later moves
    // would still go to the old widgets.
    presses.erase(e.id);
    GameObject* hit = Raycast(p);
    if (!hit) return false;
    Press press;
    press.start = p;
    press.button = ButtonOf(hit);
    press.toggle = ToggleOf(hit);
    press.list = ListOf(hit);
    if (Button* b = press.button.Get()) b->SetPressed(true);
    // Stored even when button, toggle and list are all empty, which keeps the pointer's later
    // events with the UI.
    presses[e.id] = press;
    return true;
  }
  auto it = presses.find(e.id);
  // A pointer whose press the UI did not take has no record, so its moves and release go back to
  // Input.
  if (it == presses.end()) return false;
  Press& press = it->second;
  if (e.type == Type::Move) {
    ScrollSnap* list = press.list.Get();
    // From (100, 100), a move to (100, 120) is 20 units and stays a press; (100, 130) is 30, above
    // 24, and starts the drag.
    if (!press.dragging && list && glm::length(p - press.start) > DRAG_THRESHOLD) {
      // The press becomes a drag of the list: the button under it is let go.
      press.dragging = true;
      if (Button* b = press.button.Get()) b->SetPressed(false);
      press.button = Ref<Button>();
      press.toggle = Ref<Toggle>();
      list->BeginDrag(press.start);
    }
    if (press.dragging && list) list->Drag(p);
    if (Button* b = press.button.Get()) b->SetPressed(InsideAndOnTop(b, p));
    return true;
  }
  // Up: a click only when released over the widget that was pressed.
  Press done = press;
  // The press is a reference into this entry, hence the copy made first. Erasing before the clicks
  // also means that a handler calling Reset cannot disturb the rest of this release.
  presses.erase(it);
  if (ScrollSnap* list = done.list.Get(); list && done.dragging) list->EndDrag();
  if (Button* b = done.button.Get()) {
    b->SetPressed(false);
    if (InsideAndOnTop(b, p)) b->Click();
  }
  // When a press found both a button and a toggle, the button has precedence as long as it still
  // exists.
  if (Toggle* t = done.toggle.Get(); t && !done.button.Get())
    if (InsideAndOnTop(t, p)) t->Click();
  return true;
}
}  // namespace EventSystem

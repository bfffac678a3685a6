/*
 * Turns a JSON list of steps into typed steps and plays them against the live canvases. Load
 * passes the text to Parse, which pairs each element with its line and turns the first StepError
 * thrown by ReadStep into one message. In play, Tick hands the step at next_ to Run, and phase_,
 * phaseStart_ and pressAt_ carry an unfinished step from one tick to the next. False from Run
 * means either still busy or failed; state_ tells which. A camera step moves nothing itself: it is
 * kept in view_ for later shot steps, which Shoot carries out.
 */
#include "platform/ui/UiScript.h"

#include <fstream>
#include <sstream>

#include "platform/device/Input.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "platform/time/Time.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Layout.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollSnap.h"
#include "platform/ui/Widgets.h"

using nlohmann::json;

namespace {
// The line on which each element of the top-level list starts.
std::vector<int> ElementLines(const std::string& text) {
  std::vector<int> lines;
  int line = 1, depth = 0;
  bool inString = false, escape = false, expecting = false;
  for (char ch : text) {
    if (ch == '\n') ++line;
    if (inString) {
      if (escape)
        escape = false;
      else if (ch == '\\')
        escape = true;
      else if (ch == '"')
        inString = false;
      // Brackets and commas inside a string must not reach the tests below, or a name such as
      // "a,[b" would shift the depth.
      continue;
    }
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') continue;
    // Tested before the depth changes, so an element that itself opens with a bracket is still
    // seen at depth 1. Excluding ']' keeps an empty list from yielding a line.
    if (depth == 1 && expecting && ch != ']') {
      lines.push_back(line);
      expecting = false;
    }
    if (ch == '"') inString = true;
    if (ch == '[' || ch == '{') {
      ++depth;
      if (depth == 1 && ch == '[') expecting = true;
    } else if (ch == ']' || ch == '}') {
      --depth;
    } else if (ch == ',' && depth == 1) {
      expecting = true;
    }
  }
  return lines;
}

// Thrown by ReadStep and its helpers and caught in Parse, which puts the file, line and step
// number in front, so `what` needs only the fault itself.
struct StepError {
  std::string what;
};

Vector2 Point(const json& v, const char* what) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
    throw StepError{std::string(what) + " must be [x, y]"};
  return {v[0].get<float>(), v[1].get<float>()};
}

double Seconds(const json& v, const char* what) {
  if (!v.is_number() || v.get<double>() < 0.0) throw StepError{std::string(what) + " must be seconds, not below 0"};
  return v.get<double>();
}

// Empty strings are refused because an empty field means "not given" later: Describe leaves it
// out, and an empty camera target drops the view.
std::string NonEmpty(const json& v, const char* what) {
  if (!v.is_string() || v.get<std::string>().empty()) throw StepError{std::string(what) + " must be a name"};
  return v.get<std::string>();
}

float Number(const json& v, const char* what) {
  if (!v.is_number()) throw StepError{std::string(what) + " must be a number"};
  return v.get<float>();
}

// Settles the step's kind first, since the kind decides which other keys are allowed, then copies
// the values. Keys left out keep the defaults of Step, except a drag's seconds.
UiScript::Step ReadStep(const json& j) {
  if (!j.is_object()) throw StepError{"a step must be an object"};
  UiScript::Step s;
  static const char* actions[] = {"tap", "drag", "wait_for", "wait_until", "camera", "set", "shot", "dump", "reload"};
  for (const char* a : actions)
    if (j.contains(a)) {
      if (!s.kind.empty()) throw StepError{"one step does one thing: both \"" + s.kind + "\" and \"" + a + "\""};
      s.kind = a;
    }
  // A step without an action is a pure delay and gets the kind "at", even when it holds only
  // "after".
  if (s.kind.empty()) s.kind = "at";
  std::vector<std::string> allowed = {"at", "after", s.kind};
  if (s.kind == "tap") allowed.push_back("optional");
  if (s.kind == "drag") allowed.push_back("seconds");
  if (s.kind == "wait_for") allowed.push_back("timeout");
  if (s.kind == "wait_until") allowed.insert(allowed.end(), {"min", "max", "timeout"});
  if (s.kind == "camera") allowed.insert(allowed.end(), {"distance", "pitch", "yaw", "height"});
  if (s.kind == "set") allowed.push_back("to");
  if (s.kind == "shot") allowed.push_back("size");
  // A misspelt or misplaced key stops the script instead of being ignored: "seconds" is fine in a
  // drag but an error in a tap.
  for (auto& [k, v] : j.items())
    if (std::find(allowed.begin(), allowed.end(), k) == allowed.end())
      throw StepError{"unknown key \"" + k + "\" in a " + s.kind + " step"};
  if (j.contains("at")) s.at = Seconds(j["at"], "\"at\"");
  if (j.contains("after")) s.after = Seconds(j["after"], "\"after\"");
  // An empty object gets this far, as it has no key to reject above.
  if (s.kind == "at" && !s.at && !s.after)
    throw StepError{"a step needs one of at, after, tap, drag, wait_for, wait_until, camera, set, shot, dump, reload"};
  if (j.contains("timeout")) s.timeout = Seconds(j["timeout"], "\"timeout\"");
  if (s.kind == "tap") {
    s.widget = NonEmpty(j["tap"], "\"tap\"");
    if (j.contains("optional")) {
      if (!j["optional"].is_boolean()) throw StepError{"\"optional\" must be true or false"};
      s.optional = j["optional"].get<bool>();
    }
  }
  if (s.kind == "wait_for") {
    const json& w = j["wait_for"];
    if (w.is_array()) {
      if (w.empty()) throw StepError{"\"wait_for\" must name a widget or list some"};
      for (const json& name : w) s.widgets.push_back(NonEmpty(name, "each of \"wait_for\""));
    } else {
      s.widgets.push_back(NonEmpty(w, "\"wait_for\""));
    }
    // Only the first name is kept here, for Describe; the wait itself goes through the whole of
    // `widgets`.
    s.widget = s.widgets.front();
  }
  if (s.kind == "wait_until") {
    s.value = NonEmpty(j["wait_until"], "\"wait_until\"");
    if (j.contains("min")) s.min = Number(j["min"], "\"min\"");
    if (j.contains("max")) s.max = Number(j["max"], "\"max\"");
    if (!s.min && !s.max) throw StepError{"\"wait_until\" needs \"min\" or \"max\""};
  }
  if (s.kind == "camera") {
    // A null camera leaves the target empty, which Run takes as the order to drop the view.
    if (!j["camera"].is_null()) s.target = NonEmpty(j["camera"], "\"camera\"");
    if (j.contains("distance")) {
      s.distance = Number(j["distance"], "\"distance\"");
      if (s.distance <= 0.0f) throw StepError{"\"distance\" must be above 0"};
    }
    if (j.contains("pitch")) {
      s.pitch = Number(j["pitch"], "\"pitch\"");
      // Straight up or down would leave Shoot's view direction without a heading, so the range
      // stops short of 90.
      if (s.pitch < -89.0f || s.pitch > 89.0f) throw StepError{"\"pitch\" must be -89 to 89 degrees"};
    }
    if (j.contains("yaw")) s.yaw = Number(j["yaw"], "\"yaw\"");
    if (j.contains("height")) s.height = Number(j["height"], "\"height\"");
  }
  if (s.kind == "set") {
    s.value = NonEmpty(j["set"], "\"set\"");
    if (!j.contains("to") || !j["to"].is_boolean()) throw StepError{"\"set\" needs \"to\": true or false"};
    s.on = j["to"].get<bool>();
  }
  if (s.kind == "drag") {
    const json& d = j["drag"];
    if (!d.is_array() || d.size() != 2) throw StepError{"\"drag\" must be [[x, y], [x, y]]"};
    s.from = Point(d[0], "a drag's start");
    s.to = Point(d[1], "a drag's end");
    // Half a second applies only when the key is missing; an explicit 0 is kept and makes the drag
    // jump to its end.
    s.seconds = j.contains("seconds") ? Seconds(j["seconds"], "\"seconds\"") : 0.5;
  }
  if (s.kind == "shot") {
    s.file = NonEmpty(j["shot"], "\"shot\"");
    if (j.contains("size")) {
      s.size = Point(j["size"], "\"size\"");
      if (s.size.x < 1 || s.size.y < 1 || s.size.x > 4096 || s.size.y > 4096)
        throw StepError{"\"size\" must be 1 to 4096 pixels each way"};
    }
  }
  if (s.kind == "dump") s.file = NonEmpty(j["dump"], "\"dump\"");
  if (s.kind == "reload") {
    s.value = NonEmpty(j["reload"], "\"reload\"");
    if (s.value != "layouts") throw StepError{"\"reload\" reloads \"layouts\", not \"" + s.value + "\""};
  }
  return s;
}

// Step 3 tapping Play reads "step 3 (tap Play)"; fields the kind does not use are empty and drop
// out.
std::string Describe(const UiScript::Step& s) {
  std::string d = "step " + std::to_string(s.number) + " (" + s.kind;
  if (!s.widget.empty()) d += " " + s.widget;
  if (!s.value.empty()) d += " " + s.value;
  if (!s.target.empty()) d += " " + s.target;
  if (!s.file.empty()) d += " " + s.file;
  return d + ")";
}

// Reads just the keys, so it serves maps of values and of switches alike; std::map keeps the names
// sorted.
template <class Map>
std::string Known(const Map& names) {
  std::string known;
  for (auto& [name, value] : names) known += (known.empty() ? "" : ", ") + name;
  return known.empty() ? "none" : known;
}

// One enabled, interactable component is enough, even beside a disabled one. Groups are not
// considered here, so callers also ask GroupsLetInput.
bool TakesPresses(GameObject* go) {
  if (auto* b = go->GetComponent<Button>(); b && b->Enabled() && b->Interactable()) return true;
  if (auto* t = go->GetComponent<Toggle>(); t && t->Enabled() && t->Interactable()) return true;
  if (auto* s = go->GetComponent<ScrollSnap>(); s && s->Enabled() && s->interactable) return true;
  return false;
}

// Writes a flat list, parents before children. An inactive object ends its branch, while an active
// but invisible one is merely left out and its children are still visited.
void DumpTree(GameObject* go, nlohmann::ordered_json& out) {
  if (!go->ActiveInHierarchy()) return;
  if (Ui::IsVisible(go)) {
    auto* rect = go->GetComponent<RectTransform>();
    UiRect r = rect->CanvasRect();
    nlohmann::ordered_json w;
    w["path"] = Ui::PathOf(go);
    w["rect"] = {r.min.x, r.min.y, r.size.x, r.size.y};
    auto* text = go->GetComponent<Text>();
    // Null means the widget has no Text component, which an empty label's "" does not.
    w["text"] = text ? json(text->GetText()) : json(nullptr);
    w["alpha"] = Ui::GroupAlpha(go);
    w["interactable"] = TakesPresses(go) && Ui::GroupsLetInput(go);
    out.push_back(std::move(w));
  }
  for (auto& child : go->GetTransform()->ChildObjects())
    if (!child->IsDestroyed()) DumpTree(child.get(), out);
}
}  // namespace

// `out` is cleared first and keeps the steps read before a faulty one, so use it only after true
// is returned.
bool UiScript::Parse(const std::string& text, const std::string& fileName, UiScript& out, std::string& error) {
  out = UiScript();
  out.fileName = fileName;
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::parse_error& e) {
    const size_t upto = std::min(text.size(), static_cast<size_t>(e.byte));
    const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + upto, '\n'));
    error = fileName + ":" + std::to_string(line) + ": not JSON";
    return false;
  }
  if (!doc.is_array()) {
    error = fileName + ":1: a script is a list of steps";
    return false;
  }
  const std::vector<int> lines = ElementLines(text);
  for (size_t i = 0; i < doc.size(); ++i) {
    const int line = i < lines.size() ? lines[i] : 1;
    try {
      Step s = ReadStep(doc[i]);
      s.number = static_cast<int>(i) + 1;
      s.line = line;
      out.steps.push_back(std::move(s));
    } catch (const StepError& e) {
      error = fileName + ":" + std::to_string(line) + ": step " + std::to_string(i + 1) + ": " + e.what;
      return false;
    }
  }
  return true;
}

bool UiScript::Load(const std::string& path, UiScript& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ":0: cannot be read";
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return Parse(ss.str(), path, out, error);
}

// Starts only from canvases without a parent; one nested in another canvas is reached through that
// tree and would otherwise be listed twice.
nlohmann::ordered_json UiScriptRunner::DumpVisible() {
  nlohmann::ordered_json widgets = nlohmann::ordered_json::array();
  for (Canvas* c : Canvas::AllInDrawOrder())
    if (c->IsScreenSpace() && !c->GetTransform()->Parent()) DumpTree(c->GetGameObject(), widgets);
  nlohmann::ordered_json doc;
  doc["widgets"] = std::move(widgets);
  return doc;
}

// Returns false so that Run and its helpers can end with `return Fail(...)`; the changed state_ is
// what sets this apart from a step still waiting.
bool UiScriptRunner::Fail(const UiScript::Step& step, const std::string& what) {
  state_ = State::Failed;
  error_ = script_.fileName + ": " + Describe(step) + ": " + what;
  return false;
}

// Steps that finish at once follow each other within one call, so a set and the dump after it can
// share a tick. Once done or failed, further calls just return the state.
UiScriptRunner::State UiScriptRunner::Tick() {
  while (state_ == State::Running) {
    if (next_ >= script_.steps.size()) {
      state_ = State::Done;
      break;
    }
    const UiScript::Step& step = script_.steps[next_];
    // Delays hold back only a step that has not begun, and with both "at" and "after" given, both
    // must have passed. The tiny margin absorbs rounding in the clock.
    if (phase_ == 0 && step.at && Time::UnscaledTime() + 1e-9 < *step.at) break;
    if (phase_ == 0 && step.after && Time::UnscaledTime() + 1e-9 < lastDone_ + *step.after) break;
    if (!Run(step)) break;
    // The next step must begin in phase 0. If this one ends at 4.0 s, a step with "after" 1.5
    // starts in the first tick from 5.5 s on.
    ++next_;
    phase_ = 0;
    lastDone_ = Time::UnscaledTime();
  }
  return state_;
}

bool UiScriptRunner::Run(const UiScript::Step& step) {
  const double now = Time::UnscaledTime();
  if (step.kind == "at") return true;
  if (step.kind == "tap") {
    // The release goes in a frame after the press, and the next step starts a frame after it,
    // once the click has been heard.
    if (phase_ == 2) return true;
    // Uses the point kept from the press instead of finding the widget again, so the release lands
    // there even if the widget has moved or gone.
    if (phase_ == 1) {
      Input::PushUp(0, Canvas::CanvasToScreen(pressAt_));
      phase_ = 2;
      return false;
    }
    std::string error;
    GameObject* go = Ui::Find(step.widget, &error);
    // An optional tap skips only what is not there; a name that is ambiguous is still a fault.
    if (step.optional && (go ? !Ui::IsVisible(go) : error.rfind("no widget", 0) == 0)) return true;
    if (!go) return Fail(step, error);
    if (!Ui::IsVisible(go)) return Fail(step, "'" + Ui::PathOf(go) + "' is not visible");
    if (!TakesPresses(go) || !Ui::GroupsLetInput(go)) return Fail(step, "'" + Ui::PathOf(go) + "' is not interactable");
    const Vector2 centre = go->GetComponent<RectTransform>()->CanvasRect().Center();
    GameObject* top = EventSystem::Raycast(centre);
    bool onTarget = false;
    // The hit may be a child, such as a label on a button, so the target counts as hit when it is
    // the hit object or one of its ancestors.
    for (Transform* t = top ? top->GetTransform() : nullptr; t; t = t->Parent())
      onTarget = onTarget || t->GetGameObject() == go;
    if (!onTarget)
      return Fail(step,
                  "'" + Ui::PathOf(go) + "' is covered by '" + (top ? Ui::PathOf(top) : std::string("nothing")) + "'");
    pressAt_ = centre;
    Input::PushDown(0, Canvas::CanvasToScreen(centre));
    phase_ = 1;
    return false;
  }
  if (step.kind == "drag") {
    if (phase_ == 2) return true;
    if (phase_ == 0) {
      Input::PushDown(0, Canvas::CanvasToScreen(step.from));
      phase_ = 1;
      phaseStart_ = now;
      return false;
    }
    // A drag from (100, 200) to (300, 200) over 0.5 s is at f = 0.25 after 0.125 s, so the pointer
    // moves to (150, 200). Zero seconds skips the division and ends at once.
    const double f = step.seconds > 0.0 ? (now - phaseStart_) / step.seconds : 1.0;
    if (f < 1.0) {
      Input::PushMove(0, Canvas::CanvasToScreen(step.from + (step.to - step.from) * static_cast<float>(f)));
      return false;
    }
    // Ticks seldom fall exactly on f = 1, so the pointer is put on the end point before the
    // release. Phase 2 then holds the next step back until a later tick.
    Input::PushMove(0, Canvas::CanvasToScreen(step.to));
    Input::PushUp(0, Canvas::CanvasToScreen(step.to));
    phase_ = 2;
    return false;
  }
  if (step.kind == "wait_for" || step.kind == "wait_until") {
    // The timeout counts from the first try, not from the start of any "at" or "after" delay.
    if (phase_ == 0) {
      phase_ = 1;
      phaseStart_ = now;
    }
    if (step.kind == "wait_until") return WaitUntil(step, now);
    std::string error, seen;
    for (const std::string& name : step.widgets) {
      // Any copy of a pooled widget will do.
      for (GameObject* go : Ui::FindAll(name))
        if (Ui::IsVisible(go)) return true;
      // No copy is visible, so Find is asked for the reason; the reasons of all names are joined
      // for the timeout message.
      std::string why;
      GameObject* go = Ui::Find(name, &why);
      if (!seen.empty()) seen += "; ";
      seen += go ? "'" + Ui::PathOf(go) + "' is not visible" : why;
    }
    // Checked after looking, so even a timeout of 0 gets one look.
    if (now - phaseStart_ >= step.timeout) {
      std::ostringstream os;
      os << seen << " after " << step.timeout << " s";
      return Fail(step, os.str());
    }
    return false;
  }
  if (step.kind == "set") {
    auto it = switches_.find(step.value);
    // Names can be checked only here, as switches are registered with the runner and Parse does
    // not know them.
    if (it == switches_.end()) return Fail(step, "no switch '" + step.value + "' (known: " + Known(switches_) + ")");
    it->second(step.on);
    return true;
  }
  if (step.kind == "camera") {
    if (step.target.empty()) {
      view_.reset();
      return true;
    }
    if (!camera_) return Fail(step, "no camera can be placed in this run");
    if (!FindTarget(step.target)) return Fail(step, "no object '" + step.target + "'");
    // Keeps the step with its target's name, not the object, which may be gone by the time of a
    // shot; Shoot looks it up again.
    view_ = step;
    return true;
  }
  if (step.kind == "shot") {
    if (!shot_) return Fail(step, "no pictures can be taken in this run");
    return Shoot(step);
  }
  if (step.kind == "reload") {
    // What F5 does in the window.
    if (Layouts::ReloadAll() == 0) return Fail(step, "no open layout was built anew");
    return true;
  }
  if (step.kind == "dump") {
    std::ofstream out(step.file, std::ios::binary | std::ios::trunc);
    out << DumpVisible().dump(2) << "\n";
    // One check after writing also covers a file that did not open, since output to a failed
    // stream is dropped.
    if (!out) return Fail(step, "cannot write " + step.file);
    return true;
  }
  // A new action needs both its name in ReadStep's list and a branch above, or it ends here.
  return Fail(step, "unknown step");
}

// Needs phaseStart_ set by Run. Bounds are inclusive and a missing one is open: with min 3 and max
// 5, a value of 5 passes, while 2 waits and finally fails with "is 2, not at least 3 and at most
// 5".
bool UiScriptRunner::WaitUntil(const UiScript::Step& step, double now) {
  auto it = values_.find(step.value);
  if (it == values_.end()) return Fail(step, "no value '" + step.value + "' (known: " + Known(values_) + ")");
  const double v = it->second();
  if ((!step.min || v >= *step.min) && (!step.max || v <= *step.max)) return true;
  if (now - phaseStart_ < step.timeout) return false;
  std::ostringstream os;
  os << "'" << step.value << "' is " << v << ", not";
  if (step.min) os << " at least " << *step.min;
  if (step.min && step.max) os << " and";
  if (step.max) os << " at most " << *step.max;
  os << ", after " << step.timeout << " s";
  return Fail(step, os.str());
}

namespace {
// Depth first, the object before its children, and the first exact match wins; inactive or
// destroyed objects hide their whole branch.
GameObject* FindNamed(GameObject* go, const std::string& name) {
  if (go->IsDestroyed() || !go->ActiveInHierarchy()) return nullptr;
  if (go->Name() == name) return go;
  for (auto& child : go->GetTransform()->ChildObjects())
    if (GameObject* found = FindNamed(child.get(), name)) return found;
  return nullptr;
}
}  // namespace

// A registered target is final: if its function returns null, the scenes are not searched.
// Otherwise the active scene comes before the persistent one.
GameObject* UiScriptRunner::FindTarget(const std::string& name) const {
  if (auto it = targets_.find(name); it != targets_.end()) return it->second();
  Engine* engine = Engine::Current();
  if (!engine) return nullptr;
  for (Scene* scene : {engine->Scenes().ActiveScene(), engine->Scenes().PersistentScene()})
    if (scene)
      for (auto& root : scene->Roots())
        if (GameObject* found = FindNamed(root.get(), name)) return found;
  return nullptr;
}

bool UiScriptRunner::Shoot(const UiScript::Step& step) {
  std::string error;
  Camera* camera = view_ && camera_ ? camera_() : nullptr;
  // Without a view the picture is taken as the game shows it; a view without a camera is an error,
  // not a reason to fall back.
  if (!view_ || !camera) {
    if (view_) return Fail(step, "no camera to take the picture from");
    if (!shot_(step.file, step.size, error)) return Fail(step, error);
    return true;
  }
  GameObject* target = FindTarget(view_->target);
  if (!target) return Fail(step, "the camera's object '" + view_->target + "' is gone");
  // Placed for this picture only: the game's rig places the camera again in the next frame.
  Transform* t = camera->GetTransform();
  const Vector3 keptPosition = t->Position();
  const Quaternion keptRotation = t->Rotation();
  // Framed on the object's first drawn mesh (its own or a child's), whatever its size.
  Bounds bounds{target->GetTransform()->Position(), Vector3(0.0f)};
  // Without a mesh the bounds stay a point at the object's position, and the minimum radius below
  // still gives the camera some distance.
  if (MeshRenderer* r = target->GetComponentInChildren<MeshRenderer>()) bounds = r->WorldBounds();
  // Half the diagonal: a size of (2, 2, 1) has length 3, so the radius is 1.5 and a distance of 3
  // puts the camera 4.5 from the look point.
  const float radius = std::max(0.5f, glm::length(bounds.size) * 0.5f);
  const Vector3 look = bounds.center + Vector3(0.0f, view_->height * radius, 0.0f);
  const Vector3 heading = t->Forward();
  const float pitch = glm::radians(view_->pitch);
  // atan2(x, z) matches the sine and cosine order of `forward` below, so without a yaw the
  // camera's present heading is kept.
  const float yaw = view_->yaw ? glm::radians(*view_->yaw) : std::atan2(heading.x, heading.z);
  // Positive pitch looks down: pitch 50 and yaw 0 give about (0, -0.77, 0.64), and stepping back
  // along it puts the camera above and behind the look point.
  const Vector3 forward(std::cos(pitch) * std::sin(yaw), -std::sin(pitch), std::cos(pitch) * std::cos(yaw));
  t->SetPosition(look - forward * (view_->distance * radius));
  t->SetRotation(math::LookRotation(forward));
  const bool ok = shot_(step.file, step.size, error);
  // Restored before the result is looked at, so a failed picture leaves the camera where it was
  // too.
  t->SetPosition(keptPosition);
  t->SetRotation(keptRotation);
  if (!ok) return Fail(step, error);
  return true;
}

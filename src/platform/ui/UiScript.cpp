#include "platform/ui/UiScript.h"

#include <fstream>
#include <sstream>

#include "platform/device/Input.h"
#include "platform/scene/GameObject.h"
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
      continue;
    }
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') continue;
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

std::string NonEmpty(const json& v, const char* what) {
  if (!v.is_string() || v.get<std::string>().empty()) throw StepError{std::string(what) + " must be a name"};
  return v.get<std::string>();
}

UiScript::Step ReadStep(const json& j) {
  if (!j.is_object()) throw StepError{"a step must be an object"};
  UiScript::Step s;
  static const char* actions[] = {"tap", "drag", "wait_for", "shot", "dump"};
  for (const char* a : actions)
    if (j.contains(a)) {
      if (!s.kind.empty()) throw StepError{"one step does one thing: both \"" + s.kind + "\" and \"" + a + "\""};
      s.kind = a;
    }
  if (s.kind.empty()) s.kind = "at";
  std::vector<std::string> allowed = {"at", s.kind};
  if (s.kind == "drag") allowed.push_back("seconds");
  if (s.kind == "wait_for") allowed.push_back("timeout");
  if (s.kind == "shot") allowed.push_back("size");
  for (auto& [k, v] : j.items())
    if (std::find(allowed.begin(), allowed.end(), k) == allowed.end())
      throw StepError{"unknown key \"" + k + "\" in a " + s.kind + " step"};
  if (j.contains("at"))
    s.at = Seconds(j["at"], "\"at\"");
  else if (s.kind == "at")
    throw StepError{"a step needs one of at, tap, drag, wait_for, shot, dump"};
  if (s.kind == "tap") s.widget = NonEmpty(j["tap"], "\"tap\"");
  if (s.kind == "wait_for") {
    s.widget = NonEmpty(j["wait_for"], "\"wait_for\"");
    if (j.contains("timeout")) s.timeout = Seconds(j["timeout"], "\"timeout\"");
  }
  if (s.kind == "drag") {
    const json& d = j["drag"];
    if (!d.is_array() || d.size() != 2) throw StepError{"\"drag\" must be [[x, y], [x, y]]"};
    s.from = Point(d[0], "a drag's start");
    s.to = Point(d[1], "a drag's end");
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
  return s;
}

std::string Describe(const UiScript::Step& s) {
  std::string d = "step " + std::to_string(s.number) + " (" + s.kind;
  if (!s.widget.empty()) d += " " + s.widget;
  if (!s.file.empty()) d += " " + s.file;
  return d + ")";
}

bool TakesPresses(GameObject* go) {
  if (auto* b = go->GetComponent<Button>(); b && b->Enabled() && b->Interactable()) return true;
  if (auto* t = go->GetComponent<Toggle>(); t && t->Enabled() && t->Interactable()) return true;
  if (auto* s = go->GetComponent<ScrollSnap>(); s && s->Enabled() && s->interactable) return true;
  return false;
}

void DumpTree(GameObject* go, nlohmann::ordered_json& out) {
  if (!go->ActiveInHierarchy()) return;
  if (Ui::IsVisible(go)) {
    auto* rect = go->GetComponent<RectTransform>();
    UiRect r = rect->CanvasRect();
    nlohmann::ordered_json w;
    w["path"] = Ui::PathOf(go);
    w["rect"] = {r.min.x, r.min.y, r.size.x, r.size.y};
    auto* text = go->GetComponent<Text>();
    w["text"] = text ? json(text->GetText()) : json(nullptr);
    w["alpha"] = Ui::GroupAlpha(go);
    w["interactable"] = TakesPresses(go) && Ui::GroupsLetInput(go);
    out.push_back(std::move(w));
  }
  for (auto& child : go->GetTransform()->ChildObjects())
    if (!child->IsDestroyed()) DumpTree(child.get(), out);
}
}  // namespace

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

nlohmann::ordered_json UiScriptRunner::DumpVisible() {
  nlohmann::ordered_json widgets = nlohmann::ordered_json::array();
  for (Canvas* c : Canvas::AllInDrawOrder())
    if (c->IsScreenSpace() && !c->GetTransform()->Parent()) DumpTree(c->GetGameObject(), widgets);
  nlohmann::ordered_json doc;
  doc["widgets"] = std::move(widgets);
  return doc;
}

bool UiScriptRunner::Fail(const UiScript::Step& step, const std::string& what) {
  state_ = State::Failed;
  error_ = script_.fileName + ": " + Describe(step) + ": " + what;
  return false;
}

UiScriptRunner::State UiScriptRunner::Tick() {
  while (state_ == State::Running) {
    if (next_ >= script_.steps.size()) {
      state_ = State::Done;
      break;
    }
    const UiScript::Step& step = script_.steps[next_];
    if (phase_ == 0 && step.at && Time::UnscaledTime() + 1e-9 < *step.at) break;
    if (!Run(step)) break;
    ++next_;
    phase_ = 0;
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
    if (phase_ == 1) {
      Input::PushUp(0, Canvas::CanvasToScreen(pressAt_));
      phase_ = 2;
      return false;
    }
    std::string error;
    GameObject* go = Ui::Find(step.widget, &error);
    if (!go) return Fail(step, error);
    if (!Ui::IsVisible(go)) return Fail(step, "'" + Ui::PathOf(go) + "' is not visible");
    if (!TakesPresses(go) || !Ui::GroupsLetInput(go)) return Fail(step, "'" + Ui::PathOf(go) + "' is not interactable");
    const Vector2 centre = go->GetComponent<RectTransform>()->CanvasRect().Center();
    GameObject* top = EventSystem::Raycast(centre);
    bool onTarget = false;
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
    const double f = step.seconds > 0.0 ? (now - phaseStart_) / step.seconds : 1.0;
    if (f < 1.0) {
      Input::PushMove(0, Canvas::CanvasToScreen(step.from + (step.to - step.from) * static_cast<float>(f)));
      return false;
    }
    Input::PushMove(0, Canvas::CanvasToScreen(step.to));
    Input::PushUp(0, Canvas::CanvasToScreen(step.to));
    phase_ = 2;
    return false;
  }
  if (step.kind == "wait_for") {
    if (phase_ == 0) {
      phase_ = 1;
      phaseStart_ = now;
    }
    std::string error;
    GameObject* go = Ui::Find(step.widget, &error);
    if (go && Ui::IsVisible(go)) return true;
    if (now - phaseStart_ >= step.timeout) {
      std::ostringstream os;
      os << (go ? "'" + Ui::PathOf(go) + "' is not visible" : error) << " after " << step.timeout << " s";
      return Fail(step, os.str());
    }
    return false;
  }
  if (step.kind == "shot") {
    if (!shot_) return Fail(step, "no pictures can be taken in this run");
    std::string error;
    if (!shot_(step.file, step.size, error)) return Fail(step, error);
    return true;
  }
  if (step.kind == "dump") {
    std::ofstream out(step.file, std::ios::binary | std::ios::trunc);
    out << DumpVisible().dump(2) << "\n";
    if (!out) return Fail(step, "cannot write " + step.file);
    return true;
  }
  return Fail(step, "unknown step");
}

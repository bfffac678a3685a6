/*
 * Turns JSON layouts into trees of UI game objects, rebuilds them on demand and finds widgets in
 * them by path. Load and LoadText set up a Loader, whose Build makes a node, reads its fields and
 * recurses into its children, while references between nodes are queued as links. ResolveLinks
 * must run after Build, once the whole tree stands. Field readers throw FieldError, which Build
 * catches and reports, so a bad node costs its own subtree and not its siblings. ReloadAll
 * replaces trees marked with a LayoutSource and then calls the listeners; Ui::Find and
 * LayoutBinder look up what was built.
 */
#include "platform/ui/Layout.h"

#include <cxxabi.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "platform/assets/Assets.h"
#include "platform/base/Log.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollSnap.h"
#include "platform/ui/UiAnimation.h"
#include "platform/ui/UiModelView.h"
#include "platform/ui/Widgets.h"

using nlohmann::json;

namespace {
// A field that does not read; caught per node.
struct FieldError {
  // Dotted path inside the node, such as "rect.size"; Build adds the file and the node path when
  // it reports the error.
  std::string field;
  std::string what;
};

// Templates may use templates; a loop among them stops here.
constexpr int MAX_TEMPLATE_DEPTH = 8;

// A key holding a JSON null still counts as present, so the typed readers reject it instead of
// falling back to a default.
const json* Field(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Callers that need an integer cast the result, which drops the fraction: 12.9 becomes 12.
float Number(const json& v, const std::string& field) {
  if (!v.is_number()) throw FieldError{field, "expected a number"};
  return v.get<float>();
}

Vector2 Vec2(const json& v, const std::string& field) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
    throw FieldError{field, "expected [x, y]"};
  return {v[0].get<float>(), v[1].get<float>()};
}

Vector3 Vec3(const json& v, const std::string& field) {
  if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number())
    throw FieldError{field, "expected [x, y, z]"};
  return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
}

bool Bool(const json& v, const std::string& field) {
  if (!v.is_boolean()) throw FieldError{field, "expected true or false"};
  return v.get<bool>();
}

std::string String(const json& v, const std::string& field) {
  if (!v.is_string()) throw FieldError{field, "expected a string"};
  return v.get<std::string>();
}

Color ColorOf(const json& v, const std::string& field) {
  // Starting from ones leaves alpha at 1 when only three components are given. A string that does
  // not parse as a colour falls through to the throw at the end.
  Color c(1.0f);
  if (v.is_string() && math::ParseHtmlColor(v.get<std::string>(), c)) return c;
  if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
    for (size_t i = 0; i < v.size(); ++i) {
      if (!v[i].is_number()) throw FieldError{field, "expected \"#RRGGBB\" or [r, g, b(, a)]"};
      c[static_cast<int>(i)] = v[i].get<float>();
    }
    return c;
  }
  throw FieldError{field, "expected \"#RRGGBB\" or [r, g, b(, a)]"};
}

template <class E>
E Choice(const json& v, const std::string& field, std::initializer_list<std::pair<const char*, E>> options) {
  // The names are gathered only for the error text, for example "expected one of simple, sliced,
  // filled". A value that is not a string ends there too.
  std::string names;
  if (v.is_string())
    for (auto& [name, value] : options)
      if (v.get<std::string>() == name) return value;
  for (auto& [name, value] : options) names += (names.empty() ? "" : ", ") + std::string(name);
  throw FieldError{field, "expected one of " + names};
}

// Every key of `obj` must be one of `keys`: a misspelt field is an error, not a silent default.
void OnlyKeys(const json& obj, const std::string& field, std::initializer_list<const char*> keys) {
  if (!obj.is_object()) throw FieldError{field, "expected an object"};
  for (auto& [k, v] : obj.items()) {
    bool known = false;
    for (const char* key : keys) known = known || k == key;
    // At the top level of a node the field is empty and the key stands alone; inside "rect" a
    // misspelt "szie" is reported as "rect.szie".
    if (!known) throw FieldError{field.empty() ? k : field + "." + k, "unknown field"};
  }
}

// Holds the state of building one file. Each template gets a Loader of its own, with its own links
// and file name, while the error list is shared.
struct Loader {
  std::string file;
  // Not owned, and may be null when the caller wants the log alone.
  std::vector<std::string>* errors;
  int depth = 0;
  // References inside the tree resolved once it stands: (object, field, path, setter).
  struct Link {
    // A Ref and not a raw pointer, because the object can be destroyed between queueing the link
    // and resolving it.
    Ref<GameObject> from;
    std::string nodePath, field, path;
    // May be empty: the link then only checks that the path exists.
    std::function<void(GameObject*)> set;
  };
  std::vector<Link> links;
  // The template keys being built around this file (its own first), so none can hold itself.
  std::vector<std::string> chain;

  // Skips the field part when it is empty. A full message reads "menu.json: Menu/Play: rect.size:
  // expected [x, y]".
  void Report(const std::string& nodePath, const std::string& field, const std::string& what) {
    std::string msg = file + ": " + nodePath + (field.empty() ? "" : ": " + field) + ": " + what;
    Log::Error("Layout " + msg);
    if (errors) errors->push_back(msg);
  }

  void ReadRect(RectTransform* r, const json& v) {
    OnlyKeys(v, "rect", {"anchorMin", "anchorMax", "anchor", "pivot", "size", "pos", "scale", "rotation"});
    // Starts from the present anchors, so a node that uses a template changes only the ones it
    // names. "anchor" sets both corners and the specific keys then override it: anchor [0.5, 0.5]
    // with anchorMax [1, 0.5] gives a minimum of (0.5, 0.5) and a maximum of (1, 0.5).
    Vector2 amin = r->AnchorMin(), amax = r->AnchorMax();
    if (auto* a = Field(v, "anchor")) amin = amax = Vec2(*a, "rect.anchor");
    if (auto* a = Field(v, "anchorMin")) amin = Vec2(*a, "rect.anchorMin");
    if (auto* a = Field(v, "anchorMax")) amax = Vec2(*a, "rect.anchorMax");
    r->SetAnchors(amin, amax);
    if (auto* a = Field(v, "pivot")) r->SetPivot(Vec2(*a, "rect.pivot"));
    if (auto* a = Field(v, "size")) r->SetSizeDelta(Vec2(*a, "rect.size"));
    if (auto* a = Field(v, "pos")) r->SetAnchoredPosition(Vec2(*a, "rect.pos"));
    // A single number scales both axes alike; otherwise a pair is required.
    if (auto* a = Field(v, "scale")) {
      if (a->is_number())
        r->SetScale2D(Vector2(a->get<float>()));
      else
        r->SetScale2D(Vec2(*a, "rect.scale"));
    }
    if (auto* a = Field(v, "rotation")) r->SetRotationDegrees(Number(*a, "rect.rotation"));
  }

  void ReadImage(GameObject* go, const json& v) {
    OnlyKeys(v, "image", {"sprite", "color", "type", "fillMethod", "fillOrigin", "fillAmount", "clockwise", "raycast"});
    // A template's root may already carry the component. Reusing it lets the node override single
    // fields and keep the rest; the other component readers follow the same pattern.
    auto* img = go->GetComponent<Image>();
    if (!img) img = go->AddComponent<Image>();
    if (auto* a = Field(v, "sprite")) img->SetSprite(String(*a, "image.sprite"));
    if (auto* a = Field(v, "color")) img->SetColor(ColorOf(*a, "image.color"));
    if (auto* a = Field(v, "type"))
      img->SetType(Choice<Image::Type>(
          *a, "image.type",
          {{"simple", Image::Type::Simple}, {"sliced", Image::Type::Sliced}, {"filled", Image::Type::Filled}}));
    if (auto* a = Field(v, "fillMethod"))
      img->SetFillMethod(Choice<Image::FillMethod>(*a, "image.fillMethod",
                                                   {{"horizontal", Image::FillMethod::Horizontal},
                                                    {"vertical", Image::FillMethod::Vertical},
                                                    {"radial", Image::FillMethod::Radial}}));
    if (auto* a = Field(v, "fillOrigin")) img->SetFillOrigin(static_cast<int>(Number(*a, "image.fillOrigin")));
    if (auto* a = Field(v, "fillAmount")) img->SetFillAmount(Number(*a, "image.fillAmount"));
    if (auto* a = Field(v, "clockwise")) img->SetFillClockwise(Bool(*a, "image.clockwise"));
    if (auto* a = Field(v, "raycast")) img->SetRaycastTarget(Bool(*a, "image.raycast"));
  }

  void ReadText(GameObject* go, const json& v) {
    OnlyKeys(v, "text",
             {"text", "fontSize", "color", "hAlign", "vAlign", "wrap", "outlineColor", "outlineWidth", "raycast"});
    auto* t = go->GetComponent<Text>();
    if (!t) t = go->AddComponent<Text>();
    if (auto* a = Field(v, "text")) t->SetText(String(*a, "text.text"));
    if (auto* a = Field(v, "fontSize")) t->SetFontSize(static_cast<int>(Number(*a, "text.fontSize")));
    if (auto* a = Field(v, "color")) t->SetColor(ColorOf(*a, "text.color"));
    // Both alignments go through one setter, so the one the node leaves out has to be read back
    // first.
    Text::HAlign h = t->GetHAlign();
    Text::VAlign va = t->GetVAlign();
    if (auto* a = Field(v, "hAlign"))
      h = Choice<Text::HAlign>(
          *a, "text.hAlign",
          {{"left", Text::HAlign::Left}, {"center", Text::HAlign::Center}, {"right", Text::HAlign::Right}});
    if (auto* a = Field(v, "vAlign"))
      va = Choice<Text::VAlign>(
          *a, "text.vAlign",
          {{"top", Text::VAlign::Top}, {"middle", Text::VAlign::Middle}, {"bottom", Text::VAlign::Bottom}});
    t->SetAlignment(h, va);
    if (auto* a = Field(v, "wrap")) t->SetWrap(Bool(*a, "text.wrap"));
    if (auto* a = Field(v, "outlineColor")) t->SetOutlineColor(ColorOf(*a, "text.outlineColor"));
    if (auto* a = Field(v, "outlineWidth")) t->SetOutlineWidth(Number(*a, "text.outlineWidth"));
    if (auto* a = Field(v, "raycast")) t->SetRaycastTarget(Bool(*a, "text.raycast"));
  }

  // Fills the component clip by clip. Each entry in a clip's list is either an event or a property
  // track, and the presence of an "event" key decides which set of fields is allowed.
  void ReadAnimation(GameObject* go, const json& v) {
    OnlyKeys(v, "animation", {"clips"});
    auto* anim = go->GetComponent<UiAnimation>();
    if (!anim) anim = go->AddComponent<UiAnimation>();
    auto* clips = Field(v, "clips");
    if (!clips) return;
    if (!clips->is_object()) throw FieldError{"animation.clips", "expected an object of clips by name"};
    for (auto& [name, tracks] : clips->items()) {
      const std::string field = "animation.clips." + name;
      if (!tracks.is_array()) throw FieldError{field, "expected a list of tracks"};
      UiAnimationClip clip;
      clip.name = name;
      for (size_t i = 0; i < tracks.size(); ++i) {
        const std::string tf = field + "[" + std::to_string(i) + "]";
        if (tracks[i].is_object() && tracks[i].contains("event")) {
          OnlyKeys(tracks[i], tf, {"event", "time"});
          UiAnimationClip::Event event;
          event.function = String(tracks[i]["event"], tf + ".event");
          if (event.function.empty()) throw FieldError{tf + ".event", "expected the name of a function"};
          auto* time = Field(tracks[i], "time");
          if (!time) throw FieldError{tf + ".time", "missing"};
          event.time = Number(*time, tf + ".time");
          if (event.time < 0.0f) throw FieldError{tf + ".time", "must not be negative"};
          // Each event is compared with the previous event only; tracks listed between them do not
          // matter. Equal times are accepted, so several events can fire at one moment.
          if (!clip.events.empty() && event.time < clip.events.back().time)
            throw FieldError{tf + ".time", "events must not go back in time"};
          clip.events.push_back(std::move(event));
          continue;
        }
        OnlyKeys(tracks[i], tf, {"target", "property", "keys"});
        UiAnimationClip::Track track;
        if (auto* a = Field(tracks[i], "target")) track.target = String(*a, tf + ".target");
        auto* prop = Field(tracks[i], "property");
        if (!prop) throw FieldError{tf + ".property", "missing"};
        track.property = Choice<UiAnimationClip::Property>(*prop, tf + ".property",
                                                           {{"position", UiAnimationClip::Property::Position},
                                                            {"scale", UiAnimationClip::Property::Scale},
                                                            {"rotation", UiAnimationClip::Property::Rotation},
                                                            {"alpha", UiAnimationClip::Property::Alpha}});
        auto* keys = Field(tracks[i], "keys");
        if (!keys || !keys->is_array() || keys->empty())
          throw FieldError{tf + ".keys", "expected [[time, value...], ...]"};
        // Starts below zero so that a first key at time 0 passes the order check.
        float last = -1.0f;
        for (auto& k : *keys) {
          if (!k.is_array() || k.size() < 2 || k.size() > 3) throw FieldError{tf + ".keys", "expected [time, x(, y)]"};
          UiAnimationClip::Key key;
          key.time = Number(k[0], tf + ".keys");
          key.value.x = Number(k[1], tf + ".keys");
          // A key with one value applies it to both axes: [0.5, 2] is the value (2, 2) at time
          // 0.5.
          key.value.y = k.size() == 3 ? Number(k[2], tf + ".keys") : key.value.x;
          if (key.time < last) throw FieldError{tf + ".keys", "times must not go back"};
          last = key.time;
          track.keys.push_back(key);
        }
        // The target may be a child that is not built yet, since children come after the node's
        // fields. The link has no setter and serves only to report a path that leads nowhere.
        if (!track.target.empty()) links.push_back({Ref<GameObject>(go), "", tf + ".target", track.target, nullptr});
        clip.tracks.push_back(std::move(track));
      }
      anim->AddClip(std::move(clip));
    }
  }

  // Reads one node's own fields onto `go` (made by the caller).
  void ReadFields(GameObject* go, const json& node, const std::string& path) {
    auto* rect = go->GetComponent<RectTransform>();
    if (!rect) rect = go->AddComponent<RectTransform>();
    if (auto* v = Field(node, "canvas")) {
      OnlyKeys(*v, "canvas", {"mode", "sortOrder"});
      auto* c = go->GetComponent<Canvas>();
      if (!c) c = go->AddComponent<Canvas>();
      if (auto* a = Field(*v, "mode"))
        c->SetRenderMode(Choice<Canvas::Mode>(*a, "canvas.mode",
                                              {{"screen", Canvas::Mode::Screen}, {"world", Canvas::Mode::World}}));
      if (auto* a = Field(*v, "sortOrder")) c->SetSortOrder(static_cast<int>(Number(*a, "canvas.sortOrder")));
    }
    if (auto* v = Field(node, "rect")) ReadRect(rect, *v);
    if (auto* v = Field(node, "image")) ReadImage(go, *v);
    if (auto* v = Field(node, "text")) ReadText(go, *v);
    if (auto* v = Field(node, "button")) {
      OnlyKeys(*v, "button", {"interactable"});
      auto* b = go->GetComponent<Button>();
      if (!b) b = go->AddComponent<Button>();
      if (auto* a = Field(*v, "interactable")) b->SetInteractable(Bool(*a, "button.interactable"));
    }
    if (auto* v = Field(node, "toggle")) {
      OnlyKeys(*v, "toggle", {"isOn", "interactable", "checkMark"});
      auto* t = go->GetComponent<Toggle>();
      if (!t) t = go->AddComponent<Toggle>();
      if (auto* a = Field(*v, "interactable")) t->SetInteractable(Bool(*a, "toggle.interactable"));
      bool on = false;
      if (auto* a = Field(*v, "isOn")) on = Bool(*a, "toggle.isOn");
      // The setter runs later, when the toggle may be gone, so it holds a Ref and checks it.
      Ref<Toggle> ref(t);
      if (auto* a = Field(*v, "checkMark"))
        links.push_back({Ref<GameObject>(go), path, "toggle.checkMark", String(*a, "toggle.checkMark"),
                         [ref, on](GameObject* mark) {
                           if (Toggle* tt = ref.Get()) {
                             tt->checkMark = mark;
                             tt->SetIsOn(on, false);
                           }
                         }});
      // Without a checkMark no link is queued, so the state has to be applied here. With one, the
      // setter applies it again after the mark is assigned.
      t->SetIsOn(on, false);
    }
    if (auto* v = Field(node, "canvasGroup")) {
      OnlyKeys(*v, "canvasGroup", {"alpha", "interactable", "blocksRaycasts"});
      auto* g = go->GetComponent<CanvasGroup>();
      if (!g) g = go->AddComponent<CanvasGroup>();
      if (auto* a = Field(*v, "alpha")) g->SetAlpha(Number(*a, "canvasGroup.alpha"));
      if (auto* a = Field(*v, "interactable")) g->SetInteractable(Bool(*a, "canvasGroup.interactable"));
      if (auto* a = Field(*v, "blocksRaycasts")) g->SetBlocksRaycasts(Bool(*a, "canvasGroup.blocksRaycasts"));
    }
    if (auto* v = Field(node, "mask")) {
      // False adds nothing and does not remove a mask that came from a template.
      if (Bool(*v, "mask") && !go->GetComponent<RectMask>()) go->AddComponent<RectMask>();
    }
    if (auto* v = Field(node, "scrollSnap")) {
      OnlyKeys(*v, "scrollSnap", {"cellStep", "startCell", "interactable", "content"});
      auto* s = go->GetComponent<ScrollSnap>();
      if (!s) s = go->AddComponent<ScrollSnap>();
      if (auto* a = Field(*v, "cellStep")) s->cellStep = Number(*a, "scrollSnap.cellStep");
      if (auto* a = Field(*v, "interactable")) s->interactable = Bool(*a, "scrollSnap.interactable");
      int start = 0;
      if (auto* a = Field(*v, "startCell")) start = static_cast<int>(Number(*a, "scrollSnap.startCell"));
      Ref<ScrollSnap> ref(s);
      std::string content = "";
      if (auto* a = Field(*v, "content")) content = String(*a, "scrollSnap.content");
      // Queued even when content is empty. ResolveLinks then passes null, the content stays as it
      // is, and the start cell is still set after the children exist.
      links.push_back({Ref<GameObject>(go), path, "scrollSnap.content", content, [ref, start](GameObject* c) {
                         if (ScrollSnap* ss = ref.Get()) {
                           if (c) ss->content = c->GetComponent<RectTransform>();
                           ss->SetStartCell(start);
                         }
                       }});
    }
    if (auto* v = Field(node, "modelView")) {
      OnlyKeys(*v, "modelView", {"direction", "fov", "padding"});
      auto* m = go->GetComponent<UiModelView>();
      if (!m) m = go->AddComponent<UiModelView>();
      if (auto* a = Field(*v, "direction")) {
        const Vector3 d = Vec3(*a, "modelView.direction");
        // The squared length is tested, so vectors shorter than about 0.000001 count as zero.
        if (glm::dot(d, d) < 1e-12f) throw FieldError{"modelView.direction", "expected a direction, not zero"};
        m->SetViewDirection(d);
      }
      if (auto* a = Field(*v, "fov")) {
        const float fov = Number(*a, "modelView.fov");
        if (fov < 0.0f || fov >= 170.0f) throw FieldError{"modelView.fov", "expected 0 (orthographic) to 170 degrees"};
        m->SetFieldOfView(fov);
      }
      if (auto* a = Field(*v, "padding")) {
        const float padding = Number(*a, "modelView.padding");
        if (padding < 0.0f || padding > 0.45f) throw FieldError{"modelView.padding", "expected 0 to 0.45"};
        m->SetPadding(padding);
      }
    }
    if (auto* v = Field(node, "animation")) ReadAnimation(go, *v);
    // When the key is absent the object keeps its state, so a template's own "active" holds.
    if (auto* v = Field(node, "active")) go->SetActive(Bool(*v, "active"));
  }

  // Builds a node and its children under `parent`; nullptr (reported) when the node is bad.
  GameObject* Build(const json& node, Transform* parent, const std::string& parentPath) {
    // Stands in for a missing name so that the error still has a path to show. A node literally
    // named "?" is refused with the same message.
    std::string name = "?";
    if (node.is_object())
      if (auto* n = Field(node, "name"); n && n->is_string()) name = n->get<std::string>();
    const std::string path = parentPath.empty() ? name : parentPath + "/" + name;
    GameObject* go = nullptr;
    // Covers the node's own fields only. Children are built after it, so an error in a child
    // cannot destroy its parent.
    try {
      OnlyKeys(node, "",
               {"name", "template", "active", "rect", "canvas", "image", "text", "button", "toggle", "canvasGroup",
                "mask", "scrollSnap", "modelView", "animation", "children"});
      // A slash separates names in paths, so a name containing one could not be found by
      // FindChild.
      if (name == "?" || name.empty() || name.find('/') != std::string::npos)
        throw FieldError{"name", "expected a name without '/'"};
      if (auto* t = Field(node, "template")) {
        const std::string key = String(*t, "template");
        if (depth >= MAX_TEMPLATE_DEPTH) throw FieldError{"template", "templates nest too deep"};
        // If a uses b and b uses a, the chain is {a, b} when the second a is met, and the build
        // stops. The depth limit above bounds long chains without a repeat.
        if (std::find(chain.begin(), chain.end(), key) != chain.end())
          throw FieldError{"template", "'" + key + "' would hold itself"};
        // The chain is copied, not shared, so two sibling nodes may use the same template while an
        // ancestor may not. The error list is passed on, which puts problems inside the template
        // in the caller's list as well.
        Loader inner{key + ".json", errors, depth + 1, {}, chain};
        inner.chain.push_back(key);
        auto doc = inner.ReadFile(key);
        if (!doc) throw FieldError{"template", "cannot load '" + key + "'"};
        go = inner.Build(*doc, parent, parentPath);
        // The inner Build has already reported the cause under the template's file name. This adds
        // a second message that names the node which wanted it.
        if (!go) throw FieldError{"template", "the root of '" + key + "' does not load"};
        // Resolved before the outer node adds fields or children, so the template's references can
        // meet only the template's own tree.
        inner.ResolveLinks();
        // The node's name replaces the one in the template file, so paths use the name given where
        // the template is placed.
        go->SetName(name);
      } else {
        go = GameObject::Create(name, parent);
      }
      ReadFields(go, node, path);
    } catch (const FieldError& e) {
      // The object may be half built. Destroying it also removes what a template brought along,
      // and links already queued from it are skipped later.
      if (go) DestroyImmediate(go);
      Report(path, e.field, e.what);
      return nullptr;
    }
    // On a node that uses a template these children are added to the ones the template made.
    if (auto* children = Field(node, "children")) {
      if (!children->is_array()) {
        Report(path, "children", "expected a list of nodes");
      } else {
        std::set<std::string> seen;
        for (auto& child : *children) {
          GameObject* made = Build(child, go->GetTransform(), path);
          // Null means the child failed and was reported; the loop goes on with its siblings. A
          // duplicate name is reported too, but the child stays in the tree.
          if (made && !seen.insert(made->Name()).second)
            Report(path + "/" + made->Name(), "name", "two children share this name; paths find the first");
        }
      }
    }
    return go;
  }

  // Runs once per Loader, after its root is built. Paths start at the object that holds the
  // reference, not at the root of the layout.
  void ResolveLinks() {
    for (auto& l : links) {
      GameObject* from = l.from.Get();
      // Gone when the node failed after queueing its link.
      if (!from) continue;
      GameObject* target = l.path.empty() ? nullptr : Ui::FindChild(from, l.path);
      if (!l.path.empty() && !target) {
        Report(Ui::PathOf(from), l.field, "no child '" + l.path + "'");
        // The setter is not called for a path that was given but not found, so whatever it would
        // have set keeps its earlier value.
        continue;
      }
      if (l.set) l.set(target);
    }
    links.clear();
  }

  std::optional<json> ParseText(const std::string& text) {
    try {
      return json::parse(text);
    } catch (const json::parse_error& e) {
      const size_t upto = std::min(text.size(), static_cast<size_t>(e.byte));
      const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + upto, '\n'));
      Report("line " + std::to_string(line), "", "not JSON");
      return std::nullopt;
    }
  }

  std::optional<json> ReadFile(const std::string& key) {
    // Checked before the key becomes part of a file path. Template keys pass through here too, so
    // the rule also covers names found inside layout files.
    if (!Assets::IsSafeKey(key)) {
      Report(key, "", "not a layout key under the asset root");
      return std::nullopt;
    }
    // Read as binary, so the text reaches the parser byte for byte.
    std::ifstream in(Assets::Root() + "/" + key + ".json", std::ios::binary);
    if (!in) {
      Report("(file)", "", "cannot be read");
      return std::nullopt;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return ParseText(ss.str());
  }
};

// The map is ordered by handle and handles count up from 1, so listeners are called in the order
// they were added.
struct Listeners {
  std::map<int, Layouts::ReloadListener> fns;
  int next = 1;
};
Listeners& ReloadListeners() {
  // Created on first use, so a listener can be registered during static initialisation.
  static Listeners l;
  return l;
}

// Null at the top of the tree, which is how EndsWith knows that a path is complete.
const GameObject* Up(const GameObject* go) {
  const Transform* parent = go->GetTransform()->Parent();
  return parent ? parent->GetGameObject() : nullptr;
}

// Whether the path of `go` from its root ("Root/a/b") is `ending` or ends with "/" + `ending`,
// and in `exact` whether it is the whole path. Names are compared walking up, so that the path
// is never built: this runs for every widget on every look-up.
bool EndsWith(const GameObject* go, std::string_view ending, bool& exact) {
  // Counts the characters of the ending still to match, from the back. For "Menu/Play" on
  // Root/Menu/Play it goes from 9 to 5 after "Play", to 4 after the slash and to 0 after "Menu".
  // Root is still above, so the match is not exact.
  size_t left = ending.size();
  for (const GameObject* o = go;; o = Up(o)) {
    const std::string& name = o->Name();
    if (name.size() > left) {
      // The ending starts inside this name, which holds the '/' before it.
      exact = false;
      // The slash test keeps "Play" from matching an object called "BigPlay".
      return name.compare(name.size() - left, left, ending.substr(0, left)) == 0 && name[name.size() - left - 1] == '/';
    }
    if (ending.compare(left - name.size(), name.size(), name) != 0) return false;
    left -= name.size();
    if (left == 0) {
      exact = !Up(o);
      return true;
    }
    // Something is left to match, so there must be both a parent and a slash between the names;
    // "xPlay" fails here for an object called "Play".
    if (!Up(o) || ending[left - 1] != '/') return false;
    --left;
  }
}

struct Match {
  GameObject* go;
  bool exact;
};

// Visits a parent before its children, and the children in sibling order. A destroyed child is
// skipped with everything under it.
void FindEndings(GameObject* go, std::string_view ending, std::vector<Match>& out) {
  bool exact = false;
  if (EndsWith(go, ending, exact)) out.push_back({go, exact});
  for (auto& child : go->GetTransform()->ChildObjects())
    if (!child->IsDestroyed()) FindEndings(child.get(), ending, out);
}
}  // namespace

namespace Layouts {
// The file name appears only in messages. Null means the text did not parse or the root node was
// bad; errors further down leave a partial tree, so callers that need a complete one must look at
// the error list.
GameObject* LoadText(const std::string& text, const std::string& fileName, Transform* parent,
                     std::vector<std::string>* errors) {
  Loader loader{fileName, errors, 0, {}, {}};
  auto doc = loader.ParseText(text);
  if (!doc) return nullptr;
  GameObject* root = loader.Build(*doc, parent, "");
  if (root) loader.ResolveLinks();
  return root;
}

GameObject* Load(const std::string& key, Transform* parent, std::vector<std::string>* errors) {
  // The chain starts with the file's own key, so a layout that names itself as a template is
  // caught at once.
  Loader loader{key + ".json", errors, 0, {}, {key}};
  auto doc = loader.ReadFile(key);
  if (!doc) return nullptr;
  GameObject* root = loader.Build(*doc, parent, "");
  if (!root) return nullptr;
  loader.ResolveLinks();
  // Marks the root for ReloadAll and records what to load again. Trees from LoadText and the roots
  // of templates get no such mark.
  root->AddComponent<LayoutSource>()->key = key;
  return root;
}

int ReloadAll() {
  // All sources are collected before anything is rebuilt, since rebuilding changes the trees being
  // walked. The Refs matter because a source can vanish with an outer layout replaced earlier, or
  // be listed twice under nested canvases.
  std::vector<Ref<LayoutSource>> sources;
  for (Canvas* c : Canvas::AllInDrawOrder())
    for (auto* s : c->GetGameObject()->GetComponentsInChildren<LayoutSource>(true))
      sources.push_back(Ref<LayoutSource>(s));
  int n = 0;
  for (auto& ref : sources) {
    LayoutSource* s = ref.Get();
    if (!s) continue;
    GameObject* old = s->GetGameObject();
    // Copied because the component that holds the key dies with the old object before the
    // listeners receive it.
    const std::string key = s->key;
    Transform* parent = old->GetTransform()->Parent();
    const int index = old->GetTransform()->GetSiblingIndex();
    const bool active = old->ActiveSelf();
    // Loaded before the old tree is destroyed, so that a broken file leaves the screen as it was.
    GameObject* fresh = Load(key, parent);
    if (!fresh) continue;  // the old one stays, the error is in the log
    DestroyImmediate(old);
    // Set after the old object has left the parent, so the index again means the place it had.
    fresh->GetTransform()->SetSiblingIndex(index);
    fresh->SetActive(active);
    ++n;
    // Listeners may add or remove listeners while they run, which would upset a loop over the live
    // map. One removed during the round can still be called from this copy.
    auto copy = ReloadListeners().fns;
    for (auto& [h, fn] : copy)
      if (fn) fn(fresh, key);
  }
  Log::Info("UI: " + std::to_string(n) + " layouts reloaded");
  return n;
}

// The handle is what RemoveReloadListener needs; removing one that is not registered does nothing.
int AddReloadListener(ReloadListener fn) {
  int h = ReloadListeners().next++;
  ReloadListeners().fns[h] = std::move(fn);
  return h;
}
void RemoveReloadListener(int handle) { ReloadListeners().fns.erase(handle); }
}  // namespace Layouts

namespace Ui {
// The path begins below the root, so the root's own name is not part of it. Each part is looked up
// among the children of the object reached so far, and the first part not found ends the search
// with null.
GameObject* FindChild(GameObject* root, const std::string& path) {
  GameObject* at = root;
  size_t start = 0;
  while (at && start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // An empty path, a doubled slash and a trailing slash all give null. For "a/" the start equals
    // the size after the first step, and the loop condition allows one more round that finds the
    // empty part.
    if (part.empty()) return nullptr;
    Transform* child = at->GetTransform()->Find(part);
    at = child ? child->GetGameObject() : nullptr;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return at;
}

namespace {
// Every widget under a top-level canvas whose path ends with `path`, in draw order.
std::vector<Match> FindEverywhere(const std::string& path) {
  std::vector<Match> found;
  if (path.empty()) return found;
  for (Canvas* c : Canvas::AllInDrawOrder()) {
    GameObject* go = c->GetGameObject();
    // A nested canvas is reached from the canvas at the top of its tree; walking it here as well
    // would list its widgets twice.
    if (go->GetTransform()->Parent()) continue;
    FindEndings(go, path, found);
  }
  return found;
}
}  // namespace

// A short ending is enough while it is unique. With widgets at "Menu" and "Hud/Menu", asking for
// "Menu" gives the first. The error text is written only when null is returned, and for an
// ambiguous path it lists the full paths to choose from.
GameObject* Find(const std::string& path, std::string* error) {
  const std::vector<Match> found = FindEverywhere(path);
  if (found.size() == 1) return found[0].go;
  // An exact full path wins over longer paths that end the same way.
  for (const Match& m : found)
    if (m.exact) return m.go;
  if (error) {
    if (found.empty()) {
      *error = "no widget '" + path + "'";
    } else {
      *error = "'" + path + "' names " + std::to_string(found.size()) + " widgets:";
      for (const Match& m : found) {
        *error += ' ';
        *error += PathOf(m.go);
      }
    }
  }
  return nullptr;
}

std::vector<GameObject*> FindAll(const std::string& path) {
  std::vector<GameObject*> out;
  for (const Match& m : FindEverywhere(path)) out.push_back(m.go);
  return out;
}
}  // namespace Ui

// Records each path that fails instead of stopping, so one Report can name them all. With a null
// root every path asked for counts as missing.
GameObject* LayoutBinder::Object(const std::string& path) {
  GameObject* o = root_ ? Ui::FindChild(root_, path) : nullptr;
  if (!o) missing_.push_back(path);
  return o;
}

// Call it after the lookups. True means that all of them succeeded; otherwise a single log line
// names the layout user and the missing paths.
bool LayoutBinder::Report() const {
  if (missing_.empty()) return true;
  std::string msg = "UI: " + what_ + " misses";
  for (auto& m : missing_) msg += " '" + m + "'";
  Log::Error(msg);
  return false;
}

std::string LayoutBinder::TypeName(const std::type_info& t) {
  int status = 0;
  // The demangled name is allocated with malloc and belongs to the caller, hence the free below,
  // which also accepts null. If demangling fails, the raw type name is returned.
  char* name = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : t.name();
  std::free(name);
  return out;
}

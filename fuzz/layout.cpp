// Layouts: one file of UI/ loaded into widgets, templates from the committed UI folder.
#include "platform/assets/Assets.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Ui.h"
#include "support/FuzzTarget.h"

namespace {
void CheckTree(GameObject* go) {
  if (!go->GetComponent<RectTransform>()) fuzz::Fail("a widget without a rectangle: " + Ui::PathOf(go));
  for (auto& child : go->GetTransform()->ChildObjects()) CheckTree(child.get());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept for the whole run and never torn down: statics of the engine go first at exit.
  static Engine* engine = nullptr;
  static const bool ready = [] {
    fuzz::QuietLog();
    Assets::SetRoot(fuzz::Scratch());
    fuzz::CopyAssets("UI");
    fuzz::CopyAssets("UI/Sprites");
    engine = new Engine();
    return true;
  }();
  (void)ready;
  fuzz::Put("UI/Fuzz.json", fuzz::Text(data, size));
  std::vector<std::string> errors;
  GameObject* root = Layouts::Load("UI/Fuzz", nullptr, &errors);
  if (root) {
    CheckTree(root);
    // What loaded can be laid out, hit and drawn into a list.
    for (auto* rect : root->GetComponentsInChildren<RectTransform>(true)) (void)rect->CanvasRect();
    (void)EventSystem::Raycast(Vector2(621.0f, 1344.0f));
    DestroyImmediate(root);
  }
  engine->Step();
  return 0;
}

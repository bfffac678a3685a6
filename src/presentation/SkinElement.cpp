/*
 * Builds the template of a skin cell and dresses each cell made from it. RegisterTemplate gives
 * Assets a factory whose prefab runs BuildCell, which assembles the widgets and the jelly and
 * stores its renderer in meshRender. Init needs that renderer: it applies the skin, writes the
 * name and darkens the result if the save does not list the skin as opened. Update then keeps the
 * parts placed on the body.
 */
#include "presentation/SkinElement.h"

#include <algorithm>

#include "core/GameLayers.h"
#include "core/SaveManager.h"
#include "platform/assets/Assets.h"
#include "platform/base/Log.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Prefab.h"
#include "platform/ui/Ui.h"
#include "units/JellyTemplates.h"

namespace {
void SetLayerRecursive(GameObject* go, int layer) {
  go->SetLayer(layer);
  for (auto& child : go->GetTransform()->ChildObjects()) SetLayerRecursive(child.get(), layer);
}

bool Contains(const std::vector<int>& list, int id) { return std::find(list.begin(), list.end(), id) != list.end(); }

// The layout's root becomes the template's root: its rectangle and children move over, so the
// cell's widgets are the cell's own children ("Check", "Model").
void BuildCell(GameObject& root) {
  root.SetLayer(GameLayers::UI);
  auto* rect = root.AddComponent<RectTransform>();
  GameObject* loaded = Layouts::Load(SkinElement::TEMPLATE_KEY, root.GetTransform());
  if (loaded) {
    if (auto* from = loaded->GetComponent<RectTransform>()) {
      rect->SetAnchors(from->AnchorMin(), from->AnchorMax());
      rect->SetPivot(from->Pivot());
      rect->SetSizeDelta(from->SizeDelta());
    }
    // Moving child 0 out brings the next one to index 0, so the loop empties the loaded root from
    // first to last.
    Transform* t = loaded->GetTransform();
    while (t->ChildCount() > 0) t->GetChild(0)->SetParent(root.GetTransform(), false);
    // Only the emptied shell goes; destroyed before the move, it would take the widgets with it.
    DestroyImmediate(loaded);
  }
  auto* cell = root.AddComponent<SkinElement>();
  // The cell's jelly: the shared body, on the interface layer so that only its cell draws it.
  GameObject* model = Ui::FindChild(&root, "Model");
  // Without a "Model" widget the jelly hangs on the cell's root, so meshRender is set even if the
  // layout failed to load.
  GameObject* jelly = GameObject::Create("Jelly", (model ? model : &root)->GetTransform());
  jelly->SetLayer(GameLayers::UI);
  auto* renderer = jelly->AddComponent<MeshRenderer>();
  renderer->SetMesh(JellyTemplates::BodyMesh());
  renderer->SetCastShadows(false);
  GameObject::Create("Skin", jelly->GetTransform())->SetLayer(GameLayers::UI);
  cell->meshRender = renderer;
  // The view frames the body alone, so that every cell's jelly has one size whatever it wears.
  if (auto* view = model ? model->GetComponent<UiModelView>() : nullptr) {
    view->fitTarget = jelly;
    view->fitTargetChildren = false;
  }
}
}  // namespace

void SkinElement::RegisterTemplate() {
  Assets::RegisterFactory<Prefab>(TEMPLATE_KEY,
                                  [](std::string&) { return std::make_shared<Prefab>("Skin Element", &BuildCell); });
}

void SkinElement::Init(const JellySkinPtr& skin) {
  skinData = skin;
  // Cleared before the early return, so a cell given no skin does not go on moving the parts of
  // its former one.
  skinParts.clear();
  MeshRenderer* render = meshRender.Get();
  if (!skin || !render) return;
  skinParts = skin->Apply(render);
  for (auto& [obj, data] : skinParts) {
    GameObject* part = obj.Get();
    if (!part) continue;
    for (auto* r : part->GetComponentsInChildren<MeshRenderer>(true)) r->SetCastShadows(false);
    // The layer is set on the part's whole subtree, as a child left on another layer would not be
    // drawn with the cell.
    SetLayerRecursive(part, GameLayers::UI);
    part->GetTransform()->SetLocalRotation(Quaternion(1.0f, 0.0f, 0.0f, 0.0f));
  }
  if (GameObject* name = Ui::FindChild(GetGameObject(), "Name"))
    if (auto* text = name->GetComponent<Text>()) text->SetText(skin->GetName());

  SaveManager* save = SaveManager::Instance();
  // Without a save manager the skin counts as not opened and shows as a silhouette.
  const bool opened = save && Contains(save->GetOpenedSkin(), skin->GetID());
  if (opened) return;
  // Not opened yet: a dark silhouette of the skin, its parts too.
  const Color dark(SILHOUETTE, SILHOUETTE, SILHOUETTE, 1.0f);
  const MaterialPtr& source = skin->GetMaterial();
  Material* own = render->GetMaterial();
  if (own) {
    Color main = dark, fog = dark;
    // Only the colour is darkened; the alpha comes from the skin's material. A main colour of
    // (0.3, 0.9, 0.6, 0.8) becomes (0.1, 0.1, 0.1, 0.8), and with no source the alpha is 1.
    main.w = source ? source->GetColor("_MainColor").w : 1.0f;
    fog.w = source ? source->GetColor("_FogColor").w : 1.0f;
    own->SetColor("_MainColor", main);
    own->SetColor("_FogColor", fog);
  }
  // Parts are darkened through "_BaseColor" instead of the body's two colours, and with alpha 1
  // whatever they had before.
  for (auto& [obj, data] : skinParts)
    if (GameObject* part = obj.Get())
      for (auto* r : part->GetComponentsInChildren<MeshRenderer>(true))
        if (Material* m = r->GetMaterial()) m->SetColor("_BaseColor", dark);
}

void SkinElement::Update() {
  if (!skinData) return;
  MeshRenderer* render = meshRender.Get();
  // The position is worked out anew each frame from the cell's own renderer; parts that no longer
  // exist are skipped.
  for (auto& [obj, data] : skinParts)
    if (GameObject* o = obj.Get()) o->GetTransform()->SetLocalPosition(JellySkin::GetSkinPartsPosition(render, data));
}

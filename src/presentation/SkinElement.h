#pragma once
#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/Object.h"
#include "presentation/JellySkin.h"

class MeshRenderer;

// One cell of the lobby's skin list: a small jelly of its own wearing one skin, drawn inside the
// interface; a skin that is not opened yet shows as a dark silhouette.
class SkinElement : public Component {
 public:
  // The cell template: a widget carrying this component, the jelly under its "Model" widget and
  // the current skin's mark "Check".
  static constexpr const char* TEMPLATE_KEY = "UI/Skin Element";
  static constexpr float SILHOUETTE = 0.1f;

  JellySkinPtr skinData;
  Ref<MeshRenderer> meshRender;  // the cell's jelly, with a "Skin" child
  std::vector<JellySkin::AttachedPart> skinParts;

  const JellySkinPtr& GetSkinData() const { return skinData; }
  void Init(const JellySkinPtr& skin);
  void Update() override;

  // Registers the cell template with Assets: the layout file "UI/Skin Element" with this
  // component on its root. Safe to call again.
  static void RegisterTemplate();
};

#pragma once
#include <string>
#include <vector>

#include "arena/BaseModel.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Component.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Object.h"

// Authoring component on the root of a model's part hierarchy: turns its children (one mesh each) into the
// parts of a BaseModel. The designer runs SortChild, InitData, fills in each part's Count and ColorIDs,
// optionally ReplacePosition, then Write. The game never runs it.
class BaseMesh : public Component {
 public:
  struct Data {
    Ref<MeshRenderer> Mesh;  // the part's renderer, which holds its mesh
    int Count = 0;
    std::vector<BaseModel::ColorRef> ColorRef;
    Vector3 Position{0.0f};
  };

  BaseModelPtr baseModel;  // the asset to write
  Ref<GameObject> posRef;  // optional: a second hierarchy whose children's positions can be copied in
  std::vector<Data> datas;

  // Orders the children lowest first so a model is built from the bottom up. Heights closer than 0.0005
  // compare equal (their order is then kept as found, reversed). Does nothing once any part is counted.
  void SortChild();
  // One Data per child in sibling order, with three colour entries ("Color/RGB", "Color/Color02",
  // "Color/Color03", ColorID 0) and Count 0; deactivates the children. Does nothing once any part is counted.
  void InitData();
  // For each child of posRef, the child of the same name here takes its local position, and so does its Data.
  void ReplacePosition();
  // Writes the parts into baseModel (mesh, colour entries, Count, Position, rendered world box size).
  void Write();

  int TotalCount() const;

  // The authoring preview: each part as a wire mesh in the "_BaseColor" of its colour entries 0, 1 and 2
  // (the copies shifted along x by W and 2W, W = twice the widest part), with labels. Drawn by an editor;
  // DrawGizmos hands the labels to Util::GizmoText.
  struct WireMesh {
    MeshPtr mesh;
    Vector3 position{0.0f};
    Color color{1.0f};
  };
  struct Label {
    std::string text;
    Vector3 position{0.0f};
  };
  struct Preview {
    std::vector<WireMesh> wires;
    std::vector<Label> labels;
  };
  Preview BuildPreview() const;
  void DrawGizmos() const;
};

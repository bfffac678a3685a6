#pragma once
#include <vector>

#include "platform/base/Math.h"
#include "platform/render/Mesh.h"
#include "platform/scene/Component.h"

class MeshRenderer;

// Draws every mesh renderer under its object (its own included) as one mesh in the object's
// space, each part in its material's colour, so a finished model costs one draw call. The
// merged mesh is made again whenever the parts, their meshes, colours or places change.
class StaticBatch : public Component {
 public:
  // The merged mesh as the parts stand now; nullptr when there are none. Casts shadows when
  // any part does.
  const MeshPtr& Merged(bool* castShadows = nullptr);
  // Times the mesh was made, for tests.
  int Builds() const { return builds_; }

 private:
  struct Part {
    const Mesh* mesh;
    Color color;
    Matrix4 local;
    bool operator==(const Part& o) const { return mesh == o.mesh && color == o.color && local == o.local; }
  };
  std::vector<Part> parts_;
  std::vector<MeshPtr> keep_;  // the parts' meshes, alive while the merged one is in use
  MeshPtr merged_;
  bool casts_ = false;
  int builds_ = 0;
};

#pragma once
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/scene/Component.h"

// Draws a mesh with a material. Its world box is known headless too.
class MeshRenderer final : public Component {
 public:
  const MeshPtr& GetMesh() const { return mesh_; }
  void SetMesh(MeshPtr m) { mesh_ = std::move(m); }
  // The shared material (an asset, or this renderer's own copy once it has one).
  const MaterialPtr& SharedMaterial() const { return material_; }
  void SetSharedMaterial(MaterialPtr m) {
    material_ = std::move(m);
    ownsMaterial_ = false;
  }
  // This renderer's own copy, made on first use, so writes never touch the asset.
  Material* GetMaterial();
  // Assigns a material and makes it this renderer's own instance at once.
  void SetMaterial(const MaterialPtr& m);
  bool HasOwnMaterial() const { return ownsMaterial_; }

  bool CastShadows() const { return castShadows_; }
  void SetCastShadows(bool on) { castShadows_ = on; }
  bool ReceiveShadows() const { return receiveShadows_; }
  void SetReceiveShadows(bool on) { receiveShadows_ = on; }

  // World-space box of the mesh under the object's transform; collapsed onto the object's
  // position when there is no mesh.
  Bounds WorldBounds() const;

 private:
  MeshPtr mesh_;
  MaterialPtr material_;
  bool ownsMaterial_ = false;
  bool castShadows_ = true;
  bool receiveShadows_ = true;
};

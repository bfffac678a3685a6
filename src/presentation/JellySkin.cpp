/*
 * Dresses a jelly in a skin, works out where its attached parts sit in the current frame, and
 * checks for clashing ids. Apply returns each new part together with its data, which is what
 * GetSkinPartsPosition takes to move that part on the material's wave.
 */
#include "presentation/JellySkin.h"

#include <cmath>

#include "platform/assets/Assets.h"
#include "platform/base/Log.h"
#include "platform/render/MeshRenderer.h"
#include "platform/time/Time.h"

std::vector<JellySkin::AttachedPart> JellySkin::Apply(MeshRenderer* renderer) const {
  // A missing renderer or "Skin" child gives an empty list, though in the second case the material
  // has already been changed.
  std::vector<AttachedPart> result;
  if (!renderer) return result;
  renderer->SetMaterial(material);
  Transform* skinNode = renderer->GetTransform()->Find("Skin");
  if (!skinNode) {
    Log::Error("Skin " + name + ": the jelly " + renderer->Name() + " has no child \"Skin\"");
    return result;
  }
  while (skinNode->ChildCount() > 0) DestroyImmediate(skinNode->GetChild(skinNode->ChildCount() - 1)->GetGameObject());
  for (auto& part : parts) {
    if (!part.Model) continue;
    GameObject* obj = part.Model->Instantiate(skinNode);
    obj->GetTransform()->SetLocalPosition(part.Offset);
    result.push_back({Ref<GameObject>(obj), part});
  }
  return result;
}

Vector3 JellySkin::GetSkinPartsPosition(MeshRenderer* jellyRender, const PartData& partData) {
  const Vector3 offset = partData.Offset;
  // Without a material there is no wave to follow, so the part rests at its offset.
  if (!jellyRender || !jellyRender->SharedMaterial()) return offset;
  const Material& m = *jellyRender->SharedMaterial();
  Vector3 impact = Vector3(m.GetVector("_ImpactOrigin"));
  Vector3 origin = Vector3(m.GetVector("_ModelOrigin"));
  float frequency = m.GetFloat("_Frequency");
  float waveSpeed = m.GetFloat("_WaveSpeed");
  float amplitude = m.GetFloat("_Amplitude");
  Vector3 dir = math::Normalized(origin - impact);
  const Matrix4& world = jellyRender->GetTransform()->LocalToWorldMatrix();
  // A w of 0 leaves the matrix's translation out, so moving the jelly does not shift the phase.
  Vector3 impactW = Vector3(world * Vector4(impact, 0.0f));
  Vector3 dirW = Vector3(world * Vector4(dir, 0.0f));
  float phase = frequency * glm::dot(dirW, offset - impactW) + waveSpeed * static_cast<float>(Time::GameTime());
  return offset + amplitude * std::sin(phase) * math::Normalized(offset);
}

void JellySkin::IDValid() const {
  for (auto& other : Assets::LoadAll<JellySkin>("Skin")) {
    if (other.get() != this && other->id == id) {
      Log::Error("Invalid ID " + name);
      return;
    }
  }
}

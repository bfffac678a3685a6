/*
 * Builds jellies and pooled effects in code instead of loading them from scene files. The computer
 * jelly and the player's jelly go through the same body builder, which adds physics, mesh, trigger
 * and trail and then stores references to them in the unit passed in, so the unit component must
 * be added first. Computer jellies and effects are wrapped as prefabs whose lambda fills an empty
 * root, and registration hands Assets a factory for each key. The player's jelly is created
 * directly in the scene and gains the magnet nodes on top.
 */
#include "units/JellyTemplates.h"

#include "core/GameLayers.h"
#include "platform/assets/Assets.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleJson.h"
#include "platform/render/ParticleSystem.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/Ui.h"
#include "presentation/WorldCanvas.h"
#include "units/AIUnit.h"
#include "units/PlayerUnit.h"
#include "units/TriggerEvent.h"

namespace JellyTemplates {
namespace {
// The effects' settings are generated content (tools/gen_particles); the durations set in code
// stand when a file is missing.
constexpr const char* TRAIL_PARTICLES = "Particles/Trail";
constexpr const char* MAGNET_PARTICLES = "Particles/MagnetRing";

// Built on the first call and then shared by the body renderers. Its frequency of 8 and amplitude
// of 0.05 are the calm values that JellyUnit::JellyWave(false) sets again, so change them
// together.
MaterialPtr JellyMaterial() {
  static MaterialPtr m = [] {
    auto mat = std::make_shared<Material>("Jelly");
    mat->SetShaderName("Jelly");
    mat->SetRenderQueue(3000);
    mat->SetColor("_MainColor", Color(0.57f, 0.70f, 1.0f, 0.7f));
    mat->SetColor("_BaseColor", Color(1.0f));
    mat->SetVector("_ImpactOrigin", Vector4(0.0f, -1.0f, 0.0f, 0.0f));
    mat->SetVector("_ModelOrigin", Vector4(0.0f));
    mat->SetFloat("_Frequency", 8.0f);
    mat->SetFloat("_WaveSpeed", 3.0f);
    mat->SetFloat("_Amplitude", 0.05f);
    return mat;
  }();
  return m;
}

// The body every jelly shares: a kinematic root with its solid sphere, the visible mesh
// (diameter 2 at scale 1) carrying the trigger volume and the "Skin" node, the eat root and
// the trail.
void BuildBody(GameObject& root, JellyUnit* unit) {
  root.SetLayer(GameLayers::JELLY);
  auto* body = root.AddComponent<Rigidbody>();
  body->SetIsKinematic(true);
  body->SetUseGravity(false);
  auto* solid = root.AddComponent<SphereCollider>();
  solid->SetCenterAndRadius(Vector3(0.0f, 3.0f, 0.0f), 3.0f);

  GameObject* mesh = GameObject::Create("Mesh", root.GetTransform());
  mesh->SetLayer(GameLayers::JELLY);
  // 3 is the smallest value CalculateJellyScale returns. The mesh has radius 1, so scale 3 matches
  // the solid sphere above, with its centre at height 3 and radius 3.
  mesh->GetTransform()->SetLocalScale(Vector3(3.0f));
  auto* renderer = mesh->AddComponent<MeshRenderer>();
  renderer->SetMesh(BodyMesh());
  renderer->SetSharedMaterial(JellyMaterial());
  GameObject::Create("Skin", mesh->GetTransform());

  GameObject* trigger = GameObject::Create("Trigger", mesh->GetTransform());
  trigger->SetLayer(GameLayers::JELLY_TRIGGER);
  auto* volume = trigger->AddComponent<SphereCollider>();
  volume->SetIsTrigger(true);
  // A swallowed cube is never swallowed again: its pair with this trigger would only cost.
  volume->SetIgnoresCarriedBodies(true);
  // Measured in mesh units, so it grows with the body: at scale 3 it reaches 3.15, a little past
  // the visible surface.
  volume->SetRadius(1.05f);
  auto* relay = trigger->AddComponent<TriggerEvent>();

  // Hangs from the root and not from the mesh, so the mesh's growth punch and turning do not
  // distort the carried cubes. JellyUpdate moves it to the mesh's centre and rolls it.
  GameObject* eat = GameObject::Create("EatRoot", root.GetTransform());
  // The frozen carried cubes ride as one body (GameCube::Fold); it meets nothing while empty.
  auto* carried = eat->AddComponent<Rigidbody>();
  carried->SetIsKinematic(true);
  carried->SetUseGravity(false);
  GameObject* trail = GameObject::Create("MoveParticle", root.GetTransform());
  auto* particles = trail->AddComponent<ParticleSystem>();
  particles->SetDuration(1.0f);
  ParticleJson::ApplyAsset(TRAIL_PARTICLES, *particles);

  // JellyUnit reaches its parts through these references alone, so a new body part that it must
  // drive needs one here too.
  unit->jellyMeshRenderer = renderer;
  unit->jellyTrigger = relay;
  unit->jellyEatRoot = eat;
  unit->jellyMoveParticle = particles;
  unit->rb = body;
  unit->col = solid;
}
}  // namespace

const MeshPtr& BodyMesh() {
  static MeshPtr m = Mesh::Sphere(2.0f, 20, 14);
  return m;
}

PrefabPtr MakeAIJellyTemplate() {
  return std::make_shared<Prefab>(AI_JELLY_KEY, [](GameObject& root) {
    auto* unit = root.AddComponent<AIUnit>();
    BuildBody(root, unit);
    // The name over the jelly: a world canvas drawn at the label's projected place.
    GameObject* label = GameObject::Create("NameCanvas", root.GetTransform());
    label->SetLayer(GameLayers::UI);
    label->AddComponent<RectTransform>()->SetSizeDelta(Vector2(0.0f));
    label->AddComponent<Canvas>()->SetRenderMode(Canvas::Mode::World);
    label->AddComponent<WorldCanvas>();
    GameObject* text = GameObject::Create("Name", label->GetTransform());
    text->AddComponent<RectTransform>()->SetSizeDelta(Vector2(500.0f, 90.0f));
    auto* name = text->AddComponent<Text>();
    name->SetFontSize(60);
    name->SetOutlineColor(Color(0.118f, 0.141f, 0.251f, 1.0f));
    name->SetOutlineWidth(5.0f);
    unit->nameCanvas = label;
  });
}

// The lambda keeps the pointer and not the text, so name must outlive the prefab; the key
// constants do. The name also picks the settings: "Knockback" reads Particles/Knockback.
PrefabPtr MakeEffectTemplate(const char* name, float duration) {
  return std::make_shared<Prefab>(name, [name, duration](GameObject& root) {
    root.SetLayer(GameLayers::EFFECT);
    auto* ps = root.AddComponent<ParticleSystem>();
    // Set before the asset is applied, so that a duration in the settings can replace it.
    ps->SetDuration(duration);
    ParticleJson::ApplyAsset(std::string("Particles/") + name, *ps);
  });
}

PlayerUnit* CreatePlayerJelly(Transform* parent) {
  GameObject* root = GameObject::Create("Player", parent);
  // Kept inactive until the body and magnet references are in place, so the unit does not start
  // half wired.
  root->SetActive(false);
  auto* unit = root->AddComponent<PlayerUnit>();
  BuildBody(*root, unit);
  Transform* mesh = unit->jellyMeshRenderer->GetTransform();
  GameObject* marker = GameObject::Create("MagnetCircle", mesh);
  // Being a child of the mesh, the marker moves out as the jelly grows: 12 units from the centre
  // at scale 3, 40 at scale 10.
  marker->GetTransform()->SetLocalPosition(Vector3(MAGNET_REACH, 0.0f, 0.0f));
  GameObject* effect = GameObject::Create("MagnetEffect", mesh);
  auto* ring = effect->AddComponent<ParticleSystem>();
  ring->SetDuration(15.0f);
  ParticleJson::ApplyAsset(MAGNET_PARTICLES, *ring);
  unit->magnetCircleTf = marker;
  unit->magnetEffect = effect;
  root->SetActive(true);
  return unit;
}

void Register() {
  ParticleJson::RegisterAssetType();
  // The factories ignore their string argument and make a new Prefab at each call; the objects are
  // built later, when its lambda gets a root.
  Assets::RegisterFactory<Prefab>(AI_JELLY_KEY, [](std::string&) { return MakeAIJellyTemplate(); });
  Assets::RegisterFactory<Prefab>(KNOCKBACK_KEY, [](std::string&) { return MakeEffectTemplate(KNOCKBACK_KEY, 1.0f); });
  Assets::RegisterFactory<Prefab>(CONTRIBUTION_KEY,
                                  [](std::string&) { return MakeEffectTemplate(CONTRIBUTION_KEY, 1.2f); });
}
}  // namespace JellyTemplates

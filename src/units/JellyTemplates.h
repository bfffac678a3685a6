#pragma once
#include "platform/render/Mesh.h"
#include "platform/scene/Prefab.h"

class Transform;
class PlayerUnit;

// The code-built templates of the units: the computer jelly "AI Jelly" and the two pooled
// effects "Knockback" and "Contribution"; and the player's jelly, which is a scene object.
namespace JellyTemplates {
inline constexpr const char* AI_JELLY_KEY = "AI Jelly";
inline constexpr const char* KNOCKBACK_KEY = "Knockback";
inline constexpr const char* CONTRIBUTION_KEY = "Contribution";
// How far the magnet reaches, in body radii (the marker scales with the body).
inline constexpr float MAGNET_REACH = 4.0f;

// The body every jelly shares: a sphere of diameter 2 (a jelly's mesh object scales it).
const MeshPtr& BodyMesh();

// Registers the templates with Assets; safe to call more than once.
void Register();
PrefabPtr MakeAIJellyTemplate();
PrefabPtr MakeEffectTemplate(const char* name, float duration);
// The player's jelly with its magnet marker and effect; the stick and the combo text are the
// scene's and are wired by the caller.
PlayerUnit* CreatePlayerJelly(Transform* parent = nullptr);
}  // namespace JellyTemplates

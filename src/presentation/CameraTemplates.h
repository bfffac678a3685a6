#pragma once

class CameraManager;
class Transform;

// The game scene's camera rig: the camera manager with its lobby, play and ending cameras (the
// lobby one live), the rendering camera with the rig's brain, and the layers that fade.
namespace CameraTemplates {
// Offsets of the lobby and ending cameras from their targets.
inline constexpr float LOBBY_HEIGHT = 28.0f;
inline constexpr float LOBBY_BACK = 34.0f;
inline constexpr float END_HEIGHT = 55.0f;
inline constexpr float END_BACK = 45.0f;

// Every camera follows `target` (the player's jelly) until the match flow points one elsewhere.
CameraManager* CreateCameraRig(Transform* target = nullptr);
}  // namespace CameraTemplates

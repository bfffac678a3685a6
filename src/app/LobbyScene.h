#pragma once
#include "platform/base/Math.h"

// The lobby scene, built in code: the camera rig looking at the preview jelly, the jelly in its
// cube garden on a floor, and the lobby's screens.
namespace LobbyScene {
// The lobby camera's lens (vertical degrees) and its place from the jelly.
inline constexpr float LENS = 56.0f;
inline constexpr Vector3 CAMERA_OFFSET{0.0f, 20.0f, -30.0f};
// Cells a side of the cube garden: wide and deep enough that the floor fills the lobby camera's
// view, an odd count so that the jelly stands in the middle of a cell.
inline constexpr int PLANE_SIZE = 18;
// The floor's thickness below y = 0.
inline constexpr float FLOOR_THICKNESS = 10.0f;

// Registers what the lobby loads by key (the skin cell template); safe to call again.
void Register();
void Build();
}  // namespace LobbyScene

#pragma once

// The game's physics layer table. Indices are fixed: content and the cube's contact check
// (a loose cube pressed against a layer-11 body for 2 s leaves play) depend on them.
namespace GameLayers {
constexpr int DEFAULT = 0;
constexpr int UI = 5;
constexpr int GROUND = 8;
constexpr int JELLY = 9;
constexpr int CUBE = 10;
constexpr int WALL = 11;  // "Wall": wall blocks; a loose cube resting against one for 2 s is stuck
constexpr int TEMP = 12;  // "Temp": a private layer for probes, touching nothing; nothing uses it today
constexpr int PLATE = 13;
constexpr int JELLY_TRIGGER = 14;
constexpr int EFFECT = 15;

// Names the layers and sets the collision matrix. Safe to call more than once.
void Setup();
}  // namespace GameLayers

#include "core/GameLayers.h"

#include <utility>

#include "platform/physics/Physics.h"

namespace GameLayers {
namespace {
constexpr int GAME_LAYERS[] = {GROUND, JELLY, CUBE, WALL, TEMP, PLATE, JELLY_TRIGGER, EFFECT};

// The pairs that touch. Jellies do not collide with cubes (carried cubes ride inside the
// body), nor with each other (smashing goes through the trigger volumes); the plate is only
// felt by the jellies' trigger volumes; "Temp" takes part in queries only.
constexpr std::pair<int, int> TOUCHING[] = {
    {GROUND, JELLY},        {GROUND, CUBE}, {GROUND, WALL}, {GROUND, EFFECT},      {JELLY, WALL},
    {JELLY, JELLY_TRIGGER}, {CUBE, CUBE},   {CUBE, WALL},   {CUBE, JELLY_TRIGGER}, {PLATE, JELLY_TRIGGER},
};

bool Touching(int a, int b) {
  for (auto [x, y] : TOUCHING)
    if ((x == a && y == b) || (x == b && y == a)) return true;
  return false;
}
}  // namespace

void Setup() {
  Layers::SetName(GROUND, "Ground");
  Layers::SetName(JELLY, "Jelly");
  Layers::SetName(CUBE, "Cube");
  Layers::SetName(WALL, "Wall");
  Layers::SetName(TEMP, "Temp");
  Layers::SetName(PLATE, "Plate");
  Layers::SetName(JELLY_TRIGGER, "JellyTrigger");
  Layers::SetName(EFFECT, "Effect");
  for (int a : GAME_LAYERS) {
    for (int b : GAME_LAYERS) Physics::IgnoreLayerCollision(a, b, !Touching(a, b));
    // Scene objects on the default layer (force areas, props) meet everything but the probe layer.
    Physics::IgnoreLayerCollision(DEFAULT, a, a == TEMP);
  }
  // The probe layer takes part in queries only.
  for (int layer = 0; layer < Layers::kCount; ++layer) Physics::IgnoreLayerCollision(TEMP, layer, true);
}
}  // namespace GameLayers

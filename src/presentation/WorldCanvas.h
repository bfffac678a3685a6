#pragma once
#include "platform/scene/Component.h"

// A label canvas in the world (a computer jelly's name) tilted toward the camera about its X
// axis only, so it faces the camera without turning sideways.
class WorldCanvas : public Component {
 public:
  void LateUpdate() override;
};

#pragma once
#include "platform/base/Math.h"

// The look of the 3D view that is not any one object's: the sun, the sky/ground ambient, the
// fog toward the arena's edge and the sky behind everything. The game sets them per scene.
struct RenderSettings {
  Vector3 toLight = glm::normalize(Vector3(-0.55f, 1.0f, -0.35f));  // from the upper left
  Color lightColor{0.62f, 0.56f, 0.47f, 1.0f};                      // warm
  Color skyAmbient{0.42f, 0.46f, 0.54f, 1.0f};
  Color groundAmbient{0.30f, 0.28f, 0.27f, 1.0f};
  Color skyColor{0.55f, 0.75f, 0.95f, 1.0f};
  Color fogColor{0.80f, 0.85f, 0.90f, 1.0f};
  // Fog from this distance around the point the camera looks at (none nearer), measured along
  // the ground, up to full at fogEnd: the arena's edge fades whatever the camera's height.
  float fogStart = 110.0f;
  float fogEnd = 320.0f;

  static RenderSettings& Current();
  // Back to the values above.
  static void Reset();
};

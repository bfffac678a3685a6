/*
 * Pushes cubes that stay in the trigger with an impulse, scaled by the player's size and
 * optionally scattered by noise.
 */
#include "units/AreaEffector.h"

#include <algorithm>

#include "core/GameManager.h"
#include "platform/base/Random.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/GameObject.h"
#include "units/GameCube.h"
#include "units/JellyUnit.h"

void AreaEffector::OnTriggerStay(Collider* other) {
  if (!other) return;
  GameCube* cube = other->GetComponent<GameCube>();
  if (!cube) return;
  Rigidbody* body = cube->GetRigidbody();
  if (!body) return;
  // A very large player jelly gets a stronger push on its cubes; within 3 to 10 it is 1.
  float m = 1.0f;
  // The factor grows only above a scale ratio of 5: a ratio of 10 gives 2.
  if (GameManager* gm = GameManager::Instance())
    if (JellyUnit* player = gm->GetPlayerUnit()) m = std::max(0.2f * player->GetScaleRatio(), 1.0f);
  Vector3 d = forceDir;
  if (noise) {
    float x = Random::Range(-1.0f, 1.0f);
    float y = Random::Range(-1.0f, 1.0f);
    float z = Random::Range(-1.0f, 1.0f);
    // Both parts have length 1, so noise weighs as much as forceDir; the sum is normalised below,
    // which leaves the strength unchanged.
    d = math::Normalized(forceDir) + math::Normalized(Vector3(x, y, z));
  }
  body->AddForce(math::Normalized(d) * force * m, ForceMode::Impulse);
}

#pragma once
#include <memory>

#include "platform/scene/Component.h"

class SceneLoad;

// Loads the scene at a build index in the background, with its activation held back until
// Transfer lets it replace the current scene.
class AsyncSceneTransfer : public Component {
 public:
  // First active: starts the held load; an index outside the build list loads nothing.
  void Start() override;
  // Lets the pending load activate; nothing when none is pending.
  void Transfer();

  int sceneIndex = 0;
  std::shared_ptr<SceneLoad> asyncOp;
};

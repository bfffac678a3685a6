/*
 * Preloads one scene by its build index and keeps the handle in asyncOp, which stays null when the
 * load cannot start, so Transfer then does nothing.
 */
#include "services/AsyncSceneTransfer.h"

#include "platform/base/Log.h"
#include "platform/scene/Engine.h"
#include "platform/scene/Scene.h"

void AsyncSceneTransfer::Start() {
  Engine* engine = Engine::Current();
  if (!engine) return;
  SceneManager& scenes = engine->Scenes();
  // With 3 scenes the valid indices are 0 to 2.
  if (sceneIndex < 0 || sceneIndex >= scenes.SceneCountInBuildSettings()) {
    Log::Error("Invalid scene is selected!");
    return;
  }
  asyncOp = scenes.StartSceneLoad(sceneIndex, false);
  if (!asyncOp) Log::Warning("Failed to find scene index " + std::to_string(sceneIndex));
}

void AsyncSceneTransfer::Transfer() {
  if (asyncOp && !asyncOp->IsDone()) asyncOp->SetAllowSceneActivation(true);
}

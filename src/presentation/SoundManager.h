#pragma once
#include <string>

#include "platform/scene/Component.h"

// Plays the game's sounds by name. The clip table and the audio sources come with the
// screens; until then a sound request is only counted.
class SoundManager : public Component {
 public:
  static SoundManager* Instance();
  void Awake() override;
  void OnDestroy() override;
  void PlaySFX(const std::string& key, float volume, float pitch);
  int PlayedCount() const { return played; }

 private:
  int played = 0;
};

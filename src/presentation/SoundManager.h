#pragma once
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene/Component.h"
#include "platform/time/Task.h"

class AudioClip;
class AudioSource;

// Plays the game's sounds by name: one looping music channel and short effects on a pool of
// sources made in advance, so that effects overlap without making sources during play. Effects
// respect the player's sound option; the music does not.
class SoundManager : public Component {
 public:
  static constexpr int SFX_POOL_SIZE = 20;

  struct SoundData {
    std::shared_ptr<AudioClip> Clip;
    std::string Name;
  };
  static SoundManager* Instance();

  // The clip table; a later entry of a name replaces an earlier one.
  std::vector<SoundData> initData;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void PlaySFX(const std::string& key, float volume, float pitch);
  void PlayBGM(const std::string& key, float volume);
  void SetBGMVolume(float volume);
  void StopBGM();

  // Effect sources idle in the pool, and all effect sources made.
  int IdleSourceCount() const { return static_cast<int>(sfxPool.size()); }
  int SourceCount() const { return made; }
  AudioSource* GetBGMSource() const;

 private:
  AudioSource* GetSFXPool();
  AudioSource* NewSFXSource();
  const SoundData* Find(const std::string& key) const;
  static Task ReturnSource(Ref<SoundManager> self, Ref<AudioSource> source, double ms, CancellationToken token);

  std::map<std::string, SoundData> soundData;
  std::deque<Ref<AudioSource>> sfxPool;
  Ref<AudioSource> bgmSource;
  int made = 0;
};

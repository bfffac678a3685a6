/*
 * Effect sources move in a cycle: PlaySFX takes one from the front of a queue and activates it,
 * and a timed task later deactivates it and puts it at the back, so the queue holds idle sources
 * only. Music uses one separate source that stays outside the queue. Start fills the lookup map
 * and creates the sources; before it runs, Find returns null and the play calls do nothing.
 */
#include "presentation/SoundManager.h"

#include <cmath>

#include "core/SaveManager.h"
#include "core/Singleton.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/scene/GameObject.h"

SoundManager* SoundManager::Instance() { return InstanceSlot<SoundManager>::Get(); }
void SoundManager::Awake() { InstanceSlot<SoundManager>::Set(this); }
void SoundManager::OnDestroy() { InstanceSlot<SoundManager>::ClearIf(this); }

void SoundManager::Start() {
  for (const SoundData& d : initData) soundData[d.Name] = d;
  GameObject* bgm = GameObject::Create("BGM", GetTransform());
  auto* music = bgm->AddComponent<AudioSource>();
  music->SetLoop(true);
  bgmSource = music;
  for (int i = 0; i < SFX_POOL_SIZE; ++i) sfxPool.push_back(NewSFXSource());
}

AudioSource* SoundManager::NewSFXSource() {
  GameObject* obj = GameObject::Create("SFX", GetTransform());
  obj->GetTransform()->SetPosition(GetTransform()->Position());
  obj->SetActive(false);
  ++made;
  return obj->AddComponent<AudioSource>();
}

AudioSource* SoundManager::GetSFXPool() {
  // A queued source may have been destroyed since it was returned, so dead references are dropped
  // until a live one turns up. When none is left a new source is made, and it joins the queue
  // after playing: a 21st overlapping effect raises the total from 20 to 21.
  while (!sfxPool.empty()) {
    AudioSource* s = sfxPool.front().Get();
    sfxPool.pop_front();
    if (s) return s;
  }
  return NewSFXSource();
}

const SoundManager::SoundData* SoundManager::Find(const std::string& key) const {
  auto it = soundData.find(key);
  // An entry without a clip counts as missing, so callers may use the clip of a non-null result
  // unchecked.
  return it != soundData.end() && it->second.Clip ? &it->second : nullptr;
}

void SoundManager::PlaySFX(const std::string& key, float volume, float pitch) {
  SaveManager* save = SaveManager::Instance();
  if (save && !save->GetSounds()) return;
  const SoundData* data = Find(key);
  if (!data) return;
  AudioSource* source = GetSFXPool();
  source->GetGameObject()->SetActive(true);
  source->SetVolume(volume);
  source->SetClip(data->Clip);
  source->SetPitch(pitch);
  source->Play();
  // Back after the clip's length in game time, whatever the pitch.
  const double ms = std::floor(static_cast<double>(data->Clip->Length()) * 1000.0);
  // The length is cut to whole milliseconds: 0.5 seconds waits 500.
  ReturnSource(Ref<SoundManager>(this), Ref<AudioSource>(source), ms, {});
}

Task SoundManager::ReturnSource(Ref<SoundManager> self, Ref<AudioSource> source, double ms, CancellationToken token) {
  co_await WaitMs(ms, token);
  SoundManager* manager = self.Get();
  AudioSource* s = source.Get();
  // Either object may be destroyed during the wait, so both are looked up again here.
  if (!manager || !s) co_return;
  s->GetGameObject()->SetActive(false);
  manager->sfxPool.push_back(s);
}

AudioSource* SoundManager::GetBGMSource() const { return bgmSource.Get(); }

void SoundManager::PlayBGM(const std::string& key, float volume) {
  const SoundData* data = Find(key);
  AudioSource* music = bgmSource.Get();
  if (!data || !music) return;
  music->SetClip(data->Clip);
  music->SetVolume(volume);
  music->Play();
}

void SoundManager::SetBGMVolume(float volume) {
  if (AudioSource* music = bgmSource.Get()) music->SetVolume(volume);
}

void SoundManager::StopBGM() {
  if (AudioSource* music = bgmSource.Get()) music->Stop();
}

#include "presentation/SoundManager.h"

#include "core/Singleton.h"

SoundManager* SoundManager::Instance() { return InstanceSlot<SoundManager>::Get(); }
void SoundManager::Awake() { InstanceSlot<SoundManager>::Set(this); }
void SoundManager::OnDestroy() { InstanceSlot<SoundManager>::ClearIf(this); }
void SoundManager::PlaySFX(const std::string&, float, float) { ++played; }

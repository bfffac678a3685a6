/*
 * Plays effects and music through a sound manager on the stepped engine loop and watches how its
 * effect sources leave and rejoin the pool. The fixture builds the manager on an object that is
 * switched off, gives it clips of known length, then wakes it. The cases compare the manager's own
 * idle and total counts with the active child sources counted in the scene.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/EngineFixture.h"
#include "core/SaveManager.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"
#include "presentation/SoundManager.h"

namespace {
// The sound manager with two effects of 0.25 s and 1.0005 s, on the engine loop.
class SoundManagerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    GameObject* obj = GameObject::Create("SoundManager");
    obj->SetActive(false);
    sound = obj->AddComponent<SoundManager>();
    shortClip = AudioClip::FromSamples(std::vector<int16_t>(11025, 1000), 44100, "short");
    longClip = AudioClip::FromSamples(std::vector<int16_t>(44122, 1000), 44100, "long");
    sound->initData = {{shortClip, "SMASH"}, {longClip, "CLAP"}, {longClip, "SMASH"}, {shortClip, "POP"}};
    obj->SetActive(true);
    Frames(1);
  }
  // Counts active children named SFX that carry an AudioSource; idle sources are expected to be
  // switched off, so they drop out.
  int Playing() const {
    int n = 0;
    const Transform* t = sound->GetTransform();
    for (int i = 0; i < t->ChildCount(); ++i) {
      const AudioSource* s = t->GetChild(i)->GetGameObject()->GetComponent<AudioSource>();
      n += s && s->GetGameObject()->ActiveSelf() && s->GetGameObject()->Name() == "SFX" ? 1 : 0;
    }
    return n;
  }
  SoundManager* sound = nullptr;
  std::shared_ptr<AudioClip> shortClip, longClip;
};

TEST_F(SoundManagerTest, TwentyEffectSourcesWaitAndTheTwentyFirstInOneFrameIsMadeThenAllComeBack) {
  EXPECT_EQ(sound->IdleSourceCount(), SoundManager::SFX_POOL_SIZE);
  EXPECT_EQ(Playing(), 0);
  // No frame runs between the 21 calls, so no source can come back in time and the pool of 20 has
  // to grow by one.
  for (int i = 0; i < 21; ++i) sound->PlaySFX("POP", 0.5f, 1.0f);
  EXPECT_EQ(sound->SourceCount(), 21);
  EXPECT_EQ(sound->IdleSourceCount(), 0);
  EXPECT_EQ(Playing(), 21);
  Seconds(0.3);
  EXPECT_EQ(Playing(), 0);
  EXPECT_EQ(sound->IdleSourceCount(), 21);
  EXPECT_EQ(sound->SourceCount(), 21);
}

TEST_F(SoundManagerTest, ASourceComesBackAfterItsClipsLengthInGameTimeAndStaysOutWhileTimeStands) {
  // "SMASH" is the later entry of its name: the 1.0005 s clip, back after 1000 ms.
  sound->PlaySFX("SMASH", 0.5f, 2.0f);
  // At pitch 2 the clip would sound for about 0.5 s; a source still out at 0.98 s shows that the
  // wait uses the plain length.
  Seconds(0.98);
  EXPECT_EQ(Playing(), 1) << "the wait does not shorten with the pitch";
  Time::SetTimeScale(0.0f);
  Frames(120);
  EXPECT_EQ(Playing(), 1);
  Time::SetTimeScale(1.0f);
  // 0.98 s and 0.05 s make 1.03 s of game time, just past the 1000 ms wait; the frozen frames add
  // nothing.
  Seconds(0.05);
  EXPECT_EQ(Playing(), 0);
  EXPECT_EQ(sound->IdleSourceCount(), SoundManager::SFX_POOL_SIZE);
}

TEST_F(SoundManagerTest, NothingPlaysWithTheSoundOptionOffOrANameWithoutAClip) {
  auto* save = GameObject::Create("SaveManager")->AddComponent<SaveManager>();
  Frames(1);
  save->SetSounds(false);
  sound->PlaySFX("SMASH", 0.5f, 1.0f);
  EXPECT_EQ(sound->IdleSourceCount(), SoundManager::SFX_POOL_SIZE);
  save->SetSounds(true);
  sound->PlaySFX("NOPE", 0.5f, 1.0f);
  EXPECT_EQ(sound->IdleSourceCount(), SoundManager::SFX_POOL_SIZE);
  sound->PlaySFX("CLAP", 0.5f, 1.0f);
  EXPECT_EQ(sound->IdleSourceCount(), SoundManager::SFX_POOL_SIZE - 1);
  // The music ignores the option.
  save->SetSounds(false);
  sound->PlayBGM("CLAP", 0.3f);
  EXPECT_TRUE(sound->GetBGMSource()->IsPlaying());
  EXPECT_TRUE(sound->GetBGMSource()->Loop());
  sound->StopBGM();
  EXPECT_FALSE(sound->GetBGMSource()->IsPlaying());
}
}  // namespace

// Particle effects simulated headless through the engine's frames.
#include <gtest/gtest.h>

#include "common/EngineFixture.h"
#include "platform/render/ParticleSystem.h"
#include "platform/scene/GameObject.h"

namespace {
class ParticleSystemTest : public EngineTest {
 protected:
  // The effect starts playing as soon as the component is added, but nothing is emitted until a
  // frame runs. Callers may therefore change further settings on the result before their first
  // Frames or Seconds.
  ParticleSystem* Make(float duration, std::vector<ParticleSystem::Burst> bursts, float rate = 0.0f,
                       float lifetime = 0.5f) {
    GameObject* go = GameObject::Create("Effect");
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->SetDuration(duration);
    ps->SetBursts(std::move(bursts));
    ps->SetRateOverTime(rate);
    ps->SetStartLifetime(lifetime);
    ps->SetStartSpeed(2.0f);
    return ps;
  }
};

TEST_F(ParticleSystemTest, BurstsAndRatesEmitTheirCountWithinTheDurationAndThenTheEffectIsOver) {
  struct Case {
    const char* what;
    float duration;
    std::vector<ParticleSystem::Burst> bursts;
    float rate;
    // Total emitted since the start, dead particles included. For "both" it is 7 from the burst
    // plus 10 per second over 0.5 s, which makes 12.
    int emitted;
  };
  const Case cases[] = {
      {"one burst at the start", 1.0f, {{0.0f, 30}}, 0.0f, 30},
      {"two bursts", 1.0f, {{0.0f, 10}, {0.5f, 5}}, 0.0f, 15},
      {"a burst after the duration never comes", 1.0f, {{1.5f, 10}}, 0.0f, 0},
      {"a rate over a duration", 2.0f, {}, 20.0f, 40},
      {"both", 0.5f, {{0.25f, 7}}, 10.0f, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParticleSystem* ps = Make(c.duration, c.bursts, c.rate);
    EXPECT_TRUE(ps->IsPlaying()) << "plays when it becomes active";
    Seconds(c.duration * 0.5);
    EXPECT_TRUE(ps->IsPlaying());
    // The extra 0.05 s carries the clock safely past the end, since time advances in whole frames.
    Seconds(c.duration * 0.5 + 0.05);
    EXPECT_FALSE(ps->IsPlaying()) << "emission ends with the duration";
    EXPECT_EQ(ps->EmittedCount(), c.emitted);
    // The last particles live out their lifetime (at most 1.2 × 0.5 s), then nothing is left.
    Seconds(0.65);
    EXPECT_EQ(ps->ParticleCount(), 0);
    // IsPlaying ends with emission, while IsAlive lasts until the last particle is gone; here both
    // are over.
    EXPECT_FALSE(ps->IsAlive());
    Destroy(ps->GetGameObject());
    Frames(1);
  }
}

TEST_F(ParticleSystemTest, ALoopingEffectGoesOnStopLetsParticlesLiveOutAndClearRemovesThem) {
  // A lifetime of 10 s outlasts the whole test, so any drop in the count comes from Clear or from
  // switching off, not from age.
  ParticleSystem* ps = Make(0.5f, {{0.0f, 4}}, 0.0f, 10.0f);
  ps->SetLooping(true);
  Seconds(1.6);
  EXPECT_TRUE(ps->IsPlaying());
  EXPECT_EQ(ps->EmittedCount(), 16) << "a burst at 0, 0.5, 1.0 and 1.5 s";
  ps->Stop();
  const int alive = ps->ParticleCount();
  // Half a second passes the burst that would have come at 2.0 s, so an effect that kept emitting
  // would show here.
  Seconds(0.5);
  EXPECT_EQ(ps->ParticleCount(), alive) << "stopping emits no more and kills none";
  ps->Clear();
  EXPECT_EQ(ps->ParticleCount(), 0);
  // Play starts the duration again; switching the object off clears and stops it.
  ps->Play();
  Frames(1);
  EXPECT_EQ(ps->ParticleCount(), 4);
  ps->GetGameObject()->SetActive(false);
  // Checked without running a frame: switching the object off takes effect at once.
  EXPECT_FALSE(ps->IsPlaying());
  EXPECT_EQ(ps->ParticleCount(), 0);
  ps->GetGameObject()->SetActive(true);
  Frames(1);
  EXPECT_EQ(ps->ParticleCount(), 4) << "plays again on enable";
}

TEST_F(ParticleSystemTest, GravityPullsParticlesDownAndWorldSpaceLeavesThemWhereTheyWereEmitted) {
  for (auto space : {ParticleSystem::Space::World, ParticleSystem::Space::Local}) {
    const bool world = space == ParticleSystem::Space::World;
    SCOPED_TRACE(world ? "world" : "local");
    // One particle that lives 5 s, so index 0 stays valid through the second of falling.
    ParticleSystem* ps = Make(0.1f, {{0.0f, 1}}, 0.0f, 5.0f);
    ps->SetSimulationSpace(space);
    // Without a start speed gravity is the only thing that moves the particle. Half of 9.81 over
    // one second is 4.9; the wide tolerance allows for stepping by frames.
    ps->SetStartSpeed(0.0f);
    ps->SetGravityModifier(1.0f);
    Frames(1);
    ASSERT_EQ(ps->ParticleCount(), 1);
    Seconds(1.0);
    const Vector3 fallen = ps->WorldPosition(ps->Particles()[0]);
    // About half of g over a second, fallen from where it started.
    EXPECT_NEAR(fallen.y, -4.9f, 0.4f);
    // The object moves after emission and no frame follows. In world space the particle stays at x
    // = 0, in local space it is carried along to 10.
    ps->GetTransform()->SetPosition(Vector3(10.0f, 0.0f, 0.0f));
    const Vector3 moved = ps->WorldPosition(ps->Particles()[0]);
    EXPECT_NEAR(moved.x, world ? 0.0f : 10.0f, 1e-4f);
    Destroy(ps->GetGameObject());
    Frames(1);
  }
}

TEST_F(ParticleSystemTest, NoMoreThanTheMaximumAreAliveAndGameTimeStoppedFreezesThem) {
  ParticleSystem* ps = Make(1.0f, {{0.0f, 500}}, 0.0f, 1.0f);
  // Set before the first frame, so the burst of 500 is cut to 64 as it is emitted.
  ps->SetMaxParticles(64);
  Frames(1);
  EXPECT_EQ(ps->ParticleCount(), 64);
  Time::SetTimeScale(0.0f);
  const Vector3 at = ps->Particles()[0].position;
  // The particles have a start speed of 2, so 30 frames with running time would have moved the
  // first one visibly.
  Frames(30);
  EXPECT_EQ(ps->Particles()[0].position, at);
  // The time scale is global, so it is put back to 1 before the test ends.
  Time::SetTimeScale(1.0f);
}

}  // namespace

#include "platform/render/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"

namespace {
// Each system draws from its own sequence, so effects never move the game's random numbers;
// systems made in the same order get the same sequences run to run.
uint32_t g_nextSeed = 0x9E3779B9u;
constexpr float GRAVITY = 9.81f;
}  // namespace

float ParticleSystem::Random01() {
  if (rng_ == 0) {
    g_nextSeed = g_nextSeed * 1664525u + 1013904223u;
    rng_ = g_nextSeed | 1u;
  }
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  return static_cast<float>(rng_ >> 8) / 16777216.0f;
}

void ParticleSystem::Play() {
  if (playing_) return;
  playing_ = true;
  time_ = 0.0f;
  rateCarry_ = 0.0f;
  nextBurst_ = 0;
  emitted_ = 0;
  std::sort(bursts_.begin(), bursts_.end(), [](const Burst& a, const Burst& b) { return a.time < b.time; });
}

void ParticleSystem::OnEnable() {
  if (playOnEnable_) Play();
}

void ParticleSystem::OnDisable() {
  Stop();
  Clear();
}

void ParticleSystem::Update() { Simulate(Time::DeltaTime()); }

Vector3 ParticleSystem::WorldPosition(const Particle& p) const {
  if (space_ == Space::World) return p.position;
  return Vector3(GetTransform()->LocalToWorldMatrix() * Vector4(p.position, 1.0f));
}

void ParticleSystem::Emit(int count) {
  const Transform* t = GetTransform();
  const Matrix4& world = t->LocalToWorldMatrix();
  for (int i = 0; i < count && static_cast<int>(particles_.size()) < maxParticles_; ++i) {
    // A direction within the cone around the local up: the cosine drawn uniformly gives an even spread.
    const float cosMax = std::cos(glm::radians(std::clamp(cone_, 0.0f, 180.0f)));
    const float cy = ring_ ? 0.0f : 1.0f - Random01() * (1.0f - cosMax);
    const float sy = std::sqrt(std::max(0.0f, 1.0f - cy * cy));
    const float a = Random01() * 6.2831853f;
    const Vector3 dir(sy * std::cos(a), cy, sy * std::sin(a));
    Particle p;
    p.position = dir * (radius_ * (ring_ ? 1.0f : Random01()));
    p.velocity = dir * speed_;
    if (space_ == Space::World) {
      p.position = Vector3(world * Vector4(p.position, 1.0f));
      p.velocity = Vector3(world * Vector4(p.velocity, 0.0f));
    }
    p.color = startColor_;
    if (!colorChoices_.empty()) {
      const size_t pick = static_cast<size_t>(Random01() * static_cast<float>(colorChoices_.size()));
      p.color = colorChoices_[std::min(pick, colorChoices_.size() - 1)];
    }
    p.size = size_;
    p.lifetime = lifetime_ * (0.8f + 0.4f * Random01());
    p.spin = (Random01() - 0.5f) * 12.0f;
    p.axis =
        glm::normalize(Vector3(Random01() - 0.5f, Random01() - 0.5f, Random01() - 0.5f) + Vector3(0.0f, 0.01f, 0.0f));
    particles_.push_back(p);
    ++emitted_;
  }
}

void ParticleSystem::Simulate(float dt) {
  if (dt <= 0.0f) return;
  // Ageing and motion first, so a particle emitted this frame starts where it was emitted.
  const Vector3 fall(0.0f, -GRAVITY * gravity_ * dt, 0.0f);
  for (Particle& p : particles_) {
    p.age += dt;
    p.velocity += fall;
    p.position += p.velocity * dt;
  }
  particles_.erase(
      std::remove_if(particles_.begin(), particles_.end(), [](const Particle& p) { return p.age >= p.lifetime; }),
      particles_.end());
  if (!playing_) return;
  float left = dt;
  while (left > 0.0f && playing_) {
    const float step = std::min(left, std::max(duration_ - time_, 0.0f));
    const float end = time_ + step;
    while (nextBurst_ < bursts_.size() && bursts_[nextBurst_].time <= end) Emit(bursts_[nextBurst_++].count);
    rateCarry_ += rate_ * step;
    // A hair over, so sums of frame times that fall just short of a whole particle still count it.
    const int n = static_cast<int>(rateCarry_ + 1e-4f);
    rateCarry_ -= static_cast<float>(n);
    Emit(n);
    time_ = end;
    left -= step;
    if (time_ >= duration_) {
      if (!looping_) {
        playing_ = false;
        break;
      }
      time_ = 0.0f;
      nextBurst_ = 0;
      if (duration_ <= 0.0f) break;
    }
  }
}

#pragma once
#include <cstdint>
#include <vector>

#include "platform/base/Math.h"
#include "platform/scene/Component.h"

// A particle effect, simulated on game time (headless too): particles are emitted at a rate
// and in bursts during the main duration (again and again when looping), fly from the shape
// with their start speed under gravity, fade and shrink over their lifetime, and are drawn by
// the renderer as small instanced cubes. Simulation in world space leaves particles where they
// were emitted; in local space they move with the object.
class ParticleSystem : public Component {
 public:
  enum class Space { Local, World };
  struct Burst {
    float time = 0.0f;  // seconds into the duration
    int count = 0;
  };
  struct Particle {
    Vector3 position{0.0f};  // in the simulation space
    Vector3 velocity{0.0f};
    Color color{1.0f};
    float size = 1.0f;
    float age = 0.0f;
    float lifetime = 1.0f;
    float spin = 0.0f;  // radians per second, about the particle's own axis
    Vector3 axis{0.0f, 1.0f, 0.0f};
  };

  float Duration() const { return duration_; }
  void SetDuration(float seconds) { duration_ = seconds > 0.0f ? seconds : 0.0f; }
  bool Looping() const { return looping_; }
  void SetLooping(bool v) { looping_ = v; }
  Color StartColor() const { return startColor_; }
  void SetStartColor(const Color& c) { startColor_ = c; }
  // Colours to draw each particle's start colour from (empty: the start colour for all).
  const std::vector<Color>& StartColorChoices() const { return colorChoices_; }
  void SetStartColorChoices(std::vector<Color> colors) { colorChoices_ = std::move(colors); }
  float StartLifetime() const { return lifetime_; }
  void SetStartLifetime(float seconds) { lifetime_ = seconds > 0.01f ? seconds : 0.01f; }
  float StartSpeed() const { return speed_; }
  void SetStartSpeed(float v) { speed_ = v; }
  float StartSize() const { return size_; }
  void SetStartSize(float v) { size_ = v; }
  // Size at the end of a particle's life as a share of its start size.
  float EndSizeScale() const { return endSize_; }
  void SetEndSizeScale(float v) { endSize_ = v; }
  // Multiples of 9.81 units/s² downwards.
  float GravityModifier() const { return gravity_; }
  void SetGravityModifier(float v) { gravity_ = v; }
  // Particles per second while emitting.
  float RateOverTime() const { return rate_; }
  void SetRateOverTime(float perSecond) { rate_ = perSecond > 0.0f ? perSecond : 0.0f; }
  const std::vector<Burst>& Bursts() const { return bursts_; }
  void SetBursts(std::vector<Burst> bursts) { bursts_ = std::move(bursts); }
  // Emission from a sphere of this radius, in directions within `coneDegrees` of the local up
  // (180: every direction); from a flat ring of that radius, outwards, when `ring`.
  void SetShape(float radius, float coneDegrees, bool ring = false) {
    radius_ = radius, cone_ = coneDegrees, ring_ = ring;
  }
  float ShapeRadius() const { return radius_; }
  float ShapeConeDegrees() const { return cone_; }
  bool ShapeIsRing() const { return ring_; }
  int MaxParticles() const { return maxParticles_; }
  void SetMaxParticles(int n) { maxParticles_ = n > 0 ? n : 0; }
  Space SimulationSpace() const { return space_; }
  void SetSimulationSpace(Space s) { space_ = s; }
  bool PlayOnEnable() const { return playOnEnable_; }
  void SetPlayOnEnable(bool v) { playOnEnable_ = v; }

  // Starts emitting from the beginning of the duration (a playing system goes on as it is).
  void Play();
  // Emits no more; what is alive lives out its life.
  void Stop() { playing_ = false; }
  // Removes every particle now.
  void Clear() { particles_.clear(); }
  bool IsPlaying() const { return playing_; }
  // Playing or with particles still alive.
  bool IsAlive() const { return playing_ || !particles_.empty(); }
  // Seconds into the current duration.
  float Time() const { return time_; }
  int ParticleCount() const { return static_cast<int>(particles_.size()); }
  // Particles emitted since the last Play.
  int EmittedCount() const { return emitted_; }
  const std::vector<Particle>& Particles() const { return particles_; }
  // Where a particle is in the world now.
  Vector3 WorldPosition(const Particle& p) const;
  // Advances the simulation by `dt` seconds (the per-frame hook does it with the frame's time).
  void Simulate(float dt);

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  void Emit(int count);
  float Random01();

  float duration_ = 1.0f;
  bool looping_ = false;
  Color startColor_{1.0f};
  std::vector<Color> colorChoices_;
  float lifetime_ = 1.0f;
  float speed_ = 5.0f;
  float size_ = 0.5f;
  float endSize_ = 0.2f;
  float gravity_ = 0.0f;
  float rate_ = 0.0f;
  std::vector<Burst> bursts_;
  float radius_ = 0.0f, cone_ = 180.0f;
  bool ring_ = false;
  int maxParticles_ = 200;
  Space space_ = Space::World;
  bool playOnEnable_ = true;

  bool playing_ = false;
  float time_ = 0.0f;
  float rateCarry_ = 0.0f;
  size_t nextBurst_ = 0;
  int emitted_ = 0;
  uint32_t rng_ = 0;
  std::vector<Particle> particles_;
};

#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Math.h"
#include "platform/scene/Engine.h"

class Collider;
class Rigidbody;
class GameObject;

// A bit per layer; bit i set means layer i is included.
using LayerMask = uint32_t;
constexpr LayerMask kAllLayers = 0xFFFFFFFFu;
// Every layer but "Ignore Raycast" (2): the default of the queries.
constexpr LayerMask kDefaultRaycastLayers = ~(1u << 2);

// What a contact notification tells about the OTHER side of the contact.
struct Collision {
  Collider* collider = nullptr;
  Rigidbody* rigidbody = nullptr;  // the other collider's body; nullptr for a static collider
  GameObject* gameObject = nullptr;
  Vector3 point{0.0f};   // world contact point (the deepest of the pair)
  Vector3 normal{0.0f};  // points from the other collider towards the receiver
  // Velocity of the other body relative to the receiver, as it was before the step.
  Vector3 relativeVelocity{0.0f};
};

struct RaycastHit {
  Collider* collider = nullptr;
  Vector3 point{0.0f};
  Vector3 normal{0.0f};
  float distance = 0.0f;
};

enum class QueryTriggers {
  UseGlobal,  // Physics::QueriesHitTriggers()
  Ignore,
  Collide,
};

// 32 named layers. Defaults: 0 "Default", 1 "TransparentFX", 2 "Ignore Raycast", 4 "Water", 5 "UI".
class Layers {
 public:
  static constexpr int kCount = 32;
  static void SetName(int layer, const std::string& name);
  // -1 for an unknown or empty name.
  static int NameToLayer(const std::string& name);
  // Empty for an unnamed or out-of-range layer.
  static std::string LayerToName(int layer);
  // Unknown names add nothing.
  static LayerMask GetMask(std::initializer_list<std::string> names);
  static LayerMask GetMask(const std::vector<std::string>& names);
  static void ResetToDefaults();
};

// The collision matrix and the scene queries. Queries use the current world
// (PhysicsWorld::Current()) and find nothing without one.
class Physics {
 public:
  // Symmetric. Bodies already in the world follow it from the next step or query on.
  static void IgnoreLayerCollision(int a, int b, bool ignore = true);
  static bool GetIgnoreLayerCollision(int a, int b);
  // The layers that layer `layer` collides with.
  static LayerMask CollisionMaskOf(int layer);
  // Back to "every layer collides with every layer", and queries hit triggers.
  static void ResetCollisionMatrix();

  static bool QueriesHitTriggers();
  static void SetQueriesHitTriggers(bool hit);

  // Colliders whose shape meets the sphere, in creation order of the colliders.
  static std::vector<Collider*> OverlapSphere(const Vector3& center, float radius,
                                              LayerMask layerMask = kDefaultRaycastLayers,
                                              QueryTriggers triggers = QueryTriggers::UseGlobal);
  // The first collider a sphere moving from `origin` along `direction` meets within maxDistance.
  // hit.distance is how far the sphere's centre travelled. Colliders the sphere overlaps at the
  // start are not reported.
  static bool SphereCast(const Vector3& origin, float radius, const Vector3& direction, float maxDistance,
                         LayerMask layerMask, RaycastHit& hit, QueryTriggers triggers = QueryTriggers::UseGlobal);
  // SphereCast against `target` alone, as if it were the only collider on the mask's layers: the
  // same hit, without a pass over the world's other objects.
  static bool SphereCastCollider(const Collider* target, const Vector3& origin, float radius, const Vector3& direction,
                                 float maxDistance, RaycastHit& hit, QueryTriggers triggers = QueryTriggers::UseGlobal);
  // The closest hit along the ray.
  static bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, LayerMask layerMask,
                      RaycastHit& hit, QueryTriggers triggers = QueryTriggers::UseGlobal);
  // One hit per collider (its nearest), sorted by distance.
  static std::vector<RaycastHit> RaycastAll(const Vector3& origin, const Vector3& direction, float maxDistance,
                                            LayerMask layerMask = kDefaultRaycastLayers,
                                            QueryTriggers triggers = QueryTriggers::UseGlobal);
};

// The physics service: one per engine. The game (or a test) makes it and adds it to the engine
// with Engine::AddSystem. Components find it through Current(); colliders and bodies that are
// already active when it is made are picked up. It may go before or after the scene objects.
//
// Each FixedStep(dt):
//  1. push transforms that changed since the last step (kinematic bodies, static colliders,
//     triggers, collider offsets); a simulated body whose transform game code changed is teleported;
//  2. one Bullet step of exactly dt;
//  3. pull the placement of awake simulated bodies into their Transforms;
//  4. dispatch trigger enter/stay/exit and collision enter/exit, one per collider pair, ordered
//     by the creation order of the colliders, to the components of each collider's object and of
//     its body's object when the body sits on an ancestor.
// A collider that leaves the world (disabled, its object switched off or destroyed) ends its
// contacts silently: its partners get no exit notification for it, and a handler that removes
// an object stops the notifications still due to it in that step. An object marked with the
// deferred Destroy stays in the world until the end of the frame and goes on hearing. When a
// Rigidbody goes, its colliders become static (or join a body further up) and keep the contacts
// that such colliders can have; the others end with exit notifications.
// Notifications go to active, enabled components only.
class PhysicsWorld : public EngineSystem {
 public:
  PhysicsWorld();
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;
  static PhysicsWorld* Current();

  Vector3 Gravity() const;
  void SetGravity(const Vector3& g);

  void FixedStep(float dt) override;
  // Pushes changed transforms to the physics world now (FixedStep does it on its own).
  void SyncTransforms();
  // When on, every query first syncs transforms; off by default (queries see the last step).
  void SetAutoSyncTransforms(bool on);
  bool AutoSyncTransforms() const;

  struct Stats {
    int collisionObjects = 0;
    int simulatedBodies = 0;
    int awakeSimulatedBodies = 0;
    int kinematicBodies = 0;
    int staticColliders = 0;
    int triggers = 0;
    int overlappingPairs = 0;
    int manifolds = 0;
    int contactPairs = 0;  // collider pairs in contact after the last step
  };
  Stats GetStats() const;
  // Bullet's contact manifolds after the last step, one per pair of collision objects in the
  // narrow phase (with or without points), for benchmarks that sort them by kind.
  struct Manifold {
    Collider* a = nullptr;
    Collider* b = nullptr;
    int points = 0;
    float depth[4] = {};  // how far the colliders overlap at each point (negative: apart)
  };
  std::vector<Manifold> Manifolds() const;

  // Debug timers of the steps' phases and of the scene queries, while profiling is on (off by
  // default, then they cost a branch per phase).
  struct Times {
    long steps = 0, queries = 0;
    double sync = 0, simulate = 0, pull = 0, contacts = 0, queryTime = 0;  // seconds
  };
  void SetProfiling(bool on);
  const Times& GetTimes() const;

  // Engine side: components report their changes here.
  void ColliderEnabled(Collider* c);
  void ColliderDisabled(Collider* c);
  // Centre, size or radius changed: the shape is updated in place.
  void ColliderGeometryChanged(Collider* c);
  // Trigger flag, mesh or convex flag changed: the collider is rebuilt.
  void ColliderRebuild(Collider* c);
  void BodyEnabled(Rigidbody* rb);
  void BodyDisabled(Rigidbody* rb);
  // Kinematic flag changed: the body is taken out and put back with its group and mask.
  void BodyTypeChanged(Rigidbody* rb);
  // Mass, drag, gravity use or constraints changed.
  void BodyPropertiesChanged(Rigidbody* rb);

  struct Impl;
  Impl* GetImpl() { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

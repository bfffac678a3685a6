#pragma once
// Shared by the physics sources only; game code includes Physics.h, Rigidbody.h and Collider.h.
// Bullet types are only named here, so this header pulls in no Bullet headers.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Object.h"

class btBroadphaseInterface;
struct btDbvtBroadphase;
class btCollisionConfiguration;
struct btCollisionAlgorithmCreateFunc;
class btCollisionDispatcher;
class btCollisionObject;
class btCollisionShape;
class btConstraintSolver;
class btCompoundShape;
class btOverlappingPairCache;
class btDefaultCollisionConfiguration;
class btDispatcher;
class btDiscreteDynamicsWorld;
class btRigidBody;
class btSequentialImpulseConstraintSolver;
class btTriangleMesh;
class btTransform;
struct btOverlapFilterCallback;

namespace physics_internal {

struct BodyRecord;

// Which per-step tracking list a record sits in.
enum class Track : int8_t { None, Static, Trigger, Offset };

// What the world keeps for one registered collider. Solid colliders of a body are children of
// the body's compound; triggers and static colliders have a collision object of their own.
struct ColliderRecord {
  Collider* collider = nullptr;
  Ref<Collider> ref;
  uint64_t serial = 0;  // the collider's, kept here for the contact sort
  BodyRecord* body = nullptr;
  btCollisionShape* shape = nullptr;
  btTriangleMesh* triangles = nullptr;  // data behind a triangle-mesh shape
  btCollisionObject* object = nullptr;  // own object (static solids and all triggers)
  int childIndex = -1;                  // in the body's compound, for solids of a body
  // A solid's placement in its body, as the compound holds it (or would: a body of one convex
  // collider at its origin makes its compound only once it needs one).
  Vector3 childPosition{0.0f};
  Quaternion childRotation{1, 0, 0, 0};
  int layer = 0;
  bool trigger = false;
  bool pending = false;        // out of the world until it is placed again (its body went away)
  bool layerPending = false;   // its object's layer differs from `layer`, which Bullet's filter shows
  uint64_t stamp = 0;          // Transform::ChangeStamp when last pushed
  uint64_t chainStamp = 0;     // ChainStampOf when last placed in its body (solids and triggers)
  bool staleContacts = false;  // its own object's contact points go before the next step
  Vector3 appliedScale{0.0f};
  Track track = Track::None;
  int trackIndex = -1;
  int awakeIndex = -1;     // in the list of own objects kept awake for the next step
  uint64_t touchStep = 0;  // the step it was last moved for
  int allIndex = -1;
  bool Placed() const { return body != nullptr || object != nullptr; }
};

struct BodyRecord {
  Rigidbody* rigidbody = nullptr;
  Transform* transform = nullptr;  // the rigidbody's, read every step
  btRigidBody* body = nullptr;
  btCompoundShape* compound = nullptr;  // the body's shape unless it is one convex collider; made when needed
  int id = 0;                           // shared by the body and its triggers' objects, so they never pair
  int carrierId = 0;                    // the id of the nearest body above it, for triggers that ignore riders
  int outerCarrierId = 0;               // and that body's carrier: riders of a body carried in turn
  Transform* parent = nullptr;          // its transform's parent when carrierId was found
  std::vector<ColliderRecord*> solids;  // index = compound child index
  std::vector<ColliderRecord*> triggers;
  bool kinematic = false;
  int group = 0;
  int mask = 0;
  uint64_t stamp = 0;
  Vector3 scale{1.0f};
  int listIndex = -1;   // in the kinematic or simulated list
  int awakeIndex = -1;  // in the list of kinematic bodies moved recently
  uint64_t touchStep = 0;
  Vector3 preVelocity{0.0f};  // before the step, for relative velocities
  Vector3 preAngular{0.0f};
  bool wasActive = false;  // awake when the step began
  // Bullet counts every body's time at rest against one delay; a body with a delay of its own
  // has this much more counted per second at rest (0 with the library's delay).
  float extraRestRate = 0.0f;
  bool supported = false;  // scratch of WakeUnsupported
  PhysicsWorld::Impl* world = nullptr;
  bool moved = false;          // in the world's list of bodies whose transform may have moved
  bool inWorld = false;        // in Bullet's world: a kinematic body with no collider stays out
  bool staleContacts = false;  // its contact points go before the next step
};

}  // namespace physics_internal

struct PhysicsWorld::Impl {
  using ColliderRecord = physics_internal::ColliderRecord;
  using BodyRecord = physics_internal::BodyRecord;

  Impl();
  ~Impl();

  // Registration.
  void AddCollider(Collider* c);
  void RemoveCollider(Collider* c);
  void RebuildCollider(ColliderRecord* rec);
  void GeometryChanged(ColliderRecord* rec);
  BodyRecord* EnsureBody(Rigidbody* rb);
  void RemoveBody(Rigidbody* rb);
  void ChangeBodyType(BodyRecord* b);
  void ApplyBodyProperties(BodyRecord* b);
  void LayerChanged(GameObject* go);
  // Layer changes reach Bullet's filters at the next step; queries read the objects' layers meanwhile.
  void ApplyLayers();
  // The collision matrix rows of these layers changed.
  void MatrixChanged(LayerMask layers);
  // Brings filters and pending colliders up to date; before every step and query.
  void Settle();
  void FlushPending();

  // Per step.
  void Sync(bool inStep);
  void SleepIdle();
  void Pull();
  void WakeUnsupported();
  void DispatchContacts();

  // Helpers shared with the query code.
  ColliderRecord* RecordOf(const btCollisionObject* obj, int childIndex, int partId) const;
  void PrepareQuery();
  // Drops the contact points of the objects whose shape changed in place since the last step.
  void DropStaleContacts();

  btDefaultCollisionConfiguration* config = nullptr;
  btCollisionDispatcher* dispatcher = nullptr;
  btOverlappingPairCache* pairCache = nullptr;
  btBroadphaseInterface* broadphase = nullptr;
  btSequentialImpulseConstraintSolver* solver = nullptr;
  btDiscreteDynamicsWorld* world = nullptr;
  btOverlapFilterCallback* filter = nullptr;
  std::vector<btCollisionAlgorithmCreateFunc*> createFuncs;

  std::vector<BodyRecord*> kinematicBodies, simulatedBodies;
  std::vector<ColliderRecord*> statics, triggers, offsets;
  std::vector<ColliderRecord*> pending;
  std::vector<ColliderRecord*> layerPending;
  std::vector<ColliderRecord*> awakeObjects;
  std::vector<BodyRecord*> awakeKinematic;
  std::vector<BodyRecord*> fellAsleep;  // in the last step, under gravity
  // Bodies whose transform may have moved since the last sync (told by Transform's hook), and the
  // one whose own placement Pull is writing.
  std::vector<BodyRecord*> movedBodies;
  BodyRecord* pulling = nullptr;
  void BodyMoved(BodyRecord* b);
  std::vector<ColliderRecord*> allColliders;  // every record, for tear-down
  // Bodies and own objects whose contact points went stale; dropped in one walk over the
  // manifolds before the step (nothing makes or reads points before then).
  std::vector<BodyRecord*> staleBodies;
  std::vector<ColliderRecord*> staleObjects;
  std::vector<uintptr_t> staleList;  // scratch of DropStaleContacts: their objects' addresses

  // A pair of colliders in contact, kept from one step to the next. Its references sit in a slot
  // of their own, so the lists of pairs copy plain values from step to step.
  struct Pair {
    uint64_t keyA = 0, keyB = 0;  // the colliders' serials, keyA < keyB
    uint32_t refs = 0;            // its slot in pairRefs
    bool trigger = false;
  };
  struct PairRefs {
    Ref<Collider> a, b;
  };
  std::vector<PairRefs> pairRefs;
  std::vector<uint32_t> freePairRefs;
  // A pair seen in this step's manifolds.
  struct Candidate {
    uint64_t keyA = 0, keyB = 0;
    ColliderRecord* a = nullptr;
    ColliderRecord* b = nullptr;
    bool trigger = false;
    float distance = 0.0f;  // of the deepest point
    Vector3 point{0.0f};
    Vector3 normal{0.0f};  // from b towards a
  };
  std::vector<Pair> pairs;  // in contact after the last step, sorted by key
  std::vector<Candidate> candidates;
  // Scratch of DispatchContacts, kept so that a step allocates nothing once warmed up.
  enum class EventKind : uint8_t { TriggerEnter, TriggerStay, TriggerExit, CollisionEnter, CollisionExit };
  struct SortKey {
    uint64_t keyA = 0, keyB = 0;
    uint32_t index = 0;  // into candidates
  };
  struct Event {
    EventKind kind;
    bool old = false;   // the pair is in lastPairs (an exit), else in pairs
    uint32_t pair = 0;  // its index there
    Vector3 point{0.0f};
    Vector3 normal{0.0f};  // from b towards a
  };
  struct PackedKey {
    uint64_t key = 0;  // keyA << 32 | keyB
    uint32_t index = 0;
  };
  std::vector<SortKey> order;
  std::vector<PackedKey> packed;
  std::vector<Pair> lastPairs;
  std::vector<Event> events;
  std::vector<std::shared_ptr<Component>> listeners;

  Vector3 gravity{0.0f, -9.81f, 0.0f};
  uint64_t step = 1;  // the step the next FixedStep runs
  LayerMask dirtyLayers = 0;
  int nextBodyId = 1;
  bool autoSync = false;
  bool dispatching = false;
  bool profiling = false;
  PhysicsWorld::Times times;

 private:
  ColliderRecord* NewRecord(Collider* c);
  void DeleteRecord(ColliderRecord* rec);
  void Place(ColliderRecord* rec);
  void Unplace(ColliderRecord* rec);
  void MakeShape(ColliderRecord* rec);
  bool ApplyShape(ColliderRecord* rec);
  void AttachToBody(ColliderRecord* rec, BodyRecord* b);
  void DetachFromBody(ColliderRecord* rec);
  void MakeOwnObject(ColliderRecord* rec);
  void DestroyOwnObject(ColliderRecord* rec);
  void GatherColliders(BodyRecord* b, GameObject* go);
  void RefreshBody(BodyRecord* b, bool shapeChanged);
  btCollisionShape* ShapeFor(BodyRecord* b);
  btCompoundShape* CompoundOf(BodyRecord* b);
  void AddBodyToWorld(BodyRecord* b);
  std::pair<int, int> CarriersOf(const BodyRecord* b) const;
  void SetCarriers(BodyRecord* b, int carrier, int outer);
  void TakeOutOfWorld(BodyRecord* b);
  void UpdateMassProperties(BodyRecord* b);
  void PlaceOwnObject(ColliderRecord* rec, bool inStep);
  bool PlaceChild(ColliderRecord* rec);
  void PlaceBody(BodyRecord* b, bool inStep);
  void TouchObject(ColliderRecord* rec);
  void FlushContacts(BodyRecord* b);
  void FlushContacts(ColliderRecord* rec);
  void TouchKinematic(BodyRecord* b);
  void SetTrack(ColliderRecord* rec, physics_internal::Track t);
  void Refilter(ColliderRecord* rec);
  void DeleteBody(BodyRecord* b);
  static bool InWorld(const Collider* c);
  static uint64_t ChainStampOf(const ColliderRecord* rec);
  static Vector3 VelocityAt(const Collider* c, const Vector3& p);
};

namespace physics_internal {
// Trigger pairs of a sphere and a box get an exact distance test instead of the general convex
// one (PhysicsTrigger.cpp); the create functions made go into `owned`.
void RegisterTriggerContacts(btCollisionDispatcher* dispatcher, btCollisionConfiguration* config,
                             std::vector<btCollisionAlgorithmCreateFunc*>& owned);
// Compound bodies against a box or a sphere get an algorithm that does what Bullet's does with
// the children that have a pair algorithm, not all of them (PhysicsCompoundPairs.cpp); the create
// functions made go into `owned`.
void RegisterCompoundContacts(btCollisionDispatcher* dispatcher, btCollisionConfiguration* config,
                              std::vector<btCollisionAlgorithmCreateFunc*>& owned);
// For tests that compare: those pairs go back to the configuration's own algorithm, in a world
// with no colliders yet.
void UseBulletCompoundContacts(PhysicsWorld& world);
// Box pairs get our own box-box detector (PhysicsBoxBox.cpp) and our own handling of its points
// (PhysicsBoxPairs.cpp); the create function made goes into `owned`.
void RegisterBoxContacts(btCollisionDispatcher* dispatcher, std::vector<btCollisionAlgorithmCreateFunc*>& owned);
// For tests that compare: box pairs go back to Bullet's own algorithm, in a world with no colliders yet.
void UseBulletBoxContacts(PhysicsWorld& world);
// For tests that compare: box pairs keep our handling of the points but get them from Bullet's
// box-box detector, in a world with no colliders yet.
void UseBulletBoxDetector(PhysicsWorld& world);
// The contact solver (PhysicsSolver.cpp): islands made only of carried bodies get
// `carriedIterations` rounds; it sees islands one by one when the world batches none together.
btSequentialImpulseConstraintSolver* NewSolver(int carriedIterations);
// The broadphase's pair cache (PhysicsPairCache.cpp): Bullet's hashed cache, dropping a leaving
// object's pairs in one scan instead of two walks over all pairs.
btOverlappingPairCache* NewPairCache();
// The broadphase (PhysicsSweeps.cpp): Bullet's tree, with a walk along rays and sweeps that
// hands on Bullet's leaves in Bullet's order but tests inner nodes more cheaply.
btDbvtBroadphase* NewBroadphase(btOverlappingPairCache* pairCache);
// For tests that compare: rays and sweeps go back to Bullet's walk of the tree (or leave it).
void UseBulletRayWalk(PhysicsWorld& world, bool on = true);
// What one sweep found, for tests: the body's and the hit's places in the world's object list
// (-1 for no hit), the fraction of the way, the hit's normal and point.
struct SweepRecord {
  int body;
  bool contact;  // the pass before the solver
  int hit;
  float fraction;
  float normal[3];
  float point[3];
};
// For tests: every sweep the world runs from now on goes to `log` (null: none).
void LogSweeps(PhysicsWorld& world, std::vector<SweepRecord>* log);
// The dynamics world with the world's own sweeps against tunnelling (PhysicsSweeps.cpp).
btDiscreteDynamicsWorld* NewWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                                  btConstraintSolver* solver, btCollisionConfiguration* config);
void SetSleepDelay(BodyRecord* b, float seconds);

// Whether a component takes part: not destroyed, enabled, and every object up the chain active.
bool Usable(const Component* c);
// The nearest usable Rigidbody on the collider's object or its ancestors.
Rigidbody* FindBodyFor(const Collider* c, const Rigidbody* exclude = nullptr);
}  // namespace physics_internal

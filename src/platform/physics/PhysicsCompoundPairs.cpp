// Contacts of a compound body (a jelly's frozen cubes) with one other shape. It does what Bullet's
// compound algorithm does, in the same order, so the contacts and the manifolds' order are the same:
// the children's old points are refreshed, the children whose boxes in the compound's tree meet the
// other shape's are tested (their pair algorithms made on first need), and the algorithms of the
// children whose world boxes no longer meet the other's are dropped. Bullet walks every child for
// the first and the last of these; this one keeps the list of the few children that have an
// algorithm, and works out the other shape's world box and a tested child's world box once.
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "platform/physics/PhysicsAlgorithmBlock.h"
#include "platform/physics/PhysicsInternal.h"

namespace {

class CompoundPair : public btActivatingCollisionAlgorithm {
 public:
  CompoundPair(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
               const btCollisionObjectWrapper* w1, bool swapped)
      : btActivatingCollisionAlgorithm(ci, w0, w1), swapped_(swapped), shared_(ci.m_manifold) {
    const auto* compound = static_cast<const btCompoundShape*>((swapped ? w1 : w0)->getCollisionShape());
    revision_ = compound->getUpdateRevision();
    slots_.assign(static_cast<size_t>(compound->getNumChildShapes()), Slot{});
  }
  ~CompoundPair() override { DropAll(); }

  void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                        const btDispatcherInfo& info, btManifoldResult* resultOut) override {
    const btCollisionObjectWrapper* own = swapped_ ? w1 : w0;
    const btCollisionObjectWrapper* other = swapped_ ? w0 : w1;
    const auto* compound = static_cast<const btCompoundShape*>(own->getCollisionShape());
    // Children added or removed: every child algorithm goes and is made again when needed.
    if (compound->getUpdateRevision() != revision_) {
      DropAll();
      slots_.assign(static_cast<size_t>(compound->getNumChildShapes()), Slot{});
      revision_ = compound->getUpdateRevision();
    }
    if (slots_.empty()) return;
    ++pass_;

    for (int index : live_) {
      slots_[index].algorithm->getAllContactManifolds(manifolds_);
      for (int m = 0; m < manifolds_.size(); ++m)
        if (manifolds_[m]->getNumContacts()) {
          resultOut->setPersistentManifold(manifolds_[m]);
          resultOut->refreshContactPoints();
          resultOut->setPersistentManifold(nullptr);
        }
      manifolds_.resize(0);
    }

    const btScalar reach = resultOut->m_closestPointDistanceThreshold;
    const btVector3 extra(reach, reach, reach);
    other->getCollisionShape()->getAabb(other->getWorldTransform(), otherMin_, otherMax_);
    const btTransform otherInCompound = own->getWorldTransform().inverse() * other->getWorldTransform();
    btVector3 localMin, localMax;
    other->getCollisionShape()->getAabb(otherInCompound, localMin, localMax);
    localMin -= extra;
    localMax += extra;
    const ATTRIBUTE_ALIGNED16(btDbvtVolume) bounds = btDbvtVolume::FromMM(localMin, localMax);
    Visit visit(*this, own, other, info, resultOut);
    if (const btDbvt* tree = compound->getDynamicAabbTree())
      tree->collideTVNoStackAlloc(tree->m_root, bounds, stack_, visit);
    else
      for (int i = 0; i < compound->getNumChildShapes(); ++i) visit.Child(i);

    // Children whose world box has left the other's lose their algorithm, in the order of the children.
    for (size_t k = 0; k < live_.size();) {
      const int index = live_[k];
      Slot& slot = slots_[index];
      if (slot.pass != pass_) {
        const btTransform world = own->getWorldTransform() * compound->getChildTransform(index);
        compound->getChildShape(index)->getAabb(world, slot.min, slot.max);
      }
      if (!TestAabbAgainstAabb2(slot.min, slot.max, otherMin_, otherMax_)) {
        Drop(slot);
        live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(k));
      } else {
        ++k;
      }
    }
  }

  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    return btScalar(1);
  }

  void getAllContactManifolds(btManifoldArray& manifolds) override {
    for (int index : live_) slots_[index].algorithm->getAllContactManifolds(manifolds);
  }

 private:
  struct Slot {
    btCollisionAlgorithm* algorithm = nullptr;
    uint64_t pass = 0;  // the pass that found its world box below
    btVector3 min{0, 0, 0}, max{0, 0, 0};
  };

  // The children the tree finds near the other shape.
  struct Visit : btDbvt::ICollide {
    Visit(CompoundPair& pair, const btCollisionObjectWrapper* own, const btCollisionObjectWrapper* other,
          const btDispatcherInfo& info, btManifoldResult* out)
        : pair(pair), own(own), other(other), info(info), out(out) {}
    void Process(const btDbvtNode* leaf) override { Child(leaf->dataAsInt); }
    void Child(int index) {
      const auto* compound = static_cast<const btCompoundShape*>(own->getCollisionShape());
      const btCollisionShape* shape = compound->getChildShape(index);
      const btTransform world = own->getWorldTransform() * compound->getChildTransform(index);
      Slot& slot = pair.slots_[index];
      shape->getAabb(world, slot.min, slot.max);
      slot.pass = pair.pass_;
      const btScalar reach = out->m_closestPointDistanceThreshold;
      const btVector3 extra(reach, reach, reach);
      if (gCompoundChildShapePairCallback && !gCompoundChildShapePairCallback(other->getCollisionShape(), shape))
        return;
      if (!TestAabbAgainstAabb2(slot.min - extra, slot.max + extra, pair.otherMin_, pair.otherMax_)) return;
      btCollisionObjectWrapper childWrap(own, shape, own->getCollisionObject(), world, -1, index);
      if (!slot.algorithm) {
        slot.algorithm = pair.m_dispatcher->findAlgorithm(&childWrap, other, pair.shared_, BT_CONTACT_POINT_ALGORITHMS);
        pair.live_.insert(std::lower_bound(pair.live_.begin(), pair.live_.end(), index), index);
      }
      // The child stands in for the compound in the result while its pair is tested.
      const bool first = out->getBody0Internal() == own->getCollisionObject();
      const btCollisionObjectWrapper* saved = first ? out->getBody0Wrap() : out->getBody1Wrap();
      if (first) {
        out->setBody0Wrap(&childWrap);
        out->setShapeIdentifiersA(-1, index);
      } else {
        out->setBody1Wrap(&childWrap);
        out->setShapeIdentifiersB(-1, index);
      }
      slot.algorithm->processCollision(&childWrap, other, info, out);
      if (first)
        out->setBody0Wrap(saved);
      else
        out->setBody1Wrap(saved);
    }
    CompoundPair& pair;
    const btCollisionObjectWrapper* own;
    const btCollisionObjectWrapper* other;
    const btDispatcherInfo& info;
    btManifoldResult* out;
  };

  void Drop(Slot& slot) {
    slot.algorithm->~btCollisionAlgorithm();
    m_dispatcher->freeCollisionAlgorithm(slot.algorithm);
    slot.algorithm = nullptr;
  }
  void DropAll() {
    for (int index : live_) Drop(slots_[index]);
    live_.clear();
  }

  bool swapped_;
  btPersistentManifold* shared_;
  int revision_ = 0;
  uint64_t pass_ = 0;
  std::vector<Slot> slots_;  // by child index
  std::vector<int> live_;    // the children with an algorithm, in order
  btVector3 otherMin_{0, 0, 0}, otherMax_{0, 0, 0};
  btNodeStack stack_;
  btManifoldArray manifolds_;
};

// Compound pairs get this algorithm when the compound keeps a tree of its children (every body's
// compound does); others keep the configuration's.
struct CompoundPairCreateFunc : btCollisionAlgorithmCreateFunc {
  CompoundPairCreateFunc(btCollisionAlgorithmCreateFunc* general, bool swapped) : general(general), swapped(swapped) {}
  btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                 const btCollisionObjectWrapper* w0,
                                                 const btCollisionObjectWrapper* w1) override {
    const auto* compound = static_cast<const btCompoundShape*>((swapped ? w1 : w0)->getCollisionShape());
    if (!compound->getDynamicAabbTree()) return general->CreateCollisionAlgorithm(ci, w0, w1);
    static_assert(sizeof(CompoundPair) <= physics_internal::kPairAlgorithmBlock, "outgrew Bullet's algorithm block");
    void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(CompoundPair));
    return new (memory) CompoundPair(ci, w0, w1, swapped);
  }
  btCollisionAlgorithmCreateFunc* general;
  bool swapped;
};
}  // namespace

namespace physics_internal {
void RegisterCompoundContacts(btCollisionDispatcher* dispatcher, btCollisionConfiguration* config,
                              std::vector<btCollisionAlgorithmCreateFunc*>& owned) {
  for (int other : {BOX_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE}) {
    auto* f =
        new CompoundPairCreateFunc(config->getCollisionAlgorithmCreateFunc(COMPOUND_SHAPE_PROXYTYPE, other), false);
    auto* g =
        new CompoundPairCreateFunc(config->getCollisionAlgorithmCreateFunc(other, COMPOUND_SHAPE_PROXYTYPE), true);
    owned.push_back(f);
    owned.push_back(g);
    dispatcher->registerCollisionCreateFunc(COMPOUND_SHAPE_PROXYTYPE, other, f);
    dispatcher->registerCollisionCreateFunc(other, COMPOUND_SHAPE_PROXYTYPE, g);
  }
}
}  // namespace physics_internal

void physics_internal::UseBulletCompoundContacts(PhysicsWorld& world) {
  PhysicsWorld::Impl* impl = world.GetImpl();
  const int compound = COMPOUND_SHAPE_PROXYTYPE;
  for (int other : {BOX_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE})
    for (auto [a, b] : {std::pair{compound, other}, std::pair{other, compound}})
      impl->dispatcher->registerCollisionCreateFunc(a, b, impl->config->getCollisionAlgorithmCreateFunc(a, b));
}

// The broadphase's pair cache: Bullet's hashed one, with a cheaper way to drop the pairs of an
// object that leaves the world. Bullet walks every pair twice for that (once to free the pairs'
// algorithms, once to remove them), through a virtual call per pair; a body switched between
// kinematic and simulated, or climbing into a jelly, leaves and comes back, so these walks over
// all of the world's pairs ran some ten thousand times a minute. Here one plain scan finds the
// object's pairs, and the removals are the ones Bullet's walk makes, in its order, so the pair
// list and the manifolds come out the same. Unlike Bullet's, it wakes the sleepers the object touched.
#include <btBulletCollisionCommon.h>

#include <vector>

#include "platform/physics/PhysicsInternal.h"

namespace {

class PairCache : public btHashedOverlappingPairCache {
 public:
  void cleanProxyFromPairs(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override {
    Find(proxy);
    btBroadphasePairArray& pairs = getOverlappingPairArray();
    for (int i : found_) {
      WakeSleeperOn(pairs[i], proxy);
      cleanOverlappingPair(pairs[i], dispatcher);
    }
  }

  // Bullet's walk goes forward; a removal moves the last pair into the gap and looks at that place
  // again. So the removals are always at the first of the object's pairs that is left, and a pair
  // of the object moved from the end takes the place it was moved to.
  void removeOverlappingPairsContainingProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override {
    btBroadphasePairArray& pairs = getOverlappingPairArray();
    // The world frees a proxy's algorithms just before it removes its pairs: the pairs found then
    // are still where they were unless a pair came or went in between.
    if (proxy != foundProxy_ || pairs.size() != foundSize_) Find(proxy);
    foundProxy_ = nullptr;
    size_t head = 0;
    while (head < found_.size()) {
      const int at = found_[head];
      const int last = pairs.size() - 1;
      const bool lastIsOurs = found_.back() == last && at != last;
      removeOverlappingPair(pairs[at].m_pProxy0, pairs[at].m_pProxy1, dispatcher);
      if (lastIsOurs)
        found_.pop_back();  // now at `at`, which the walk looks at next
      else
        ++head;
    }
  }

  btBroadphasePair* addOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) override {
    foundProxy_ = nullptr;
    return btHashedOverlappingPairCache::addOverlappingPair(proxy0, proxy1);
  }

  void* removeOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1, btDispatcher* dispatcher) override {
    foundProxy_ = nullptr;
    return btHashedOverlappingPairCache::removeOverlappingPair(proxy0, proxy1, dispatcher);
  }

 private:
  // A body asleep on an object whose contacts go (the object leaves the world) would stay where it
  // lay, held up by nothing: it wakes, as a neighbour that moves away wakes it.
  void WakeSleeperOn(btBroadphasePair& pair, const btBroadphaseProxy* leaving) {
    btBroadphaseProxy* other = pair.m_pProxy0 == leaving ? pair.m_pProxy1 : pair.m_pProxy0;
    auto* body = static_cast<btCollisionObject*>(other->m_clientObject);
    if (body->getActivationState() != ISLAND_SLEEPING || body->isStaticOrKinematicObject() || !pair.m_algorithm) return;
    manifolds_.resize(0);
    pair.m_algorithm->getAllContactManifolds(manifolds_);
    for (int i = 0; i < manifolds_.size(); ++i)
      if (manifolds_[i]->getNumContacts() > 0) {
        body->activate();
        return;
      }
  }

  // The places of the proxy's pairs, in order.
  void Find(btBroadphaseProxy* proxy) {
    found_.clear();
    const btBroadphasePairArray& pairs = getOverlappingPairArray();
    const int n = pairs.size();
    const btBroadphasePair* p = n ? &pairs[0] : nullptr;
    for (int i = 0; i < n; ++i)
      if ((p[i].m_pProxy0 == proxy) | (p[i].m_pProxy1 == proxy)) found_.push_back(i);
    foundProxy_ = proxy;
    foundSize_ = n;
  }

  std::vector<int> found_;
  btManifoldArray manifolds_;
  btBroadphaseProxy* foundProxy_ = nullptr;
  int foundSize_ = 0;
};

}  // namespace

namespace physics_internal {
btOverlappingPairCache* NewPairCache() { return new PairCache(); }
}  // namespace physics_internal

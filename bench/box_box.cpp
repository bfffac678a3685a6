// Our box-box detector against Bullet's on the poses of a carried heap: 2-unit cubes turned anyhow,
// their centres 0.9 to 2.3 units apart (most overlap deeply, some are just apart), and a few cubes
// against a long wall box. Both hand their points to a result that only counts them.
#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <random>
#include <vector>

#include "platform/physics/PhysicsBoxBox.h"

namespace {

// Only A's half extents are stored, because B is the same cube with half extents of 1 in every
// pair.
struct Pair {
  btTransform a, b;
  btVector3 halfA;
};

// The poses are built on the first call and then shared, so both benchmarks time identical pairs.
const std::vector<Pair>& HeapPoses() {
  static const std::vector<Pair> poses = [] {
    std::mt19937 random(5);
    std::normal_distribution<float> gauss;
    std::uniform_real_distribution<float> apart(0.9f, 2.3f);
    const auto turn = [&] {
      // Four independent normal draws, normalised, give a rotation with no preferred direction.
      return btQuaternion(gauss(random), gauss(random), gauss(random), gauss(random)).normalized();
    };
    std::vector<Pair> out;
    for (int i = 0; i < 1024; ++i) {
      // Indices 15, 31 and so on take the wall, which makes 64 of the 1024 pairs.
      const bool wall = i % 16 == 15;
      btVector3 dir(gauss(random), gauss(random), gauss(random));
      dir.normalize();
      Pair p;
      p.halfA = wall ? btVector3(10, 1, 1) : btVector3(1, 1, 1);
      p.a = btTransform(wall ? btQuaternion::getIdentity() : turn(), btVector3(0, 0, 0));
      // Against the wall the cube always overlaps: the wall's top is at y = 1, and a cube centred
      // at 1.9 reaches down to 0.9 or lower however it is turned.
      p.b = btTransform(turn(), wall ? btVector3(4 * dir.x(), 1.9f, 0.5f * dir.z()) : dir * apart(random));
      out.push_back(p);
    }
    return out;
  }();
  return poses;
}

struct Counter : btDiscreteCollisionDetectorInterface::Result {
  void setShapeIdentifiersA(int, int) override {}
  void setShapeIdentifiersB(int, int) override {}
  void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override {
    ++points;
    // Bullet passes a signed distance, negative when the boxes overlap, so the smallest value is
    // the deepest; points still apart leave the initial 0.
    deepest = depth < deepest ? depth : deepest;
  }
  long points = 0;
  btScalar deepest = 0;
};

void BM_OurBoxBox(benchmark::State& state) {
  const std::vector<Pair>& poses = HeapPoses();
  const btVector3 cube(1, 1, 1);
  long points = 0;
  for (auto _ : state) {
    for (const Pair& p : poses) {
      physics_internal::BoxBoxContacts contacts;
      points += physics_internal::FindBoxBoxContacts(p.a, p.halfA, p.b, cube, contacts);
      // Keeps the compiler from dropping the contact points, which nothing else reads.
      benchmark::DoNotOptimize(contacts);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(poses.size()));
  state.counters["points/pair"] = static_cast<double>(points) / (state.iterations() * poses.size());
}
BENCHMARK(BM_OurBoxBox);

void BM_BulletBoxBox(benchmark::State& state) {
  const std::vector<Pair>& poses = HeapPoses();
  btBoxShape cube(btVector3(1, 1, 1)), wall(btVector3(10, 1, 1));
  // Lives across all iterations, so its total is divided by iterations times poses below.
  Counter counter;
  for (auto _ : state) {
    for (const Pair& p : poses) {
      // The shape must match the pose's half extents: x is 10 for a wall and 1 for a cube.
      btBoxBoxDetector detector(p.halfA.x() > 1 ? &wall : &cube, &cube);
      btDiscreteCollisionDetectorInterface::ClosestPointInput input;
      input.m_transformA = p.a;
      input.m_transformB = p.b;
      detector.getClosestPoints(input, counter, nullptr);
    }
    benchmark::DoNotOptimize(counter.deepest);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(poses.size()));
  state.counters["points/pair"] = static_cast<double>(counter.points) / (state.iterations() * poses.size());
}
BENCHMARK(BM_BulletBoxBox);

}  // namespace

BENCHMARK_MAIN();

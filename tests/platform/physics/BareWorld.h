#pragma once
#include <btBulletDynamicsCommon.h>

#include <functional>
#include <memory>
#include <vector>

// A bare dynamics world of the library's parts, holding the bodies added to it: the library's own
// world or one made over the same parts by `make` (ours, to compare the two step by step), solved
// by the library's solver or by `ownSolver`, which it then owns.
class BareWorld {
 public:
  using MakeWorld = btDiscreteDynamicsWorld* (*)(btDispatcher*, btBroadphaseInterface*, btConstraintSolver*,
                                                 btCollisionConfiguration*);
  using Tune = std::function<void(btRigidBody::btRigidBodyConstructionInfo&)>;

  explicit BareWorld(MakeWorld make = nullptr, btConstraintSolver* ownSolver = nullptr) : ownedSolver(ownSolver) {
    dispatcher = std::make_unique<btCollisionDispatcher>(&config);
    btConstraintSolver* s = ownedSolver ? ownedSolver.get() : &solver;
    world.reset(make ? make(dispatcher.get(), &broadphase, s, &config)
                     : new btDiscreteDynamicsWorld(dispatcher.get(), &broadphase, s, &config));
    world->setGravity(btVector3(0, -9.81f, 0));
  }
  ~BareWorld() {
    for (Body& b : bodies) world->removeRigidBody(b.body.get());
  }
  BareWorld(const BareWorld&) = delete;
  BareWorld& operator=(const BareWorld&) = delete;

  // A body of `shape` (which the world then owns) at `at`, unturned; `tune` sets what else its
  // construction takes (friction, dampings), the library's defaults otherwise.
  btRigidBody* Add(btCollisionShape* shape, btScalar mass, const btVector3& at, const Tune& tune = nullptr) {
    Body b;
    b.shape.reset(shape);
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    b.motion = std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at));
    btRigidBody::btRigidBodyConstructionInfo info(mass, b.motion.get(), shape, inertia);
    if (tune) tune(info);
    b.body = std::make_unique<btRigidBody>(info);
    world->addRigidBody(b.body.get());
    bodies.push_back(std::move(b));
    return bodies.back().body.get();
  }

  struct Body {
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btDefaultMotionState> motion;
    std::unique_ptr<btRigidBody> body;
  };

  btDefaultCollisionConfiguration config;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  std::unique_ptr<btConstraintSolver> ownedSolver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
  std::vector<Body> bodies;
};

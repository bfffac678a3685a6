/*
 * Builds small physics scenes for tests and records the contacts they produce. PhysicsTest
 * registers a world with the engine, so stepping the engine also advances physics; its static
 * helpers make shaped objects and Steps runs them forward. A ContactLog placed on such an object
 * appends one text line per notification to a vector the test owns, which CountOf and
 * LinesStarting then search. That vector has to outlive the component, which holds only a pointer
 * to it.
 */
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "common/EngineFixture.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"

// A fresh engine with a physics world that steps once per frame at 1/30 s.
class PhysicsTest : public EngineTest {
 protected:
  static constexpr float kStep = 1.0f / 30.0f;
  enum class Body { Static, Kinematic, Simulated };

  void SetUp() override {
    EngineTest::SetUp();
    // Layers and the collision matrix are static state shared by all tests in the process, so they
    // are reset here against earlier tests and again in TearDown for later ones.
    Layers::ResetToDefaults();
    Physics::ResetCollisionMatrix();
    // Equal to the frame length that Steps passes, so each frame holds exactly one physics step.
    Time::SetFixedDeltaTime(kStep);
    world = std::make_unique<PhysicsWorld>();
    engine->AddSystem(world.get());
  }
  void TearDown() override {
    world.reset();
    EngineTest::TearDown();
    Layers::ResetToDefaults();
    Physics::ResetCollisionMatrix();
  }

  // Frames of one physics step each.
  void Steps(int n) {
    for (int i = 0; i < n; ++i) engine->Step(kStep);
  }

  // A static object is a collider without a Rigidbody, hence the null result; the other two kinds
  // differ only in the kinematic flag.
  static Rigidbody* AddBody(GameObject* go, Body body) {
    if (body == Body::Static) return nullptr;
    auto* rb = go->AddComponent<Rigidbody>();
    rb->SetIsKinematic(body == Body::Kinematic);
    return rb;
  }
  static GameObject* Box(const std::string& name, Vector3 pos, Vector3 size = Vector3(2.0f), Body body = Body::Static,
                         int layer = 0) {
    GameObject* go = GameObject::Create(name);
    go->SetLayer(layer);
    go->GetTransform()->SetPosition(pos);
    go->AddComponent<BoxCollider>()->SetSize(size);
    AddBody(go, body);
    return go;
  }
  static GameObject* Ball(const std::string& name, Vector3 pos, float radius, Body body = Body::Static,
                          bool trigger = false, int layer = 0) {
    GameObject* go = GameObject::Create(name);
    go->SetLayer(layer);
    go->GetTransform()->SetPosition(pos);
    auto* sc = go->AddComponent<SphereCollider>();
    sc->SetRadius(radius);
    sc->SetIsTrigger(trigger);
    AddBody(go, body);
    return go;
  }
  // A thick static ground box with its top face at y = 0.
  static GameObject* Ground(float side = 200.0f, int layer = 0) {
    // The centre at y = -5 plus half the height of 10 puts the top face at 0.
    return Box("Ground", Vector3(0.0f, -5.0f, 0.0f), Vector3(side, 10.0f, side), Body::Static, layer);
  }

  std::unique_ptr<PhysicsWorld> world;
};

// Writes every physics notification its object hears into a shared log, as
// "<tag> <kind> <other object's name>".
class ContactLog : public Component {
 public:
  ContactLog(std::vector<std::string>* log, std::string tag) : log_(log), tag_(std::move(tag)) {}
  void OnTriggerEnter(Collider* other) override { Write("trigger-enter", other); }
  void OnTriggerStay(Collider* other) override { Write("trigger-stay", other); }
  void OnTriggerExit(Collider* other) override { Write("trigger-exit", other); }
  void OnCollisionEnter(const Collision& c) override {
    Write("collision-enter", c.collider);
    lastEnter = c;
  }
  void OnCollisionExit(const Collision& c) override { Write("collision-exit", c.collider); }

  // A copy of the latest collision-enter, for details that the text line drops. Exits leave it
  // unchanged.
  Collision lastEnter;

 private:
  void Write(const char* kind, Collider* other) {
    // A null collider is written as "?", so the line keeps its three parts.
    log_->push_back(tag_ + " " + kind + " " + (other ? other->GetGameObject()->Name() : std::string("?")));
  }
  std::vector<std::string>* log_;
  std::string tag_;
};

inline int CountOf(const std::vector<std::string>& log, const std::string& line) {
  int n = 0;
  // Whole lines are compared: "a trigger-enter Box" does not count "a trigger-enter Box2".
  for (auto& l : log) n += l == line ? 1 : 0;
  return n;
}

// Lines that start with `prefix`, in order.
inline std::vector<std::string> LinesStarting(const std::vector<std::string>& log, const std::string& prefix) {
  std::vector<std::string> out;
  // A reverse search from position 0 can match only at the very start, which makes it a prefix
  // test; an empty prefix keeps every line.
  for (auto& l : log)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

/*
 * Checks the transform arithmetic, the parent and sibling structure, the active state, layers,
 * component queries, renderers' bounds and materials, and the loading of scenes. Placement tests
 * set local or world values, change a parent, and compare the result with numbers worked out by
 * hand or with a product of matrices. A quarter turn about y, which sends +x to -z and +z to +x,
 * recurs in many of them. Scene tests register builder functions, load by name, and watch through
 * weak references and a hook log which objects survive.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "common/EngineFixture.h"
#include "common/HookRecorder.h"
#include "platform/scene/GameObject.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Scene.h"
#include "platform/scene/Transform.h"

namespace {

// Absolute tolerance for values computed in floats; the world coordinates here stay around ten,
// where float rounding is far smaller.
constexpr float kEps = 1e-4f;

// Compares each axis by itself, so a failure names the axis. Euler angles, measured in degrees,
// pass a looser eps.
void ExpectNear(const Vector3& a, const Vector3& b, float eps = kEps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Rotations are equal when they turn every axis the same way (q and -q are one rotation).
void ExpectSameRotation(const Quaternion& a, const Quaternion& b) {
  // For unit quaternions the dot product is the cosine of half the angle between them, so this
  // tolerance lets through a difference of about 1.6 degrees.
  EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.0f, 1e-4f) << "rotations differ";
}

// The first index of a glm matrix is the column, so a[3] holds the translation.
void ExpectNear(const Matrix4& a, const Matrix4& b) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], kEps) << "column " << c << " row " << r;
}

std::vector<std::string> ChildNames(const Transform* t) {
  std::vector<std::string> out;
  for (int i = 0; i < t->ChildCount(); ++i) out.push_back(t->GetChild(i)->GetGameObject()->Name());
  return out;
}

std::vector<std::string> RootNames(const Scene* s) {
  std::vector<std::string> out;
  for (auto& r : s->Roots()) out.push_back(r->Name());
  return out;
}

// Gives each test a fresh engine through its base, a ready-made parent whose move, turn and size
// all matter to its children, and a hook log.
class SceneGraphTest : public EngineTest {
 protected:
  // A parent that is moved, turned a quarter about y and doubled in size.
  Transform* MakeParent(const std::string& name = "Parent") {
    Transform* p = GameObject::Create(name)->GetTransform();
    p->SetLocalPosition({10, 0, 0});
    p->SetLocalRotation(math::Euler(0, 90, 0));
    p->SetLocalScale({2, 2, 2});
    return p;
  }
  HookLog log;  // outlives the engine, which logs OnDestroy at tear-down
};

// --- placement -------------------------------------------------------------------------

TEST_F(SceneGraphTest, ReparentKeepingWorldPlacementWithRotationAndScale) {
  Transform* parent = MakeParent();
  Transform* child = GameObject::Create("Child")->GetTransform();
  child->SetPosition({1, 2, 3});
  child->SetRotation(math::Euler(30, 0, 0));
  child->SetLocalScale({1, 3, 1});
  // The whole matrix is kept as well as its parts, since it would also reveal a shear. The
  // parent's scale is uniform, so the child's world placement can still be written as position,
  // rotation and scale.
  const Matrix4 before = child->LocalToWorldMatrix();

  // With true the local values are solved anew from the world ones: (1, 2, 3) less (10, 0, 0) is
  // (-9, 2, 3), turned back a quarter is (-3, 2, -9), halved is (-1.5, 1, -4.5).
  child->SetParent(parent, true);

  ExpectNear(child->Position(), {1, 2, 3});
  ExpectSameRotation(child->Rotation(), math::Euler(30, 0, 0));
  ExpectNear(child->LossyScale(), {1, 3, 1});
  ExpectNear(child->LocalToWorldMatrix(), before);
  // Local values as seen from the parent: undo its move, its quarter turn, then its size.
  ExpectNear(child->LocalPosition(), {-1.5f, 1.0f, -4.5f});
  // World scale divided by the parent's 2 on each axis.
  ExpectNear(child->LocalScale(), {0.5f, 1.5f, 0.5f});
  // The inverse of the parent's rotation goes on the left, because world rotation is parent times
  // local.
  ExpectSameRotation(child->LocalRotation(), math::Euler(0, -90, 0) * math::Euler(30, 0, 0));
}

TEST_F(SceneGraphTest, ReparentKeepingLocalPlacement) {
  Transform* parent = MakeParent();
  Transform* child = GameObject::Create("Child")->GetTransform();
  child->SetLocalPosition({1, 0, 0});
  child->SetLocalRotation(math::Euler(0, 90, 0));
  child->SetLocalScale({1, 1, 3});

  // With false the local numbers stay as they are and the world placement jumps to wherever the
  // parent puts them.
  child->SetParent(parent, false);

  ExpectNear(child->LocalPosition(), {1, 0, 0});
  // The parent's quarter turn sends local +x to world -z, doubled by its scale.
  ExpectNear(child->Position(), {10, 0, -2});
  // Two quarter turns about the same axis add up: 90 + 90.
  ExpectSameRotation(child->Rotation(), math::Euler(0, 180, 0));
  ExpectNear(child->LossyScale(), {2, 2, 6});
  // The product applies from right to left: scale first, then turn, then move, then the parent's
  // matrix. Another order would let the scale or the turn act on the offset.
  ExpectNear(child->LocalToWorldMatrix(), parent->LocalToWorldMatrix() * glm::translate(Matrix4(1.0f), {1, 0, 0}) *
                                              glm::toMat4(math::Euler(0, 90, 0)) *
                                              glm::scale(Matrix4(1.0f), {1, 1, 3}));
}

TEST_F(SceneGraphTest, ReparentBetweenParentsAndBackToTheRootKeepsWorldPlacement) {
  Transform* a = MakeParent("A");
  Transform* b = GameObject::Create("B")->GetTransform();
  b->SetPosition({-4, 5, 6});
  b->SetRotation(math::Euler(0, 0, 45));
  b->SetLocalScale({0.5f, 0.5f, 0.5f});
  Transform* child = GameObject::Create("Child", a)->GetTransform();
  child->SetLocalPosition({1, 1, 1});
  child->SetLocalRotation(math::Euler(10, 20, 30));
  // Copied by value before the first move, so both later moves are compared with the same starting
  // placement.
  const Vector3 worldPos = child->Position();
  const Quaternion worldRot = child->Rotation();

  child->SetParent(b, true);
  ExpectNear(child->Position(), worldPos);
  ExpectSameRotation(child->Rotation(), worldRot);
  // The world size of 2 came from A. Under B, whose scale is 0.5, the local scale has to become 4
  // to keep it.
  ExpectNear(child->LossyScale(), {2, 2, 2});

  // A null parent means the top level of the scene, where local and world values are the same.
  child->SetParent(nullptr, true);
  EXPECT_EQ(child->Parent(), nullptr);
  ExpectNear(child->LocalPosition(), worldPos);
  ExpectSameRotation(child->LocalRotation(), worldRot);
  ExpectNear(child->LocalScale(), {2, 2, 2});
  // An object moved to the top level is placed after the existing roots, here after A and B.
  EXPECT_EQ(RootNames(engine->Scenes().ActiveScene()).back(), "Child");
}

TEST_F(SceneGraphTest, WorldAndLocalMatricesOfANestedChain) {
  Transform* a = MakeParent("A");
  Transform* b = GameObject::Create("B", a)->GetTransform();
  b->SetLocalPosition({0, 3, 0});
  b->SetLocalRotation(math::Euler(90, 0, 0));
  Transform* c = GameObject::Create("C", b)->GetTransform();
  c->SetLocalPosition({0, 0, 1});
  c->SetLocalScale({1, 2, 1});

  // Factors that are the identity are left out: B has no scale of its own and C no rotation.
  const Matrix4 expected = a->LocalToWorldMatrix() * glm::translate(Matrix4(1.0f), {0, 3, 0}) *
                           glm::toMat4(math::Euler(90, 0, 0)) * glm::translate(Matrix4(1.0f), {0, 0, 1}) *
                           glm::scale(Matrix4(1.0f), {1, 2, 1});
  ExpectNear(c->LocalToWorldMatrix(), expected);
  ExpectNear(c->WorldToLocalMatrix() * c->LocalToWorldMatrix(), Matrix4(1.0f));

  const Vector3 p(0.25f, -1, 2);
  // Three unequal coordinates with mixed signs make a swapped or flipped axis visible in the round
  // trip.
  ExpectNear(c->InverseTransformPoint(c->TransformPoint(p)), p);
  ExpectNear(c->TransformPoint(Vector3(0)), c->Position());
  // The x turn of B sends C's +z offset to -y; A doubles it; A's own offset is (10, 0, 0).
  ExpectNear(c->Position(), {10, 4, 0});
  // A vector is turned and scaled but not moved. C's own y scale gives 2, A doubles it to 4, and
  // the turns lead it to (4, 0, 0).
  ExpectNear(c->TransformVector({0, 1, 0}), c->Rotation() * Vector3(0, 2, 0) * 2.0f);
  // A direction is only turned, so it keeps its length whatever the scales are.
  ExpectNear(c->TransformDirection({0, 0, 1}), c->Forward());
}

TEST_F(SceneGraphTest, MovingAnAncestorMovesEveryDescendant) {
  Transform* a = GameObject::Create("A")->GetTransform();
  Transform* b = GameObject::Create("B", a)->GetTransform();
  Transform* c = GameObject::Create("C", b)->GetTransform();
  c->SetLocalPosition({1, 0, 0});
  ExpectNear(c->Position(), {1, 0, 0});  // caches the chain

  // The read above left world values stored along the chain; a move of A has to invalidate them
  // down to C, two levels below.
  a->SetLocalPosition({0, 5, 0});
  ExpectNear(c->Position(), {1, 5, 0});
  // B turns C's offset (1, 0, 0) into (0, 0, -1), and A's height of 5 is added.
  b->SetLocalRotation(math::Euler(0, 90, 0));
  ExpectNear(c->Position(), {0, 5, -1});
  a->SetLocalScale({3, 3, 3});
  ExpectNear(c->Position(), {0, 5, -3});  // an object's own scale does not move it
}

TEST_F(SceneGraphTest, ChangeStampsMoveOnEveryAncestorChangeEvenUnread) {
  Transform* a = GameObject::Create("A")->GetTransform();
  Transform* b = GameObject::Create("B", a)->GetTransform();
  Transform* c = GameObject::Create("C", b)->GetTransform();
  (void)c->Position();

  a->SetLocalPosition({1, 0, 0});
  // A stamp is only compared for being different. Code that stores one can tell later whether the
  // world placement may have changed without comparing matrices.
  const uint64_t first = c->ChangeStamp();
  // Nothing has read the chain since, so it is still marked; the stamp must move anyway.
  a->SetLocalPosition({2, 0, 0});
  EXPECT_NE(c->ChangeStamp(), first);
  const uint64_t second = c->ChangeStamp();
  // A change halfway up the chain counts as much as one at the top.
  b->SetLocalPosition({0, 1, 0});
  EXPECT_NE(c->ChangeStamp(), second);
  ExpectNear(c->Position(), {2, 1, 0});
}

TEST_F(SceneGraphTest, EulerAnglesRoundTripInTheEngineOrder) {
  // Yaw is applied last, so a pitched object keeps its pitch when it turns.
  ExpectNear(math::Euler(0, 90, 0) * Vector3(0, 0, 1), {1, 0, 0});
  // Pitch alone turns forward downwards. The yaw in the next check leaves that untouched; were yaw
  // applied first, forward would end at (1, 0, 0).
  ExpectNear(math::Euler(90, 0, 0) * Vector3(0, 0, 1), {0, -1, 0});
  ExpectNear(math::Euler(90, 90, 0) * Vector3(0, 0, 1), {0, -1, 0});
  // Roll comes first and lifts +x to +y, which yaw then leaves alone. With yaw first the result
  // would be (0, 0, -1).
  ExpectNear(math::Euler(0, 90, 90) * Vector3(1, 0, 0), {0, 1, 0});

  Transform* t = GameObject::Create("T")->GetTransform();
  // Pitch stays short of 90 degrees either way. At 90, yaw and roll turn about the same line and
  // the three angles can no longer be told apart.
  const Vector3 cases[] = {{30, 45, 60}, {-20, 170, 5}, {0, -90, 0}, {10, 0, -135}, {80, 30, 40}};
  for (const Vector3& e : cases) {
    SCOPED_TRACE(testing::Message() << e.x << "," << e.y << "," << e.z);
    t->SetLocalEulerAngles(e);
    // Angles may come back in another range; the rotation they describe must be the same.
    ExpectSameRotation(math::Euler(t->LocalEulerAngles().x, t->LocalEulerAngles().y, t->LocalEulerAngles().z),
                       math::Euler(e.x, e.y, e.z));
    // For these cases the numbers themselves come back too, within a hundredth of a degree: -90
    // must not return as 270.
    ExpectNear(t->LocalEulerAngles(), e, 1e-2f);
    // The object has no parent, so its world angles equal its local ones.
    ExpectNear(t->EulerAngles(), e, 1e-2f);
  }
}

TEST_F(SceneGraphTest, RotateAroundAPoint) {
  Transform* t = GameObject::Create("T")->GetTransform();
  t->SetPosition({2, 0, 0});
  // The offset from the pivot is (1, 0, 0); a quarter turn makes it (0, 0, -1), and adding the
  // pivot back gives (1, 0, -1). The object itself turns by the same angle.
  t->RotateAround({1, 0, 0}, {0, 1, 0}, 90);
  ExpectNear(t->Position(), {1, 0, -1});
  ExpectSameRotation(t->Rotation(), math::Euler(0, 90, 0));
}

TEST_F(SceneGraphTest, LookRotationTurnsForwardOntoTheDirection) {
  // Lengths other than 1 are accepted. The two vertical directions are the hard cases, since they
  // are parallel to up and a cross product with it would be zero.
  const Vector3 dirs[] = {{1, 0, 0}, {0, 0, -1}, {1, 1, 1}, {0, 1, 0}, {0, -3, 0}};
  for (const Vector3& d : dirs) {
    SCOPED_TRACE(testing::Message() << d.x << "," << d.y << "," << d.z);
    Quaternion q = math::LookRotation(d);
    EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
    ExpectNear(q * Vector3(0, 0, 1), glm::normalize(d));
    // Up stays as upright as the direction allows.
    if (std::abs(glm::normalize(d).y) < 0.99f) { EXPECT_GT((q * Vector3(0, 1, 0)).y, 0.0f); }
  }
  // A zero vector has no direction and cannot be normalised; the result is then the identity
  // rotation.
  ExpectSameRotation(math::LookRotation(Vector3(0)), Quaternion(1, 0, 0, 0));
}

TEST_F(SceneGraphTest, ARenderersWorldBoxFollowsItsTransform) {
  GameObject* parent = GameObject::Create("Parent");
  parent->GetTransform()->SetPosition({5, 0, 0});
  GameObject* obj = GameObject::Create("Box", parent->GetTransform());
  auto* r = obj->AddComponent<MeshRenderer>();
  ExpectNear(r->WorldBounds().center, {5, 0, 0});  // no mesh: a point at the object
  ExpectNear(r->WorldBounds().size, {0, 0, 0});

  // Bounds were already read above, so the new mesh has to replace that result as well as the
  // moves that follow.
  r->SetMesh(Mesh::Cube(1.0f));
  obj->GetTransform()->SetLocalScale({2, 1, 1});
  obj->GetTransform()->SetLocalRotation(math::Euler(0, 90, 0));
  obj->GetTransform()->SetLocalPosition({0, 3, 0});
  ExpectNear(r->WorldBounds().center, {5, 3, 0});
  ExpectNear(r->WorldBounds().size, {1, 1, 2});  // the long side turned onto z
  // Only the parent changes here, yet the box must follow: the local height of 3 becomes 12 and
  // the box grows to 4 along y.
  parent->GetTransform()->SetLocalScale({1, 4, 1});
  ExpectNear(r->WorldBounds().center, {5, 12, 0});
  ExpectNear(r->WorldBounds().size, {1, 4, 2});
}

TEST_F(SceneGraphTest, ARendererWritesOnlyItsOwnMaterialCopy) {
  auto shared = std::make_shared<Material>("Jelly");
  shared->SetColor("_BaseColor", Color(1, 0, 0, 1));
  auto* a = GameObject::Create("A")->AddComponent<MeshRenderer>();
  auto* b = GameObject::Create("B")->AddComponent<MeshRenderer>();
  a->SetSharedMaterial(shared);
  b->SetSharedMaterial(shared);
  EXPECT_FALSE(a->HasOwnMaterial());

  // The first GetMaterial call makes the renderer's private copy, so green reaches neither the
  // shared material nor b. Reading through SharedMaterial makes no copy.
  a->GetMaterial()->SetColor("_BaseColor", Color(0, 1, 0, 1));
  EXPECT_TRUE(a->HasOwnMaterial());
  EXPECT_EQ(shared->GetColor("_BaseColor"), Color(1, 0, 0, 1));
  EXPECT_EQ(b->SharedMaterial(), shared);
  EXPECT_EQ(a->GetMaterial()->GetColor("_BaseColor"), Color(0, 1, 0, 1));
  EXPECT_EQ(a->GetMaterial(), a->GetMaterial());  // one copy, made once
  EXPECT_EQ(a->GetMaterial()->Name(), "Jelly");

  b->SetMaterial(shared);  // an own instance at once
  EXPECT_TRUE(b->HasOwnMaterial());
  EXPECT_NE(b->SharedMaterial(), shared);
  // Going back to the shared material drops the private copy and its green; the colour read below
  // is red again.
  a->SetSharedMaterial(shared);
  EXPECT_FALSE(a->HasOwnMaterial());
  EXPECT_EQ(a->SharedMaterial()->GetColor("_BaseColor"), Color(1, 0, 0, 1));
  // Missing properties have their defaults.
  EXPECT_EQ(shared->GetFloat("_Frequency"), 0.0f);
  // The default depends on the type asked for: zero for numbers and vectors, but opaque white for
  // colours.
  EXPECT_EQ(shared->GetVector("_ImpactOrigin"), Vector4(0.0f));
  EXPECT_EQ(shared->GetColor("_FogColor"), Color(1.0f));
}

// --- hierarchy --------------------------------------------------------------------------

TEST_F(SceneGraphTest, SiblingOrderOfChildrenAndRoots) {
  Transform* p = GameObject::Create("P")->GetTransform();
  for (const char* n : {"A", "B", "C", "D"}) GameObject::Create(n, p);
  EXPECT_EQ(ChildNames(p), (std::vector<std::string>{"A", "B", "C", "D"}));

  Transform* c = p->Find("C");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetSiblingIndex(), 2);
  c->SetAsFirstSibling();
  EXPECT_EQ(ChildNames(p), (std::vector<std::string>{"C", "A", "B", "D"}));
  p->Find("A")->SetAsLastSibling();
  EXPECT_EQ(ChildNames(p), (std::vector<std::string>{"C", "B", "D", "A"}));
  // The index counts after the object has been taken out: without C the list is B, D, A, and
  // position 2 lies between D and A. Counted beforehand, C would end up before D.
  p->Find("C")->SetSiblingIndex(2);
  EXPECT_EQ(ChildNames(p), (std::vector<std::string>{"B", "D", "C", "A"}));
  // An index past the end is cut down to the last place.
  p->Find("B")->SetSiblingIndex(99);
  EXPECT_EQ(ChildNames(p), (std::vector<std::string>{"D", "C", "A", "B"}));
  // Four children have indices 0 to 3; outside that range the answer is null, not an error to
  // catch.
  EXPECT_EQ(p->GetChild(4), nullptr);
  EXPECT_EQ(p->GetChild(-1), nullptr);

  // A re-parented object becomes the last child.
  Transform* e = GameObject::Create("E")->GetTransform();
  e->SetParent(p);
  EXPECT_EQ(e->GetSiblingIndex(), 4);

  Scene* s = engine->Scenes().ActiveScene();
  GameObject::Create("R");
  // E is no longer among the roots, so re-parenting also took it off the scene's list.
  EXPECT_EQ(RootNames(s), (std::vector<std::string>{"P", "R"}));
  s->FindRoot("R")->GetTransform()->SetAsFirstSibling();
  EXPECT_EQ(RootNames(s), (std::vector<std::string>{"R", "P"}));
  // Roots have sibling indices too, counted within their scene; moving R to the front pushed P
  // from 0 to 1.
  EXPECT_EQ(p->GetSiblingIndex(), 1);
}

TEST_F(SceneGraphTest, RootFindAndAncestry) {
  Transform* a = GameObject::Create("A")->GetTransform();
  Transform* b = GameObject::Create("B", a)->GetTransform();
  Transform* c = GameObject::Create("C", b)->GetTransform();
  EXPECT_EQ(c->Root(), a);
  EXPECT_TRUE(c->IsChildOf(a));
  // An object counts as its own child in this query.
  EXPECT_TRUE(c->IsChildOf(c));
  EXPECT_FALSE(a->IsChildOf(c));
  EXPECT_EQ(a->Find("B"), b);
  EXPECT_EQ(a->Find("C"), nullptr);  // direct children only
  EXPECT_EQ(c->GetGameObject()->GetScene(), engine->Scenes().ActiveScene());
}

TEST_F(SceneGraphTest, ParentingUnderAnOwnDescendantIsRefused) {
  Transform* a = GameObject::Create("A")->GetTransform();
  Transform* b = GameObject::Create("B", a)->GetTransform();
  // Accepting this would close a loop, and walks up to the root would never end. The call leaves
  // the hierarchy as it was, and so does the one that makes A its own parent.
  a->SetParent(b);
  a->SetParent(a);
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_EQ(b->Parent(), a);
  EXPECT_EQ(a->ChildCount(), 1);
}

TEST_F(SceneGraphTest, ActiveInHierarchyFollowsEveryAncestor) {
  GameObject* a = GameObject::Create("A");
  GameObject* b = GameObject::Create("B", a->GetTransform());
  GameObject* c = GameObject::Create("C", b->GetTransform());

  a->SetActive(false);
  EXPECT_FALSE(b->ActiveInHierarchy());
  EXPECT_FALSE(c->ActiveInHierarchy());
  // Switching an ancestor off leaves the object's own switch on; only the combined state changes.
  EXPECT_TRUE(c->ActiveSelf());

  // Made under an inactive parent: inactive in the hierarchy at once.
  GameObject* d = GameObject::Create("D", c->GetTransform());
  EXPECT_FALSE(d->ActiveInHierarchy());

  // B goes off while A is still off, so switching A on must stop at B and not wake what lies below
  // it.
  b->SetActive(false);
  a->SetActive(true);
  EXPECT_TRUE(a->ActiveInHierarchy());
  EXPECT_FALSE(b->ActiveInHierarchy());
  EXPECT_FALSE(d->ActiveInHierarchy());

  // Moving out from under the switched-off branch switches the subtree on.
  c->GetTransform()->SetParent(a->GetTransform());
  EXPECT_TRUE(c->ActiveInHierarchy());
  EXPECT_TRUE(d->ActiveInHierarchy());
  // And under it again, off.
  c->GetTransform()->SetParent(b->GetTransform());
  EXPECT_FALSE(d->ActiveInHierarchy());
}

TEST_F(SceneGraphTest, LayersAreReportedAndRangeChecked) {
  GameObject* obj = GameObject::Create("Obj");
  std::vector<int> changes;
  // The hook is one slot shared by all objects and holds a reference to the local vector, so it is
  // emptied before the test ends.
  GameObject::LayerChangedHook() = [&](GameObject* o) { changes.push_back(o->Layer()); };
  // Hides the fixture's hook log; within this test the name means captured log lines.
  LogCapture log;

  obj->SetLayer(9);
  obj->SetLayer(9);  // no change, no report
  obj->SetLayer(31);
  obj->SetLayer(0);
  EXPECT_EQ(changes, (std::vector<int>{9, 31, 0}));

  // Out of range: refused with an error, the layer stays.
  obj->SetLayer(11);
  // Layers run from 0 to 31, so 32 and -1 lie just outside on either side. Each gives one error
  // and no change report.
  obj->SetLayer(32);
  obj->SetLayer(-1);
  EXPECT_EQ(obj->Layer(), 11);
  EXPECT_EQ(log.Count(Log::Level::Error), 2);
  // The three reports above plus the one for layer 11.
  EXPECT_EQ(changes.size(), 4u);

  // A child keeps its own layer.
  GameObject* child = GameObject::Create("Child", obj->GetTransform());
  EXPECT_EQ(child->Layer(), 0);
  GameObject::LayerChangedHook() = nullptr;
}

TEST_F(SceneGraphTest, ComponentQueriesWalkTheHierarchy) {
  GameObject* a = GameObject::Create("A");
  GameObject* b = GameObject::Create("B", a->GetTransform());
  GameObject* c = GameObject::Create("C", b->GetTransform());
  auto* onB = b->AddComponent<PlainComponent>();
  auto* onC = c->AddComponent<PlainComponent>();

  EXPECT_EQ(a->GetComponent<PlainComponent>(), nullptr);
  // The search goes down through the levels and finds the component on B before the one on C.
  EXPECT_EQ(a->GetComponentInChildren<PlainComponent>(), onB);
  // The search upwards starts at the object itself, so C's own component wins over B's.
  EXPECT_EQ(c->GetComponentInParent<PlainComponent>(), onC);
  EXPECT_EQ(a->GetComponentsInChildren<PlainComponent>().size(), 2u);

  // C's own switch is still on, but it is inactive through B, so neither component is found unless
  // inactive objects are asked for.
  b->SetActive(false);
  EXPECT_EQ(a->GetComponentInChildren<PlainComponent>(), nullptr);
  EXPECT_EQ(a->GetComponentInChildren<PlainComponent>(true), onB);
  EXPECT_EQ(a->GetComponentsInChildren<PlainComponent>(true).size(), 2u);
}

// --- scenes -----------------------------------------------------------------------------

TEST_F(SceneGraphTest, LoadingASceneKeepsOnlyDontDestroyOnLoadObjects) {
  // Registering only stores the builder; it runs when its scene is loaded and fills the scene that
  // has just become active.
  engine->Scenes().Register("Lobby", [&] { MakeRecorded(log, "LobbyThing"); });
  engine->Scenes().Register("Game", [&] { MakeRecorded(log, "GameThing"); });
  ASSERT_TRUE(engine->Scenes().LoadScene("Lobby"));
  EXPECT_EQ(engine->Scenes().ActiveScene()->Name(), "Lobby");

  GameObject* keeper = GameObject::Create("Keeper");
  GameObject* keeperChild = GameObject::Create("KeeperChild", keeper->GetTransform());
  // Marking a child keeps its whole root.
  DontDestroyOnLoad(keeperChild);
  // A weak reference turns false when its object is destroyed, so it can be tested after the load,
  // where a plain pointer would dangle.
  Ref<GameObject> lobbyThing = engine->Scenes().ActiveScene()->FindRoot("LobbyThing");
  ASSERT_TRUE(lobbyThing);
  Frames(1);

  // LoadScene does its work before it returns: the old scene's objects are gone and the new ones
  // exist without a frame in between.
  ASSERT_TRUE(engine->Scenes().LoadScene("Game"));
  EXPECT_FALSE(lobbyThing);
  EXPECT_EQ(log.Count("LobbyThing.OnDestroy"), 1);
  EXPECT_EQ(engine->Scenes().ActiveScene()->Name(), "Game");
  ASSERT_NE(engine->Scenes().ActiveScene()->FindRoot("GameThing"), nullptr);
  EXPECT_FALSE(keeper->IsDestroyed());
  EXPECT_EQ(keeper->GetScene(), engine->Scenes().PersistentScene());
  EXPECT_EQ(keeperChild->GetScene(), engine->Scenes().PersistentScene());
  EXPECT_EQ(keeper->GetTransform()->ChildCount(), 1);

  // Objects made later go to the new active scene, also under a kept object's child list.
  EXPECT_EQ(GameObject::Create("New")->GetScene(), engine->Scenes().ActiveScene());
  // A child belongs to its parent's scene, so this one joins the persistent scene although Game is
  // active.
  EXPECT_EQ(GameObject::Create("Under", keeper->GetTransform())->GetScene(), engine->Scenes().PersistentScene());
}

TEST_F(SceneGraphTest, AsynchronousSceneLoadHappensOnALaterFrame) {
  int built = 0;
  int loaded = 0;
  engine->Scenes().Register("Game", [&] { ++built; });
  Ref<GameObject> old = GameObject::Create("Old");
  ASSERT_TRUE(engine->Scenes().LoadSceneAsync("Game", [&] { ++loaded; }));
  // The call only books the load. Neither the builder nor the callback has run, and the old
  // scene's object is still alive.
  EXPECT_EQ(built, 0);
  EXPECT_TRUE(old);
  Frames(1);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(loaded, 1);
  EXPECT_FALSE(old);
  EXPECT_EQ(engine->Scenes().ActiveScene()->Name(), "Game");
}

TEST_F(SceneGraphTest, UnknownScenesAreErrors) {
  LogCapture log;
  EXPECT_FALSE(engine->Scenes().LoadScene("Nowhere"));
  EXPECT_FALSE(engine->Scenes().LoadSceneAsync("Nowhere"));
  EXPECT_TRUE(log.Contains("Nowhere", Log::Level::Error));
  // A failed load leaves the current scene in place, here the one the engine started with.
  EXPECT_EQ(engine->Scenes().ActiveScene()->Name(), "Untitled");
}

TEST_F(SceneGraphTest, ASceneLoadedFromAnUpdateOfItsOwnObject) {
  // The loader is destroyed with its scene while its own hook is still running.
  engine->Scenes().Register("Lobby", [&] {
    HookRecorder* r = MakeRecorded(log, "Loader");
    r->on["Update"] = [](HookRecorder& self) {
      // The scene change happens inside the hook, so Loader's memory has to last until the hook
      // returns, even though its scene is already gone.
      Engine::Current()->Scenes().LoadScene("Game");
      self.GetGameObject()->SetName("after load");  // still safe to touch itself
    };
  });
  engine->Scenes().Register("Game", [&] { MakeRecorded(log, "GameThing"); });
  engine->Scenes().LoadScene("Lobby");
  // The first frame runs Loader's Update, which switches scenes; by the end of the second,
  // GameThing has started. Loader must not be updated again.
  Frames(2);
  EXPECT_EQ(log.Count("Loader.Update"), 1);
  EXPECT_EQ(log.Count("Loader.OnDestroy"), 1);
  EXPECT_EQ(engine->Scenes().ActiveScene()->Name(), "Game");
  EXPECT_EQ(log.Count("GameThing.Start"), 1);
}

}  // namespace

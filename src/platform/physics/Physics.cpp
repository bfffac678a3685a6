/*
 * Holds the layer names, the collision matrix and the trigger default of queries in one table
 * shared by the whole process. The table doesn't belong to a PhysicsWorld, so settings made before
 * a world exists, or after one is gone, persist. A current world is told only when matrix bits
 * really change.
 */
#include "platform/physics/Physics.h"

#include <array>

#include "platform/physics/PhysicsInternal.h"

namespace {
struct LayerTable {
  std::array<std::string, Layers::kCount> names;
  // rows[a] bit b: layers a and b collide. Kept symmetric.
  std::array<LayerMask, Layers::kCount> rows;
  bool queriesHitTriggers = true;
};

void DefaultNames(LayerTable& t) {
  t.names = {};
  t.names[0] = "Default";
  t.names[1] = "TransparentFX";
  t.names[2] = "Ignore Raycast";
  t.names[4] = "Water";
  t.names[5] = "UI";
}

LayerTable& Table() {
  // Built on first use, which lets static initialisers elsewhere call in at any time. Later reads
  // and writes take no lock.
  static LayerTable table = [] {
    LayerTable t;
    DefaultNames(t);
    t.rows.fill(kAllLayers);
    return t;
  }();
  return table;
}

bool ValidLayer(int layer) { return layer >= 0 && layer < Layers::kCount; }
}  // namespace

void Layers::SetName(int layer, const std::string& name) {
  if (ValidLayer(layer)) Table().names[layer] = name;
}

int Layers::NameToLayer(const std::string& name) {
  if (name.empty()) return -1;
  auto& names = Table().names;
  // When two layers share a name, the lowest index wins.
  for (int i = 0; i < kCount; ++i)
    if (names[i] == name) return i;
  return -1;
}

std::string Layers::LayerToName(int layer) { return ValidLayer(layer) ? Table().names[layer] : std::string(); }

LayerMask Layers::GetMask(std::initializer_list<std::string> names) { return GetMask(std::vector<std::string>(names)); }

LayerMask Layers::GetMask(const std::vector<std::string>& names) {
  LayerMask mask = 0;
  for (auto& n : names) {
    int l = NameToLayer(n);
    // Without this check an unknown name would shift by -1, which is undefined.
    if (l >= 0) mask |= 1u << l;
  }
  return mask;
}

// Restores names only; the matrix and the trigger default stay as they are.
void Layers::ResetToDefaults() { DefaultNames(Table()); }

void Physics::IgnoreLayerCollision(int a, int b, bool ignore) {
  if (!ValidLayer(a) || !ValidLayer(b)) return;
  auto& rows = Table().rows;
  LayerMask before = rows[a];
  if (ignore) {
    rows[a] &= ~(1u << b);
    rows[b] &= ~(1u << a);
  } else {
    rows[a] |= 1u << b;
    rows[b] |= 1u << a;
  }
  // The rows are symmetric, so comparing row a is enough. For layers 8 and 9 the world gets the
  // mask 0x300.
  if (rows[a] != before)
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->GetImpl()->MatrixChanged((1u << a) | (1u << b));
}

bool Physics::GetIgnoreLayerCollision(int a, int b) {
  if (!ValidLayer(a) || !ValidLayer(b)) return false;
  return (Table().rows[a] & (1u << b)) == 0;
}

LayerMask Physics::CollisionMaskOf(int layer) { return ValidLayer(layer) ? Table().rows[layer] : 0; }

void Physics::ResetCollisionMatrix() {
  auto& t = Table();
  bool changed = false;
  // Must look before the fill below, which would erase the difference.
  for (auto& r : t.rows) changed = changed || r != kAllLayers;
  t.rows.fill(kAllLayers);
  t.queriesHitTriggers = true;
  if (changed)
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->GetImpl()->MatrixChanged(kAllLayers);
}

bool Physics::QueriesHitTriggers() { return Table().queriesHitTriggers; }
void Physics::SetQueriesHitTriggers(bool hit) { Table().queriesHitTriggers = hit; }

// Writes the jelly skins into assets/Skin/: one JSON asset per skin, the part meshes as glTF
// and an icon per skin. Same output bytes on every run.
//
//   gen_skins [ASSET_DIR]      (default: the source tree's assets folder)
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/assets/GltfIO.h"
#include "platform/assets/ImageIO.h"
#include "platform/render/Material.h"
#include "platform/render/MaterialJson.h"
#include "platform/render/Mesh.h"

namespace fs = std::filesystem;

namespace {
void AddBox(Mesh& m, const Vector3& c, const Vector3& size) {
  auto cube = Mesh::Cube(1.0f);
  uint32_t base = static_cast<uint32_t>(m.vertices.size());
  for (size_t i = 0; i < cube->vertices.size(); ++i) {
    m.vertices.push_back(c + cube->vertices[i] * size);
    m.normals.push_back(cube->normals[i]);
  }
  for (uint32_t idx : cube->indices) m.indices.push_back(base + idx);
}

// A cone standing on its base, tip up, with `sides` faces.
void AddCone(Mesh& m, const Vector3& base, float radius, float height, int sides = 10) {
  uint32_t start = static_cast<uint32_t>(m.vertices.size());
  Vector3 tip = base + Vector3(0, height, 0);
  for (int i = 0; i < sides; ++i) {
    float a0 = 6.2831853f * i / sides, a1 = 6.2831853f * (i + 1) / sides;
    Vector3 p0 = base + Vector3(std::cos(a0) * radius, 0, std::sin(a0) * radius);
    Vector3 p1 = base + Vector3(std::cos(a1) * radius, 0, std::sin(a1) * radius);
    Vector3 n = glm::normalize(glm::cross(p1 - tip, p0 - tip));
    for (const Vector3& p : {tip, p1, p0}) {
      m.vertices.push_back(p);
      m.normals.push_back(n);
    }
    uint32_t k = start + static_cast<uint32_t>(i) * 3;
    m.indices.insert(m.indices.end(), {k, k + 1, k + 2});
  }
}

struct PartSpec {
  std::string mesh;
  Vector3 offset;
  std::string color;
  std::function<void(Mesh&)> build;
};

struct SkinSpec {
  int id;
  std::string name;
  bool requireRV;
  std::string color;
  float waveSpeed;
  std::vector<PartSpec> parts;
};

Color Hex(const std::string& s) {
  Color c(1.0f);
  MaterialJson::HexToColor(s, c);
  return c;
}

Material SkinMaterial(const SkinSpec& s) {
  Material m(s.name);
  m.SetShaderName("Jelly");
  m.SetRenderQueue(3000);
  Color c = Hex(s.color);
  m.SetColor("_MainColor", Color(c.x, c.y, c.z, 0.7f));
  m.SetColor("_BaseColor", c);
  m.SetVector("_ImpactOrigin", Vector4(0.0f, -1.0f, 0.0f, 0.0f));
  m.SetVector("_ModelOrigin", Vector4(0.0f, 0.0f, 0.0f, 0.0f));
  m.SetFloat("_Frequency", 8.0f);
  m.SetFloat("_WaveSpeed", s.waveSpeed);
  m.SetFloat("_Amplitude", 0.05f);
  return m;
}

// The jelly seen from the front: a disc in the skin colour with the parts' boxes on it.
ImageIO::Image Icon(const SkinSpec& s, const std::vector<MeshPtr>& meshes) {
  const int size = 96;
  ImageIO::Image img(size, size);
  auto put = [&](int x, int y, const Color& c) {
    if (x < 0 || y < 0 || x >= size || y >= size) return;
    uint8_t* p = img.At(x, y);
    p[0] = static_cast<uint8_t>(c.x * 255.0f + 0.5f);
    p[1] = static_cast<uint8_t>(c.y * 255.0f + 0.5f);
    p[2] = static_cast<uint8_t>(c.z * 255.0f + 0.5f);
    p[3] = 255;
  };
  // Picture space: the body's radius 1 is 30 pixels, its centre 8 pixels below the middle.
  auto toPx = [&](float x, float y) { return Vector2(size * 0.5f + x * 30.0f, size * 0.5f + 8.0f - y * 30.0f); };
  Color body = Hex(s.color);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      Vector2 c = toPx(0, 0);
      float dx = x + 0.5f - c.x, dy = y + 0.5f - c.y;
      float d = std::sqrt(dx * dx + dy * dy);
      if (d <= 30.0f) put(x, y, d > 27.0f ? body * 0.8f + Color(0, 0, 0, 0.2f) : body);
    }
  for (size_t i = 0; i < s.parts.size(); ++i) {
    const Bounds& b = meshes[i]->GetBounds();
    Vector3 lo = b.Min() + s.parts[i].offset, hi = b.Max() + s.parts[i].offset;
    Vector2 a = toPx(lo.x, hi.y), z = toPx(hi.x, lo.y);
    Color c = Hex(s.parts[i].color);
    for (int y = static_cast<int>(a.y); y <= static_cast<int>(z.y); ++y)
      for (int x = static_cast<int>(a.x); x <= static_cast<int>(z.x); ++x) put(x, y, c);
  }
  return img;
}

ImageIO::Image IconBack() {
  const int size = 96;
  ImageIO::Image img(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float dx = x + 0.5f - size * 0.5f, dy = y + 0.5f - size * 0.5f;
      bool in = std::sqrt(dx * dx + dy * dy) <= size * 0.48f;
      uint8_t* p = img.At(x, y);
      p[0] = 255, p[1] = 255, p[2] = 255, p[3] = in ? 200 : 0;
    }
  return img;
}

std::vector<SkinSpec> Skins() {
  auto crown = [](Mesh& m) {
    AddBox(m, {0, 0.06f, 0}, {0.7f, 0.12f, 0.7f});
    for (int i = 0; i < 5; ++i) {
      float a = 6.2831853f * i / 5;
      AddCone(m, {std::cos(a) * 0.3f, 0.12f, std::sin(a) * 0.3f}, 0.08f, 0.22f, 6);
    }
  };
  auto ear = [](Mesh& m) { AddBox(m, {0, 0.35f, 0}, {0.18f, 0.7f, 0.08f}); };
  auto sprout = [](Mesh& m) {
    AddBox(m, {0, 0.15f, 0}, {0.05f, 0.3f, 0.05f});
    AddBox(m, {0.12f, 0.3f, 0}, {0.24f, 0.04f, 0.14f});
    AddBox(m, {-0.12f, 0.34f, 0}, {0.24f, 0.04f, 0.14f});
  };
  auto horn = [](Mesh& m) { AddCone(m, {0, 0, 0}, 0.12f, 0.45f, 8); };
  auto hat = [](Mesh& m) { AddCone(m, {0, 0, 0}, 0.3f, 0.8f, 12); };
  auto bobble = [](Mesh& m) { AddBox(m, {0, 0, 0}, {0.16f, 0.16f, 0.16f}); };
  auto bow = [](Mesh& m) {
    AddCone(m, {-0.16f, 0, 0}, 0.12f, 0.0001f, 3);
    AddBox(m, {-0.14f, 0, 0}, {0.26f, 0.2f, 0.06f});
    AddBox(m, {0.14f, 0, 0}, {0.26f, 0.2f, 0.06f});
    AddBox(m, {0, 0, 0.01f}, {0.08f, 0.08f, 0.08f});
  };
  return {
      {1, "Mint", false, "#7FE0C0", 3.0f, {}},
      {2, "Royal", false, "#9C8CFF", 3.0f, {{"crown", {0, 0.92f, 0}, "#FFD34D", crown}}},
      {3, "Bunny", false, "#FFC2D9", 4.0f,
       {{"ear", {-0.32f, 0.85f, 0}, "#FFE6EF", ear}, {"ear", {0.32f, 0.85f, 0}, "#FFE6EF", ear}}},
      {4, "Sprout", true, "#A8E063", 2.5f, {{"sprout", {0, 0.97f, 0}, "#3FA34D", sprout}}},
      {5, "Imp", false, "#FF7B6B", 5.0f,
       {{"horn", {-0.38f, 0.82f, 0.1f}, "#FFF4E0", horn}, {"horn", {0.38f, 0.82f, 0.1f}, "#FFF4E0", horn}}},
      {6, "Party", true, "#6EC6FF", 4.5f,
       {{"hat", {0, 0.9f, 0}, "#FF5FA2", hat},
        {"bobble", {0, 1.72f, 0}, "#FFFFFF", bobble},
        {"bow", {0, -0.1f, 0.98f}, "#FFD34D", bow}}},
  };
}

bool WriteText(const fs::path& path, const std::string& text) {
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    if (!(out << text)) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::puts("Usage: gen_skins [ASSET_DIR]\nWrites the jelly skins (Skin/*.json, Skin/parts/*.gltf, Skin/icons/*.png).");
    return 0;
  }
  fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path(WOBBLE_SOURCE_ASSETS);
  fs::path dir = root / "Skin";
  std::error_code ec;
  fs::create_directories(dir / "parts", ec);
  fs::create_directories(dir / "icons", ec);
  std::string error;
  if (!ImageIO::WritePng((dir / "icons" / "back.png").string(), IconBack(), error)) {
    std::fprintf(stderr, "gen_skins: %s\n", error.c_str());
    return 1;
  }
  for (const SkinSpec& s : Skins()) {
    nlohmann::ordered_json doc;
    doc["id"] = s.id;
    doc["name"] = s.name;
    doc["requireRV"] = s.requireRV;
    doc["material"] = MaterialJson::ToJson(SkinMaterial(s));
    nlohmann::ordered_json parts = nlohmann::ordered_json::array();
    std::vector<MeshPtr> meshes;
    for (const PartSpec& p : s.parts) {
      auto mesh = std::make_shared<Mesh>();
      mesh->name = p.mesh;
      p.build(*mesh);
      mesh->RecalculateBounds();
      meshes.push_back(mesh);
      GltfIO::Scene scene;
      GltfIO::Node node;
      node.name = p.mesh;
      node.mesh = mesh;
      scene.AddNode(node);
      std::string file = "parts/" + p.mesh + ".gltf";
      if (!GltfIO::Write((dir / file).string(), scene, GltfIO::BufferMode::EMBEDDED, error)) {
        std::fprintf(stderr, "gen_skins: %s\n", error.c_str());
        return 1;
      }
      Material pm(s.name + " " + p.mesh);
      pm.SetColor("_BaseColor", Hex(p.color));
      nlohmann::ordered_json part;
      part["mesh"] = "Skin/" + file;
      part["offset"] = {p.offset.x, p.offset.y, p.offset.z};
      part["material"] = MaterialJson::ToJson(pm);
      parts.push_back(part);
    }
    doc["parts"] = parts;
    char icon[64];
    std::snprintf(icon, sizeof icon, "icons/skin%02d.png", s.id);
    doc["icon"] = std::string("Skin/") + icon;
    doc["iconBack"] = "Skin/icons/back.png";
    if (!ImageIO::WritePng((dir / icon).string(), Icon(s, meshes), error)) {
      std::fprintf(stderr, "gen_skins: %s\n", error.c_str());
      return 1;
    }
    char name[32];
    std::snprintf(name, sizeof name, "skin%02d.json", s.id);
    if (!WriteText(dir / name, doc.dump(2) + "\n")) {
      std::fprintf(stderr, "gen_skins: cannot write %s\n", (dir / name).string().c_str());
      return 1;
    }
  }
  std::printf("gen_skins: wrote %zu skins to %s\n", Skins().size(), dir.string().c_str());
  return 0;
}
